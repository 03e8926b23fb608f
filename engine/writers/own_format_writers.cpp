#include "engine/writers/own_format_writers.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/services/page_list.h"
#include "engine/writers/page_files.h"
#include "imagecore/codecs/cals/cals.h"
#include "imagecore/codecs/gbr/gbr.h"
#include "imagecore/proc/image_proc.h"
#include "platform/atomic_file.h"

namespace pav {

namespace {

// A page with no resolution of its own is taken at the usual fax density.
constexpr int kCalsDefaultDpi = 200;
// The painting program's default brush spacing, percent of the brush size.
constexpr int kBrushSpacing = 10;

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  platform::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

// Black and white by the automatic threshold, transparency laid on white first.
void to_black_and_white(TPxBitmap& bmp) {
  if (bmp.GetHasAlphaChannel()) {
    bmp.SetPixelFormat(px24RGB);
    bmp.RemoveAlphaChannel(true, clWhite);
  }
  if (bmp.GetPixelFormat() != px1g) {
    TImageProc proc(&bmp);
    proc.ConvertToBWThreshold(-1);
  }
  if (bmp.GetPixelFormat() != px1g) bmp.SetPixelFormat(px1g);
}

TResult cal_write(TPavConvert& c) {
  return write_page_files(c, [](TPavPage& page, const std::string& file, std::string* why) {
    to_black_and_white(*page.bitmap);
    const int dpi = page.params && page.params->DpiX() > 0 ? page.params->DpiX() : kCalsDefaultDpi;
    std::vector<std::uint8_t> bytes;
    return PxCALSEncode(*page.bitmap, dpi, bytes, why) && write_bytes(file, bytes);
  });
}

TResult gimp_gbr_write(TPavConvert& c) {
  // The brush is named after its source; the output itself may be a temporary name.
  const std::string name = std::filesystem::path(c.file_name.empty() ? c.o_file : c.file_name).stem().string();
  return write_page_files(c, [&name](TPavPage& page, const std::string& file, std::string* why) {
    std::vector<std::uint8_t> bytes;
    return PxGBREncode(*page.bitmap, name, kBrushSpacing, bytes, why) && write_bytes(file, bytes);
  });
}

}  // namespace

void add_own_format_writers(TWriterSet& set) {
  set.emplace("cal_write", cal_write);
  set.emplace("gimp_gbr_write", gimp_gbr_write);
}

}  // namespace pav
