/*
 * Enhances px24RGB bitmaps in place in three ways: local colour equalisation (Ace), multi-scale
 * retinex, and luminance adaptation. Ace works out new values on a reduced copy and interpolates
 * them for the full picture. The other two need large blurs and share one recursive Gaussian: a
 * function turns sigma into coefficients, BlurPlane applies them to rows and then columns, and
 * Filter1D does a single line. The public functions at the end check the format, which the workers
 * rely on. Heavy loops run in bands that write separate rows or columns.
 */
#include "imagecore/proc/auto_enhance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/proc/colour_models.h"
#include "imagecore/proc/row_bands.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/tone.h"

namespace pav {

namespace {

bool Is24(TPxBitmap& b) { return !b.IsEmpty() && b.GetPixelFormat() == px24RGB; }

// Bands for work on planes held in memory.
int Bands(int n) { return std::max(1, std::min(PxGetRowWorkers(), n)); }

// ---------------------------------------------------------------- colour equalisation

void Ace(TPxBitmap& Bitmap, int SubsampledSize, int Slope, int Cut, int Neightbour) {
  const int W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
  // The reduction is a whole number: a width of 1000 with SubsampledSize 300 gives step 3 and cw
  // 333. A size of 0 or below, or above the width, keeps full resolution, which is costly since
  // each copy pixel is compared with all the others.
  const int step = std::max(1, SubsampledSize > 0 ? W / SubsampledSize : 1);
  const int cw = std::max(1, W / step), ch = std::max(1, H / step);
  TPxBitmap small(cw, ch, px24RGB);
  // Without the copy the picture stays as it was.
  if (small.IsEmpty()) return;
  PxResampleInto(&Bitmap, &small, rfNone);

  // Copy as planes (b, g, r) of bytes; results as reals.
  const std::size_t n = static_cast<std::size_t>(cw) * ch;
  std::vector<std::uint8_t> orig(3 * n);
  for (int y = 0; y < ch; ++y) {
    const std::uint8_t* p = small.GetScanLine(y);
    for (int x = 0; x < cw; ++x)
      for (int c = 0; c < 3; ++c) orig[c * n + static_cast<std::size_t>(y) * cw + x] = p[x * 3 + c];
  }
  const double t = std::tan(Slope * M_PI / 180);
  // The absolute value keeps -lim <= lim for negative parameters, as std::clamp requires. Slope 45
  // and Cut 50 give t = 1 and lim = 127.5, so a difference of 200 becomes 127.5 and one of -40
  // stays.
  const double lim = std::abs(Cut / 100.0 * 255 * t);
  double sf[511];  // slope function of the difference -255..255
  for (int d = -255; d <= 255; ++d) sf[d + 255] = std::clamp(d * t, -lim, lim);

  std::vector<double> R(3 * n);
  PxRunBands(ch, Bands(ch), [&](int first, int count, int) {
               // One weight table per band, refilled for each pixel and then used for its three
               // channels.
               std::vector<double> inv(static_cast<std::size_t>(cw) * ch);
               for (int py = first; py < first + count; ++py)
                 for (int px = 0; px < cw; ++px) {
                   double invSum = 0;
                   for (int jy = 0; jy < ch; ++jy)
                     for (int jx = 0; jx < cw; ++jx) {
                       const double dx = jx - px, dy = jy - py;
                       // The pixel itself would divide by zero, so it gets a huge distance. Its
                       // own difference is 0 anyway, so this adds nothing to num and next to
                       // nothing to invSum.
                       const double d = (dx == 0 && dy == 0) ? 1000000.0 : std::sqrt(dx * dx + dy * dy);
                       inv[static_cast<std::size_t>(jy) * cw + jx] = 1 / d;
                       invSum += 1 / d;
                     }
                   const std::size_t pi = static_cast<std::size_t>(py) * cw + px;
                   for (int c = 0; c < 3; ++c) {
                     const std::uint8_t* pl = &orig[c * n];
                     const int v = pl[pi];
                     double num = 0, mx = 0;
                     for (std::size_t j = 0; j < n; ++j) {
                       const double s = sf[v - pl[j] + 255];
                       num += s * inv[j];
                       mx = std::max(mx, std::abs(s));
                     }
                     // Dividing by the largest response times the sum of weights keeps the result
                     // within -1..1. In a flat channel both factors' product and num are 0, and
                     // the 1 avoids 0 / 0.
                     double den = mx * invSum;
                     if (den == 0) den = 1;
                     R[c * n + pi] = num / den;
                   }
                 }
             });

  std::vector<std::uint8_t> eq(3 * n);
  for (int c = 0; c < 3; ++c) {
    const auto [lo, hi] = std::minmax_element(R.begin() + c * n, R.begin() + (c + 1) * n);
    const double mn = *lo, mx = *hi;
    // Stretches each channel separately to the full byte range: with results from -0.5 to 0.5,
    // those ends become 0 and 255. The fallback avoids a division by zero.
    const double f = mx > mn ? 255 / (mx - mn) : 255;
    for (std::size_t i = 0; i < n; ++i) eq[c * n + i] = PxClampByte(PxRoundEven(f * (R[c * n + i] - mn)));
  }

  const double ratio = static_cast<double>(W) / cw;
  const int nb = std::max(0, Neightbour);
  PxForEachRow(Bitmap, [&](int y, std::uint8_t* row) {
    const int cy = static_cast<int>(y / ratio);
    // cy can reach ch when H is not a multiple of step; y0 is then still ch - 1, so the window is
    // never empty. Neightbour widens the window in columns, while rows always span one to each
    // side.
    const int y0 = std::max(0, cy - 1), y1 = std::min(ch - 1, cy + 1);
    for (int x = 0; x < W; ++x) {
      const int cx = static_cast<int>(x / ratio);
      const int x0 = std::max(0, cx - nb), x1 = std::min(cw - 1, cx + nb);
      for (int c = 0; c < 3; ++c) {
        const int v = row[x * 3 + c];
        // The defaults map 0 to 0 and 255 to 255, and serve when the window holds no value on that
        // side of v. The distances start at 256 so that any real neighbour replaces them.
        int upO = 255, upE = 255, loO = 0, loE = 0, upD = 256, loD = 256;
        const std::uint8_t* pl = &orig[c * n];
        const std::uint8_t* pe = &eq[c * n];
        for (int yy = y0; yy <= y1; ++yy)
          for (int xx = x0; xx <= x1; ++xx) {
            const std::size_t i = static_cast<std::size_t>(yy) * cw + xx;
            const int o = pl[i];
            // Finds the nearest original value at or above v, and the next line the nearest at or
            // below, each with its equalised value.
            if (o >= v && o - v < upD) upD = o - v, upO = o, upE = pe[i];
            if (o <= v && v - o < loD) loD = v - o, loO = o, loE = pe[i];
          }
        // Interpolates between the two neighbours: with 90 mapped to 80 and 110 to 120, v = 95
        // gives 40 x 5 / 20 + 80 = 90. An exact match makes v - loO zero and returns loE; the
        // divisor of 1 covers that case.
        row[x * 3 + c] = PxClampByte(
            PxRoundEven(static_cast<double>(upE - loE) * (v - loO) / std::max(1, upO - loO) + loE));
      }
    }
  });
}

// ---------------------------------------------------------------- recursive Gaussian

// Third-order recursive filter w = B x + b1 w[-1] + b2 w[-2] + b3 w[-3], forward then backward.
struct TRecursiveGauss {
  double B, b1, b2, b3;
  bool Triggs;      // boundary of Triggs and Sdika at the end of the forward pass
  double M[3][3]{};  // their matrix, when Triggs
};

// Young and van Vliet.
TRecursiveGauss YoungVanVliet(double sigma) {
  // The pieces meet: at sigma 0.5 the root formula gives about 0.1148, the constant used below it.
  // Smaller sigmas therefore all get the same, weakest blur.
  const double q = sigma >= 2.5 ? 0.98711 * sigma - 0.96330
                   : sigma >= 0.5 ? 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * sigma)
                                  : 0.1147705;
  const double q2 = q * q, q3 = q2 * q;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
  TRecursiveGauss g;
  g.b1 = (2.44413 * q + 2.85619 * q2 + 1.26661 * q3) / b0;
  g.b2 = -(1.4281 * q2 + 1.26661 * q3) / b0;
  g.b3 = 0.422205 * q3 / b0;
  // The four coefficients add up to 1, so a constant line passes unchanged; Filter1D's start
  // values depend on this.
  g.B = 1 - (g.b1 + g.b2 + g.b3);
  g.Triggs = false;
  return g;
}

// Young, van Vliet and van Ginkel, with the boundary of Triggs and Sdika.
TRecursiveGauss YoungVanVlietVanGinkel(double sigma) {
  const double q = sigma < 3.556 ? 0.5784 * sigma - 0.2568 + 0.0561 * sigma * sigma : 2.5091 + 0.9804 * (sigma - 3.556);
  const double q2 = q * q, q3 = q2 * q;
  const double den = (q + 1.1668) * (q2 + 2.21566 * q + 3.2037296485);
  TRecursiveGauss g;
  g.b1 = q * (3 * q2 + 6.76492 * q + 5.7889617365) / den;
  g.b2 = -q2 * (3 * q + 3.38246) / den;
  g.b3 = q3 / den;
  // Equals 1 - (b1 + b2 + b3), because den multiplies out to the numerators' sum plus this
  // constant. Changing one constant alone would brighten or darken flat areas.
  g.B = 3.7381117538698 / den;
  g.Triggs = true;
  const double a1 = g.b1, a2 = g.b2, a3 = g.b3;
  const double s = 1.0 / ((1 + a1 - a2 + a3) * (1 - a1 - a2 - a3) * (1 + a2 + (a1 - a3) * a3));
  // Row i yields the start value x[len + i] of the backward pass; column j weighs the forward
  // output j samples before the end.
  g.M[0][0] = s * (-a3 * a1 + 1 - a3 * a3 - a2);
  g.M[0][1] = s * (a3 + a1) * (a2 + a3 * a1);
  g.M[0][2] = s * a3 * (a1 + a3 * a2);
  g.M[1][0] = s * (a1 + a3 * a2);
  g.M[1][1] = -s * (a2 - 1) * (a2 + a3 * a1);
  g.M[1][2] = -s * a3 * (a3 * a1 + a3 * a3 + a2 - 1);
  g.M[2][0] = s * (a3 * a1 + a2 + a1 * a1 - a2 * a2);
  g.M[2][1] = s * (a1 * a2 + a3 * a2 * a2 - a1 * a3 * a3 - a3 * a3 * a3 - a3 * a2 + a3);
  g.M[2][2] = s * a3 * (a1 + a3 * a2);
  return g;
}

// Filters buf[3 .. 3+len) in place; buf has 3 spare entries at each end.
void Filter1D(const TRecursiveGauss& g, double* buf, int len) {
  double* x = buf + 3;
  // Both ends are saved now, because the forward pass overwrites them and the boundary formula
  // needs the unfiltered last sample.
  const double first = x[0], last = x[len - 1];
  buf[0] = buf[1] = buf[2] = first;  // steady state of a constant continuation
  for (int i = 0; i < len; ++i) x[i] = g.B * x[i] + g.b1 * x[i - 1] + g.b2 * x[i - 2] + g.b3 * x[i - 3];
  if (g.Triggs) {
    // Backward state beyond the end from the forward pass's deviation from the constant end.
    const double u[3] = {x[len - 1] - last, x[len - 2] - last, x[len - 3 >= 0 ? len - 3 : 0] - last};
    // A line that has settled at its end value has zero deviations, so the continuation is exactly
    // last.
    for (int i = 0; i < 3; ++i)
      x[len + i] = g.B * (g.M[i][0] * u[0] + g.M[i][1] * u[1] + g.M[i][2] * u[2]) + last;
  } else {
    // The simpler boundary repeats the last forward output.
    x[len] = x[len + 1] = x[len + 2] = x[len - 1];
  }
  // Must run downwards after the three values beyond the end are set, as each result uses the
  // three after it. Filtering in the opposite direction cancels the shift of the forward pass.
  for (int i = len - 1; i >= 0; --i) x[i] = g.B * x[i] + g.b1 * x[i + 1] + g.b2 * x[i + 2] + g.b3 * x[i + 3];
}

// Blurs a W x H plane of reals: rows, then columns.
void BlurPlane(const TRecursiveGauss& g, std::vector<double>& p, int W, int H) {
  PxRunBands(H, Bands(H), [&](int first, int count, int) {
    std::vector<double> buf(W + 6);
    for (int y = first; y < first + count; ++y) {
      double* r = &p[static_cast<std::size_t>(y) * W];
      std::copy(r, r + W, buf.begin() + 3);
      Filter1D(g, buf.data(), W);
      std::copy(buf.begin() + 3, buf.begin() + 3 + W, r);
    }
  });
  // Columns read the finished rows, so this call relies on the first one having completed all its
  // bands. Each column is copied to a contiguous buffer with the spare entries Filter1D needs.
  PxRunBands(W, Bands(W), [&](int first, int count, int) {
    std::vector<double> buf(H + 6);
    for (int x = first; x < first + count; ++x) {
      for (int y = 0; y < H; ++y) buf[3 + y] = p[static_cast<std::size_t>(y) * W + x];
      Filter1D(g, buf.data(), H);
      for (int y = 0; y < H; ++y) p[static_cast<std::size_t>(y) * W + x] = buf[3 + y];
    }
  });
}

// ---------------------------------------------------------------- retinex

double SafeLog(double v) { return std::log(v > 0 ? v : std::numeric_limits<double>::denorm_min()); }

// For each scale takes log(pixel) - log(blurred pixel), averages these over the scales, weighs
// them by colour and stretches the result to bytes. With Luminance just Y is treated.
void Retinex(TPxBitmap& Bitmap, int ScaleCount, int ScaleCurve, double Variance, int ScaleHigh, bool Luminance) {
  if (ScaleCount < 1) return;
  const int W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
  const std::size_t n = static_cast<std::size_t>(W) * H;
  const int planes = Luminance ? 1 : 3;
  std::vector<std::vector<double>> in(planes, std::vector<double>(n)), out(planes, std::vector<double>(n, 0.0));
  for (int y = 0; y < H; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
    for (int x = 0; x < W; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * W + x;
      if (Luminance) {
        std::uint8_t Y, Cb, Cr;
        PxRGBToYCbCr(p[x], Y, Cb, Cr);
        // The added 1 keeps black pixels away from the logarithm of 0.
        in[0][i] = Y + 1.0;
      } else {
        in[0][i] = p[x].b + 1.0, in[1][i] = p[x].g + 1.0, in[2][i] = p[x].r + 1.0;
      }
    }
  }
  // Scales: the first two fixed, the others after the curve (an unknown curve counts as uniform).
  const int sc = ScaleCount;
  const double s = ScaleHigh;
  std::vector<double> sigma(sc);
  sigma[0] = s / 2;
  if (sc > 1) sigma[1] = s;
  const double lnS = s > 2 ? std::log(s - 2) : 0;
  // e is (s - 2) to the power i / sc. For s = 240 and three scales, e is 38.4 at i = 2, so sigma
  // becomes 40.4 for curve 0, 201.6 for curve 1 and 162 otherwise.
  for (int i = 2; i < sc; ++i) {
    const double e = std::pow(10.0, i * lnS / sc / std::log(10.0));
    sigma[i] = ScaleCurve == 0 ? 2 + e : ScaleCurve == 1 ? s - e : 2 + i * s / sc;
  }
  std::vector<double> blurred(n);
  for (int k = 0; k < sc; ++k) {
    const TRecursiveGauss g = YoungVanVliet(sigma[k]);
    for (int c = 0; c < planes; ++c) {
      // A fresh copy for every scale, since BlurPlane works in place and the ratio needs the
      // unblurred input.
      blurred = in[c];
      BlurPlane(g, blurred, W, H);
      PxRunBands(H, Bands(H), [&](int first, int count, int) {
        for (std::size_t i = static_cast<std::size_t>(first) * W; i < static_cast<std::size_t>(first + count) * W; ++i)
          out[c][i] += (SafeLog(in[c][i]) - SafeLog(blurred[i])) / sc;
      });
    }
  }
  // Colour restoration, then the mean and deviation of all results.
  double sum = 0, sum2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (Luminance) {
      // The difference of logarithms is always ln 128, so this is a uniform factor.
      out[0][i] *= SafeLog(128 * in[0][i]) - SafeLog(in[0][i]);
    } else {
      const double lnSum = SafeLog(in[0][i] + in[1][i] + in[2][i]);
      // A grey pixel gets ln(128 / 3), about 3.75; a channel that dominates its pixel gets more, a
      // weak one less.
      for (int c = 0; c < 3; ++c) out[c][i] *= SafeLog(128 * in[c][i]) - lnSum;
    }
    for (int c = 0; c < planes; ++c) sum += out[c][i], sum2 += out[c][i] * out[c][i];
  }
  const double cnt = static_cast<double>(n) * planes;
  const double mean = sum / cnt;
  // Rounding can push the variance of a nearly flat picture slightly below zero, which sqrt must
  // not see.
  const double sd = std::sqrt(std::max(0.0, sum2 / cnt - mean * mean));
  // One mean and deviation serve all planes, so the channels share the same stretch. With mean 0,
  // deviation 0.5 and Variance 1.2, low is -0.6 and range 1.2, and 0.3 becomes 191.
  const double low = mean - Variance * sd;
  double range = 2 * Variance * sd;
  if (range == 0) range = 1;
  auto toByte = [&](double v) {
    const double r = (v - low) * 255 / range;
    return r <= 0 ? 0 : (r >= 255 ? 255 : static_cast<int>(r));
  };
  PxForEachRow(Bitmap, [&](int y, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < W; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * W + x;
      if (Luminance) {
        std::uint8_t Y, Cb, Cr;
        // The chroma is taken from the pixel itself, which is still unchanged here, and joined
        // with the new luminance.
        PxRGBToYCbCr(p[x], Y, Cb, Cr);
        PxYCbCrToRGB(p[x], toByte(out[0][i]), Cb, Cr);
      } else {
        p[x].b = static_cast<std::uint8_t>(toByte(out[0][i]));
        p[x].g = static_cast<std::uint8_t>(toByte(out[1][i]));
        p[x].r = static_cast<std::uint8_t>(toByte(out[2][i]));
      }
    }
  });
}

