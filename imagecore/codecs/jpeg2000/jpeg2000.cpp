// JPEG 2000 glue over OpenJPEG: a stream adapter over TStream, the mapping between the library's
// components and bitmap pixels, and the rate and progression options.
#include "imagecore/codecs/jpeg2000/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/pixel_copy.h"

namespace pav {

namespace {

// J2000WriteImage picks the value from ctx.FileType, and encode uses it only to choose the
// OpenJPEG codec. Reading does not need it, since decode tells the two formats apart by content.
enum TPxJ2000Format : int { pxj2JP2 = 0, pxj2J2K = 1 };

// ---- stream adapter: positions relative to where the codec starts; never owns the stream ----
struct StreamUser {
  // Borrowed: the caller's stream must outlive the OpenJPEG stream built on it.
  TStream* S;
  // Position of the first JPEG 2000 byte. seekFn adds it to the library's offsets, so an image
  // embedded in a larger file works: with Base 500, a seek to 20 goes to 520.
  std::int64_t Base;
};

// OpenJPEG expects -1, not 0, at the end of the data, so a read that yields nothing and a failed
// read both return -1. A short read returns the count it got.
OPJ_SIZE_T readFn(void* buf, OPJ_SIZE_T n, void* user) {
  auto* u = static_cast<StreamUser*>(user);
  const std::int64_t got = u->S->Read(buf, static_cast<std::int64_t>(n));
  return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}
// A partial write counts as a failure, because reporting a smaller count would not tell the
// library that the output is broken.
OPJ_SIZE_T writeFn(void* buf, OPJ_SIZE_T n, void* user) {
  auto* u = static_cast<StreamUser*>(user);
  const std::int64_t put = u->S->Write(buf, static_cast<std::int64_t>(n));
  return put == static_cast<std::int64_t>(n) ? n : static_cast<OPJ_SIZE_T>(-1);
}
// The move is measured from the positions before and after, so a seek that stops short is reported
// as -1 and not as a completed skip.
OPJ_OFF_T skipFn(OPJ_OFF_T n, void* user) {
  auto* u = static_cast<StreamUser*>(user);
  const std::int64_t from = u->S->GetPosition();
  const std::int64_t to = u->S->Seek(n, soCurrent);
  return to - from == n ? n : -1;
}
OPJ_BOOL seekFn(OPJ_OFF_T pos, void* user) {
  auto* u = static_cast<StreamUser*>(user);
  return u->S->Seek(u->Base + pos, soBeginning) == u->Base + pos ? OPJ_TRUE : OPJ_FALSE;
}

// These deleters let decode and encode return early at any failure without a release call of their
// own.
struct StreamDel {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct CodecDel {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct ImageDel {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDel>;
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDel>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDel>;

// Wires the four callbacks to u, which the stream keeps by pointer: u must stay at the same
// address until the stream is destroyed. Both callers declare u before the stream for that reason.
// Returns null when the library cannot allocate.
StreamPtr makeStream(StreamUser& u, bool input) {
  StreamPtr s(opj_stream_create(8192, input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  // The null third argument is the free function: u lives on the caller's stack and must not be
  // released by the library.
  opj_stream_set_user_data(s.get(), &u, nullptr);
  if (input) {
    // The library needs to know how much input follows, counted from Base and not from the start
    // of the file. A negative difference becomes 0, since the cast to unsigned would otherwise
    // turn it into a huge length.
    const std::int64_t len = u.S->GetSize() - u.Base;
    opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(std::max<std::int64_t>(len, 0)));
    opj_stream_set_read_function(s.get(), readFn);
  } else {
    opj_stream_set_write_function(s.get(), writeFn);
  }
  opj_stream_set_skip_function(s.get(), skipFn);
  opj_stream_set_seek_function(s.get(), seekFn);
  return s;
}

// The library reports through callbacks: keep the first error text.
void errorFn(const char* msg, void* user) {
  auto* e = static_cast<std::string*>(user);
  // The library ends its messages with a line break, which is stripped because the callers append
  // the text to "JPEG 2000: " for ctx.Fail.
  if (e->empty() && msg) {
    *e = msg;
    while (!e->empty() && (e->back() == '\n' || e->back() == '\r')) e->pop_back();
  }
}
void quietFn(const char*, void*) {}

// err is kept by pointer, so it has to outlive the codec; decode and encode declare it first.
// Warnings and information go to quietFn, so a non-empty err always means an error was reported.
void setHandlers(opj_codec_t* c, std::string* err) {
  opj_set_error_handler(c, errorFn, err);
  opj_set_warning_handler(c, quietFn, nullptr);
  opj_set_info_handler(c, quietFn, nullptr);
}

// Reads n bytes (not words) and puts the position back even after a short read, so format tests
// can be chained on the same stream. On false, out may be partly filled.
bool peekWords(TStream& s, std::uint8_t* out, int n) {
  const std::int64_t pos = s.GetPosition();
  const std::int64_t got = s.Read(out, n);
  s.SetPosition(pos);
  return got == n;
}

// The first byte is widened to unsigned before the shift by 24; as an int, a value of 128 or more
// would run into the sign bit.
std::uint32_t be32(const std::uint8_t* b) { return std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }

// The number of tiles the SIZ marker declares (for a JP2 file, that of the code stream box);
// 0 when its sizes make no grid; -1 when there is no SIZ marker where it must be. The stream position is kept.
std::int64_t declaredTiles(TStream& s, bool jp2) {
  // All arithmetic here is on absolute stream positions, so start is kept both as the base of the
  // walk and for the restore at the end.
  const std::int64_t start = s.GetPosition(), size = s.GetSize();
  std::int64_t at = start;
  std::uint8_t b[40];
  // Every call overwrites the shared buffer b, so whatever is needed from one read must be taken
  // out before the next.
  auto readAt = [&](std::int64_t pos, int n) { return s.Seek(pos, soBeginning) == pos && s.Read(b, n) == n; };
  bool found = !jp2;
  // Top-level boxes: length (1: a 64-bit length follows; 0: to the end), type.
  for (int boxes = 0; jp2 && boxes < 4096 && at + 8 <= size && readAt(at, 8); ++boxes) {
    // The type is tested before the 64-bit length is read, because that read replaces the bytes in
    // b.
    const bool stream = std::memcmp(b + 4, "jp2c", 4) == 0;
    std::int64_t len = be32(b), head = 8;
    if (len == 1) {
      if (!readAt(at + 8, 8)) break;
      // A length of 1 means the real one is in the next 8 bytes, which makes the header 16 bytes
      // long. Masking the top bit keeps the value from becoming negative.
      len = std::int64_t(be32(b) & 0x7FFFFFFF) << 32 | be32(b + 4), head = 16;
    } else if (len == 0) {
      len = size - at;
    }
    if (stream) {
      // Step over the box header only, so that at points to the SOC marker of the code stream.
      at += head, found = true;
      break;
    }
    // A box shorter than its own header would stall the walk or send it backwards, and one longer
    // than the rest of the file leads nowhere. Both end the search with found still false, so the
    // result is -1.
    if (len < head || len > size - at) break;
    at += len;
  }
  // SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz.
  std::int64_t tiles = -1;
  if (found && readAt(at, 40) && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51) {
    // Offsets count from SOC: two markers of 2 bytes, Lsiz and Rsiz put Xsiz at 8. The image
    // offsets at 16 and 20 are skipped, since the grid is counted from the tile origin to the far
    // image edge.
    const std::int64_t x = be32(b + 8), y = be32(b + 12), tw = be32(b + 24), th = be32(b + 28);
    const std::int64_t tx0 = be32(b + 32), ty0 = be32(b + 36);
    // A grid that makes no sense is left to the library, which names what is wrong with it.
    tiles = 0;
    if (tw > 0 && th > 0 && x > tx0 && y > ty0) tiles = ((x - tx0 + tw - 1) / tw) * ((y - ty0 + th - 1) / th);
  }
  s.SetPosition(start);
  return tiles;
}

// ---- colour tables ----
struct YccTables {
  // Contributions of Cr and Cb to each output channel, indexed by the chroma byte. The two green
  // tables hold negated values, so decode only ever adds.
  int CrToR[256], CbToB[256], CrToG[256], CbToG[256];
  YccTables() {
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    const float crr = 2 - 2 * kr, cbb = 2 - 2 * kb;
    const float crg = kr * crr / kg, cbg = kb * cbb / kg;
    for (int i = 0; i < 256; ++i) {
      // Chroma is centred on 128, where all four tables give 0 and the pixel stays grey. At 255
      // the offset is 127, so CrToR holds 1.402 * 127 = 178.
      const double o = i - 128;
      CrToR[i] = static_cast<int>(std::nearbyint(crr * o));
      CbToB[i] = static_cast<int>(std::nearbyint(cbb * o));
      CrToG[i] = -static_cast<int>(std::nearbyint(crg * o));
      CbToG[i] = -static_cast<int>(std::nearbyint(cbg * o));
    }
  }
};
const YccTables& yccTables() {
  static const YccTables t;
  return t;
}

// Needed after the YCbCr sums, which can leave the byte range: Y = 255 with Cr = 255 gives 433 for
// red, stored as 255.
inline std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The top 8 bits of a sample of precision p (p = 4: v << 4; p = 12: v >> 4).
inline std::uint8_t sampleToByte(std::int64_t v, int prec, bool sgnd) {
  // Signed samples are shifted up to start at 0: at 8 bits, -128 becomes 0 and 127 becomes 255.
  // The 64-bit type leaves room for this at the highest precision makeView accepts, 31.
  if (sgnd) v += std::int64_t(1) << (prec - 1);
  const std::int64_t maxv = (std::int64_t(1) << prec) - 1;
  v = v < 0 ? 0 : v > maxv ? maxv : v;
  return static_cast<std::uint8_t>(prec >= 8 ? v >> (prec - 8) : v << (8 - prec));
}

// The model decides how many colour components decode requires: one for Grey, three for RGB and
// YCC.
enum class ColourModel { Grey, RGB, YCC };

// One component as seen from image pixels: the sample index of every image row and column.
struct CompView {
  // Points into the opj_image_t, so a view is valid only while that image lives.
  const opj_image_comp_t* C = nullptr;
  // Precomputed lookups, one entry per image column and row, so At needs no division per pixel and
  // subsampled components read like full-size ones.
  std::vector<std::int32_t> Row, Col;
  std::uint8_t At(int x, int y) const {
    return sampleToByte(C->data[static_cast<std::size_t>(Row[y]) * C->w + Col[x]], static_cast<int>(C->prec),
                        C->sgnd != 0);
  }
};

// Fills v for component index over a w by h image. Returns false for a component without samples,
// with a zero step (the division below) or with a precision outside the 1 to 31 that sampleToByte
// can shift.
bool makeView(const opj_image_t& img, int index, int w, int h, CompView& v) {
  const opj_image_comp_t& c = img.comps[index];
  if (!c.data || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0 || c.prec < 1 || c.prec > 31) return false;
  v.C = &c;
  v.Row.resize(h);
  v.Col.resize(w);
  // The sample covering reference-grid position p is p div step minus the component's origin.
  for (int x = 0; x < w; ++x) {
    // With step 2 and zero origins, columns 4 and 5 both give sample 2. An index outside the
    // component falls back to 0, so At stays inside the row.
    const std::int64_t i = (std::int64_t(img.x0) + x) / c.dx - c.x0;
    v.Col[x] = static_cast<std::int32_t>(i < 0 || i >= c.w ? 0 : i);
  }
  for (int y = 0; y < h; ++y) {
    const std::int64_t i = (std::int64_t(img.y0) + y) / c.dy - c.y0;
    v.Row[y] = static_cast<std::int32_t>(i < 0 || i >= c.h ? 0 : i);
  }
  return true;
}

// Sets m and returns true, or returns false for colour spaces decode cannot convert. An image
// labelled sRGB or sYCC with fewer than three components is read as grey from its first one.
bool chooseModel(const opj_image_t& img, ColourModel& m) {
  switch (img.color_space) {
    case OPJ_CLRSPC_GRAY: m = ColourModel::Grey; return true;
    case OPJ_CLRSPC_SRGB: m = img.numcomps >= 3 ? ColourModel::RGB : ColourModel::Grey; return true;
    case OPJ_CLRSPC_SYCC: m = img.numcomps >= 3 ? ColourModel::YCC : ColourModel::Grey; return true;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      // A bare code stream names no colour space: full-size first and subsampled second component
      // is YCbCr, three or more others are RGB.
      if (img.numcomps <= 2)
        m = ColourModel::Grey;
      else if (img.comps[0].dx == 1 && img.comps[0].dy == 1 && (img.comps[1].dx != 1 || img.comps[1].dy != 1))
        m = ColourModel::YCC;
      else
        m = ColourModel::RGB;
      return true;
    default: return false;  // CMYK, e-YCC
  }
}

// Runs in a fixed order: recognise the format, bound the tile count, read the header, fill the
// record, then decode samples and convert them row by row. Each failure ends in ctx.Fail; an abort
// during conversion returns without a reason, which J2000ReadImage then supplies.
void decode(TPxReadContext& ctx, std::unique_ptr<TPxBitmap>* alphaOut) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  std::uint8_t sig[12];
  if (!peekWords(s, sig, 4)) return ctx.Fail("not a JPEG 2000 file");
  // Both tests leave the position alone, so declaredTiles and the stream adapter start at the same
  // first byte.
  const bool jp2 = JP2TryImageStream(s);
  if (!jp2 && !J2KTryImageStream(s)) return ctx.Fail("not a JPEG 2000 file");

  // Every tile present takes at least its SOT and SOD markers (14 bytes). The library sets up
  // each tile of the grid while it reads the header, so a grid far beyond what the data hold
  // is refused before it does.
  const std::int64_t tiles = declaredTiles(s, jp2);
  if (tiles < 0) return ctx.Fail("JPEG 2000 header could not be read");
  // For example, 1400 bytes of data allow at most 101 tiles. A count of 0, from a grid that makes
  // no sense, passes here and is left to the library.
  if (tiles > (s.GetSize() - s.GetPosition()) / 14 + 1)
    return ctx.Fail("the JPEG 2000 file declares more tiles than its data can hold");

  std::string err;
  // Base is taken now, before the library moves the stream.
  StreamUser u{&s, s.GetPosition()};
  StreamPtr stream = makeStream(u, true);
  CodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!stream || !codec) return ctx.Fail("not enough memory for the JPEG 2000 decoder");
  setHandlers(codec.get(), &err);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_image_t* raw = nullptr;
  // Strict: a truncated code stream is an error, not an image with zero tiles.
  if (!opj_setup_decoder(codec.get(), &dp) || !opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE) ||
      !opj_read_header(stream.get(), codec.get(), &raw)) {
    // Takes over whatever the failed call left in raw, possibly nothing, so that it is freed on
    // return.
    ImagePtr drop(raw);
    return ctx.Fail(err.empty() ? "JPEG 2000 header could not be read" : "JPEG 2000: " + err);
  }
  ImagePtr img(raw);
  // The size is the difference of unsigned corners, so their order is checked before the
  // subtraction.
  if (img->numcomps < 1 || img->x1 <= img->x0 || img->y1 <= img->y0)
    return ctx.Fail("JPEG 2000 image has no pixels");
  const std::int64_t w64 = std::int64_t(img->x1) - img->x0, h64 = std::int64_t(img->y1) - img->y0;
  std::string why;
  // Checked in 64 bits and before the casts to int below. The depth of 24 is that of the largest
  // bitmap allocated here. When only the pixel limit is exceeded, why stays empty and the general
  // text is used.
  if (!PxCheckImageSize(w64, h64, 24, &why) || w64 * h64 > kPxMaxDecodePixels)
    return ctx.Fail(why.empty() ? "JPEG 2000 image is too large" : why);
  const int w = static_cast<int>(w64), h = static_cast<int>(h64);
  ColourModel model;
  if (!chooseModel(*img, model)) return ctx.Fail("unsupported JPEG 2000 colour space");
  const opj_image_comp_t& first = img->comps[0];
  if (first.prec < 1 || first.prec > 31) return ctx.Fail("unsupported JPEG 2000 sample precision");

