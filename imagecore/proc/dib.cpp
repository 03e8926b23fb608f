/*
 * Converts between bitmaps and device-independent bitmaps held in memory as a header, a colour
 * table and rows. Writing clips a rectangle, lays out a 40-byte header and stores the rows
 * bottom-up. Reading checks the header and the data length before touching pixels, then takes one
 * of several paths: ordinary RGB and palette rows, packed YUV, CLJR or planar YUV, the YUV ones
 * sharing a single colour conversion. Its result is the bit count of the source, or 0 on failure
 * with the target left empty. Gamma correction works in place on such a block, and two helpers
 * copy system bitmaps.
 */
#include "imagecore/proc/dib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imagecore/container/color.h"
#include "imagecore/container/numbers.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {

// With both sides at most 2^20, products such as stride x height stay far below the 64-bit limit.
constexpr std::int64_t kMaxDibSide = 1 << 20;

// Reading byte by byte gives little-endian values at any alignment. The top byte is widened first
// because shifting it as an int could reach the sign bit.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// The array length of 5 is four characters plus the terminator. The first character goes into the
// low byte, as U32 reads it from a header: "YV12" becomes 0x32315659.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return static_cast<std::uint8_t>(s[0]) | (static_cast<std::uint8_t>(s[1]) << 8) |
         (static_cast<std::uint8_t>(s[2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24);
}

TRGB YUVToRGB(int Y, int U, int V) {
  // Video-range luma is stretched to the full range: with U = V = 128, Y = 16 gives 0 and Y = 235
  // gives 1.164 x 219 = 254.9, so 255. The clamp catches values beyond either end.
  const double y = 1.164 * (Y - 16);
  auto c = [](double v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::nearbyint(v)), 0, 255)); };
  return TRGB{c(y + 2.018 * (U - 128)), c(y - 0.813 * (V - 128) - 0.391 * (U - 128)), c(y + 1.596 * (V - 128))};
}

// Packed YUV layouts: bytes and pixels of a group, the byte of Y, U and V for each pixel.
struct TPackedYUV {
  std::uint32_t fourcc;
  int bytes, pixels;
  // Entry i is the byte offset within a group for pixel i. In UYVY pixel 1 has its Y in byte 3 and
  // shares U in byte 0 and V in byte 2 with pixel 0.
  std::int8_t y[8], u[8], v[8];
  bool reversed;  // rows run the other way
};
constexpr TPackedYUV kPacked[] = {
    {FourCC("UYVY"), 4, 2, {1, 3}, {0, 0}, {2, 2}, false},
    {FourCC("UYNV"), 4, 2, {1, 3}, {0, 0}, {2, 2}, false},
    {FourCC("cyuv"), 4, 2, {1, 3}, {0, 0}, {2, 2}, true},
    {FourCC("YUY2"), 4, 2, {0, 2}, {1, 1}, {3, 3}, false},
    {FourCC("YUNV"), 4, 2, {0, 2}, {1, 1}, {3, 3}, false},
    {FourCC("YVYU"), 4, 2, {0, 2}, {3, 3}, {1, 1}, false},
    {FourCC("IYU1"), 6, 4, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3}, false},
    {FourCC("IYU2"), 3, 1, {1}, {0}, {2}, false},
    {FourCC("Y41P"), 12, 8, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 4, 4, 4, 4}, {2, 2, 2, 2, 6, 6, 6, 6}, true},
    {FourCC("Y211"), 4, 4, {0, 0, 2, 2}, {1, 1, 1, 1}, {3, 3, 3, 3}, false},
};

// Planar layouts: chroma subsampling and whether V comes before U.
struct TPlanarYUV {
  std::uint32_t fourcc;
  // The factor applies in both directions: 2 means one U and one V sample for each 2 x 2 block of
  // pixels.
  int sub;
  bool vFirst;
};
constexpr TPlanarYUV kPlanar[] = {
    {FourCC("YV12"), 2, true}, {FourCC("I420"), 2, false}, {FourCC("IYUV"), 2, false}, {FourCC("YVU9"), 4, true}};

}  // namespace

