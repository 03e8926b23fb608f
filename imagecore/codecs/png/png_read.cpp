// libpng read glue. libpng errors leave through longjmp to PngGuard's setjmp; the frames in
// between are libpng's and the guarded lambda's, which hold no objects with destructors.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "imagecore/codecs/png/png.h"
#include "imagecore/container/numbers.h"
#include "platform/text.h"

namespace pav {

namespace {

// Decodes a PNG stream into a result struct and a bitmap through libpng. PxPngDecode has
// ChunkBeyondEnd walk the chunk lengths, reads the header, copies its facts, sets the transforms
// and, unless only a preview is wanted, reads the rows pass by pass. The reading runs inside
// PngGuard: libpng pulls bytes through OnPngRead, and on an error OnPngError leaves the message
// and a raised flag in the shared PngReadIo and jumps back, so that PngGuard returns false.
// PNGTryImageStream only tests the signature.
struct PngReadIo {
  TStream* stream = nullptr;
  bool* abort = nullptr;
  char message[200] = {};
};

void OnPngError(png_structp png, png_const_charp msg) {
  auto* io = static_cast<PngReadIo*>(png_get_error_ptr(png));
  if (io) {
    if (io->abort) *io->abort = true;
    // Copied because libpng may have built the text in a frame the jump discards. At most 199
    // characters are taken, so the last byte stays 0 and ends a cut text.
    std::strncpy(io->message, msg ? msg : "PNG error", sizeof io->message - 1);
  }
  // libpng requires that its error handler does not return.
  png_longjmp(png, 1);
}

// With no handler of ours libpng would print its warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<PngReadIo*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    failed = io->stream->Read(data, static_cast<std::int64_t>(length)) != static_cast<std::int64_t>(length);
  } catch (...) {
    failed = true;
  }
  // Raised only after the catch block has ended: an exception must not cross libpng's C frames,
  // and a longjmp out of the handler would skip the exception's cleanup.
  if (failed) png_error(png, "unexpected end of PNG data");
}

template <class F>
bool PngGuard(png_structp png, F&& f) {
  // Set anew for each guarded call, as the jump target is valid only while the function that
  // called setjmp is still running.
  if (setjmp(png_jmpbuf(png))) return false;
  f();
  return true;
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The text, palette and tRNS pointers fetched in PxPngDecode point into memory freed here, so
  // results must be copies.
  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Brings a sample of the file's depth to 8 bits: at depth 4, 9 becomes 9 * 255 / 15 = 153; at 16
// the high byte is taken. The clamp keeps a value too large for its depth from passing 255.
std::uint8_t Scale16To8(std::uint16_t v, int depth) {
  if (depth == 16) return static_cast<std::uint8_t>(v >> 8);
  if (depth >= 8) return static_cast<std::uint8_t>(v);
  const int max = (1 << depth) - 1;
  return static_cast<std::uint8_t>((std::min<int>(v, max) * 255) / max);
}


// libpng allocates (and zeroes) a chunk's declared length before it reads the data, whatever
// the chunk size limit says: the chunk lengths are walked first, and one that reaches past the
// end of the stream fails the file before libpng sees it. The stream is left where it was.
const char* ChunkBeyondEnd(TStream& s) {
  const std::int64_t start = s.GetPosition(), size = s.GetSize();
  const char* why = nullptr;
  // Starts after the 8-byte signature. A tail too short for a chunk header ends the walk without a
  // complaint and is left to libpng.
  for (std::int64_t at = start + 8; at + 8 <= size;) {
    std::uint8_t h[8];
    s.SetPosition(at);
    if (s.Read(h, 8) != 8) break;
    const std::int64_t len = std::int64_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
    // A chunk takes 12 bytes besides its data (length, type, CRC). In a 100-byte file a chunk at 8
    // may declare up to 80 bytes; 81 fails.
    if (len > size - at - 12) {
      why = "a PNG chunk is longer than the rest of the file";
      break;
    }
    at += 12 + len;
    if (std::memcmp(h + 4, "IEND", 4) == 0) break;
  }
  // libpng reads the signature itself, so it must find the stream at the start.
  s.SetPosition(start);
  return why;
}

}  // namespace

bool PNGTryImageStream(TStream& Stream) {
  std::uint8_t sig[8] = {};
  const std::int64_t got = Stream.Read(sig, 8);
  // Steps back by what was really read, so a short stream is also left where it was. Four matching
  // bytes are enough.
  if (got > 0) Stream.Seek(-got, soCurrent);
  return got >= 4 && png_sig_cmp(sig, 0, 4) == 0;
}

