/*
 * Turns an image into its frequency planes, edits them and turns them back. BuildFT centres the
 * pixels in a padded square grid and runs the forward transform; the filters and ClearZone
 * overloads then overwrite coefficients, and BuildBitmap inverts a copy of each plane and crops it
 * to the original size. BuildFT has to succeed first, because the other steps rely on FFTN, the
 * offsets and the planes it leaves behind. The sine and bit-reversal tables are shared by the
 * worker bands, so they are built before the bands start.
 */
#include "imagecore/proc/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

// Copies the planes in full, so later edits of one object do not reach the other. The tables are
// rebuilt from FFTN instead of copied, and an object that never held a transform has none to
// build.
void TPxFtImage::Assign(const TPxFtImage& Source) {
  if (&Source == this) return;
  FFTN = Source.FFTN;
  NORMALIZE = Source.NORMALIZE;
  fOX = Source.fOX, fOY = Source.fOY;
  fOrigBitmapWidth = Source.fOrigBitmapWidth, fOrigBitmapHeight = Source.fOrigBitmapHeight;
  fOnProgress = Source.fOnProgress;
  fProgressSender = Source.fProgressSender;
  fImageType = Source.fImageType;
  fftr = Source.fftr, fftg = Source.fftg, fftb = Source.fftb, fftgray = Source.fftgray;
  if (FFTN > 0) BuildTables(FFTN);
}

void TPxFtImage::CalcSuitableSourceSize(int OrigWidth, int OrigHeight, int& NewWidth, int& NewHeight) {
  if (OrigWidth <= 0 || OrigHeight <= 0) {
    NewWidth = NewHeight = 0;
    return;
  }
  if (OrigWidth >= OrigHeight) {
    // 3000 x 2000 gives 1000 x 666, while 300 x 200 is held at 128 x 85. The product is formed in
    // 64 bits so that large sides cannot overflow, and a very thin image can get a short side of
    // 0.
    NewWidth = std::max(OrigWidth / 3, 128);
    NewHeight = static_cast<int>(static_cast<std::int64_t>(NewWidth) * OrigHeight / OrigWidth);
  } else {
    NewHeight = std::max(OrigHeight / 3, 128);
    NewWidth = static_cast<int>(static_cast<std::int64_t>(NewHeight) * OrigWidth / OrigHeight);
  }
}

// 1000 x 700 gives 1024, and 1024 stays 1024. The bound of 1 << 30 stops the shift before it
// overflows an int.
int TPxFtImage::CalcFFTImageSize(int ImageWidth, int ImageHeight) {
  const int side = std::max(ImageWidth, ImageHeight);
  int n = 1;
  while (n < side && n < (1 << 30)) n <<= 1;
  return n;
}

void TPxFtImage::BuildTables(int N) {
  // Tables for the same N are kept, so the repeated calls from Transform2D cost nothing.
  if (numpts == N && !sintab.empty()) return;
  numpts = N;
  // N must be a power of two; adding 0.5 before truncating guards against a logarithm that comes
  // out just below the whole number.
  nn = static_cast<int>(std::trunc(std::log(N) / std::log(2) + 0.5));
  scalef = 1 / std::sqrt(static_cast<double>(N));
  sintab.resize(N);
  bittab.resize(N);
  for (int i = 0; i < N; ++i) {
    // One full turn of the sine. The cosine is read from the same table a quarter turn, N / 4
    // entries, further on.
    sintab[i] = std::sin(2 * M_PI * i / N);
    std::int32_t r = 0;
    for (int b = 0; b < nn; ++b)
      if (i & (1 << b)) r |= 1 << (nn - 1 - b);
    // The index with its nn bits in reverse order: for N = 8, 1 (001) becomes 4 (100) and 3 (011)
    // becomes 6 (110).
    bittab[i] = r;
  }
}

