/*
 * Adds shadows and rounded corners to a bitmap in place, mostly by rewriting its alpha channel.
 * The shadows start from an 8-bit mask, taken from the picture's alpha or drawn as a rectangle,
 * which is blurred and then used as the strength of the shadow at each pixel. The soft and inner
 * shadows move the mask after blurring it, whereas the rectangle is drawn already moved. Corner
 * rounding uses no mask: it traces a curve and clears the alpha outside it.
 */
#include "imagecore/proc/alpha_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imagecore/proc/blur.h"
#include "imagecore/proc/convolve.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {

int shadow_margin(double Radius, int OffSetX, int OffSetY) {
  // The margin is the total for both sides, since callers centre the picture in it. Radius 4 with
  // offsets 3 and -5 gives 2 * 5 + 20 = 30, so 15 per side: 5 for the offset and 10 for the blur.
  return std::max(2 * std::max(std::abs(OffSetX), std::abs(OffSetY)) + static_cast<int>(Radius * 5), 1);
}

// A px8g copy of Bitmap's alpha (255 everywhere when it has none).
std::unique_ptr<TPxBitmap> alpha_copy(TPxBitmap* Bitmap) {
  // The result is always separate from Bitmap, so callers can blur or resize it without changing
  // the picture's own alpha.
  if (Bitmap->GetHasAlphaChannel()) return TPxBitmap::CreateCopy(Bitmap->GetAlphaChannel());
  auto a = TPxBitmap::CreateSized(Bitmap->GetWidth(), Bitmap->GetHeight(), px8g);
  if (!a || a->IsEmpty()) throw std::bad_alloc();
  for (int y = 0; y < a->GetHeight(); ++y) std::memset(a->GetScanLine(y), 255, static_cast<std::size_t>(a->GetWidth()));
  return a;
}

// Mask moved by (dx, dy) into a new image of the same size; uncovered cells are 0.
std::unique_ptr<TPxBitmap> shifted(TPxBitmap* Mask, int dx, int dy) {
  const int w = Mask->GetWidth(), h = Mask->GetHeight();
  auto out = TPxBitmap::CreateSized(w, h, px8g);
  if (!out || out->IsEmpty()) throw std::bad_alloc();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* o = out->GetScanLine(y);
    std::memset(o, 0, static_cast<std::size_t>(w));
    const int sy = y - dy;
    if (sy < 0 || sy >= h) continue;
    const std::uint8_t* s = Mask->GetScanLine(sy);
    // The bounds keep both x and x - dx inside the row. At width 10, dx = 3 fills columns 3 to 9
    // from 0 to 6, and dx = -3 fills columns 0 to 6 from 3 to 9.
    for (int x = std::max(0, dx); x < std::min(w, w + dx); ++x) o[x] = s[x - dx];
  }
  return out;
}

}  // namespace

