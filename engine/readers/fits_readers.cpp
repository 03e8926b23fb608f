#include "engine/readers/fits_readers.h"

#include "engine/readers/decoded_pages.h"
#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "imagecore/codecs/fits/fits.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// Why the FITS readers do not take the source as it is ("" when they do): .xisf and .cpa need
// converters Debian lacks.
std::string not_plain_fits(const TPavRead& r) {
  const std::string key = extension_key(r.s_file);
  if (key == ";xisf;") return "XISF files need xisfits, which Debian 12 does not package";
  if (key == ";cpa;") return "CPA files need bifsconv, which Debian 12 does not package";
  return {};
}

TResult fits_in_process(TPavRead& r, int) {
  if (std::string why = not_plain_fits(r); !why.empty()) return TResult::fail(std::move(why));
  TPxDecodedFrames frames(1);
  frames[0].Image = PxFITSRead(r.s_file, fits_upper_percentile(r.pSettings->fit_option), &r.error_text);
  if (!frames[0].Image) {
    // ImageMagick and the other readers fill what a cut file lacks: this finding stands.
    if (r.error_text == kPxFITSDataEndsEarly) r.source_cut = true;
    return TResult::fail(r.error_text);
  }
  return deliver_decoded(r, frames);
}

TResult fits_by_magick(TPavRead& r, int) {
  if (std::string why = not_plain_fits(r); !why.empty()) return TResult::fail(std::move(why));
  // The coder is named, whatever the extension says.
  ToolCommand cmd("convert.exe", {"FITS:" + r.s_file, "-depth", "8", "TIFF:" + r.o_file});
  // Only a run that ended well counts; the in-process reader's reason, when it gave one, says
  // more than ImageMagick's failure (a size the gate refused, say).
  if (run_and_wait(cmd, kHidden) != 0 || get_file_size(r.o_file) <= 0) {
    remove_quiet(r.o_file);
    return TResult::fail(r.error_text.empty() ? "ImageMagick could not read the FITS file" : r.error_text);
  }
  return {};
}

}  // namespace

double fits_upper_percentile(int fit_option) { return fit_option == 0 ? 99.0 : fit_option == 1 ? 99.99 : 0.0; }

void add_fits_readers(TReaderSet& set) {
  set.emplace("my_fits_read", fits_in_process);
  // The second in-process try ends in ImageMagick's reading when it fails too.
  set.emplace("new_fits_read", [](TPavRead& r, int a) {
    // ImageMagick's try sees the in-process reader's reason.
    TResult got = r.take(fits_in_process(r, a));
    return got.ok() ? got : fits_by_magick(r, a);
  });
  set.emplace("fits_read", fits_by_magick);
}

}  // namespace pav
