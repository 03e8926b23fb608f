/*
 * Reads and writes PSD files as bitmaps and layers, and registers that codec for the library.
 * Reading walks the file once in order through one Reader: header, palette and resources, layer
 * section, merged image. Each stage leaves the stream at the start of the next, and every channel
 * row ends in one routine that places it by channel id. Writing gathers the whole file in a byte
 * vector, fills in section lengths once they are known, and sends it to the stream in a single
 * write. The registered entry points choose between attached layers and a single picture, and hand
 * transparency over as a mask.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/psd/psd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/container/buffered_stream.h"
#include "imagecore/container/byte_encoders.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/icc.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/pixel_copy.h"

namespace pav {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The values are the file's own colour mode numbers: the header field is compared with them
// directly and the writer stores them as they are, so they cannot be renumbered. Numbers without a
// name here, such as 5, fall to the default of formatOf and are refused.
enum Mode { mBitmap = 0, mGray = 1, mIndexed = 2, mRGB = 3, mCMYK = 4, mMulti = 7, mDuotone = 8, mLab = 9 };

void report(TProgressRec& p, int per) {
  if (p.fOnProgress) p.fOnProgress(p.Sender, per);
}

// Colour channels of a mode as this codec stores them; a channel past them is alpha.
int colorChannels(int mode, int fileChannels) {
  // The result is also the id of the first alpha channel: 3 for RGB, 4 for CMYK, 1 for grey and
  // indexed. Multichannel returns the file's own count, so no id can reach past it and be taken
  // for alpha.
  switch (mode) {
    case mRGB:
    case mLab: return 3;
    case mCMYK: return 4;
    case mMulti: return fileChannels;  // only the first is shown; none of them is alpha
    default: return 1;
  }
}

// Pairs the colour mode and sample depth with the bitmap format that holds them; pxnull makes the
// header check refuse the file. CMYK and Lab at 16 bits share the 8-bit formats, because store()
// keeps only the high byte of their samples.
TPxPixelFormat formatOf(int mode, int depth) {
  switch (mode) {
    case mBitmap: return depth == 1 ? px1g : pxnull;
    case mGray:
    case mDuotone: return depth == 8 ? px8g : depth == 16 ? px16g : pxnull;
    case mIndexed: return depth == 8 ? px8p : pxnull;
    case mRGB: return depth == 8 ? px24RGB : depth == 16 ? px48RGB : pxnull;
    case mCMYK: return depth == 8 || depth == 16 ? pxCMYK : pxnull;
    case mMulti: return depth == 8 ? px8g : pxnull;
    case mLab: return depth == 8 || depth == 16 ? pxCIELab : pxnull;
    default: return pxnull;
  }
}

// Runs of 4 to 128 equal bytes become run packets; everything else literal packets of at most 128.
void packBits(const std::uint8_t* in, std::size_t n, Bytes& out) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    // A run header is 1 minus the run length as a signed byte: five equal bytes give -4, stored as
    // 252, then the value once. Shorter runs stay inside literals, where they need no packet of
    // their own.
    if (run >= 4) {
      out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(run)));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    std::size_t j = i;  // literal up to the next run of 4
    while (j < n && j - i < 128) {
      // Counting stops at 4, since that already proves a run packet should begin here. A shorter
      // repeat is taken into the literal whole, cut only where the literal would pass 128 bytes.
      std::size_t r = 1;
      while (j + r < n && r < 4 && in[j + r] == in[j]) ++r;
      if (r >= 4) break;
      j += std::min(r, 128 - (j - i));
    }
    // A literal header is its length minus 1, so 0 to 127 stands for 1 to 128 bytes. The length is
    // never 0 here: the run test above failed at i, so the loop took at least one byte.
    out.push_back(static_cast<std::uint8_t>(j - i - 1));
    out.insert(out.end(), in + i, in + j);
    i = j;
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

class Reader {
 public:
  explicit Reader(TPxReadContext& ctx)
      : fIn(ctx.Stream, 65536, false), fSize(fIn.GetSize()), Ctx(ctx), P(ctx.Params), Pr(ctx.Progress) {}

  // The first reason goes to the context; the reader stops on it also without an abort flag.
  bool fail(const std::string& why) {
    // Returns false so that a caller can report and leave in one statement. Without a caller's
    // abort flag the local one is set, and aborted() then stops the loops just the same.
    if (!fLocalAbort) Ctx.Fail(why);
    if (!Pr.Aborting) fLocalAbort = true;
    return false;
  }
  bool aborted() const { return Pr.Aborted() || fLocalAbort; }

  std::int64_t pos() { return fIn.GetPosition(); }
  std::int64_t size() const { return fSize; }
  // Loops because one stream read may deliver less than asked. A short result sets fShort, which
  // is never cleared, so a caller can run several reads and test isShort() once. Bytes that did
  // not arrive keep their former value, which is why the integer readers below start from zeros.
  bool read(void* b, std::int64_t n) {
    std::int64_t got = 0;
    auto* d = static_cast<std::uint8_t*>(b);
    while (got < n) {
      const auto r = fIn.Read(d + got, n - got);
      if (r <= 0) break;
      got += r;
    }
    if (got != n) fShort = true;
    return got == n;
  }
  std::uint8_t u8() {
    std::uint8_t b = 0;
    read(&b, 1);
    return b;
  }
  std::uint16_t u16() {
    std::uint8_t b[2] = {0, 0};
    read(b, 2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  }
  std::uint32_t u32() {
    std::uint8_t b[4] = {0, 0, 0, 0};
    read(b, 4);
    return std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  // Targets past the end are clamped to the file size, so a jump over a cut-off section ends at
  // the end of the file and the next read comes up short.
  void seek(std::int64_t p) { fIn.Seek(std::min(p, fSize), soBeginning); }
  // A section of `len` bytes from here must lie inside `limit`.
  bool inside(std::int64_t len, std::int64_t limit) { return len >= 0 && pos() + len <= std::min(limit, fSize); }
  bool isShort() const { return fShort; }

  bool run(TPxBitmap* Bitmap, bool LoadLayers, TPxLayerVector* Layers);

 private:
  bool header();
  bool resources(TPxBitmap* Bitmap);
  bool layers(bool LoadLayers, TPxLayerVector* Layers);
  // Rows of one channel into b (allocated w x h in the mode's format on first use). Counts:
  // PackBits byte counts of the rows, or null for raw rows.
  bool channel(TPxBitmap& b, int id, int w, int h, const std::uint16_t* counts, bool asMask);
  // Deflated rows (compression 2, or 3 with the rows stored as differences).
  bool channelZip(TPxBitmap& b, int id, int w, int h, std::int64_t len, bool predicted, bool asMask);
  void store(TPxBitmap& b, int id, int y, const std::uint8_t* row, int w, bool asMask);
  bool alloc(TPxBitmap& b, int w, int h, TPxPixelFormat f);
  void finish(TPxBitmap& b, bool isMask);

  // Members are initialised in the order they are declared, and fSize is taken from fIn.GetSize(),
  // so fIn has to stay ahead of it.
  TPxBufferedReadStream fIn;
  std::int64_t fSize;
  bool fShort = false, fLocalAbort = false;

 public:
  TPxReadContext& Ctx;
  TPxIOParams& P;
  TProgressRec& Pr;
  int Channels = 0, Height = 0, Width = 0, Depth = 0, ColorMode = 0;
  bool MergedTransparency = true;  // the merged image's first extra channel is its alpha
  std::array<TRGB, 256> Palette{};
  bool HavePalette = false;
  // -1 means the file names no transparent index. Otherwise store() compares every indexed pixel
  // with it and builds an alpha channel from the result.
  int TransparentIndex = -1;
  bool HaveICC = false, ThumbDelivered = false;
  // Scratch buffers for one unpacked and one packed row, kept between rows and channels so that
  // they are not allocated anew each time.
  Bytes Row, Packed;
};

// Checks the fixed 26-byte header and copies size, depth and channel count into the parameters.
// Everything later relies on the limits set here, above all on a mode and depth pair for which
// formatOf has a format.
bool Reader::header() {
  std::uint8_t h[26];
  if (!read(h, 26) || std::memcmp(h, "8BPS", 4) != 0 || (h[4] << 8 | h[5]) != 1) return fail("not a PSD file");
  Channels = h[12] << 8 | h[13];
  // The clamp to 2^30 keeps a field of 2^31 or more from turning negative as an int before
  // PxCheckImageSize judges it.
  Height = static_cast<int>(std::min<std::uint32_t>(std::uint32_t(h[14]) << 24 | h[15] << 16 | h[16] << 8 | h[17], 1u << 30));
  Width = static_cast<int>(std::min<std::uint32_t>(std::uint32_t(h[18]) << 24 | h[19] << 16 | h[20] << 8 | h[21], 1u << 30));
  Depth = h[22] << 8 | h[23];
  ColorMode = h[24] << 8 | h[25];
  if (Channels < 1 || Channels > 24 || Depth < 1 || Depth > 16 || ColorMode > 9) return fail("not a PSD file");
  if (formatOf(ColorMode, Depth) == pxnull)
    return fail("PSD colour mode " + std::to_string(ColorMode) + " at " + std::to_string(Depth) +
                " bits is not supported");
  // Passing 1 as the channel count makes multichannel files need just one channel, while RGB needs
  // 3 and CMYK 4.
  if (Channels < colorChannels(ColorMode, 1)) return fail("the PSD file has fewer channels than its colour mode needs");
  std::string why;
  // No more than four colours and one alpha are kept per pixel, so channels past five do not
  // count: a file with 24 channels of 8 bits is checked at 40 bits a pixel.
  if (!PxCheckImageSize(Width, Height, Depth * std::min(Channels, 5), &why)) return fail(why);
  P.SetImageCount(1);
  P.Width = P.OriginalWidth = Width;
  P.Height = P.OriginalHeight = Height;
  P.BitsPerSample = Depth;
  P.SamplesPerPixel = Channels;
  // 96 dpi holds unless a resolution resource replaces it later.
  P.SetDpiX(96), P.SetDpiY(96);
  return true;
}

// Reads the palette, then walks the tagged resource blocks for resolution, metadata, profile,
// thumbnail and transparent index. It must run before the layers, because alloc() copies Palette
// into each indexed bitmap and store() needs TransparentIndex.
bool Reader::resources(TPxBitmap* Bitmap) {
  const std::uint32_t cmLen = u32();
  if (!inside(cmLen, fSize)) return fail("the colour mode data runs past the end of the file");
  if (cmLen == 768) {
    std::uint8_t pal[768];
    read(pal, 768);
    // The file keeps three planes of 256 bytes, red first, while TRGB is built blue first. Entry 5
    // therefore takes blue from byte 517, green from 261 and red from 5.
    for (int i = 0; i < 256; ++i) Palette[i] = TRGB{pal[512 + i], pal[256 + i], pal[i]};
    HavePalette = true;
  } else {
    seek(pos() + cmLen);
  }
  const std::uint32_t resLen = u32();
  if (!inside(resLen, fSize)) return fail("the image resources run past the end of the file");
  const std::int64_t end = pos() + resLen;
  // Twelve bytes is the smallest block head: signature 4, id 2, empty name with its pad 2, length
  // 4.
  while (pos() + 12 <= end && !aborted()) {
    // Blocks start at even offsets, so the pad byte after data of odd length is skipped here,
    // before the next signature.
    if (pos() & 1) u8();
    std::uint8_t sig[4];
    read(sig, 4);
    if (std::memcmp(sig, "8BIM", 4) != 0) break;
    const int id = u16();
    const int nameLen = u8();
    // The length byte and the name together fill an even number of bytes. An empty name skips one
    // more byte, a name of 3 skips just its 3, and a name of 4 skips 5.
    seek(pos() + nameLen + ((nameLen + 1) & 1));
    const std::uint32_t len = u32();
    if (len == 0 || !inside(len, end)) break;
    const std::int64_t next = pos() + len;
    Bytes data;
    // Only the ids handled below are loaded. For others data stays empty and d must not be read,
    // so a new case in the switch has to be added to this list as well.
    if (id == 1005 || id == 1028 || id == 1036 || id == 1039 || id == 1047 || id == 1058 || id == 1060) {
      data.resize(len);
      if (!read(data.data(), len)) break;
    }
    const std::uint8_t* d = data.data();
    auto be32 = [&](int o) { return std::uint32_t(d[o]) << 24 | d[o + 1] << 16 | d[o + 2] << 8 | d[o + 3]; };
    switch (id) {
      case 1005:
        // Resolutions are 16.16 fixed-point numbers, and the shift drops the fraction: 0x00480000
        // becomes 72. The second value starts at byte 8, after the first and two 16-bit fields.
        if (len >= 16) P.SetDpiX(static_cast<int>(be32(0) >> 16)), P.SetDpiY(static_cast<int>(be32(8) >> 16));
        break;
      case 1028: P.IPTC_Info.LoadFromStandardBuffer(d, len); break;
      case 1036:
        if (len >= 28) {
          // The JPEG data follows a 28-byte head, the same one the writer puts in front of its own
          // thumbnail.
          TPxMemStream m(d + 28, len - 28);
          if (!P.EXIF_Bitmap) P.EXIF_Bitmap = std::make_unique<TPxBitmap>();
          // A damaged thumbnail is left out; the image reads on.
          TPxPartRead part(m, P.EXIF_Bitmap.get(), P);
          TPxJpegReadOptions opt;
          TPxJpegReadResult res;
          try {
            PxJpegDecode(part.Ctx, opt, res, nullptr);
          } catch (const std::exception&) {
            part.Abort = true;
          }
          if (part.Failed()) {
            P.EXIF_Bitmap->FreeImage(true);
          } else if (P.GetThumbnail() && Bitmap) {
            Bitmap->Assign(P.EXIF_Bitmap.get());
            ThumbDelivered = true;
          }
        }
        break;
      case 1039:
        P.InputICCProfile->LoadFromBuffer(d, len);
        HaveICC = true;
        break;
      case 1047:
        if (len >= 2 && ColorMode == mIndexed) TransparentIndex = d[0] << 8 | d[1];
        break;
      case 1058: {
        // The EXIF resource is the bare TIFF structure of an EXIF block.
        Bytes block{'E', 'x', 'i', 'f', 0, 0};
        // EXIFLoadFromBuffer gets the block with its six-byte prefix put back in front.
        block.insert(block.end(), data.begin(), data.end());
        EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), P);
        break;
      }
      case 1060: P.XMP_Info.assign(reinterpret_cast<const char*>(d), len); break;
      default: break;
    }
    // The next block is found from the stored length, not from how much the case above used.
    seek(next);
  }
  // The loop can end early on a foreign signature or a bad length. Jumping to the declared end
  // still puts the layer section at the right place.
  seek(end);
  return !aborted();
}

// Gives b the wanted size and format, or keeps it when it already matches, so that the channels of
// one image gather in one bitmap. Fresh rows are zeroed, which leaves channels the file does not
// supply at a defined value.
bool Reader::alloc(TPxBitmap& b, int w, int h, TPxPixelFormat f) {
  if (b.GetWidth() == w && b.GetHeight() == h && b.GetPixelFormat() == f) return true;
  std::string why;
  if (!PxCheckImageSize(w, h, 8, &why)) return fail(why);
  if (!b.Allocate(w, h, f)) return fail("not enough memory for the image");
  for (int y = 0; y < h; ++y) std::memset(b.GetScanLine(y), 0, static_cast<std::size_t>(b.GetRowLen()));
  if (f == px8p) {
    for (int i = 0; i < 256; ++i) b.SetPalette(i, Palette[i]);
    b.SetPaletteUsed(256);
  }
  return true;
}

// Places one unpacked row by its channel id. A mask row fills a grey bitmap; id -1, or an id past
// the colours, fills the alpha channel; the rest go to their colour position. In an RGB file id 3
// is alpha, while in a multichannel file ids above 0 are dropped.
void Reader::store(TPxBitmap& b, int id, int y, const std::uint8_t* row, int w, bool asMask) {
  const int colors = colorChannels(ColorMode, Channels);
  const bool wide = Depth == 16;
  // A 1-bit row holds eight pixels a byte; a set bit is black, so as alpha it is clear.
  auto hi = [&](int x) -> std::uint8_t {
    if (Depth == 1) return (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
    // Samples are big-endian, so the byte at 2 * x is the high one. Masks, alpha, CMYK and Lab
    // hold 8 bits and keep just that byte: 0x80FF is stored as 0x80.
    return wide ? row[2 * x] : row[x];
  };
  if (asMask) {
    std::uint8_t* o = b.GetScanLine(y);
    for (int x = 0; x < w; ++x) o[x] = hi(x);
    return;
  }
  const bool alpha = id == -1 || (id >= colors && ColorMode != mMulti);
  if (alpha) {
    // The alpha channel is created by the first row that needs it, so an image without such rows
    // ends up without one.
    if (!b.GetHasAlphaChannel()) b.SetAlphaChannel(TPxBitmap::CreateAsAlphaChannel(b.GetWidth(), b.GetHeight(), pxMemory));
    std::uint8_t* o = b.GetAlphaChannel()->GetScanLine(y);
    for (int x = 0; x < w; ++x) o[x] = hi(x);
    return;
  }
  if (id < 0 || (ColorMode == mMulti && id > 0)) return;  // spot channels and user masks elsewhere
  std::uint8_t* o = b.GetScanLine(y);
  switch (b.GetPixelFormat()) {
    case px1g:
      // A set bit is black in the file and white in px1g, hence the inversion of whole bytes.
      for (int x = 0; x < (w + 7) / 8; ++x) o[x] = static_cast<std::uint8_t>(~row[x]);
      break;
    case px8g: std::memcpy(o, row, static_cast<std::size_t>(w)); break;
    case px8p:
      std::memcpy(o, row, static_cast<std::size_t>(w));
      // Alpha is rewritten along with every index row. If the file also stores an alpha channel,
      // whichever of the two comes later in the file wins.
      if (TransparentIndex >= 0) {
        if (!b.GetHasAlphaChannel()) b.SetAlphaChannel(TPxBitmap::CreateAsAlphaChannel(b.GetWidth(), b.GetHeight(), pxMemory));
        std::uint8_t* a = b.GetAlphaChannel()->GetScanLine(y);
        for (int x = 0; x < w; ++x) a[x] = row[x] == TransparentIndex ? 0 : 255;
      }
      break;
    case px16g: {
      auto* p = reinterpret_cast<std::uint16_t*>(o);
      for (int x = 0; x < w; ++x) p[x] = static_cast<std::uint16_t>(row[2 * x] << 8 | row[2 * x + 1]);
      break;
    }
    case px24RGB:
      // Pels lie blue, green, red in memory, so red (id 0) goes to offset 2 and blue (id 2) to
      // offset 0. The 48-bit format below keeps red first and uses the id as it is.
      for (int x = 0; x < w; ++x) o[3 * x + 2 - id] = row[x];
      break;
    case px48RGB: {
      auto* p = reinterpret_cast<std::uint16_t*>(o);
      for (int x = 0; x < w; ++x) p[3 * x + id] = static_cast<std::uint16_t>(row[2 * x] << 8 | row[2 * x + 1]);
      break;
    }
    case pxCMYK:
      for (int x = 0; x < w; ++x) o[4 * x + id] = hi(x);
      break;
    case pxCIELab:
      // The file stores a and b with an offset of 128, the bitmap as signed bytes: 128 becomes 0,
      // and 0 becomes 0x80, which is -128. Lightness is copied unchanged; channelRow adds the
      // offset back.
      for (int x = 0; x < w; ++x) o[3 * x + id] = static_cast<std::uint8_t>(id == 0 ? hi(x) : hi(x) - 128);
      break;
    default: break;
  }
}

bool Reader::channel(TPxBitmap& b, int id, int w, int h, const std::uint16_t* counts, bool asMask) {
  const TPxPixelFormat f = asMask ? px8g : formatOf(ColorMode, Depth);
  // The first channel of an image allocates it, and later ones find the size already right and add
  // to it.
  if (b.IsEmpty() || b.GetWidth() != w || b.GetHeight() != h) {
    if (!alloc(b, w, h, f)) return false;
  }
  // Bytes of a row, rounded up: 10 pixels take 2 bytes at 1 bit, 10 at 8 bits and 20 at 16 bits.
  const std::size_t rowLen = (static_cast<std::size_t>(w) * Depth + 7) / 8;
  Row.resize(rowLen);
  for (int y = 0; y < h; ++y) {
    if (counts) {
      // The table says how many packed bytes belong to the row, so the stream moves by exactly
      // that much whatever the packets decode to.
      Packed.resize(counts[y]);
      if (!read(Packed.data(), counts[y])) return fail("the PSD image data is cut short");
      PxDecodePackBits(Packed.data(), Packed.size(), Row.data(), rowLen);
    } else if (!read(Row.data(), static_cast<std::int64_t>(rowLen))) {
      return fail("the PSD image data is cut short");
    }
    store(b, id, y, Row.data(), w, asMask);
  }
  return true;
}

bool Reader::channelZip(TPxBitmap& b, int id, int w, int h, std::int64_t len, bool predicted, bool asMask) {
  const TPxPixelFormat f = asMask ? px8g : formatOf(ColorMode, Depth);
  if ((b.IsEmpty() || b.GetWidth() != w || b.GetHeight() != h) && !alloc(b, w, h, f)) return false;
  const std::size_t rowLen = (static_cast<std::size_t>(w) * Depth + 7) / 8;
  // The output is sized for exactly h rows and starts as zeros, so a stream that inflates to less
  // leaves the remaining rows zero.
  Bytes in(static_cast<std::size_t>(len)), out(rowLen * static_cast<std::size_t>(h));
  if (!read(in.data(), len)) return fail("the PSD image data is cut short");
  uLongf outLen = static_cast<uLongf>(out.size());
  const int rc = uncompress(out.data(), &outLen, in.data(), static_cast<uLong>(in.size()));
  // Z_BUF_ERROR is let through because the output buffer can fill before the deflated data is used
  // up; the rows already produced are kept.
  if (rc != Z_OK && rc != Z_BUF_ERROR) return fail("the PSD layer data cannot be inflated");
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = &out[rowLen * static_cast<std::size_t>(y)];
    // Each byte holds the difference from its left neighbour, modulo 256, and every row starts
    // afresh: 10, 5, 255 becomes 10, 15, 14.
    if (predicted && Depth == 8)
      for (std::size_t x = 1; x < rowLen; ++x) row[x] = static_cast<std::uint8_t>(row[x] + row[x - 1]);
    // Here differences are between whole big-endian samples, so the carry must pass from low to
    // high byte: 0x00FF followed by 0x0001 gives 0x0100. Adding byte by byte would lose it.
    if (predicted && Depth == 16)
      for (std::size_t x = 2; x + 1 < rowLen; x += 2) {
        const unsigned v = (row[x] << 8 | row[x + 1]) + (row[x - 2] << 8 | row[x - 1]);
        row[x] = static_cast<std::uint8_t>(v >> 8), row[x + 1] = static_cast<std::uint8_t>(v);
      }
    store(b, id, y, row, w, asMask);
  }
  return true;
}

// Works in two passes, as the file does: first all layer records, then all channel data in the
// same order. Layers gather in a local list and reach the caller's list only at the very end, so a
// failure on the way adds none. Successful returns leave the stream at the merged image.
bool Reader::layers(bool LoadLayers, TPxLayerVector* Layers) {
  const std::uint32_t lmLen = u32();
  if (lmLen == 0) return true;
  if (!inside(lmLen, fSize)) return fail("the layer section runs past the end of the file");
  const std::int64_t lmEnd = pos() + lmLen;
  const std::uint32_t liLen = u32();
  if (liLen == 0 || !inside(liLen, lmEnd)) {
    seek(lmEnd);
    return liLen == 0 || fail("the layer information runs past its section");
  }
  const std::int64_t liEnd = pos() + liLen;
  // The count is signed: -3 means three layers and a merged image whose extra channel is
  // transparency.
  const int signedCount = static_cast<std::int16_t>(u16());
  const int count = std::abs(signedCount);
  // With layers, the merged image's extra channel is transparency only when the count says so
  // (negative); otherwise it is a saved selection, and the layers carry the transparency.
  MergedTransparency = signedCount <= 0;
  // The count is read before this exit because run() needs MergedTransparency even when layers are
  // skipped. A single layer is still read without LoadLayers, since psdRead can use its
  // transparency for the image.
  if ((count > 1 && !LoadLayers) || !Layers) {
    seek(lmEnd);
    return true;
  }
  struct Rec {
    // Held in 64 bits so that right minus left cannot overflow, even when the two 32-bit fields
    // lie at opposite ends of their range.
    std::int64_t top, left, bottom, right;
    std::vector<std::pair<int, std::uint32_t>> channels;
    std::int64_t mTop = 0, mLeft = 0, mBottom = 0, mRight = 0;
    // Both pointers refer to layers owned by the list below. Growing that list moves only the
    // owning pointers, so these stay valid until empty layers are erased, when they are no longer
    // used.
    TPxLayer* layer;
    TPxLayer* mask = nullptr;
  };
  std::vector<Rec> recs;
  TPxLayerVector made;
  for (int i = 0; i < count; ++i) {
    Rec r;
    r.top = i32(), r.left = i32(), r.bottom = i32(), r.right = i32();
    const int nch = u16();
    if (nch > 56) return fail("a PSD layer has too many channels");
    for (int c = 0; c < nch; ++c) {
      const int id = static_cast<std::int16_t>(u16());
      r.channels.emplace_back(id, u32());
    }
    std::uint8_t sig[4], key[4];
    read(sig, 4), read(key, 4);
    // One test covers the whole record so far: fShort is set if any read since the start of the
    // file came up short.
    if (std::memcmp(sig, "8BIM", 4) != 0 || isShort()) return fail("a PSD layer record is damaged");
    const int opacity = u8(), clipping = u8(), flags = u8();
    u8();
    const std::uint32_t extra = u32();
    if (!inside(extra, liEnd)) return fail("a PSD layer record runs past its section");
    const std::int64_t extraEnd = pos() + extra;
    const std::uint32_t maskLen = u32();
    if (!inside(maskLen, extraEnd)) return fail("a PSD layer record is damaged");
    const std::int64_t maskEnd = pos() + maskLen;
    bool hasMask = false;
    // Only the rectangle is taken from the mask block; the jump to maskEnd passes whatever else it
    // holds.
    if (maskLen >= 20) {
      r.mTop = i32(), r.mLeft = i32(), r.mBottom = i32(), r.mRight = i32();
      hasMask = true;
    }
    seek(maskEnd);
    const std::uint32_t blendLen = u32();
    if (!inside(blendLen, extraEnd)) return fail("a PSD layer record is damaged");
    seek(pos() + blendLen);
    const int nameLen = u8();
    // The length comes from one byte, so it is at most 255 and fits. The name is not
    // zero-terminated and is copied by its length.
    char name[256];
    read(name, nameLen);
    // Padding after the name and any further blocks in the record are passed over here.
    seek(extraEnd);
    auto layer = std::make_unique<TPxLayer>(nullptr, nullptr, false);
    // Clamping to 2^30 either way makes the cast to int exact, and leaves room to add a layer's
    // width or height of up to 2^24.
    layer->PosX = static_cast<int>(std::clamp<std::int64_t>(r.left, -(1 << 30), 1 << 30));
    layer->PosY = static_cast<int>(std::clamp<std::int64_t>(r.top, -(1 << 30), 1 << 30));
    layer->Opacity = opacity / 255.0;
    layer->Name.assign(name, static_cast<std::size_t>(nameLen));
    layer->Visible = !(flags & 2);
    layer->Cropped = clipping == 0;
    r.layer = layer.get();
    made.push_back(std::move(layer));
    // A mask needs both a rectangle and a channel with id -2. It goes directly behind its layer,
    // and that adjacency is how the clean-up below and the writer tell which layer a mask belongs
    // to.
    if (hasMask && std::any_of(r.channels.begin(), r.channels.end(), [](auto& c) { return c.first == -2; })) {
      auto m = std::make_unique<TPxLayer>(nullptr, nullptr, false);
      m->IsMask = true;
      m->Visible = false;
      m->PosX = static_cast<int>(std::clamp<std::int64_t>(r.mLeft, -(1 << 30), 1 << 30));
      m->PosY = static_cast<int>(std::clamp<std::int64_t>(r.mTop, -(1 << 30), 1 << 30));
      r.mask = m.get();
      made.push_back(std::move(m));
    }
    recs.push_back(std::move(r));
  }
  // Channel data, layer by layer in record order.
  for (std::size_t i = 0; i < recs.size() && !aborted(); ++i) {
    const Rec& r = recs[i];
    for (const auto& [id, len] : r.channels) {
      if (!inside(len, liEnd)) return fail("PSD layer data runs past its section");
      // Every path that goes on to the next channel seeks to this position, so padding or bytes
      // left unread cannot shift the channels that follow.
      const std::int64_t end = pos() + len;
      const bool isMask = id == -2;
      if (isMask && !r.mask) {
        seek(end);
        continue;
      }
      const std::int64_t w = isMask ? r.mRight - r.mLeft : r.right - r.left;
      const std::int64_t h = isMask ? r.mBottom - r.mTop : r.bottom - r.top;
      // An empty rectangle has no rows, and fewer than 2 bytes cannot hold even the compression
      // word. The bitmap then stays empty and the layer may be removed at the end.
      if (w <= 0 || h <= 0 || len < 2) {
        seek(end);
        continue;
      }
      if (w > (1 << 24) || h > (1 << 24)) return fail("a PSD layer is too large");
      const int comp = u16();
      // Differences between samples are undone only at 8 and 16 bits, so compression 3 is refused
      // for 1-bit data.
      if (comp > 3 || (comp == 3 && Depth == 1))
        return fail("PSD layer compression " + std::to_string(comp) + " is not supported");
      // The layer's rectangle is allocated only as far as its channel data can fill it: raw
      // rows byte for byte, PackBits 128 bytes for two, deflate about a thousand for one.
      {
        std::string why;
        const std::int64_t bytes = (w * (Depth == 16 ? 16 : 8) + 7) / 8 * h;
        if (!PxDataCanFill(bytes, len - 2, comp == 0 ? 8 : comp == 1 ? 64 : 1032, &why)) return fail(why);
      }
      if (comp >= 2) {
        TPxBitmap& zb = *(isMask ? r.mask : r.layer)->Bitmap();
        if (!channelZip(zb, id, static_cast<int>(w), static_cast<int>(h), len - 2, comp == 3, isMask)) return false;
        seek(end);
        continue;
      }
      std::vector<std::uint16_t> counts;
      if (comp == 1) {
        // The table of row sizes takes two bytes a row; it is checked against the channel's end
        // before memory is reserved for it.
        if (!inside(2 * h, end)) return fail("PSD layer data is damaged");
        counts.resize(static_cast<std::size_t>(h));
        for (auto& c : counts) c = u16();
      }
      TPxBitmap& b = *(isMask ? r.mask : r.layer)->Bitmap();
      if (!channel(b, id, static_cast<int>(w), static_cast<int>(h), comp == 1 ? counts.data() : nullptr, isMask))
        return false;
      seek(end);
    }
    report(Pr, static_cast<int>((i + 1) * 100 / recs.size()));
  }
  seek(lmEnd);
  // Empty layers go, with the mask that follows them.
  for (std::size_t i = 0; i < made.size();) {
    if (made[i]->Bitmap()->IsEmpty() && !made[i]->IsMask) {
      const bool withMask = i + 1 < made.size() && made[i + 1]->IsMask;
      made.erase(made.begin() + static_cast<std::ptrdiff_t>(i), made.begin() + static_cast<std::ptrdiff_t>(i + (withMask ? 2 : 1)));
    } else if (made[i]->Bitmap()->IsEmpty()) {
      made.erase(made.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (auto& l : made) Layers->push_back(std::move(l));
  return !aborted();
}

// To px24RGB unless the caller keeps native formats: through the profile when colour management
// applies, else by the container's conversion.
void Reader::finish(TPxBitmap& b, bool isMask) {
  // Masks stay grey whatever the caller wants, and bilevel images stay px1g.
  if (P.IsNativePixelFormat || isMask || b.IsEmpty()) return;
  const auto f = b.GetPixelFormat();
  if (f == px1g || f == px24RGB) return;
  // The profile route needs both profiles valid and the input one not yet applied. If
  // ConvertBitmap does not succeed, the plain conversion below still brings the image to px24RGB.
  if (HaveICC && PxEnableCMS() && P.InputICCProfile->IsValid() && !P.InputICCProfile->IsApplied() &&
      P.OutputICCProfile && P.OutputICCProfile->IsValid() &&
      P.InputICCProfile->ConvertBitmap(&b, px24RGB, P.OutputICCProfile.get()))
    return;
  b.ChangePixelFormat(px24RGB);
}

// The order of the calls is the order of the file, and each stage starts where the one before left
// the stream. The merged image is read only when no layers were delivered under LoadLayers, so a
// caller gets either the layers or the flat picture; a single layer read without LoadLayers comes
// in addition to it.
bool Reader::run(TPxBitmap* Bitmap, bool LoadLayers, TPxLayerVector* Layers) {
  report(Pr, 0);
  if (!header() || !resources(Bitmap)) return false;
  const bool skipLayers = ThumbDelivered;
  if (!layers(LoadLayers && !skipLayers, skipLayers ? nullptr : Layers)) return false;
  const bool wantMerged = (!LoadLayers || !Layers || Layers->empty()) && Bitmap && !ThumbDelivered;
  if (wantMerged) {
    const int comp = u16();
    if (isShort()) return fail("the PSD file holds no merged image");
    if (comp > 1) return fail("PSD image compression " + std::to_string(comp) + " is not supported");
    const std::size_t rows = static_cast<std::size_t>(Channels) * Height;
    std::vector<std::uint16_t> counts;
    if (comp == 1) {
      // With PackBits the size tables of all channels stand together in front of the data. For 3
      // channels of 100 rows that is 300 entries, or 600 bytes.
      if (!inside(static_cast<std::int64_t>(rows) * 2, fSize)) return fail("the PSD image data is cut short");
      counts.resize(rows);
      for (auto& c : counts) c = u16();
    }
    const std::int64_t rowLen = (static_cast<std::int64_t>(Width) * Depth + 7) / 8;
    const int colors = colorChannels(ColorMode, Channels);
    // The merged image is allocated only when the rest of the file can fill its first channel
    // (PackBits gives at most 128 bytes for two).
    std::string why;
    if (!PxDataCanFill(rowLen * Height, fSize - pos(), comp == 0 ? 1 : 64, &why)) return fail(why);
    Bitmap->FreeImage(true);
    for (int c = 0; c < Channels && !aborted(); ++c) {
      const std::uint16_t* rc = comp == 1 ? &counts[static_cast<std::size_t>(c) * Height] : nullptr;
      // For RGB with 5 channels, 0 to 2 are colours, 3 is alpha and 4 ends the loop. When channel
      // 3 is a saved selection the loop already ends there.
      if (c > colors && ColorMode != mMulti) break;  // spot channels past the alpha are not shown
      if (c == colors && ColorMode != mMulti && !MergedTransparency) break;
      // Some writers count extra channels they leave out (ImageMagick's grey files say 3): raw
      // data that ends after the colour channels is the whole picture.
      if (c >= colors && comp == 0 && pos() + rowLen * Height > fSize) break;
      if (!channel(*Bitmap, c, Width, Height, rc, false)) return false;
      report(Pr, (c + 1) * 100 / Channels);
    }
    finish(*Bitmap, false);
  }
  // Layers are converted only now, after all rows are in, since store() places samples by the
  // native format.
  if (Layers)
    for (auto& l : *Layers) finish(*l->Bitmap(), l->IsMask);
  if (!aborted()) report(Pr, 100);
  return !aborted();
}

// ---------------------------------------------------------------------------------------------
// Writing

void put16(Bytes& o, unsigned v) {
  // Writes the high byte first, as all numbers in the file are stored.
  o.push_back(static_cast<std::uint8_t>(v >> 8));
  o.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& o, std::uint32_t v) {
  put16(o, v >> 16);
  put16(o, v & 0xFFFF);
}
// Overwrites bytes already in the vector. Lengths are first written as 0 and set this way once the
// section behind them is complete.
void set16(Bytes& o, std::size_t at, unsigned v) {
  o[at] = static_cast<std::uint8_t>(v >> 8), o[at + 1] = static_cast<std::uint8_t>(v);
}
void set32(Bytes& o, std::size_t at, std::uint32_t v) {
  set16(o, at, v >> 16);
  set16(o, at + 2, v & 0xFFFF);
}

// Ties the file's mode, depth and colour count to the bitmap format that rows are taken from.
// Bitmaps must be converted to that format before channelRow sees them.
struct WriteMode {
  int mode = 0, depth = 8, colors = 1;
  TPxPixelFormat format = pxnull;
};

bool modeOf(TPxPixelFormat f, WriteMode& m) {
  switch (f) {
    case px1g: m = {mBitmap, 1, 1, px1g}; return true;
    case px8g: m = {mGray, 8, 1, px8g}; return true;
    case px16g: m = {mGray, 16, 1, px16g}; return true;
    case px8p: m = {mIndexed, 8, 1, px8p}; return true;
    // Both are written as 24-bit RGB. The caller notices that the format differs from its bitmap
    // and makes a copy first.
    case px24RGB:
    case px32RGB: m = {mRGB, 8, 3, px24RGB}; return true;
    case px48RGB: m = {mRGB, 16, 3, px48RGB}; return true;
    case pxCMYK: m = {mCMYK, 8, 4, pxCMYK}; return true;
    case pxCIELab: m = {mLab, 8, 3, pxCIELab}; return true;
    default: return false;
  }
}

// One channel row of b as file bytes. id -1: alpha; -2: b is a grey mask.
void channelRow(TPxBitmap& b, const WriteMode& m, int id, int y, Bytes& row) {
  const int w = b.GetWidth();
  const bool wide = m.depth == 16;
  row.assign((static_cast<std::size_t>(w) * m.depth + 7) / 8, 0);
  if (id < 0) {
    // Just -1 selects the alpha channel; any other negative id reads b itself, which must then
    // hold one byte a pixel.
    TPxBitmap* src = id == -1 ? b.GetAlphaChannel() : &b;
    const std::uint8_t* a = src->GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      if (wide)
        row[2 * x] = row[2 * x + 1] = a[x];  // value x 257
      else
        row[x] = a[x];
    }
    return;
  }
  const std::uint8_t* s = b.GetScanLine(y);
  switch (m.format) {
    case px1g:
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(~s[x]);
      // Inversion also flips the unused bits at the end of the row, so they are cleared: for 10
      // pixels the last byte is masked with 0xC0, keeping its two real pixels.
      if (w & 7) row.back() &= static_cast<std::uint8_t>(0xFF << (8 - (w & 7)));
      break;
    case px8g:
    case px8p: std::memcpy(row.data(), s, static_cast<std::size_t>(w)); break;
    case px16g: {
      const auto* p = reinterpret_cast<const std::uint16_t*>(s);
      for (int x = 0; x < w; ++x) row[2 * x] = static_cast<std::uint8_t>(p[x] >> 8), row[2 * x + 1] = static_cast<std::uint8_t>(p[x]);
      break;
    }
    case px24RGB:
      for (int x = 0; x < w; ++x) row[x] = s[3 * x + 2 - id];
      break;
    case px48RGB: {
      const auto* p = reinterpret_cast<const std::uint16_t*>(s);
      for (int x = 0; x < w; ++x) {
        const std::uint16_t v = p[3 * x + id];
        row[2 * x] = static_cast<std::uint8_t>(v >> 8), row[2 * x + 1] = static_cast<std::uint8_t>(v);
      }
      break;
    }
    case pxCMYK:
      for (int x = 0; x < w; ++x) row[x] = s[4 * x + id];
      break;
    case pxCIELab:
      for (int x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>(id == 0 ? s[3 * x] : s[3 * x + id] + 128);
      break;
    default: break;
  }
}

// PackBits rows of one channel: the byte counts then the rows, appended to o.
void packChannel(TPxBitmap& b, const WriteMode& m, int id, Bytes& counts, Bytes& data) {
  Bytes row;
  for (int y = 0; y < b.GetHeight(); ++y) {
    // Each row is packed on its own, so no packet crosses a row end and its size can be noted
    // separately. Counts and data stay in two buffers because the file wants every count before
    // the first row.
    channelRow(b, m, id, y, row);
    const auto before = data.size();
    packBits(row.data(), row.size(), data);
    // The size must fit 16 bits. The widest merged row, 30000 pixels at 16 bits, is 60000 bytes
    // and grows to at most 60469 with literal headers.
    put16(counts, static_cast<unsigned>(data.size() - before));
  }
}

// The index only transparent pixels use, or -1 when the alpha does not come down to one.
int transparentIndexOf(TPxBitmap& b) {
  if (!b.GetHasAlphaChannel()) return -1;
  TPxBitmap* a = b.GetAlphaChannel();
  std::array<bool, 256> clear{}, opaque{};
  for (int y = 0; y < b.GetHeight(); ++y) {
    const std::uint8_t* s = b.GetScanLine(y);
    const std::uint8_t* al = a->GetScanLine(y);
    // Alpha below 128 counts as transparent. An index can be marked in both tables if pixels of
    // both kinds use it.
    for (int x = 0; x < b.GetWidth(); ++x) (al[x] < 128 ? clear : opaque)[s[x]] = true;
  }
  int found = -1;
  for (int i = 0; i < 256; ++i) {
    if (!clear[i]) continue;
    // An index that opaque pixels also use, or a second transparent index, cannot be expressed by
    // one number, so the result is -1 and no index is written.
    if (opaque[i] || found >= 0) return -1;
    found = i;
  }
  return found;
}

void resource(Bytes& o, int id, const Bytes& data) {
  // The pad belongs to the block before and is not in its length field; the reader skips it in the
  // same way.
  if (o.size() & 1) o.push_back(0);
  o.insert(o.end(), {'8', 'B', 'I', 'M'});
  put16(o, static_cast<unsigned>(id));
  put16(o, 0);  // empty name, padded
  put32(o, static_cast<std::uint32_t>(data.size()));
  o.insert(o.end(), data.begin(), data.end());
}

}  // namespace

// Applies the same signature, channel, depth and mode limits as Reader::header, but not the check
// for a supported pair of mode and depth. Such a file is recognised here and then refused on
// reading with its reason. The stream is left behind the bytes read.
bool PSDTryImageStream(TStream& Stream) {
  std::uint8_t h[26];
  if (Stream.Read(h, 26) != 26) return false;
  const int ch = h[12] << 8 | h[13], depth = h[22] << 8 | h[23], mode = h[24] << 8 | h[25];
  return std::memcmp(h, "8BPS", 4) == 0 && (h[4] << 8 | h[5]) == 1 && ch >= 1 && ch <= 24 && depth >= 1 &&
         depth <= 16 && mode <= 9;
}

// Runs one Reader over the stream. In a preview the target is null, so resources are still read
// but no merged image. After a failure the caller's layer list is emptied.
void PSDReadImageStream(TPxReadContext& ctx, bool LoadLayers, TPxLayerVector* Layers) {
  Reader r(ctx);
  TPxBitmap* Bitmap = ctx.Preview ? nullptr : ctx.Bitmap;
  std::unique_ptr<TPxBitmap> work;
  TPxBitmap* target = Bitmap;
  // A pxTBitmap target is filled through a plain bitmap and assigned only on success, so a failed
  // read leaves it as it was.
  if (Bitmap && Bitmap->GetLocation() == pxTBitmap) {
    work = std::make_unique<TPxBitmap>();
    target = work.get();
  }
  const bool ok = r.run(target, LoadLayers, Layers);
  if (!ok) {
    if (Layers) Layers->clear();
  } else if (work) {
    Bitmap->Assign(work.get());
  }
}

// The stream is touched only by the one write at the end, so any earlier failure leaves it without
// a partial file. The merged image decides mode and depth, and all layers are converted to match,
// which changes the caller's layer bitmaps.
void PSDWriteImageStream(TPxWriteContext& ctx, TPxBitmap* Bitmap, const std::vector<TPxLayer*>& Layers) {
  TStream& Stream = ctx.Stream;
  TPxIOParams& Params = ctx.Params;
  TProgressRec& Progress = ctx.Progress;
  auto fail = [&](const std::string& why) { ctx.Fail(why); };
  report(Progress, 0);
  // Without a separate merged image the first layer's bitmap takes its place.
  TPxBitmap* merged = Bitmap ? Bitmap : (!Layers.empty() ? Layers[0]->Bitmap() : nullptr);
  WriteMode m;
  if (!merged || merged->IsEmpty()) return fail("there is no image to write");
  if (!modeOf(merged->GetPixelFormat(), m)) return fail("this pixel format cannot be written as PSD");
  if (merged->GetWidth() > 30000 || merged->GetHeight() > 30000) return fail("a PSD file holds at most 30000 pixels a side");
  std::unique_ptr<TPxBitmap> copy;
  if (merged->GetPixelFormat() != m.format) {  // 32-bit RGB: red, green, blue from a 24-bit copy
    copy = TPxBitmap::CreateSized(merged->GetWidth(), merged->GetHeight(), m.format);
    copy->CopyAndConvertFormat(merged);
    merged = copy.get();
  }
  // Layers: converted, given alpha and sized in place.
  for (TPxLayer* l : Layers) {
    TPxBitmap* b = l->Bitmap();
    if (!b || b->IsEmpty()) continue;
    if (l->IsMask) {
      if (b->GetPixelFormat() != px8g) b->ChangePixelFormat(px8g);
      continue;
    }
    // The header carries one mode and depth for the whole file, so a layer in another format could
    // not be described.
    if (b->GetPixelFormat() != m.format) b->ChangePixelFormat(m.format);
    if (!b->GetHasAlphaChannel()) b->SetAlphaChannel(TPxBitmap::CreateAsAlphaChannel(b->GetWidth(), b->GetHeight(), pxMemory));
    // The record's rectangle is taken from the bitmap, so a layer shown at another size is
    // resampled first to make the two agree.
    if ((l->Width() != b->GetWidth() || l->Height() != b->GetHeight()) && l->Width() > 0 && l->Height() > 0 &&
        !PxResampleKeepFormat(*b, l->Width(), l->Height()))
      return fail("not enough memory to size a layer");
  }
  const bool mergedAlpha = merged->GetHasAlphaChannel() && m.mode != mBitmap;
  const int channels = m.colors + (mergedAlpha ? 1 : 0);
  Bytes o;
  // These 12 bytes and the five fields that follow make up the 26-byte header the reader expects.
  o.insert(o.end(), {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0});
  put16(o, static_cast<unsigned>(channels));
  put32(o, static_cast<std::uint32_t>(merged->GetHeight()));
  put32(o, static_cast<std::uint32_t>(merged->GetWidth()));
  put16(o, static_cast<unsigned>(m.depth));
  put16(o, static_cast<unsigned>(m.mode));
  // Colour mode data.
  if (m.format == px8p) {
    put32(o, 768);
    TRGB* pal = merged->GetPaletteBuffer();
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) o.push_back(c == 0 ? pal[i].r : c == 1 ? pal[i].g : pal[i].b);
  } else {
    put32(o, 0);
  }
  // Image resources.
  const std::size_t resAt = o.size();
  put32(o, 0);
  {
    Bytes r;
    // The resolution goes into the upper 16 bits of a fixed-point number, and a value of 0 or less
    // is written as 1 dpi.
    put32(r, static_cast<std::uint32_t>(std::max(1, Params.DpiX())) << 16), put16(r, 1), put16(r, 1);
    put32(r, static_cast<std::uint32_t>(std::max(1, Params.DpiY())) << 16), put16(r, 1), put16(r, 1);
    resource(o, 1005, r);
  }
  if (m.format == px8p) {
    // Only an index that transparent pixels alone use is named; colour 255 stays a colour.
    const int t = transparentIndexOf(*merged);
    if (t >= 0) {
      Bytes r;
      put16(r, static_cast<unsigned>(t));
      resource(o, 1047, r);
    }
  }
  if (Params.IPTC_Info.Count() > 0) {
    const Bytes iptc = Params.IPTC_Info.SaveToStandardBuffer(false);
    if (!iptc.empty()) resource(o, 1028, iptc);
  }
  if (Params.InputICCProfile && Params.InputICCProfile->RawLength() > 0) {
    const auto* raw = Params.InputICCProfile->Raw();
    resource(o, 1039, Bytes(raw, raw + Params.InputICCProfile->RawLength()));
  }
  if (Params.EXIF_Bitmap && !Params.EXIF_Bitmap->IsEmpty()) {
    TMemoryStream js;
    // The thumbnail encoder gets its own abort flag and progress record, so a thumbnail that fails
    // is left out while the image is still written.
    bool jAbort = false;
    TProgressRec quiet;
    quiet.Aborting = &jAbort;
    TPxJpegWriteOptions opt;
    try {
      PxJpegEncode(js, *Params.EXIF_Bitmap, opt, nullptr, quiet);
    } catch (const std::exception&) {
      jAbort = true;
    }
    if (!jAbort) {
      const auto w = static_cast<std::uint32_t>(Params.EXIF_Bitmap->GetWidth());
      const auto h = static_cast<std::uint32_t>(Params.EXIF_Bitmap->GetHeight());
      Bytes r;
      put32(r, 1), put32(r, w), put32(r, h), put32(r, w * 3), put32(r, w * h * 3);
      put32(r, static_cast<std::uint32_t>(js.GetSize())), put16(r, 24), put16(r, 1);
      r.insert(r.end(), js.Data().begin(), js.Data().end());
      resource(o, 1036, r);
    }
  }
  if (Params.EXIF_HasEXIFData) {
    const Bytes exif = EXIFSaveToBuffer(Params, false);
    if (!exif.empty()) resource(o, 1058, exif);
  }
  if (!Params.XMP_Info.empty()) resource(o, 1060, Bytes(Params.XMP_Info.begin(), Params.XMP_Info.end()));
  // The last resource's pad byte is added before the length is set, so the section length includes
  // it.
  if (o.size() & 1) o.push_back(0);
  set32(o, resAt, static_cast<std::uint32_t>(o.size() - resAt - 4));
  report(Progress, 10);

  // Layer and mask information.
  const std::size_t lmAt = o.size();
  put32(o, 0);
  if (!Layers.empty()) {
    const std::size_t liAt = o.size();
    put32(o, 0);
    struct Out {
      TPxLayer* layer;
      TPxLayer* mask;
      // Offsets are kept, not pointers, because the vector may move its bytes as it grows.
      std::vector<std::pair<int, std::size_t>> lengthAt;  // channel id, where its length goes
    };
    std::vector<Out> outs;
    for (std::size_t i = 0; i < Layers.size(); ++i) {
      if (Layers[i]->IsMask) continue;
      // A mask counts only when it directly follows its layer and holds pixels. One that stands
      // elsewhere, such as the second of two in a row, is not written.
      TPxLayer* mk = i + 1 < Layers.size() && Layers[i + 1]->IsMask && Layers[i + 1]->Bitmap() &&
                             !Layers[i + 1]->Bitmap()->IsEmpty()
                         ? Layers[i + 1]
                         : nullptr;
      outs.push_back({Layers[i], mk, {}});
    }
    // A negative count says the merged image's first extra channel is its transparency.
    put16(o, static_cast<std::uint16_t>(mergedAlpha ? -static_cast<int>(outs.size()) : static_cast<int>(outs.size())));
    // First pass: one record per layer, with the channel lengths left at 0. They become known only
    // in the second pass, since all records stand before all pixel data.
    for (auto& L : outs) {
      TPxBitmap* b = L.layer->Bitmap();
      const int w = b ? b->GetWidth() : 0, h = b ? b->GetHeight() : 0;
      put32(o, static_cast<std::uint32_t>(L.layer->PosY)), put32(o, static_cast<std::uint32_t>(L.layer->PosX));
      put32(o, static_cast<std::uint32_t>(L.layer->PosY + h)), put32(o, static_cast<std::uint32_t>(L.layer->PosX + w));
      // This order, alpha, colours, then mask, is also the order of the pixel data, because the
      // second pass goes through the same list.
      std::vector<int> ids = {-1};
      for (int c = 0; c < m.colors; ++c) ids.push_back(c);
      if (L.mask) ids.push_back(-2);
      put16(o, static_cast<unsigned>(ids.size()));
      for (int id : ids) {
        put16(o, static_cast<unsigned>(id & 0xFFFF));
        L.lengthAt.emplace_back(id, o.size());
        put32(o, 0);
      }
      o.insert(o.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm'});
      // Truncated to a whole step: 1.0 gives 255 and 0.5 gives 127. The clamp keeps values outside
      // 0 to 1 within a byte.
      o.push_back(static_cast<std::uint8_t>(std::clamp(static_cast<int>(L.layer->Opacity * 255), 0, 255)));
      o.push_back(0);
      o.push_back(L.layer->Visible ? 0 : 2);
      o.push_back(0);
      const std::size_t extraAt = o.size();
      put32(o, 0);
      if (L.mask) {
        TPxBitmap* mb = L.mask->Bitmap();
        // Twenty bytes: four coordinates and four zero bytes, the least for which the reader takes
        // a mask rectangle.
        put32(o, 20);
        put32(o, static_cast<std::uint32_t>(L.mask->PosY)), put32(o, static_cast<std::uint32_t>(L.mask->PosX));
        put32(o, static_cast<std::uint32_t>(L.mask->PosY + mb->GetHeight()));
        put32(o, static_cast<std::uint32_t>(L.mask->PosX + mb->GetWidth()));
        o.insert(o.end(), {0, 0, 0, 0});
      } else {
        put32(o, 0);
      }
      put32(o, 0);  // blending ranges
      // A Pascal string holds 255 bytes at most; zero padding to a multiple of 4.
      const std::size_t n = std::min<std::size_t>(L.layer->Name.size(), 255);
      o.push_back(static_cast<std::uint8_t>(n));
      o.insert(o.end(), L.layer->Name.begin(), L.layer->Name.begin() + static_cast<std::ptrdiff_t>(n));
      // The length byte counts towards the multiple of 4: a name of 5 characters makes 6 bytes and
      // gets two zeros.
      for (std::size_t k = n + 1; k % 4 != 0; ++k) o.push_back(0);
      set32(o, extraAt, static_cast<std::uint32_t>(o.size() - extraAt - 4));
    }
    for (std::size_t k = 0; k < outs.size(); ++k) {
      auto& L = outs[k];
      for (auto [id, at] : L.lengthAt) {
        TPxBitmap* b = id == -2 ? L.mask->Bitmap() : L.layer->Bitmap();
        const std::size_t start = o.size();
        if (!b || b->IsEmpty()) {
          // A channel without pixels is just the compression word, so its length becomes 2.
          put16(o, 0);
        } else {
          put16(o, 1);
          Bytes counts, data;
          WriteMode cm = m;
          // A mask is 8-bit grey whatever the file's mode, so it is packed under its own
          // description. The id -3 passed below makes channelRow read the mask bitmap itself, not
          // its alpha.
          if (id == -2) cm = {mGray, 8, 1, px8g};
          packChannel(*b, cm, id == -2 ? -3 : id, counts, data);
          o.insert(o.end(), counts.begin(), counts.end());
          o.insert(o.end(), data.begin(), data.end());
        }
        // The length includes the compression word and the row size table, as the reader expects
        // when it subtracts 2 for the word.
        set32(o, at, static_cast<std::uint32_t>(o.size() - start));
      }
      report(Progress, 10 + static_cast<int>((k + 1) * 60 / outs.size()));
      if (Progress.Aborted()) return fail("the PSD writing was stopped");
    }
    if ((o.size() - liAt - 4) & 1) o.push_back(0);
    set32(o, liAt, static_cast<std::uint32_t>(o.size() - liAt - 4));
    put32(o, 0);  // global layer mask info
    // Set after the global mask field, so that its four bytes count as part of the section.
    // Without layers the section length simply stays 0.
    set32(o, lmAt, static_cast<std::uint32_t>(o.size() - lmAt - 4));
  }

  // Merged image: PackBits channels, alpha last.
  put16(o, 1);
  Bytes counts, data;
  // All channels add to the same two buffers, so the file gets one table covering every row of
  // every channel, followed by the data.
  for (int c = 0; c < m.colors; ++c) packChannel(*merged, m, c, counts, data);
  if (mergedAlpha) packChannel(*merged, m, -1, counts, data);
  o.insert(o.end(), counts.begin(), counts.end());
  o.insert(o.end(), data.begin(), data.end());
  report(Progress, 90);
  PxSafeStreamWrite(Stream, Progress.Aborting, o.data(), static_cast<std::int64_t>(o.size()));
  if (Progress.Aborted()) return fail("the PSD data cannot be written");
  report(Progress, 100);
}

namespace {

}  // namespace

// Lays the layer's alpha on a mask of the image's size, with 0 wherever the layer does not reach.
// Returns null when the layer has no alpha or the image is empty.
std::unique_ptr<TPxBitmap> PSDLayerAlphaFor(TPxBitmap& Bitmap, const TPxLayer& Layer) {
  TPxBitmap* la = Layer.Bitmap() ? Layer.Bitmap()->GetAlphaChannel() : nullptr;
  if (!la || Bitmap.IsEmpty()) return nullptr;
  auto a = TPxBitmap::CreateSized(Bitmap.GetWidth(), Bitmap.GetHeight(), px8g);
  a->Fill(0);
  // A negative position cuts the start of the source, a positive one moves the target. PosX -5
  // copies from column 5 to column 0, and PosX 10 copies from column 0 to column 10.
  const int sx = std::max(0, -Layer.PosX), sy = std::max(0, -Layer.PosY);
  la->CopyRectTo(a.get(), sx, sy, std::max(0, Layer.PosX), std::max(0, Layer.PosY), la->GetWidth() - sx,
                 la->GetHeight() - sy);
  return a;
}

namespace {

// The layers of the file into the attached holder (after what it holds, or in its place with
// PSD_ReplaceLayers); a first layer that does not start at the origin gets a locked, transparent
// background layer of the image's size below it.
void fillHolder(TPxLayerList& L, TPxLayerVector& list, TPxIOParams& P) {
  // The list must hold at least one layer, since its first entry is read without a test. t is the
  // slot for the next layer, and moves on by one if a background goes in first.
  int t = P.PSD_ReplaceLayers ? 0 : L.LayersAdd();
  if (list[0]->PosX != 0 || list[0]->PosY != 0) {
    TPxLayer& bgl = L.Layers(t);
    bgl.SetDefaults();
    bgl.Locked = true;
    bgl.Bitmap()->Allocate(std::max(1, P.Width), std::max(1, P.Height), px24RGB);
    auto a = TPxBitmap::CreateAsAlphaChannel(bgl.Bitmap()->GetWidth(), bgl.Bitmap()->GetHeight(), pxMemory);
    a->Fill(0);
    bgl.Bitmap()->SetAlphaChannel(std::move(a));
    t = L.LayersAdd();
  }
  L.Layers(t).Assign(*list[0]);
  for (std::size_t i = 1; i < list.size(); ++i) L.Layers(L.LayersAdd()).Assign(*list[i]);
}

// Reads for the library and decides where the result goes. With a holder the layers are moved into
// it and the image is filled from their merge if still empty. Otherwise the merged image is the
// picture and its transparency becomes ctx.Mask.
void psdRead(TPxReadContext& ctx) {
  auto& P = ctx.Params;
  // Several layers are only worth reading when a holder takes them; without one the merged
  // image is the picture.
  TPxLayerList* holder = !ctx.Preview && P.PSD_LoadLayers ? ctx.Layers : nullptr;
  // Cleared before anything is read, so the old layers are gone even if the read then fails.
  if (holder && P.PSD_ReplaceLayers) holder->LayersClear();
  TPxLayerVector layers;
  PSDReadImageStream(ctx, holder != nullptr, &layers);
  if (ctx.Aborted()) return ctx.Fail("the PSD data cannot be read");
  ctx.PageCount = 1;
  if (holder && !layers.empty()) {
    fillHolder(*holder, layers, P);
    // The image shows what the layers make together.
    if (ctx.Bitmap && ctx.Bitmap->IsEmpty())
      if (auto merged = holder->LayersMerge()) ctx.Bitmap->AssignImage(merged.get());
    return;
  }
  // One layer: its transparency, placed on the image, is the image's.
  std::unique_ptr<TPxBitmap> layerAlpha;
  // The alpha of a single layer takes precedence over the merged image's own alpha channel, which
  // is used only when no such mask could be made.
  if (layers.size() == 1 && !ctx.Preview && ctx.Bitmap && !ctx.IgnoreAlpha && !P.GetThumbnail())
    layerAlpha = PSDLayerAlphaFor(*ctx.Bitmap, *layers[0]);
  if (layerAlpha)
    ctx.Mask = std::move(layerAlpha);
  else if (ctx.Bitmap && ctx.Bitmap->GetHasAlphaChannel() && !ctx.IgnoreAlpha) {
    // The mask is a copy, so the image keeps its own alpha channel as well.
    ctx.Mask = TPxBitmap::CreateCopy(ctx.Bitmap->GetAlphaChannel());
  }
}

// With an attached holder that has layers, the file gets them and their merged image.
void psdWrite(TPxWriteContext& ctx) {
  if (ctx.Layers && ctx.Layers->LayersCount() > 0) {
    std::vector<TPxLayer*> layers;
    for (int i = 0; i < ctx.Layers->LayersCount(); ++i) layers.push_back(&ctx.Layers->Layers(i));
    auto merged = ctx.Layers->LayersMerge();
    // The merge is brought to the first layer's format because the writer takes the file's mode
    // from the merged image. A grey first layer thus gives a grey file, and the other layers are
    // converted to it.
    const auto fmt = layers[0]->Bitmap()->GetPixelFormat();
    if (merged && fmt != pxnull && merged->GetPixelFormat() != fmt) merged->ChangePixelFormat(fmt);
    PSDWriteImageStream(ctx, merged.get(), layers);
  } else {
    PSDWriteImageStream(ctx, &ctx.Bitmap, {});
  }
  if (ctx.Aborted()) ctx.Fail("the PSD data cannot be written");
}

}  // namespace

// Must be called before the library can find this codec by its id or extension; it only fills in
// the descriptor with the functions above.
void PxRegisterPSDCodec() {
  PxRegisterFormat({.Id = iofPSD, .FullName = "Photoshop PSD", .Extensions = "PSD",
                    .Codec = {.Read = &psdRead, .Write = &psdWrite, .Try = &PSDTryImageStream, .Layers = true}, .Probe = {.Rank = 430},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{}});
}

}  // namespace pav
