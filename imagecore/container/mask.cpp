/*
 * Keeps a per-pixel selection and uses it to copy one image into another. AllocateBits only fixes
 * size and depth; Ensure creates the zeroed bits when a method first needs them. The box and fFull
 * are summaries kept beside the bits: SetPixel widens the box and can clear fFull, but Fill leaves
 * the box alone, so SyncRect has to refresh it before a copy. Copying clips the box to both images
 * in work_area, transfers the colours, then treats alpha in a pass of its own.
 */
#include "imagecore/container/mask.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/convert_internal.h"
#include "imagecore/container/numbers.h"

namespace pav {

// The inverted corners let the first Widen set all four: the point (5, 7) gives 5, 7, 5, 7.
void TPxMask::EmptyBox() {
  fX1 = fY1 = INT_MAX;
  fX2 = fY2 = 0;
}

void TPxMask::Widen(int x, int y) {
  fX1 = std::max(std::min(fX1, x), 0);
  fY1 = std::max(std::min(fY1, y), 0);
  fX2 = std::min(std::max(fX2, x), fWidth - 1);
  fY2 = std::min(std::max(fY2, y), fHeight - 1);
}

void TPxMask::AllocateBits(int width, int height, int bitsperpixel) {
  fBits.reset();
  fWidth = std::max(width, 0);
  fHeight = std::max(height, 0);
  fBitsperpixel = bitsperpixel == 1 ? 1 : 8;
  // Rows are padded to 4 bytes: 10 pixels take 4 bytes at 1 bit and 12 at 8 bits.
  fRowlen = PxBitmapRowLen(fWidth, fBitsperpixel, 32);
  EmptyBox();
  fFull = false;
}

// With the size at 0, Ensure refuses to allocate until AllocateBits is called again.
void TPxMask::FreeBits() {
  fBits.reset();
  fWidth = fHeight = fBitsperpixel = 0;
  fRowlen = 0;
}

bool TPxMask::Ensure() {
  if (fBits) return true;
  const std::int64_t n = fRowlen * fHeight;
  if (n <= 0) return false;
  // Exhausted memory leaves the mask without bits: it then reads as nothing selected.
  fBits.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]());
  return fBits != nullptr;
}

std::uint8_t* TPxMask::Bits() { return Ensure() ? fBits.get() : nullptr; }

// Row counts from the top while storage is bottom-up: with height 4, row 0 starts at 3 * fRowlen.
// Row is not checked, so callers keep it in 0 .. fHeight - 1.
std::uint8_t* TPxMask::GetScanLine(int Row) {
  if (!Ensure()) return nullptr;
  return fBits.get() + static_cast<std::int64_t>(fHeight - 1 - Row) * fRowlen;
}

void TPxMask::SetPixel(int x, int y, int Alpha) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || !Ensure()) return;
  // Clearing a pixel never shrinks the box; SyncRect does that.
  if (Alpha != 0) Widen(x, y);
  if (fFull && (fBitsperpixel == 1 ? Alpha == 0 : Alpha != 255)) fFull = false;
  std::uint8_t* row = GetScanLine(y);
  if (fBitsperpixel == 1) {
    if (Alpha != 0)
      row[x >> 3] |= PxBitMask[x & 7];
    else
      row[x >> 3] &= static_cast<std::uint8_t>(~PxBitMask[x & 7]);
  } else {
    row[x] = static_cast<std::uint8_t>(Alpha);
  }
}

int TPxMask::GetPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || !Ensure()) return 0;
  const std::uint8_t* row = GetScanLine(y);
  if (fBitsperpixel == 1) return row[x >> 3] & PxBitMask[x & 7];
  return row[x];
}

// Testing fBits first keeps a mere query from allocating.
bool TPxMask::IsPointInside(int x, int y) { return fBits && GetPixel(x, y) != 0; }

// In a 1-bit mask the byte covers eight pixels at once, so 0 and 255 are the values that treat
// them alike.
void TPxMask::Fill(int Alpha) {
  if (Ensure()) std::memset(fBits.get(), Alpha & 0xFF, static_cast<std::size_t>(fRowlen * fHeight));
  fFull = Alpha == 255;
}

void TPxMask::SyncRect() {
  EmptyBox();
  if (!Ensure()) return;
  for (int y = 0; y < fHeight; ++y) {
    const std::uint8_t* row = GetScanLine(y);
    for (int x = 0; x < fWidth; ++x) {
      const bool on = fBitsperpixel == 1 ? (row[x >> 3] & PxBitMask[x & 7]) != 0 : row[x] != 0;
      if (on) Widen(x, y);
    }
  }
}

