// Typed pixel access, the alpha channel, fills and location changes of TPxBitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/canvas.h"
#include "imagecore/container/color.h"
#include "imagecore/container/row_work.h"

namespace pav {

// The setters can only lower fFull: one pixel below the maximum disproves it, but proving it takes
// a scan of the image, which SyncFull does. x is not checked here and must lie inside the row.
void TPxBitmap::SetPixels_px8(int x, int y, std::uint8_t v) {
  GetScanLine(y)[x] = v;
  if (v < 255) fFull = false;
}

void TPxBitmap::SetPixels_px16g(int x, int y, std::uint16_t v) {
  reinterpret_cast<std::uint16_t*>(GetScanLine(y))[x] = v;
  if (v < 65535) fFull = false;
}

void TPxBitmap::SetPixels_px32f(int x, int y, float v) {
  reinterpret_cast<float*>(GetScanLine(y))[x] = v;
  // Written as a negation so that NaN, which fails the comparison, clears the flag too.
  if (!(v >= 1.0f)) fFull = false;
}

void TPxBitmap::SetPixels_px24RGB(int x, int y, TRGB v) {
  reinterpret_cast<TRGB*>(GetScanLine(y))[x] = v;
  if (v.r != 255 || v.g != 255 || v.b != 255) fFull = false;
}

void TPxBitmap::SetPixels_px48RGB(int x, int y, TRGB48 v) {
  reinterpret_cast<TRGB48*>(GetScanLine(y))[x] = v;
  if (v.r != 65535 || v.g != 65535 || v.b != 65535) fFull = false;
}

TRGB TPxBitmap::GetPixels(int x, int y) {
  const std::uint8_t* row = GetScanLine(y);
  switch (fPixelFormat) {
    case px1g:
      return (row[x >> 3] & PxBitMask[x & 7]) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    case px8p:
      // An indexed image without a palette reads as black instead of going through a null pointer.
      return fRGBPalette ? fRGBPalette[row[x]] : TRGB{0, 0, 0};
    case px8g:
      return TRGB{row[x], row[x], row[x]};
    case px16g: {
      const std::uint8_t v = reinterpret_cast<const std::uint16_t*>(row)[x] >> 8;
      return TRGB{v, v, v};
    }
    case px24RGB:
      return reinterpret_cast<const TRGB*>(row)[x];
    case px32f: {
      // Low 8 bits of the truncation, unclamped: 1.2 gives 50.
      const double f = reinterpret_cast<const float*>(row)[x] * 255.0;
      // The clamp keeps the conversion to 64 bits defined for huge floats, and a NaN or infinity
      // becomes 0.
      const std::int64_t t = std::isfinite(f) ? static_cast<std::int64_t>(std::clamp(f, -9e18, 9e18)) : 0;
      const std::uint8_t v = static_cast<std::uint8_t>(t);
      return TRGB{v, v, v};
    }
    case pxCMYK:
      return CMYKToRGB(reinterpret_cast<const TCMYK*>(row)[x]);
    case px48RGB: {
      const TRGB48 p = reinterpret_cast<const TRGB48*>(row)[x];
      return PxCreateRGB(p.r >> 8, p.g >> 8, p.b >> 8);
    }
    case pxCIELab:
      return PxCIELabToRGB(reinterpret_cast<const TCIELab*>(row)[x]);
    case px32RGB: {
      const TRGBA p = reinterpret_cast<const TRGBA*>(row)[x];
      // TRGB is declared b, g, r, so the braces list blue first; the fourth byte is dropped.
      return TRGB{p.b, p.g, p.r};
    }
    default:
      return TRGB{0, 0, 0};
  }
}

// ---- alpha channel ----

TPxBitmap* TPxBitmap::GetAlphaChannel() {
  if (!fAlphaChannel) {
    auto a = std::make_unique<TPxBitmap>();
    a->fIsAlpha = true;
    a->fMinFileSize = fMinFileSize;
    if (a->Allocate(GetWidth(), GetHeight(), px8g)) a->Fill(255);
    // The channel is stored even when Allocate failed. Callers therefore get a non-null but empty
    // bitmap, must test IsEmpty, and a later call does not try the allocation again.
    fAlphaChannel = std::move(a);
  }
  return fAlphaChannel.get();
}

// Takes ownership and destroys the previous channel; null just removes it. The size is not
// compared here, yet RemoveAlphaChannel copies fWidth bytes from each of fHeight rows, so the
// channel must be at least as large as the image.
void TPxBitmap::SetAlphaChannel(std::unique_ptr<TPxBitmap> Value) {
  if (Value) Value->fIsAlpha = true;
  fAlphaChannel = std::move(Value);
}

std::uint8_t TPxBitmap::GetAlpha(int x, int y) {
  // An alpha image has no channel of its own: its grey pixels are the alpha values. Without this
  // test it would create a channel for itself.
  if (fIsAlpha) return GetPixels_px8(x, y);
  TPxBitmap* a = GetAlphaChannel();
  return a->IsEmpty() ? 255 : a->GetPixels_px8(x, y);
}

void TPxBitmap::SetAlpha(int x, int y, std::uint8_t Value) {
  if (fIsAlpha) {
    SetPixels_px8(x, y, Value);
    return;
  }
  TPxBitmap* a = GetAlphaChannel();
  if (a->IsEmpty()) return;  // no storage could be had for the channel: nothing to write to
  a->SetPixels_px8(x, y, Value);
  // The channel's own flag was already lowered by SetPixels_px8; this lowers the flag of the image
  // that owns it.
  if (Value < 255) fFull = false;
}

// Recomputes fFull by looking for a byte other than 255 and stops at the first one found. An empty
// image counts as not full.
void TPxBitmap::SyncFull() {
  if (IsEmpty()) {
    fFull = false;
    return;
  }
  const TPxDataAccess saved = fAccess;
  fAccess = pxdRead;
  // Only bytes that hold pixels are compared, so row padding cannot affect the answer.
  const std::int64_t bytes = (static_cast<std::int64_t>(fWidth) * fBitCount + 7) / 8;
  bool full = true;
  for (int y = 0; y < fHeight && full; ++y) {
    const std::uint8_t* row = GetScanLine(y);
    if (fPixelFormat == px1g && (fWidth & 7)) {
      // Only the bits of real pixels count in the last byte.
      for (std::int64_t i = 0; i + 1 < bytes && full; ++i) full = row[i] == 255;
      // With a width of 10 the last byte holds 2 pixels, and 0xFF << 6 leaves the mask 0xC0 for
      // its top two bits.
      const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - (fWidth & 7)));
      full = full && (row[bytes - 1] & mask) == mask;
    } else {
      for (std::int64_t i = 0; i < bytes && full; ++i) full = row[i] == 255;
    }
  }
  // Rows are released while access is still read-only, so a file image has nothing to write back.
  // Restoring fAccess first would bring back the caller's write mode for that release.
  UnMapAllRows();
  fAccess = saved;
  fFull = full;
}

