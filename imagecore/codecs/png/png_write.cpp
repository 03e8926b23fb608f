// libpng write glue. libpng errors leave through longjmp to PngGuard's setjmp (see png_read.cpp);
// the failure goes to the write context only after the guard returned, outside every C frame.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>

#include "imagecore/codecs/common/codec_convert.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/codecs/png/png.h"
#include "imagecore/codecs/png/png_deflate.h"
#include "imagecore/container/thread_pool.h"
#include "imagecore/container/numbers.h"
#include "imagecore/proc/quantizer.h"
#include "imagecore/proc/row_pixels.h"
#include "platform/text.h"

namespace pav {

namespace {

struct PngWriteIo {
  TStream* stream = nullptr;
  bool* abort = nullptr;
};

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}
void OnFlush(png_structp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<PngWriteIo*>(png_get_io_ptr(png));
  std::int64_t put = -1;
  try {
    put = io->stream->Write(data, static_cast<std::int64_t>(length));
  } catch (...) {
    put = -1;
  }
  if (put != static_cast<std::int64_t>(length) && io->abort) *io->abort = true;
}

// One chunk written past libpng: the segmented coder's IDAT data, whose CRC takes libdeflate's
// folded CRC-32 instead of zlib's table one (a tenth of the time); false when it cannot be written.
bool WriteChunk(PngWriteIo& io, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  if (size > 0x7FFFFFFFu) return false;
  std::uint8_t head[8] = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                          static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  std::memcpy(head + 4, type, 4);
  const std::uint32_t crc = libdeflate_crc32(libdeflate_crc32(0, head + 4, 4), data, size);
  const std::uint8_t tail[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
  auto put = [&](const std::uint8_t* p, std::size_t n) {
    try {
      return io.stream->Write(p, static_cast<std::int64_t>(n)) == static_cast<std::int64_t>(n);
    } catch (...) {
      return false;
    }
  };
  return put(head, 8) && (size == 0 || put(data, size)) && put(tail, 4);
}

template <class F>
bool PngGuard(png_structp png, F&& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  f();
  return true;
}

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// The palette of a one-sample colour image: its own colours when there are at most MaxColors,
// else the quantiser's. Only the pixels a mask leaves visible count: the colours under
// transparent ones are never written. Index() maps a colour to its entry.
struct SimplePalette {
  std::vector<TRGB> colors;
  bool quantised = false;
  bool grey = true;

  void Build(TPxBitmap& bmp, int maxColors, TPxBitmap* mask = nullptr) {
    maxColors = std::min(maxColors, kMaxEntries);
    const int w = bmp.GetWidth(), h = bmp.GetHeight();
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    bool over = false;
    for (int y = 0; y < h; ++y) {
      PxRowToBGR(bmp, y, row.data());
      const std::uint8_t* a = mask ? mask->GetScanLine(y) : nullptr;
      std::uint32_t last = ~0u;  // runs of one colour are looked up once
      for (int x = 0; x < w; ++x) {
        if (a && a[x] != 255) continue;
        const std::uint8_t* p = &row[std::size_t(x) * 3];
        if (p[0] != p[1] || p[1] != p[2]) grey = false;
        if (over) continue;
        const std::uint32_t key = p[0] | p[1] << 8 | std::uint32_t(p[2]) << 16;
        if (key == last) continue;
        last = key;
        std::size_t at = Slot(key);
        if (entry[at] >= 0) continue;
        if (static_cast<int>(colors.size()) >= maxColors) {
          over = true;
          continue;
        }
        keys[at] = key, entry[at] = static_cast<std::int16_t>(colors.size());
        colors.push_back(TRGB{p[0], p[1], p[2]});
      }
    }
    if (over) {
      quantiser = std::make_unique<TPxQuantizer>(&bmp, map.data(), maxColors);
      colors.assign(map.begin(), map.begin() + std::max(1, quantiser->GetColorCount()));
      quantised = true;
    }
  }
  int Index(const std::uint8_t* bgr) const {
    if (quantised) return quantiser->GetRGBIndex(TRGB{bgr[0], bgr[1], bgr[2]});
    const int e = entry[Slot(bgr[0] | bgr[1] << 8 | std::uint32_t(bgr[2]) << 16)];
    return e < 0 ? 0 : e;
  }

 private:
  // Colour to entry, looked up for every pixel: open addressing over twice the largest palette,
  // so a search always ends at the colour's slot or an empty one.
  static constexpr int kMaxEntries = 256;
  static constexpr std::size_t kSlots = 2 * kMaxEntries;
  std::size_t Slot(std::uint32_t key) const {
    std::size_t at = (key * 2654435761u) >> 23;  // 9 bits
    while (entry[at] >= 0 && keys[at] != key) at = (at + 1) % kSlots;
    return at;
  }
  std::array<std::uint32_t, kSlots> keys{};
  std::array<std::int16_t, kSlots> entry = [] {
    std::array<std::int16_t, kSlots> e{};
    e.fill(-1);
    return e;
  }();
  std::array<TRGB, kMaxEntries> map{};
  std::unique_ptr<TPxQuantizer> quantiser;
};

// True when some alpha value of the mask lies between transparent and opaque.
bool HasPartialAlpha(TPxBitmap& mask) {
  for (int y = 0; y < mask.GetHeight(); ++y) {
    const std::uint8_t* a = mask.GetScanLine(y);
    for (int x = 0; x < mask.GetWidth(); ++x)
      if (a[x] != 0 && a[x] != 255) return true;
  }
  return false;
}

// The palette of a one-sample image whose alpha has steps: an entry for each colour and alpha
// it holds (every transparent pixel shares one), the entries that are not opaque first so that
// the tRNS chunk stays short. Build() is false when there are more than 256 entries.
struct AlphaPalette {
  std::vector<TRGB> colors;
  std::vector<png_byte> alphas;
  std::map<std::uint32_t, int> exact[256];  // by alpha, then colour

  static std::uint32_t Key(const std::uint8_t* bgr, std::uint8_t a) {
    return a == 0 ? 0 : bgr[0] | bgr[1] << 8 | std::uint32_t(bgr[2]) << 16;
  }
  bool Build(TPxBitmap& bmp, TPxBitmap& mask) {
    const int w = bmp.GetWidth(), h = bmp.GetHeight();
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    std::size_t count = 0;
    for (int y = 0; y < h; ++y) {
      PxRowToBGR(bmp, y, row.data());
      const std::uint8_t* a = mask.GetScanLine(y);
      for (int x = 0; x < w; ++x) {
        if (!exact[a[x]].emplace(Key(&row[std::size_t(x) * 3], a[x]), 0).second) continue;
        if (++count > 256) return false;
      }
    }
    // Translucent entries first (most transparent first), the opaque ones after them.
    for (int a = 0; a < 256; ++a)
      for (auto& [key, index] : exact[a]) {
        index = static_cast<int>(colors.size());
        colors.push_back(TRGB{std::uint8_t(key), std::uint8_t(key >> 8), std::uint8_t(key >> 16)});
        alphas.push_back(static_cast<png_byte>(a));
      }
    return true;
  }
  int Index(const std::uint8_t* bgr, std::uint8_t a) const { return exact[a].at(Key(bgr, a)); }
  // The tRNS entries: up to the last entry that is not opaque.
  int Translucent() const {
    return static_cast<int>(std::find(alphas.begin(), alphas.end(), png_byte(255)) - alphas.begin());
  }
};

}  // namespace

bool PxPngValidKeyword(const std::string& Latin1) {
  if (Latin1.empty() || Latin1.size() > 79 || Latin1.front() == ' ' || Latin1.back() == ' ') return false;
  for (std::size_t i = 0; i < Latin1.size(); ++i) {
    const auto c = static_cast<unsigned char>(Latin1[i]);
    if (c < 32 || (c > 126 && c < 161)) return false;
    if (c == ' ' && Latin1[i + 1] == ' ') return false;
  }
  return true;
}

std::string PxPngRawProfileText(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
  static const char kHex[] = "0123456789abcdef";
  char len[16];
  std::snprintf(len, sizeof len, "%8zu", Bytes.size());
  std::string t = "\n" + Name + "\n" + len + "\n";
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    t += kHex[Bytes[i] >> 4];
    t += kHex[Bytes[i] & 15];
    if (i % 36 == 35 || i + 1 == Bytes.size()) t += '\n';
  }
  return t;
}

