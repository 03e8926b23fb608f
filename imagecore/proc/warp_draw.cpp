/*
 * Draws images through geometric mappings by walking the target pixels and asking, for each, which
 * source pixel belongs there, so a covered area has no holes. Perspective drawing inverts a
 * square-to-quadrilateral matrix once and then maps pixel centres back into the source. The
 * 3D-turned projection only computes four corners and hands them to that quadrilateral drawing, a
 * second time with a faded, flipped copy when a reflection is wanted. Field morphing is separate:
 * it moves the control lines step by step and builds one new image per step. The pixel loops run
 * in row bands, each writing only its own rows.
 */
#include "imagecore/proc/warp_draw.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imagecore/container/numbers.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

namespace {

// The projective map of the unit square onto a quadrilateral (Heckbert's square-to-quad form):
// x = (a u + b v + c) / (g u + h v + 1), y = (d u + e v + f) / (g u + h v + 1).
struct TProjective {
  double a, b, c, d, e, f, g, h;
  double inv[9];  // adjugate of the 3 x 3 matrix: target point to (u, v) up to a factor
  // Must be checked before ToSquare is used: the constructor can return early with a to f and inv
  // still unset.
  bool ok = false;

  explicit TProjective(const TPxQuadCoords& q) {
    const double* X = q.x;
    const double* Y = q.y;
    const double sx = X[0] - X[1] + X[2] - X[3], sy = Y[0] - Y[1] + Y[2] - Y[3];
    // sx and sy are zero when the corners form a parallelogram; g and h then stay 0 and the
    // mapping is affine. Corners (0,0), (10,0), (10,5), (0,5) give sx = 0 - 10 + 10 - 0 = 0 and sy
    // = 0 - 0 + 5 - 5 = 0, hence a = 10, e = 5 and b = d = 0.
    g = h = 0;
    if (std::fabs(sx) > 1e-12 || std::fabs(sy) > 1e-12) {
      const double dx1 = X[1] - X[2], dx2 = X[3] - X[2], dy1 = Y[1] - Y[2], dy2 = Y[3] - Y[2];
      const double den = dx1 * dy2 - dx2 * dy1;
      if (std::fabs(den) < 1e-12) return;
      g = (sx * dy2 - dx2 * sy) / den;
      h = (dx1 * sy - sx * dy1) / den;
    }
    a = X[1] - X[0] + g * X[1];
    b = X[3] - X[0] + h * X[3];
    c = X[0];
    d = Y[1] - Y[0] + g * Y[1];
    e = Y[3] - Y[0] + h * Y[3];
    f = Y[0];
    // The adjugate is the inverse times the determinant. That factor appears in both numerator and
    // denominator in ToSquare and cancels there, so it is not divided out here.
    inv[0] = e - f * h, inv[1] = c * h - b, inv[2] = b * f - c * e;
    inv[3] = f * g - d, inv[4] = a - c * g, inv[5] = c * d - a * f;
    inv[6] = d * h - e * g, inv[7] = b * g - a * h, inv[8] = a * e - b * d;
    const double det = a * inv[0] + b * inv[3] + c * inv[6];
    // A quadrilateral of (almost) no area maps nothing.
    const double area = 0.5 * std::fabs((X[0] * Y[1] - X[1] * Y[0]) + (X[1] * Y[2] - X[2] * Y[1]) +
                                        (X[2] * Y[3] - X[3] * Y[2]) + (X[3] * Y[0] - X[0] * Y[3]));
    ok = std::fabs(det) > 1e-12 && area >= 0.5;
  }
  // Returns false for points on the line where the denominator vanishes, which have no finite
  // image. u and v are not limited to the unit square; the caller has to test that.
  bool ToSquare(double x, double y, double& u, double& v) const {
    const double w = inv[6] * x + inv[7] * y + inv[8];
    if (std::fabs(w) < 1e-15) return false;
    u = (inv[0] * x + inv[1] * y + inv[2]) / w;
    v = (inv[3] * x + inv[4] * y + inv[5]) / w;
    return true;
  }
};

// Integer division truncates toward zero, so half the divisor is added with the sign of the
// difference to round to nearest both ways. From 100 to 200 with a = 128: (12800 + 127) / 255 =
// 50, giving 150; from 200 to 100 it is -50, also 150. a = 0 keeps t and a = 255 gives exactly s.
std::uint8_t blend(std::uint8_t t, std::uint8_t s, int a) { return static_cast<std::uint8_t>(t + ((s - t) * a + (s >= t ? 127 : -127)) / 255); }

}  // namespace

