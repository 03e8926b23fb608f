// Copies of TPxBitmap: whole images without their settings, rectangles, alpha merges, and the
// interchange with system bitmaps, sections and selection masks.
#include <algorithm>
#include <cstring>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/container/dib_bitmap.h"
#include "imagecore/container/mask.h"

namespace pav {
namespace {

// Copies every row, min(row lengths) bytes, with the source read-only and the target write-only.
void copy_rows(TPxBaseBitmap* dst, TPxBitmap* src, int rows, std::int64_t dstRowLen, std::int64_t srcRowLen,
               TPxBitmap* dstImage) {
  // The two row lengths may differ in padding, so the shorter one bounds each copy and neither row
  // is overrun.
  const std::int64_t n = std::min(dstRowLen, srcRowLen);
  const TPxDataAccess sa = src->GetAccess();
  // The caller's access mode is saved here and put back after the loop. Rows are unmapped before
  // that, so they are released under the mode they were fetched with.
  src->SetAccess(pxdRead);
  TPxDataAccess da = 0;
  if (dstImage) {
    da = dstImage->GetAccess();
    dstImage->SetAccess(pxdWrite);
  }
  for (int y = 0; y < rows; ++y) {
    // Rows of dstImage come from GetRow and each needs its FreeRow; a plain dst has only
    // GetScanLine and nothing to release.
    std::uint8_t* d = dstImage ? dstImage->GetRow(y) : dst->GetScanLine(y);
    std::memcpy(d, src->GetScanLine(y), static_cast<std::size_t>(n));
    if (dstImage) dstImage->FreeRow(y);
  }
  src->UnMapAllRows();
  src->SetAccess(sa);
  if (dstImage) {
    dstImage->UnMapAllRows();
    dstImage->SetAccess(da);
  }
}

// The clipping of CopyRectTo and MergeAlphaRectTo; false when nothing is left.
bool clip_rect(int sw, int sh, int dw, int dh, int& SrcX, int& SrcY, int& DstX, int& DstY, int& W, int& H) {
  // Empty images must be refused first, because the clamps below use size - 1 as the last valid
  // index.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  // A negative target start skips the same number of source columns: DstX = -3, SrcX = 0, W = 10
  // becomes DstX = 0, SrcX = 3, W = 7.
  if (DstX < 0) {
    SrcX -= DstX;
    W += DstX;
    DstX = 0;
  }
  if (DstY < 0) {
    SrcY -= DstY;
    H += DstY;
    DstY = 0;
  }
  DstX = std::min(DstX, dw - 1);
  DstY = std::min(DstY, dh - 1);
  SrcX = std::min(std::max(SrcX, 0), sw - 1);
  SrcY = std::min(std::max(SrcY, 0), sh - 1);
  // The size is cut only after the starts are final, against the source and then the target, so
  // the result fits both. With sw = 100, SrcX = 90 and W = 20, W becomes 10. A width or height of
  // zero or below ends in false.
  if (SrcX + W > sw) W = sw - SrcX;
  if (SrcY + H > sh) H = sh - SrcY;
  if (DstX + W > dw) W = dw - DstX;
  if (DstY + H > dh) H = dh - DstY;
  return W > 0 && H > 0;
}

// Goes bit by bit because sx and dx may sit at different positions within their bytes. Target bits
// outside the run keep their values, which a byte copy would not ensure.
void copy_bits(const std::uint8_t* s, int sx, std::uint8_t* d, int dx, int count) {
  for (int i = 0; i < count; ++i, ++sx, ++dx) {
    if (s[sx >> 3] & PxBitMask[sx & 7])
      d[dx >> 3] |= PxBitMask[dx & 7];
    else
      d[dx >> 3] &= static_cast<std::uint8_t>(~PxBitMask[dx & 7]);
  }
}

}  // namespace

// A null, empty or identical Source leaves the image as it is. The alpha channel held before the
// call comes back only if its size equals that of the result; otherwise it is destroyed on return.
void TPxBitmap::AssignImage(TPxBitmap* Source) {
  if (!Source || Source == this || Source->IsEmpty()) return;
  std::unique_ptr<TPxBitmap> alpha = std::move(fAlphaChannel);  // Allocate would free it
  fFullReallocate = true;
  const int w = Source->GetWidth(), h = Source->GetHeight();
  if (Allocate(w, h, Source->GetPixelFormat())) {
    // A flag set for the old pixels must not survive into the new ones.
    fFull = false;
    copy_rows(this, Source, h, GetRowLen(), Source->GetRowLen(), this);
    Source->CopyPaletteTo(this);
  }
  // An alpha channel of another size would no longer describe these pixels.
  if (alpha && alpha->GetWidth() == GetWidth() && alpha->GetHeight() == GetHeight()) fAlphaChannel = std::move(alpha);
  fFullReallocate = true;
}

// The rectangle arguments are by value, so clip_rect trims this method's own copies. Nothing is
// reported when the rectangle or the formats rule a copy out.
void TPxBitmap::CopyRectTo(TPxBitmap* Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth, int RectHeight) {
  if (!Dest || Dest == this) return;
  if (!clip_rect(GetWidth(), GetHeight(), Dest->GetWidth(), Dest->GetHeight(), SrcX, SrcY, DstX, DstY, RectWidth,
                 RectHeight))
    return;
  const TPxPixelFormat sf = GetPixelFormat(), df = Dest->GetPixelFormat();
  // Equal formats are copied as they are, and 1-bit pixels are expanded to black or white in a
  // 24-bit target. For any other pair Dest stays untouched.
  if (!(sf == df || (sf == px1g && df == px24RGB)) || sf == pxnull) return;
  const TPxDataAccess sa = fAccess;
  fAccess = pxdRead;
  // Bytes per pixel. For px1g this is 0, but both 1-bit branches below work without it.
  const int n = GetBitCount() / 8;
  for (int i = 0; i < RectHeight; ++i) {
    const std::uint8_t* s = GetScanLine(SrcY + i);
    std::uint8_t* d = Dest->GetScanLine(DstY + i);
    if (sf == px1g && df == px1g) {
      copy_bits(s, SrcX, d, DstX, RectWidth);
    } else if (sf == px1g) {
      auto* p = reinterpret_cast<TRGB*>(d) + DstX;
      for (int x = 0; x < RectWidth; ++x) {
        // Pixel SrcX + x = 10 is found in byte 1 (10 >> 3) under mask 2 (10 & 7).
        const std::uint8_t v = (s[(SrcX + x) >> 3] & PxBitMask[(SrcX + x) & 7]) ? 255 : 0;
        p[x] = TRGB{v, v, v};
      }
    } else {
      // Offsets are widened to 64 bits before multiplying; at 24 bits a DstX of 5 starts at byte
      // 15.
      std::memmove(d + static_cast<std::int64_t>(DstX) * n, s + static_cast<std::int64_t>(SrcX) * n,
                   static_cast<std::size_t>(RectWidth) * n);
    }
  }
  UnMapAllRows();
  Dest->UnMapAllRows();
  fAccess = sa;
  Dest->fFull = false;
}

// Keeps the larger alpha of each pair: 200 over 128 gives 200, while 50 over 128 leaves 128.
// Clipping uses the sizes of the alpha channels, not those of the images, and both channels must
// be px8g.
void TPxBitmap::MergeAlphaRectTo(TPxBitmap* Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth,
                                 int RectHeight) {
  if (!Dest || Dest == this) return;
  TPxBitmap* sa = GetAlphaChannel();
  TPxBitmap* da = Dest->GetAlphaChannel();
  if (!sa || !da || sa->GetPixelFormat() != px8g || da->GetPixelFormat() != px8g) return;
  if (!clip_rect(sa->GetWidth(), sa->GetHeight(), da->GetWidth(), da->GetHeight(), SrcX, SrcY, DstX, DstY, RectWidth,
                 RectHeight))
    return;
  for (int i = 0; i < RectHeight; ++i) {
    const std::uint8_t* s = sa->GetRow(SrcY + i) + SrcX;
    std::uint8_t* d = da->GetRow(DstY + i) + DstX;
    for (int x = 0; x < RectWidth; ++x) d[x] = std::max(d[x], s[x]);
    sa->FreeRow(SrcY + i);
    da->FreeRow(DstY + i);
  }
  da->SyncFull();
}

// The object is returned even when Allocate fails, so a non-null result does not prove that it has
// pixels. On success it starts fully opaque. A system bitmap location is replaced by memory.
std::unique_ptr<TPxBitmap> TPxBitmap::CreateAsAlphaChannel(int ImageWidth, int ImageHeight, TPxLocation ImageLocation) {
  auto a = std::make_unique<TPxBitmap>();
  a->fIsAlpha = true;
  a->fLocation = ImageLocation == pxTBitmap ? pxMemory : ImageLocation;
  if (a->Allocate(ImageWidth, ImageHeight, px8g)) a->Fill(255);
  return a;
}

void TPxBitmap::CopyFromTBitmap(TPxSysBitmap* Source) {
  if (!Source || Source->Width() <= 0 || Source->Height() <= 0) return;
  if (GetLocation() == pxTBitmap) {
    // The copy goes through memory and back into a system bitmap of its own.
    SetLocation(pxMemory);
    // The location is pxMemory by now, so the nested call takes the direct path below and the
    // recursion ends after one level.
    CopyFromTBitmap(Source);
    SetLocation(pxTBitmap);
    return;
  }
  const int w = Source->Width(), h = Source->Height(), bits = Source->BitCount();
  TPxPixelFormat f;
  bool mono = false;
  switch (bits) {
    case 1: {
      const TRGBA& p0 = Source->Palette[0];
      const TRGBA& p1 = Source->Palette[1];
      // A 1-bit source stays 1-bit only without a palette or with black for 0 and white for 1. Any
      // other pair, white before black included, becomes px8p so that its two colours are kept.
      mono = Source->PaletteCount == 0 || (p0.r == 0 && p0.g == 0 && p0.b == 0 && p1.r == 255 && p1.g == 255 && p1.b == 255);
      f = mono ? px1g : px8p;
      break;
    }
    case 8: f = px8p; break;
    case 24: f = px24RGB; break;
    case 32: f = px32RGB; break;
    default: return;
  }
  if (!Allocate(w, h, f)) return;
  fFull = false;
  if (f == px8p) {
    // A 1-bit source fills just entries 0 and 1; the others stay black from the fill below.
    const int n = bits == 1 ? 2 : 256;
    std::fill_n(fRGBPalette.get(), fRGBPaletteLen, TRGB{0, 0, 0});
    // TRGB is initialised blue first, hence the b, g, r order.
    for (int i = 0; i < n; ++i) fRGBPalette[i] = TRGB{Source->Palette[i].b, Source->Palette[i].g, Source->Palette[i].r};
  }
  const TPxDataAccess a = fAccess;
  fAccess = pxdWrite;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = Source->ScanLine(y);
    std::uint8_t* d = GetScanLine(y);
    if (bits == 1 && !mono) {
      // Each bit becomes a whole byte holding palette index 0 or 1.
      for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] & PxBitMask[x & 7]) ? 1 : 0;
    } else {
      std::memcpy(d, s, static_cast<std::size_t>(std::min(fRowLen, Source->RowLen())));
    }
  }
  UnMapAllRows();
  fAccess = a;
}

