// Size, canvas and row-alignment changes of TPxBitmap. Every change reallocates; the kept
// pixels are copied row by row and everything new is defined (zero, or the fill of Resize).
#include <algorithm>
#include <cstring>

#include "imagecore/container/bitmap.h"

namespace pav {
namespace {

// Copies the rows of `old` into `img` (already allocated), min(row lengths) bytes of each of
// the first `rows` rows, and zeroes the rest of every row and every row after them. For px1g
// the bits past the old width in its last byte are cleared too.
void reflow_rows(TPxBitmap* img, TPxBitmap* old, int rows, int oldWidth) {
  const std::int64_t newLen = img->GetRowLen(), oldLen = old->GetRowLen();
  std::int64_t n = std::min(newLen, oldLen);
  const bool bits = img->GetPixelFormat() == px1g;
  // Only the old pixels are kept: row padding of the old image never becomes new pixels.
  n = std::min<std::int64_t>(n, (static_cast<std::int64_t>(oldWidth) * img->GetBitCount() + 7) / 8);
  const TPxDataAccess ia = img->GetAccess(), oa = old->GetAccess();
  img->SetAccess(pxdWrite);
  old->SetAccess(pxdRead);
  for (int y = 0; y < img->GetHeight(); ++y) {
    std::uint8_t* d = img->GetScanLine(y);
    std::int64_t kept = 0;
    if (y < rows) {
      std::memcpy(d, old->GetScanLine(y), static_cast<std::size_t>(n));
      kept = n;
      if (bits && (oldWidth & 7) && n == (oldWidth + 7) / 8)
        d[n - 1] &= static_cast<std::uint8_t>(0xFF << (8 - (oldWidth & 7)));
    }
    std::memset(d + kept, 0, static_cast<std::size_t>(newLen - kept));
  }
  img->UnMapAllRows();
  old->UnMapAllRows();
  img->SetAccess(ia);
  old->SetAccess(oa);
}

}  // namespace

void TPxBitmap::SetWidth(int Value) {
  if (Value == GetWidth()) return;
  if (fLocation == pxTBitmap) {
    SetLocation(pxMemory);
    SetWidth(Value);
    SetLocation(pxTBitmap);
    return;
  }
  if (fPixelFormat == pxnull || fHeight <= 0 || IsEmpty()) {
    fWidth = Value;
    return;
  }
  std::unique_ptr<TPxBitmap> alpha = std::move(fAlphaChannel);
  TPxBitmap old;
  SwitchTo(&old);
  fFullReallocate = true;
  if (!Allocate(Value, old.fHeight, old.fPixelFormat)) {
    old.SwitchTo(this);  // no storage for the new size: the image stays as it was
    fAlphaChannel = std::move(alpha);
    return;
  }
  reflow_rows(this, &old, fHeight, old.fWidth);
  old.CopyPaletteTo(this);
  if (alpha) {
    alpha->SetWidth(Value);
    fAlphaChannel = std::move(alpha);
  }
  fFull = false;
}

void TPxBitmap::SetHeight(int Value) {
  if (Value == GetHeight()) return;
  if (fLocation == pxTBitmap) {
    SetLocation(pxMemory);
    SetHeight(Value);
    SetLocation(pxTBitmap);
    return;
  }
  if (fPixelFormat == pxnull || fWidth <= 0 || IsEmpty()) {
    fHeight = Value;
    return;
  }
  std::unique_ptr<TPxBitmap> alpha = std::move(fAlphaChannel);
  TPxBitmap old;
  SwitchTo(&old);
  fFullReallocate = true;
  if (!Allocate(old.fWidth, Value, old.fPixelFormat)) {
    old.SwitchTo(this);
    fAlphaChannel = std::move(alpha);
    return;
  }
  reflow_rows(this, &old, std::min(Value, old.fHeight), old.fWidth);
  old.CopyPaletteTo(this);
  if (alpha) {
    alpha->SetHeight(Value);
    fAlphaChannel = std::move(alpha);
  }
  fFull = false;
}

void TPxBitmap::MoveRegion(int x1, int y1, int x2, int y2, int DstX, int DstY, double BackgroundValue,
                           bool FillSource) {
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0 || IsEmpty()) return;
  TPxBitmap tmp;
  tmp.SetMinFileSize(fMinFileSize);
  if (!tmp.Allocate(std::min(w, fWidth), std::min(h, fHeight), fPixelFormat)) return;
  CopyRectTo(&tmp, x1, y1, 0, 0, w, h);
  if (FillSource) FillRect(x1, y1, x2, y2, BackgroundValue);
  tmp.CopyRectTo(this, 0, 0, DstX, DstY, w, h);
}