void PxPerspectiveDrawQuad(TPxBitmap* Target, TPxBitmap* Source, const TPxQuadCoords& Quad, int AlphaMin, int AlphaMax,
                           bool MergeAlpha) {
  if (!Target || !Source || Target->IsEmpty() || Source->IsEmpty() || Target->GetPixelFormat() != px24RGB) return;
  // PxProjectDraw can pass infinite corners when a corner lies in the plane of the eye; they must
  // not reach the conversions to int below.
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(Quad.x[i]) || !std::isfinite(Quad.y[i])) return;
  const TProjective m(Quad);
  if (!m.ok) return;
  const int tw = Target->GetWidth(), th = Target->GetHeight(), sw = Source->GetWidth(), sh = Source->GetHeight();
  const double minX = *std::min_element(Quad.x, Quad.x + 4), maxX = *std::max_element(Quad.x, Quad.x + 4);
  const double minY = *std::min_element(Quad.y, Quad.y + 4), maxY = *std::max_element(Quad.y, Quad.y + 4);
  // The loops cover only the quadrilateral's bounding box cut to the target. x1 and y1 are
  // exclusive.
  const int x0 = static_cast<int>(std::max(0.0, std::floor(minX))), x1 = static_cast<int>(std::min<double>(tw, std::ceil(maxX)));
  const int y0 = static_cast<int>(std::max(0.0, std::floor(minY))), y1 = static_cast<int>(std::min<double>(th, std::ceil(maxY)));
  if (x0 >= x1 || y0 >= y1) return;
  const bool srcAlpha = Source->GetHasAlphaChannel();
  TPxBitmap* sa = srcAlpha ? Source->GetAlphaChannel() : nullptr;
  TPxBitmap* ta = MergeAlpha && Target->GetHasAlphaChannel() ? Target->GetAlphaChannel() : nullptr;
  // One negative limit is enough to switch the limits off, which is how PxProjectDraw calls this
  // with -1, -1.
  const bool clampAlpha = AlphaMin >= 0 && AlphaMax >= 0;
  const bool rgbSource = Source->GetPixelFormat() == px24RGB;
  PxForEachRowBand(y1 - y0, PxRowWorkers(Target, Source), [&](int r0, int r1) {
    for (int y = y0 + r0; y < y0 + r1; ++y) {
      TRGB* row = reinterpret_cast<TRGB*>(Target->GetScanLine(y));
      std::uint8_t* arow = ta ? ta->GetScanLine(y) : nullptr;
      for (int x = x0; x < x1; ++x) {
        double u, v;
        // Pixels are tested at their centres. The condition is written as a negated "inside" test
        // so that a NaN in u or v also skips the pixel.
        if (!m.ToSquare(x + 0.5, y + 0.5, u, v) || !(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
        // With sw = 4, u = 0.6 gives 2.4 and so column 2. The min covers a u just below 1 whose
        // product rounds up to sw.
        const int sx = std::min(static_cast<int>(u * sw), sw - 1), sy = std::min(static_cast<int>(v * sh), sh - 1);
        int a = sa ? sa->GetScanLine(sy)[sx] : 255;
        if (clampAlpha) a = std::clamp(a, std::min(AlphaMin, 255), std::min(AlphaMax, 255));
        const TRGB s = rgbSource ? Source->GetPixels_px24RGB(sx, sy) : Source->GetPixels(sx, sy);
        row[x] = TRGB{blend(row[x].b, s.b, a), blend(row[x].g, s.g, a), blend(row[x].r, s.r, a)};
        if (arow) arow[x] = static_cast<std::uint8_t>(std::max<int>(arow[x], a));
      }
    }
  });
  if (ta) ta->SyncFull();
  Target->UnMapAllRows();
  Source->UnMapAllRows();
}

void PxProjectDraw(TPxBitmap* Target, TPxBitmap* Source, int CenterDestX, int CenterDestY, int DestWidth,
                   int DestHeight, double Depth, int TranslateX, int TranslateY, double RotateX, double RotateY,
                   int SpecularAlphaMin, int SpecularAlphaMax, bool MergeAlpha, TPxQuadCoords& Result) {
  // Cleared first, so the early return below leaves all corners at 0. After that Result is filled
  // even if the drawing itself is refused, for example for a target of another format.
  Result = TPxQuadCoords{};
  if (!Target || !Source || Source->IsEmpty() || DestWidth <= 0 || DestHeight <= 0) return;
  int w = 0, h = 0;
  PxFitSizeKeepAspect(Source->GetWidth(), Source->GetHeight(), DestWidth, DestHeight, w, h);
  const double rx = RotateX * M_PI / 180, ry = RotateY * M_PI / 180;
  const double cornerX[4] = {-w / 2.0, w / 2.0, w / 2.0, -w / 2.0}, cornerY[4] = {-h / 2.0, -h / 2.0, h / 2.0, h / 2.0};
  for (int i = 0; i < 4; ++i) {
    // The corners are relative to the image centre and turn about the vertical axis first, then
    // about the horizontal one; swapping the two changes the picture. With w = 200, RotateY = 30,
    // RotateX = 0 and Depth = 500 the right corners get x1 = 86.6, z2 = 50, k = 500 / 550 and land
    // 78.7 right of the centre, while the left ones get k = 500 / 450 and land 96.2 left of it.
    const double x1 = cornerX[i] * std::cos(ry), z1 = cornerX[i] * std::sin(ry);
    const double y2 = cornerY[i] * std::cos(rx) - z1 * std::sin(rx), z2 = cornerY[i] * std::sin(rx) + z1 * std::cos(rx);
    const double k = Depth / (Depth + z2);  // a corner behind the eye gives a non-finite or flipped quad
    Result.x[i] = CenterDestX + TranslateX + x1 * k;
    Result.y[i] = CenterDestY + TranslateY + y2 * k;
  }
  PxPerspectiveDrawQuad(Target, Source, Result, -1, -1, MergeAlpha);
  if (SpecularAlphaMin < 0 || SpecularAlphaMax < 0) return;
  // The mirror image below the bottom edge, fading from SpecularAlphaMax to SpecularAlphaMin.
  auto mirror = TPxBitmap::CreateSized(Source->GetWidth(), Source->GetHeight(), px24RGB);
  if (!mirror || mirror->IsEmpty()) throw std::bad_alloc();
  const int sh = Source->GetHeight();
  TPxBitmap* ma = mirror->GetAlphaChannel();
  for (int y = 0; y < sh; ++y) {
    const int sy = sh - 1 - y;
    // Row 0 is the source's bottom row and touches the mirror line. From 200 to 0 over 101 rows,
    // row 50 gets 200 - 200 * 50 / 100 = 100. A single row takes the maximum, which avoids
    // dividing by zero.
    const int ramp = sh > 1 ? SpecularAlphaMax + (SpecularAlphaMin - SpecularAlphaMax) * y / (sh - 1) : SpecularAlphaMax;
    for (int x = 0; x < Source->GetWidth(); ++x) {
      mirror->SetPixels_px24RGB(x, y, Source->GetPixels(x, sy));
      const int a = Source->GetHasAlphaChannel() ? Source->GetAlpha(x, sy) : 255;
      // The fade multiplies the source's own alpha, so transparent parts stay transparent in the
      // reflection: ramp 100 with alpha 128 gives 50.
      ma->GetScanLine(y)[x] = static_cast<std::uint8_t>(std::clamp(ramp, 0, 255) * a / 255);
    }
  }
  ma->SyncFull();
  TPxQuadCoords m;
  // The reflection's top edge is the bottom edge of the drawn image. Its lower corners continue
  // the side edges by their own length in the target plane, without a new projection: top right
  // (100, 0) and bottom right (100, 80) give (100, 160).
  m.x[0] = Result.x[3], m.y[0] = Result.y[3];
  m.x[1] = Result.x[2], m.y[1] = Result.y[2];
  m.x[2] = 2 * Result.x[2] - Result.x[1], m.y[2] = 2 * Result.y[2] - Result.y[1];
  m.x[3] = 2 * Result.x[3] - Result.x[0], m.y[3] = 2 * Result.y[3] - Result.y[0];
  PxPerspectiveDrawQuad(Target, mirror.get(), m, -1, -1, MergeAlpha);
}

void PxFieldMorph(TPxBitmap* Bitmap, const std::vector<TPxMorphLine>& SourceLines,
                  const std::vector<TPxMorphLine>& TargetLines, std::vector<std::unique_ptr<TPxBitmap>>& List,
                  int Frames) {
  if (!Bitmap || Bitmap->IsEmpty() || Frames < 2) return;
  const std::size_t n = std::min(SourceLines.size(), TargetLines.size());
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  // Beier-Neely weight (length^p / (a + distance))^b.
  constexpr double kA = 1.0, kB = 2.0, kP = 0.5;
  auto src = TPxBitmap::CreateSized(W, H, px24RGB);  // the source as 24-bit, read by every frame
  if (!src || src->IsEmpty()) throw std::bad_alloc();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) src->SetPixels_px24RGB(x, y, Bitmap->GetPixels(x, y));
  // Neither end of the morph is produced: Frames = 4 gives t = 0.25, 0.5 and 0.75. Images go
  // behind whatever List already holds, and those appended before an exception stay there.
  for (int k = 1; k < Frames; ++k) {
    const double t = static_cast<double>(k) / Frames;
    std::vector<TPxMorphLine> mid(n);
    for (std::size_t i = 0; i < n; ++i) {
      const TPxMorphLine& s = SourceLines[i];
      const TPxMorphLine& d = TargetLines[i];
      mid[i] = {s.x1 + (d.x1 - s.x1) * t, s.y1 + (d.y1 - s.y1) * t, s.x2 + (d.x2 - s.x2) * t, s.y2 + (d.y2 - s.y2) * t};
    }
    auto frame = TPxBitmap::CreateSized(W, H, px24RGB);
    if (!frame || frame->IsEmpty()) throw std::bad_alloc();
    PxForEachRowBand(H, PxRowWorkers(frame.get(), src.get()), [&](int r0, int r1) {
      for (int y = r0; y < r1; ++y) {
        TRGB* out = reinterpret_cast<TRGB*>(frame->GetScanLine(y));
        for (int x = 0; x < W; ++x) {
          double sumX = 0, sumY = 0, sumW = 0;
          for (std::size_t i = 0; i < n; ++i) {
            const TPxMorphLine& L = mid[i];   // the line where the pixel is now
            const TPxMorphLine& S = SourceLines[i];  // the line in the source
            const double qx = L.x2 - L.x1, qy = L.y2 - L.y1, len2 = qx * qx + qy * qy;
            const double sqx = S.x2 - S.x1, sqy = S.y2 - S.y1, slen = std::sqrt(sqx * sqx + sqy * sqy);
            // Either length is a divisor below, so a pair with a line shrunk to a point is left
            // out for this frame.
            if (len2 < 1e-12 || slen < 1e-12) continue;
            const double len = std::sqrt(len2);
            const double px = x - L.x1, py = y - L.y1;
            // u is the position along the line as a fraction of its length, v the signed distance
            // from it in pixels. Carried to the source line, u stretches with the length but v
            // does not: pixel (5, 3) at line (0,0)-(10,0) has u = 0.5 and v = 3, and for source
            // line (0,0)-(20,0) it reads from (10, 3).
            const double u = (px * qx + py * qy) / len2;
            const double v = (px * -qy + py * qx) / len;
            const double sx = S.x1 + u * sqx + v * -sqy / slen, sy = S.y1 + u * sqy + v * sqx / slen;
            double dist;
            if (u < 0)
              dist = std::hypot(px, py);
            else if (u > 1)
              dist = std::hypot(x - L.x2, y - L.y2);
            else
              dist = std::fabs(v);
            // Long and near lines pull hardest: length 100 weighs (10 / 1)^2 = 100 on the line and
            // (10 / 10)^2 = 1 at distance 9. kA keeps the divisor above zero on the line itself.
            const double wgt = std::pow(std::pow(len, kP) / (kA + dist), kB);
            sumX += (sx - x) * wgt;
            sumY += (sy - y) * wgt;
            sumW += wgt;
          }
          // The pixel moves by the weighted mean of the shifts. Without a usable line sumW is 0
          // and it reads its own position, so the frame is a plain copy.
          const double fx = sumW > 0 ? x + sumX / sumW : x, fy = sumW > 0 ? y + sumY / sumW : y;
          const int ix = std::clamp(static_cast<int>(std::lround(fx)), 0, W - 1);
          const int iy = std::clamp(static_cast<int>(std::lround(fy)), 0, H - 1);
          out[x] = src->GetPixels_px24RGB(ix, iy);
        }
      }
    });
    List.push_back(std::move(frame));
  }
}

}  // namespace pav