void TPxBitmap::CopyFromTDibBitmap(TPxDibbitmap* Source) {
  if (!Source || !Source->Bits()) return;
  TPxPixelFormat f;
  switch (Source->GetBitCount()) {
    case 1: f = px1g; break;
    // Sections have no palette, so 8-bit pixels are taken as grey levels. A depth not listed
    // returns before Allocate and leaves the image alone.
    case 8: f = px8g; break;
    case 24: f = px24RGB; break;
    default: return;
  }
  if (GetLocation() == pxTBitmap && f == px8g) return;
  if (!Allocate(Source->GetWidth(), Source->GetHeight(), f)) return;
  fFull = false;
  const std::int64_t n = std::min(GetRowLen(), Source->GetRowLen());
  const TPxDataAccess a = fAccess;
  fAccess = pxdWrite;
  // The section stores its rows bottom-up, but its GetScanLine counts from the top, so the same y
  // names the same row on both sides.
  for (int y = 0; y < fHeight; ++y) std::memcpy(GetScanLine(y), Source->GetScanLine(y), static_cast<std::size_t>(n));
  UnMapAllRows();
  fAccess = a;
}

void TPxBitmap::CopyFromTPxMask(TPxMask* Source) {
  // No mask counts as everything selected: the present pixels are filled and the size is kept.
  if (!Source) {
    Fill(255);
    return;
  }
  if (Source->BitsPerPixel() != 1 && Source->BitsPerPixel() != 8) return;
  if (!Allocate(Source->Width(), Source->Height(), Source->BitsPerPixel() == 1 ? px1g : px8g)) return;
  const std::int64_t n = std::min(GetRowLen(), Source->Rowlen());
  const TPxDataAccess a = fAccess;
  fAccess = pxdWrite;
  for (int y = 0; y < fHeight; ++y) {
    const std::uint8_t* s = Source->GetScanLine(y);
    std::uint8_t* d = GetScanLine(y);
    // A mask row without data is written as zeros, that is, unselected.
    if (s)
      std::memcpy(d, s, static_cast<std::size_t>(n));
    else
      std::memset(d, 0, static_cast<std::size_t>(GetRowLen()));
  }
  UnMapAllRows();
  fAccess = a;
  // Fullness is taken over from the mask, since its pixels were copied unchanged.
  fFull = Source->Full();
}

