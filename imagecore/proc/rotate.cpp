/*
 * Turns, mirrors and rotates bitmaps. Exact turns and mirrors move whole pixels; other angles go
 * through three shears, through a nearest-neighbour lookup, or through bilinear or bicubic
 * sampling at the source position of a target pixel. The rotations build a second bitmap and hand
 * it over with PxTakeImage, while a flip works in place. PxRotateEx chooses the path: it detaches
 * the alpha channel, rotates image and alpha separately with matching geometry, and joins them
 * again only if their sizes agree. Formats that can't be blended directly are converted before the
 * antialiased paths and converted back after. TImageProc wraps this with undo, update and clean-up
 * calls.
 */
#include "imagecore/proc/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

namespace {

// Empty event for the alpha rotations, so that the caller sees one run of percentages, the
// image's, and not a second one.
const TPxProgressEvent kNoProgress;

// Reports whole percentages. It keeps a reference to the handler, so the event must outlive it;
// three_shear takes only the handler and sender from it and counts rows by itself.
struct Progress {
  const TPxProgressEvent& handler;
  void* sender;
  bool onlyChanges = true;
  // Starts below any percentage sent, so that the first 0 counts as a change.
  int last = -1;
  void Send(double v) {
    if (!handler) return;
    const int p = static_cast<int>(v);
    if (onlyChanges && p == last) return;
    last = p;
    handler(sender, p);
  }
};

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4,
// unlike std::round.
inline double round_even(double v) { return std::nearbyint(v); }

// A new image of w x h in b's format, palette and storage threshold; false when refused.
bool make_like(TPxBitmap* b, TPxBitmap& out, int w, int h) {
  // The threshold is set ahead of Allocate, so that it is in place when the storage is made.
  out.SetMinFileSize(b->GetMinFileSize());
  if (!out.Allocate(w, h, b->GetPixelFormat())) return false;
  if (b->GetPixelFormat() == px8p) b->CopyPaletteTo(&out);
  return true;
}

// Every row of b, kept mapped until UnMapAllRows.
std::vector<std::uint8_t*> all_rows(TPxBitmap* b) {
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(b->GetHeight()));
  for (int y = 0; y < b->GetHeight(); ++y) rows[y] = b->GetRow(y);
  return rows;
}

// Any non-zero value in all three channels counts as white: (1, 1, 1) is white, (255, 255, 0) is
// not.
bool white_of(TRGB c) { return c.r != 0 && c.g != 0 && c.b != 0; }

// Target pixel (tx, ty) <- source pixel (sx, sy), whole pixels or bits.
inline void copy_px(const std::uint8_t* s, int sx, std::uint8_t* d, int dx, int bpp) {
  // A size of 0 bytes marks a 1-bit format, where sx and dx count bits instead of bytes.
  if (bpp == 0)
    PxSetBit(d, dx, PxGetBit(s, sx));
  else
    std::memcpy(d + static_cast<std::size_t>(dx) * bpp, s + static_cast<std::size_t>(sx) * bpp, bpp);
}

}  // namespace

// ---- exact turns and mirrors ----

void PxQuarterTurn(TPxBitmap* Bitmap, int Turns) {
  // The % operator keeps the sign of its left side, so 4 is added before the second one: -1
  // becomes 3, and 5 becomes 1.
  Turns = ((Turns % 4) + 4) % 4;
  if (Turns == 0 || Bitmap->IsEmpty()) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  // Serves the image and its alpha channel alike. It uses the image's w and h for both, so the
  // alpha must have the image's size.
  auto turn = [&](TPxBitmap* src, TPxBitmap& dst) -> bool {
    // The pixel size is the turned image's own: the alpha channel is 8-bit whatever the image is.
    const int bpp = PxBytesPerPixel(src->GetPixelFormat());
    const int tw = Turns == 2 ? w : h, th = Turns == 2 ? h : w;
    if (!make_like(src, dst, tw, th)) return false;
    TPxAccessScope ss(src, pxdRead);
    TPxAccessScope ds(&dst, pxdWrite);
    const std::vector<std::uint8_t*> rows = all_rows(src);
    // A target row is put together here and copied out whole. It is cleared for each row, so that
    // unused bits and padding bytes come out as 0.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dst.GetRowLen()));
    for (int ty = 0; ty < th; ++ty) {
      std::fill(out.begin(), out.end(), 0);
      for (int tx = 0; tx < tw; ++tx) {
        int sx, sy;
        // With a 3 x 2 source the target is 2 x 3: row 0 has sx = 2 and sy = 0, 1, so the
        // rightmost source column, read downwards, becomes the top row.
        if (Turns == 1) {  // counter-clockwise: target (y, w - 1 - x) <- source (x, y)
          sx = w - 1 - ty;
          sy = tx;
        } else if (Turns == 3) {  // clockwise: target (h - 1 - y, x) <- source (x, y)
          sx = ty;
          sy = h - 1 - tx;
        } else {
          sx = w - 1 - tx;
          sy = h - 1 - ty;
        }
        copy_px(rows[sy], sx, out.data(), tx, bpp);
      }
      std::memcpy(dst.GetScanLine(ty), out.data(), out.size());
    }
    return true;
  };
  TPxBitmap img;
  // Nothing of Bitmap has been changed yet, so a refused allocation leaves it as it was.
  if (!turn(Bitmap, img)) return;
  std::unique_ptr<TPxBitmap> alpha;
  if (Bitmap->GetHasAlphaChannel()) {
    TPxBitmap* a = Bitmap->GetAlphaChannel();
    alpha = std::make_unique<TPxBitmap>();
    // If the alpha can't be allocated, the image is still turned, but without an alpha. An exact
    // turn adds no background pixels, so the full flag carries over.
    if (!turn(a, *alpha)) alpha.reset();
    else alpha->SetFull(a->GetFull());
  }
  PxTakeImage(Bitmap, &img, std::move(alpha));
}