// Radix-2 in place: at each depth every block uses one twiddle (of its bit-reversed index), so
// the results come out in bit-reversed order and are put back in order at the end.
void TPxFtImage::Transform1D(float* re, float* im, float direction) const {
  const int N = numpts;
  for (int h = N / 2; h >= 1; h /= 2) {
    for (int s = 0; s < N; s += 2 * h) {
      // With N = 8, h = 2 and s = 4 the index is bittab[2] = 2, an angle of 90 degrees. The
      // direction changes the sign of the sine part alone: -1 runs forward, 1 inverse.
      const int a = bittab[s / h];
      const double wr = sintab[(a + N / 4) % N], wi = direction * sintab[a];
      for (int k = s; k < s + h; ++k) {
        const double rr = re[k + h] * wr - im[k + h] * wi;
        const double ri = re[k + h] * wi + im[k + h] * wr;
        // The upper value is saved first, since both outputs need it and the next line overwrites
        // it.
        const double qr = re[k], qi = im[k];
        re[k] = static_cast<float>(qr + rr), im[k] = static_cast<float>(qi + ri);
        re[k + h] = static_cast<float>(qr - rr), im[k + h] = static_cast<float>(qi - ri);
      }
    }
  }
  for (int i = 0; i < N; ++i) {
    const int j = bittab[i];
    // The j > i test swaps each pair once; without it the second visit would undo the first.
    if (j > i) std::swap(re[i], re[j]), std::swap(im[i], im[j]);
  }
  const float sc = static_cast<float>(scalef);
  for (int i = 0; i < N; ++i) re[i] *= sc, im[i] *= sc;
}

// Transforms all rows, then all columns, which together make the two-dimensional transform. Each
// band handles its own rows or columns, so the workers share the plane without writing to the same
// elements.
void TPxFtImage::Transform2D(Plane& p, float direction, int planeIndex, int planeCount) {
  const int N = FFTN;
  // Has to come before the bands, because Transform1D reads the tables from several threads at
  // once.
  BuildTables(N);
  const int bands = std::max(1, std::min(PxGetRowWorkers(), N));
  PxRunBands(N, bands, [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y) Transform1D(&p[std::size_t(y) * 2 * N], &p[std::size_t(y) * 2 * N + N], direction);
  });
  PxRunBands(N, bands, [&](int first, int count, int) {
    // The values of a column lie 2 * N floats apart, so each one is gathered into a buffer with
    // real parts first, transformed there and written back. Each band owns its buffer.
    std::vector<float> col(2 * static_cast<std::size_t>(N));
    for (int x = first; x < first + count; ++x) {
      for (int y = 0; y < N; ++y) col[y] = p[std::size_t(y) * 2 * N + x], col[N + y] = p[std::size_t(y) * 2 * N + N + x];
      Transform1D(col.data(), col.data() + N, direction);
      for (int y = 0; y < N; ++y) p[std::size_t(y) * 2 * N + x] = col[y], p[std::size_t(y) * 2 * N + N + x] = col[N + y];
    }
  });
  // Progress once per plane, on the caller's thread (the workers never call the handler).
  if (fOnProgress) fOnProgress(fProgressSender, static_cast<int>(100.0 * (planeIndex + 1) / planeCount));
}

// Lists the planes in use, three for RGB or one for grey. The pointers lead into this object, so
// edits through them change the stored transform.
std::vector<TPxFtImage::Plane*> TPxFtImage::Planes() {
  std::vector<Plane*> v;
  for (Plane* p : {&fftr, &fftg, &fftb, &fftgray})
    if (!p->empty()) v.push_back(p);
  return v;
}