void TPxBitmap::CopyToTPxMask(TPxMask* Dest) {
  if (!Dest || IsEmpty()) return;
  const TPxPixelFormat f = GetPixelFormat();
  if (f != px1g && f != px8g && f != px24RGB) return;
  Dest->AllocateBits(fWidth, fHeight, f == px1g ? 1 : 8);
  // AllocateBits is judged by its outcome: without a pixel block there is nothing to write into.
  if (!Dest->Bits()) return;
  const TPxDataAccess a = fAccess;
  fAccess = pxdRead;
  const std::int64_t n = std::min(GetRowLen(), Dest->Rowlen());
  for (int y = 0; y < fHeight; ++y) {
    const std::uint8_t* s = GetScanLine(y);
    std::uint8_t* d = Dest->GetScanLine(y);
    if (f == px24RGB) {
      const auto* p = reinterpret_cast<const TRGB*>(s);
      for (int x = 0; x < fWidth; ++x) d[x] = static_cast<std::uint8_t>(PxRGBToGray(p[x]) >> 2);
    } else {
      std::memcpy(d, s, static_cast<std::size_t>(n));
    }
  }
  UnMapAllRows();
  fAccess = a;
  Dest->SetFull(f == px24RGB ? false : fFull);
}

}  // namespace pav