namespace {
void flip_one(TPxBitmap* b, TFlipDir Dir) {
  if (b->IsEmpty()) return;
  const int w = b->GetWidth(), h = b->GetHeight();
  const int bpp = PxBytesPerPixel(b->GetPixelFormat());
  const std::size_t rowLen = static_cast<std::size_t>(b->GetRowLen());
  TPxAccessScope scope(b, pxdRead | pxdWrite);
  // Both rows are copied out before either is overwritten, and no row pointer is used after a
  // further GetScanLine call.
  std::vector<std::uint8_t> a(rowLen), c(rowLen);
  if (Dir == fdVertical) {
    // Stops at half the height, or the rows would be swapped back. With h = 5, rows 0 and 4 and
    // rows 1 and 3 change places, and row 2 stays.
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(a.data(), b->GetScanLine(y), rowLen);
      std::memcpy(c.data(), b->GetScanLine(h - 1 - y), rowLen);
      std::memcpy(b->GetScanLine(y), c.data(), rowLen);
      std::memcpy(b->GetScanLine(h - 1 - y), a.data(), rowLen);
    }
    return;
  }
  for (int y = 0; y < h; ++y) {
    std::memcpy(a.data(), b->GetScanLine(y), rowLen);
    c = a;  // keeps the fill bits of a 1-bit row
    // Reads from the copy: mirroring within the row itself would read pixels already overwritten
    // once x passes the middle.
    for (int x = 0; x < w; ++x) copy_px(a.data(), w - 1 - x, c.data(), x, bpp);
    std::memcpy(b->GetScanLine(y), c.data(), rowLen);
  }
}
}  // namespace

void PxFlipBitmap(TPxBitmap* Bitmap, TFlipDir Dir) {
  if (Bitmap->IsEmpty()) return;
  flip_one(Bitmap, Dir);
  // The alpha gets the same mirror, so that it stays aligned with the image pixel by pixel.
  if (Bitmap->GetHasAlphaChannel()) flip_one(Bitmap->GetAlphaChannel(), Dir);
}

// ---- three shears ----

