#pragma once
// Helpers of the geometry tests beside proc_test_util.h: small images from values, pixel bytes,
// and PSNR over an interior.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/tests/proc_test_util.h"

namespace pav::test {

using proctest::ProcTest;

inline std::unique_ptr<TPxBitmap> make(int w, int h, TPxPixelFormat f, bool file = false) {
  auto b = std::make_unique<TPxBitmap>();
  if (file) b->SetMinFileSize(0);
  b->Allocate(w, h, f);
  return b;
}

// 24-bit image whose pixel (x, y) is fn(x, y).
template <typename Fn>
std::unique_ptr<TPxBitmap> rgb_image(int w, int h, Fn fn, bool file = false) {
  auto b = make(w, h, px24RGB, file);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px24RGB(x, y, fn(x, y));
  b->UnMapAllRows();
  return b;
}

template <typename Fn>
std::unique_ptr<TPxBitmap> grey_image(int w, int h, Fn fn, bool file = false) {
  auto b = make(w, h, px8g, file);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px8(x, y, static_cast<std::uint8_t>(fn(x, y)));
  b->UnMapAllRows();
  return b;
}

template <typename Fn>
std::unique_ptr<TPxBitmap> bit_image(int w, int h, Fn fn) {
  auto b = make(w, h, px1g);
  for (int y = 0; y < h; ++y) {
    std::memset(b->GetScanLine(y), 0, static_cast<std::size_t>(b->GetRowLen()));
    for (int x = 0; x < w; ++x) b->SetPixels_px1g(x, y, fn(x, y));
  }
  return b;
}

// The pixel bytes of every row (without row fill bytes; 1-bit rows by bits).
inline std::vector<std::uint8_t> pixels(TPxBitmap* b) {
  std::vector<std::uint8_t> v;
  const int w = b->GetWidth();
  for (int y = 0; y < b->GetHeight(); ++y) {
    const std::uint8_t* r = b->GetScanLine(y);
    if (b->GetPixelFormat() == px1g) {
      for (int x = 0; x < w; ++x) v.push_back((r[x >> 3] >> (7 - (x & 7))) & 1);
    } else {
      v.insert(v.end(), r, r + static_cast<std::size_t>(w) * (b->GetBitCount() / 8));
    }
  }
  b->UnMapAllRows();
  return v;
}

// PSNR of two same-sized 24-bit images over the rectangle that leaves `border` pixels out.
inline double psnr(TPxBitmap* a, TPxBitmap* b, int border) {
  double se = 0;
  long n = 0;
  for (int y = border; y < a->GetHeight() - border; ++y)
    for (int x = border; x < a->GetWidth() - border; ++x) {
      const TRGB p = a->GetPixels(x, y), q = b->GetPixels(x, y);
      const int d[3] = {p.r - q.r, p.g - q.g, p.b - q.b};
      for (int v : d) se += v * v;
      n += 3;
    }
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / n));
}

}  // namespace pav::test