void TPxMask::SyncFull() {
  bool full = Ensure();
  for (int y = 0; y < fHeight && full; ++y) {
    const std::uint8_t* row = GetScanLine(y);
    if (fBitsperpixel == 1) {
      // Whole bytes first, then the leftover pixels one by one: width 20 checks bytes 0 and 1,
      // then pixels 16 to 19, so padding bits cannot spoil the result.
      for (int i = 0; i < fWidth / 8 && full; ++i) full = row[i] == 255;
      for (int x = fWidth / 8 * 8; x < fWidth && full; ++x) full = (row[x >> 3] & PxBitMask[x & 7]) != 0;
    } else {
      for (int x = 0; x < fWidth && full; ++x) full = row[x] == 255;
    }
  }
  fFull = full;
}

// Mask pixels that the placed image does not cover keep their value; covered ones can only get
// weaker.
void TPxMask::CombineWithAlpha(TPxBitmap* SourceAlpha, int ox, int oy, bool SynchronizeBoundingRect) {
  if (!SourceAlpha) return;
  const TPxPixelFormat f = SourceAlpha->GetPixelFormat();
  if (f != px8g && f != px8p) return;
  if (Ensure()) {
    const int aw = SourceAlpha->GetWidth(), ah = SourceAlpha->GetHeight();
    for (int j = 0; j < ah; ++j) {
      const int y = oy + j;
      if (y < 0 || y >= fHeight) continue;
      const std::uint8_t* a = SourceAlpha->GetScanLine(j);
      std::uint8_t* row = GetScanLine(y);
      for (int i = 0; i < aw; ++i) {
        const int x = ox + i;
        if (x < 0 || x >= fWidth) continue;
        if (fBitsperpixel == 1) {
          // One bit cannot hold a partial strength: only alpha 0 deselects, while 1 to 255 leave
          // the bit as it was.
          if (a[i] == 0) row[x >> 3] &= static_cast<std::uint8_t>(~PxBitMask[x & 7]);
        } else {
          row[x] = std::min(row[x], a[i]);
        }
      }
    }
    SourceAlpha->UnMapAllRows();
  }
  if (SynchronizeBoundingRect) SyncRect();
  SyncFull();
}

namespace {
struct WorkArea {
  int x1, y1, x2, y2;  // mask coordinates, corners included
  int sdx, sdy, ddx, ddy;  // subtracted from mask coordinates to reach Source and Dest
};

bool work_area(const TPxMask& m, TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask,
               WorkArea& a) {
  a.x1 = m.X1();
  a.y1 = m.Y1();
  a.x2 = m.X2();
  a.y2 = m.Y2();
  if (srconlymask) {
    // The source starts at the box corner, so its size limits the box: with columns 10 .. 19 and a
    // source 5 wide, x2 becomes 14.
    a.x2 = a.x1 + std::min({a.x2 - a.x1, Source->GetWidth() - 1, Dest->GetWidth() - 1});
    a.y2 = a.y1 + std::min({a.y2 - a.y1, Source->GetHeight() - 1, Dest->GetHeight() - 1});
  }
  if (m.IsEmpty() || a.x2 < a.x1 || a.y2 < a.y1) return false;
  // An image that holds only the box area has its pixel 0 at the box corner, so that corner is
  // subtracted; a full-size image shares the mask's coordinates.
  a.sdx = srconlymask ? a.x1 : 0;
  a.sdy = srconlymask ? a.y1 : 0;
  a.ddx = dstonlymask ? a.x1 : 0;
  a.ddy = dstonlymask ? a.y1 : 0;
  // Keep every access inside both images and the mask, whatever the box says.
  a.x1 = std::max({a.x1, a.sdx, a.ddx, 0});
  a.y1 = std::max({a.y1, a.sdy, a.ddy, 0});
  a.x2 = std::min({a.x2, Source->GetWidth() - 1 + a.sdx, Dest->GetWidth() - 1 + a.ddx, m.Width() - 1});
  a.y2 = std::min({a.y2, Source->GetHeight() - 1 + a.sdy, Dest->GetHeight() - 1 + a.ddy, m.Height() - 1});
  return a.x2 >= a.x1 && a.y2 >= a.y1;
}
}  // namespace