void PxSoftShadow(TPxBitmap* Bitmap, double Radius, int OffSetX, int OffSetY, bool AdaptSize, TRGB ShadowColor,
                  int Intensity) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  if (!Bitmap->GetHasAlphaChannel()) Bitmap->GetAlphaChannel();  // opaque
  if (AdaptSize) {
    const int m = shadow_margin(Radius, OffSetX, OffSetY);
    Bitmap->Resize(Bitmap->GetWidth() + m, Bitmap->GetHeight() + m, 0, 0, pxhCenter, pxvCenter);
  }
  // Both copies are taken after the resize so that they match the bitmap's final size. The
  // unblurred one is kept because the loop below overwrites the live alpha but must still decide
  // by the original value.
  auto old = alpha_copy(Bitmap);
  auto blurred = TPxBitmap::CreateCopy(old.get());
  PxGaussianBlur(blurred.get(), nullptr, {}, Radius);
  blurred = shifted(blurred.get(), OffSetX, OffSetY);
  Intensity = std::clamp(Intensity, 0, 100);
  // The divisor runs from 1 at intensity 100 through 2 at 50 to 3 at 0, so a blurred value of 200
  // becomes 200, 100 or 66. Intensity 0 thus weakens the shadow but doesn't remove it.
  const double k = 3 - 2.0 * Intensity / 100;
  const bool oneBit = Bitmap->GetPixelFormat() == px1g, rgb = Bitmap->GetPixelFormat() == px24RGB;
  const bool grey = Bitmap->GetPixelFormat() == px8g;
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  TPxBitmap* alpha = Bitmap->GetAlphaChannel();
  for (int y = 0; y < Bitmap->GetHeight(); ++y)
    for (int x = 0; x < Bitmap->GetWidth(); ++x) {
      const int a = old->GetScanLine(y)[x], s = blurred->GetScanLine(y)[x];
      // A fully transparent pixel has no visible colour to preserve, so it takes the shadow colour
      // outright. Fully opaque pixels match neither branch and stay as they are.
      if (a == 0 && s != 0) {
        if (oneBit)
          Bitmap->GetScanLine(y)[x >> 3] &= static_cast<std::uint8_t>(~PxBitMask[x & 7]);
        else if (rgb)
          Bitmap->SetPixels_px24RGB(x, y, ShadowColor);
        else if (grey)
          Bitmap->GetScanLine(y)[x] = static_cast<std::uint8_t>(gw.Gray(ShadowColor));
        alpha->GetScanLine(y)[x] = static_cast<std::uint8_t>(k == 1 ? s : static_cast<int>(s / k));
      } else if (a > 0 && a < 255) {
        // The old pixel over the shadow colour, the shadow weighted by its blurred alpha.
        const double ta = a / 255.0, sa = s / 255.0;
        // This is the usual "over" formula: alpha 128 above a shadow of 128 gives about 0.502 +
        // 0.502 * 0.498 = 0.752, stored as 192. The colours are divided by the result because they
        // are stored without alpha multiplied in.
        const double na = ta + sa * (1 - ta);
        if (rgb && na > 0) {
          const TRGB c = Bitmap->GetPixels_px24RGB(x, y);
          auto mix = [&](int top, int under) {
            return static_cast<std::uint8_t>(std::clamp(std::lround((top * ta + under * sa * (1 - ta)) / na), 0L, 255L));
          };
          Bitmap->SetPixels_px24RGB(x, y, TRGB{mix(c.b, ShadowColor.b), mix(c.g, ShadowColor.g), mix(c.r, ShadowColor.r)});
        }
        alpha->GetScanLine(y)[x] = static_cast<std::uint8_t>(std::clamp(std::lround(na * 255), 0L, 255L));
      }
    }
  alpha->SyncFull();
  Bitmap->UnMapAllRows();
}

void PxInnerShadow(TPxBitmap* Bitmap, double Radius, int OffSetX, int OffSetY, TRGB ShadowColor) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  const int m = shadow_margin(Radius, OffSetX, OffSetY), half = m / 2;
  auto a = alpha_copy(Bitmap);
  // Only the mask grows; the bitmap keeps its size. The margin gives the blur and the shift room
  // beyond the picture's edges, and adding half below maps a picture pixel to its mask cell.
  a->Resize(w + m, h + m, 0, 0, pxhCenter, pxvCenter);
  PxGaussianBlur(a.get(), nullptr, {}, Radius);
  a = shifted(a.get(), OffSetX, OffSetY);
  for (int y = 0; y < h; ++y) {
    TRGB* p = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
    const std::uint8_t* s = a->GetScanLine(y + half) + half;
    for (int x = 0; x < w; ++x) {
      // The shadow is strongest where the blurred mask is weakest: 255 leaves a colour unchanged,
      // while 0 moves it by 255/256 of the way, so 200 toward 0 ends at 1.
      const int f = 255 - s[x];
      auto toward = [&](std::uint8_t v, std::uint8_t c) { return static_cast<std::uint8_t>(v + (c - v) * f / 256); };
      p[x] = TRGB{toward(p[x].b, ShadowColor.b), toward(p[x].g, ShadowColor.g), toward(p[x].r, ShadowColor.r)};
    }
  }
  Bitmap->UnMapAllRows();
}

