/*
 * Fills rectangles and applies effects directly to the rows of a bitmap. Each exported function
 * first turns away a null or empty bitmap, and the effects other than the fill also turn away
 * anything but px24RGB. The fill, red-eye removal, deinterlacing and bump mapping change the rows
 * in place; the wave and the radial stretch read from a full copy, because an output pixel may
 * come from a place already overwritten; the reflection builds a new bitmap and assigns it at the
 * end. The fill, the interlace test and the bump heights share one grey conversion, so they follow
 * the same process-wide weights.
 */
#include "imagecore/proc/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

namespace {

// The weights are hundredths, read from the settings on each call, and the result is cut to an
// integer. With weights 30, 59 and 11 pure red gives 30 * 255 / 100 = 76.
int grey(TRGB c) {
  const auto& s = PxCoreSettings();
  return (s.RedToGrayCoef * c.r + s.GreenToGrayCoef * c.g + s.BlueToGrayCoef * c.b) / 100;
}

// Per-row progress Trunc((y + 1) x (100 / (rows - 0.5))), sent when it changes.
struct TRowProgress {
  // Held by reference, so the handler must outlive this object; here both live for one call.
  const TPxProgressEvent& e;
  void* sender;
  int rows, last = -1;
  void operator()(int done) {
    if (!e) return;
    // Taking half a row off the divisor makes the last row reach 100 despite the truncation, and
    // min cuts the excess. With 4 rows the values are 28, 57, 85 and 114, sent as 100.
    const int p = std::min(100, static_cast<int>(done * (100.0 / (rows - 0.5))));
    if (p != last) e(sender, last = p);
  }
};

}  // namespace

void PxFillBitmap(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, TRGB FillColor, const TPxProgressEvent& OnProgress,
                  void* Sender) {
  // PxClipRect works on the local corner values, so from here on the rectangle is the clipped one
  // and y2 - y1 is the true number of rows.
  if (!Bitmap || Bitmap->IsEmpty() || !PxClipRect(Bitmap, x1, y1, x2, y2)) return;
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  if (f != px1g && f != px8g && f != px24RGB) {
    // TColor keeps red in the lowest byte, the reverse of the b, g, r order in a px24RGB row.
    const TColor c = FillColor.r | (FillColor.g << 8) | (FillColor.b << 16);
    // FillRect takes inclusive corners, hence the - 1 on the half-open bounds.
    Bitmap->FillRect(x1, y1, x2 - 1, y2 - 1, c);
    return;
  }
  TRowProgress progress{OnProgress, Sender, y2 - y1};
  // Black or white from the colour's grey level, not from one channel.
  const bool white = grey(FillColor) >= 128;
  const std::uint8_t g = PxClampByte(grey(FillColor));
  for (int y = y1; y < y2; ++y) {
    std::uint8_t* row = Bitmap->GetScanLine(y);
    for (int x = x1; x < x2; ++x) {
      // Eight px1g pixels share a byte, so single bits are set or cleared and neighbours outside
      // the rectangle keep their value.
      if (f == px1g) {
        if (white)
          row[x >> 3] |= PxBitMask[x & 7];
        else
          row[x >> 3] &= static_cast<std::uint8_t>(~PxBitMask[x & 7]);
      } else if (f == px8g) {
        row[x] = g;
      } else {
        reinterpret_cast<TRGB*>(row)[x] = FillColor;
      }
    }
    progress(y - y1 + 1);
  }
  Bitmap->UnMapAllRows();
}

void PxRemoveRedEyes(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  TRowProgress progress{OnProgress, Sender, H};
  for (int y = 0; y < H; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int x = 0; x < W; ++x) {
      TRGB& c = row[x];
      const double R = c.r, G = c.g, B = c.b;
      // The blue to green ratio weights the redness and is held within 0.5 to 1.5. Below G = 2 the
      // root of B stands in, which avoids dividing by zero; with G = B = 0 it is 0, so pure red is
      // left alone.
      const double g = G < 2 ? std::sqrt(B) : std::max(std::min(std::sqrt(B / G), 1.5), 0.5);
      const double q = R / std::max(G + B, 1.0) * g;
      if (q <= 0.7) continue;
      // At q = 0.7 m is 1.775 - 0.775 = 1, so the correction starts from no change and leaves no
      // visible step at the threshold. For R = 200, G = B = 50, q is 2, m is 0.025 and o about
      // 0.0006: red drops to almost 0, blue to about half and green to about three quarters.
      const double m = std::max(1.775 - (0.75 * q + 0.25), 0.0), o = m * m;
      c.r = PxRoundByte(R * o);
      c.b = PxRoundByte(B * (1 - (1 - o) / 2));
      c.g = PxRoundByte(G * (1 - (1 - o) / 4));
    }
    progress(y + 1);
  }
  Bitmap->UnMapAllRows();
}