void TPxMask::CopyPxBitmap(TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask,
                           bool UseAlphaChannel) {
  if (!Dest || !Source) return;
  WorkArea a{};
  if (!work_area(*this, Dest, Source, dstonlymask, srconlymask, a) || !Ensure()) return;
  const TPxPixelFormat sf = Source->GetPixelFormat(), df = Dest->GetPixelFormat();
  // Colours are copied only between equal formats; the alpha step at the end does not depend on
  // this.
  if (sf == df) {
    const int bpp = Source->GetBitCount();
    const int n = bpp / 8;
    for (int y = a.y1; y <= a.y2; ++y) {
      const std::uint8_t* m = GetScanLine(y);
      // Separate copies of the two rows: a file image maps one working row at a time.
      std::uint8_t* s = Source->GetRow(y - a.sdy);
      std::uint8_t* d = Dest->GetRow(y - a.ddy);
      for (int x = a.x1; x <= a.x2; ++x) {
        const int sx = x - a.sdx, dx = x - a.ddx;
        if (fBitsperpixel == 1) {
          if (!(m[x >> 3] & PxBitMask[x & 7])) continue;
          if (sf == px1g) {
            if (s[sx >> 3] & PxBitMask[sx & 7])
              d[dx >> 3] |= PxBitMask[dx & 7];
            else
              d[dx >> 3] &= static_cast<std::uint8_t>(~PxBitMask[dx & 7]);
          } else if (sf != px32RGB && sf != pxnull) {
            std::memcpy(d + dx * n, s + sx * n, n);
          }
        } else {
          const int v = m[x];
          if (sf == px24RGB || sf == px8g || sf == px8p) {
            for (int k = 0; k < n; ++k) d[dx * n + k] = PxBlendByte(d[dx * n + k], s[sx * n + k], v);
          } else if (sf == px1g && v != 0) {
            // A 1-bit pixel cannot be blended, so any non-zero strength copies it.
            if (s[sx >> 3] & PxBitMask[sx & 7])
              d[dx >> 3] |= PxBitMask[dx & 7];
            else
              d[dx >> 3] &= static_cast<std::uint8_t>(~PxBitMask[dx & 7]);
          }
        }
      }
      Source->FreeRow(y - a.sdy);
      Dest->FreeRow(y - a.ddy);
    }
    // Copied or blended pixels may lie below the top value: Full is no longer promised.
    Dest->SetFull(false);
  }
  if (UseAlphaChannel) CopyPxBitmapAlpha(Dest, Source, dstonlymask, srconlymask);
}

void TPxMask::CopyPxBitmapAlpha(TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask) {
  if (!Dest || !Source) return;
  WorkArea a{};
  if (!work_area(*this, Dest, Source, dstonlymask, srconlymask, a) || !Ensure()) return;
  TPxBitmap* sa = Source->GetHasAlphaChannel() ? Source->GetAlphaChannel() : nullptr;
  TPxBitmap* da = Dest->GetAlphaChannel();
  if (!da || da->IsEmpty()) return;
  // Stands in for the alpha rows of a source without alpha, which then counts as 255 everywhere.
  std::vector<std::uint8_t> opaque(static_cast<std::size_t>(std::max(Source->GetWidth(), 1)), 255);
  for (int y = a.y1; y <= a.y2; ++y) {
    const std::uint8_t* m = GetScanLine(y);
    // The area was clipped to the sizes of Source and Dest, so their alpha images must be at least
    // as large.
    const std::uint8_t* s = sa ? sa->GetRow(y - a.sdy) : opaque.data();
    std::uint8_t* d = da->GetRow(y - a.ddy);
    for (int x = a.x1; x <= a.x2; ++x) {
      // Unselected pixels inside the area get alpha 0 instead of keeping their old one; outside it
      // nothing changes. In an 8-bit mask the lower value wins: source 200 under mask 90 gives 90.
      const std::uint8_t sv = s[x - a.sdx];
      std::uint8_t& dv = d[x - a.ddx];
      if (fBitsperpixel == 1)
        dv = (m[x >> 3] & PxBitMask[x & 7]) ? sv : 0;
      else
        dv = m[x] != 0 ? std::min(sv, m[x]) : 0;
    }
    if (sa) sa->FreeRow(y - a.sdy);
    da->FreeRow(y - a.ddy);
  }
  da->SetFull(false);
}

}  // namespace pav