void PxPngDecode(TPxReadContext& ctx, const TPxPngReadOptions& o, TPxPngReadResult& r) {
  TProgressRec& Progress = ctx.Progress;
  const bool preview = ctx.Preview || !ctx.Bitmap;
  // Set by libpng's error hook and by fail(); the loops below stop on it (the caller's progress
  // record may have no abort flag of its own).
  bool failed = false;
  PngReadIo io;
  io.stream = &ctx.Stream;
  io.abort = &failed;
  auto stopped = [&] { return failed || ctx.Aborted(); };
  auto fail = [&](const char* why) {
    failed = true;
    ctx.Fail(why);
  };
  if (const char* why = ChunkBeyondEnd(ctx.Stream)) return fail(why);
  PngReader h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning);
  if (h.png) h.info = png_create_info_struct(h.png);
  if (!h.png || !h.info) return fail("cannot create the PNG reader");
  png_structp png = h.png;
  png_infop info = h.info;

  png_uint_32 width = 0, height = 0;
  int depth = 0, ctype = 0, interlace = 0, passes = 1, channels = 0;
  bool native = false, keep1Bit = false, ok;
  png_textp text = nullptr;
  int ntext = 0;
  png_color_16p bkgd = nullptr;
  png_colorp plte = nullptr;
  int nplte = 0;
  png_bytep trns = nullptr;
  int ntrns = 0;
  png_color_16p trnsColor = nullptr;
  png_uint_32 ppmX = 0, ppmY = 0;
  ok = PngGuard(png, [&] {
    png_set_read_fn(png, &io, OnPngRead);
    // Limits: a small hostile file must not ask for gigabytes.
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 64u << 20);
    // Stops at the first IDAT, so the texts and colours fetched below are those that stand before
    // the image data.
    png_read_info(png, info);
    png_get_IHDR(png, info, &width, &height, &depth, &ctype, &interlace, nullptr, nullptr);
    png_get_text(png, info, &text, &ntext);
    // A chunk the file lacks leaves the null and zero set above, which later tests rely on.
    png_get_bKGD(png, info, &bkgd);
    png_get_PLTE(png, info, &plte, &nplte);
    png_get_tRNS(png, info, &trns, &ntrns, &trnsColor);
  });
  if (!ok) return fail(io.message);
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
  if (std::int64_t(width) * height > o.MaxPixels) return fail("image too large");
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  r.TextKeys.clear();
  r.TextValues.clear();
  for (int i = 0; i < ntext; ++i) {
    const std::string key = platform::cp1252_to_utf8(text[i].key ? text[i].key : "");
    const char* t = text[i].text ? text[i].text : "";
    // libpng keeps the length of an iTXt text in a field of its own. Those texts are UTF-8
    // already; only tEXt and zTXt values are converted.
    const std::string_view tv(t, text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length);
    r.TextKeys.push_back(key);
    r.TextValues.push_back(text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? std::string(tv) : platform::cp1252_to_utf8(tv));
  }
  if (bkgd) {
    r.HasBackground = true;
    if (ctype == PNG_COLOR_TYPE_PALETTE) {
      // An index past the palette gives black instead of a read beyond its end.
      r.Background = bkgd->index < nplte ? TRGB{plte[bkgd->index].blue, plte[bkgd->index].green, plte[bkgd->index].red}
                                         : TRGB{0, 0, 0};
    } else if (ctype & PNG_COLOR_MASK_COLOR) {
      r.Background = TRGB{Scale16To8(bkgd->blue, depth), Scale16To8(bkgd->green, depth), Scale16To8(bkgd->red, depth)};
    } else {
      const std::uint8_t g = Scale16To8(bkgd->gray, depth);
      r.Background = TRGB{g, g, g};
    }
  }

  native = o.NativePixelFormat && (depth == 8 || depth == 16) &&
           (ctype == PNG_COLOR_TYPE_GRAY || ctype == PNG_COLOR_TYPE_PALETTE);
  // 1-bit grey stays 1-bit, unless a tRNS chunk makes one grey transparent: then it is expanded
  // like the other depths so that the transparency survives.
  keep1Bit = !native && depth == 1 && ctype == PNG_COLOR_TYPE_GRAY && !hasTrns;
  ok = PngGuard(png, [&] {
    if (native) {
      // PNG stores 16-bit samples high byte first, the bitmap low byte first.
      if (depth == 16) png_set_swap(png);
    } else if (!keep1Bit) {
      // Palette images of every depth (1 included, so that a one-entry palette and tRNS work).
      if (ctype == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
      if (ctype == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand(png);
      if (depth == 16) png_set_strip_16(png);
      if (depth < 8) png_set_packing(png);
      // The palette type carries the colour bit too, so only grey types pass this test.
      if (!(ctype & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
      png_set_bgr(png);
      if (hasTrns) png_set_tRNS_to_alpha(png);
    }
    // Gives 7 for an interlaced file, else 1; it has to come before png_read_update_info, which
    // settles the row layout.
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    ppmX = png_get_x_pixels_per_meter(png, info);
    ppmY = png_get_y_pixels_per_meter(png, info);
    channels = png_get_channels(png, info);
  });
  if (!ok) return fail(io.message);

  r.Width = static_cast<int>(width);
  r.Height = static_cast<int>(height);
  // Depth and samples describe the file, not the bitmap: a palette image reports one sample even
  // when it is decoded to 24 bits.
  r.BitsPerSample = depth;
  switch (ctype) {
    case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: r.SamplesPerPixel = 1; break;
    case PNG_COLOR_TYPE_RGB: r.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: r.SamplesPerPixel = 2; break;
    default: r.SamplesPerPixel = 4; break;
  }
  r.DpiX = PxFileDpiFromPpm(ppmX, o.DefaultDpiX);
  r.DpiY = PxFileDpiFromPpm(ppmY, o.DefaultDpiY);
  r.ColorMap.clear();
  if (ctype == PNG_COLOR_TYPE_PALETTE)
    for (int i = 0; i < nplte; ++i) r.ColorMap.push_back(TRGB{plte[i].blue, plte[i].green, plte[i].red});
  r.Interlaced = interlace != PNG_INTERLACE_NONE;
  if (preview) return;
  TPxBitmap& Bitmap = *ctx.Bitmap;

  TPxPixelFormat pf = px24RGB;
  if (keep1Bit) pf = px1g;
  else if (native) pf = ctype == PNG_COLOR_TYPE_PALETTE ? px8p : depth == 16 ? px16g : px8g;
  if (!Bitmap.Allocate(r.Width, r.Height, pf)) return fail("not enough memory for the image");
  if (pf == px8p) {
    Bitmap.SetPaletteUsed(1 << depth);
    for (int i = 0; i < nplte && i < 256; ++i) Bitmap.SetPalette(i, r.ColorMap[static_cast<std::size_t>(i)]);
  }
  const bool rgba = !native && !keep1Bit && channels == 4;
  std::unique_ptr<std::uint8_t[]> buffer;
  TPxBitmap* alpha = nullptr;
  const std::size_t rowBytes = std::size_t(width) * 4;
  if (rgba) {
    // Each interlace pass fills only some pixels of a row, so the rows must survive between
    // passes: 1000 x 800 needs 3,200,000 bytes, but 4000 when not interlaced. Without alpha the
    // bitmap itself plays this part.
    buffer.reset(new (std::nothrow) std::uint8_t[passes > 1 ? rowBytes * height : rowBytes]);
    if (!buffer) return fail("not enough memory for the image");
    if (passes > 1) std::memset(buffer.get(), 0, rowBytes * height);
    alpha = Bitmap.GetAlphaChannel();
    // PxPngEncode ignores a mask marked full, so the mark must go for the alpha to count.
    alpha->SetFull(false);
  }
  // Percent per row over all passes: 800 rows in 7 passes make 5600 steps.
  Progress.per1 = 100.0 / (double(height) * passes);
  Progress.val = 0;
  for (int pass = 0; pass < passes && !stopped(); ++pass) {
    int last = -1;
    for (int y = 0; y < r.Height && !stopped(); ++y) {
      png_bytep row = rgba ? buffer.get() + (passes > 1 ? rowBytes * y : 0) : Bitmap.GetScanLine(y);
      if (!PngGuard(png, [&] { png_read_rows(png, &row, nullptr, 1); })) {
        fail(io.message);
        break;
      }
      if (rgba) {
        std::uint8_t* dst = Bitmap.GetScanLine(y);
        for (png_uint_32 x = 0; x < width; ++x) std::memcpy(dst + 3 * x, row + 4 * x, 3);
        std::uint8_t* a = alpha->GetScanLine(y);
        for (png_uint_32 x = 0; x < width; ++x) a[x] = row[4 * x + 3];
      }
      ++Progress.val;
      if (Progress.fOnProgress) {
        const int per = static_cast<int>(Progress.val * Progress.per1);
        // Calls back only when the whole percentage changes, not for every row.
        if (per != last) Progress.fOnProgress(Progress.Sender, last = per);
      }
    }
  }
  // Reads on to IEND; the null info drops chunks after the pixels, but an error there still fails
  // the read.
  if (!stopped() && !PngGuard(png, [&] { png_read_end(png, nullptr); })) fail(io.message);
  if (native && ctype == PNG_COLOR_TYPE_PALETTE && hasTrns && trns) {
    TPxBitmap* a = Bitmap.GetAlphaChannel();
    for (int y = 0; y < r.Height; ++y) {
      const std::uint8_t* s = Bitmap.GetScanLine(y);
      std::uint8_t* d = a->GetScanLine(y);
      // tRNS may be shorter than the palette, and the entries past it are opaque: with 3 entries,
      // index 2 takes trns[2] and index 3 gets 255.
      for (int x = 0; x < r.Width; ++x) d[x] = s[x] < ntrns ? trns[s[x]] : 255;
    }
    a->SetFull(false);
  }
}

}  // namespace pav