namespace {

void align_before_shrink(TPxBitmap* b, int W, int H, int NW, int NH, double v, TPxHAlign ha, TPxVAlign va) {
  if (NW < W) {
    const int off = ha == pxhCenter ? (W - NW) / 2 : (ha == pxhRight ? W - NW : 0);
    if (off > 0) b->MoveRegion(off, 0, off + NW - 1, H - 1, 0, 0, v, true);
  }
  if (NH < H) {
    const int off = va == pxvCenter ? (H - NH) / 2 : (va == pxvBottom ? H - NH : 0);
    if (off > 0) b->MoveRegion(0, off, W - 1, off + NH - 1, 0, 0, v, true);
  }
}

void align_after_grow(TPxBitmap* b, int W, int H, int NW, int NH, double v, TPxHAlign ha, TPxVAlign va) {
  if (W < NW) {
    b->FillRect(W, 0, NW - 1, NH - 1, v);
    const int off = ha == pxhCenter ? (NW - W) / 2 : (ha == pxhRight ? NW - W : 0);
    if (off > 0) b->MoveRegion(0, 0, W - 1, std::min(H, NH) - 1, off, 0, v, true);
  }
  if (H < NH) {
    b->FillRect(0, H, NW - 1, NH - 1, v);
    const int off = va == pxvCenter ? (NH - H) / 2 : (va == pxvBottom ? NH - H : 0);
    if (off > 0) b->MoveRegion(0, 0, NW - 1, H - 1, 0, off, v, true);
  }
}

}  // namespace

void TPxBitmap::Resize(int NewWidth, int NewHeight, double BackgroundValue, int AlphaValue, TPxHAlign HorizAlign,
                       TPxVAlign VertAlign) {
  const int W = GetWidth(), H = GetHeight();
  if (NewWidth <= 0 || NewHeight <= 0) return;
  align_before_shrink(this, W, H, NewWidth, NewHeight, BackgroundValue, HorizAlign, VertAlign);
  if (fAlphaChannel)
    align_before_shrink(fAlphaChannel.get(), W, H, NewWidth, NewHeight, AlphaValue, HorizAlign, VertAlign);
  SetWidth(NewWidth);
  SetHeight(NewHeight);
  if (GetWidth() != NewWidth || GetHeight() != NewHeight) return;  // no storage for the new size
  align_after_grow(this, W, H, NewWidth, NewHeight, BackgroundValue, HorizAlign, VertAlign);
  if (fAlphaChannel)
    align_after_grow(fAlphaChannel.get(), W, H, NewWidth, NewHeight, AlphaValue, HorizAlign, VertAlign);
}

void TPxBitmap::SetBitAlignment(int Value) {
  if (Value <= 0) Value = 32;
  if (Value == fBitAlignment) return;
  fFullReallocate = true;
  if (IsEmpty()) {
    fBitAlignment = Value;  // takes effect at the next allocation
    return;
  }
  if (fLocation != pxMemory) return;
  std::unique_ptr<TPxBitmap> alpha = std::move(fAlphaChannel);
  TPxBitmap old;
  SwitchTo(&old);
  fBitAlignment = Value;
  if (!Allocate(old.fWidth, old.fHeight, old.fPixelFormat)) {
    old.SwitchTo(this);  // SwitchTo carries the old alignment back
    fAlphaChannel = std::move(alpha);
    return;
  }
  reflow_rows(this, &old, fHeight, old.fWidth);
  old.CopyPaletteTo(this);
  fAlphaChannel = std::move(alpha);
}

}  // namespace pav
