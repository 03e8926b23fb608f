/*
 * Reads Windows icons and cursors and writes icons. Reading goes from the directory to one chosen
 * entry, whose position and limits travel in an EntryInfo to readBitmap; a resource has no
 * directory and enters there directly. An entry is either a PNG file, handed to the PNG decoder,
 * or a bitmap header followed by palette, colour rows and a 1-bit AND mask, with rows stored
 * bottom first. Transparency leaves the reader as a separate 8-bit mask, not as an alpha channel.
 * Writing reserves the directory, appends the entries, then returns to fill in their sizes and
 * offsets.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/ico/ico.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "imagecore/codecs/bmp/bmp.h"
#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_convert.h"
#include "imagecore/codecs/png/png.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/container/color.h"
#include "imagecore/container/numbers.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/pixel_copy.h"
#include "imagecore/proc/quantizer.h"

namespace pav {

namespace {

// ---- on-disk structures ----
constexpr int kDirHeader = 6, kDirEntry = 16, kInfoHeader = 40;
constexpr std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// One 16-byte directory entry, little-endian. Width and height are single bytes, so 256 is stored
// as 0 and every user of these fields has to allow for that.
struct DirEntry {
  int width = 0, height = 0, colours = 0, reserved = 0;
  int planes = 0, bitCount = 0;  // a cursor's hot spot X and Y
  std::uint32_t bytes = 0, offset = 0;
  void parse(const std::uint8_t* b) {
    width = b[0], height = b[1], colours = b[2], reserved = b[3];
    planes = PxGetLE16(b + 4), bitCount = PxGetLE16(b + 6);
    bytes = PxGetLE32(b + 8), offset = PxGetLE32(b + 12);
  }
  void store(std::uint8_t* b) const {
    b[0] = std::uint8_t(width), b[1] = std::uint8_t(height), b[2] = std::uint8_t(colours), b[3] = 0;
    PxPutLE16(b + 4, planes), PxPutLE16(b + 6, bitCount), PxPutLE32(b + 8, bytes), PxPutLE32(b + 12, offset);
  }
};

// The 40-byte bitmap header in front of an entry's pixels. Its height counts the colour rows and
// the mask rows together, so a 32 x 32 image has height 64.
struct InfoHeader {
  std::uint32_t size = kInfoHeader;
  std::int32_t width = 0, height = 0;
  int planes = 1, bitCount = 0;
  std::uint32_t compression = 0, sizeImage = 0;
  std::int32_t xppm = 0, yppm = 0;
  void parse(const std::uint8_t* b) {
    size = PxGetLE32(b), width = std::int32_t(PxGetLE32(b + 4)), height = std::int32_t(PxGetLE32(b + 8));
    planes = PxGetLE16(b + 12), bitCount = PxGetLE16(b + 14), compression = PxGetLE32(b + 16);
    sizeImage = PxGetLE32(b + 20), xppm = std::int32_t(PxGetLE32(b + 24)), yppm = std::int32_t(PxGetLE32(b + 28));
  }
  void store(std::uint8_t* b) const {
    // Clears the whole header first, because the last 8 bytes are not set by any of the lines
    // below.
    std::memset(b, 0, kInfoHeader);
    PxPutLE32(b, size), PxPutLE32(b + 4, std::uint32_t(width)), PxPutLE32(b + 8, std::uint32_t(height));
    PxPutLE16(b + 12, planes), PxPutLE16(b + 14, bitCount), PxPutLE32(b + 16, compression);
    PxPutLE32(b + 20, sizeImage), PxPutLE32(b + 24, std::uint32_t(xppm)), PxPutLE32(b + 28, std::uint32_t(yppm));
  }
};


// Reads the directory at the stream's position; false when it is short.
bool readDirectory(TStream& s, int& type, std::vector<DirEntry>& entries) {
  std::uint8_t h[kDirHeader];
  if (PxReadUpTo(s, h, kDirHeader) < kDirHeader) return false;
  type = PxGetLE16(h + 2);
  const int count = PxGetLE16(h + 4);
  if (PxGetLE16(h) != 0) return false;
  // A count the stream cannot hold fails before its entries are allocated (up to 1 MB of them).
  if (std::int64_t(count) * kDirEntry > s.GetSize() - s.GetPosition()) return false;
  std::vector<std::uint8_t> raw(std::size_t(count) * kDirEntry);
  if (PxReadUpTo(s, raw.data(), std::int64_t(raw.size())) < std::int64_t(raw.size())) return false;
  // A count of 0 succeeds with an empty list, so callers test for that themselves.
  entries.resize(count);
  for (int i = 0; i < count; ++i) entries[i].parse(&raw[std::size_t(i) * kDirEntry]);
  return true;
}

// Content test for both formats; it puts the stream back where it was, whatever the result.
bool tryDirectory(TStream& s) {
  const auto at = s.GetPosition();
  // 22 bytes are the header and one entry (6 + 16); a file with an image must be longer.
  bool ok = s.GetSize() - at > 22;
  int type = 0;
  std::vector<DirEntry> e;
  ok = ok && readDirectory(s, type, e) && (type == 1 || type == 2) && !e.empty();
  // The data of entry i cannot begin before the directory has reached the end of that entry: at
  // least 22 for the first, 38 for the second.
  for (std::size_t i = 0; ok && i < e.size(); ++i)
    ok = e[i].reserved == 0 && e[i].bytes > 0 && e[i].offset >= kDirHeader + kDirEntry * (i + 1);
  s.SetPosition(at);
  return ok;
}

// What the reader knows about the image before it decodes the bitmap.
struct EntryInfo {
  bool cursor = false, resource = false;
  DirEntry entry;
  std::int64_t start = 0;  // the directory's position (the entry's offset counts from it)
  std::int64_t dataAt = 0, dataEnd = 0;
};

// Decodes the entry between sp.dataAt and sp.dataEnd. The parameters are filled before the preview
// exit, so a preview reports the same size, depth and palette as a full read. Failures go through
// ctx.Fail and end the function.
void readBitmap(TPxReadContext& ctx, EntryInfo& sp) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  const std::int64_t avail = sp.dataEnd - sp.dataAt;
  if (avail < kInfoHeader) return ctx.Fail("the icon image header lies past the end of the file");
  s.SetPosition(sp.dataAt);
  std::uint8_t hb[kInfoHeader];
  if (PxReadUpTo(s, hb, kInfoHeader) < kInfoHeader) return ctx.Fail("the icon image header is truncated");

  // The first 8 bytes tell the two kinds of entry apart, so this test has to come before the bytes
  // are parsed as a bitmap header.
  if (!sp.cursor && std::memcmp(hb, kPngSignature, 8) == 0) {
    // A PNG entry: decoded by the PNG glue from exactly the entry's bytes.
    std::vector<std::uint8_t> png(static_cast<std::size_t>(avail));
    s.SetPosition(sp.dataAt);
    if (PxReadUpTo(s, png.data(), avail) < avail) return ctx.Fail("the PNG icon entry is truncated");
    TPxMemStream ms(png.data(), avail);
    TPxPngReadOptions o;
    o.NativePixelFormat = P.IsNativePixelFormat;
    o.DefaultDpiX = gs.DefaultDPIX, o.DefaultDpiY = gs.DefaultDPIY;
    o.MaxPixels = kPxMaxDecodePixels;
    // The entry is read as a PNG file of its own; its reason becomes the icon's.
    TPxReadContext entry(ms, ctx.Bitmap, P, ctx.Progress);
    entry.Preview = ctx.Preview;
    TPxPngReadResult r;
    PxPngDecode(entry, o, r);
    const bool preview = entry.Preview || !entry.Bitmap;
    P.Width = P.OriginalWidth = r.Width;
    P.Height = P.OriginalHeight = r.Height;
    P.BitsPerSample = r.BitsPerSample, P.SamplesPerPixel = r.SamplesPerPixel;
    P.SetDpiX(r.DpiX), P.SetDpiY(r.DpiY);
    P.SetColorMap(r.ColorMap.data(), static_cast<int>(std::min<std::size_t>(r.ColorMap.size(), 256)));
    // The inner context shares ctx.Progress, so ctx.Aborted() also shows a failure raised inside
    // the PNG decoder.
    if (ctx.Aborted()) return ctx.Fail(entry.Error.empty() ? "the PNG icon entry cannot be read" : entry.Error);
    if (!preview && ctx.Bitmap->GetHasAlphaChannel()) {
      // The hub takes transparency from the mask.
      if (!ctx.IgnoreAlpha) ctx.Mask = TPxBitmap::CreateCopy(ctx.Bitmap->GetAlphaChannel());
      // Removed only after the copy above, since the alpha channel belongs to the bitmap.
      ctx.Bitmap->RemoveAlphaChannel();
    }
    return;
  }

  InfoHeader ih;
  ih.parse(hb);
  DirEntry& e = sp.entry;
  // An icon resource has no directory entry, so one is made up from the header. A header of 48 x
  // 96 gives 48 x 48; a side of 256 becomes 0, as in a file.
  if (sp.resource && !sp.cursor) {
    P.SetImageIndex(0);
    P.ICO_Sizes[0] = TPxIconSize{ih.width, ih.height / 2};
    e.width = ih.width & 0xFF, e.height = (ih.height / 2) & 0xFF;
  }
  // The palette is looked for ih.size bytes after the entry's start, so longer headers are skipped
  // over, but they must fit into the entry.
  if (ih.size < kInfoHeader || ih.size > avail) return ctx.Fail("wrong icon bitmap header size " + std::to_string(ih.size));
  if (ih.compression != 0) return ctx.Fail("compressed icon bitmaps are not supported");
  P.SetDpiX(PxFileDpiFromPpm(ih.xppm, gs.DefaultDPIX));
  P.SetDpiY(PxFileDpiFromPpm(ih.yppm, gs.DefaultDPIY));

  // A cursor's directory holds the hot spot's Y in the bitCount field, so only its header can give
  // the depth. An icon may fall back on the directory.
  int B = sp.cursor ? ih.bitCount : (ih.bitCount ? ih.bitCount : e.bitCount);
  // Last resort is the colour count: 16 colours give 4 bits.
  if (B == 0) B = e.colours ? PxCeilLog2(std::uint32_t(e.colours)) : 0;
  if (B <= 0) return ctx.Fail("the icon image has neither a bit count nor a colour count");
  if (B != 1 && B != 4 && B != 8 && B != 24 && B != 32) return ctx.Fail("Unsupported pixel format");
  // Limited to 24 because shifting an int by 32 is undefined; C serves as a palette length only up
  // to 8 bits.
  int C = 1 << std::min(B, 24);
  // A cursor's palette may be shorter than its depth allows: 8 bits with 16 colours means 64
  // palette bytes, not 1024, and the colour rows start that much earlier. 255 stands for 256,
  // which does not fit into the byte.
  if (sp.cursor && B <= 8 && e.colours) C = e.colours == 255 ? 256 : std::min(e.colours, C);
  if (sp.cursor) {
    P.BitsPerSample = B, P.SamplesPerPixel = 1;
  } else if (B == 32) {
    P.BitsPerSample = 8, P.SamplesPerPixel = 4;
  } else if (B > 8) {
    P.BitsPerSample = 8, P.SamplesPerPixel = 3;
  } else {
    P.BitsPerSample = B, P.SamplesPerPixel = 1;
  }
  int W, H;
  if (sp.cursor) {
    W = sp.resource ? ih.width : (e.width ? e.width : 256);
    H = sp.resource ? ih.height / 2 : (e.height ? e.height : 256);
  } else {
    // The directory's size counts first and the header fills in for a 0. If the widths disagree
    // and the header's values are below 2048, the header decides both sides: a directory of 32 x
    // 32 over a header of 48 x 96 gives 48 x 48.
    W = e.width ? e.width : ih.width;
    H = e.height ? e.height : ih.height / 2;
    if (e.width && ih.width && e.width != ih.width && ih.width < 2048 && ih.height < 2048 && ih.height > 0)
      W = ih.width, H = ih.height / 2;
  }
  std::string why;
  if (!PxCheckImageSize(W, H, B == 32 ? 32 : 24, &why)) return ctx.Fail(why);

  // The entry's bytes after the header: palette, colour rows, AND mask. A directory entry whose
  // byte count is too small for the palette and colour rows its own header declares (cursor
  // editors that count the header only) is read as far as those and the mask reach in the file.
  std::int64_t take = avail - ih.size;
  {
    // Rows are padded to 4 bytes: 48 pixels of 4 bits are 24 bytes as they are, 33 pixels of 1 bit
    // take 8.
    const std::int64_t rows = std::int64_t((std::size_t(W) * B + 31) / 32) * 4 * H;
    const std::int64_t colour = (B <= 8 ? std::int64_t(C) * 4 : 0) + rows;
    const std::int64_t whole = colour + std::int64_t((std::size_t(W) + 31) / 32) * 4 * H;
    // Example: a 32 x 32 cursor with 256 colours needs 1024 + 1024 bytes, and 128 more for the
    // mask. If its entry counts just the 40 header bytes, take rises from 0 to 2176, or to what
    // the file still has.
    if (take < colour) take = std::max(take, std::min(whole, s.GetSize() - (sp.dataAt + ih.size)));
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(take));
  s.SetPosition(sp.dataAt + ih.size);
  // Shrinks the buffer to the bytes really read, so that all later tests against data.size() hold
  // for a short file too.
  data.resize(static_cast<std::size_t>(PxReadUpTo(s, data.data(), std::int64_t(data.size()))));
  std::vector<TRGB> pal;
  if (B <= 8) {
    if (data.size() < std::size_t(C) * 4) return ctx.Fail("the icon palette is truncated");
    // Palette entries are blue, green, red and a fourth byte that is ignored; TRGB lists its
    // members in the same order.
    for (int i = 0; i < C; ++i) pal.push_back(TRGB{data[4 * i], data[4 * i + 1], data[4 * i + 2]});
  }
  P.SetColorMap(pal.data(), static_cast<int>(pal.size()));
  P.Width = P.OriginalWidth = W;
  P.Height = P.OriginalHeight = H;
  if (ctx.Preview || !ctx.Bitmap) return;

  // Colour rows are stored as they stand: a size the entry's bytes cannot nearly fill is refused
  // before the image and its mask are allocated.
  const std::int64_t colourBytes = std::int64_t((std::size_t(W) * B + 31) / 32) * 4 * H;
  if (!PxDataCanFill(colourBytes, std::int64_t(data.size()), 1, &why)) return ctx.Fail(why);
  const bool native = P.IsNativePixelFormat && !sp.cursor;
  // 1-bit images stay 1-bit. Indices are kept only for icons in native mode, where 4-bit data also
  // widens to one byte per pixel; the rest becomes 24-bit.
  const TPxPixelFormat fmt = B == 1 ? px1g : native && B <= 8 ? px8p : px24RGB;
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(W, H, fmt)) return ctx.Fail("not enough memory for the image");
  if (fmt == px8p) {
    // All 256 entries are set, black beyond C, so no index is left without a defined colour.
    for (int i = 0; i < 256; ++i) bmp.SetPalette(i, i < C ? pal[i] : TRGB{0, 0, 0});
    bmp.SetPaletteUsed(C);
  }
  TPxBitmap* mask = nullptr;
  if (!ctx.IgnoreAlpha) {
    ctx.Mask = TPxBitmap::CreateSized(W, H, px8g);
    if (!ctx.Mask || ctx.Mask->IsEmpty()) return ctx.Fail("not enough memory for the transparency mask");
    // Starts fully opaque; the row loop then clears or overwrites single pixels.
    ctx.Mask->Fill(255);
    mask = ctx.Mask.get();
  }
  // Layout of data: the palette at 0, colour rows from base, mask rows from maskAt. The mask has
  // its own row length, as it has 1 bit per pixel at any depth.
  const std::size_t base = B <= 8 ? std::size_t(C) * 4 : 0;
  const std::size_t rowLen = ((std::size_t(W) * B + 31) / 32) * 4, maskLen = ((std::size_t(W) + 31) / 32) * 4;
  const std::size_t maskAt = base + rowLen * H;
  const bool maskWhole = data.size() >= maskAt + maskLen * H;
  const TRGB bg = sp.cursor ? P.CUR_Background : P.ICO_Background;
  // Gives null unless the whole row is present, so the row loop never reads past the data.
  auto colourRow = [&](int k) -> const std::uint8_t* {
    const std::size_t at = base + rowLen * k;
    return at + rowLen <= data.size() ? &data[at] : nullptr;
  };
  // The AND bit of pixel x in row k (bottom row first); mask bytes missing from the file are 0.
  auto andBit = [&](int k, int x) {
    const std::size_t at = maskAt + maskLen * k + (x >> 3);
    return at < data.size() && (data[at] & PxBitMask[x & 7]);
  };
  // 1-bit rows are copied as they stand: bit 1 is white unless the palette says the reverse.
  const bool invert1 = B == 1 && C == 2 && PxRGBToGray(pal[0]) > PxRGBToGray(pal[1]);
  bool missing = false, alphaBytesZero = true;
  for (int k = 0; k < H; ++k) {
    // Row 0 of the file is the bottom line of the image.
    const int y = H - 1 - k;
    std::uint8_t* row = bmp.GetScanLine(y);
    std::uint8_t* m = mask ? mask->GetScanLine(y) : nullptr;
    const std::uint8_t* src = colourRow(k);
    // A missing row turns black and keeps its mask at 255, so the part that is lost shows as
    // opaque.
    if (!src) {
      std::memset(row, 0, static_cast<std::size_t>(bmp.GetRowLen()));
      missing = true;
      continue;
    }
    auto* px = reinterpret_cast<TRGB*>(row);
    switch (B) {
      case 1:
        std::memcpy(row, src, (W + 7) / 8);
        for (int x = 0; x < W; ++x) {
          // Inversion comes before the background step, which works on the final meaning of the
          // bit, 1 for white.
          if (invert1) row[x >> 3] ^= PxBitMask[x & 7];
          if (!andBit(k, x)) continue;
          if (m) m[x] = 0;
          // On a white background the bit of a masked pixel is flipped, so the usual 0 there
          // becomes 1.
          if (bg == TRGB{255, 255, 255}) row[x >> 3] ^= PxBitMask[x & 7];
        }
        break;
      case 4:
      case 8:
        for (int x = 0; x < W; ++x) {
          // Two pixels share a byte at 4 bits, the left one in the high half: 0xA3 gives 10, then
          // 3.
          const int idx = B == 4 ? ((x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4) : src[x];
          const bool clear = andBit(k, x);
          if (clear && m) m[x] = 0;
          // Indexed output keeps the stored index under masked pixels and leaves transparency to
          // the mask. In 24-bit output they take the background colour, and an index beyond a
          // short cursor palette becomes black.
          if (fmt == px8p)
            row[x] = std::uint8_t(idx);
          else
            px[x] = clear ? bg : idx < C ? pal[idx] : TRGB{0, 0, 0};
        }
        break;
      case 24: std::memcpy(row, src, std::size_t(W) * 3); break;
      default:
        for (int x = 0; x < W; ++x) {
          px[x] = TRGB{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
          if (m) m[x] = src[4 * x + 3];
          // Stays true only if every fourth byte read is 0. Such an image would be wholly
          // transparent, so the AND mask is used for it instead.
          alphaBytesZero &= src[4 * x + 3] == 0;
        }
        break;
    }
  }
  // 24-bit data, and 32-bit data without alpha bytes, take their transparency from the AND mask.
  if (mask && (B == 24 || (B == 32 && alphaBytesZero)) && maskWhole)
    for (int k = 0; k < H; ++k) {
      std::uint8_t* m = mask->GetScanLine(H - 1 - k);
      for (int x = 0; x < W; ++x) m[x] = andBit(k, x) ? 0 : 255;
    }
  // An icon whose mask is opaque throughout returns without one; a cursor keeps its mask. The raw
  // pointer mask is dangling after the reset and must not be used below.
  if (mask && !sp.cursor) {
    bool full = true;
    for (int y = 0; y < H && full; ++y) {
      const std::uint8_t* m = mask->GetScanLine(y);
      full = std::all_of(m, m + W, [](std::uint8_t v) { return v == 255; });
    }
    if (full) ctx.Mask.reset();
  }
  if (missing) ctx.Incomplete("the icon's colour data ends early");
  // The AND mask closes the entry, also where the alpha bytes decide: an entry whose directory
  // counts the mask but whose file ends inside it is cut short (writers that leave the mask out
  // count fewer bytes).
  else if (const std::size_t end = maskAt + maskLen * std::size_t(H);
           end > data.size() && std::int64_t(ih.size) + std::int64_t(end) <= std::int64_t(e.bytes))
    ctx.Incomplete("the icon's mask data ends early");
}

// Finds the entry to read and fills the directory's part of the parameters. The index must lie
// within the directory; it is not clamped.
void readIconOrCursor(TPxReadContext& ctx, bool cursor) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  EntryInfo sp;
  sp.cursor = cursor;
  sp.start = s.GetPosition();
  const std::int64_t size = s.GetSize();
  if (P.IsResource) {
    sp.resource = true;
    if (cursor) {
      // A cursor resource begins with its hot spot, two 16-bit numbers, and the bitmap header
      // follows them.
      std::uint8_t hs[4];
      if (PxReadUpTo(s, hs, 4) < 4) return ctx.Fail("the cursor resource is truncated");
      P.CUR_XHotSpot = PxGetLE16(hs), P.CUR_YHotSpot = PxGetLE16(hs + 2);
    }
    P.SetImageCount(1);
    sp.dataAt = s.GetPosition(), sp.dataEnd = size;
    return readBitmap(ctx, sp);
  }
  std::uint8_t sig[2] = {};
  PxReadUpTo(s, sig, 2);
  s.SetPosition(sp.start);
  // A plain BMP file under an icon's name goes to the BMP reader, which needs the stream back at
  // the signature, hence the SetPosition above.
  if (!cursor && sig[0] == 'B' && sig[1] == 'M') {
    ctx.DataLength = size - sp.start;
    return BMPReadImageStream(ctx);
  }
  int type = 0;
  std::vector<DirEntry> entries;
  if (!readDirectory(s, type, entries) || entries.empty())
    return ctx.Fail(cursor ? "the cursor directory is truncated or empty" : "the icon directory is truncated or empty");
  const int count = static_cast<int>(entries.size());
  const int index = cursor ? P.CUR_ImageIndex() : P.ICO_ImageIndex();
  if (index < 0 || index >= count)
    return ctx.Fail("image " + std::to_string(index) + " does not exist (the file holds " + std::to_string(count) + ")");
  P.SetImageCount(count);
  ctx.PageCount = count;
  if (!cursor) {
    // The parameter arrays hold 16 entries. They are cleared first so that nothing stays from an
    // earlier file, and entries beyond the sixteenth are not listed, though they can still be read
    // by index.
    for (auto& z : P.ICO_Sizes) z = TPxIconSize{};
    std::fill(std::begin(P.ICO_BitCount), std::end(P.ICO_BitCount), 0);
    for (int i = 0; i < std::min(count, 16); ++i) {
      const DirEntry& e = entries[i];
      P.ICO_Sizes[i] = TPxIconSize{e.width ? e.width : 256, e.height ? e.height : 256};
      // Without a bit count the colours decide: 16 gives 4, 255 gives 8, and 0 is reported as 24.
      P.ICO_BitCount[i] = e.bitCount ? e.bitCount : e.colours ? PxCeilLog2(std::uint32_t(e.colours)) : 24;
    }
  }
  sp.entry = entries[index];
  if (cursor) P.CUR_XHotSpot = sp.entry.planes, P.CUR_YHotSpot = sp.entry.bitCount;
  sp.dataAt = sp.start + sp.entry.offset;
  if (sp.dataAt + kInfoHeader > size) return ctx.Fail("the image offset lies past the end of the file");
  // The entry's bytes, cut to the file (a byte count past the end is read as far as the file goes).
  sp.dataEnd = std::min<std::int64_t>(size, sp.dataAt + std::max<std::int64_t>(sp.entry.bytes, kInfoHeader));
  readBitmap(ctx, sp);
}

}  // namespace

bool ICOTryImageStream(TStream& Stream) { return tryDirectory(Stream); }
bool CURTryImageStream(TStream& Stream) { return tryDirectory(Stream); }

// Takes the count from the header without checking the entries; a stream shorter than 6 bytes
// gives 0. The position is restored.
int ICOImageCount(TStream& Stream) {
  const auto at = Stream.GetPosition();
  std::uint8_t h[kDirHeader];
  const int n = PxReadUpTo(Stream, h, kDirHeader) == kDirHeader ? PxGetLE16(h + 4) : 0;
  Stream.SetPosition(at);
  return n;
}

void ICOReadImageStream(TPxReadContext& ctx) { readIconOrCursor(ctx, false); }
void CURReadImageStream(TPxReadContext& ctx) { readIconOrCursor(ctx, true); }

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// The copy of the image an entry is made from, at the entry's size (default resample filter).
std::unique_ptr<TPxBitmap> entryCopy(TPxBitmap& src, int W, int H) {
  // Works on a copy, so the caller's bitmap keeps its size and every entry is scaled from the
  // original, not from the entry before. Null means that copying or scaling failed.
  auto c = TPxBitmap::CreateCopy(&src);
  if (!c || c->IsEmpty()) return nullptr;
  if ((c->GetWidth() != W || c->GetHeight() != H) && !PxResampleKeepFormat(*c, W, H)) return nullptr;
  return c;
}

}  // namespace

// Writes one entry for each size, at the depth given at the same index in BitCounts. The stream
// must allow seeking, since the directory is completed last.
void ICOWriteImageStream(TPxWriteContext& ctx, const std::vector<TPxIconSize>& Sizes, const std::vector<int>& BitCounts) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  bool* ab = ctx.Progress.Aborting;
  bool localAbort = false;
  // The writes below need a flag to report through; a local one serves when the caller has none.
  if (!ab) ab = &localAbort;
  const int N = static_cast<int>(Sizes.size());
  if (N < 1 || N > 16) return ctx.Fail("an icon is written with 1 to 16 sizes");
  for (const auto& z : Sizes)
    if (z.Width < 1 || z.Height < 1 || z.Width > 256 || z.Height > 256)
      return ctx.Fail("icon sizes are 1 to 256 pixels a side");
  const std::int64_t dirAt = s.GetPosition();
  std::uint8_t head[kDirHeader] = {0, 0, 1, 0, std::uint8_t(N), 0};
  PxSafeStreamWrite(s, ab, head, kDirHeader);
  // Holds the directory's place: the entries' offsets depend on its length, their byte counts are
  // known only after writing.
  std::vector<std::uint8_t> zeros(std::size_t(N) * kDirEntry, 0);
  PxSafeStreamWrite(s, ab, zeros.data(), std::int64_t(zeros.size()));
  P.FreeColorMap();
  // Matters for bit count 0 below: a bitmap that is not 24-bit then gives 1-bit entries.
  if (ctx.Bitmap.GetPixelFormat() != px24RGB) P.BitsPerSample = 1, P.SamplesPerPixel = 1;
  std::vector<DirEntry> dir(N);
  for (int i = 0; i < N && !*ab; ++i) {
    if (ctx.Progress.fOnProgress) ctx.Progress.fOnProgress(ctx.Progress.Sender, i * 100 / N);
    if (ctx.Progress.Aborted()) break;
    const int W = Sizes[i].Width, H = Sizes[i].Height;
    auto copy = entryCopy(ctx.Bitmap, W, H);
    if (!copy) return ctx.Fail("not enough memory for an icon entry");
    // A list shorter than Sizes counts as 0, which picks the depth from the parameters. Depths
    // other than 1, 4, 8 and 32, such as 16, become 24.
    const int bc = i < int(BitCounts.size()) ? BitCounts[i] : 0;
    int bits;
    switch (bc) {
      case 1: case 4: case 8: case 32: bits = bc; break;
      case 0:
        bits = P.SamplesPerPixel == 3 && P.BitsPerSample == 8   ? 24
               : P.SamplesPerPixel == 4 && P.BitsPerSample == 8 ? 32
               : P.SamplesPerPixel == 1 && P.BitsPerSample == 1 ? 1
               : P.SamplesPerPixel == 1 && P.BitsPerSample == 4 ? 4
                                                                : 8;
        break;
      default: bits = 24; break;
    }
    // Colour entries are made from a 24-bit copy, 1-bit entries from a 1-bit one.
    if (bits == 1 && copy->GetPixelFormat() != px1g) {
      auto bw = PxCodecTo1Bit(*copy);
      if (!bw) return ctx.Fail("not enough memory for an icon entry");
      // The alpha channel is carried over because the AND mask is made from it further down.
      if (copy->GetHasAlphaChannel()) bw->SetAlphaChannel(TPxBitmap::CreateCopy(copy->GetAlphaChannel()));
      copy = std::move(bw);
    } else if (bits != 1 && copy->GetPixelFormat() != px24RGB) {
      copy = PxCopyAs24Bit(*copy);
      if (!copy) return ctx.Fail("not enough memory for an icon entry");
    }
    // Belongs to copy, so it is fetched only after copy has its final form.
    TPxBitmap* alpha = copy->GetHasAlphaChannel() ? copy->GetAlphaChannel() : nullptr;
    const std::int64_t entryAt = s.GetPosition();
    const std::int64_t rowLen = ((std::int64_t(W) * bits + 31) / 32) * 4, maskLen = ((std::int64_t(W) + 31) / 32) * 4;
    InfoHeader ih;
    ih.width = W, ih.height = 2 * H, ih.bitCount = bits;
    ih.xppm = static_cast<std::int32_t>(PxDpiToPpm(P.DpiX()));
    ih.yppm = static_cast<std::int32_t>(PxDpiToPpm(P.DpiY()));
    ih.sizeImage = bits >= 24 ? 0 : std::uint32_t(H * rowLen + std::int64_t(W) * H / 8);
    std::uint8_t hb[kInfoHeader];
    ih.store(hb);
    PxSafeStreamWrite(s, ab, hb, kInfoHeader);
    std::unique_ptr<TPxQuantizer> quant;
    if (bits == 1) {
      const std::uint8_t p[8] = {0, 0, 0, 0, 255, 255, 255, 0};
      PxSafeStreamWrite(s, ab, p, 8);
    } else if (bits <= 8) {
      // The quantizer gets one colour less than the depth allows, 15 for 4 bits, and fills the map
      // from index 1. Index 0 stays black and is kept for transparent pixels.
      const int n = 1 << bits;
      std::vector<TRGB> map(n, TRGB{0, 0, 0});
      quant = std::make_unique<TPxQuantizer>(copy.get(), map.data() + 1, n - 1);
      P.SetColorMap(map.data(), n);
      std::vector<std::uint8_t> p(std::size_t(n) * 4, 0);
      for (int k = 0; k < n; ++k) p[4 * k] = map[k].b, p[4 * k + 1] = map[k].g, p[4 * k + 2] = map[k].r;
      PxSafeStreamWrite(s, ab, p.data(), std::int64_t(p.size()));
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowLen));
    for (int k = 0; k < H; ++k) {
      const int y = H - 1 - k;
      const std::uint8_t* line = copy->GetScanLine(y);
      const std::uint8_t* a = alpha ? alpha->GetScanLine(y) : nullptr;
      const auto* px = reinterpret_cast<const TRGB*>(line);
      // Needed for each row: the 4-bit case ORs its halves into the buffer, and the padding bytes
      // must be 0.
      std::fill(row.begin(), row.end(), 0);
      switch (bits) {
        case 1: std::memcpy(row.data(), line, (W + 7) / 8); break;
        case 24: std::memcpy(row.data(), line, std::size_t(W) * 3); break;
        case 32:
          for (int x = 0; x < W; ++x)
            row[4 * x] = px[x].b, row[4 * x + 1] = px[x].g, row[4 * x + 2] = px[x].r, row[4 * x + 3] = a ? a[x] : 255;
          break;
        default:
          for (int x = 0; x < W; ++x) {
            // Any alpha below 255 counts as transparent and takes index 0; the others move up by
            // one to match the map. The mask below uses the same limit, so both agree.
            const int idx = a && a[x] < 255 ? 0 : quant->GetRGBIndex(px[x]) + 1;
            if (bits == 8)
              row[x] = std::uint8_t(idx);
            else
              row[x >> 1] |= std::uint8_t(idx << ((x & 1) ? 0 : 4));
          }
          break;
      }
      PxSafeStreamWrite(s, ab, row.data(), rowLen);
    }
    std::vector<std::uint8_t> m(static_cast<std::size_t>(maskLen));
    for (int k = 0; k < H; ++k) {
      // Without an alpha channel the row stays 0, which means opaque.
      std::fill(m.begin(), m.end(), 0);
      if (alpha) {
        const std::uint8_t* a = alpha->GetScanLine(H - 1 - k);
        for (int x = 0; x < W; ++x)
          if (a[x] < 255) m[x >> 3] |= PxBitMask[x & 7];
      }
      PxSafeStreamWrite(s, ab, m.data(), maskLen);
    }
    DirEntry& e = dir[i];
    // 256 becomes 0, which the reader turns back into 256.
    e.width = W & 0xFF, e.height = H & 0xFF;
    if (bits >= 24) {
      e.colours = 0, e.planes = 1, e.bitCount = bits;
    } else {
      // 256 colours do not fit into the byte, so 255 is stored; the reader derives 8 bits from it.
      // The depth itself stands in the entry's bitmap header.
      e.colours = bits == 1 ? 2 : bits == 4 ? 16 : 255, e.planes = 0, e.bitCount = 0;
    }
    // The byte count includes header, palette, rows and mask. Offsets count from the directory,
    // not from the stream's start, as the reader expects; with one size the entry lies at 22.
    e.bytes = static_cast<std::uint32_t>(s.GetPosition() - entryAt);
    e.offset = static_cast<std::uint32_t>(entryAt - dirAt);
  }
  // Leaves before the directory is filled in, so after an abort its entries are still zeros. A
  // reason already recorded is kept.
  if (*ab) return ctx.Fail(ctx.Error.empty() ? "the icon could not be written completely" : ctx.Error);
  const std::int64_t end = s.GetPosition();
  s.SetPosition(dirAt + kDirHeader);
  for (const auto& e : dir) {
    std::uint8_t b[kDirEntry];
    e.store(b);
    PxSafeStreamWrite(s, ab, b, kDirEntry);
  }
  // Back behind the last entry, so that whatever is written next does not overwrite the icon.
  s.SetPosition(end);
  if (*ab) ctx.Fail("the icon directory could not be written");
}

// Takes the sizes and depths from the parameters, up to the first width that is not positive. If
// the first one is already unset the list is empty and the writer above fails.
void ICOWriteImageStream(TPxWriteContext& ctx) {
  std::vector<TPxIconSize> sizes;
  std::vector<int> bits;
  for (int i = 0; i < 16 && ctx.Params.ICO_Sizes[i].Width > 0; ++i) {
    sizes.push_back(ctx.Params.ICO_Sizes[i]);
    bits.push_back(ctx.Params.ICO_BitCount[i]);
  }
  ICOWriteImageStream(ctx, sizes, bits);
}

// The lambda selects the overload with one argument.
void PxRegisterICOFormat() {
  PxRegisterFormat({.Id = iofICO, .FullName = "Windows Icon", .Extensions = "ICO",
                    .Codec = {.Read = &ICOReadImageStream,
                              .Write = [](TPxWriteContext& ctx) { ICOWriteImageStream(ctx); },
                              .Try = &ICOTryImageStream, .Count = &ICOImageCount}, .Probe = {.Rank = 210},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.To24Bit = true}});
}

// No writer is registered. The counter is shared with icons because both directories have the
// count at the same place.
void PxRegisterCURFormat() {
  PxRegisterFormat({.Id = iofCUR, .FullName = "Windows Cursor", .Extensions = "CUR",
                    .Codec = {.Read = &CURReadImageStream, .Try = &CURTryImageStream, .Count = &ICOImageCount}, .Probe = {.Rank = 220},
                    .Load = TPxLoadFraming{}});
}

}  // namespace pav