// Blends the colours over the background only for px24RGB with a channel that has storage and is
// not flagged full; in the other cases the channel is simply dropped. At alpha 255 the blend would
// change nothing, which is why a full channel skips it.
void TPxBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (!fAlphaChannel) return;
  if (Merge && fPixelFormat == px24RGB && !fAlphaChannel->IsEmpty() && !fAlphaChannel->fFull) {
    const TRGB bg = PxColorToRGB(BackgroundColor);
    TPxBitmap* alphaChannel = fAlphaChannel.get();
    PxForRowBands(fHeight, fWidth, PxRowsShareable({this, alphaChannel}), [&](int y0, int count) {
      // A file image maps one row at a time: the alpha row is copied before the colour row is mapped.
      std::vector<std::uint8_t> alpha(static_cast<std::size_t>(fWidth));
      for (int y = y0; y < y0 + count; ++y) {
        std::memcpy(alpha.data(), alphaChannel->GetScanLine(y), alpha.size());
        auto* px = reinterpret_cast<TRGB*>(GetScanLine(y));
        for (int x = 0; x < fWidth; ++x) {
          const int a = alpha[x], ia = 255 - a;
          // The weights a and 255 - a add up to 255, so the result stays within a byte. Colour 200
          // at alpha 128 over 255 gives (25600 + 32385) / 255 = 227, truncated.
          px[x].r = static_cast<std::uint8_t>((px[x].r * a + bg.r * ia) / 255);
          px[x].g = static_cast<std::uint8_t>((px[x].g * a + bg.g * ia) / 255);
          px[x].b = static_cast<std::uint8_t>((px[x].b * a + bg.b * ia) / 255);
        }
      }
    });
    // Releases the rows still mapped so that the blended pixels of a file image are written back.
    UnMapAllRows();
  }
  fAlphaChannel.reset();
}

