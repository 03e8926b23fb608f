// Whole-image tests that readers and writers ask before they choose what to do. Only the bytes
// of a row that hold pixels are looked at, never the padding at its end.
#include <algorithm>
#include <cstring>

#include "imagecore/container/bitmap.h"

namespace pav {
namespace {

// Runs f(row, y) over the rows with the image read-only; stops when f returns false.
template <class F>
bool each_row(TPxBitmap* b, F f) {
  const TPxDataAccess a = b->GetAccess();
  b->SetAccess(pxdRead);
  bool ok = true;
  const int h = b->GetHeight();
  for (int y = 0; y < h && ok; ++y) ok = f(b->GetScanLine(y), y);
  b->UnMapAllRows();
  b->SetAccess(a);
  return ok;
}

}  // namespace

bool TPxBitmap::IsAllBlack() {
  if (IsEmpty()) return true;
  const std::int64_t n = (static_cast<std::int64_t>(GetWidth()) * GetBitCount() + 7) / 8;
  const int tail = GetPixelFormat() == px1g ? (GetWidth() & 7) : 0;
  return each_row(this, [&](const std::uint8_t* row, int) {
    const std::int64_t full = tail ? n - 1 : n;
    for (std::int64_t i = 0; i < full; ++i)
      if (row[i]) return false;
    // The bits past the last pixel of a 1-bit row are padding.
    return !tail || (row[n - 1] & static_cast<std::uint8_t>(0xFF << (8 - tail))) == 0;
  });
}

bool TPxBitmap::IsGrayScale() {
  const int w = GetWidth();
  switch (GetPixelFormat()) {
    case px8p:
      for (int i = 0; i < fRGBPaletteLen; ++i) {
        const TRGB& p = fRGBPalette[i];
        if (p.r != p.g || p.g != p.b) return false;
      }
      return true;
    case px24RGB:
      return each_row(this, [&](const std::uint8_t* row, int) {
        const auto* p = reinterpret_cast<const TRGB*>(row);
        for (int x = 0; x < w; ++x)
          if (p[x].r != p[x].g || p[x].g != p[x].b) return false;
        return true;
      });
    case px48RGB:
      return each_row(this, [&](const std::uint8_t* row, int) {
        const auto* p = reinterpret_cast<const TRGB48*>(row);
        for (int x = 0; x < w; ++x)
          if (p[x].r != p[x].g || p[x].g != p[x].b) return false;
        return true;
      });
    case px32RGB:
      return each_row(this, [&](const std::uint8_t* row, int) {
        const auto* p = reinterpret_cast<const TRGBA*>(row);
        for (int x = 0; x < w; ++x)
          if (p[x].r != p[x].g || p[x].g != p[x].b) return false;
        return true;
      });
    case pxCMYK:
    case pxCIELab:
      return false;  // colour models of their own: never written as grey
    default:
      return true;
  }
}

void TPxBitmap::AutoCalcBWValues() {
  const int w = GetWidth();
  double lo, hi;
  std::int64_t samples;
  switch (GetPixelFormat()) {
    case px8g: lo = 255; hi = -255; samples = w; break;
    case px16g: lo = 65535; hi = -65535; samples = w; break;
    case px24RGB: lo = 255; hi = -255; samples = static_cast<std::int64_t>(w) * 3; break;
    case px32f: lo = 100000000; hi = -100000000; samples = w; break;
    default: return;
  }
  const TPxPixelFormat f = GetPixelFormat();
  each_row(this, [&](const std::uint8_t* row, int) {
    for (std::int64_t i = 0; i < samples; ++i) {
      double v;
      if (f == px16g) v = reinterpret_cast<const std::uint16_t*>(row)[i];
      else if (f == px32f) v = reinterpret_cast<const float*>(row)[i];
      else v = row[i];
      if (v > hi) hi = v;
      if (v < lo) lo = v;
    }
    return true;
  });
  fBlackValue = lo;
  fWhiteValue = hi;
}

}  // namespace pav