  P.SetImageCount(1);
  // The record reports the precision of the file, although the bitmap holds at most 8 bits per
  // channel.
  P.BitsPerSample = static_cast<int>(first.prec);
  P.SamplesPerPixel = model == ColourModel::Grey ? 1 : 3;
  const auto& gs = GlobalSettingsInstance();
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.FreeColorMap();
  P.Width = P.OriginalWidth = w;
  P.Height = P.OriginalHeight = h;
  // A preview needs only the header, so the costly decoding is skipped once the record is
  // complete.
  if (ctx.Preview || !ctx.Bitmap) return;

  if (!opj_decode(codec.get(), stream.get(), img.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return ctx.Fail(err.empty() ? "JPEG 2000 data could not be decoded" : "JPEG 2000: " + err);

  // Colour components are the first ones not marked as opacity (the JP2 channel definitions have
  // already been applied); the first opacity component, or a fourth one, is the alpha.
  const int ncolour = model == ColourModel::Grey ? 1 : 3;
  // Indexes of the colour components in file order. They need not be 0, 1, 2: if component 0 is
  // marked as opacity, an RGB image uses 1, 2, 3.
  std::vector<int> colour;
  int alpha = -1;
  for (int i = 0; i < static_cast<int>(img->numcomps); ++i) {
    if (img->comps[i].alpha) {
      if (alpha < 0) alpha = i;
    } else if (static_cast<int>(colour.size()) < ncolour) {
      colour.push_back(i);
    }
  }
  if (static_cast<int>(colour.size()) < ncolour) return ctx.Fail("JPEG 2000 image has too few colour components");
  // Reached only when nothing is marked as opacity, so the colours are components 0 to 2 and 3 is
  // free.
  if (alpha < 0 && model != ColourModel::Grey && img->numcomps >= 4) alpha = 3;
  if (model == ColourModel::Grey) alpha = -1;  // a grey image reads without its alpha
  std::vector<CompView> views(ncolour);
  for (int i = 0; i < ncolour; ++i)
    if (!makeView(*img, colour[i], w, h, views[i])) return ctx.Fail("JPEG 2000 component is damaged");
  CompView av;
  const bool wantAlpha = alpha >= 0 && alphaOut && !ctx.IgnoreAlpha;
  if (wantAlpha && !makeView(*img, alpha, w, h, av)) return ctx.Fail("JPEG 2000 component is damaged");

  TPxBitmap& bmp = *ctx.Bitmap;
  // Only 1-bit grey keeps a bilevel bitmap; deeper grey is written as three equal bytes per pixel.
  const bool bilevel = model == ColourModel::Grey && first.prec == 1;
  if (!bmp.Allocate(w, h, bilevel ? px1g : px24RGB)) return ctx.Fail("not enough memory for the image");
  std::unique_ptr<TPxBitmap> mask;
  if (wantAlpha) {
    mask = std::make_unique<TPxBitmap>();
    if (!mask->Allocate(w, h, px8g)) return ctx.Fail("not enough memory for the image");
  }
  ctx.Progress.per1 = 100.0 / h;
  const YccTables& t = yccTables();
  int lastPer = -1;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bmp.GetScanLine(y);
    if (bilevel) {
      // The loop below only sets bits, so the row has to start at zero. A 1-bit sample of 1 comes
      // out of At as 128, hence the test for non-zero.
      std::memset(row, 0, static_cast<std::size_t>(bmp.GetRowLen()));
      for (int x = 0; x < w; ++x)
        if (views[0].At(x, y)) row[x >> 3] |= PxBitMask[x & 7];
    } else if (model == ColourModel::Grey) {
      for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = views[0].At(x, y);
    } else if (model == ColourModel::RGB) {
      for (int x = 0; x < w; ++x) {
        // Bitmap rows hold blue, green, red, the reverse of the component order.
        row[3 * x] = views[2].At(x, y);
        row[3 * x + 1] = views[1].At(x, y);
        row[3 * x + 2] = views[0].At(x, y);
      }
    } else {
      for (int x = 0; x < w; ++x) {
        const int Y = views[0].At(x, y), cb = views[1].At(x, y), cr = views[2].At(x, y);
        row[3 * x] = clampByte(Y + t.CbToB[cb]);
        row[3 * x + 1] = clampByte(Y + t.CbToG[cb] + t.CrToG[cr]);
        row[3 * x + 2] = clampByte(Y + t.CrToR[cr]);
      }
    }
    if (mask) {
      std::uint8_t* m = mask->GetScanLine(y);
      for (int x = 0; x < w; ++x) m[x] = av.At(x, y);
    }
    // The callback runs only when the whole percentage changes: at h = 1000, rows 10 to 19 all
    // give 1 and report once.
    const int per = static_cast<int>(y * ctx.Progress.per1);
    if (per != lastPer && ctx.Progress.fOnProgress) ctx.Progress.fOnProgress(ctx.Progress.Sender, per), lastPer = per;
    if (ctx.Aborted()) return;
  }
  // The mask is handed over only after the last row, so an aborted read never returns a partly
  // filled one.
  if (mask) *alphaOut = std::move(mask);
}

// Converts the bitmap into an OpenJPEG image, sets the options and compresses to ctx.Stream.
// Aborts are checked only while samples are copied, before the stream is touched, so an aborted
// save writes nothing.
void encode(TPxWriteContext& ctx, TPxJ2000Format format) {
  TPxIOParams& P = ctx.Params;
  TPxBitmap* src = &ctx.Bitmap;
  std::unique_ptr<TPxBitmap> converted;
  // The copy loops understand only these two layouts. The converted copy is owned here and
  // ctx.Bitmap is left as it was.
  if (src->GetPixelFormat() != px24RGB && src->GetPixelFormat() != px1g) {
    converted = PxCopyAs24Bit(*src);
    if (!converted) return ctx.Fail("not enough memory to convert the image");
    src = converted.get();
  }
  const int w = src->GetWidth(), h = src->GetHeight();
  if (w <= 0 || h <= 0) return ctx.Fail("the image is empty");
  const bool bilevel = src->GetPixelFormat() == px1g;
  if (bilevel) {
    // A 1-bit image overrides the caller's options, and as P is a reference the change remains
    // visible in the record.
    P.BitsPerSample = 1;
    P.J2000_ColorSpace = ioJ2000_GRAYLEV;
  }
  if (P.BitsPerSample < 1 || P.BitsPerSample > 16) return ctx.Fail("JPEG 2000 takes 1 to 16 bits per sample");
  const int bits = P.BitsPerSample;
  const double maxval = std::ldexp(1.0, bits) - 1;
  const bool grey = P.J2000_ColorSpace == ioJ2000_GRAYLEV;

  // Alpha travels as a fourth, opacity, component only when some pixel is not opaque.
  TPxBitmap* alpha = (!grey && ctx.Bitmap.GetHasAlphaChannel()) ? ctx.Bitmap.GetAlphaChannel() : nullptr;
  // The alpha rows are read with the image's own w and h and one byte per pixel, so a channel of
  // another size or format is left out.
  if (alpha && (alpha->GetWidth() != w || alpha->GetHeight() != h || alpha->GetPixelFormat() != px8g)) alpha = nullptr;
  if (alpha) {
    bool full = true;
    for (int y = 0; y < h && full; ++y) {
      const std::uint8_t* a = alpha->GetScanLine(y);
      for (int x = 0; x < w; ++x)
        if (a[x] != 255) {
          full = false;
          break;
        }
    }
    if (full) alpha = nullptr;
  }
  const int ncomp = grey ? 1 : alpha ? 4 : 3;
  opj_image_cmptparm_t cp[4];
  std::memset(cp, 0, sizeof cp);
  for (int i = 0; i < ncomp; ++i) {
    // Every component is written at full size and unsigned; no chroma subsampling is used.
    cp[i].dx = cp[i].dy = 1;
    cp[i].w = static_cast<OPJ_UINT32>(w);
    cp[i].h = static_cast<OPJ_UINT32>(h);
    cp[i].prec = static_cast<OPJ_UINT32>(bits);
    cp[i].sgnd = 0;
  }
  ImagePtr img(opj_image_create(static_cast<OPJ_UINT32>(ncomp), cp, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!img) return ctx.Fail("not enough memory for the JPEG 2000 encoder");
  img->x0 = img->y0 = 0;
  img->x1 = static_cast<OPJ_UINT32>(w);
  img->y1 = static_cast<OPJ_UINT32>(h);
  // decode looks for this flag first and takes an unmarked fourth component only when no component
  // has it.
  if (alpha) img->comps[3].alpha = 1;

  const auto& gs = GlobalSettingsInstance();
  const int rc = gs.RedToGrayCoef, gc = gs.GreenToGrayCoef, bc = gs.BlueToGrayCoef;
  // Maps bytes to the chosen precision. At 8 bits it is exactly 1, so bytes pass unchanged; at 16
  // bits it is 257, so 128 becomes 32896. At 4 bits, 128 gives 7.5 and is cut to 7.
  const double scale = maxval / 255.0;
  ctx.Progress.per1 = 100.0 / h;
  int lastPer = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = src->GetScanLine(y);
    const std::size_t base = static_cast<std::size_t>(y) * w;
    if (bilevel) {
      for (int x = 0; x < w; ++x) img->comps[0].data[base + x] = (row[x >> 3] & PxBitMask[x & 7]) ? 1 : 0;
    } else if (grey) {
      for (int x = 0; x < w; ++x) {
        // The coefficients are percentages: with 30 for red, a pure red pixel gives 30 * 255 / 100
        // = 76.
        const int g = (rc * row[3 * x + 2] + gc * row[3 * x + 1] + bc * row[3 * x]) / 100;
        img->comps[0].data[base + x] = static_cast<OPJ_INT32>(g / 255.0 * maxval);
      }
    } else {
      for (int x = 0; x < w; ++x) {
        img->comps[0].data[base + x] = static_cast<OPJ_INT32>(scale * row[3 * x + 2]);
        img->comps[1].data[base + x] = static_cast<OPJ_INT32>(scale * row[3 * x + 1]);
        img->comps[2].data[base + x] = static_cast<OPJ_INT32>(scale * row[3 * x]);
      }
      if (alpha) {
        const std::uint8_t* a = alpha->GetScanLine(y);
        for (int x = 0; x < w; ++x) img->comps[3].data[base + x] = static_cast<OPJ_INT32>(scale * a[x]);
      }
    }
    const int per = static_cast<int>(y * ctx.Progress.per1);
    if (per != lastPer && ctx.Progress.fOnProgress) ctx.Progress.fOnProgress(ctx.Progress.Sender, per), lastPer = per;
    if (ctx.Aborted()) return;
  }

  opj_cparameters_t cparams;
  opj_set_default_encoder_parameters(&cparams);
  cparams.tcp_numlayers = 1;
  cparams.cp_disto_alloc = 1;
  // One quality layer carries the whole image, and its ratio decides the loss; 0 means that
  // nothing is discarded.
  cparams.tcp_rates[0] = J2000RateToRatio(P.J2000_Rate);
  cparams.irreversible = 0;  // the reversible wavelet, so that a full rate is lossless
  // Resolution-first order lets a reader of a partial stream get a small complete image;
  // layer-first order is used for any other setting.
  cparams.prog_order = P.J2000_ScalableBy == ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
  // The library's colour transform works on the first three components, so it is off for grey, and
  // alpha passes outside it.
  cparams.tcp_mct = ncomp >= 3 ? 1 : 0;
  // Every resolution level needs at least one sample on each side.
  int levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) >= 1) ++levels;
  cparams.numresolution = levels;