// Only alpha is written, so the shadow shows whatever colours the pixels already have. The
// rectangle's corners may come in any order, and its right and bottom edges are included.
void PxShadowRect(TPxBitmap* Bitmap, const TPxRect& Rect, int OffSetX, int OffSetY, int Intensity, double Radius) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  auto mask = TPxBitmap::CreateSized(w, h, px8g);
  if (!mask || mask->IsEmpty()) throw std::bad_alloc();
  const int l = std::min(Rect.Left, Rect.Right) + OffSetX, r = std::max(Rect.Left, Rect.Right) + OffSetX;
  const int t = std::min(Rect.Top, Rect.Bottom) + OffSetY, b = std::max(Rect.Top, Rect.Bottom) + OffSetY;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = mask->GetScanLine(y);
    for (int x = 0; x < w; ++x) row[x] = (x >= l && x <= r && y >= t && y <= b) ? 255 : 0;
  }
  // Without a positive radius the mask is softened by two passes of the blur preset instead.
  if (Radius > 0) {
    PxGaussianBlur(mask.get(), nullptr, {}, Radius);
  } else {
    const TGraphFilter blur = PxGetFilterPreset(pxfpBlur);
    for (int i = 0; i < 2; ++i) PxApplyFilter8(mask.get(), blur, 0, 0, w, h);
  }
  Intensity = std::clamp(Intensity, 0, 100);
  TPxBitmap* alpha = Bitmap->GetAlphaChannel();
  const int rl = std::min(Rect.Left, Rect.Right), rr = std::max(Rect.Left, Rect.Right);
  const int rt = std::min(Rect.Top, Rect.Bottom), rb = std::max(Rect.Top, Rect.Bottom);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* a = alpha->GetScanLine(y);
    const std::uint8_t* s = mask->GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      // The test uses the rectangle without its offset, so the object casting the shadow keeps its
      // own alpha.
      if (x >= rl && x <= rr && y >= rt && y <= rb) continue;
      // Taking the maximum means a shadow can raise alpha but never lower it: a mask of 200 at
      // intensity 50 gives 100, which replaces 80 but not 150.
      a[x] = static_cast<std::uint8_t>(std::max<int>(a[x], s[x] * Intensity / 100));
    }
  }
  alpha->SyncFull();
}

void PxRoundCorners(TPxBitmap* Bitmap, int RoundWidth, int RoundHeight) {
  if (!Bitmap || Bitmap->IsEmpty() || RoundWidth <= 0 || RoundHeight <= 0) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  // Limiting the radii to the bitmap keeps the mirrored column w - 1 - x and row h - 1 - r below
  // from going negative.
  RoundWidth = std::min(RoundWidth, w);
  RoundHeight = std::min(RoundHeight, h);
  // Quarter ellipse from (0, RoundHeight) to (RoundWidth, 0) around the corner (0, 0) as a cubic
  // Bezier curve (control points at the usual 0.5523 of the radii).
  const double kc = 0.5522847498;
  // One point per pixel of the two radii together keeps the segments short, and the minimum of 2
  // keeps n - 1 from being zero in the division for t.
  const int n = std::max(RoundWidth + RoundHeight, 2);
  const double px[4] = {0, 0, RoundWidth * (1 - kc), static_cast<double>(RoundWidth)};
  const double py[4] = {static_cast<double>(RoundHeight), RoundHeight * (1 - kc), 0, 0};
  // inside[r]: first column inside the curve on row r of the corner square.
  std::vector<double> inside(static_cast<std::size_t>(RoundHeight), RoundWidth);
  double lx = px[0], ly = py[0];
  for (int i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1), u = 1 - t;
    const double cx = u * u * u * px[0] + 3 * u * u * t * px[1] + 3 * u * t * t * px[2] + t * t * t * px[3];
    const double cy = u * u * u * py[0] + 3 * u * u * t * py[1] + 3 * u * t * t * py[2] + t * t * t * py[3];
    // The segment from (lx, ly) to (cx, cy) crosses the row centres between them.
    for (int r = 0; r < RoundHeight; ++r) {
      const double yc = r + 0.5;
      // The curve runs upward, from y = RoundHeight to 0, so ly is the lower end of the segment.
      // Excluding ly == cy avoids a division by zero on a flat one.
      if ((yc <= ly && yc >= cy) && ly != cy) {
        const double xc = lx + (cx - lx) * (ly - yc) / (ly - cy);
        inside[static_cast<std::size_t>(r)] = std::min(inside[static_cast<std::size_t>(r)], xc);
      }
    }
    lx = cx;
    ly = cy;
  }
  TPxBitmap* alpha = Bitmap->GetAlphaChannel();
  for (int r = 0; r < RoundHeight; ++r) {
    // The crossing is rounded to whole columns: 2.4 clears two pixels and 2.6 clears three. The
    // edge is therefore hard, without partial alpha.
    const int cut = static_cast<int>(std::floor(inside[static_cast<std::size_t>(r)] + 0.5));
    // One computed corner serves all four by mirroring rows and columns; where the corners
    // overlap, a pixel is just set to 0 again.
    for (int yy : {r, h - 1 - r}) {
      std::uint8_t* a = alpha->GetScanLine(yy);
      for (int x = 0; x < cut; ++x) a[x] = a[w - 1 - x] = 0;
    }
  }
  alpha->SetFull(false);
}

}  // namespace pav