bool PxDeinterlace(TPxBitmap* Bitmap, TPxDeinterlaceMode Mode) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return false;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  if (Mode == pxdIntelliMerge) {
    double sum = 0;
    for (int k = 0; 2 * k < H - 2; ++k) {
      // The upper row is copied before the lower one is fetched, so the comparison does not depend
      // on two row pointers being valid together.
      std::vector<TRGB> a(reinterpret_cast<TRGB*>(Bitmap->GetScanLine(2 * k)), reinterpret_cast<TRGB*>(Bitmap->GetScanLine(2 * k)) + W);
      const TRGB* b = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(2 * k + 1));
      for (int x = 0; x < W; ++x) sum += std::abs(grey(a[static_cast<std::size_t>(x)]) - grey(b[x]));
    }
    // Mean over the pairs' pixels; only a clearly interlaced image is changed.
    if (sum / (static_cast<double>(W) * H) <= 5) return false;
  }
  const std::size_t n = static_cast<std::size_t>(W) * 3;
  // Works upwards from the last row: with H = 5, row 4 is copied onto 3 and row 2 onto 1, while
  // row 0 stays.
  for (int r = H - 1; r > 1; r -= 2) {
    std::vector<std::uint8_t> src(Bitmap->GetScanLine(r), Bitmap->GetScanLine(r) + n);
    std::memcpy(Bitmap->GetScanLine(r - 1), src.data(), n);
  }
  Bitmap->UnMapAllRows();
  return true;
}

void PxReflection(TPxBitmap* Bitmap, int MinAlpha, int MaxAlpha, int Percentage, const TPxProgressEvent& OnProgress,
                  void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  // The result is built apart and assigned at the end, so a failed allocation throws with the
  // source still intact.
  TPxBitmap out(W, 2 * H, px24RGB);
  if (out.IsEmpty()) throw std::bad_alloc();
  TPxBitmap* alpha = out.GetAlphaChannel();
  const bool hadAlpha = Bitmap->GetHasAlphaChannel();
  for (int y = 0; y < H; ++y) {
    std::vector<std::uint8_t> row(Bitmap->GetScanLine(y), Bitmap->GetScanLine(y) + static_cast<std::size_t>(W) * 3);
    // Without an alpha channel the source counts as fully opaque.
    std::vector<std::uint8_t> a(static_cast<std::size_t>(W), 255);
    if (hadAlpha) std::memcpy(a.data(), Bitmap->GetAlphaChannel()->GetScanLine(y), a.size());
    std::memcpy(out.GetScanLine(y), row.data(), row.size());
    std::memcpy(out.GetScanLine(2 * H - 1 - y), row.data(), row.size());
    std::memcpy(alpha->GetScanLine(y), a.data(), a.size());
    std::uint8_t* ma = alpha->GetScanLine(2 * H - 1 - y);
    for (int x = 0; x < W; ++x) {
      const int av = a[static_cast<std::size_t>(x)];
      // Source row y lands in row 2H - 1 - y, so the last source row touches the seam and has the
      // strongest alpha. With H = 100, Percentage = 60 and alpha 255, y = 90 gives (0.9 - 0.4) *
      // 255 = 127 in row 109, and rows above y = 40 go negative.
      const int fade = static_cast<int>((static_cast<double>(y) / H - (100 - Percentage) / 100.0) * av);
      // MinAlpha is applied last, so it wins over MaxAlpha, the fade and the source's own alpha.
      ma[x] = PxClampByte(std::max(MinAlpha, std::min(MaxAlpha, std::min(av, fade))));
    }
    if (OnProgress) OnProgress(Sender, static_cast<int>(static_cast<double>(y) / H * 100));
  }
  alpha->SyncFull();
  Bitmap->Assign(&out);
}