bool PxPngParseRawProfile(const std::string& Text, std::vector<std::uint8_t>& Bytes) {
  // "\n<name>\n<length>\n<hex>": the length is checked against what the text can hold.
  std::size_t at = Text.find_first_not_of("\n");
  if (at == std::string::npos || (at = Text.find('\n', at)) == std::string::npos) return false;
  const std::size_t lenAt = Text.find_first_not_of(" \n", at);
  if (lenAt == std::string::npos) return false;
  std::size_t n = 0, i = lenAt;
  for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
    n = n * 10 + std::size_t(Text[i] - '0');
    if (n > Text.size() / 2) return false;
  }
  if (i == lenAt) return false;
  Bytes.clear();
  Bytes.reserve(n);
  int high = -1;
  for (; i < Text.size() && Bytes.size() < n; ++i) {
    const char c = Text[i];
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) high = v;
    else Bytes.push_back(static_cast<std::uint8_t>(high << 4 | v)), high = -1;
  }
  return Bytes.size() == n && n > 0;
}

void PxPngEncode(TPxWriteContext& ctx, const TPxPngWriteOptions& o, TPxBitmap* AlphaMask) {
  static const char kLibraryFailure[] = "Error on creating PNG";
  TStream& Stream = ctx.Stream;
  TProgressRec& Progress = ctx.Progress;
  bool localAbort = false;
  PngWriteIo io;
  io.stream = &Stream;
  io.abort = Progress.Aborting ? Progress.Aborting : &localAbort;
  bool* abort = io.abort;
  const int w = ctx.Bitmap.GetWidth(), h = ctx.Bitmap.GetHeight();
  if (w <= 0 || h <= 0) {
    *abort = true;
    return;
  }
  PngWriter pw;
  pw.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (pw.png) pw.info = png_create_info_struct(pw.png);
  if (!pw.png || !pw.info) return ctx.Fail(kLibraryFailure);
  png_structp png = pw.png;
  png_infop info = pw.info;

  const bool hasMask = AlphaMask && !AlphaMask->GetFull() && AlphaMask->GetWidth() == w && AlphaMask->GetHeight() == h;
  int bits = o.BitsPerSample;
  if (o.SamplesPerPixel == 1 && bits != 1 && bits != 8 && bits != 16) bits = 8;
  // One bit of a colour image of more than two colours: its two main colours, so that the
  // 1-bit palette below keeps it colour (a grey one becomes black and white).
  std::unique_ptr<TPxBitmap> twoColours;
  if (o.SamplesPerPixel == 1 && bits == 1 && ctx.Bitmap.GetPixelFormat() != px1g && !hasMask &&
      !ctx.Bitmap.IsGrayScale()) {
    TRGB dark, light;
    auto reduced = PxCodecTo1Bit(ctx.Bitmap, &dark, &light, true);
    if (!reduced) return ctx.Fail("not enough memory for the image");
    twoColours = PxCodecTwoColourPage(*reduced, dark, light);
    if (!twoColours) return ctx.Fail("not enough memory for the image");
  }
  TPxBitmap& Bitmap = twoColours ? *twoColours : ctx.Bitmap;
  const TPxPixelFormat pf = Bitmap.GetPixelFormat();

  // Colour type and depth.
  enum { kGrey1, kGrey, kPalette, kPaletteMasked, kPaletteAlpha, kRGB, kRGBA } kind = kRGB;
  SimplePalette pal;
  AlphaPalette apal;
  int depth = 8;
  if (o.SamplesPerPixel == 1) {
    SimplePalette two;
    if (bits == 1 && pf != px1g && !hasMask) two.Build(Bitmap, 2);
    const bool blackWhite = std::all_of(two.colors.begin(), two.colors.end(),
                                        [](const TRGB& c) { return c == TRGB{0, 0, 0} || c == TRGB{255, 255, 255}; });
    if (!two.colors.empty() && !two.quantised && !blackWhite) {
      // At most two colours that are not black and white (a 1-bit palette source): a 1-bit
      // palette keeps them.
      kind = kPalette, depth = 1;
      pal = std::move(two);
    } else if ((bits == 1 || pf == px1g) && !hasMask) {
      // A mask (an icon's AND mask) needs a transparent entry: the palette below.
      kind = kGrey1, depth = 1;
    } else if (hasMask && HasPartialAlpha(*AlphaMask)) {
      // Half-transparent pixels keep their alpha: in the palette when it holds them, else as RGBA.
      kind = apal.Build(Bitmap, *AlphaMask) ? kPaletteAlpha : kRGBA;
    } else if (hasMask) {
      kind = kPaletteMasked;
      pal.Build(Bitmap, 255, AlphaMask);
    } else if (pf == px8g || pf == px16g) {
      kind = kGrey, depth = pf == px16g && bits == 16 ? 16 : 8;
    } else {
      pal.Build(Bitmap, 256);
      if (pal.grey) kind = kGrey, depth = 8;
      else kind = kPalette;
    }
  } else {
    kind = hasMask ? kRGBA : kRGB;
  }
  const int ctype = kind == kGrey1 || kind == kGrey ? PNG_COLOR_TYPE_GRAY
                    : kind == kRGB                 ? PNG_COLOR_TYPE_RGB
                    : kind == kRGBA                ? PNG_COLOR_TYPE_RGB_ALPHA
                                                   : PNG_COLOR_TYPE_PALETTE;

  std::vector<png_color> plte;
  if (kind == kPaletteMasked) plte.push_back(png_color{o.Background.r, o.Background.g, o.Background.b});
  for (const TRGB& c : kind == kPaletteAlpha ? apal.colors : pal.colors) plte.push_back(png_color{c.r, c.g, c.b});
  const int shift = kind == kPaletteMasked ? 1 : 0;
  png_byte trns0 = 0;

  // Texts: Latin-1 copies that live until the write ends; the XMP packet (UTF-8, iTXt) and the
  // IPTC profile (zTXt) after them.
  // A keyword libpng would refuse (and so fail the file) is left out with a note.
  const std::size_t ntext = std::min(o.TextKeys.size(), o.TextValues.size());
  std::vector<std::string> keys(ntext + 2), values(ntext + 2);
  std::vector<png_text> texts;
  for (std::size_t i = 0; i < ntext; ++i) {
    keys[i] = platform::utf8_to_cp1252(o.TextKeys[i]);
    if (!PxPngValidKeyword(keys[i])) {
      ctx.Note("the PNG text \"" + o.TextKeys[i] + "\" was left out: its keyword is not a valid PNG keyword");
      continue;
    }
    values[i] = platform::utf8_to_cp1252(o.TextValues[i]);
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = keys[i].data();
    t.text = values[i].data();
    t.text_length = values[i].size();
    texts.push_back(t);
  }
  static char kNoLanguage[] = "";
  if (!o.Xmp.empty()) {
    keys[ntext] = "XML:com.adobe.xmp";
    values[ntext] = o.Xmp;
    png_text t{};
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.key = keys[ntext].data();
    t.text = values[ntext].data();
    t.itxt_length = values[ntext].size();
    t.lang = kNoLanguage;
    t.lang_key = kNoLanguage;
    texts.push_back(t);
  }
  if (!o.Iptc.empty()) {
    keys[ntext + 1] = "Raw profile type iptc";
    values[ntext + 1] = PxPngRawProfileText("IPTC profile", o.Iptc);
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_zTXt;
    t.key = keys[ntext + 1].data();
    t.text = values[ntext + 1].data();
    t.text_length = values[ntext + 1].size();
    texts.push_back(t);
  }
  std::vector<png_byte> exif(o.Exif.begin(), o.Exif.end());

  // Background at the image's own sample depth.
  png_color_16 bk{};
  if (kind == kPalette) {
    const std::uint8_t b[3] = {o.Background.b, o.Background.g, o.Background.r};
    bk.index = static_cast<png_byte>(pal.Index(b));
  } else if (kind == kPaletteMasked || kind == kPaletteAlpha) {
    bk.index = 0;
  } else if (ctype == PNG_COLOR_TYPE_GRAY) {
    const int g = (o.Background.r * 21 + o.Background.g * 71 + o.Background.b * 8) / 100;
    bk.gray = static_cast<png_uint_16>(depth == 16 ? g * 257 : depth == 1 ? (g >= 128 ? 1 : 0) : g);
  } else {
    bk.red = o.Background.r, bk.green = o.Background.g, bk.blue = o.Background.b;
  }

  int passes = 1;
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_ALL_FILTERS};
  const int filter = filters[o.Filter >= pxpFilterNone && o.Filter <= pxpFilterAll ? o.Filter : pxpFilterAll];
  const png_uint_32 ppmX = PxDpiToPpm(o.DpiX), ppmY = PxDpiToPpm(o.DpiY);
  bool ok = PngGuard(png, [&] {
    png_set_write_fn(png, &io, OnWrite, OnFlush);
    if (!plte.empty()) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    if (kind == kPaletteMasked) png_set_tRNS(png, info, &trns0, 1, nullptr);
    if (kind == kPaletteAlpha && apal.Translucent() > 0)
      png_set_tRNS(png, info, apal.alphas.data(), apal.Translucent(), nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, ctype,
                 o.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (ppmX > 0 && ppmY > 0) png_set_pHYs(png, info, ppmX, ppmY, PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_set_bKGD(png, info, &bk);
    png_set_compression_level(png, o.Compression < 0 ? 0 : o.Compression > 9 ? 9 : o.Compression);
    if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    if (!exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
    // A profile the library finds wrong is left out with a warning, and one it takes for sRGB
    // ("profile matches sRGB but writing iCCP instead") is kept with one: neither fails the
    // write, so the library's own warnings stay warnings from here to the end.
    png_set_benign_errors(png, 1);
    if (!o.Icc.empty())
      png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, o.Icc.data(), static_cast<png_uint_32>(o.Icc.size()));
    png_write_info(png, info);
    // Written once, before the image data: the library would write it again at the end.
    if (!exif.empty()) png_free_data(png, info, PNG_FREE_EXIF, -1);
    if (depth == 16) png_set_swap(png);  // px16g words are little-endian
    if (kind == kRGB || kind == kRGBA) png_set_bgr(png);
    if (depth < 8 && kind == kPalette) png_set_packing(png);  // rows hold an index per byte
    passes = png_set_interlace_handling(png);
  });
  if (!ok) return ctx.Fail(kLibraryFailure);

  // A large 8-bit image without interlace or filters: the rows are compressed in segments that
  // join into one zlib stream, written as the IDAT data; the segments run in parallel when the
  // file has more than one core, and on one core the segmented coder is still the faster one.
  const int channels = kind == kRGB ? 3 : kind == kRGBA ? 4 : 1;
  const bool rows_as_stored = (kind == kRGB || kind == kRGBA || (kind == kGrey && pf == px8g)) && depth == 8;
  const std::size_t stride = 1 + std::size_t(w) * std::size_t(channels);
  const std::size_t total = stride * std::size_t(h);
  const int cores = PxGetCoresCount();
  if (rows_as_stored && !o.Interlaced && filter == PNG_FILTER_NONE && total >= (std::size_t(1) << 20)) {
    auto file_row = [&](int y, std::uint8_t* dst, std::vector<std::uint8_t>& tmp) {
      dst[0] = 0;  // filter type none
      std::uint8_t* d = dst + 1;
      if (kind == kGrey) {
        std::memcpy(d, Bitmap.GetScanLine(y), std::size_t(w));
        return;
      }
      const std::uint8_t* s = Bitmap.GetScanLine(y);
      if (kind == kRGBA || pf != px24RGB) {
        PxRowToBGR(Bitmap, y, tmp.data());
        s = tmp.data();
      }
      if (kind == kRGB) {
        PxCopySwapRB(d, s, w);
      } else {
        const std::uint8_t* a = AlphaMask->GetScanLine(y);
        for (int x = 0; x < w; ++x, s += 3, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = a[x];
      }
    };
    static const png_byte kIEND[5] = {'I', 'E', 'N', 'D', 0};
    // Each compressed part goes out as its own IDAT chunk while the next ones are compressed.
    try {
      PxDeflateSegmentsTo(
        total,
        [&](std::size_t begin, std::size_t end, std::uint8_t* out) {
          std::vector<std::uint8_t> line(stride), tmp(std::size_t(w) * 3 + 16);
          for (std::size_t y = begin / stride; y < std::size_t(h) && y * stride < end; ++y) {
            const std::size_t from = std::max(begin, y * stride), to = std::min(end, (y + 1) * stride);
            if (to - from == stride) {  // a whole row: made in place
              file_row(static_cast<int>(y), out + (from - begin), tmp);
              continue;
            }
            file_row(static_cast<int>(y), line.data(), tmp);
            std::memcpy(out + (from - begin), line.data() + (from - y * stride), to - from);
          }
        },
        o.Compression < 0 ? 0 : o.Compression > 9 ? 9 : o.Compression, cores,
        [&](const std::uint8_t* data, std::size_t size) {
          if (*abort) return;
          if (!WriteChunk(io, "IDAT", data, size)) *abort = true;  // as a failed write through libpng
        });
    } catch (const std::exception& e) {
      return ctx.Fail(e.what());
    }
    const bool wrote = *abort || PngGuard(png, [&] { png_write_chunk(png, kIEND, nullptr, 0); });
    if (!wrote) return ctx.Fail(kLibraryFailure);
    Progress.val = h;
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 100);
    return;
  }

  std::vector<std::uint8_t> bgr(std::size_t(w) * 3 + 16), out(std::size_t(w) * 4 + 16);
  std::vector<std::uint8_t> bits1((std::size_t(w) + 7) / 8 + 4);
  Progress.per1 = 100.0 / (double(h) * passes);
  Progress.val = 0;
  for (int pass = 0; pass < passes && !*abort; ++pass) {
    for (int y = 0; y < h && !*abort; ++y) {
      png_bytep row = out.data();
      switch (kind) {
        case kRGB:
          if (pf == px24RGB) row = Bitmap.GetScanLine(y);
          else PxRowToBGR(Bitmap, y, row);
          break;
        case kRGBA: {
          PxRowToBGR(Bitmap, y, bgr.data());
          const std::uint8_t* a = AlphaMask->GetScanLine(y);
          for (int x = 0; x < w; ++x) {
            std::memcpy(&out[std::size_t(x) * 4], &bgr[std::size_t(x) * 3], 3);
            out[std::size_t(x) * 4 + 3] = a[x];
          }
          break;
        }
        case kGrey1:
          if (pf == px1g) {
            row = Bitmap.GetScanLine(y);
          } else {
            // Two colours or not: the brighter half becomes white.
            PxRowToBGR(Bitmap, y, bgr.data());
            std::fill(bits1.begin(), bits1.end(), 0);
            for (int x = 0; x < w; ++x) {
              const std::uint8_t* p = &bgr[std::size_t(x) * 3];
              if ((p[2] * 21 + p[1] * 71 + p[0] * 8) / 100 >= 128) bits1[std::size_t(x) >> 3] |= PxBitMask[x & 7];
            }
            row = bits1.data();
          }
          break;
        case kGrey:
          if (pf == px8g || pf == px16g) {
            if (depth == 16 || pf == px8g) {
              row = Bitmap.GetScanLine(y);
            } else {
              const std::uint8_t* s = Bitmap.GetScanLine(y);
              for (int x = 0; x < w; ++x) out[std::size_t(x)] = s[2 * x + 1];
            }
          } else {
            // A grey colour image: its grey values (never palette indices).
            PxRowToBGR(Bitmap, y, bgr.data());
            for (int x = 0; x < w; ++x) out[std::size_t(x)] = bgr[std::size_t(x) * 3];
          }
          break;
        case kPaletteAlpha: {
          PxRowToBGR(Bitmap, y, bgr.data());
          const std::uint8_t* a = AlphaMask->GetScanLine(y);
          for (int x = 0; x < w; ++x) out[std::size_t(x)] = static_cast<std::uint8_t>(apal.Index(&bgr[std::size_t(x) * 3], a[x]));
          break;
        }
        case kPalette:
        case kPaletteMasked: {
          PxRowToBGR(Bitmap, y, bgr.data());
          const std::uint8_t* a = kind == kPaletteMasked ? AlphaMask->GetScanLine(y) : nullptr;
          for (int x = 0; x < w; ++x) {
            if (a && a[x] != 255) out[std::size_t(x)] = 0;
            else out[std::size_t(x)] = static_cast<std::uint8_t>(pal.Index(&bgr[std::size_t(x) * 3]) + shift);
          }
          break;
        }
      }
      if (!PngGuard(png, [&] { png_write_rows(png, &row, 1); })) return ctx.Fail(kLibraryFailure);
      ++Progress.val;
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int>(Progress.val * Progress.per1));
    }
  }
  if (!*abort && !PngGuard(png, [&] { png_write_end(png, info); })) return ctx.Fail(kLibraryFailure);
}

}  // namespace pav