namespace {

// One line of pixels shifted by n whole pixels and blended by frac/4096 with the pixel before,
// into dst (length dstLen, pre-filled with the background). Pixels landing outside are dropped.
// frac stays in 0..4095: a negative fraction is moved to the pixel before, which samples the same
// place but blends the two pixels that really surround it.
template <int N>
void shear_line(const std::uint8_t* const* src, int srcLen, std::uint8_t* const* dst, int dstLen, int n, int frac,
                bool aa, const std::uint8_t* bg) {
  // Without antialiasing the line moves by n alone, which the callers have already rounded to the
  // nearest pixel.
  if (!aa) frac = 0;
  // A shift of 2.75 arrives as n = 3, frac = -1024 and becomes n = 2, frac = 3072: the target
  // pixel takes 3/4 of the previous source pixel and 1/4 of the current one.
  if (frac < 0) {
    --n;
    frac += 4096;
  }
  const int inv = 4096 - frac;
  std::uint8_t prev[N];
  // The first pixel has no predecessor, so its leading edge blends with the background.
  std::memcpy(prev, bg, N);
  for (int x = 0; x < srcLen; ++x) {
    const std::uint8_t* cur = src[x];
    const int t = n + x;
    if (t < 0 || t >= dstLen) continue;
    std::uint8_t* d = dst[t];
    // The weights frac and inv add up to 4096, so the shift by 12 restores the scale, and 2048
    // rounds to nearest instead of down.
    for (int ch = 0; ch < N; ++ch) d[ch] = PxClampByte((prev[ch] * frac + cur[ch] * inv + 2048) >> 12);
    std::memcpy(prev, cur, N);
  }
  // A fractional shift spreads the line over one more target pixel: the rest of the last source
  // pixel lands there, blended with the background. With frac = 0 there is no rest.
  const int t = n + srcLen;
  if (frac > 0 && t >= 0 && t < dstLen) {
    std::uint8_t* d = dst[t];
    for (int ch = 0; ch < N; ++ch) d[ch] = PxClampByte((prev[ch] * frac + bg[ch] * inv + 2048) >> 12);
  }
}

// Rotates by whole quarter turns plus a remainder of at most 45 degrees, done as a row shear by
// tan(theta/2), a column shear by sin(theta) and the same row shear again. N is the number of
// 8-bit channels in a pixel, and bg must hold N bytes.
template <int N>
void three_shear(TPxBitmap* Bitmap, bool AntiAlias, const std::uint8_t* bg, Progress& prog, double Angle) {
  // The angle is cut to thousandths of a degree and to less than one full circle, so the two loops
  // below run only a few times.
  double A = static_cast<double>(static_cast<std::int64_t>(Angle * 1000) % 360000) / 1000;
  int turns = 0;
  // 200 degrees become 20 with two turns, and -100 become -10 with -1 turn, which PxQuarterTurn
  // reads as 3. Small remainders keep the shears short: tan(theta/2) stays below 0.415.
  while (A > 45) {
    A -= 90;
    ++turns;
  }
  while (A < -45) {
    A += 90;
    --turns;
  }
  // The image alone turns: an alpha channel is rotated by its own call (PxRotateEx).
  Bitmap->SetAlphaChannel(nullptr);
  // Must come before w and h are read, since an odd number of turns swaps them.
  if (turns) PxQuarterTurn(Bitmap, turns);
  if (A == 0) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  const double theta = A * M_PI / 180;
  // Both factors are taken without sign. The sign of theta instead decides from which end the
  // passes count their lines, so offsets don't go negative.
  const double t = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
  const double s = std::fabs(std::sin(theta));
  // Sizes of the three passes, less the margins g (rows) and o (columns) cut from both sides
  // because they would hold background. For 100 x 100 at 30 degrees, t = 0.268 and s = 0.5 give W1
  // = 128, g = 14, H2full = 165, H2 = 137, o = 14 and W3 = 138.
  const int W1 = static_cast<int>(round_even(h * t + w + 1));
  const int g = static_cast<int>(round_even((W1 - w) * s));
  const int H2full = static_cast<int>(round_even(s * W1 + h + 1));
  const int H2 = H2full - 2 * g;
  const int o = static_cast<int>(round_even(t * (H2full - h - g)));
  const int W3 = static_cast<int>(round_even(t * H2 + W1 + 1 - 2 * o));
  if (W1 <= 0 || H2 <= 0 || W3 <= 0) return;
  // Each shear moves independent lines (rows, then columns, then rows): the lines of a pass are
  // split into bands.
  TPxRowProgress progress(prog.handler, prog.sender, [total = static_cast<double>(h + W1 + H2)](int n) {
    // The total counts the rows of the first pass, the columns of the second and the rows of the
    // third, so the percentage climbs once over all three.
    return static_cast<int>(n * 100.0 / total);
  });
  // The intermediate images are held whole in memory, as the second pass runs down columns. The
  // casts make the products std::size_t, so they don't overflow int on large images.
  std::vector<std::uint8_t> b1(static_cast<std::size_t>(W1) * h * N), b2(static_cast<std::size_t>(W1) * H2 * N);
  // Both buffers start as background: one row of it, copied row by row.
  const std::size_t line = static_cast<std::size_t>(W1) * N;
  for (std::size_t k = 0; k < line; k += N) std::memcpy(&b1[k], bg, N);
  for (std::size_t k = line; k < b1.size(); k += line) std::memcpy(&b1[k], b1.data(), line);
  for (std::size_t k = 0; k < b2.size(); k += line) std::memcpy(&b2[k], b1.data(), line);
  // Enough for a row or column in any of the passes, as source or as target.
  const std::size_t longest = static_cast<std::size_t>(std::max({w, h, W1, H2, W3}));
  TPxBitmap out;
  if (!make_like(Bitmap, out, W3, H2)) return;
  const int bands = PxRowWorkers(Bitmap, &out);
  {
    // First shear: rows into W1 x h.
    TPxAccessScope ss(Bitmap, pxdRead);
    PxForEachRowBand(h, bands, [&](int i0, int i1) {
      // Each band has its own pointer arrays, so bands running at the same time write only to
      // their own lines.
      std::vector<const std::uint8_t*> sp(longest);
      std::vector<std::uint8_t*> dp(longest);
      for (int i = i0; i < i1; ++i) {
        const std::uint8_t* row = Bitmap->GetScanLine(i);
        for (int x = 0; x < w; ++x) sp[x] = row + static_cast<std::size_t>(x) * N;
        for (int x = 0; x < W1; ++x) dp[x] = &b1[(static_cast<std::size_t>(i) * W1 + x) * N];
        // The shift grows down the image for a positive angle and up the image for a negative one.
        const double offset = (theta > 0 ? i : h - i) * t;
        const int n = static_cast<int>(round_even(offset));
        // The offset is at most half a pixel from n, so frac lies within -2048..2048. Row 10 with
        // t = 0.268 has offset 2.68, n = 3 and a negative frac, which shear_line turns into n = 2
        // and a positive one.
        const int frac = static_cast<int>((offset - n) * 4096);
        shear_line<N>(sp.data(), w, dp.data(), W1, n, frac, AntiAlias, bg);
        progress.Done();
      }
    });
  }
  // Second shear: columns into W1 x H2.
  PxForEachRowBand(W1, bands, [&](int j0, int j1) {
    std::vector<const std::uint8_t*> sp(longest);
    std::vector<std::uint8_t*> dp(longest);
    for (int J = j0; J < j1; ++J) {
      // The pointers step from row to row within column J, which lets shear_line treat a column
      // exactly like a row.
      for (int y = 0; y < h; ++y) sp[y] = &b1[(static_cast<std::size_t>(y) * W1 + J) * N];
      for (int y = 0; y < H2; ++y) dp[y] = &b2[(static_cast<std::size_t>(y) * W1 + J) * N];
      // Columns count from the opposite end to the rows of the other two passes. With the same
      // direction the three shears would not add up to a rotation. The margin g is taken off the
      // shift below.
      const double offset = (theta > 0 ? W1 - J : J) * s;
      const int n = static_cast<int>(round_even(offset));
      const int frac = static_cast<int>(round_even((offset - n) * 4096));
      shear_line<N>(sp.data(), h, dp.data(), H2, n - g, frac, AntiAlias, bg);
      progress.Done();
    }
  });
  {
    // Third shear: rows into the image, W3 x H2.
    TPxAccessScope ds(&out, pxdWrite);
    PxForEachRowBand(H2, bands, [&](int l0, int l1) {
      std::vector<const std::uint8_t*> sp(longest);
      std::vector<std::uint8_t*> dp(longest);
      std::vector<std::uint8_t> row(static_cast<std::size_t>(out.GetRowLen()));
      std::vector<std::uint8_t> blank(row.size());
      // The background is written pixel by pixel, and bytes past the last pixel stay 0.
      for (int x = 0; x < W3; ++x) std::memcpy(&blank[static_cast<std::size_t>(x) * N], bg, N);
      for (int L = l0; L < l1; ++L) {
        // shear_line writes only the pixels the line reaches, so the previous row's pixels must be
        // wiped first.
        row = blank;
        for (int x = 0; x < W1; ++x) sp[x] = &b2[(static_cast<std::size_t>(L) * W1 + x) * N];
        for (int x = 0; x < W3; ++x) dp[x] = &row[static_cast<std::size_t>(x) * N];
        // Same direction and factor as the first shear, now on the rows of the second buffer and
        // less the margin o.
        const double offset = (theta > 0 ? L : H2 - L) * t;
        const int n = static_cast<int>(round_even(offset));
        const int frac = static_cast<int>(round_even((offset - n) * 4096));
        shear_line<N>(sp.data(), W1, dp.data(), W3, n - o, frac, AntiAlias, bg);
        std::memcpy(out.GetScanLine(L), row.data(), row.size());
        progress.Done();
      }
    });
  }
  PxTakeImage(Bitmap, &out, nullptr);
}

}  // namespace

