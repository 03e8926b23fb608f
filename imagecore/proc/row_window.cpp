/*
 * Serves padded copies of image rows out of a small ring of slots, and copies a finished rectangle
 * from one bitmap into another. Row fills a slot when a row is first asked for and reuses it until
 * another row with the same remainder takes the slot. The returned pointers lead into that shared
 * buffer, so a row can be read only until its slot is refilled.
 */
#include "imagecore/proc/row_window.h"

#include <algorithm>
#include <cstring>

#include "imagecore/container/pixel_format.h"

namespace pav {

void PxCopyRectBack(TPxBitmap* Source, TPxBitmap* Target, int x1, int y1, int x2, int y2) {
  const int bits = Source->GetBitCount();
  if (bits % 8 != 0) {  // bit rows: whole bytes inside, bit by bit at the ends
    for (int y = y1; y < y2; ++y) {
      std::vector<std::uint8_t> s(Source->GetScanLine(y), Source->GetScanLine(y) + Source->GetRowLen());
      std::uint8_t* t = Target->GetScanLine(y);
      for (int x = x1; x < x2; ++x) {
        const std::uint8_t m = PxBitMask[x & 7];
        // Only the bit under the mask changes, so columns outside the rectangle that share a byte
        // with it keep the target's bits.
        t[x >> 3] = static_cast<std::uint8_t>((s[x >> 3] & m) ? (t[x >> 3] | m) : (t[x >> 3] & ~m));
      }
    }
  } else {
    const int bpp = bits / 8;
    for (int y = y1; y < y2; ++y) {
      const std::uint8_t* s = Source->GetScanLine(y);
      std::memcpy(Target->GetScanLine(y) + static_cast<std::int64_t>(x1) * bpp, s + static_cast<std::int64_t>(x1) * bpp,
                  static_cast<std::size_t>(x2 - x1) * bpp);
    }
  }
  Source->UnMapAllRows();
  Target->UnMapAllRows();
}

bool PxClipRect(TPxBitmap* Bitmap, int& x1, int& y1, int& x2, int& y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->GetWidth());
  y2 = std::min(y2, Bitmap->GetHeight());
  return x1 < x2 && y1 < y2;
}

TPxRowWindow::TPxRowWindow(TPxBitmap* Source, int BytesPerPixel, int PadX, int PadY)
    : fSource(Source),
      fBpp(BytesPerPixel),
      fPadX(PadX),
      fWidth(Source->GetWidth()),
      fHeight(Source->GetHeight()),
      fSlots(2 * PadY + 1) {
  fStride = static_cast<std::int64_t>(fWidth + 2 * PadX) * fBpp;
  fData.resize(static_cast<std::size_t>(fStride * fSlots));
  // Row never looks up a negative row, so -1 forces a copy on the first use of each slot.
  fRowOf.assign(static_cast<std::size_t>(fSlots), -1);
}

const std::uint8_t* TPxRowWindow::Row(int y) {
  y = std::clamp(y, 0, fHeight - 1);
  // With PadY 1 there are 3 slots: rows 4, 5 and 6 use slots 1, 2 and 0, and row 7 then overwrites
  // row 4.
  const int slot = y % fSlots;
  std::uint8_t* dst = fData.data() + slot * fStride;
  if (fRowOf[static_cast<std::size_t>(slot)] != y) {
    const std::uint8_t* src = fSource->GetScanLine(y);
    std::memcpy(dst + static_cast<std::int64_t>(fPadX) * fBpp, src, static_cast<std::size_t>(fWidth) * fBpp);
    for (int i = 0; i < fPadX; ++i) {
      std::memcpy(dst + static_cast<std::int64_t>(i) * fBpp, src, static_cast<std::size_t>(fBpp));
      std::memcpy(dst + static_cast<std::int64_t>(fPadX + fWidth + i) * fBpp, src + static_cast<std::int64_t>(fWidth - 1) * fBpp,
                  static_cast<std::size_t>(fBpp));
    }
    fRowOf[static_cast<std::size_t>(slot)] = y;
  }
  return dst + static_cast<std::int64_t>(fPadX) * fBpp;
}

}  // namespace pav