TPxDIB _CopyBitmaptoDIBEx(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, double DpiX, double DpiY) {
  if (!Bitmap) return {};
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  // Formats without a direct counterpart are converted on a copy, so the caller's bitmap keeps its
  // format. The nested call sees px24RGB and therefore goes no deeper.
  if (f != px1g && f != px8p && f != px8g && f != px24RGB && !Bitmap->IsEmpty()) {
    auto copy = TPxBitmap::CreateCopy(Bitmap);
    copy->SetPixelFormat(px24RGB);
    if (copy->GetPixelFormat() != px24RGB) return {};
    return _CopyBitmaptoDIBEx(copy.get(), x1, y1, x2, y2, DpiX, DpiY);
  }
  const int bits = f == px1g ? 1 : (f == px8p || f == px8g) ? 8 : f == px24RGB ? 24 : 0;
  // A right or bottom edge of 0 stands for the full width or height. Both x2 and y2 are exclusive
  // here.
  if (x2 == 0) x2 = Bitmap->GetWidth();
  if (y2 == 0) y2 = Bitmap->GetHeight();
  x1 = std::clamp(x1, 0, Bitmap->GetWidth());
  y1 = std::clamp(y1, 0, Bitmap->GetHeight());
  // The lower bound is the x1 already clamped, so the width can be 0 but never negative; rows work
  // the same way.
  x2 = std::clamp(x2, x1, Bitmap->GetWidth());
  y2 = std::clamp(y2, y1, Bitmap->GetHeight());
  const int w = bits ? x2 - x1 : 0, h = bits ? y2 - y1 : 0;
  // Each row is padded to a multiple of 32 bits: 5 pixels of 24 bits take 15 bytes and occupy 16.
  const std::int64_t rowLen = PxBitmapRowLen(w, bits, 32);
  // Two or 256 colours of four bytes each; 24-bit data has no table.
  const std::int64_t table = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
  const std::int64_t size = rowLen * h + 44 + table;
  TPxDIB dib;
  try {
    // The zero fill also supplies the header fields not written below, the fourth byte of each
    // 8-bit table entry and the row padding.
    dib.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::uint8_t* p = dib.data();
  Put32(p, 40);
  Put32(p + 4, static_cast<std::uint32_t>(w));
  Put32(p + 8, static_cast<std::uint32_t>(h));
  Put16(p + 12, 1);
  Put16(p + 14, static_cast<std::uint16_t>(bits));
  // Dots per inch become dots per metre, truncated: 96 gives 3779.
  Put32(p + 24, static_cast<std::uint32_t>(static_cast<std::int32_t>(DpiX * 39.3700787)));
  Put32(p + 28, static_cast<std::uint32_t>(static_cast<std::int32_t>(DpiY * 39.3700787)));
  std::uint8_t* t = p + 40;
  if (bits == 1) {
    std::memset(t + 4, 255, 4);  // black, then white (255, 255, 255, 255)
  } else if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      // Grey images get a ramp in which entry i is the grey i, so their bytes can be copied
      // unchanged as indices.
      const TRGB c = f == px8p ? Bitmap->GetPalette(i) : TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
      t[4 * i] = c.b;
      t[4 * i + 1] = c.g;
      t[4 * i + 2] = c.r;
    }
  }
  std::uint8_t* rows = t + table;
  // The header carries a positive height, which means bottom-up storage, so the last row of the
  // rectangle is written first.
  for (int y = y2 - 1, out = 0; y >= y1; --y, ++out) {
    const std::uint8_t* s = Bitmap->GetScanLine(y);
    std::uint8_t* d = rows + out * rowLen;
    // A 1-bit rectangle may start inside a byte, for example at x1 = 3, and needs a bit copy. For
    // the other depths a pixel is one or three whole bytes.
    if (bits == 1)
      PxCopyBits(d, s, 0, x1, w, Bitmap->GetRowLen());
    else
      std::memcpy(d, s + static_cast<std::int64_t>(x1) * (bits / 8), static_cast<std::size_t>(w) * (bits / 8));
  }
  return dib;
}