void PxRotateBitmap(TPxBitmap* Bitmap, bool AntiAlias, void* Sender, const TPxProgressEvent& OnProgress,
                    TRGB Background, double Angle) {
  if (Angle == 0 || Bitmap->IsEmpty()) return;
  // A px1g image is handed on to the nearest-neighbour path: AntiAlias has no effect there, and
  // Background counts only as white or not white.
  if (Bitmap->GetPixelFormat() != px24RGB) {
    PxRotate1Bit(Bitmap, white_of(Background), OnProgress, Sender, Angle);
    return;
  }
  Progress prog{OnProgress, Sender};
  // Blue first, the byte order of a pixel in memory.
  const std::uint8_t bg[3] = {Background.b, Background.g, Background.r};
  three_shear<3>(Bitmap, AntiAlias, bg, prog, Angle);
}

void PxRotate8Bit(TPxBitmap* Bitmap, bool AntiAlias, std::uint8_t Background, void* Sender,
                  const TPxProgressEvent& OnProgress, double Angle) {
  if (Angle == 0 || Bitmap->IsEmpty()) return;
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  // Other formats are left unchanged. For px8p the bytes are palette indexes, so Background is an
  // index too.
  if (f != px8g && f != px8p) return;
  Progress prog{OnProgress, Sender, false};
  three_shear<1>(Bitmap, AntiAlias, &Background, prog, Angle);
}

// ---- nearest neighbour, 1-bit and 8-bit ----

namespace {
// Nearest neighbour for px1g and one-byte formats: walks the target and looks up the source pixel
// for each position, so the result has no holes. Pixels from outside the source get white or black
// in a px1g image and bg8 otherwise.
void rotate_fast(TPxBitmap* Bitmap, bool white, std::uint8_t bg8, Progress* prog, double Angle) {
  // These angles are moved exactly, without the rounding of the general path.
  if (Angle == 90) return PxQuarterTurn(Bitmap, 1);
  if (Angle == -90 || Angle == 270) return PxQuarterTurn(Bitmap, 3);
  if (Angle == 180 || Angle == -180) return PxQuarterTurn(Bitmap, 2);
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  const bool bits = Bitmap->GetPixelFormat() == px1g;
  const int bpp = bits ? 0 : 1;
  const double alpha = -Angle / 57.295779513082320877;
  // Cut to four decimals. At 20 degrees c = 0.9396 and s = -0.3420, so a 100 x 50 image gives W2 =
  // 111 and H2 = 81.
  const double c = std::trunc(std::cos(alpha) * 10000) / 10000, s = std::trunc(std::sin(alpha) * 10000) / 10000;
  const int W2 = std::max(1, static_cast<int>(std::fabs(W * c) + std::fabs(H * s)));
  const int H2 = std::max(1, static_cast<int>(std::fabs(W * s) + std::fabs(c * H)));
  TPxBitmap out;
  out.SetMinFileSize(0x7FFFFFFFFFFFFFFF);  // the target lives in memory
  if (!make_like(Bitmap, out, W2, H2)) return;
  // The column's share of the source position, worked out once: a lookup then costs two additions.
  // The row's share is bx and by, which also hold the source centre.
  std::vector<int> dx(W2), dy(W2);
  for (int j = 0; j < W2; ++j) {
    // Distance from the target's centre, so that the image turns about its middle.
    const double m = j - (W2 / 2.0 - 0.5);
    dx[j] = static_cast<int>(c * m);
    dy[j] = static_cast<int>(-s * m);
  }
  TPxAccessScope ss(Bitmap, pxdRead);
  const std::vector<std::uint8_t*> rows = all_rows(Bitmap);
  for (int r = 0; r < H2; ++r) {
    const double t = r - (H2 / 2.0 - 0.5);
    const int bx = static_cast<int>(s * t + (W / 2.0 - 0.5));
    const int by = static_cast<int>(c * t + (H / 2.0 - 0.5));
    std::uint8_t* d = out.GetScanLine(r);
    // Clears the padding and the unused bits of the last byte, which the pixel loop doesn't write.
    std::memset(d, 0, static_cast<std::size_t>(out.GetRowLen()));
    for (int j = 0; j < W2; ++j) {
      const int x = bx + dx[j], y = by + dy[j];
      if (x >= 0 && x < W && y >= 0 && y < H)
        copy_px(rows[y], x, d, j, bpp);
      else if (bits)
        PxSetBit(d, j, white);
      else
        d[j] = bg8;
    }
    if (prog) prog->Send(static_cast<double>(r) * 100 / H2);
  }
  PxTakeImage(Bitmap, &out, nullptr);
}
}  // namespace

void PxRotate1Bit(TPxBitmap* Bitmap, bool WhiteBackground, const TPxProgressEvent& OnProgress, void* Sender,
                  double Angle) {
  if (Angle == 0 || Bitmap->IsEmpty()) return;
  Progress prog{OnProgress, Sender};
  rotate_fast(Bitmap, WhiteBackground, 0, &prog, Angle);
}

void PxRotate8BitFast(TPxBitmap* Bitmap, std::uint8_t Background, double Angle) {
  if (Angle == 0 || Bitmap->IsEmpty()) return;
  // The white flag matters only for px1g. The null progress means that nothing is reported.
  rotate_fast(Bitmap, false, Background, nullptr, Angle);
}

// ---- nearest neighbour, every format ----

namespace {
// Integer multiple of 90 degrees: the quarter turns, else -1.
int whole_turns(double Angle) {
  // -90 gives 3, 450 gives 1 and 360 gives 0. Since 0 is a valid answer, -1 stands for every other
  // angle.
  if (Angle != std::trunc(Angle)) return -1;
  const auto a = static_cast<std::int64_t>(Angle);
  if (a % 90 != 0) return -1;
  return static_cast<int>(((a / 90) % 4 + 4) % 4);
}
}  // namespace

