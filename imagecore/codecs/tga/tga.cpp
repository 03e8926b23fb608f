/*
 * Reads and writes Targa images for the hub. A read first looks for the footer and extension area
 * at the end of the stream, then returns to the start for header, ID, colour map and pixels, which
 * Decoder unpacks row by row into the bitmap and an optional alpha mask. A write settles the depth
 * first, then puts out header, ID, map, rows, extension area and footer in one forward pass.
 * Settings travel both ways in Params, and the writer corrects TGA_Compressed there when it cannot
 * pack. TgaHeader serves both directions and also the format test.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/tga/tga.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_convert.h"
#include "imagecore/container/color.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/color_depth.h"
#include "imagecore/proc/quantizer.h"

namespace pav {

namespace {

// ---- on-disk structures ----
constexpr int kHeaderSize = 18, kExtensionSize = 495, kFooterSize = 26;
// 17 characters and the closing zero, 18 bytes in all, which fill the footer after its two 4-byte
// offsets.
constexpr char kSignature[] = "TRUEVISION-XFILE.";

// The 18-byte header in memory. parse and store must agree on each offset, and two-byte fields
// have their low byte first.
struct TgaHeader {
  int idLength = 0, mapType = 0, imageType = 0;
  int mapFirst = 0, mapLength = 0, mapEntrySize = 0;
  int xOrigin = 0, yOrigin = 0, width = 0, height = 0;
  int depth = 0, descriptor = 0;

  void parse(const std::uint8_t* b) {
    idLength = b[0], mapType = b[1], imageType = b[2];
    mapFirst = PxGetLE16(b + 3), mapLength = PxGetLE16(b + 5), mapEntrySize = b[7];
    xOrigin = PxGetLE16(b + 8), yOrigin = PxGetLE16(b + 10);
    width = PxGetLE16(b + 12), height = PxGetLE16(b + 14);
    depth = b[16], descriptor = b[17];
  }
  void store(std::uint8_t* b) const {
    b[0] = std::uint8_t(idLength), b[1] = std::uint8_t(mapType), b[2] = std::uint8_t(imageType);
    PxPutLE16(b + 3, mapFirst), PxPutLE16(b + 5, mapLength), b[7] = std::uint8_t(mapEntrySize);
    PxPutLE16(b + 8, xOrigin), PxPutLE16(b + 10, yOrigin), PxPutLE16(b + 12, width), PxPutLE16(b + 14, height);
    b[16] = std::uint8_t(depth), b[17] = std::uint8_t(descriptor);
  }
  // The format has no signature at its start, so this is what both the format test and the reader
  // go by. Clearing bit 3 folds 9, 10 and 11 onto 1, 2 and 3. It is wider than what the decoder
  // can handle: depth 4 passes here and is refused later as an unsupported layout.
  bool plausible() const {
    const int t = imageType & ~8;
    return t >= 1 && t <= 3 && imageType <= 11 &&
           (depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32) && mapType <= 1 &&
           width > 0 && height > 0;
  }
  bool compressed() const { return imageType >= 9; }
  // With both origin bits clear, rows run from the bottom up and from left to right.
  bool topDown() const { return descriptor & 0x20; }
  bool rightToLeft() const { return descriptor & 0x10; }
};

// Date and time of the extension area, as days since 1899-12-30 and back.
double encodeDate(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  // sys_days counts from 1970-01-01, which is day 25569 on this scale: 2 February 1999 is 10624 +
  // 25569 = 36193.
  const sys_days dd = year{y} / month{unsigned(mo)} / day{unsigned(d)};
  return dd.time_since_epoch().count() + 25569.0 + (h * 3600 + mi * 60 + s) / 86400.0;
}
// Fills f in the order of the extension area: month, day, year, hour, minute, second.
void decodeDate(double v, int f[6]) {
  using namespace std::chrono;
  // floor and not a cast, so that a date before day 0 still has a fraction between 0 and 1.
  const double whole = std::floor(v);
  int secs = static_cast<int>(std::lround((v - whole) * 86400.0));
  int days = static_cast<int>(whole) - 25569;
  // Rounding can reach a full day: the fraction 0.999999 gives 86400 seconds, which has to become
  // 0:00 of the next day and not hour 24.
  if (secs >= 86400) secs -= 86400, ++days;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  f[0] = static_cast<int>(unsigned(ymd.month())), f[1] = static_cast<int>(unsigned(ymd.day()));
  f[2] = static_cast<int>(ymd.year());
  f[3] = secs / 3600, f[4] = secs / 60 % 60, f[5] = secs % 60;
}

// Stops at the first zero or after max bytes, so a field without a closing zero is never read past
// its end.
std::string zeroText(const std::uint8_t* b, int max) {
  int n = 0;
  while (n < max && b[n]) ++n;
  return std::string(reinterpret_cast<const char*>(b), n);
}

// One file pixel as blue, green, red and alpha.
struct Pixel {
  std::uint8_t b = 0, g = 0, r = 0, a = 255;
};

// Turns file pixels into blue, green, red and alpha. The packet state lives here and not in row()
// because a run-length packet may go on into the next row.
struct Decoder {
  const TgaHeader& h;
  TPxCachedReader in;
  TRGB table[256];
  std::uint8_t alphaTable[256];
  // Set when a 32-bit map entry is stored; until then mapped pixels keep alpha 255.
  bool mapAlpha = false;
  // The unfinished run-length packet carried over from the previous row.
  int pending = 0;
  // Tells how the pending pixels are obtained: repeated from runPixel, or read one by one from the
  // file.
  bool pendingRun = false;
  Pixel runPixel;

  // Keeps a reference to the header, which must outlive the decoder. Map entries the file does not
  // set stay opaque.
  Decoder(const TgaHeader& hh, TStream& s) : h(hh), in(s) { std::fill(std::begin(alphaTable), std::end(alphaTable), 255); }

  // Takes one pixel from the stream. Depths other than 8, 16 and 24 are treated as 32, so the
  // caller has to refuse unknown layouts first; 1-bit rows do not come through here.
  Pixel readPixel() {
    std::uint8_t v[4] = {0, 0, 0, 255};
    Pixel p;
    switch (h.depth) {
      case 8: {
        in.Get(v, 1);
        const TRGB c = table[v[0]];
        p.b = c.b, p.g = c.g, p.r = c.r;
        if (mapAlpha) p.a = alphaTable[v[0]];
        break;
      }
      case 16: {
        in.Get(v, 2);
        // The two low bits are 3 for type 3 and for its packed form 11.
        if ((h.imageType & 3) == 3) {  // grey, then alpha
          p.b = p.g = p.r = v[0], p.a = v[1];
          break;
        }
        const unsigned w = PxGetLE16(v);
        // Five bits a channel, with red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4.
        // Alpha stays 255.
        p.r = PxExpand5(w >> 10), p.g = PxExpand5(w >> 5), p.b = PxExpand5(w);
        break;
      }
      case 24:
        in.Get(v, 3);
        p.b = v[0], p.g = v[1], p.r = v[2];
        break;
      default:  // 32
        in.Get(v, 4);
        p.b = v[0], p.g = v[1], p.r = v[2], p.a = v[3];
        break;
    }
    return p;
  }

  // Decodes W pixels into Row (blue, green, red) and Alpha.
  void row(std::uint8_t* Row, std::uint8_t* Alpha, int W) {
    auto put = [&](int x, const Pixel& p) {
      Row[3 * x] = p.b, Row[3 * x + 1] = p.g, Row[3 * x + 2] = p.r;
      Alpha[x] = p.a;
    };
    if (!h.compressed()) {
      for (int x = 0; x < W; ++x) put(x, readPixel());
      return;
    }
    // Takes whole or partial packets until the row is full. A new packet header is read only when
    // the last packet is used up, so what is left over opens the next row.
    int x = 0;
    while (x < W) {
      if (pending == 0) {
        std::uint8_t c;
        in.Get(&c, 1);
        // The low seven bits hold the count less one, giving 1 to 128 pixels: 0x84 is a run of 5,
        // 0x04 is 5 raw pixels.
        pending = (c & 127) + 1;
        pendingRun = c & 128;
        // A run stores its pixel once, right after the header, so it is fetched here and kept even
        // if the run crosses the row's end.
        if (pendingRun) runPixel = readPixel();
      }
      // Limits the packet to the room in this row. A run of 5 in a row of 3 pixels gives 3 now and
      // leaves 2 pending.
      const int n = std::min(pending, W - x);
      for (int k = 0; k < n; ++k) put(x++, pendingRun ? runPixel : readPixel());
      pending -= n;
      if (in.Short) {  // nothing more to decode: the rest of the row is zero
        for (; x < W; ++x) put(x, Pixel{0, 0, 0, 255});
        return;
      }
    }
  }
};

// Mirrors by pixel and not by byte because padding sits at the row's end: with W = 5, pixel 0 goes
// to place 4 of the same byte. It works from a copy, as the row is written over, and clearing the
// row first leaves the padding bits 0.
void mirrorBits(std::uint8_t* row, int W) {
  std::vector<std::uint8_t> src(row, row + (W + 7) / 8);
  std::memset(row, 0, src.size());
  for (int x = 0; x < W; ++x)
    if (src[x >> 3] & PxBitMask[x & 7]) row[(W - 1 - x) >> 3] |= PxBitMask[(W - 1 - x) & 7];
}

}  // namespace

// Judges by the header alone and leaves the stream behind the bytes it read.
bool TGATryImageStream(TStream& Stream) {
  std::uint8_t b[kHeaderSize];
  if (PxReadUpTo(Stream, b, kHeaderSize) < kHeaderSize) return false;
  TgaHeader h;
  h.parse(b);
  return h.plausible();
}

// Fills Params before it touches the bitmap, and tests layout, size and data length before
// allocating. A failure in those checks therefore leaves the bitmap as it was.
void TGAReadImageStream(TPxReadContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  // The image may begin inside a larger stream, so offsets stored in the file are taken from
  // start.
  const std::int64_t start = s.GetPosition(), size = s.GetSize();

  // Set before the footer is looked for, so that a file without an extension area does not keep
  // values from an earlier image.
  P.TGA_Author.clear();
  P.TGA_ImageName.clear();
  {
    using namespace std::chrono;
    P.TGA_Date = floor<days>(system_clock::now()).time_since_epoch().count() + 25569.0;
  }
  P.TGA_Background = TRGB{0, 0, 0};
  P.TGA_AspectRatio = 1.0;
  P.TGA_Gamma = 2.2;

  // TGA 2.0 footer and extension area.
  if (size - start >= kHeaderSize + kFooterSize) {
    std::uint8_t f[kFooterSize];
    s.SetPosition(size - kFooterSize);
    // The footer is recognised only with its signature complete, closing zero included; without
    // that zero zeroText returns 18 characters and the comparison fails.
    if (PxReadUpTo(s, f, kFooterSize) == kFooterSize && zeroText(f + 8, 18) == kSignature) {
      const std::int64_t ext = PxGetLE32(f);
      std::uint8_t e[kExtensionSize];
      // An offset of 0 or any other inside the header means no usable area, and the whole 495
      // bytes must lie within the stream.
      if (ext >= kHeaderSize && start + ext + kExtensionSize <= size) {
        s.SetPosition(start + ext);
        if (PxReadUpTo(s, e, kExtensionSize) == kExtensionSize) {
          P.TGA_Author = zeroText(e + 2, 41);
          int t[6];
          for (int i = 0; i < 6; ++i) t[i] = PxGetLE16(e + 367 + 2 * i);
          // Fields out of range leave today's date in place. The range test lets 31 February
          // through, which ymd.ok() then stops.
          if (t[0] >= 1 && t[0] <= 12 && t[1] >= 1 && t[1] <= 31 && t[2] > 0 && t[2] < 2500 && t[3] < 24 && t[4] < 60 &&
              t[5] < 60) {
            using namespace std::chrono;
            const year_month_day ymd = year{t[2]} / month{unsigned(t[0])} / day{unsigned(t[1])};
            if (ymd.ok()) P.TGA_Date = encodeDate(t[2], t[0], t[1], t[3], t[4], t[5]);
          }
          P.TGA_ImageName = zeroText(e + 379, 41);
          // The file has red, green, blue at 471 to 473, while TRGB takes blue first.
          P.TGA_Background = TRGB{e[473], e[472], e[471]};
          const int an = PxGetLE16(e + 474), ad = PxGetLE16(e + 476);
          // A zero numerator or denominator means no ratio was given, so the default stays and
          // nothing is divided by zero. The gamma follows the same rule.
          if (an && ad) P.TGA_AspectRatio = double(an) / ad;
          const int gn = PxGetLE16(e + 478), gd = PxGetLE16(e + 480);
          if (gn && gd) P.TGA_Gamma = double(gn) / gd;
        }
      }
    }
  }

  // The search for the footer may have moved the stream to its end.
  s.SetPosition(start);
  std::uint8_t hb[kHeaderSize];
  if (PxReadUpTo(s, hb, kHeaderSize) < kHeaderSize) return ctx.Fail("the TGA header is truncated");
  TgaHeader h;
  h.parse(hb);
  if (!h.plausible()) return ctx.Fail("not a TGA image (image type " + std::to_string(h.imageType) + ", depth " +
                                      std::to_string(h.depth) + ")");
  P.TGA_XPos = h.xOrigin, P.TGA_YPos = h.yOrigin;
  // The length is one byte, so the largest ID fits exactly.
  std::uint8_t id[255];
  if (PxReadUpTo(s, id, h.idLength) < h.idLength) return ctx.Fail("the TGA image ID is truncated");
  P.TGA_Descriptor = zeroText(id, h.idLength);

  Decoder dec(h, s);
  for (int i = 0; i < 256; ++i)
    dec.table[i] = TRGB{std::uint8_t((i & 3) * 64 + 60), std::uint8_t(((i >> 2) & 7) * 32 + 28),
                        std::uint8_t(((i >> 5) & 7) * 32 + 28)};
  P.FreeColorMap();
  if (h.mapType == 1) {
    const int es = h.mapEntrySize;
    if (es != 15 && es != 16 && es != 24 && es != 32)
      return ctx.Fail("unsupported TGA colour map entry size " + std::to_string(es));
    // Rounds up to whole bytes, so 15-bit and 16-bit entries both take 2.
    const int bpe = (es + 7) / 8;
    // The map is read in full even if the pixels are not indexed, since the pixel data begins
    // behind it.
    std::vector<std::uint8_t> map(static_cast<std::size_t>(h.mapLength) * bpe);
    if (PxReadUpTo(s, map.data(), std::int64_t(map.size())) < std::int64_t(map.size()))
      return ctx.Fail("the TGA colour map is truncated");
    // Entries beyond the 256 of the table are read past, never stored.
    for (int i = 0; i < h.mapLength && h.mapFirst + i < 256; ++i) {
      const std::uint8_t* e = &map[std::size_t(i) * bpe];
      TRGB& c = dec.table[h.mapFirst + i];
      if (bpe == 2) {
        const unsigned w = PxGetLE16(e);
        c = TRGB{PxExpand5(w), PxExpand5(w >> 5), PxExpand5(w >> 10)};
      } else {
        c = TRGB{e[0], e[1], e[2]};
        // Only 32-bit entries carry alpha; one of them is enough to make readPixel consult
        // alphaTable.
        if (bpe == 4) dec.alphaTable[h.mapFirst + i] = e[3], dec.mapAlpha = true;
      }
    }
    P.SetColorMap(dec.table, std::min(h.mapLength, 256));
    P.TGA_GrayLevel = false;
  } else if (h.depth == 8) {
    // With no map, an 8-bit value is its own grey level, so readPixel can use the table for grey
    // images too.
    for (int i = 0; i < 256; ++i) dec.table[i] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    P.TGA_GrayLevel = true;
  } else if (h.depth == 1) {
    dec.table[0] = TRGB{0, 0, 0}, dec.table[1] = TRGB{255, 255, 255};
  } else if (h.depth == 16 && (h.imageType & 3) == 3) {
    P.TGA_GrayLevel = true;
  }
  P.TGA_Compressed = h.compressed();
  P.Width = P.OriginalWidth = h.width;
  P.Height = P.OriginalHeight = h.height;
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.SetImageCount(1);
  switch (h.depth) {
    case 1: P.BitsPerSample = 1, P.SamplesPerPixel = 1; break;
    case 8: P.BitsPerSample = 8, P.SamplesPerPixel = 1; break;
    case 16:
      if ((h.imageType & 3) == 3) P.BitsPerSample = 8, P.SamplesPerPixel = 2;
      else P.BitsPerSample = 5, P.SamplesPerPixel = 3;
      break;
    case 24: P.BitsPerSample = 8, P.SamplesPerPixel = 3; break;
    case 32: P.BitsPerSample = 8, P.SamplesPerPixel = 4; break;
    default: break;
  }
  // The layouts the decoder knows; anything else fails rather than giving an empty picture.
  const int kind = h.imageType & 3;
  // Must stay in step with readPixel and row. Packed 1-bit data is left out because 1-bit rows are
  // copied straight from the file, without packets.
  const bool known = (kind == 1 && h.depth == 8) || (kind == 2 && (h.depth == 16 || h.depth == 24 || h.depth == 32)) ||
                     (kind == 3 && (h.depth == 8 || h.depth == 16 || (h.depth == 1 && !h.compressed())));
  if (!known)
    return ctx.Fail("unsupported TGA layout: image type " + std::to_string(h.imageType) + " with " +
                    std::to_string(h.depth) + " bits per pixel");
  // A preview ends here with Params filled in and no pixel memory taken.
  if (ctx.Preview || !ctx.Bitmap) return;

  const int W = h.width, H = h.height;
  const TPxPixelFormat fmt = h.depth == 1 ? px1g : px24RGB;
  std::string why;
  if (!PxCheckImageSize(W, H, PxPixelFormatBitCount[fmt], &why)) return ctx.Fail(why);
  // The fewest bytes that can hold the whole image (runs of 128 pixels when compressed): a file
  // shorter than that is cut, and must not make us allocate a picture it cannot fill.
  const std::int64_t pixelBytes = h.depth == 1 ? 0 : h.depth / 8, pixels = std::int64_t(W) * H;
  // For 200 x 3 packed 24-bit pixels the least is (600 + 127) / 128 = 5 packets of 4 bytes, so 20
  // bytes. Packed data that passes may still run out during decoding.
  const std::int64_t least = h.depth == 1     ? (std::int64_t(W) + 7) / 8 * H
                             : h.compressed() ? (pixels + 127) / 128 * (1 + pixelBytes)
                                              : pixels * pixelBytes;
  // Has to come before the first dec.in.Get, while the stream still stands at the first pixel
  // byte.
  if (s.GetSize() - s.GetPosition() < least) return ctx.Fail("the TGA pixel data is truncated");
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(W, H, fmt)) return ctx.Fail("not enough memory for the image");
  TPxBitmap* mask = nullptr;
  const bool greyAlpha = kind == 3 && h.depth == 16;
  if (!ctx.IgnoreAlpha && (h.depth == 32 || greyAlpha || (h.mapType == 1 && h.mapEntrySize == 32))) {
    ctx.Mask = TPxBitmap::CreateSized(W, H, px8g);
    if (!ctx.Mask || ctx.Mask->IsEmpty()) return ctx.Fail("not enough memory for the alpha channel");
    // Rows that are never decoded because the data ends early stay opaque.
    ctx.Mask->Fill(255);
    mask = ctx.Mask.get();
  }
  const bool mirror = h.rightToLeft();
  std::vector<std::uint8_t> line(static_cast<std::size_t>(W) * 3), alpha(W, 255);
  TPxCodecProgress rep(ctx.Progress, H);
  bool anyAlpha = false;
  for (int k = 0; k < H; ++k) {
    // k is the row's place in the file and y its place in the picture.
    const int y = h.topDown() ? k : H - 1 - k;
    std::uint8_t* dst = bmp.GetScanLine(y);
    // Once the data has run out, the remaining rows are cleared without reading further.
    if (dec.in.Short) {
      std::memset(dst, 0, static_cast<std::size_t>(bmp.GetRowLen()));
      continue;
    }
    if (h.depth == 1) {
      dec.in.Get(dst, (W + 7) / 8);
      // Mirroring comes after the whole row is read, since the file's padding bits follow the
      // pixels in either direction.
      if (mirror) mirrorBits(dst, W);
    } else {
      dec.row(line.data(), alpha.data(), W);
      if (mirror) {
        for (int a = 0, b = W - 1; a < b; ++a, --b) {
          std::swap_ranges(&line[3 * a], &line[3 * a + 3], &line[3 * b]);
          // The alpha has to move with its pixel, or the mask would be the mirror image of the
          // picture.
          std::swap(alpha[a], alpha[b]);
        }
      }
      std::memcpy(dst, line.data(), line.size());
      if (mask) {
        std::memcpy(mask->GetScanLine(y), alpha.data(), W);
        anyAlpha |= std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t v) { return v != 0; });
      }
    }
    if (!rep.Step(k + 1)) return;
  }
  if (mask && !anyAlpha) ctx.Mask.reset();  // an all-zero alpha channel means "no alpha"
  // Ending early is not a failure: the rows already decoded are kept and the result is marked
  // incomplete.
  if (dec.in.Short) ctx.Incomplete("the TGA pixel data ends early");
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Indexed by the bit value of a 1-bit pixel: 0 is black and 1 is white.
constexpr TRGB kBlackWhite[2] = {{0, 0, 0}, {255, 255, 255}};

// One row of Count pixels of Bytes bytes each as run-length packets.
void encodeRow(const std::uint8_t* px, int Count, int Bytes, std::vector<std::uint8_t>& out) {
  auto same = [&](int a, int b) { return std::memcmp(px + a * Bytes, px + b * Bytes, Bytes) == 0; };
  int x = 0;
  while (x < Count) {
    // Counts equal pixels up to 128, the most a packet can say. Two are already worth a run,
    // because it stores the pixel once.
    int run = 1;
    while (x + run < Count && run < 128 && same(x, x + run)) ++run;
    if (run >= 2) {
      out.push_back(std::uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), px + x * Bytes, px + (x + 1) * Bytes);
      x += run;
      continue;
    }
    // A raw packet grows until the next two pixels are equal, so that they can open a run of their
    // own.
    int n = 1;
    while (x + n < Count && n < 127 && !(x + n + 1 < Count && same(x + n, x + n + 1))) ++n;
    // Matters when the loop stopped at 127 with one pixel left: 128 different pixels then go out
    // as one packet instead of 127 and a packet of 1.
    if (x + n == Count - 1 && n < 128) ++n;  // the row's last pixel joins the raw packet
    out.push_back(std::uint8_t(n - 1));
    out.insert(out.end(), px + x * Bytes, px + (x + n) * Bytes);
    x += n;
  }
}

}  // namespace

// Decides everything the header depends on first (depth, packing, palette, 1-bit copy), because
// the header and map go out ahead of the rows and are not revisited. Params is changed on the way:
// TGA_Compressed when packing is not possible, and the colour map for mapped output.
void TGAWriteImageStream(TPxWriteContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  bool* ab = ctx.Progress.Aborting;
  bool localAbort = false;
  // The writes and the row loop need a flag to watch, so a caller without one gets a local flag.
  if (!ab) ab = &localAbort;
  TPxBitmap* src = &ctx.Bitmap;
  const TPxPixelFormat fmt = src->GetPixelFormat();
  if (fmt != px24RGB && fmt != px1g) return ctx.Fail("the TGA writer takes 24-bit or 1-bit images only");
  const int W = src->GetWidth(), H = src->GetHeight();
  if (W > 0xFFFF || H > 0xFFFF) return ctx.Fail("a TGA image is at most 65535 pixels a side");
  TPxBitmap* mask = const_cast<TPxBitmap*>(ctx.Mask);  // rows are only read
  if (!mask && src->GetHasAlphaChannel()) mask = src->GetAlphaChannel();
  // A mask of another size cannot be matched to the rows, so the image is written without alpha.
  if (mask && (mask->GetWidth() != W || mask->GetHeight() != H)) mask = nullptr;

  // Depth: 1, 8 (4-bit requests get 8-bit indices into a 16-entry map, a layout readers know),
  // 24, or 32 with alpha.
  int d = 24, colours = 0;
  // One sample per pixel takes precedence over a mask: such files are written without alpha.
  if (P.SamplesPerPixel == 1) {
    d = P.BitsPerSample == 1 ? 1 : 8;
    colours = P.BitsPerSample == 4 ? 16 : 256;
  } else if (mask) {
    d = 32;
  }
  // 1-bit and 32-bit rows are always written raw.
  bool rle = P.TGA_Compressed && (d == 8 || d == 24);
  if (!rle) P.TGA_Compressed = false;
  const bool grey = d == 8 && P.TGA_GrayLevel;

  std::unique_ptr<TPxBitmap> copy;
  TRGB table[256] = {};
  std::unique_ptr<TPxQuantizer> quant;
  if (d == 1 && fmt != px1g) {
    copy = PxCodecTo1Bit(*src);
    if (!copy) return ctx.Fail("not enough memory to make the image black and white");
    src = copy.get();
  }
  if (d == 8 && !grey) {
    if (fmt == px24RGB) {
      quant = std::make_unique<TPxQuantizer>(src, table, colours);
    } else {
      // A 1-bit source needs no quantizer: entry 0 is already black, entry 1 becomes white, and
      // the bit itself serves as the index.
      table[1] = TRGB{255, 255, 255};
    }
    P.SetColorMap(table, colours);
  }
  const int srcBits = src->GetPixelFormat() == px1g ? 1 : 24;

  TgaHeader h;
  std::string id = P.TGA_Descriptor.substr(0, 254);  // the ID field holds 255 bytes with its zero
  // Counts the closing zero, so it ranges from 1 for an empty descriptor to 255, the most the
  // length byte can say.
  h.idLength = static_cast<int>(id.size()) + 1;
  if (d == 1 || grey) {
    h.imageType = rle ? 11 : 3;
  } else if (d == 8) {
    h.mapType = 1, h.imageType = rle ? 9 : 1, h.mapLength = colours, h.mapEntrySize = 24;
  } else {
    h.imageType = rle ? 10 : 2;
  }
  h.xOrigin = P.TGA_XPos & 0xFFFF, h.yOrigin = P.TGA_YPos & 0xFFFF;
  h.width = W, h.height = H, h.depth = d;
  // 0x20 marks the rows as top-down, matching the loop below, and 8 is the number of alpha bits.
  h.descriptor = 0x20 | (d == 32 ? 8 : 0);
  const std::int64_t start = s.GetPosition();
  std::uint8_t hb[kHeaderSize];
  h.store(hb);
  PxSafeStreamWrite(s, ab, hb, kHeaderSize);
  PxSafeStreamWrite(s, ab, id.c_str(), h.idLength);
  // Entries are written as they lie in memory, blue, green, red. A 16-entry map takes 48 bytes.
  if (h.mapType == 1)
    for (int i = 0; i < colours; ++i) PxSafeStreamWrite(s, ab, &table[i], 3);

  // Not used for packing at 1 bit, where a pixel is less than a byte; the row length is worked out
  // from the width instead.
  const int pixelBytes = d == 1 ? 0 : d == 8 ? 1 : d / 8;
  const std::int64_t outLen = d == 1 ? (W + 7) / 8 : std::int64_t(W) * pixelBytes;
  std::vector<std::uint8_t> conv(static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t(W) * 3, outLen)) + 8);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outLen)), packed;
  TPxCodecProgress rep(ctx.Progress, H);
  for (int y = 0; y < H && !*ab; ++y) {
    const std::uint8_t* line = src->GetScanLine(y);
    if (d == 1) {
      std::memcpy(out.data(), line, out.size());
    } else if (d == 8) {
      if (grey) {
        // Brings a 1-bit or 24-bit source row to 24 bits, so that one grey formula serves both.
        PxConvertRow(line, conv.data(), srcBits, nullptr, kBlackWhite, 2, W, 24);
        for (int x = 0; x < W; ++x)
          out[x] = std::uint8_t(PxRGBToGray(TRGB{conv[3 * x], conv[3 * x + 1], conv[3 * x + 2]}));
      } else if (quant) {
        const auto* p = reinterpret_cast<const TRGB*>(line);
        for (int x = 0; x < W; ++x) out[x] = std::uint8_t(quant->GetRGBIndex(p[x]));
      } else {
        for (int x = 0; x < W; ++x) out[x] = (line[x >> 3] & PxBitMask[x & 7]) ? 1 : 0;
      }
    } else {
      const std::uint8_t* rgb = line;
      if (srcBits == 1) {
        PxConvertRow(line, conv.data(), 1, nullptr, kBlackWhite, 2, W, 24);
        rgb = conv.data();
      }
      if (d == 24) {
        std::memcpy(out.data(), rgb, out.size());
      } else {
        const std::uint8_t* a = mask->GetScanLine(y);
        for (int x = 0; x < W; ++x)
          out[4 * x] = rgb[3 * x], out[4 * x + 1] = rgb[3 * x + 1], out[4 * x + 2] = rgb[3 * x + 2], out[4 * x + 3] = a[x];
      }
    }
    if (rle) {
      packed.clear();
      // Packets start afresh with each row, so the writer never makes one that crosses a row's
      // end, although the reader accepts it.
      encodeRow(out.data(), W, pixelBytes, packed);
      PxSafeStreamWrite(s, ab, packed.data(), std::int64_t(packed.size()));
    } else {
      PxSafeStreamWrite(s, ab, out.data(), std::int64_t(out.size()));
    }
    if (!rep.Step(y + 1)) break;
  }

  std::uint8_t e[kExtensionSize] = {};
  PxPutLE16(e, kExtensionSize);
  // At most 40 characters go into the 41-byte field; the zeroed buffer supplies the closing zero.
  // The image name is treated alike.
  std::memcpy(e + 2, P.TGA_Author.data(), std::min<std::size_t>(P.TGA_Author.size(), 40));
  int t[6];
  decodeDate(P.TGA_Date, t);
  for (int i = 0; i < 6; ++i) PxPutLE16(e + 367 + 2 * i, static_cast<std::uint32_t>(std::clamp(t[i], 0, 65535)));
  std::memcpy(e + 379, P.TGA_ImageName.data(), std::min<std::size_t>(P.TGA_ImageName.size(), 40));
  e[471] = P.TGA_Background.r, e[472] = P.TGA_Background.g, e[473] = P.TGA_Background.b;
  // A fraction over 10000, cut and not rounded. The numerator has 16 bits, so 2.2 gives 22000 and
  // anything above 6.5535 is held at 65535.
  auto ratio = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::trunc(v * 10000), 0.0, 65535.0)); };
  PxPutLE16(e + 474, ratio(P.TGA_AspectRatio)), PxPutLE16(e + 476, 10000);
  PxPutLE16(e + 478, ratio(P.TGA_Gamma)), PxPutLE16(e + 480, 10000);
  // Taken just before the area is written and counted from the image's start, as the reader
  // expects.
  const std::int64_t extAt = s.GetPosition() - start;
  PxSafeStreamWrite(s, ab, e, kExtensionSize);
  std::uint8_t f[kFooterSize] = {};
  PxPutLE32(f, static_cast<std::uint32_t>(extAt));
  std::memcpy(f + 8, kSignature, sizeof kSignature);
  PxSafeStreamWrite(s, ab, f, kFooterSize);
  // Reports an abort that has no message yet, and keeps an earlier, more exact error if there is
  // one.
  if (*ab && ctx.Error.empty()) ctx.Fail("the TGA image could not be written completely");
}

void PxRegisterTGACodec() {
  // The save options have to suit the writer above, which refuses formats other than 24-bit and
  // 1-bit and takes its alpha from ctx.Mask or from the bitmap itself.
  PxRegisterFormat({.Id = iofTGA, .FullName = "Targa Bitmap", .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
                    .SaveExtensions = "TGA;TARGA;VDA;ICB;VST;WIN", .DialogPage = PxPreviewPage(ppTGA),
                    .Codec = {.Read = &TGAReadImageStream, .Write = &TGAWriteImageStream, .Try = &TGATryImageStream}, .Probe = {.Rank = 230},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.To24Bit = true, .PassMask = true}});
}

}  // namespace pav