int PxCopyDIBToBitmap(const std::uint8_t* Dib, std::size_t Size, TPxBitmap* Target, const std::uint8_t* Pixels,
                      std::size_t PixelsSize) {
  if (!Target) return 0;
  // The old image is dropped before anything is checked, so a failure leaves an empty target and
  // not the previous picture.
  Target->FreeImage();
  if (!Dib || Size < 40) return 0;
  const std::uint32_t hdr = U32(Dib);
  // Width and height are signed 32-bit fields. Widening them to 64 bits lets the height be negated
  // below even at the lowest 32-bit value.
  const std::int64_t width = static_cast<std::int32_t>(U32(Dib + 4));
  const std::int64_t rawHeight = static_cast<std::int32_t>(U32(Dib + 8));
  const int bitCount = Dib[14] | (Dib[15] << 8);
  const std::uint32_t comp = U32(Dib + 16);
  const std::uint32_t clrUsed = U32(Dib + 32);
  const std::int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (hdr < 40 || hdr > Size || width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return 0;
  if (clrUsed > 256 && bitCount <= 8) return 0;
  const bool topDown = rawHeight < 0;
  // Only 1-bit data keeps its depth; palette, 16-bit, 32-bit and video data all become px24RGB.
  if (!Target->Allocate(static_cast<int>(width), static_cast<int>(height), bitCount == 1 ? px1g : px24RGB)) return 0;
  // Black is the value of pixels that no branch below writes, such as columns left over from a
  // packed group.
  Target->Fill(0);
  const int w = static_cast<int>(width), h = static_cast<int>(height);

  // Colour table and the start of the rows.
  const std::uint8_t* table = Dib + hdr;
  std::int64_t entries = 0;
  // A colour count of 0 in a palette image means the full table, so 16 entries for 4 bits. In
  // deeper images a table is optional and merely has to be skipped.
  if (bitCount <= 8) entries = clrUsed ? clrUsed : (std::int64_t{1} << bitCount);
  else if (comp <= 3) entries = clrUsed;
  std::int64_t tableBytes = entries * 4;
  // Bit fields: three masks after a 40-byte header (larger headers hold them themselves).
  if ((bitCount == 16 || bitCount == 32) && comp == 3) tableBytes = (hdr == 40 ? 12 : 0) + clrUsed * 4;
  if (hdr + tableBytes > static_cast<std::int64_t>(Size)) {
    Target->FreeImage();
    return 0;
  }
  // Rows may be supplied apart from the header. The length available is then that of the separate
  // buffer, and the later checks use it.
  const std::uint8_t* bits = Pixels ? Pixels : table + tableBytes;
  const std::int64_t avail = Pixels ? static_cast<std::int64_t>(PixelsSize)
                                    : static_cast<std::int64_t>(Size) - hdr - tableBytes;
  // An index past the table gives black instead of reading beyond it: with 3 entries, index 9 is
  // black. Table bytes come in blue, green, red order, the order of TRGB.
  auto colour = [&](std::int64_t i) -> TRGB {
    if (i >= entries) return TRGB{0, 0, 0};
    return TRGB{table[4 * i], table[4 * i + 1], table[4 * i + 2]};
  };
  // Stored row r goes to image row RowOf(r).
  auto rowOf = [&](int r, bool storedTopDown) { return storedTopDown ? r : h - 1 - r; };

  if (comp <= 3) {
    if ((bitCount == 24 && comp != 0) || (bitCount == 32 && comp != 0 && comp != 3)) return bitCount;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
      Target->FreeImage();
      return 0;
    }
    const std::int64_t stride = PxBitmapRowLen(w, bitCount, 32);
    // The length of all rows is tested once, before the first is read, so the loops below need no
    // checks of their own.
    if (stride * h > avail) {
      Target->FreeImage();
      return 0;
    }
    // Without explicit masks 16-bit pixels are 5-5-5, with red in the highest of the 15 bits.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bitCount == 16 && comp == 3)
      for (int i = 0; i < 3; ++i) masks[i] = Size >= 52 ? U32(Dib + 40 + 4 * i) : 0;
    int mbits[3];
    for (int i = 0; i < 3; ++i) mbits[i] = __builtin_popcount(masks[i]);
    auto shift = [](std::uint32_t v, int s) -> std::uint8_t {
      // A negative distance shifts left. This happens for green when green and blue together have
      // fewer than 8 bits: with 3-3-2 it moves up by 3.
      return static_cast<std::uint8_t>(s >= 0 ? (v >> s) : (v << -s));
    };
    // A 1-bit table that lists the lighter colour first: the set bit means that colour.
    const bool invert1 =
        bitCount == 1 && PxRGBToGray(colour(0)) > PxRGBToGray(colour(1));
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* s = bits + r * stride;
      std::uint8_t* d = Target->GetScanLine(rowOf(r, topDown));
      switch (bitCount) {
        case 1: {
          const std::int64_t n = (w + 7) / 8;
          std::memcpy(d, s, static_cast<std::size_t>(n));
          if (invert1) PxInvertBytes(d, n);
          break;
        }
        case 4:
          for (int x = 0; x < w; ++x) {
            // The high half of a byte is the left pixel: byte 0x2A gives entry 2 for x = 0 and
            // entry 10 for x = 1.
            const TRGB c = colour((x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4));
            std::memcpy(d + 3 * x, &c, 3);
          }
          break;
        case 8:
          for (int x = 0; x < w; ++x) {
            const TRGB c = colour(s[x]);
            std::memcpy(d + 3 * x, &c, 3);
          }
          break;
        case 16:
          for (int x = 0; x < w; ++x) {
            const std::uint32_t v = s[2 * x] | (s[2 * x + 1] << 8);
            const int rb = mbits[0], gb = mbits[1], bb = mbits[2];
            // The distances come from the bit counts alone, which assumes masks packed as red,
            // green, blue down to bit 0. For 5-6-5, red moves down by 8, green down by 3 and blue
            // up by 3, so full channels become 248, 252 and 248.
            d[3 * x + 2] = shift(v & masks[0], rb + gb + bb - 8);
            d[3 * x + 1] = shift(v & masks[1], gb + bb - 8);
            d[3 * x] = static_cast<std::uint8_t>(((v & 0xFF) & (masks[2] & 0xFF)) << (8 - bb > 0 ? 8 - bb : 0));
          }
          break;
        case 24:
          // Stored pixels have the same byte order as the target, so only the padding at the row
          // end is left out.
          std::memcpy(d, s, static_cast<std::size_t>(w) * 3);
          break;
        case 32:
          for (int x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
          break;
      }
    }
    return bitCount;
  }

  // Video frames: rows run top to bottom for a positive height.
  for (const TPackedYUV& L : kPacked) {
    if (L.fourcc != comp) continue;
    // Each of a negative height and the reversed flag turns the row order round; both together
    // cancel out.
    const bool storedTopDown = (rawHeight > 0) != L.reversed;
    // Only whole groups are stored and read. At w = 7 a two-pixel layout has 3 groups, and column
    // 6 stays black. These rows have no padding.
    const std::int64_t groups = w / L.pixels, stride = groups * L.bytes;
    if (stride * h > avail) {
      Target->FreeImage();
      return 0;
    }
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* s = bits + r * stride;
      TRGB* d = reinterpret_cast<TRGB*>(Target->GetScanLine(rowOf(r, storedTopDown)));
      for (std::int64_t g = 0; g < groups; ++g, s += L.bytes)
        for (int i = 0; i < L.pixels; ++i) d[g * L.pixels + i] = YUVToRGB(s[L.y[i]], s[L.u[i]], s[L.v[i]]);
    }
    return bitCount;
  }
  if (comp == FourCC("CLJR")) {
    const std::int64_t groups = w / 4, stride = groups * 4;
    if (stride * h > avail) {
      Target->FreeImage();
      return 0;
    }
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* s = bits + r * stride;
      TRGB* d = reinterpret_cast<TRGB*>(Target->GetScanLine(rowOf(r, rawHeight > 0)));
      for (std::int64_t g = 0; g < groups; ++g, s += 4) {
        // Four pixels share 32 bits: V in bits 0..5, U in bits 6..11, then four 5-bit lumas
        // upwards from bit 12, the leftmost pixel lowest.
        const std::uint32_t v = U32(s);
        // 5-bit luma and 6-bit chroma scaled to bytes.
        const int U = ((v >> 6) & 63) << 2, V = (v & 63) << 2;
        for (int i = 0; i < 4; ++i) d[g * 4 + i] = YUVToRGB(((v >> (12 + 5 * i)) & 31) << 3, U, V);
      }
    }
    return bitCount;
  }
  for (const TPlanarYUV& L : kPlanar) {
    if (L.fourcc != comp) continue;
    const std::int64_t cw = w / L.sub, ch = h / L.sub;
    const std::int64_t ySize = static_cast<std::int64_t>(w) * h, cSize = cw * ch;
    if (ySize + 2 * cSize > avail) {
      Target->FreeImage();
      return 0;
    }
    const std::uint8_t* Y = bits;
    // The two chroma planes follow the luma plane. For a 4 x 4 YV12 frame luma takes 16 bytes, V
    // starts at 16 and U at 20.
    const std::uint8_t* U = bits + ySize + (L.vFirst ? cSize : 0);
    const std::uint8_t* V = bits + ySize + (L.vFirst ? 0 : cSize);
    for (int r = 0; r < h; ++r) {
      TRGB* d = reinterpret_cast<TRGB*>(Target->GetScanLine(rowOf(r, rawHeight > 0)));
      const std::int64_t cr = std::min<std::int64_t>(r / L.sub, ch - 1);
      for (int x = 0; x < w; ++x) {
        // Plane sizes round down, so edge pixels of odd images reuse the last sample: at w = 5
        // with sub 2 there are 2 samples, and column 4 takes index 1 instead of 2.
        const std::int64_t cx = std::min<std::int64_t>(x / L.sub, cw - 1);
        // An image smaller than one chroma block has no samples at all and is decoded as grey with
        // the neutral value 128.
        const int u = cw > 0 && ch > 0 ? U[cr * cw + cx] : 128, v = cw > 0 && ch > 0 ? V[cr * cw + cx] : 128;
        d[x] = YUVToRGB(Y[static_cast<std::int64_t>(r) * w + x], u, v);
      }
    }
    return bitCount;
  }
  return bitCount;  // another compression: allocated, black
}