// Leaves Source as it is and gives Target the format and palette of Source but no alpha. Target
// must be a different bitmap, because it is allocated before Source is read.
void PxRotateNearestInto(TPxBitmap* Source, TPxBitmap* Target, TColor Background, void* Sender,
                         const TPxProgressEvent& OnProgress, double Angle) {
  if (Source->IsEmpty()) return;
  const int turns = whole_turns(Angle);
  // Includes 0 degrees, which gives a plain copy. The general path below would round positions
  // even where an exact move exists.
  if (turns >= 0) {
    Target->Assign(Source);
    Target->SetAlphaChannel(nullptr);
    PxQuarterTurn(Target, turns);
    return;
  }
  const int W = Source->GetWidth(), H = Source->GetHeight();
  const TPxPixelFormat f = Source->GetPixelFormat();
  const double theta = Angle * M_PI / 180;
  const double cs = std::cos(theta), sn = std::sin(theta);
  const int W2 = std::max(1, static_cast<int>(round_even(std::fabs(cs) * W + std::fabs(sn) * H)));
  const int H2 = std::max(1, static_cast<int>(round_even(std::fabs(sn) * W + std::fabs(cs) * H)));
  Target->SetAlphaChannel(nullptr);
  if (!Target->Allocate(W2, H2, f)) return;
  if (f == px8p) Source->CopyPaletteTo(Target);
  const int bpp = PxBytesPerPixel(f);
  // A 1-bit background follows the colour too (white when its red, green and blue are set).
  const std::vector<std::uint8_t> bg =
      f == px1g ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(white_of(PxColorToRGB(Background)) ? 255 : 0)}
                : PxFillPixelBytes(f, PxBackgroundFillValue(Source, Background));
  // Centres in pixel coordinates: for a width of 5 the centre is 2, and for a width of 4 it is
  // 1.5.
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, cx2 = (W2 - 1) / 2.0, cy2 = (H2 - 1) / 2.0;
  // The column's share of the source position; the row's share a and b is added in the loop. The
  // parts are rounded separately, so the inner loop needs integer arithmetic only.
  std::vector<int> X(W2), Y(W2);
  for (int i = 0; i < W2; ++i) {
    X[i] = static_cast<int>(round_even((i - cx2) * cs + cx));
    Y[i] = static_cast<int>(round_even((i - cx2) * sn + cy));
  }
  TPxAccessScope ss(Source, pxdRead);
  TPxAccessScope ts(Target, pxdWrite);
  const std::vector<std::uint8_t*> rows = all_rows(Source);
  const int bands = PxRowWorkers(Source, Target);
  TPxRowProgress prog(OnProgress, Sender, [total = static_cast<double>(H2)](int n) { return static_cast<int>(n * 100.0 / total); });
  const std::size_t rowLen = static_cast<std::size_t>(Target->GetRowLen());
  PxForEachRowBand(H2, bands, [&](int y0, int y1) {
    std::vector<std::uint8_t> out(rowLen);
    for (int j = y0; j < y1; ++j) {
      const int a = static_cast<int>(round_even((j - cy2) * sn));
      const int b = static_cast<int>(round_even((j - cy2) * cs));
      if (f == px1g) {
        // One byte, 0 or 255, fills eight pixels at once; the other formats repeat the bytes of a
        // whole pixel.
        std::fill(out.begin(), out.end(), bg[0]);
      } else {
        for (int i = 0; i < W2; ++i) std::memcpy(&out[static_cast<std::size_t>(i) * bpp], bg.data(), bpp);
      }
      for (int i = 0; i < W2; ++i) {
        const int x = X[i] - a, y = Y[i] + b;
        if (x >= 0 && x < W && y >= 0 && y < H) copy_px(rows[y], x, out.data(), i, bpp);
      }
      std::memcpy(Target->GetScanLine(j), out.data(), rowLen);
      prog.Done();
    }
  });
}

void PxRotateNearest(TPxBitmap* Bitmap, TColor Background, void* Sender, const TPxProgressEvent& OnProgress,
                     double Angle) {
  if (Bitmap->IsEmpty()) return;
  TPxBitmap out;
  out.SetMinFileSize(Bitmap->GetMinFileSize());
  PxRotateNearestInto(Bitmap, &out, Background, Sender, OnProgress, Angle);
  // A refused allocation leaves out empty, and Bitmap then keeps its image.
  if (out.IsEmpty()) return;
  PxTakeImage(Bitmap, &out, nullptr);
}

// ---- smooth rotation ----

namespace {

// Reads and writes channel ch of pixel x as a real; S is the sample type, N the channels.
template <typename S, int N, bool Lab = false>
struct Layout {
  static constexpr int kChannels = N;
  static double Get(const std::uint8_t* row, int x, int ch) {
    if constexpr (Lab) {
      const std::uint8_t v = row[x * 3 + ch];
      // The second and third Lab channels are signed: byte 254 means -2. Its mean with 2 is then
      // 0, while unsigned bytes would give 128.
      return ch == 0 ? v : static_cast<double>(static_cast<std::int8_t>(v));
    } else {
      return reinterpret_cast<const S*>(row)[x * N + ch];
    }
  }
  static void Put(std::uint8_t* row, int x, int ch, double v) {
    if constexpr (Lab) {
      row[x * 3 + ch] = ch == 0 ? static_cast<std::uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0))
                                : static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(std::trunc(v), -128.0, 127.0)));
    } else if constexpr (std::is_floating_point_v<S>) {
      // Floating-point samples have no fixed range here, so they are stored without clamping or
      // truncation.
      reinterpret_cast<S*>(row)[x * N + ch] = static_cast<S>(v);
    } else {
      constexpr double hi = sizeof(S) == 1 ? 255.0 : 65535.0;
      // Fractions are cut, not rounded, and the clamp comes before the cast, since converting an
      // out-of-range double to an integer type is undefined.
      reinterpret_cast<S*>(row)[x * N + ch] = static_cast<S>(std::clamp(std::trunc(v), 0.0, hi));
    }
  }
};