void PxWave(TPxBitmap* Bitmap, int Amplitude, int Wavelength, int Phase, bool Reflective,
            const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB || Amplitude == 0 || Wavelength == 0) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  auto src = TPxBitmap::CreateCopy(Bitmap);
  if (!src || src->IsEmpty()) throw std::bad_alloc();
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  // The shorter axis is stretched to the length of the longer one, which makes the rings ellipses
  // that fit the image. For 200 x 100, ky is 2.
  const double kx = H > W ? static_cast<double>(H) / W : 1, ky = W > H ? static_cast<double>(W) / H : 1;
  auto px = [&](int x, int y) -> TRGB {
    return (x >= 0 && y >= 0 && x < W && y < H) ? src->GetPixels_px24RGB(x, y) : TRGB{0, 0, 0};
  };
  for (int y = 0; y < H; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int x = 0; x < W; ++x) {
      const double u = (x - cx) * kx, v = (y - cy) * ky;
      // One full wave spans 2 * Wavelength scaled pixels, so Wavelength = 10 repeats every 20;
      // Phase is in degrees.
      const double s = std::sin(std::sqrt(u * u + v * v) / (2.0 * Wavelength) * 2 * M_PI + Phase * M_PI / 180);
      double sx, sy;
      if (Reflective) {
        // Here Amplitude multiplies the distance from the centre, whereas in the other branch it
        // is a shift in pixels. With |s| = 0.5 and Amplitude = 2 the factor is 1 and the pixel
        // stays in place.
        sx = cx + (x - cx) * std::fabs(s) * Amplitude;
        sy = cy + (y - cy) * std::fabs(s) * Amplitude;
      } else {
        sx = x + s * Amplitude / kx;
        sy = y + s * Amplitude / ky;
      }
      // Stopping at W - 2 keeps ix + 1 inside the image, and clamping fx to 1 then repeats the
      // border pixel for positions beyond it. The black of px therefore comes into play just for
      // images one pixel wide or high.
      const int ix = std::clamp(static_cast<int>(std::floor(sx)), 0, std::max(W - 2, 0));
      const int iy = std::clamp(static_cast<int>(std::floor(sy)), 0, std::max(H - 2, 0));
      const double fx = std::clamp(sx - ix, 0.0, 1.0), fy = std::clamp(sy - iy, 0.0, 1.0);
      const TRGB a = px(ix, iy), b = px(ix + 1, iy), c = px(ix, iy + 1), d = px(ix + 1, iy + 1);
      auto mix = [&](std::uint8_t p, std::uint8_t q, std::uint8_t r, std::uint8_t t) {
        return PxRoundByte((p * (1 - fx) + q * fx) * (1 - fy) + (r * (1 - fx) + t * fx) * fy);
      };
      // The initialiser follows the memory order b, g, r.
      row[x] = TRGB{mix(a.b, b.b, c.b, d.b), mix(a.g, b.g, c.g, d.g), mix(a.r, b.r, c.r, d.r)};
    }
    if (OnProgress) OnProgress(Sender, static_cast<int>(static_cast<long long>(y) * 100 / H));
  }
  Bitmap->UnMapAllRows();
}