// ---- fills ----

namespace {
std::int64_t trunc_value(double v) {
  if (!std::isfinite(v)) return 0;
  // The limits lie just inside the 64-bit range, since converting a double beyond it is undefined.
  return static_cast<std::int64_t>(std::clamp(v, -9.2e18, 9.2e18));
}
bool is_white(TRGB c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// One pixel of the colour formats, as bytes, for value v read as a TColor.
std::vector<std::uint8_t> colour_pixel(TPxPixelFormat fmt, std::int64_t v, bool& white) {
  const TRGB c = PxColorToRGB(static_cast<TColor>(static_cast<std::uint32_t>(v)));
  white = is_white(c);
  std::vector<std::uint8_t> px;
  switch (fmt) {
    case px24RGB: px = {c.b, c.g, c.r}; break;
    case pxCMYK: {
      const std::uint32_t k = RGBToCMYK(PxPackRGB(c));
      // The packed value is laid out lowest byte first, which fixes the byte order regardless of
      // the machine.
      px = {std::uint8_t(k), std::uint8_t(k >> 8), std::uint8_t(k >> 16), std::uint8_t(k >> 24)};
      break;
    }
    case px48RGB: {
      // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535 and
      // 128 becomes 32896.
      const TRGB48 w = PxCreateRGB48(c.r * 257, c.g * 257, c.b * 257);
      px.resize(6);
      std::memcpy(px.data(), &w, 6);
      break;
    }
    case pxCIELab: {
      const TCIELab lab = PxRGBToCIELab(c);
      px.resize(3);
      std::memcpy(px.data(), &lab, 3);
      break;
    }
    case px32RGB: px = {c.b, c.g, c.r}; break;  // the fourth byte stays
    default: break;
  }
  return px;
}
}  // namespace

// Builds one row of the value and copies it to each row, except for px32RGB, which is written
// pixel by pixel. Formats other than px32f use the truncated value, so 0.5 fills a px1g image with
// black. fFull is set afresh from the value, without a scan.
void TPxBitmap::Fill(double Value) {
  if (fPixelFormat == pxnull || IsEmpty()) return;
  const std::int64_t v = trunc_value(Value);
  const TPxDataAccess saved = fAccess;
  // Rows are overwritten whole, so a file image need not read them; px32RGB keeps its fourth
  // byte and must read.
  fAccess = fPixelFormat == px32RGB ? (pxdRead | pxdWrite) : pxdWrite;
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(fRowLen), 0);
  bool full = false;
  switch (fPixelFormat) {
    case px1g:
      std::fill(pattern.begin(), pattern.end(), v != 0 ? 255 : 0);
      full = v != 0;
      break;
    case px8p:
    case px8g:
      std::fill(pattern.begin(), pattern.end(), static_cast<std::uint8_t>(v));
      // The byte keeps the low 8 bits, so 300 writes 44. The second test limits the flag to
      // exactly 255, although 511 writes the same byte.
      full = static_cast<std::uint8_t>(v) == 255 && v == 255;
      break;
    case px16g: {
      const std::uint16_t w = static_cast<std::uint16_t>(v);
      for (int x = 0; x < fWidth; ++x) std::memcpy(&pattern[2 * static_cast<std::size_t>(x)], &w, 2);
      full = v == 65535;
      break;
    }
    case px32f: {
      // Takes Value itself, because the truncated v would turn 0.5 grey into 0.
      const float f = static_cast<float>(Value);
      for (int x = 0; x < fWidth; ++x) std::memcpy(&pattern[4 * static_cast<std::size_t>(x)], &f, 4);
      full = Value == 1.0;
      break;
    }
    default: {
      const auto px = colour_pixel(fPixelFormat, v, full);
      const std::size_t step = static_cast<std::size_t>(fBitCount / 8);
      if (fPixelFormat == px32RGB) {
        for (int y = 0; y < fHeight; ++y) {
          std::uint8_t* row = GetScanLine(y);
          // The pixel step is 4 bytes but px holds only 3, so copying a full step would read past
          // it and overwrite the fourth byte.
          for (int x = 0; x < fWidth; ++x) std::memcpy(row + step * static_cast<std::size_t>(x), px.data(), 3);
        }
        UnMapAllRows();
        fAccess = saved;
        fFull = full;
        return;
      }
      for (int x = 0; x < fWidth; ++x) std::memcpy(&pattern[step * static_cast<std::size_t>(x)], px.data(), step);
      break;
    }
  }
  const bool oneByte = fPixelFormat == px1g || fPixelFormat == px8p || fPixelFormat == px8g;
  // A single memset needs the rows to lie in one memory block; fragments and other locations have
  // to be reached through GetScanLine.
  if (oneByte && fLocation == pxMemory && fFragments.empty()) {
    // One block: a tall narrow page is one pass instead of a call for every short row.
    std::memset(fMemory, pattern.empty() ? 0 : pattern[0], static_cast<std::size_t>(fRowLen) * static_cast<std::size_t>(fHeight));
  } else {
    for (int y = 0; y < fHeight; ++y) std::memcpy(GetScanLine(y), pattern.data(), pattern.size());
  }
  // Must come before fAccess is restored: file rows are written back on release according to the
  // access set at that moment.
  UnMapAllRows();
  fAccess = saved;
  fFull = full;
}