bool TPxFtImage::BuildFT(TPxBitmap& Source, TPxFtImageType ImageType) {
  fImageType = ImageType;
  // The old planes go before the checks, so a refused image leaves no stale transform behind.
  fftr.clear(), fftg.clear(), fftb.clear(), fftgray.clear();
  if (Source.IsEmpty() || Source.GetPixelFormat() != px24RGB || ImageType == pxitUnknown) {
    fImageType = pxitUnknown;
    return false;
  }
  const int w = Source.GetWidth(), h = Source.GetHeight();
  fOrigBitmapWidth = w, fOrigBitmapHeight = h;
  const int N = CalcFFTImageSize(w, h);
  // A grid of 16384 x 16384 is exactly at the limit and still passes; the next size, 32768, is
  // refused before any plane is allocated.
  if (static_cast<std::int64_t>(N) * N > (std::int64_t{1} << 28)) {  // 2 GiB per plane: refuse
    fImageType = pxitUnknown;
    return false;
  }
  FFTN = N;
  // A width of 1000 in a grid of 1024 gets 12 empty columns on the left. BuildBitmap uses the same
  // offsets to cut the image out again.
  fOX = (N - w) / 2, fOY = (N - h) / 2;
  const std::size_t planeSize = std::size_t(N) * 2 * N;
  const auto& cs = PxCoreSettings();
  std::vector<Plane*> planes;
  if (ImageType == pxitRGB)
    planes = {&fftr, &fftg, &fftb};
  else
    planes = {&fftgray};
  for (Plane* p : planes) p->assign(planeSize, 0.0f);  // the padding is black
  for (int y = 0; y < h; ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(Source.GetScanLine(y));
    const std::size_t base = std::size_t(y + fOY) * 2 * N + fOX;
    for (int x = 0; x < w; ++x) {
      const TRGB c = row[x];
      if (ImageType == pxitRGB) {
        fftr[base + x] = c.r, fftg[base + x] = c.g, fftb[base + x] = c.b;
      } else {
        fftgray[base + x] = static_cast<float>((cs.RedToGrayCoef * c.r + cs.GreenToGrayCoef * c.g + cs.BlueToGrayCoef * c.b) / 100);
      }
    }
  }
  NORMALIZE = true;
  for (std::size_t i = 0; i < planes.size(); ++i) {
    Plane& p = *planes[i];
    // Starting at 1 keeps a black plane from being divided by zero. Each plane is scaled by its
    // own maximum.
    float mx = 1;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) mx = std::max(mx, p[std::size_t(y) * 2 * N + x]);
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        float& v = p[std::size_t(y) * 2 * N + x];
        v /= mx;
        // Flipping the sign of alternate pixels shifts the spectrum by N / 2 on both axes, which
        // the radius filters count on. The signs are still there after the inverse transform,
        // where BuildBitmap drops them with fabs.
        if ((x + y) & 1) v = -v;  // moves frequency 0 to the centre
      }
  }
  NORMALIZE = false;
  for (std::size_t i = 0; i < planes.size(); ++i) Transform2D(*planes[i], -1, static_cast<int>(i), static_cast<int>(planes.size()));
  return true;
}

void TPxFtImage::GetFTImage(TPxBitmap& Bitmap) {
  const int N = FFTN;
  if (fImageType == pxitUnknown || N <= 0 || !Bitmap.Allocate(N, N, px24RGB)) return;
  for (int y = 0; y < N; ++y) std::memset(Bitmap.GetScanLine(y), 0, std::size_t(N) * 3);
  // The number is the byte within a b, g, r pixel; -1 writes the grey plane to all three.
  const std::pair<Plane*, int> planes[] = {{&fftr, 2}, {&fftg, 1}, {&fftb, 0}, {&fftgray, -1}};
  std::vector<float> v(std::size_t(N) * N);
  for (const auto& [pp, byte] : planes) {
    if (pp->empty()) continue;
    const Plane& p = *pp;
    float lo = 0, hi = 0;
    bool first = true;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const float re = p[std::size_t(y) * 2 * N + x], im = p[std::size_t(y) * 2 * N + N + x];
        const float mag = std::sqrt(re * re + im * im);
        // The logarithm keeps the strong centre from hiding the rest. A magnitude of 0 is mapped
        // to 0, as its logarithm would be minus infinity.
        const float val = mag == 0 ? 0.0f : std::log(std::sqrt(mag));
        v[std::size_t(y) * N + x] = val;
        if (first || val < lo) lo = val;
        if (first || val > hi) hi = val;
        first = false;
      }
    if (std::fabs(lo) <= 0.00001f) lo = 0;
    for (int y = 0; y < N; ++y) {
      std::uint8_t* row = Bitmap.GetScanLine(y);
      for (int x = 0; x < N; ++x) {
        // A plane with one constant value becomes black instead of dividing by zero. With lo = -4
        // and hi = 4 a value of 0 gives 4 * 255 / 8 = 127.
        const int o = hi == lo ? 0 : PxClampInt(static_cast<int>((v[std::size_t(y) * N + x] - lo) * 255 / (hi - lo)), 0, 255);
        if (byte < 0)
          row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = static_cast<std::uint8_t>(o);
        else
          row[x * 3 + byte] = static_cast<std::uint8_t>(o);
      }
    }
  }
}

