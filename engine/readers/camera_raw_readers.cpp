#include "engine/readers/camera_raw_readers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// A .cine recording gives at most this many pages.
constexpr int kMaxCineShots = 1000;
constexpr int kExiftoolMs = 120000;

// Low-pass filter preset 7, then the level stretch, as the settings ask.
void after_treatment(const TMainSettings& s, TPxBitmap& image) {
  if (s.raw_denoise) {
    TImageProc proc(&image);
    proc.ApplyFilterPreset(7);
  }
  if (s.raw_auto_color) auto_levels(image);
}

// The camera's preview as exiftool extracts it, through a temporary file: null unless it decodes
// to at least one pixel.
std::unique_ptr<TPxBitmap> exiftool_preview(const std::string& source) {
  const std::string t = make_temp_name() + ".jpg";
  const ExiftoolSource src(source);
  ToolCommand cmd("exiftool.exe", {"-b", "-PreviewImage", "--", src.arg()});
  cmd.to(t);
  const int rc = src.folder().empty() ? exec_cmd_timeout(cmd, kExiftoolMs) : exec_cmd_in_dir(cmd, src.folder());
  std::unique_ptr<TPxBitmap> image;
  if (rc == 0 && get_file_size(t) > 0) {
    image = std::make_unique<TPxBitmap>();
    try {
      TImageIO io(image.get());
      io.LoadFromFileAuto(t);
      if (io.Aborting() || image->GetWidth() < 1 || image->GetHeight() < 1) image.reset();
    } catch (...) {
      image.reset();
    }
  }
  remove_quiet(t);
  return image;
}

// The source's tags onto o_file. exiftool's exit code says whether they went over; a temporary
// file a failed run leaves is removed, never taken as the result.
void copy_tags(const TPavRead& r) {
  const ExiftoolSource src(r.s_file);
  ToolCommand cmd("exiftool.exe", {"-TagsFromFile", src.arg(), "-all:all", "-createdate<datetimeoriginal",
                                   fs::absolute(r.o_file).string(), "-overwrite_original"});
  if (src.folder().empty()) exec_cmd_timeout(cmd, kExiftoolMs);
  else exec_cmd_in_dir(cmd, src.folder());
  remove_quiet(r.o_file + "_exiftool_tmp");
}

TResult raw_read(TPavRead& r, int) {
  const TMainSettings& s = *r.pSettings;
  const bool tif = extension_key(r.s_file) == ";tif;";
  std::string why;
  // A TIFF is a camera file only when LibRaw takes it; any other TIFF is left to the next readers,
  // whose reason counts.
  if (tif && PxRawShotCountOfFile(r.s_file, &why) == 0) return TResult::fail({});
  // The camera's tags are copied onto the picture by exiftool, which needs it as a file.
  TPageSink sink(r, TPageSink::Into::File);
  std::unique_ptr<TPxBitmap> image;
  if (s.raw_jpeg) image = PxRawEmbeddedPreviewOfFile(r.s_file, &why);
  const bool embedded = image != nullptr;
  if (!image) {
    image = PxRawDevelopFile(r.s_file, raw_develop_options(s), &why);
    if (image && (image->GetWidth() < 1 || image->GetHeight() < 1)) {
      return TResult::fail("the camera file decodes to an empty picture");
    }
  }
  if (!image && !tif && extension_key(r.s_file) != ";dng;") image = exiftool_preview(r.s_file);
  if (!image) {
    return TResult::fail(why);
  }
  if (!embedded && !s.raw_jpeg && !s.raw_16bit) after_treatment(s, *image);
  if (!sink.add(*image, nullptr)) return TResult::fail(r.error_text);
  image.reset();
  copy_tags(r);
  return intermediate_result(r, "the camera file gave no picture");
}

TResult cine_read(TPavRead& r, int) {
  const TMainSettings& s = *r.pSettings;
  std::string why;
  const int shots = std::min(PxRawShotCountOfFile(r.s_file, &why), kMaxCineShots);
  TPageSink sink(r);
  for (int k = 0; k < shots; ++k) {
    TPxRawDevelop o = raw_develop_options(s);
    o.Shot = k;
    auto frame = PxRawDevelopFile(r.s_file, o, &why);
    if (!frame) break;
    after_treatment(s, *frame);
    std::string kept = r.error_text;
    if (!sink.add(std::move(frame), nullptr)) {
      why = r.error_text;
      r.error_text = kept;  // one frame that cannot be written does not end the recording
    }
  }
  if (sink.count() == 0) {
    remove_quiet(r.o_file);
    return TResult::fail(why.empty() ? "the recording holds no shot" : why);
  }
  return {};
}

}  // namespace

TPxRawDevelop raw_develop_options(const TMainSettings& s) {
  TPxRawDevelop o;
  o.Bits16 = s.raw_16bit;
  o.HalfSize = s.raw_half_size;
  o.WhiteBalance = s.raw_white_balance == 2 ? 1 : s.raw_white_balance == 3 ? 2 : 0;
  // The brightness option carries two decimals: hundredths, as the setting holds it.
  o.Brightness = s.raw_brightness / 100.0;
  o.Quality = s.raw_interpolation == 0 ? 3 : s.raw_interpolation == 1 ? 2 : s.raw_interpolation == 2 ? 0 : -1;
  return o;
}

void auto_levels(TPxBitmap& image) {
  TImageProc proc(&image);
  proc.ConvertTo24Bit();
  if (image.GetPixelFormat() != px24RGB) return;  // deeper pictures keep their values
  const int W = image.GetWidth(), H = image.GetHeight();
  const double N = double(W) * H;
  if (N <= 0) return;
  TPxHistogram hist;
  proc.GetHistogram(hist);
  const double T = std::nearbyint(N * 0.5 / 100);  // half a percent, halves to even
  double mean = 0;
  for (int i = 0; i < 256; ++i) mean += double(i) * hist[i].gray;
  mean /= N;
  int L = 0;
  double sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += hist[i].gray;
    if (sum > T / 100) {
      L = i;
      break;
    }
  }
  const int e = mean >= 127 ? 1 : int(std::nearbyint(127 - mean));
  int U = 0;
  sum = 0;
  for (int i = 255 - e; i >= 0; --i) {
    sum += hist[i].gray;
    if (sum > T) {
      U = i;
      break;
    }
  }
  if (U <= L) return;  // nothing to stretch
  const double scale = 255.0 / (U - L);
  std::uint8_t lut[256];
  for (int v = 0; v < 256; ++v) lut[v] = std::uint8_t(std::clamp(std::nearbyint((v - L) * scale), 0.0, 255.0));
  for (int y = 0; y < H; ++y) {
    std::uint8_t* row = image.GetScanLine(y);
    for (std::size_t i = 0, n = std::size_t(W) * 3; i < n; ++i) row[i] = lut[row[i]];
  }
}

void add_camera_raw_readers(TReaderSet& set) {
  set.emplace("raw_read", raw_read);
  set.emplace("cine_read", cine_read);
}

}  // namespace pav
