#include "engine/readers/codec_readers.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/readers/tool_readers.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "imagecore/codecs/cals/cals.h"
#include "imagecore/io/format_ids.h"

namespace pav {

namespace fs = std::filesystem;

bool tiff2rgba_takes(std::uintmax_t bytes) {
  constexpr std::uintmax_t MiB = 1048576;
  return (bytes + MiB / 2) / MiB < 5;
}

namespace {

int tif_read(TPavRead& r, int) {
  if (r.hub_load(iofTIFF, true) == 0) return 0;
  std::error_code ec;
  const auto size = fs::file_size(r.s_file, ec);
  if (ec) return kReadFailed;
  if (!tiff2rgba_takes(size)) {
    r.error_text += r.error_text.empty() ? "" : "; ";
    r.error_text += "the TIFF codec cannot read it and it is too large for tiff2rgba";
    return kReadFailed;
  }
  const std::string out = make_temp_name() + ".tif";
  const ScopedFile guard(out);
  const std::string codec_reason = r.error_text;
  r.error_text.clear();
  const int rc = run_and_take(r, ToolCommand("tiff2rgba.exe", {"-c", "zip", r.s_file, out}), out, "tiff2rgba");
  if (rc != 0 && !codec_reason.empty()) r.error_text = codec_reason + "; " + r.error_text;
  return rc;
}

}  // namespace

int cals_read(TPavRead& r) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_source_bytes(r.s_file, bytes, why)) return r.error_text = why, kReadFailed;
  TPxBitmap page;
  int dpi = 0;
  if (!PxCALSDecode(bytes.data(), bytes.size(), page, &dpi, &why)) return r.error_text = why, kReadFailed;
  TPxIOParams p;
  p.Width = page.GetWidth();
  p.Height = page.GetHeight();
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  if (dpi > 0) p.SetDpiX(dpi), p.SetDpiY(dpi);
  if (!write_intermediate_page(r, page, &p, 0)) return kReadFailed;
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