void PxGammaCorrectDIB(TPxDIB& Dib, double Gamma) {
  if (Dib.size() < 40 || Gamma <= 0) return;
  const std::uint8_t* p = Dib.data();
  const std::int64_t w = static_cast<std::int32_t>(U32(p + 4));
  std::int64_t h = static_cast<std::int32_t>(U32(p + 8));
  if (h < 0) h = -h;
  // Only uncompressed 24-bit blocks are corrected; others stay unchanged. The width test also
  // keeps the stride above 0 for the division below.
  if (U32(p + 16) != 0 || (p[14] | (p[15] << 8)) != 24 || w <= 0 || w > kMaxDibSide || h > kMaxDibSide) return;
  std::uint8_t t[256];
  // One table serves all three channels. At Gamma 2 the value 64 becomes 128, while 0 and 255 stay
  // put; a Gamma above 1 brightens.
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<std::uint8_t>(
        std::clamp(static_cast<int>(std::nearbyint(std::pow(i / 255.0, 1 / Gamma) * 255)), 0, 255));
  const std::int64_t stride = PxBitmapRowLen(w, 24, 32);
  // A block shorter than its header claims is corrected only as far as whole rows exist. Rows are
  // expected from byte 40 on, where _CopyBitmaptoDIBEx puts them for 24-bit images.
  const std::int64_t rows = std::min<std::int64_t>(h, (static_cast<std::int64_t>(Dib.size()) - 40) / stride);
  for (std::int64_t r = 0; r < rows; ++r) {
    std::uint8_t* row = Dib.data() + 40 + r * stride;
    for (std::int64_t i = 0; i < w * 3; ++i) row[i] = t[row[i]];
  }
}