void TPxBitmap::FillRect(int x1, int y1, int x2, int y2, double Value) {
  if (fPixelFormat == pxnull || IsEmpty()) return;
  // Both corners are inclusive and are clipped to the image: on a width of 100, x from -5 to 200
  // becomes 0 to 99. Corners given in reverse order draw nothing, as they are not swapped.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, fWidth - 1);
  y2 = std::min(y2, fHeight - 1);
  if (x2 < x1 || y2 < y1) return;
  const std::int64_t v = trunc_value(Value);
  const std::size_t n = static_cast<std::size_t>(x2 - x1 + 1);
  std::vector<std::uint8_t> px;
  std::size_t step = static_cast<std::size_t>(fBitCount / 8);
  bool white = false;
  switch (fPixelFormat) {
    case px1g: break;
    case px8p:
    case px8g: px = {static_cast<std::uint8_t>(v)}; break;
    case px16g: {
      const std::uint16_t w = static_cast<std::uint16_t>(v);
      px.resize(2);
      std::memcpy(px.data(), &w, 2);
      break;
    }
    case px32f: {
      const float f = static_cast<float>(Value);  // the value itself, not its truncation
      px.resize(4);
      std::memcpy(px.data(), &f, 4);
      break;
    }
    default: px = colour_pixel(fPixelFormat, v, white); break;
  }
  const std::size_t copy = fPixelFormat == px32RGB ? 3 : step;
  // Rows are changed only in part, so the access mode is left as the caller set it; the write-only
  // mode of Fill would not load the pixels outside the rectangle.
  for (int y = y1; y <= y2; ++y) {
    std::uint8_t* row = GetScanLine(y);
    if (fPixelFormat == px1g) {
      for (int x = x1; x <= x2; ++x) {
        if (v != 0)
          row[x >> 3] |= PxBitMask[x & 7];
        else
          row[x >> 3] &= static_cast<std::uint8_t>(~PxBitMask[x & 7]);
      }
    } else if (step == 1) {
      std::memset(row + x1, px[0], n);
    } else {
      std::uint8_t* p = row + step * static_cast<std::size_t>(x1);
      for (std::size_t i = 0; i < n; ++i, p += step) std::memcpy(p, px.data(), copy);
    }
  }
  UnMapAllRows();
  // A rectangle of 255 may complete the channel and a lower value may break it, so only a scan can
  // tell. RemoveAlphaChannel relies on this flag to skip blending.
  if (fIsAlpha && (fPixelFormat == px8g || fPixelFormat == px8p)) SyncFull();
}

