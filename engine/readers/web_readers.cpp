#include "engine/readers/web_readers.h"

#include <algorithm>

#include "engine/readers/pav_read.h"
#include "engine/readers/tool_readers.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

constexpr const char* kNoFlash = "Flash files need swftools, which is not available on this system";

// Every page of the document as a TIFF page; damaged pages are skipped, colour pages JPEG-coded
// at the job's JPEG quality.
int djvu_read(TPavRead& r, int) {
  const ScopedFile out(make_temp_name() + ".tif");
  const int quality = std::clamp(r.pSettings->jpg_quality, 1, 100);
  ToolCommand cmd("djvu_read.exe", {"-skip", "-format=tiff", "-quality=" + std::to_string(quality)});
  // A name that starts like an option is still the document.
  cmd.arg(!r.s_file.empty() && r.s_file[0] == '-' ? "./" + r.s_file : r.s_file).arg(out.path());
  return run_and_take(r, cmd, out.path(), "ddjvu (djvulibre-bin)");
}

int no_flash(TPavRead& r, int) {
  r.error_text = kNoFlash;
  return kReadFailed;
}

}  // namespace

void add_web_readers(TReaderSet& set) {
  set.emplace("djvu_read", djvu_read);
  set.emplace("swf_read", no_flash);
  set.emplace("png_swf_extract_from_zip", no_flash);
}

}  // namespace pav