void PxCopyTBitmap(TPxSysBitmap* Source, TPxSysBitmap* Target) {
  if (!Source || !Target || Source == Target) return;
  // An empty source makes the target a 1 x 1 bitmap of the same depth, or 24 bits when the source
  // has none.
  if (Source->Width() == 0 || Source->Height() == 0) {
    Target->SetSize(1, 1, Source->BitCount() ? Source->BitCount() : 24);
    return;
  }
  // A target that already has the right shape keeps its buffer. The single block copy below relies
  // on equal size and depth, so a failed SetSize must return first.
  if (Target->Width() != Source->Width() || Target->Height() != Source->Height() ||
      Target->BitCount() != Source->BitCount())
    if (!Target->SetSize(Source->Width(), Source->Height(), Source->BitCount())) return;
  std::memcpy(Target->Bits(), Source->Bits(), static_cast<std::size_t>(Source->RowLen() * Source->Height()));
  std::memcpy(Target->Palette, Source->Palette, sizeof(Source->Palette));
  Target->PaletteCount = Source->PaletteCount;
}

std::unique_ptr<TPxSysBitmap> PxCloneTBitmap(TPxSysBitmap* Source) {
  // The result is never null: for a null Source the copy does nothing and the caller owns a newly
  // constructed TPxSysBitmap.
  auto out = std::make_unique<TPxSysBitmap>();
  PxCopyTBitmap(Source, out.get());
  return out;
}

}  // namespace pav
