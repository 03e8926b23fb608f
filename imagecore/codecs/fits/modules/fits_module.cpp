// The module of the FITS reader (cfitsio), loaded on first use (fits.h).
#include "imagecore/codecs/fits/modules/fits_module.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "imagecore/codecs/common/rgba_pixels.h"

namespace pav {
namespace fits_module {

namespace {

std::string library_reason(const char* what, int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  return std::string(what) + " (" + text + ")";
}

struct FileClose {
  void operator()(fitsfile* f) const {
    int status = 0;
    fits_close_file(f, &status);
  }
};

// The value at the percentile p of the finite values (nearest rank), or their maximum for p 0.
void value_range(const std::vector<float>& v, double p, double& lo, double& hi) {
  std::vector<float> finite;
  finite.reserve(v.size());
  for (float x : v)
    if (std::isfinite(x)) finite.push_back(x);
  lo = hi = 0;
  if (finite.empty()) return;
  lo = *std::min_element(finite.begin(), finite.end());
  if (p <= 0 || p >= 100) {
    hi = *std::max_element(finite.begin(), finite.end());
    return;
  }
  const std::size_t k = std::min(finite.size() - 1, std::size_t(std::ceil(p / 100.0 * double(finite.size()))) - 1);
  std::nth_element(finite.begin(), finite.begin() + std::ptrdiff_t(k), finite.end());
  hi = finite[k];
}

}  // namespace

std::unique_ptr<TPxBitmap> PxFITSRead(const std::string& Path, double UpperPercentile, std::string* Reason) {
  auto fail = [&](const std::string& why) {
    if (Reason) *Reason = why;
    return std::unique_ptr<TPxBitmap>();
  };
  int status = 0;
  fitsfile* raw = nullptr;
  // The disk-file open takes the name as it stands: no filter or extension syntax in it.
  if (fits_open_diskfile(&raw, Path.c_str(), READONLY, &status)) return fail(library_reason("not a readable FITS file", status));
  std::unique_ptr<fitsfile, FileClose> file(raw);
  // The first unit that holds an image with data.
  int bitpix = 0, naxis = 0, units = 0;
  long long axes[3] = {0, 0, 0};
  fits_get_num_hdus(file.get(), &units, &status);
  bool found = false;
  for (int u = 1; u <= units && !status && !found; ++u) {
    int type = 0;
    if (fits_movabs_hdu(file.get(), u, &type, &status) || type != IMAGE_HDU) continue;
    if (fits_get_img_paramll(file.get(), 3, &bitpix, &naxis, axes, &status)) break;
    found = naxis >= 2 && naxis <= 3 && axes[0] > 0 && axes[1] > 0;
  }
  if (status) return fail(library_reason("the FITS header is damaged", status));
  if (!found) return fail("the FITS file holds no 2- or 3-dimensional image");
  const long long w = axes[0], h = axes[1];
  const long long planes = naxis == 3 ? axes[2] : 1;
  if (!PxCheckDecodeSize(w, h, Reason)) return nullptr;
  if (planes < 1) return fail("the FITS image has no planes");
  // The library reads what a cut file lacks as blank values: the data unit must be there whole,
  // to the end of its last block of 2880 bytes.
  long long head = 0, data = 0, end = 0;
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(Path, ec);
  if (fits_get_hduaddrll(file.get(), &head, &data, &end, &status))
    return fail(library_reason("the FITS header is damaged", status));
  const double need = double(data) + std::ceil(double(std::abs(bitpix) / 8) * double(w) * double(h) * double(planes) / 2880) * 2880;
  if (!ec && need > double(bytes)) return fail(kPxFITSDataEndsEarly);
  const int channels = planes >= 3 ? 3 : 1;
  const long long n = w * h;
  std::vector<float> values;
  try {
    values.resize(std::size_t(n) * std::size_t(channels));
  } catch (const std::bad_alloc&) {
    return fail("not enough memory for the FITS image");
  }
  for (int c = 0; c < channels; ++c) {
    long long first[3] = {1, 1, c + 1};
    float null_value = NAN;
    int any_null = 0;
    if (fits_read_pixll(file.get(), TFLOAT, first, n, &null_value, values.data() + std::size_t(n) * c, &any_null, &status))
      return fail(library_reason("the FITS image data is damaged", status));
  }
  double lo = 0, hi = 0;
  value_range(values, UpperPercentile, lo, hi);
  const double scale = hi > lo ? 255.0 / (hi - lo) : 0.0;
  auto bmp = std::make_unique<TPxBitmap>();
  if (!bmp->Allocate(int(w), int(h), channels == 3 ? px24RGB : px8g)) return fail("not enough memory for the FITS image");
  for (long long y = 0; y < h; ++y) {
    // The file's first row is the bottom one.
    std::uint8_t* d = bmp->GetScanLine(int(h - 1 - y));
    for (long long x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const float v = values[std::size_t(n) * c + std::size_t(y * w + x)];
        const double m = std::isfinite(v) ? (v - lo) * scale : 0.0;
        // Colour planes are red, green, blue; the container keeps blue first.
        const int slot = channels == 3 ? 2 - c : 0;
        d[x * channels + slot] = std::uint8_t(std::clamp(std::lround(m), 0L, 255L));
      }
  }
  return bmp;
}

}  // namespace fits_module
}  // namespace pav

extern "C" const void* pav_fits_table() {
  namespace m = pav::fits_module;
  static const pav::TPxFITSModule table{m::PxFITSRead};
  return &table;
}