// Cubic convolution weights (a = -1) for fraction f at offsets -1, 0, 1, 2.
inline void cubic_weights(double f, double w[4]) {
  // The four weights add up to 1, so flat areas keep their value. f = 0 gives 0, 1, 0, 0, the
  // pixel itself; f = 0.5 gives -0.125, 0.625, 0.625, -0.125. The negative ones are why results
  // can overshoot.
  w[0] = -f * (1 - f) * (1 - f);
  w[1] = 1 - 2 * f * f + f * f * f;
  w[2] = f + f * f - f * f * f;
  w[3] = f * f * f - f * f;
}

// Takes each target pixel back to its position in the padded source and interpolates there,
// bicubic for pxrBicubic and bilinear for any other mode. L supplies the sample access, and
// bgBytes must hold one whole pixel in the bitmap's format.
template <typename L>
void smooth_rotate(TPxBitmap* Bitmap, const std::vector<std::uint8_t>& bgBytes, TPxAntialiasMode Mode,
                   const TPxProgressEvent& OnProgress, void* Sender, double Angle) {
  constexpr int N = L::kChannels;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  // Three pixels of background around the image, so that the edges blend into it.
  const int Wp = W + 6, Hp = H + 6;
  const double theta = Angle * M_PI / 180;
  const double cs = std::cos(theta), sn = std::sin(theta);
  // The size is worked out with the border and then reduced by 6. For 100 x 100 at 30 degrees, 105
  // * (0.5 + 0.866) rounds to W2 = 143, so OW = 137.
  const int W2 = static_cast<int>(round_even(std::fabs(sn) * (Hp - 1) + std::fabs(cs) * (Wp - 1)));
  const int H2 = static_cast<int>(round_even(std::fabs(cs) * (Hp - 1) + std::fabs(sn) * (Wp - 1)));
  const int OW = std::max(1, W2 - 6), OH = std::max(1, H2 - 6);
  TPxBitmap out;
  if (!make_like(Bitmap, out, OW, OH)) return;
  const int bpp = PxBytesPerPixel(Bitmap->GetPixelFormat());
  const double cx = (Wp - 1) / 2.0, cy = (Hp - 1) / 2.0, cx2 = (W2 - 1) / 2.0, cy2 = (H2 - 1) / 2.0;
  TPxAccessScope ss(Bitmap, pxdRead);
  TPxAccessScope ts(&out, pxdWrite);
  const std::vector<std::uint8_t*> rows = all_rows(Bitmap);
  const bool bicubic = Mode == pxrBicubic;
  const int bands = PxRowWorkers(Bitmap, &out);
  TPxRowProgress prog(OnProgress, Sender, [total = static_cast<double>(OH)](int n) { return static_cast<int>(n * 100.0 / total); });
  PxForEachRowBand(OH, bands, [&](int y0, int y1) {
    // Pixel of the padded image; outside the picture it is the background pixel.
    auto px = [&](int x, int y) -> const std::uint8_t* {
      // Padded coordinates start three pixels before the picture, so padded 3 is source column 0.
      x -= 3;
      y -= 3;
      if (x < 0 || y < 0 || x >= W || y >= H) return bgBytes.data();
      return rows[y] + static_cast<std::size_t>(x) * bpp;
    };
    for (int oj = y0; oj < y1; ++oj) {
      // The output leaves out the border, so its row 0 is row 3 of the padded target; the columns
      // do the same.
      const int j = oj + 3;
      // Memory rows are written in place; a file row is mapped for this row alone (the source rows
      // are held by GetRow), so writing through the mapping is just as safe.
      std::uint8_t* dst = out.GetScanLine(oj);
      for (int oi = 0; oi < OW; ++oi) {
        const int i = oi + 3;
        // The inverse rotation about the two centres, from target to source.
        const double sx = (i - cx2) * cs - (j - cy2) * sn + cx;
        const double sy = (i - cx2) * sn + (j - cy2) * cs + cy;
        if (!bicubic) {
          // Truncation differs from floor only for negative positions. There all the neighbours
          // read lie in the three-pixel border or outside it, so they are all background and the
          // result is too.
          const int x0 = static_cast<int>(std::trunc(sx)), yy0 = static_cast<int>(std::trunc(sy));
          const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
          const std::uint8_t *pa = px(x0, yy0), *pb = px(x0 + 1, yy0);
          const std::uint8_t *pc = px(x0, yy0 + 1), *pd = px(x0 + 1, yy0 + 1);
          for (int ch = 0; ch < N; ++ch) {
            const double a = L::Get(pa, 0, ch), b = L::Get(pb, 0, ch);
            const double c = L::Get(pc, 0, ch), d = L::Get(pd, 0, ch);
            // Blends along x in the upper and the lower row, then between the two along y.
            const double top = fx * (b - a) + a, bottom = fx * (d - c) + c;
            L::Put(dst, oi, ch, top + (bottom - top) * fy);
          }
        } else {
          const int x0 = static_cast<int>(std::trunc(sx)), yy0 = static_cast<int>(std::trunc(sy));
          double wx[4], wy[4];
          cubic_weights(sx - x0, wx);
          cubic_weights(sy - yy0, wy);
          const std::uint8_t* nb[4][4];
          for (int m = 0; m < 4; ++m)
            for (int k = 0; k < 4; ++k) nb[m][k] = px(x0 - 1 + k, yy0 - 1 + m);
          for (int ch = 0; ch < N; ++ch) {
            double sum = 0;
            for (int m = 0; m < 4; ++m) {
              double r = 0;
              for (int k = 0; k < 4; ++k) r += wx[k] * L::Get(nb[m][k], 0, ch);
              sum += wy[m] * r;
            }
            // Overshoot is clamped to the sample range (its sign is kept, not mirrored).
            L::Put(dst, oi, ch, sum);
          }
        }
      }
      prog.Done();
    }
  });
  // Releases the mappings made by all_rows before the image is replaced; the pointers in rows must
  // not be used after this.
  Bitmap->UnMapAllRows();
  PxTakeImage(Bitmap, &out, nullptr);
}

