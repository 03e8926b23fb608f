/*
 * Lets Cairo draw on a bitmap, either straight in its memory or on an RGB24 copy. In the copy case
 * Reload converts the bitmap's pixels to the surface and Flush converts the whole surface back, so
 * pixels changed elsewhere are overwritten unless Reload runs before the next Flush or
 * destruction. The bitmap is not owned and must outlive the canvas, because the destructor flushes
 * into it.
 */
#include "imagecore/container/canvas.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "imagecore/container/color.h"

namespace pav {

TPxCanvas::TPxCanvas(TPxSysBitmap* bitmap) : fBitmap(bitmap) {
  const int w = bitmap->Width(), h = bitmap->Height();
  // Cairo can share the memory only when its row stride matches the bitmap's; the bits must then
  // stay in place while the surface exists.
  if (bitmap->BitCount() == 32 && bitmap->RowLen() == cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w)) {
    fSurface = cairo_image_surface_create_for_data(bitmap->Bits(), CAIRO_FORMAT_RGB24, w, h,
                                                   static_cast<int>(bitmap->RowLen()));
    fDirect = true;
  } else {
    fSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    Reload();
  }
  fCr = cairo_create(fSurface);
}

TPxCanvas::~TPxCanvas() {
  Flush();
  cairo_destroy(fCr);
  cairo_surface_destroy(fSurface);
}

void TPxCanvas::Reload() {
  if (fDirect || cairo_surface_status(fSurface) != CAIRO_STATUS_SUCCESS) return;
  // Cairo needs a flush before its pixels are touched directly and mark_dirty after they change,
  // or it may work with outdated content.
  cairo_surface_flush(fSurface);
  auto* data = cairo_image_surface_get_data(fSurface);
  const int stride = cairo_image_surface_get_stride(fSurface);
  const int bits = fBitmap->BitCount();
  for (int y = 0; y < fBitmap->Height(); ++y) {
    const std::uint8_t* src = fBitmap->ScanLine(y);
    auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < fBitmap->Width(); ++x) {
      TRGBA c;
      if (bits == 24) {
        c = TRGBA{src[3 * x], src[3 * x + 1], src[3 * x + 2], 0};
      } else if (bits == 8) {
        c = fBitmap->Palette[src[x]];
      } else {
        // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1.
        c = fBitmap->Palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
      }
      dst[x] = 0xFF000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
    }
  }
  cairo_surface_mark_dirty(fSurface);
}

namespace {
// Picks the palette index with the smallest squared RGB distance. Ties go to the lower index, so
// an undrawn pixel whose colour appears twice can come back from Flush with another index; an
// empty palette gives 0.
int nearest_entry(const TPxSysBitmap& bmp, int r, int g, int b) {
  int best = 0, bestDist = INT_MAX;
  for (int i = 0; i < bmp.PaletteCount; ++i) {
    const int dr = bmp.Palette[i].r - r, dg = bmp.Palette[i].g - g, db = bmp.Palette[i].b - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}
}  // namespace

void TPxCanvas::Flush() {
  if (cairo_surface_status(fSurface) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(fSurface);
  if (fDirect) return;
  const auto* data = cairo_image_surface_get_data(fSurface);
  const int stride = cairo_image_surface_get_stride(fSurface);
  const int bits = fBitmap->BitCount();
  const bool gray = bits == 8 && fBitmap->IsGrayPalette();
  for (int y = 0; y < fBitmap->Height(); ++y) {
    std::uint8_t* dst = fBitmap->ScanLine(y);
    const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < fBitmap->Width(); ++x) {
      const int r = (src[x] >> 16) & 0xFF, g = (src[x] >> 8) & 0xFF, b = src[x] & 0xFF;
      if (bits == 24) {
        dst[3 * x] = std::uint8_t(b);
        dst[3 * x + 1] = std::uint8_t(g);
        dst[3 * x + 2] = std::uint8_t(r);
      } else if (bits == 8) {
        // With a gray palette the gray value itself is the index, which avoids a palette search
        // for each pixel.
        dst[x] = gray ? std::uint8_t(PxRGBToGray(PxCreateRGB(r, g, b))) : std::uint8_t(nearest_entry(*fBitmap, r, g, b));
      } else {
        const std::uint8_t mask = std::uint8_t(0x80 >> (x & 7));
        if (nearest_entry(*fBitmap, r, g, b))
          dst[x >> 3] |= mask;
        else
          dst[x >> 3] &= std::uint8_t(~mask);
      }
    }
  }
}

}  // namespace pav