  std::string err;
  StreamUser u{&ctx.Stream, ctx.Stream.GetPosition()};
  StreamPtr stream = makeStream(u, false);
  CodecPtr codec(opj_create_compress(format == pxj2J2K ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  if (!stream || !codec) return ctx.Fail("not enough memory for the JPEG 2000 encoder");
  setHandlers(codec.get(), &err);
  // The calls depend on each other in this order, and the first failure stops the chain. Bytes
  // already written stay in the stream.
  const bool ok = opj_setup_encoder(codec.get(), &cparams, img.get()) &&
                  opj_start_compress(codec.get(), img.get(), stream.get()) && opj_encode(codec.get(), stream.get()) &&
                  opj_end_compress(codec.get(), stream.get());
  if (!ok) return ctx.Fail(err.empty() ? "JPEG 2000 data could not be written" : "JPEG 2000: " + err);
}

}  // namespace

void J2000ReadImage(TPxReadContext& ctx) {
  decode(ctx, &ctx.Mask);
  // Covers a stop that left no reason; a reason set by decode is kept.
  if (ctx.Aborted() && ctx.Error.empty()) ctx.Fail("JPEG 2000 data could not be read");
}

void J2000WriteImage(TPxWriteContext& ctx) {
  // Any FileType other than iofJ2K produces a JP2 file.
  encode(ctx, ctx.FileType == iofJ2K ? pxj2J2K : pxj2JP2);
  if (ctx.Aborted() && ctx.Error.empty()) ctx.Fail("JPEG 2000 data could not be written");
}

float J2000RateToRatio(double Rate) {
  // Written as a negated comparison so that NaN also ends up as lossless. A Rate of 0.1, a tenth
  // of the raw size, gives the ratio 10.
  if (!(Rate > 0) || Rate >= 1) return 0;
  return static_cast<float>(1.0 / Rate);
}

bool JP2TryImageStream(TStream& Stream) {
  // The complete signature box: length 12, type "jP" with two spaces, and the fixed content whose
  // line-end bytes reveal a text-mode transfer.
  static const std::uint8_t kSig[12] = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  std::uint8_t b[12];
  return peekWords(Stream, b, 12) && std::memcmp(b, kSig, 12) == 0;
}

// Requires SOC directly followed by SIZ, the same four bytes declaredTiles looks for. Testing SOC
// alone would accept more foreign data.
bool J2KTryImageStream(TStream& Stream) {
  std::uint8_t b[4];
  return peekWords(Stream, b, 4) && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

void PxRegisterJ2000Codec() {
  // The file format and the bare code stream share reader and writer (told apart by ctx.FileType).
  PxRegisterFormat({.Id = iofJP2, .FullName = "JPEG2000", .Extensions = "JP2", .DialogPage = PxPreviewPage(ppJ2000),
                    .Codec = {.Read = J2000ReadImage, .Write = J2000WriteImage, .Try = JP2TryImageStream}, .Probe = {.Rank = 250},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.To24Bit = true}});
  // Only the identity, the content test and the rank differ from the entry above. The shared
  // reader goes by content, so FileType matters to the writer alone.
  PxRegisterFormat({.Id = iofJ2K, .FullName = "JPEG2000 Code Stream", .Extensions = "J2K;JPC;J2C",
                    .DialogPage = PxPreviewPage(ppJ2000),
                    .Codec = {.Read = J2000ReadImage, .Write = J2000WriteImage, .Try = J2KTryImageStream}, .Probe = {.Rank = 260},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.To24Bit = true}});
}

}  // namespace pav