void smooth_dispatch(TPxBitmap* Bitmap, const std::vector<std::uint8_t>& bg, TPxAntialiasMode Mode,
                     const TPxProgressEvent& prog, void* Sender, double Angle) {
  switch (Bitmap->GetPixelFormat()) {
    case px8g: smooth_rotate<Layout<std::uint8_t, 1>>(Bitmap, bg, Mode, prog, Sender, Angle); break;
    case px16g: smooth_rotate<Layout<std::uint16_t, 1>>(Bitmap, bg, Mode, prog, Sender, Angle); break;
    case px24RGB: smooth_rotate<Layout<std::uint8_t, 3>>(Bitmap, bg, Mode, prog, Sender, Angle); break;
    case px32f: smooth_rotate<Layout<float, 1>>(Bitmap, bg, Mode, prog, Sender, Angle); break;
    case pxCMYK:
    case px32RGB: smooth_rotate<Layout<std::uint8_t, 4>>(Bitmap, bg, Mode, prog, Sender, Angle); break;
    case px48RGB: smooth_rotate<Layout<std::uint16_t, 3>>(Bitmap, bg, Mode, prog, Sender, Angle); break;
    case pxCIELab: smooth_rotate<Layout<std::uint8_t, 3, true>>(Bitmap, bg, Mode, prog, Sender, Angle); break;
    // px1g and px8p end here unchanged, as their values can't be blended; PxRotateEx converts them
    // first.
    default: break;
  }
}

}  // namespace

void PxRotateSmooth(TPxBitmap* Bitmap, TColor BackgroundColor, TPxAntialiasMode Mode, void* Sender,
                    const TPxProgressEvent& OnProgress, double Angle) {
  if (Angle == 0 || Bitmap->IsEmpty()) return;
  // The background is turned into the bytes of one pixel in the bitmap's own format, as
  // smooth_rotate copies samples straight from it.
  smooth_dispatch(Bitmap, PxFillPixelBytes(Bitmap->GetPixelFormat(), PxBackgroundFillValue(Bitmap, BackgroundColor)), Mode,
                  OnProgress, Sender, Angle);
}

void PxRotateSmooth24(TPxBitmap* Bitmap, TColor BackgroundColor, TPxAntialiasMode Mode, void* Sender,
                      const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap->GetPixelFormat() != px24RGB) return;
  PxRotateSmooth(Bitmap, BackgroundColor, Mode, Sender, OnProgress, Angle);
}

void PxRotateSmooth8(TPxBitmap* Bitmap, std::uint8_t Background, TPxAntialiasMode Mode, double Angle) {
  if (Angle == 0 || Bitmap->IsEmpty() || (Bitmap->GetPixelFormat() != px8g && Bitmap->GetPixelFormat() != px8p))
    return;
  // Treats the bytes as plain grey samples. The braces make a vector holding the single byte
  // Background.
  smooth_rotate<Layout<std::uint8_t, 1>>(Bitmap, {Background}, Mode, kNoProgress, nullptr, Angle);
}

// ---- path choice ----

namespace {

// px1g -> px8g (0 / 255) and back by the threshold 128.
std::unique_ptr<TPxBitmap> bits_to_grey(TPxBitmap* b) {
  auto g = std::make_unique<TPxBitmap>(b->GetWidth(), b->GetHeight(), px8g);
  // A refused allocation shows as an empty bitmap and is passed on as null.
  if (g->IsEmpty()) return nullptr;
  for (int y = 0; y < b->GetHeight(); ++y) {
    const std::uint8_t* s = b->GetScanLine(y);
    std::uint8_t* d = g->GetScanLine(y);
    for (int x = 0; x < b->GetWidth(); ++x) d[x] = PxGetBit(s, x) ? 255 : 0;
  }
  b->UnMapAllRows();
  return g;
}
void grey_to_bits(TPxBitmap* g, TPxBitmap* b) {
  b->SetAlphaChannel(nullptr);
  if (!b->Allocate(g->GetWidth(), g->GetHeight(), px1g)) return;
  for (int y = 0; y < g->GetHeight(); ++y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(b->GetRowLen()), 0);
    const std::uint8_t* s = g->GetScanLine(y);
    // Undoes the 0 / 255 scale after blending: a pixel that is at least about half white becomes
    // white.
    for (int x = 0; x < g->GetWidth(); ++x) PxSetBit(row.data(), x, s[x] >= 128);
    std::memcpy(b->GetScanLine(y), row.data(), row.size());
  }
  b->UnMapAllRows();
}

// px8p -> px24RGB through the palette, and back to the nearest palette entry.
std::unique_ptr<TPxBitmap> palette_to_rgb(TPxBitmap* b) {
  auto c = std::make_unique<TPxBitmap>(b->GetWidth(), b->GetHeight(), px24RGB);
  if (c->IsEmpty()) return nullptr;
  for (int y = 0; y < b->GetHeight(); ++y) {
    auto* d = reinterpret_cast<TRGB*>(c->GetScanLine(y));
    for (int x = 0; x < b->GetWidth(); ++x) d[x] = b->GetPixels(x, y);
  }
  b->UnMapAllRows();
  return c;
}
void rgb_to_palette(TPxBitmap* c, TPxBitmap* b) {
  // The palette is copied out first, because Allocate sets b up anew with the rotated size; the
  // entries are written back after it.
  std::vector<TRGB> pal(b->GetPaletteBuffer(), b->GetPaletteBuffer() + b->GetPaletteLength());
  b->SetAlphaChannel(nullptr);
  if (!b->Allocate(c->GetWidth(), c->GetHeight(), px8p)) return;
  for (int i = 0; i < static_cast<int>(pal.size()) && i < b->GetPaletteLength(); ++i) b->SetPalette(i, pal[i]);
  // Remembers the entry found for a colour, so the palette is searched once per distinct colour
  // instead of once per pixel.
  std::unordered_map<std::uint32_t, std::uint8_t> memo;
  auto nearest = [&](TRGB p) {
    const auto [it, fresh] = memo.try_emplace(PxPackRGB(p), 0);
    if (fresh) it->second = static_cast<std::uint8_t>(PxFindNearestPaletteColor(pal.data(), static_cast<int>(pal.size()), p));
    return it->second;
  };
  for (int y = 0; y < c->GetHeight(); ++y) {
    const auto* s = reinterpret_cast<const TRGB*>(c->GetScanLine(y));
    std::uint8_t* d = b->GetScanLine(y);
    for (int x = 0; x < c->GetWidth(); ++x) d[x] = nearest(s[x]);
  }
  b->UnMapAllRows();
}

