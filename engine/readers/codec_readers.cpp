#include "engine/readers/codec_readers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "engine/readers/decoded_pages.h"
#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/readers/tool_readers.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/tool_runner.h"
#include "imagecore/codecs/cals/cals.h"
#include "imagecore/codecs/slide/slide.h"
#include "imagecore/io/format_ids.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

bool tiff2rgba_takes(std::uintmax_t bytes) {
  constexpr std::uintmax_t MiB = 1048576;
  return (bytes + MiB / 2) / MiB < 5;
}

namespace {

bool is_bigtiff(const std::string& path) {
  char h[4] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(h, 4) && (std::memcmp(h, "II\x2B\0", 4) == 0 || std::memcmp(h, "MM\0\x2B", 4) == 0);
}

// A BigTIFF no classic TIFF can hold, read as a whole-slide image: one level of its pyramid, the
// level the slide setting names or the next larger one that reads, said in the log.
TResult bigtiff_slide_read(TPavRead& r, bool copy_stopped) {
  std::string why;
  for (int level = std::max(0, r.pSettings->svs_level); level >= 0; --level) {
    TPxDecodedFrames frames(1);
    frames[0].Image = PxSlideRead(r.s_file, level, &why);
    if (!frames[0].Image) continue;
    r.notes.push_back("the BigTIFF was read as a slide, level " + std::to_string(level) + " of its pyramid (" +
                      std::to_string(frames[0].Image->GetWidth()) + " x " +
                      std::to_string(frames[0].Image->GetHeight()) + " pixels)");
    return deliver_decoded(r, frames);
  }
  return TResult::fail(std::string(copy_stopped ? "tiffcp took too long and was stopped"
                                                 : "tiffcp could not copy the BigTIFF into a classic TIFF") +
                       "; as a slide: " + why);
}

// A BigTIFF copied into a classic TIFF by libtiff's copier (every page with its samples and
// coding), which the codec then reads. One too large for a classic file is read as a slide.
TResult bigtiff_read(TPavRead& r) {
  const ScopedFile classic(make_temp_name() + ".tif");
  ToolCommand cmd("tiffcp.exe", {!r.s_file.empty() && r.s_file[0] == '-' ? "./" + r.s_file : r.s_file, classic.path()});
  const int rc = run_cmd_and_wait_timeout(cmd, kHidden, kToolTimeLimitMs);
  if (rc == kRunNotStarted) return TResult::fail("BigTIFF files need tiffcp (package libtiff-tools), which is not installed");
  if (get_file_size(classic.path()) <= 0) return bigtiff_slide_read(r, rc == kRunEndedEarly);
  // The copy stands in for the source while the codec reads it.
  struct Restore {
    std::string& name;
    const std::string kept;
    ~Restore() { name = kept; }
  } restore{r.s_file, r.s_file};
  r.s_file = classic.path();
  return r.hub_load(iofTIFF, true);
}

TResult tif_read(TPavRead& r, int) {
  if (is_bigtiff(r.s_file)) return bigtiff_read(r);
  if (r.hub_load(iofTIFF, true).ok()) return {};
  std::error_code ec;
  const auto size = fs::file_size(r.s_file, ec);
  if (ec) return TResult::fail({});
  if (!tiff2rgba_takes(size))
    return TResult::fail((r.error_text.empty() ? "" : r.error_text + "; ") +
                         "the TIFF codec cannot read it and it is too large for tiff2rgba");
  const std::string out = make_temp_name() + ".tif";
  const ScopedFile guard(out);
  const std::string codec_reason = r.error_text;
  r.error_text.clear();
  const TResult got = r.take(run_and_take(r, ToolCommand("tiff2rgba.exe", {"-c", "zip", r.s_file, out}), out, "tiff2rgba"));
  if (!got.ok() && !codec_reason.empty()) return TResult::fail(codec_reason + "; " + r.error_text);
  return got;
}

}  // namespace

TResult cals_read(TPavRead& r) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_source_bytes(r.s_file, bytes, why)) return TResult::fail(why);
  TPxBitmap page;
  int dpi = 0;
  if (!PxCALSDecode(bytes.data(), bytes.size(), page, &dpi, &why)) return TResult::fail(why);
  TPxIOParams p;
  p.Width = page.GetWidth();
  p.Height = page.GetHeight();
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  if (dpi > 0) p.SetDpiX(dpi), p.SetDpiY(dpi);
  TPageSink sink(r);
  if (!sink.add(page, &p)) return TResult::fail(r.error_text);
  return intermediate_result(r, "the CALS page could not be written");
}

void add_codec_readers(TReaderSet& set) {
  // Any picture the codec loads counts, whatever its size: a 4 x 4 JPEG 2000 file is a picture.
  set.emplace("jp2000_read", [](TPavRead& r, int) { return r.hub_load(0); });
  // The DICOM codec reads RLE frames in either byte order itself; nothing is swapped first.
  set.emplace("dcm_read", [](TPavRead& r, int) { return r.hub_load(iofDICOM); });
  set.emplace("tif_read", tif_read);
  // HD Photo, and TIFF of 48 bits a pixel or more: their 16-bit samples are kept.
  set.emplace("exr_read", [](TPavRead& r, int) { return r.hub_load(0, true); });
  set.emplace("new_cal_read", [](TPavRead& r, int) { return cals_read(r); });
}

}  // namespace pav