// ---- location and canvas ----

void TPxBitmap::SetLocation(TPxLocation Value) {
  if (Value == fLocation) return;
  fFullReallocate = true;
  TPxBitmap holder;
  SwitchTo(&holder);
  const TPxLocation before = holder.fLocation;
  fLocation = Value;
  const bool ok = Allocate(holder.fWidth, holder.fHeight, holder.fPixelFormat);
  // Allocate may succeed and still end up at the old location, which is why fLocation is compared
  // again after the call.
  if (!ok || holder.fLocation == fLocation) {
    // Same place (or no new storage at all): the image goes back as it was.
    holder.SwitchTo(this);
    fLocation = before;
    return;
  }
  const TPxDataAccess hs = holder.fAccess, ms = fAccess;
  // The source is only read and the target only written, which spares a file image needless
  // write-backs or reads.
  holder.fAccess = pxdRead;
  fAccess = pxdWrite;
  // Row lengths may differ between locations, so only the part common to both is copied.
  const std::int64_t n = std::min(fRowLen, holder.fRowLen);
  for (int r = 0; r < fHeight; ++r) std::memcpy(GetScanLine(r), holder.GetScanLine(r), static_cast<std::size_t>(n));
  UnMapAllRows();
  holder.fAccess = hs;
  fAccess = ms;
  if (holder.fRGBPaletteLen > 0 && fRGBPalette)
    std::copy_n(holder.fRGBPalette.get(), std::min(holder.fRGBPaletteLen, fRGBPaletteLen), fRGBPalette.get());
  // Comes after the palette copy so that it works from the entries just brought over.
  UpdateVclPalette();
  fIsAlpha = holder.fIsAlpha;
  fAlphaChannel = std::move(holder.fAlphaChannel);
  // The pixels are unchanged by the move, so the flag is carried over without a scan.
  fFull = holder.fFull;
}

// Moves the image to pxTBitmap if it is elsewhere, and returns null when the move did not happen;
// the image then keeps its former location.
TPxSysBitmap* TPxBitmap::GetVclBitmap() {
  SetLocation(pxTBitmap);
  return fLocation == pxTBitmap ? fBitmap : nullptr;
}

TPxCanvas* TPxBitmap::GetCanvas() {
  if (fLocation == pxMemory || fLocation == pxFile) SetLocation(pxTBitmap);
  if (fLocation != pxTBitmap || !fBitmap) return nullptr;
  // The canvas is built around the current fBitmap once and reused by later calls. The image owns
  // it, so callers must not delete it.
  if (!fPxCanvas) fPxCanvas = std::make_unique<TPxCanvas>(fBitmap);
  return fPxCanvas.get();
}

}  // namespace pav