// The antialiased rotation of the formats with a direct path, with its matching 8-bit routine
// for the alpha channel (both give the same size).
void rotate_aa(TPxBitmap* img, TPxBitmap* alpha, double Angle, TPxAntialiasMode Mode, TColor bgColor,
               const TPxProgressEvent& OnProgress, void* Sender) {
  const TPxPixelFormat f = img->GetPixelFormat();
  // Shears serve only the fast mode on px24RGB and px8g. For other formats the fast mode goes to
  // PxRotateSmooth, which treats it as bilinear.
  const bool shears = Mode == pxrFast && (f == px24RGB || f == px8g);
  if (shears) {
    if (f == px24RGB)
      PxRotateBitmap(img, true, Sender, OnProgress, PxColorToRGB(bgColor), Angle);
    else
      PxRotate8Bit(img, true, static_cast<std::uint8_t>(PxBackgroundFillValue(img, bgColor)), Sender, OnProgress, Angle);
    // Must take the same path as the image, since the paths can differ in size by a pixel. The
    // corners that the rotation adds get alpha 0.
    if (alpha) PxRotate8Bit(alpha, true, 0, nullptr, kNoProgress, Angle);
  } else {
    PxRotateSmooth(img, bgColor, Mode, Sender, OnProgress, Angle);
    if (alpha) PxRotateSmooth8(alpha, 0, Mode, Angle);
  }
}

}  // namespace

// The alpha is copied out and detached at the start because the rotation paths drop it, and put
// back at the end. Whole quarter turns take the exact path even when AntiAlias is set, as there is
// nothing to blend.
void PxRotateEx(TPxBitmap* Bitmap, double Angle, bool AntiAlias, TPxAntialiasMode Mode, TColor BackgroundColor,
                const TPxProgressEvent& OnProgress, void* Sender) {
  if (Bitmap->IsEmpty()) return;
  std::unique_ptr<TPxBitmap> alpha = PxCopyAlpha(Bitmap);
  const bool full = alpha && alpha->GetFull();
  Bitmap->SetAlphaChannel(nullptr);
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  if (!AntiAlias || whole_turns(Angle) >= 0) {
    PxRotateNearest(Bitmap, BackgroundColor, Sender, OnProgress, Angle);
    if (alpha) PxRotateNearest(alpha.get(), 0, nullptr, kNoProgress, Angle);
  } else if (f == px1g) {
    // No blend exists between two bits: rotated as grey, thresholded back.
    auto g = bits_to_grey(Bitmap);
    if (!g) return;
    // Reduced to pure black or white by the same test as in the nearest path, so that the
    // threshold can't turn the background into the other colour.
    const TColor bg = white_of(PxColorToRGB(BackgroundColor)) ? clWhite : clBlack;
    rotate_aa(g.get(), alpha.get(), Angle, Mode, bg, OnProgress, Sender);
    grey_to_bits(g.get(), Bitmap);
  } else if (f == px8p) {
    // Blending palette indexes means nothing: rotated as colours, mapped back to the palette.
    auto c = palette_to_rgb(Bitmap);
    if (!c) return;
    rotate_aa(c.get(), alpha.get(), Angle, Mode, BackgroundColor, OnProgress, Sender);
    // The background and the blended edges also end up as the nearest colours in the palette.
    rgb_to_palette(c.get(), Bitmap);
  } else {
    rotate_aa(Bitmap, alpha.get(), Angle, Mode, BackgroundColor, OnProgress, Sender);
  }
  // If one of the two rotations was refused, the sizes can differ; the image then goes on without
  // an alpha.
  if (alpha && alpha->GetWidth() == Bitmap->GetWidth() && alpha->GetHeight() == Bitmap->GetHeight()) {
    // A free angle adds corners with alpha 0, so the flag survives only whole quarter turns.
    alpha->SetFull(full && whole_turns(Angle) >= 0);
    Bitmap->SetAlphaChannel(std::move(alpha));
  }
}

}  // namespace pav

// ---- the processing object ----

namespace pav {

void TImageProc::Rotate(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor) {
  // Both tests come before the undo step, so a call that does nothing leaves no undo entry.
  if (Angle == 0 || !PrepareBitmap(0)) return;
  if (fAutoUndo) {
    char caption[64];
    // An angle of 12.5 gives "Rotate 12.500000"; snprintf cuts a caption that doesn't fit the
    // buffer.
    std::snprintf(caption, sizeof caption, "Rotate %f", Angle);
    SaveUndoCaptioned(caption, pxuImage);
  }
  // A BackgroundColor of -1 stands for the object's own background.
  PxRotateEx(fPxBitmap, Angle, AntiAlias, AntialiasMode, BackgroundColor == -1 ? GetBackground() : BackgroundColor,
             OnProgress, this);
  Update();
  FinishWork();
}

void TImageProc::Flip(TFlipDir dir) {
  if (!PrepareBitmap(0)) return;
  // Saved before the flip, as the bitmap is changed in place.
  if (fAutoUndo) SaveUndoCaptioned("Flip", pxuImage);
  PxFlipBitmap(fPxBitmap, dir);
  Update();
  FinishWork();
}

}  // namespace pav
