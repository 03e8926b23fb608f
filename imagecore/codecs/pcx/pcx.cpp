/*
 * Reads and writes PCX images, and DCX files, which hold a table of positions followed by complete
 * PCX images. Reading parses the header, chooses a layout from planes and bits, unpacks each line
 * and expands it to 24-bit pixels or copies 1-bit rows; writing reduces the colours first and
 * packs line by line. The DCX functions wrap this: the reader seeks to one page and passes on its
 * length, the writer appends in place or rebuilds the file in memory. Stream writes share one
 * abort flag, which is tested after them to notice a failure.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/pcx/pcx.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_convert.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/pixel_copy.h"
#include "imagecore/proc/quantizer.h"

namespace pav {

namespace {

// ---- on-disk structures ----
constexpr int kHeaderSize = 128, kPaletteSize = 768;
constexpr std::uint32_t kDCXMagic = 987654321;
// Together with the magic, a full table takes 4 + 4 * 1024 = 4100 bytes.
constexpr int kDCXMaxPages = 1024;

// The header in memory, with fields at fixed little-endian offsets. The defaults are the writer's
// starting point; the reader replaces them through parse. Both parse and store expect a buffer of
// kHeaderSize bytes.
struct PcxHeader {
  int manufacturer = 10, version = 5, encoding = 1, bits = 0;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int hres = 0, vres = 0;
  TRGB palette[16] = {};
  int planes = 1, bytesPerLine = 0, paletteInfo = 1;

  void parse(const std::uint8_t* b) {
    manufacturer = b[0], version = b[1], encoding = b[2], bits = b[3];
    xmin = PxGetLE16(b + 4), ymin = PxGetLE16(b + 6), xmax = PxGetLE16(b + 8), ymax = PxGetLE16(b + 10);
    hres = PxGetLE16(b + 12), vres = PxGetLE16(b + 14);
    // The file stores red, green, blue while TRGB is initialised blue first, hence the reversed
    // indices.
    for (int i = 0; i < 16; ++i) palette[i] = TRGB{b[16 + 3 * i + 2], b[16 + 3 * i + 1], b[16 + 3 * i]};
    planes = b[65], bytesPerLine = PxGetLE16(b + 66), paletteInfo = PxGetLE16(b + 68);
  }
  void store(std::uint8_t* b) const {
    // Bytes that no field covers are written as zero.
    std::memset(b, 0, kHeaderSize);
    b[0] = std::uint8_t(manufacturer), b[1] = std::uint8_t(version), b[2] = std::uint8_t(encoding), b[3] = std::uint8_t(bits);
    PxPutLE16(b + 4, xmin), PxPutLE16(b + 6, ymin), PxPutLE16(b + 8, xmax), PxPutLE16(b + 10, ymax);
    PxPutLE16(b + 12, hres), PxPutLE16(b + 14, vres);
    for (int i = 0; i < 16; ++i)
      b[16 + 3 * i] = palette[i].r, b[16 + 3 * i + 1] = palette[i].g, b[16 + 3 * i + 2] = palette[i].b;
    b[65] = std::uint8_t(planes), PxPutLE16(b + 66, bytesPerLine), PxPutLE16(b + 68, paletteInfo);
  }
};

// Run-length decoding of consecutive lines; a run may carry over into the next line.
struct LineDecoder {
  // data is borrowed and must outlive the decoder. count and value hold the rest of an open run
  // between calls, so one decoder has to serve all lines of an image in file order.
  const std::uint8_t* data;
  std::size_t size, pos = 0;
  bool rle;
  int count = 0;
  std::uint8_t value = 0;
  // Set once the input runs out and not cleared again; the caller uses it to stop decoding.
  bool Short = false;

  void line(std::uint8_t* out, int n) {
    int i = 0;
    while (i < n) {
      // A pending run is used up before new input is read: a run of 10 with 4 bytes left in the
      // line writes 4 and leaves 6 for the next call.
      if (count > 0) {
        const int k = std::min(count, n - i);
        std::memset(out + i, value, k);
        i += k, count -= k;
        continue;
      }
      // The rest of the line is zeroed, so the output is filled to n bytes whatever the input.
      if (pos >= size) {
        std::memset(out + i, 0, n - i);
        Short = true;
        return;
      }
      const std::uint8_t b = data[pos++];
      // Two set top bits mark a run with its length in the low six: C5 41 stands for five bytes of
      // 41. Any other byte is a literal, and a length of 0 writes nothing.
      if (rle && (b & 0xC0) == 0xC0) {
        if (pos >= size) {
          // A run code without its value; going round again reaches the end-of-data branch, which
          // fills the line.
          Short = true;
          continue;
        }
        count = b & 63, value = data[pos++];
      } else {
        out[i++] = b;
      }
    }
  }
};

// The page table: positions until a 0 entry or 1024 entries. False when the stream is too short.
bool readTable(TStream& s, std::vector<std::int64_t>& pages) {
  pages.clear();
  for (int i = 0; i < kDCXMaxPages; ++i) {
    std::uint8_t b[4];
    // The entries read so far stay in pages even when the result is false; DCXImageCount relies on
    // that.
    if (PxReadUpTo(s, b, 4) < 4) return false;
    const std::uint32_t v = PxGetLE32(b);
    if (v == 0) break;
    pages.push_back(v);
  }
  return true;
}

// Length of each page: up to the nearest larger page position, or to the end of the stream.
std::vector<std::int64_t> pageLengths(const std::vector<std::int64_t>& pages, std::int64_t size) {
  // Pages need not be stored in table order, so each is compared with all the others. Positions
  // 4100, 9000 and 6000 in a stream of 10000 give 1900, 1000 and 3000. Entries with the same
  // position get the same length.
  std::vector<std::int64_t> len;
  for (auto p : pages) {
    std::int64_t next = size;
    for (auto q : pages)
      if (q > p && q < next) next = q;
    len.push_back(std::max<std::int64_t>(0, next - p));
  }
  return len;
}

// Reads one image at the current stream position. Errors in the header are reported before any
// pixel memory is taken, and the parameters are set early, so they are filled in even when the
// layout is then refused.
void readPCX(TPxReadContext& ctx, std::int64_t Size) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  const std::int64_t start = s.GetPosition();
  const std::int64_t avail = s.GetSize() - start;
  // A length that is not positive, or is more than the stream holds, means everything up to the
  // end.
  if (Size <= 0 || Size > avail) Size = avail;
  std::uint8_t hb[kHeaderSize];
  if (Size < kHeaderSize || PxReadUpTo(s, hb, kHeaderSize) < kHeaderSize) return ctx.Fail("the PCX header is truncated");
  PcxHeader h;
  h.parse(hb);
  if (h.manufacturer != 10) return ctx.Fail("not a PCX image (manufacturer byte " + std::to_string(h.manufacturer) + ")");
  if (h.bits > 8) return ctx.Fail("unsupported PCX depth of " + std::to_string(h.bits) + " bits per plane");
  if (h.encoding > 1) return ctx.Fail("unknown PCX encoding " + std::to_string(h.encoding));
  // The bounds are inclusive: 0 to 639 is 640 pixels. Reversed bounds give 0 or less and are
  // refused below.
  const int W = h.xmax - h.xmin + 1, H = h.ymax - h.ymin + 1;
  P.SetImageCount(1);
  if (h.hres == 0 || h.vres == 0) {
    P.SetDpiX(gs.DefaultDPIX), P.SetDpiY(gs.DefaultDPIY);
  } else {
    P.SetDpiX(h.hres), P.SetDpiY(h.vres);
  }
  std::vector<TRGB> pal256(256, TRGB{0, 0, 0});
  const bool endPalette = h.planes == 1 && h.bits > 4;
  if (endPalette) {
    // The extra 1 is the marker byte that stands before the palette.
    if (Size < kHeaderSize + kPaletteSize + 1) return ctx.Fail("the PCX 256-colour palette is missing");
    std::uint8_t raw[kPaletteSize];
    // Counted back from the end of this image's data rather than of the stream, so that a page
    // inside a DCX finds its own palette. Afterwards the position returns to the pixel data.
    s.SetPosition(start + Size - kPaletteSize);
    if (PxReadUpTo(s, raw, kPaletteSize) < kPaletteSize) return ctx.Fail("the PCX 256-colour palette is truncated");
    for (int i = 0; i < 256; ++i) pal256[i] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
    s.SetPosition(start + kHeaderSize);
  }
  P.BitsPerSample = h.bits, P.SamplesPerPixel = h.planes;
  P.Width = P.OriginalWidth = W;
  P.Height = P.OriginalHeight = H;
  P.PCX_Version = h.version;
  if (h.bits == 8)
    P.SetColorMap(pal256.data(), 256);
  else if (h.bits == 1 && h.planes == 4)
    P.SetColorMap(h.palette, 16), P.BitsPerSample = 4, P.SamplesPerPixel = 1;
  else if (h.bits >= 1 && h.bits < 8)
    P.SetColorMap(h.palette, std::min(16, 1 << h.bits));
  else
    P.FreeColorMap();
  if (W < 1 || H < 1) return ctx.Fail("the PCX image has no pixels (" + std::to_string(W) + " x " + std::to_string(H) + ")");
  // The layouts that can be unpacked, named after their bits per pixel; k16c is the 16-colour form
  // with a bit in each of four planes.
  enum { k1, k2, k4, k8, k24, k16c } kind;
  if (h.planes == 1 && h.bits == 1) kind = k1;
  else if (h.planes == 1 && h.bits == 2) kind = k2;
  else if (h.planes == 1 && h.bits == 4) kind = k4;
  else if (h.planes == 1 && h.bits == 8) kind = k8;
  else if (h.planes == 3 && h.bits == 8) kind = k24;
  else if (h.planes == 4 && h.bits == 1) kind = k16c;
  else
    return ctx.Fail("unsupported PCX layout: " + std::to_string(h.planes) + " planes of " + std::to_string(h.bits) +
                    " bits");
  // Each plane's line must hold W samples: 10 pixels of 1 bit need 2 bytes. The unpacking loops
  // below index by x without a test and depend on this.
  if (std::int64_t(h.bytesPerLine) * 8 < std::int64_t(W) * h.bits)
    return ctx.Fail("PCX lines of " + std::to_string(h.bytesPerLine) + " bytes cannot hold " + std::to_string(W) +
                    " pixels");
  if (ctx.Preview || !ctx.Bitmap) return;

  // Palette images are expanded to 24 bits; only the 1-bit layout keeps its depth.
  const TPxPixelFormat fmt = kind == k1 ? px1g : px24RGB;
  std::string why;
  if (!PxCheckImageSize(W, H, PxPixelFormatBitCount[fmt], &why)) return ctx.Fail(why);
  const std::int64_t dataLen = Size - kHeaderSize - (endPalette ? kPaletteSize : 0);
  // A file too short for the whole image (runs of 63 bytes when compressed) is cut: refuse it
  // before allocating a picture it cannot fill.
  const std::int64_t lineBytes = std::int64_t(h.bytesPerLine) * h.planes * H;
  // At best two bytes produce 63, so 6300 bytes of lines need at least 200 bytes of compressed
  // data.
  if (dataLen < (h.encoding == 1 ? (lineBytes + 62) / 63 * 2 : lineBytes)) return ctx.Fail("the PCX data is truncated");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(0, dataLen)));
  data.resize(static_cast<std::size_t>(PxReadUpTo(s, data.data(), std::int64_t(data.size()))));
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(W, H, fmt)) return ctx.Fail("not enough memory for the image");
  LineDecoder dec{data.data(), data.size(), 0, h.encoding == 1};
  const int bpl = h.bytesPerLine;
  // One line of all planes, plane p starting at p * bpl.
  std::vector<std::uint8_t> lines(static_cast<std::size_t>(bpl) * h.planes);
  TPxCodecProgress rep(ctx.Progress, H);
  for (int y = 0; y < H; ++y) {
    if (!rep.Step(y)) return;
    std::uint8_t* row = bmp.GetScanLine(y);
    // The row in which the data ended was still converted, with zeros for its rest; the rows after
    // it are cleared whole.
    if (dec.Short) {
      std::memset(row, 0, static_cast<std::size_t>(bmp.GetRowLen()));
      continue;
    }
    for (int p = 0; p < h.planes; ++p) dec.line(&lines[std::size_t(p) * bpl], bpl);
    auto* px = reinterpret_cast<TRGB*>(row);
    const std::uint8_t* l = lines.data();
    switch (kind) {
      // Copies just the bytes that hold pixels, leaving out the line's padding.
      case k1: std::memcpy(row, l, (W + 7) / 8); break;
      case k2:
        // The leftmost pixel is in the top bits: x = 5 takes byte 1 shifted right by 4.
        for (int x = 0; x < W; ++x) px[x] = h.palette[(l[x >> 2] >> (6 - 2 * (x & 3))) & 3];
        break;
      case k4:
        for (int x = 0; x < W; ++x) px[x] = h.palette[(x & 1) ? l[x >> 1] & 15 : l[x >> 1] >> 4];
        break;
      case k8:
        for (int x = 0; x < W; ++x) px[x] = pal256[l[x]];
        break;
      case k24:
        // The planes follow each other as red, green, blue, while TRGB takes blue first.
        for (int x = 0; x < W; ++x) px[x] = TRGB{l[2 * bpl + x], l[bpl + x], l[x]};
        break;
      case k16c:
        for (int x = 0; x < W; ++x) {
          int v = 0;
          for (int p = 0; p < 4; ++p)
            if (l[std::size_t(p) * bpl + (x >> 3)] & PxBitMask[x & 7]) v |= 1 << p;
          px[x] = h.palette[v];
        }
        break;
    }
  }
  // A cut image is kept and reported as incomplete instead of failing the read.
  if (dec.Short) ctx.Incomplete("the PCX data ends before the last row");
}

}  // namespace

// Encodes n bytes taken stride apart, so one channel can be picked out of interleaved pixels. 41
// 41 41 C8 becomes C3 41 C1 C8: a lone byte from C0 up also needs a run code, since it would
// otherwise be read as one.
std::vector<std::uint8_t> PCXEncodeLine(const std::uint8_t* b, int n, int stride) {
  std::vector<std::uint8_t> out;
  int i = 0;
  while (i < n) {
    const std::uint8_t v = b[std::size_t(i) * stride];
    int run = 1;
    while (i + run < n && run < 63 && b[std::size_t(i + run) * stride] == v) ++run;
    if (run >= 2 || v >= 0xC0)
      out.insert(out.end(), {std::uint8_t(0xC0 | run), v});
    else
      out.push_back(v);
    i += run;
  }
  // Lines have an even byte count in the file, so an odd one gets a literal zero;
  // PCXWriteImageStream rounds bytesPerLine up to match.
  if (n & 1) out.push_back(0);
  return out;
}

void PCXReadImageStream(TPxReadContext& ctx) { readPCX(ctx, ctx.DataLength); }

// Writes at the current stream position, which lets the DCX writer use it for a page. It also
// changes the parameters: samples are limited to 3, and the 16 or 256 colours chosen are stored as
// the colour map.
void PCXWriteImageStream(TPxWriteContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  bool* ab = ctx.Progress.Aborting;
  bool localAbort = false;
  // Failed writes are noticed through this flag, so a local one steps in when the caller supplies
  // none.
  if (!ab) ab = &localAbort;
  if (P.SamplesPerPixel > 3) P.SamplesPerPixel = 3;
  TPxBitmap* src = &ctx.Bitmap;
  const int W = src->GetWidth(), H = src->GetHeight();
  // Sizes, like the bounds, are kept in 16-bit header fields.
  if (W > 0xFFFF || H > 0xFFFF) return ctx.Fail("a PCX image is at most 65535 pixels a side");
  PcxHeader h;
  h.version = P.PCX_Version & 0xFF;
  h.encoding = P.PCX_Compression == ioPCX_RLE ? 1 : 0;
  h.xmax = W - 1, h.ymax = H - 1;
  h.hres = P.DpiX() & 0xFFFF, h.vres = P.DpiY() & 0xFFFF;
  // The depths PCX holds: 1, 4 and 8 bits of palette, 24 of colour planes. A depth between them
  // (a 2-bit, 4-colour picture) is written in the next one up, keeping every colour.
  const int asked = P.BitsPerSample == 1 ? 1 : P.BitsPerSample * P.SamplesPerPixel;
  if (asked < 1)
    return ctx.Fail("PCX images of " + std::to_string(asked) + " bits per pixel cannot be written");
  // 2 bits for one sample become 4, and 8 bits for three samples are 24.
  const int b = asked == 1 ? 1 : asked <= 4 ? 4 : asked <= 8 ? 8 : 24;
  std::unique_ptr<TPxBitmap> copy;
  if (b == 1) {
    h.palette[0] = TRGB{0, 0, 0}, h.palette[1] = TRGB{255, 255, 255};
    if (src->GetPixelFormat() != px1g) {
      copy = PxCodecTo1Bit(*src, &h.palette[0], &h.palette[1]);
      if (!copy) return ctx.Fail("not enough memory to make the image black and white");
      src = copy.get();
    }
  } else if (src->GetPixelFormat() != px24RGB) {
    // The quantizer loops and the plane writer read the rows as TRGB, so every other format is
    // converted first.
    copy = PxCopyAs24Bit(*src);
    if (!copy) return ctx.Fail("not enough memory to convert the image");
    src = copy.get();
  }
  TRGB pal[256] = {};
  std::unique_ptr<TPxQuantizer> quant;
  switch (b) {
    case 1: h.bits = 1, h.bytesPerLine = (W + 7) / 8; break;
    case 4:
      h.bits = 4, h.bytesPerLine = (W + 1) / 2;
      // The quantizer fills the header's own palette, so it has to be built before the header is
      // stored.
      quant = std::make_unique<TPxQuantizer>(src, h.palette, 16);
      break;
    case 8:
      h.bits = 8, h.bytesPerLine = W;
      quant = std::make_unique<TPxQuantizer>(src, pal, 256);
      break;
    default: h.bits = 8, h.planes = 3, h.bytesPerLine = W, h.paletteInfo = 0; break;
  }
  // Rounds up to an even count: 5 bytes become 6.
  h.bytesPerLine += h.bytesPerLine & 1;
  std::uint8_t hb[kHeaderSize];
  h.store(hb);
  PxSafeStreamWrite(s, ab, hb, kHeaderSize);
  const int used = b == 1 ? (W + 7) / 8 : b == 4 ? (W + 1) / 2 : W;  // bytes of pixel data a line
  std::vector<std::uint8_t> line(static_cast<std::size_t>(h.bytesPerLine) * 3 + 8);
  TPxCodecProgress rep(ctx.Progress, H);
  // Writes one line of one plane. Each call is packed by itself, so no run crosses a plane or
  // line, although the reader accepts that.
  auto emit = [&](const std::uint8_t* bytes, int stride) {
    if (h.encoding == 1) {
      const auto codes = PCXEncodeLine(bytes, used, stride);
      PxSafeStreamWrite(s, ab, codes.data(), std::int64_t(codes.size()));
    } else {
      // Uncompressed lines get their padding from the zeros beyond used.
      std::vector<std::uint8_t> raw(h.bytesPerLine, 0);
      for (int i = 0; i < used; ++i) raw[i] = bytes[std::size_t(i) * stride];
      PxSafeStreamWrite(s, ab, raw.data(), std::int64_t(raw.size()));
    }
  };
  for (int y = 0; y < H && !*ab; ++y) {
    if (!rep.Step(y)) break;
    const std::uint8_t* row = src->GetScanLine(y);
    const auto* px = reinterpret_cast<const TRGB*>(row);
    switch (b) {
      case 1: emit(row, 1); break;
      case 4:
        // The indices are combined by OR, so the previous row has to be cleared first. Indices 3
        // and 10 make the byte 3A, the left pixel in the high half.
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < W; ++x) line[x >> 1] |= std::uint8_t(quant->GetRGBIndex(px[x]) << ((x & 1) ? 0 : 4));
        emit(line.data(), 1);
        break;
      case 8:
        for (int x = 0; x < W; ++x) line[x] = std::uint8_t(quant->GetRGBIndex(px[x]));
        emit(line.data(), 1);
        break;
      default:
        // Starting at offsets 2, 1 and 0 with a step of 3 writes the red, green and blue planes in
        // the order the reader expects.
        emit(row + 2, 3), emit(row + 1, 3), emit(row, 3);
        break;
    }
  }
  if (b == 8 && !*ab) {
    std::uint8_t raw[1 + kPaletteSize];
    // The marker byte; with the 768 palette bytes after it, the trailer makes up the 769 bytes
    // that the reader asks for beyond the header.
    raw[0] = 12;
    for (int i = 0; i < 256; ++i) raw[1 + 3 * i] = pal[i].r, raw[2 + 3 * i] = pal[i].g, raw[3 + 3 * i] = pal[i].b;
    PxSafeStreamWrite(s, ab, raw, sizeof raw);
    P.SetColorMap(pal, 256);
  } else if (b == 4) {
    P.SetColorMap(h.palette, 16);
  }
  if (*ab && ctx.Error.empty()) ctx.Fail("the PCX image could not be written completely");
}

// ---- DCX ----

bool DCXTryImageStream(TStream& Stream) {
  // Expects the stream at the magic and puts the position back. A table without entries passes, so
  // DCXReadImageStream has to test for that itself.
  const auto at = Stream.GetPosition();
  const auto size = Stream.GetSize();
  std::uint8_t m[4];
  bool ok = PxReadUpTo(Stream, m, 4) == 4 && PxGetLE32(m) == kDCXMagic;
  std::vector<std::int64_t> pages;
  if (ok) ok = readTable(Stream, pages);
  // Each page has to start inside the stream.
  for (auto p : pages) ok = ok && p < size;
  Stream.SetPosition(at);
  return ok;
}

int DCXImageCount(TStream& Stream) {
  const auto at = Stream.GetPosition();
  std::uint8_t m[4];
  std::vector<std::int64_t> pages;
  // A table cut short still counts the entries before the cut, and a stream too short for the
  // magic gives 0. Positions are not checked here.
  if (PxReadUpTo(Stream, m, 4) == 4) readTable(Stream, pages);
  Stream.SetPosition(at);
  return static_cast<int>(pages.size());
}

void DCXReadImageStream(TPxReadContext& ctx) {
  TStream& s = ctx.Stream;
  if (!DCXTryImageStream(s)) return ctx.Fail("not a DCX file, or its page table points past its end");
  std::uint8_t m[4];
  // The test above restored the position, so the magic is read again just to reach the table.
  PxReadUpTo(s, m, 4);
  std::vector<std::int64_t> pages;
  readTable(s, pages);
  if (pages.empty()) return ctx.Fail("the DCX file holds no pages");
  const int n = static_cast<int>(pages.size());
  // A page number out of range selects the nearest page, and the corrected number is stored back.
  const int index = std::clamp(ctx.Params.DCX_ImageIndex(), 0, n - 1);
  ctx.Params.SetDCX_ImageIndex(index);
  const auto len = pageLengths(pages, s.GetSize());
  s.SetPosition(pages[index]);
  readPCX(ctx, len[index]);
  // Comes after readPCX, which sets the count to 1.
  ctx.Params.SetImageCount(n);
  ctx.PageCount = n;
}

// Adds one page, at the chosen index in insert mode and at the end otherwise; an empty stream
// becomes a new file. Result receives the number of pages in the file.
void DCXWriteImageStream(TPxWriteContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  bool* ab = ctx.Progress.Aborting;
  bool localAbort = false;
  if (!ab) ab = &localAbort;
  const std::int64_t size = s.GetSize();
  std::vector<std::int64_t> pages, len;
  if (size > 0) {
    s.SetPosition(0);
    if (!DCXTryImageStream(s)) return ctx.Fail("the file is not a DCX file");
    std::uint8_t m[4];
    PxReadUpTo(s, m, 4);
    readTable(s, pages);
    len = pageLengths(pages, size);
  }
  const int count = static_cast<int>(pages.size());
  const int at = ctx.InsertMode ? P.DCX_ImageIndex() : count;
  if (at < 0 || at > count)
    return ctx.Fail("page " + std::to_string(at) + " cannot be inserted into a DCX of " + std::to_string(count) +
                    " pages");
  if (count + 1 > kDCXMaxPages) return ctx.Fail("a DCX file holds at most 1024 pages");
  // A page that goes last, into a table with a free entry before the first page: written at the
  // end of the stream and entered into the table, nothing before it moves. Pages are appended
  // one by one in the time of one page each.
  const std::int64_t first = pages.empty() ? 0 : *std::min_element(pages.begin(), pages.end());
  // Where the new page's table entry goes: with 3 pages, at 4 + 12 = 16.
  const std::int64_t entry = 4 + 4 * std::int64_t(count);
  // Unless the new page fills the table, a zero entry has to follow it to end the list.
  const bool terminated = count + 1 < kDCXMaxPages;
  // The first page must leave room for both: with 3 pages it may start no earlier than 16 + 4 + 4
  // = 24. A more tightly packed file is rebuilt below.
  if (size > 0 && at == count && first >= entry + 4 + (terminated ? 4 : 0)) {
    if (size > 0xFFFFFFFFLL) return ctx.Fail("the DCX file grows beyond 4 GB");
    // The page is written before its table entry, so until the entry exists the file reads as it
    // did before.
    s.SetPosition(size);
    TPxWriteContext page(s, ctx.Bitmap, P, ctx.Progress);
    page.FileType = iofPCX;
    PCXWriteImageStream(page);
    if (!page.Error.empty() || *ab) {
      s.SetSize(size);  // the table never named the part written
      return ctx.Fail(page.Error.empty() ? "the DCX page could not be written" : page.Error);
    }
    std::uint8_t e[8] = {};
    PxPutLE32(e, static_cast<std::uint32_t>(size));
    s.SetPosition(entry);
    PxSafeStreamWrite(s, ab, e, terminated ? 8 : 4);
    if (*ab) return ctx.Fail("the DCX page table could not be written");
    ctx.Result = count + 1;
    return;
  }
  // Otherwise the whole file is put together in memory, and the stream keeps its old content until
  // that has succeeded.
  TMemoryStream mem;
  // The magic, then the whole table of page entries, zero after the last page: later pages are
  // appended in place.
  std::vector<std::uint8_t> table(4 + 4 * static_cast<std::size_t>(kDCXMaxPages), 0);
  PxPutLE32(table.data(), kDCXMagic);
  PxSafeStreamWrite(mem, ab, table.data(), std::int64_t(table.size()));
  std::vector<std::int64_t> out;
  // Runs one step past the old pages so that at == count is reached too. With at = 1 and three
  // pages the order is old 0, new, old 1, old 2.
  for (int p = 0; p <= count && !*ab; ++p) {
    if (p == at) {
      out.push_back(mem.GetPosition());
      TPxWriteContext page(mem, ctx.Bitmap, P, ctx.Progress);
      page.FileType = iofPCX;
      PCXWriteImageStream(page);
      if (!page.Error.empty()) return ctx.Fail(page.Error);
    }
    // Pages with no bytes are dropped, so the resulting count can be lower than the old one plus
    // 1.
    if (p < count && len[p] > 0) {
      out.push_back(mem.GetPosition());
      std::vector<std::uint8_t> buf(static_cast<std::size_t>(len[p]));
      s.SetPosition(pages[p]);
      if (PxReadUpTo(s, buf.data(), len[p]) < len[p]) return ctx.Fail("a DCX page is truncated");
      PxSafeStreamWrite(mem, ab, buf.data(), len[p]);
    }
  }
  if (*ab) return ctx.Fail(ctx.Error.empty() ? "the DCX file could not be written" : ctx.Error);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] > 0xFFFFFFFFLL) return ctx.Fail("the DCX file grows beyond 4 GB");
    // The positions are known only now, so the zeroed table is filled in afterwards.
    PxPutLE32(mem.Memory() + 4 + 4 * i, static_cast<std::uint32_t>(out[i]));
  }
  s.SetPosition(0);
  s.SetSize(0);
  PxSafeStreamWrite(s, ab, mem.Memory(), mem.GetSize());
  if (*ab) return ctx.Fail("the DCX file could not be written completely");
  ctx.Result = static_cast<int>(out.size());
}

// Keeps the first Keep pages; asking for as many as there are, or more, succeeds without a change.
// The stream is read from its start, whatever its position.
bool DCXTruncatePages(TStream& Stream, int Keep) {
  const std::int64_t size = Stream.GetSize();
  Stream.SetPosition(0);
  if (Keep < 0 || !DCXTryImageStream(Stream)) return false;
  std::uint8_t m[4];
  PxReadUpTo(Stream, m, 4);
  std::vector<std::int64_t> pages;
  readTable(Stream, pages);
  const int count = static_cast<int>(pages.size());
  if (Keep >= count) return true;
  // The dropped pages' bytes go too when they all lie behind the kept ones (pages appended at
  // the end); otherwise they stay unnamed in the file.
  std::int64_t keptEnd = 4 + 4 * std::int64_t(kDCXMaxPages), dropFrom = size;
  // Compares start positions: pages at 4100, 6000 and 9000 with Keep = 1 give keptEnd 4100 and
  // dropFrom 6000, so the file is cut at 6000.
  for (int i = 0; i < count; ++i) {
    if (i < Keep) keptEnd = std::max(keptEnd, pages[std::size_t(i)]);
    else dropFrom = std::min(dropFrom, pages[std::size_t(i)]);
  }
  const std::vector<std::uint8_t> zero(4 * std::size_t(count - Keep), 0);
  bool aborted = false;
  Stream.SetPosition(4 + 4 * std::int64_t(Keep));
  // The first zero already ends the table; clearing the others as well removes every dropped
  // position. This precedes the cut, so the table does not name bytes beyond the new end.
  PxSafeStreamWrite(Stream, &aborted, zero.data(), std::int64_t(zero.size()));
  if (aborted) return false;
  if (dropFrom > keptEnd) Stream.SetSize(dropFrom);
  return true;
}

void PxRegisterPCXFormat() {
  // The stream form may carry a "PCX2" header that gives the length of the data.
  PxRegisterFormat({.Id = iofPCX, .FullName = "PaintBrush", .Extensions = "PCX", .DialogPage = PxPreviewPage(ppPCX),
                    .Codec = {.Read = &PCXReadImageStream, .Write = &PCXWriteImageStream},
                    .Load = TPxLoadFraming{.PassDataLength = true, .StreamHeader = "PCX2",
                                           .HeaderOnlyWithStreamHeaders = true},
                    .Save = TPxSaveFraming{.To24Bit = true, .StreamHeader = "PCX2"}});
}

void PxRegisterDCXFormat() {
  PxRegisterFormat({.Id = iofDCX, .FullName = "Multipage PCX", .Extensions = "DCX",
                    .Codec = {.Read = &DCXReadImageStream, .Write = &DCXWriteImageStream, .Try = &DCXTryImageStream,
                              .Count = &DCXImageCount}, .Probe = {.Rank = 400},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{}});
}

}  // namespace pav