void PxRadialStretch(TPxBitmap* Bitmap, const double Red[4], const double Green[4], const double Blue[4],
                     const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  auto src = TPxBitmap::CreateCopy(Bitmap);
  if (!src || src->IsEmpty()) throw std::bad_alloc();
  const int cx = W / 2, cy = H / 2;
  const double half = std::min(W, H) / 2.0;
  const double* coef[3] = {Blue, Green, Red};  // channel order in memory: b, g, r
  const int order[3] = {2, 1, 0};              // passes: red, green, blue
  for (int pass = 0; pass < 3; ++pass) {
    const int c = order[pass];
    const double* k = coef[c];
    for (int y = 0; y < H; ++y) {
      std::uint8_t* row = Bitmap->GetScanLine(y);
      for (int x = 0; x < W; ++x) {
        const double dx = x - cx, dy = y - cy;
        // The radius is 1 at the edge of the shorter side, so the coefficients do not depend on
        // the image size.
        const double r = half > 0 ? std::sqrt(dx * dx + dy * dy) / half : 0;
        const double f = ((k[0] * r + k[1]) * r + k[2]) * r + k[3];
        // f scales the offset at which the source is read, so a value above 1 shrinks the picture:
        // with f = 1.1 a pixel 50 columns from the centre reads from 55. A = B = C = 0 with D = 1
        // changes nothing.
        const int sx = cx + static_cast<int>(std::nearbyint(dx * f)), sy = cy + static_cast<int>(std::nearbyint(dy * f));
        const bool in = sx >= 0 && sy >= 0 && sx < W && sy < H;
        row[x * 3 + c] = in ? src->GetScanLine(sy)[sx * 3 + c] : 0;
        // Alpha is moved once, in the first pass, and so follows the red coefficients; positions
        // outside the source become transparent.
        if (pass == 0 && Bitmap->GetHasAlphaChannel())
          Bitmap->GetAlphaChannel()->GetScanLine(y)[x] = in && src->GetHasAlphaChannel() ? src->GetAlphaChannel()->GetScanLine(sy)[sx] : 0;
      }
      if (OnProgress) OnProgress(Sender, static_cast<int>((pass * H + y + 1) * 100.0 / (3.0 * H)));
    }
  }
  Bitmap->UnMapAllRows();
}

void PxBumpMapping(TPxBitmap* Bitmap, int LightX, int LightY, int LampX, int LampY, int pcf, TRGB Color,
                   const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB || LampX == 0 || LampY == 0) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  std::vector<int> light(256 * 256);
  for (int j = 0; j < 256; ++j)
    for (int i = 0; i < 256; ++i) {
      const double u = (i - 128) / 128.0, v = (j - 128) / 128.0;
      // A cone of light: 256 at the centre, falling to 0 at a distance of 128 entries.
      light[static_cast<std::size_t>(j) * 256 + i] = static_cast<int>(std::max(0.0, 1 - std::sqrt(u * u + v * v)) * 256);
    }
  // The tip would be 256, beyond a byte; the mean of two diagonal neighbours makes it 253.
  light[128 * 256 + 128] = (light[127 * 256 + 127] + light[129 * 256 + 129]) / 2;
  // The heights are taken before any row is changed, since a slope needs the original grey of
  // neighbours that may already be lit.
  std::vector<int> g(static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
    for (int x = 0; x < W; ++x) g[static_cast<std::size_t>(y) * W + x] = grey(row[x]);
  }
  auto at = [&](int x, int y) { return g[static_cast<std::size_t>(std::clamp(y, 0, H - 1)) * W + std::clamp(x, 0, W - 1)]; };
  TRowProgress progress{OnProgress, Sender, H};
  const double keep = pcf / 100.0, add = (100 - pcf) / 100.0;
  for (int y = 0; y < H; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int x = 0; x < W; ++x) {
      const int dx = at(x + 1, y) - at(x - 1, y), dy = at(x, y + 1) - at(x, y - 1);
      // The slope shifts the lookup against the distance from the light. A flat pixel at LightX
      // hits the centre, 128, and one LampX columns to the right gives 0, where the cone is dark,
      // so LampX and LampY act as the light's radii.
      const int u = std::clamp(dx - static_cast<int>(static_cast<double>(x - LightX) / LampX * 128) + 128, 0, 255);
      const int v = std::clamp(dy - static_cast<int>(static_cast<double>(y - LightY) / LampY * 128) + 128, 0, 255);
      const int l = light[static_cast<std::size_t>(v) * 256 + u];
      TRGB& c = row[x];
      // With pcf = 40, a red of 100, l = 253 and a light red of 255 the result is 100 * 0.4 + 253
      // * 0.6, about 192. At pcf = 100 no light is added.
      c.r = PxRoundByte(c.r * keep + l * add * Color.r / 255.0);
      c.g = PxRoundByte(c.g * keep + l * add * Color.g / 255.0);
      c.b = PxRoundByte(c.b * keep + l * add * Color.b / 255.0);
    }
    progress(y + 1);
  }
  Bitmap->UnMapAllRows();
}

}  // namespace pav
