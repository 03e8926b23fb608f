/*
 * Reads and writes BMP bitmaps and registers both directions as a format. The reader turns the
 * headers into a BmpHeader, fills the I/O parameters from it, checks the declared size against the
 * data present, and then either decodes run-length codes through RleTarget or unpacks plain rows.
 * The writer converts the image to the chosen depth, writes provisional headers, the palette and
 * the rows, and goes back to complete the headers once the sizes are known, so its stream must be
 * able to seek. Results and errors travel in the context objects, not in return values.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/bmp/bmp.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_convert.h"
#include "imagecore/container/numbers.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/pixel_copy.h"

namespace pav {

namespace {

// ---- on-disk structures ----
struct BmpHeader {
  // A dataOffset of 0 means none was given: the pixels are then taken to start right behind the
  // headers and palette.
  std::uint32_t fileSize = 0, dataOffset = 0;
  std::uint32_t headerSize = 0;
  // Held in 64 bits so that negating a top-down height cannot overflow, even for -2147483648.
  std::int64_t width = 0, height = 0;
  bool topDown = false;
  int bitCount = 0;
  std::uint32_t compression = 0, sizeImage = 0;
  std::int32_t xppm = 0, yppm = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool haveMasks = false;
};

// One colour channel of a bit-field pixel, as a byte: the field's top 8 bits, or its bits
// repeated to fill the byte when narrower.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0, width = 0;
  explicit Field(std::uint32_t m = 0) : mask(m) {
    // An absent mask has to leave here, because the search for its lowest set bit would never find
    // one.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    width = PxBitFieldWidth(m);
  }
  std::uint8_t get(std::uint32_t p) const {
    if (!mask) return 0;
    const std::uint32_t v = (p & mask) >> shift;
    // A 10-bit field holding 1023 is shifted right by 2 and gives 255; a 5-bit field is widened by
    // PxExpandBits instead.
    return width >= 8 ? static_cast<std::uint8_t>(v >> (width - 8)) : PxExpandBits(v, width);
  }
};

// ---- RLE decoding into rows of indices (native) or colours ----
struct RleTarget {
  // Where decoded pixels go. With native set, a scan line holds one index byte per pixel;
  // otherwise it holds TRGB triples. The caller must have allocated the bitmap in the matching
  // format, since put() casts the line without a check.
  TPxBitmap& bmp;
  bool native;
  const std::vector<TRGB>& pal;
  bool topDown;
  int W, H;
  std::uint8_t* row(int r) { return bmp.GetScanLine(topDown ? H - 1 - r : r); }
  void put(std::uint8_t* line, int x, std::uint8_t idx) {
    // An index beyond the palette is stored as it stands in a native image, whose unused palette
    // entries the reader sets to black, and becomes black directly in a true colour one.
    if (native)
      line[x] = idx;
    else
      reinterpret_cast<TRGB*>(line)[x] = idx < pal.size() ? pal[idx] : TRGB{0, 0, 0};
  }
  // Used for RLE24 values only. Those come with 24 bits per pixel, where native is false, so the
  // line does hold TRGB.
  void put(std::uint8_t* line, int x, TRGB c) { reinterpret_cast<TRGB*>(line)[x] = c; }
};

// Decodes RLE4, RLE8 or OS/2 RLE24 codes (bits 4, 8 or 24: a run's value and an absolute
// pixel are then three bytes, blue first); true when an end-of-bitmap code or the top row ended
// the data.
bool decodeRLE(const std::vector<std::uint8_t>& d, int rleBits, RleTarget& t, TPxCodecProgress& rep) {
  const bool rle4 = rleBits == 4, rle24 = rleBits == 24;
  int r = t.H - 1, x = 0;
  std::size_t i = 0;
  std::uint8_t* line = t.row(r);
  auto emit = [&](auto value) {
    // Codes past the row's end are dropped: writers pad rows to even or 4-pixel lengths, and
    // letting the padding land in the last column would overwrite a real pixel.
    if (x < t.W) t.put(line, x, value);
    // The column advances even for dropped pixels, so the rest of an overlong run stays outside
    // the row.
    ++x;
  };
  auto bgr = [&](std::size_t at) { return TRGB{d[at], d[at + 1], d[at + 2]}; };
  // Each code is at least two bytes, so a single byte left over ends the loop.
  while (i + 1 < d.size()) {
    const std::uint8_t n = d[i], v = d[i + 1];
    if (n > 0 && rle24) {
      // An RLE24 run takes four bytes, the count and one colour, so the two-byte step used for the
      // other depths does not apply.
      if (i + 4 > d.size()) return false;
      const TRGB c = bgr(i + 1);
      i += 4;
      for (int k = 0; k < n; ++k) emit(c);
      continue;
    }
    i += 2;
    if (n > 0) {
      // An RLE4 run alternates the two halves of its byte, high half first: count 5 with 0x12
      // gives 1, 2, 1, 2, 1.
      for (int k = 0; k < n; ++k) emit(rle4 ? ((k & 1) ? v & 15 : v >> 4) : v);
      continue;
    }
    if (v == 0) {  // end of line
      // Moving above the top row counts as a proper end, so a file without an end-of-bitmap code
      // is still complete.
      if (--r < 0) return true;
      x = 0;
      line = t.row(r);
      // A stop requested through the progress object also returns true, which keeps it from being
      // reported as truncated data.
      if (!rep.Step(t.H - r)) return true;
    } else if (v == 1) {
      return true;
    } else if (v == 2) {
      // A delta code moves right and towards later rows without drawing. The column is not reset,
      // and the skipped pixels keep the fill the caller laid down.
      if (i + 2 > d.size()) return false;
      x += d[i];
      r -= d[i + 1];
      i += 2;
      if (r < 0) return true;
      line = t.row(r);
    } else {
      // An absolute block holds v literal pixels, with v at least 3 because 0 to 2 are the codes
      // above. Five RLE4 pixels take 3 bytes, three RLE24 pixels take 9.
      const std::size_t bytes = rle4 ? (v + 1) / 2 : rle24 ? std::size_t(v) * 3 : v;
      if (i + bytes > d.size()) return false;
      if (rle24)
        for (int k = 0; k < v; ++k) emit(bgr(i + 3 * std::size_t(k)));
      else
        for (int k = 0; k < v; ++k) emit(rle4 ? ((k & 1) ? d[i + k / 2] & 15 : d[i + k / 2] >> 4) : d[i + k]);
      // Absolute blocks are padded to an even length. The pad byte is not part of the length
      // check, so data that ends without it is accepted.
      i += bytes + (bytes & 1);
    }
  }
  // The codes ran out without an end mark. That is tolerated when the last row, r = 0, had been
  // reached, even if it is only partly filled.
  return r <= 0;
}

// Tells whether depth and compression fail to go together: 4 bits allow RLE4 (2), 8 bits RLE8 (1),
// and 16 and 32 bits colour masks (3). Compression 6 has already been turned into 3 by the reader,
// and RLE24 is accepted before this is asked.
bool unsupportedCompression(int bits, std::uint32_t c) {
  switch (bits) {
    case 1:
    case 2:  // Windows CE
      return c != 0;
    case 24:
      return c != 0;
    case 4:
      return c != 0 && c != 2;
    case 8:
      return c != 0 && c != 1;
    case 16:
    case 32:
      return c != 0 && c != 3;
    default:
      return true;
  }
}

}  // namespace

// Checks for the letters "BM", read as a little-endian word, and leaves the stream two bytes
// further on. A bitmap without a file header is not recognised by this test.
bool BMPTryImageStream(TStream& Stream) {
  std::uint8_t b[2];
  return Stream.Read(b, 2) == 2 && PxGetLE16(b) == 0x4D42;
}

// Parses the headers in order, publishes what they say in ctx.Params, and only then checks whether
// the pixels can be read. A preview therefore gets its dimensions and palette without a bitmap
// being allocated. Data that ends early is reported through Incomplete and keeps the rows read so
// far.
void BMPReadImageStream(TPxReadContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  // Offsets in the file header count from here, not from the beginning of the stream, so a bitmap
  // embedded in a larger stream can be read.
  const std::int64_t start = s.GetPosition();
  const std::int64_t streamEnd = s.GetSize();
  BmpHeader h;
  std::int64_t blockSize = ctx.DataLength;
  if (ctx.IsDIB || P.IsResource) {
    // A DIB or resource has no file header to state a size, so the stream's size stands in, capped
    // to what the 32-bit field can hold.
    h.fileSize = static_cast<std::uint32_t>(std::min<std::int64_t>(streamEnd, UINT32_MAX));
  } else {
    std::uint8_t fh[14];
    if (PxReadUpTo(s, fh, 14) < 14) return ctx.Fail("the file header is truncated");
    if (PxGetLE16(fh) != 0x4D42) return ctx.Fail("not a BMP file (no \"BM\" signature)");
    h.fileSize = PxGetLE32(fh + 2);
    h.dataOffset = PxGetLE32(fh + 10);
  }
  // A length given by the caller comes first; without one, the size from the file header bounds
  // the data.
  if (blockSize < 1 && h.fileSize > 0) blockSize = h.fileSize;

  // Zeroed because a header may be as short as 16 bytes: the fields it lacks then read as 0,
  // meaning no compression and a palette of full length.
  std::uint8_t hb[64] = {};
  if (PxReadUpTo(s, hb, 4) < 4) return ctx.Fail("the bitmap header is truncated");
  h.headerSize = PxGetLE32(hb);
  const std::int64_t headerAt = s.GetPosition() - 4;
  P.FreeColorMap();
  std::vector<TRGB> pal;
  // The 12-byte OS/2 header has 16-bit dimensions and no colour count, so its palette always has
  // 2^bits entries, of three bytes each.
  if (h.headerSize == 12) {
    if (PxReadUpTo(s, hb + 4, 8) < 8) return ctx.Fail("the bitmap header is truncated");
    P.BMP_Version = ioBMP_BMOS2V1;
    h.width = PxGetLE16(hb + 4);
    h.height = PxGetLE16(hb + 6);
    h.bitCount = PxGetLE16(hb + 10);
    h.xppm = h.yppm = 0;
    if (h.bitCount >= 1 && h.bitCount <= 8) {
      const int n = 1 << h.bitCount;
      std::vector<std::uint8_t> raw(3 * n);
      if (PxReadUpTo(s, raw.data(), 3 * n) < 3 * n) return ctx.Fail("the palette is truncated");
      for (int i = 0; i < n; ++i) pal.push_back(TRGB{raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]});
    }
  } else {
    // Sixteen bytes is the least that reaches the bit count at offset 14. The second test keeps
    // the seek past a long header inside the stream.
    if (h.headerSize < 16 || headerAt + h.headerSize > streamEnd)
      return ctx.Fail("wrong bitmap header size " + std::to_string(h.headerSize));
    const std::uint32_t keep = std::min<std::uint32_t>(64, h.headerSize);
    if (PxReadUpTo(s, hb + 4, keep - 4) < keep - 4) return ctx.Fail("the bitmap header is truncated");
    // Only the first 64 bytes are kept. For a 124-byte header the stream moves on over the other
    // 60, so that the palette is read from the right place.
    if (h.headerSize > 64) s.SetPosition(headerAt + h.headerSize);
    P.BMP_Version = h.headerSize == 64 ? ioBMP_BMOS2V2 : h.headerSize == 40 ? ioBMP_BM3 : ioBMP_BM;
    h.width = static_cast<std::int32_t>(PxGetLE32(hb + 4));
    h.height = static_cast<std::int32_t>(PxGetLE32(hb + 8));
    if (h.height < 0) h.height = -h.height, h.topDown = true;
    h.bitCount = PxGetLE16(hb + 14);
    h.compression = PxGetLE32(hb + 16);
    h.sizeImage = PxGetLE32(hb + 20);
    h.xppm = static_cast<std::int32_t>(PxGetLE32(hb + 24));
    h.yppm = static_cast<std::int32_t>(PxGetLE32(hb + 28));
    h.clrUsed = PxGetLE32(hb + 32);
    // An implausible colour count falls back to the full palette, which also limits the palette
    // buffer to 256 entries of 4 bytes, 1024 bytes.
    if (h.clrUsed > 256) h.clrUsed = 0;
    if (h.bitCount >= 1 && h.bitCount <= 8) {
      const std::uint32_t n = h.clrUsed ? h.clrUsed : 1u << h.bitCount;
      std::vector<std::uint8_t> raw(4 * n);
      if (PxReadUpTo(s, raw.data(), 4 * n) < std::int64_t(4 * n)) return ctx.Fail("the palette is truncated");
      for (std::uint32_t i = 0; i < n; ++i) pal.push_back(TRGB{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]});
    }
    if (h.compression == 3 || h.compression == 6) {
      // V2 and later headers hold the masks themselves; a 40-byte header has them behind it.
      if (h.headerSize >= 52) {
        for (int i = 0; i < 3; ++i) h.masks[i] = PxGetLE32(hb + 40 + 4 * i);
        if (h.headerSize >= 56) h.masks[3] = PxGetLE32(hb + 52);
      } else {
        std::uint8_t m[16];
        // Compression 6 brings a fourth mask for alpha, hence 16 bytes instead of 12. After this
        // block both kinds are treated as compression 3.
        const int n = h.compression == 6 ? 16 : 12;
        if (PxReadUpTo(s, m, n) < n) return ctx.Fail("the colour masks are truncated");
        for (int i = 0; i < n / 4; ++i) h.masks[i] = PxGetLE32(m + 4 * i);
      }
      h.haveMasks = true;
      h.compression = 3;
    }
  }
  P.SetDpiX(PxFileDpiFromPpm(h.xppm, gs.DefaultDPIX));
  P.SetDpiY(PxFileDpiFromPpm(h.yppm, gs.DefaultDPIY));
  P.SetColorMap(pal.data(), static_cast<int>(pal.size()));
  // A negated height can reach 2147483648, one more than an int holds, so the value is clamped
  // before the cast.
  P.Width = P.OriginalWidth = static_cast<int>(std::min<std::int64_t>(h.width, INT_MAX));
  P.Height = P.OriginalHeight = static_cast<int>(std::min<std::int64_t>(h.height, INT_MAX));
  P.SetImageCount(1);
  if (h.compression == 0 || h.compression == 3) P.BMP_Compression = ioBMP_UNCOMPRESSED;
  // Compression 4 is RLE24 in an OS/2 2.x header (16 to 64 bytes), JPEG in a Windows one.
  const bool os2v2 = h.headerSize >= 16 && h.headerSize <= 64 && h.headerSize != 40 && h.headerSize != 52 &&
                     h.headerSize != 56;
  const bool rle24 = h.compression == 4 && h.bitCount == 24 && os2v2;
  const bool rle = h.compression == 1 || h.compression == 2 || rle24;
  if (rle) P.BMP_Compression = ioBMP_RLE;
  switch (h.bitCount) {
    case 1: P.BitsPerSample = 1, P.SamplesPerPixel = 1; break;
    case 2: P.BitsPerSample = 2, P.SamplesPerPixel = 1; break;
    case 4: P.BitsPerSample = 4, P.SamplesPerPixel = 1; break;
    case 8: P.BitsPerSample = 8, P.SamplesPerPixel = 1; break;
    case 16: P.BitsPerSample = 5, P.SamplesPerPixel = 3; break;
    case 24: P.BitsPerSample = 8, P.SamplesPerPixel = 3; break;
    case 32: P.BitsPerSample = 8, P.SamplesPerPixel = 4; break;
    default: break;
  }

  if (h.width < 0) return ctx.Fail("negative image width " + std::to_string(h.width));
  if (!rle24 && unsupportedCompression(h.bitCount, h.compression))
    return ctx.Fail("unsupported layout: " + std::to_string(h.bitCount) + " bits with compression " +
                    std::to_string(h.compression));
  if (h.dataOffset > 0) {
    // An image without pixels may have its offset at the very end of the file, so only images with
    // a real area are rejected.
    if (start + h.dataOffset >= streamEnd && h.width > 0 && h.height > 0)
      return ctx.Fail("the pixel data offset " + std::to_string(h.dataOffset) + " lies past the end of the file");
    s.SetPosition(start + h.dataOffset);
  }
  const std::int64_t pos = s.GetPosition();
  // Counts the bytes available for pixels: with a block of 1000 bytes and pixels at offset 54, L
  // is 946. The header's image size is used only when no block size is known, and the next line
  // limits both to what the stream still holds.
  std::int64_t L = blockSize >= 1 ? blockSize - (pos - start) : h.sizeImage;
  L = std::max<std::int64_t>(0, std::min(L, streamEnd - pos));
  // An image of zero width or height ends here too, with its parameters set and no error.
  if (ctx.Preview || h.width == 0 || h.height == 0) return;

  const int W = static_cast<int>(h.width), H = static_cast<int>(h.height);
  // A 1-bit file is read as bits when its two colours are black and white; other colours are
  // kept as a palette (or true colour) image.
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  // A palette of fewer than two colours is treated as black and white as well.
  const bool bits = h.bitCount == 1 && (pal.size() < 2 || (pal[0] == black && pal[1] == white) ||
                                        (pal[0] == white && pal[1] == black));
  const bool native = P.IsNativePixelFormat && h.bitCount <= 8 && !bits;
  const TPxPixelFormat fmt = bits ? px1g : native ? px8p : px24RGB;
  std::string why;
  // Checked once for the depth in memory and once for the depth in the file, since either can be
  // the larger: a 1-bit file may grow to 24 bits, while a 32-bit file shrinks to 24.
  if (!PxCheckImageSize(W, H, PxPixelFormatBitCount[fmt], &why) || !PxCheckImageSize(W, H, h.bitCount, &why))
    return ctx.Fail(why);
  // Run-length codes give at most 255 pixels for two bytes; plain rows are there byte for byte.
  const std::int64_t pixelBytes = rle ? std::int64_t(W) * H : PxBitmapRowLen(W, h.bitCount, 32) * H;
  // At 255 pixels for two bytes, one byte of codes yields just under 128 pixels. This check runs
  // before the allocation, so a tiny file cannot claim a huge image.
  if (!PxDataCanFill(pixelBytes, L, rle ? 128 : 1, &why)) {
    // The file may hold the bytes while its header's own size field, which bounds the data, is
    // smaller: that field is then the fault, not a missing end.
    if (ctx.DataLength < 1 && blockSize == std::int64_t(h.fileSize) && streamEnd - pos > L)
      why = "the file header gives the file's size as " + std::to_string(h.fileSize) + " bytes, which leaves " +
            std::to_string(L) + " for the " + std::to_string(pixelBytes) + " bytes of pixels it declares (the file has " +
            std::to_string(streamEnd - start) + " bytes)";
    return ctx.Fail(why);
  }
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(W, H, fmt)) return ctx.Fail("not enough memory for a " + std::to_string(W) + " x " +
                                                std::to_string(H) + " image");
  if (native) {
    // All 256 entries are set, so an index beyond the file's own palette shows as black.
    for (int i = 0; i < 256; ++i) bmp.SetPalette(i, i < int(pal.size()) ? pal[i] : TRGB{0, 0, 0});
    bmp.SetPaletteUsed(1 << h.bitCount);
  }
  auto target = [&](std::int64_t k) { return static_cast<int>(h.topDown ? k : H - 1 - k); };
  auto colour = [&](unsigned idx) { return idx < pal.size() ? pal[idx] : TRGB{0, 0, 0}; };
  TPxCodecProgress rep(ctx.Progress, H);

  if (rle) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(L));
    // Shrunk to the bytes really read, so the decoder never takes the zeros of a short read for
    // codes.
    data.resize(static_cast<std::size_t>(PxReadUpTo(s, data.data(), L)));
    // Pixels the codes skip are index 0, as they are on screen.
    for (int y = 0; y < H; ++y) {
      auto* line = bmp.GetScanLine(y);
      if (native)
        std::memset(line, 0, bmp.GetRowLen());
      else
        for (int x = 0; x < W; ++x) reinterpret_cast<TRGB*>(line)[x] = colour(0);
    }
    RleTarget t{bmp, native, pal, h.topDown, W, H};
    rep.Step(0);
    if (!decodeRLE(data, h.bitCount == 24 ? 24 : h.compression == 2 ? 4 : 8, t, rep) && !ctx.Aborted())
      ctx.Incomplete("the compressed data ends before the last row");
    return;
  }

  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which gives 4 units
  // or 16 bytes.
  const std::int64_t rowLen = ((static_cast<std::int64_t>(W) * h.bitCount + 31) / 32) * 4;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(rowLen));
  // Without masks in the file, 16-bit pixels are split 5-5-5 and the wider ones have one byte per
  // colour with blue lowest.
  const Field fr(h.haveMasks ? h.masks[0] : h.bitCount == 16 ? 0x7C00 : 0xFF0000);
  const Field fg(h.haveMasks ? h.masks[1] : h.bitCount == 16 ? 0x03E0 : 0xFF00);
  const Field fb(h.haveMasks ? h.masks[2] : h.bitCount == 16 ? 0x001F : 0xFF);
  // With the usual byte layout the colours can be copied directly instead of being extracted
  // through the masks.
  const bool plain32 = h.bitCount == 32 && (!h.haveMasks || (fr.mask == 0xFF0000 && fg.mask == 0xFF00 && fb.mask == 0xFF));
  std::uint32_t alphaMask = h.masks[3];
  // With no alpha mask given, the top byte is taken as alpha, provided no colour uses it.
  if (h.bitCount == 32 && !alphaMask && !((fr.mask | fg.mask | fb.mask) >> 24)) alphaMask = 0xFF000000;
  // A mask that shares bits with a colour cannot be alpha, so it is dropped and no mask image is
  // made.
  if ((fr.mask | fg.mask | fb.mask) & alphaMask) alphaMask = 0;
  const Field fa(alphaMask);
  TPxBitmap* mask = nullptr;
  bool allZero = true, allFull = true;
  if (h.bitCount == 32 && !ctx.IgnoreAlpha && alphaMask) {
    ctx.Mask = TPxBitmap::CreateSized(W, H, px8g);
    if (!ctx.Mask || ctx.Mask->IsEmpty()) return ctx.Fail("not enough memory for the alpha channel");
    ctx.Mask->Fill(255);
    mask = ctx.Mask.get();
  }
  for (std::int64_t k = 0; k < H; ++k) {
    if (!rep.Step(k)) return;
    const int y = target(k);
    auto* line = bmp.GetScanLine(y);
    const auto got = PxReadUpTo(s, buf.data(), rowLen);
    if (got < rowLen) {
      // The data ends early: the rows not in the file are zero.
      for (std::int64_t j = k; j < H; ++j) std::memset(bmp.GetScanLine(target(j)), 0, bmp.GetRowLen());
      if (mask) ctx.Mask.reset(), mask = nullptr;
      ctx.Incomplete("the pixel data ends at row " + std::to_string(k) + " of " + std::to_string(H));
      break;
    }
    switch (h.bitCount) {
      case 1:
        if (bits) {
          // Both sides are packed bits but may pad their rows differently, so the shorter length
          // is copied.
          std::memcpy(line, buf.data(), static_cast<std::size_t>(std::min<std::int64_t>(rowLen, bmp.GetRowLen())));
          break;
        }
        for (int x = 0; x < W; ++x) {
          const unsigned idx = (buf[x >> 3] & PxBitMask[x & 7]) ? 1 : 0;
          if (native)
            line[x] = static_cast<std::uint8_t>(idx);
          else
            reinterpret_cast<TRGB*>(line)[x] = colour(idx);
        }
        break;
      case 2:
        for (int x = 0; x < W; ++x) {
          // Four pixels share a byte, leftmost in the top bits: x = 5 is in byte 1 with a shift of
          // 4.
          const unsigned idx = (buf[x >> 2] >> (6 - 2 * (x & 3))) & 3;
          if (native)
            line[x] = static_cast<std::uint8_t>(idx);
          else
            reinterpret_cast<TRGB*>(line)[x] = colour(idx);
        }
        break;
      case 4:
        for (int x = 0; x < W; ++x) {
          const unsigned idx = (x & 1) ? buf[x / 2] & 15 : buf[x / 2] >> 4;
          if (native)
            line[x] = static_cast<std::uint8_t>(idx);
          else
            reinterpret_cast<TRGB*>(line)[x] = colour(idx);
        }
        break;
      case 8:
        if (native)
          std::memcpy(line, buf.data(), W);
        else
          for (int x = 0; x < W; ++x) reinterpret_cast<TRGB*>(line)[x] = colour(buf[x]);
        break;
      case 16:
        for (int x = 0; x < W; ++x) {
          const std::uint32_t p = PxGetLE16(&buf[2 * x]);
          reinterpret_cast<TRGB*>(line)[x] = TRGB{fb.get(p), fg.get(p), fr.get(p)};
        }
        break;
      case 24:
        // The file's blue, green, red order is that of TRGB, so the row is copied whole, leaving
        // out its padding.
        std::memcpy(line, buf.data(), static_cast<std::size_t>(W) * 3);
        break;
      case 32: {
        auto* d = reinterpret_cast<TRGB*>(line);
        std::uint8_t* m = mask ? mask->GetScanLine(y) : nullptr;
        for (int x = 0; x < W; ++x) {
          const std::uint8_t* q = &buf[4 * x];
          if (plain32) {
            d[x] = TRGB{q[0], q[1], q[2]};
          } else {
            const std::uint32_t p = PxGetLE32(q);
            d[x] = TRGB{fb.get(p), fg.get(p), fr.get(p)};
          }
          if (m) {
            const std::uint8_t a = fa.get(PxGetLE32(q));
            m[x] = a;
            // These two flags note whether the channel carries any information; they are evaluated
            // after the last row.
            allZero &= a == 0;
            allFull &= a == 255;
          }
        }
        break;
      }
    }
  }
  // In a px1g image a set bit is white. A file whose palette begins with white has the opposite
  // meaning, so each byte is inverted: 0xF0 becomes 0x0F.
  if (bits && pal.size() == 2 && pal[0] == white && pal[1] == black)
    for (int y = 0; y < H; ++y) {
      auto* line = bmp.GetScanLine(y);
      for (std::int64_t i = 0; i < bmp.GetRowLen(); ++i) line[i] = static_cast<std::uint8_t>(~line[i]);
    }
  // An alpha channel that is 0 throughout is usually just an unused fourth byte and would hide the
  // whole image; one that is 255 throughout says nothing. Both are dropped.
  if (mask && (allZero || allFull)) ctx.Mask.reset();
}

// ---------------------------------------------------------------------------------------------
// Writing

std::vector<std::uint8_t> BMPEncodeRLE8Row(const std::uint8_t* px, int W) {
  // Encodes one row of indices, ending with the end-of-line code. Pixels from lit up to pos are
  // waiting to be written as literals, and a run of two or more equal pixels flushes them first.
  // For 7 7 7 1 2 3 the result is 3 7, then 0 3 1 2 3 0 with its pad byte, then 0 0.
  std::vector<std::uint8_t> out;
  int pos = 0, lit = 0;
  auto flush = [&](int end) {
    while (lit < end) {
      const int a = std::min(end - lit, 255);
      // One or two literals must be written as runs of length 1, because 0 1 and 0 2 mean end of
      // bitmap and delta, not absolute blocks.
      if (a == 1) {
        out.insert(out.end(), {1, px[lit]});
      } else if (a == 2) {
        out.insert(out.end(), {1, px[lit], 1, px[lit + 1]});
      } else {
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(a));
        out.insert(out.end(), px + lit, px + lit + a);
        if (a & 1) out.push_back(0);
      }
      lit += a;
    }
  };
  while (pos < W) {
    // Keeps the backlog short: at 256 waiting pixels, flush writes a block of 255 and a single
    // pixel.
    if (pos - lit > 255) flush(pos);
    if (pos + 1 < W && px[pos] == px[pos + 1]) {
      flush(pos);
      // The length has to fit one byte, so 300 equal pixels become runs of 255 and 45.
      int run = 2;
      while (pos + run < W && px[pos + run] == px[pos] && run < 255) ++run;
      out.insert(out.end(), {static_cast<std::uint8_t>(run), px[pos]});
      pos += run;
      // The run is already written, so the literals start anew behind it.
      lit = pos;
    } else {
      ++pos;
    }
  }
  flush(W);
  out.insert(out.end(), {0, 0});
  return out;
}

// Works like BMPEncodeRLE8Row, with two pixels to a byte. Only the low 4 bits of each index count,
// in comparisons as well as in the output.
std::vector<std::uint8_t> BMPEncodeRLE4Row(const std::uint8_t* px, int W) {
  std::vector<std::uint8_t> out;
  int pos = 0, lit = 0;
  auto n4 = [&](int i) { return static_cast<std::uint8_t>(px[i] & 15); };
  auto flush = [&](int end) {
    while (lit < end) {
      const int a = std::min(end - lit, 255);
      if (a == 1) {
        out.insert(out.end(), {1, static_cast<std::uint8_t>(n4(lit) << 4)});
      } else if (a == 2) {
        // Two different pixels fit a single run because its two halves alternate: 3 and 9 become
        // 2, 0x39.
        out.insert(out.end(), {2, static_cast<std::uint8_t>(n4(lit) << 4 | n4(lit + 1))});
      } else {
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(a));
        const int bytes = (a + 1) / 2;
        for (int b = 0; b < bytes; ++b) {
          const int i = lit + 2 * b;
          // With an odd number of literals the last low half stays 0; the count byte tells the
          // reader to ignore it.
          out.push_back(static_cast<std::uint8_t>(n4(i) << 4 | (i + 1 < lit + a ? n4(i + 1) : 0)));
        }
        // Five pixels fill 3 bytes and need one more, since absolute blocks must have an even
        // length.
        if (bytes & 1) out.push_back(0);
      }
      lit += a;
    }
  };
  while (pos < W) {
    if (pos - lit > 255) flush(pos);
    if (pos + 1 < W && n4(pos) == n4(pos + 1)) {
      flush(pos);
      int run = 2;
      while (pos + run < W && n4(pos + run) == n4(pos) && run < 255) ++run;
      // Multiplying by 17 copies the index into both halves: 10 becomes 170, which is 0xAA.
      out.insert(out.end(), {static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(n4(pos) * 17)});
      pos += run;
      lit = pos;
    } else {
      ++pos;
    }
  }
  flush(W);
  out.insert(out.end(), {0, 0});
  return out;
}

// Settles the depth and palette first, then writes headers, palette and rows. A conversion result
// is owned by `copy`, while src and fmt are updated to match, so the code after it need not know
// whether one took place.
void BMPWriteImageStream(TPxWriteContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  TPxBitmap* src = &ctx.Bitmap;
  bool* ab = ctx.Progress.Aborting;
  bool localAbort = false;
  // A local flag stands in when the caller supplies none, so the writes and checks below can rely
  // on ab being set.
  if (!ab) ab = &localAbort;
  const int W = src->GetWidth(), H = src->GetHeight();
  // A requested depth of 1 or 4 bits wins over everything else; then one sample per pixel gives 8
  // bits, an alpha channel 32, and the rest 24.
  int bits = P.BitsPerSample == 1 || P.BitsPerSample == 4 ? P.BitsPerSample
             : P.SamplesPerPixel == 1                     ? 8
             : src->GetHasAlphaChannel()                  ? 32
                                                          : 24;
  auto fmt = src->GetPixelFormat();
  std::unique_ptr<TPxBitmap> copy;

  // Rows of palette indices for 1, 4 and 8 bits, from the palette the image already has.
  std::vector<TRGB> pal;
  if (bits == 1) {
    pal = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (fmt != px1g) {
      // Two colours keep theirs as the colour table; more become black and white.
      copy = PxCodecTo1Bit(*src, &pal[0], &pal[1], true);
      if (!copy) return ctx.Fail("not enough memory to convert the image");
      src = copy.get();
      fmt = px1g;
    }
  } else if (bits <= 8) {
    const int n = 1 << bits;
    if (fmt != px8p && fmt != px8g && fmt != px1g) {
      // A colour image of few colours (a palette source read as true colour) keeps them.
      std::unique_ptr<TPxBitmap> rgb;
      // The reduction to a palette is given true colour pixels, so other formats pass through a
      // 24-bit copy first.
      if (fmt != px24RGB && !(rgb = PxCopyAs24Bit(*src))) return ctx.Fail("not enough memory to convert the image");
      copy = PxCodecToPalette(rgb ? *rgb : *src, bits, false);
      if (!copy) return ctx.Fail("not enough memory to convert the image");
      src = copy.get();
      fmt = px8p;
    }
    if (fmt == px8p) {
      for (int i = 0; i < n; ++i) pal.push_back(src->GetPalette(i));
    } else if (fmt == px8g) {
      for (int i = 0; i < n; ++i) {
        // For 16 colours the greys are 0, 16, ... 240; for 256 the value is the index itself. The
        // rows below scale grey pixels to match: 200 * 16 / 256 gives index 12, shown as 192.
        const auto v = static_cast<std::uint8_t>(256 / n * i);
        pal.push_back(TRGB{v, v, v});
      }
    } else {  // px1g
      // A bit image uses entries 0 and 1 only, but the table is filled up to the size its depth
      // calls for.
      pal.assign(n, TRGB{0, 0, 0});
      pal[1] = TRGB{255, 255, 255};
    }
  } else if (fmt != px24RGB) {
    copy = PxCopyAs24Bit(*src);
    if (!copy) return ctx.Fail("not enough memory to convert the image");
    src = copy.get();
  }
  P.SetColorMap(pal.data(), static_cast<int>(pal.size()));
  const bool os2 = P.BMP_Version == ioBMP_BMOS2V1;
  // The OS/2 1.x header has no compression field, and there are codes for 4 and 8 bits only. In
  // other cases the rows are written plain, without an error.
  const bool rle = !os2 && P.BMP_Compression == ioBMP_RLE && (bits == 4 || bits == 8);

  const std::int64_t start = s.GetPosition();
  std::uint8_t fh[14] = {'B', 'M'};
  const std::uint32_t hsize = os2 ? 12 : P.BMP_Version == ioBMP_BMOS2V2 ? 64 : 40;
  std::uint8_t ih[64] = {};
  // Fills the info header in ih. It is called twice, with zeros to reserve the space and again
  // when the size of the pixel data is known; hsize stays the same, so the second version covers
  // the first exactly.
  auto fillInfo = [&](int bitCount, std::uint32_t sizeImage) {
    PxPutLE32(ih, hsize);
    if (os2) {
      PxPutLE16(ih + 4, W), PxPutLE16(ih + 6, H), PxPutLE16(ih + 8, 1), PxPutLE16(ih + 10, bitCount);
      return;
    }
    PxPutLE32(ih + 4, W), PxPutLE32(ih + 8, H), PxPutLE16(ih + 12, 1), PxPutLE16(ih + 14, bitCount);
    PxPutLE32(ih + 16, rle ? (bits == 4 ? 2 : 1) : 0);
    PxPutLE32(ih + 20, sizeImage);
    PxPutLE32(ih + 24, PxDpiToPpm(P.DpiX()));
    PxPutLE32(ih + 28, PxDpiToPpm(P.DpiY()));
    PxPutLE32(ih + 32, bits <= 8 ? 1u << bits : 0);
    PxPutLE32(ih + 36, bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : bits == 24 ? 16777216 : 1);
  };
  // This header stores its dimensions in 16 bits. The test comes before the first write, so
  // nothing reaches the stream when it fails.
  if (os2 && (W > 0xFFFF || H > 0xFFFF)) return ctx.Fail("the image is too large for an OS/2 1.x bitmap");
  fillInfo(0, 0);
  PxSafeStreamWrite(s, ab, fh, 14);
  PxSafeStreamWrite(s, ab, ih, hsize);
  for (const auto& c : pal) {
    const std::uint8_t e[4] = {c.b, c.g, c.r, 0};
    PxSafeStreamWrite(s, ab, e, os2 ? 3 : 4);
  }
  const std::int64_t dataAt = s.GetPosition();
  const std::int64_t rowLen = ((static_cast<std::int64_t>(W) * bits + 31) / 32) * 4;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(rowLen));
  std::vector<std::uint8_t> idx(bits <= 8 ? W : 0);
  TPxCodecProgress rep(ctx.Progress, H);
  for (int k = 0; k < H && !*ab; ++k) {
    if (!rep.Step(k)) break;
    // The height is written as a positive number, which means bottom-up, so the last scan line
    // goes first.
    const int y = H - 1 - k;
    const std::uint8_t* line = src->GetScanLine(y);
    // Needed for each row: the 4-bit case ORs its halves into the buffer, and the padding bytes
    // have to be zero.
    std::fill(row.begin(), row.end(), 0);
    if (bits == 1) {
      std::memcpy(row.data(), line, static_cast<std::size_t>(std::min<std::int64_t>(rowLen, src->GetRowLen())));
    } else if (bits <= 8) {
      const int n = 1 << bits;
      for (int x = 0; x < W; ++x) {
        const unsigned v = fmt == px1g ? ((line[x >> 3] & PxBitMask[x & 7]) ? 1 : 0)
                           : fmt == px8g && bits == 4 ? line[x] * n / 256
                                                      : line[x];
        // Happens only for a palette image saved with 4 bits that uses an index above 15, as 8-bit
        // indices always fit.
        if (v >= unsigned(n)) return ctx.Fail("palette index " + std::to_string(v) + " does not fit 4 bits");
        idx[x] = static_cast<std::uint8_t>(v);
      }
      if (rle) {
        const auto codes = bits == 4 ? BMPEncodeRLE4Row(idx.data(), W) : BMPEncodeRLE8Row(idx.data(), W);
        PxSafeStreamWrite(s, ab, codes.data(), static_cast<std::int64_t>(codes.size()));
        // Encoded rows vary in length and carry their own end mark, so they skip the write of the
        // fixed-length row below.
        continue;
      }
      if (bits == 8)
        std::memcpy(row.data(), idx.data(), W);
      else
        for (int x = 0; x < W; ++x) row[x / 2] |= (x & 1) ? idx[x] : idx[x] << 4;
    } else if (bits == 24) {
      std::memcpy(row.data(), line, static_cast<std::size_t>(W) * 3);
    } else {
      const auto* p = reinterpret_cast<const TRGB*>(line);
      for (int x = 0; x < W; ++x) {
        row[4 * x] = p[x].b, row[4 * x + 1] = p[x].g, row[4 * x + 2] = p[x].r;
        row[4 * x + 3] = ctx.HandleTransparency ? src->GetAlpha(x, y) : 255;
      }
    }
    PxSafeStreamWrite(s, ab, row.data(), rowLen);
  }
  // The end-of-bitmap code follows the end-of-line code of the last row.
  if (rle && !*ab) {
    const std::uint8_t eob[2] = {0, 1};
    PxSafeStreamWrite(s, ab, eob, 2);
  }
  if (*ab) {
    // An error already recorded is more specific and is kept. The headers on the stream are still
    // the provisional ones at this point.
    if (ctx.Error.empty()) ctx.Fail("the image could not be written completely");
    return;
  }
  const std::int64_t end = s.GetPosition();
  // For a 10 x 10 image of 24 bits with a 40-byte header, the pixels start at 54 and take 10 rows
  // of 32 bytes, so the file size is 374.
  PxPutLE32(fh + 2, static_cast<std::uint32_t>(end - start));
  PxPutLE32(fh + 10, static_cast<std::uint32_t>(dataAt - start));
  fillInfo(bits, static_cast<std::uint32_t>(end - dataAt));
  s.SetPosition(start);
  PxSafeStreamWrite(s, ab, fh, 14);
  PxSafeStreamWrite(s, ab, ih, hsize);
  // Leaves the stream behind the image, where anything written next belongs, and not behind the
  // headers.
  s.SetPosition(end);
  if (*ab) ctx.Fail("the headers could not be written");
}

void PxRegisterBMPCodec() {
  // The alpha channel is read and written only when the parameters ask for it.
  auto read = [](TPxReadContext& ctx) {
    // The flag is only ever set here, never cleared, so a caller that already asked to ignore
    // alpha keeps that choice.
    if (!ctx.Params.BMP_HandleTransparency) ctx.IgnoreAlpha = true;
    BMPReadImageStream(ctx);
  };
  auto write = [](TPxWriteContext& ctx) {
    if (ctx.Params.BMP_HandleTransparency) ctx.HandleTransparency = true;
    BMPWriteImageStream(ctx);
  };
  PxRegisterFormat({.Id = iofBMP, .FullName = "Windows Bitmap", .Extensions = "BMP;DIB;RLE",
                    .DialogPage = PxPreviewPage(ppBMP),
                    .Codec = {.Read = read, .Write = write, .Try = &BMPTryImageStream},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{}});
}

}  // namespace pav