// ---------------------------------------------------------------- luminance adaptation

void GammaTable(double Gamma, int t[256]) {
  for (int i = 0; i < 256; ++i) t[i] = PxClampByte(PxRoundEven(255 * std::pow(i / 255.0, 1 / Gamma)));
  // Adapt divides by entries of this table, so a zero for black would break it.
  t[0] = 1;
}

// Brightens dark areas: luminance is adapted twice against its surroundings, then each pixel's
// channels are scaled by the luminance gain. The size is restored before saturation is adjusted.
void Adapt(TPxBitmap& Bitmap, double Gamma, int Saturation) {
  const int W0 = Bitmap.GetWidth(), H0 = Bitmap.GetHeight();
  // The filters' boundary falls in a margin outside the picture.
  Bitmap.Resize(W0 + 8, H0 + 8, 0.5, 255, pxhRight, pxvTop);
  const int W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
  const std::size_t n = static_cast<std::size_t>(W) * H;
  std::vector<std::uint8_t> Yb(n);
  std::vector<double> Y(n);
  for (int y = 0; y < H; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
    for (int x = 0; x < W; ++x) {
      std::uint8_t l, cb, cr;
      PxRGBToYCbCr(p[x], l, cb, cr);
      Yb[static_cast<std::size_t>(y) * W + x] = l;
      Y[static_cast<std::size_t>(y) * W + x] = l / 255.0;
    }
  }
  // W and H include the margin and are at least 9, so the area is never zero.
  const double area = static_cast<double>(W - 1) * (H - 1);
  auto offsetOf = [&](const std::vector<double>& v) {
    double s = 0;
    for (double a : v) s += a;
    return 0.5 * s / area;
  };
  auto adapt = [&](const std::vector<double>& src, double sigma) {
    std::vector<double> b = src;
    BlurPlane(YoungVanVlietVanGinkel(sigma), b, W, H);
    const double off = offsetOf(src);
    for (std::size_t i = 0; i < n; ++i) {
      const double s = b[i] + off;
      // Compresses against s, the blurred surroundings plus about half the mean. 0 stays 0 and 1
      // stays 1, while 0.2 with s = 0.3 rises to 0.2 x 1.3 / 0.5 = 0.52. The test covers a black
      // picture, where the divisor is 0.
      b[i] = src[i] + s > 0 ? src[i] * (1 + s) / (src[i] + s) : 0;
    }
    return b;
  };
  // The second, finer pass takes the first one's output and computes its own mean from it.
  const std::vector<double> Y2 = adapt(adapt(Y, 3), 1.5);
  int G22[256], Gg[256];
  GammaTable(2.2, G22);
  GammaTable(Gamma, Gg);
  PxForEachRow(Bitmap, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < W; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * W + x;
      // One gain for all three channels keeps their ratios until clipping. With luminance 128 the
      // table gives 186, so Y2 = 0.9 makes f about 1.234, and a channel of 64 (136 in the table)
      // reaches 167 before Gg is applied.
      const double f = Y2[i] * 255 / G22[Yb[i]];
      for (int c = 0; c < 3; ++c) {
        const double v = G22[row[x * 3 + c]] * f;
        row[x * 3 + c] = static_cast<std::uint8_t>(Gg[v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<int>(v))]);
      }
    }
  });
  Bitmap.Resize(W0, H0, 0.5, 255, pxhRight, pxvTop);
  // Saturation is centred on 100: 100 passes 0 and 120 passes 20.
  PxAdjustSaturation(Bitmap, Saturation - 100);
}

}  // namespace

void PxAutoImageEnhance1(TPxBitmap& Bitmap, int SubsampledSize, int Slope, int Cut, int Neightbour) {
  if (Is24(Bitmap)) Ace(Bitmap, SubsampledSize, Slope, Cut, Neightbour);
}

void PxAutoImageEnhance2(TPxBitmap& Bitmap, int ScaleCount, int ScaleCurve, double Variance, int ScaleHigh,
                         bool Luminance) {
  if (Is24(Bitmap)) Retinex(Bitmap, ScaleCount, ScaleCurve, Variance, ScaleHigh, Luminance);
}

void PxAutoImageEnhance3(TPxBitmap& Bitmap, double Gamma, int Saturation) {
  // Gamma must be positive because the table uses 1 / Gamma as its exponent.
  if (Is24(Bitmap) && Gamma > 0) Adapt(Bitmap, Gamma, Saturation);
}

}  // namespace pav