void TPxFtImage::BuildBitmap(TPxBitmap& Bitmap) {
  const int N = FFTN;
  if (fImageType == pxitUnknown || N <= 0) return;
  if (!Bitmap.Allocate(fOrigBitmapWidth, fOrigBitmapHeight, px24RGB)) return;
  const int w = fOrigBitmapWidth, h = fOrigBitmapHeight;
  for (int y = 0; y < h; ++y) std::memset(Bitmap.GetScanLine(y), 0, std::size_t(w) * 3);
  const std::pair<Plane*, int> planes[] = {{&fftr, 2}, {&fftg, 1}, {&fftb, 0}, {&fftgray, -1}};
  const int count = static_cast<int>(Planes().size());
  int done = 0;
  for (const auto& [pp, byte] : planes) {
    if (pp->empty()) continue;
    // Inverts a copy, so the stored spectrum can be edited and rendered again.
    Plane p = *pp;
    Transform2D(p, 1, done++, count);
    float lo = 0, hi = 0;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        // The range is taken over the whole grid, padding included, and not just over the part
        // that is copied out.
        const float v = std::fabs(p[std::size_t(y) * 2 * N + x]);
        if ((x == 0 && y == 0) || v < lo) lo = v;
        if ((x == 0 && y == 0) || v > hi) hi = v;
      }
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = Bitmap.GetScanLine(y);
      for (int x = 0; x < w; ++x) {
        const float v = std::fabs(p[std::size_t(fOY + y) * 2 * N + fOX + x]);
        const int o = hi == lo ? 0 : PxClampInt(static_cast<int>((v - lo) * 255 / (hi - lo)), 0, 255);
        if (byte < 0)
          row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = static_cast<std::uint8_t>(o);
        else
          row[x * 3 + byte] = static_cast<std::uint8_t>(o);
      }
    }
  }
}

// Hands out writable pointers into the planes, with the imaginary part N floats after the real
// one. Outside the grid all of them stay null. They do not survive a new BuildFT or an Assign to
// this object.
TPxComplexColor TPxFtImage::GetComplexImage(int x, int y) {
  TPxComplexColor c;
  const int N = FFTN;
  if (x < 0 || y < 0 || x >= N || y >= N) return c;
  const std::size_t re = std::size_t(y) * 2 * N + x, im = re + N;
  if (!fftr.empty()) c.real_Red = &fftr[re], c.imag_Red = &fftr[im];
  if (!fftg.empty()) c.real_Green = &fftg[re], c.imag_Green = &fftg[im];
  if (!fftb.empty()) c.real_Blue = &fftb[re], c.imag_Blue = &fftb[im];
  if (!fftgray.empty()) c.real_gray = &fftgray[re], c.imag_gray = &fftgray[im];
  return c;
}

namespace {
// Visits each grid position once and, where pick agrees, writes the same complex value to every
// given plane. Coordinates beyond the grid are never visited, which is how the rectangle gets
// clipped.
template <class Pick>
void SetWhere(int N, std::vector<float*> planes, Pick pick, float vr, float vi) {
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x)
      if (pick(x, y))
        for (float* p : planes) p[std::size_t(y) * 2 * N + x] = vr, p[std::size_t(y) * 2 * N + N + x] = vi;
}
}  // namespace

void TPxFtImage::HiPass(int Radius) {
  std::vector<float*> ps;
  for (Plane* p : Planes()) ps.push_back(p->data());
  const int c = FFTN / 2;
  // The distance is cut to a whole number before the test, so Radius = 10 also clears a
  // coefficient at 10.9, and Radius = 0 clears the centre alone.
  SetWhere(FFTN, ps, [&](int x, int y) { return static_cast<int>(std::sqrt(double(x - c) * (x - c) + double(y - c) * (y - c))) <= Radius; }, 0, 0);
}

void TPxFtImage::LoPass(int Radius) {
  std::vector<float*> ps;
  for (Plane* p : Planes()) ps.push_back(p->data());
  const int c = FFTN / 2;
  // The exact complement of HiPass: for the same Radius, what one clears the other keeps.
  SetWhere(FFTN, ps, [&](int x, int y) { return static_cast<int>(std::sqrt(double(x - c) * (x - c) + double(y - c) * (y - c))) > Radius; }, 0, 0);
}

void TPxFtImage::ClearZone(int x1, int y1, int x2, int y2, float vreal, float vimag) {
  std::vector<float*> ps;
  for (Plane* p : Planes()) ps.push_back(p->data());
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  SetWhere(FFTN, ps, [&](int x, int y) { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }, vreal, vimag);
}

void TPxFtImage::ClearZone(const TPxRegionGrid& Grid, float vreal, float vimag) {
  const int N = FFTN;
  // A grid made for another transform size is ignored without notice, as its indices would not
  // match the planes.
  if (Grid.size() != std::size_t(N) * N) return;
  std::vector<float*> ps;
  for (Plane* p : Planes()) ps.push_back(p->data());
  SetWhere(N, ps, [&](int x, int y) { return Grid[std::size_t(y) * N + x] != 0; }, vreal, vimag);
}

void TPxFtImage::ClearZone(TPxMask& Mask, float vreal, float vimag) {
  if (Mask.IsEmpty()) return;
  std::vector<float*> ps;
  for (Plane* p : Planes()) ps.push_back(p->data());
  const int x1 = Mask.X1(), y1 = Mask.Y1(), x2 = Mask.X2(), y2 = Mask.Y2();
  // The box test comes first, so GetPixel is not called for points outside the mask's bounds.
  SetWhere(FFTN, ps, [&](int x, int y) { return x >= x1 && x <= x2 && y >= y1 && y <= y2 && Mask.GetPixel(x, y) != 0; },
           vreal, vimag);
}

void PxFTClearZone(TPxBitmap& Bitmap, int tx1, int ty1, int tx2, int ty2, bool GrayScale,
                   const TPxProgressEvent& OnProgress, void* Sender) {
  if (Bitmap.IsEmpty() || Bitmap.GetPixelFormat() != px24RGB) return;
  TPxFtImage ft;
  ft.fOnProgress = OnProgress;
  ft.fProgressSender = Sender;
  // A failed transform leaves the caller's bitmap as it was.
  if (!ft.BuildFT(Bitmap, GrayScale ? pxitGrayscale : pxitRGB)) return;
  int pw, ph;
  TPxFtImage::CalcSuitableSourceSize(Bitmap.GetWidth(), Bitmap.GetHeight(), pw, ph);
  const int P = TPxFtImage::CalcFFTImageSize(pw, ph);
  // Converts preview-grid coordinates to the full grid. For 3000 x 2000 the grid is 4096 and the
  // preview 1000 x 666 needs 1024, so s is 4 and column 100 becomes 400. For a 64 x 64 image s is
  // 0.5, because the preview is larger than the image.
  const double s = static_cast<double>(ft.FFTN) / P;
  ft.ClearZone(static_cast<int>(tx1 * s), static_cast<int>(ty1 * s), static_cast<int>(tx2 * s), static_cast<int>(ty2 * s), 0, 0);
  // The inverse reports its own progress, so for RGB the handler sees 33, 66, 100 twice.
  ft.BuildBitmap(Bitmap);
}

}  // namespace pav
