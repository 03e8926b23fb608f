// libjpeg glue. Library errors leave through longjmp to the setjmp of JpegGuard; the frames that
// jump crosses are the library's and the guarded lambda's, which hold no objects with destructors.
// Callbacks into our streams catch every exception before it could reach a C frame.
#include "imagecore/codecs/jpeg/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/codecs/jpeg/jpeg_scan.h"
#include "imagecore/container/buffered_stream.h"
#include "imagecore/container/row_work.h"
#include "imagecore/container/thread_pool.h"
#include "imagecore/io/color_conversion.h"

namespace pav {

namespace {

// Size of the I/O buffer embedded in both JpegSource and JpegDest. It makes JpegDecoder and
// JpegEncoder too large for comfort on a stack, and both are created with make_unique.
constexpr int kIoBufferSize = 65536;
constexpr int kMaxScans = 1000;  // progressive files with more scans than this are hostile

// pub must stay the first member: the library hands callbacks a pointer to it, which they cast
// back to JpegError. An empty message means no library error was raised, which callers test before
// choosing their own text.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool* abort = nullptr;
  char message[JMSG_LENGTH_MAX] = {};
  int warnings = 0;
  int lastCode = 0;
  bool tooManyScans = false;
};

// The library requires that this handler not return. It writes the message first, because the jump
// goes straight to the setjmp of the current JpegGuard, so a library call that may raise an error
// has to run inside a guard.
void OnErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  if (e->abort) *e->abort = true;
  if (e->tooManyScans) std::snprintf(e->message, sizeof e->message, "too many progressive scans");
  else e->pub.format_message(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Level -1 marks a warning about corrupt data, after which decoding goes on; the count and last
// code end up in WarningTot and WarningCode. Trace messages have levels from 0 up and are dropped.
void OnEmitMessage(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  if (level == -1) {
    ++e->warnings;
    e->lastCode = e->pub.msg_code;
  }
}

// The library's default prints to stderr; an empty handler keeps it silent.
void OnOutputMessage(j_common_ptr) {}

// The library calls this at the start of each datastream, so warnings from a table stream do not
// count towards the image that follows. The message and the abort flag are left as they are.
void OnResetError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  e->warnings = 0;
  e->lastCode = 0;
  e->pub.num_warnings = 0;
  e->pub.msg_code = 0;
}

// jpeg_std_error fills in the whole structure, so the handlers are replaced after it. Callers set
// cinfo->err before creating the codec object, since creation itself can already raise an error.
void InitError(JpegError& e, bool* abort) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = OnErrorExit;
  e.pub.emit_message = OnEmitMessage;
  e.pub.output_message = OnOutputMessage;
  e.pub.reset_error_mgr = OnResetError;
  e.abort = abort;
}

// Runs one step of library calls; false when the library raised an error.
template <class F>
bool JpegGuard(JpegError& e, F&& f) {
  // setjmp returns 0 when called directly and 1 when OnErrorExit jumps back. Each guard overwrites
  // the jump buffer, which is valid just while this frame is alive, so guards must not be nested.
  if (setjmp(e.jump)) return false;
  f();
  return true;
}

// Runs from inside the library, also while jpeg_start_decompress absorbs a multi-scan file, so a
// file with endless scans stops before the first row. Scan 1001 raises the error; the code passed
// to ERREXIT is a mere vehicle, as tooManyScans makes OnErrorExit write its own message.
void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    reinterpret_cast<JpegError*>(cinfo->err)->tooManyScans = true;
    ERREXIT(cinfo, JERR_NOT_COMPILED);
  }
}

// ---- source manager over a TStream ----

struct JpegSource {
  // Must stay first, as the callbacks cast cinfo->src back to JpegSource.
  jpeg_source_mgr pub;
  TStream* stream = nullptr;
  bool* abort = nullptr;
  bool startOfFile = true;
  bool endReached = false;  // data ran out before the library met the real end
  bool finishing = false;   // every row delivered; a missing end marker no longer matters
  std::uint8_t buffer[kIoBufferSize];
};

void SrcInit(j_decompress_ptr cinfo) { reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = true; }

// Reports success even at the end of the data or after an exception: it then supplies an
// artificial end-of-image marker, so the library winds up instead of waiting for input. endReached
// records this for the decoder. If the very first read gives nothing, there is no image at all and
// the abort flag is raised.
boolean SrcFill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<JpegSource*>(cinfo->src);
  std::int64_t got = 0;
  try {
    got = s->stream->Read(s->buffer, kIoBufferSize);
  } catch (...) {
    got = 0;
  }
  if (got <= 0) {
    if (s->startOfFile && s->abort) *s->abort = true;
    if (!s->finishing) s->endReached = true;
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    got = 2;
  }
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = static_cast<std::size_t>(got);
  s->startOfFile = false;
  return TRUE;
}

// Skips may run past the buffer. To skip 100 bytes with 30 buffered, it drops the 30, refills, and
// moves 70 into the new data. Past the end each refill still yields two bytes, so the loop ends.
void SrcSkip(j_decompress_ptr cinfo, long n) {
  auto* s = reinterpret_cast<JpegSource*>(cinfo->src);
  if (n <= 0) return;
  while (n > static_cast<long>(s->pub.bytes_in_buffer)) {
    n -= static_cast<long>(s->pub.bytes_in_buffer);
    SrcFill(cinfo);
  }
  s->pub.next_input_byte += n;
  s->pub.bytes_in_buffer -= static_cast<std::size_t>(n);
}

void SrcTerm(j_decompress_ptr) {}

// Called once per stream. Zero bytes_in_buffer forces a fresh read and drops whatever was buffered
// from a previously attached table stream.
void AttachSource(j_decompress_ptr cinfo, JpegSource& s, TStream& stream, bool* abort) {
  s.pub.init_source = SrcInit;
  s.pub.fill_input_buffer = SrcFill;
  s.pub.skip_input_data = SrcSkip;
  s.pub.resync_to_restart = jpeg_resync_to_restart;
  s.pub.term_source = SrcTerm;
  s.pub.next_input_byte = nullptr;
  s.pub.bytes_in_buffer = 0;
  s.stream = &stream;
  s.abort = abort;
  s.startOfFile = true;
  cinfo->src = &s.pub;
}

// ---- destination manager over a TStream ----

struct JpegDest {
  jpeg_destination_mgr pub;
  TStream* stream = nullptr;
  bool* abort = nullptr;
  std::uint8_t buffer[kIoBufferSize];
};

// A short write or an exception is turned into the abort flag; the library is not told. EncodeRows
// tests the flag before each row and before finishing.
void DestWrite(JpegDest* d, std::size_t n) {
  std::int64_t put = 0;
  try {
    put = d->stream->Write(d->buffer, static_cast<std::int64_t>(n));
  } catch (...) {
    put = -1;
  }
  if (put != static_cast<std::int64_t>(n) && d->abort) *d->abort = true;
}

void DestInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kIoBufferSize;
}

// The library calls this when the buffer is full, and the whole buffer must go out whatever
// free_in_buffer says at that moment.
boolean DestEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
  DestWrite(d, kIoBufferSize);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kIoBufferSize;
  return TRUE;
}

// Called by jpeg_finish_compress to write the tail: with 65000 bytes free, the 536 used ones are
// written. Without this call the end of the stream would be lost.
void DestTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
  const std::size_t n = kIoBufferSize - d->pub.free_in_buffer;
  if (n) DestWrite(d, n);
}

// Everything one decode owns, freed together.
struct JpegDecoder {
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegSource src;
  jpeg_progress_mgr progress;
  // Set after the create call succeeds. Destroying a structure that was not initialised would
  // follow garbage pointers.
  bool created = false;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

struct JpegEncoder {
  jpeg_compress_struct cinfo;
  JpegError err;
  JpegDest dest;
  bool created = false;
  ~JpegEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// Gives the scale as 1/result. For pxjATLEAST the scale is in eighths and may have no such form:
// 2/8 gives 4, but 3/8 gives 0, so callers must not divide by the result unchecked.
int ScaleDenominator(const TPxJpegReadOptions& o, int w, int h) {
  switch (o.Scale) {
    case pxjATLEAST: {
      const int n = PxJpegScaleEighths(w, h, o.RequestedWidth, o.RequestedHeight);
      return 8 % n == 0 ? 8 / n : 0;
    }
    case pxjAUTOCALC:
      if (o.RequestedWidth > 0 && o.RequestedHeight > 0) {
        // Tries the strongest reduction first. For 4000 x 3000 with 800 x 600 requested, 8 gives
        // 500 x 375, which is too small, and 4 gives 1000 x 750, so 4 is returned. An image
        // smaller than the request stays at full size.
        for (int d : {8, 4, 2, 1})
          if (w / d >= o.RequestedWidth && h / d >= o.RequestedHeight) return d;
      }
      return 1;
    case pxjHALF: return 2;
    case pxjQUARTER: return 4;
    case pxjEIGHTH: return 8;
    default: return 1;
  }
}

// pxjATLEAST is handled first because ScaleDenominator can return 0 for it. The other modes give
// 1, 2, 4 or 8, which divide 8 evenly.
int ScaleEighths(const TPxJpegReadOptions& o, int w, int h) {
  if (o.Scale == pxjATLEAST) return PxJpegScaleEighths(w, h, o.RequestedWidth, o.RequestedHeight);
  return 8 / ScaleDenominator(o, w, h);
}

void CopyMarkers(j_decompress_ptr cinfo, TPxMarkerList& list) {
  list.Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    // The first APP0 is normally the JFIF header, which the library writes by itself when
    // encoding; keeping it would duplicate it. Later APP0 segments are kept.
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    list.AddMarker(m->marker, m->data, m->data_length);
  }
}

}  // namespace

// Finds the smallest n for which n/8 of the size covers the minimum, rounding up as the library
// does. For 1000 x 800 and a minimum of 300 x 200, 2/8 gives 250 x 200 and 3/8 gives 375 x 300, so
// the result is 3. Minimums of 0 give 1; a minimum above the image size gives 8.
int PxJpegScaleEighths(int Width, int Height, int MinWidth, int MinHeight) {
  if (Width <= 0 || Height <= 0) return 8;
  for (int n = 1; n < 8; ++n) {
    const std::int64_t w = (std::int64_t(Width) * n + 7) / 8, h = (std::int64_t(Height) * n + 7) / 8;
    if (w >= MinWidth && h >= MinHeight) return n;
  }
  return 8;
}

// Returns the number of rows decoded. Library errors do not throw: they are reported through
// ctx.Fail and the abort flag, and rows already decoded stay in the bitmap. Without ctx.Bitmap the
// image goes to a scratch bitmap and r still receives its properties.
int PxJpegDecode(TPxReadContext& ctx, const TPxJpegReadOptions& o, TPxJpegReadResult& r, TPxMarkerList* Markers) {
  TStream& Stream = ctx.Stream;
  TProgressRec& Progress = ctx.Progress;
  TPxBitmap scratch;
  TPxBitmap& Bitmap = ctx.Bitmap ? *ctx.Bitmap : scratch;
  bool localAbort = false;
  // The local flag stands in when the caller has none, so the code below can dereference abort
  // without testing it.
  bool* abort = Progress.Aborting ? Progress.Aborting : &localAbort;
  r.WarningTot = r.WarningCode = 0;
  r.Rows = 0;
  // The first reason is the one kept; the library's error handler shares the abort flag.
  bool failed = false;
  auto fail = [&](const std::string& why) {
    if (!failed) ctx.Fail(why);
    failed = true;
    *abort = true;
  };

  const std::int64_t start = JPEGFindImageStart(Stream, true);
  if (start < 0) {
    fail("not a JPEG stream (no start of image)");
    return 0;
  }
  Stream.Seek(start, soBeginning);

  auto dec = std::make_unique<JpegDecoder>();
  j_decompress_ptr cinfo = &dec->cinfo;
  JpegError& err = dec->err;
  InitError(err, abort);
  cinfo->err = &err.pub;
  if (!JpegGuard(err, [&] { jpeg_create_decompress(cinfo); })) {
    fail(err.message);
    return 0;
  }
  dec->created = true;
  // Creation clears the structure except for err, so the memory limit and the progress monitor
  // have to be set after it.
  cinfo->mem->max_memory_to_use = static_cast<long>(o.MaxMemory);
  dec->progress.progress_monitor = OnProgress;
  cinfo->progress = &dec->progress;

  std::unique_ptr<std::uint8_t[]> rowBuffer;
  bool ok = true;
  // The table stream holds quantisation and Huffman tables without an image, which FALSE permits.
  // They stay in cinfo for the abbreviated image read next. A preview decodes no pixels and needs
  // no tables.
  if (o.TableStream && o.TableStream != &Stream && !o.Preview) {
    AttachSource(cinfo, dec->src, *o.TableStream, abort);
    ok = JpegGuard(err, [&] { jpeg_read_header(cinfo, FALSE); });
  }
  AttachSource(cinfo, dec->src, Stream, abort);
  ok = ok && !*abort && JpegGuard(err, [&] {
    // The library discards these markers unless asked beforehand, so the requests must precede the
    // header read. 0xFFFF covers the longest possible segment.
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(cinfo, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
  });
  // Saved markers live in the library's image pool, which finishing or aborting the decode frees.
  if (Markers) CopyMarkers(cinfo, *Markers);
  // The flag can be up without a library error, for example when the stream was empty. The message
  // is then empty too and the general text is used.
  if (ok && *abort) ok = false;
  if (!ok) fail(err.message[0] ? err.message : "the JPEG header could not be read");

  J_COLOR_SPACE outSpace = JCS_UNKNOWN;
  bool outCmyk = false, outGrey = false;
  if (ok) {
    r.SamplesPerPixel = 0;
    r.ColorSpace = -1;
    switch (cinfo->jpeg_color_space) {
      case JCS_GRAYSCALE: r.ColorSpace = pxjGRAYLEV; r.SamplesPerPixel = 1; outGrey = true; break;
      case JCS_RGB: r.ColorSpace = pxjRGB; r.SamplesPerPixel = 3; break;
      case JCS_YCbCr: r.ColorSpace = pxjYCbCr; r.SamplesPerPixel = 3; break;
      case JCS_CMYK: r.ColorSpace = pxjCMYK; r.SamplesPerPixel = 4; outCmyk = true; break;
      case JCS_YCCK: r.ColorSpace = pxjYCbCrK; r.SamplesPerPixel = 4; outCmyk = true; break;
      default: break;
    }
    switch (cinfo->density_unit) {
      case 0: case 1: r.DpiX = cinfo->X_density; r.DpiY = cinfo->Y_density; break;
      // Dots per centimetre become dots per inch, truncated: 118 gives 299.72 and is stored as
      // 299.
      case 2: r.DpiX = static_cast<int>(cinfo->X_density * 2.54); r.DpiY = static_cast<int>(cinfo->Y_density * 2.54); break;
      default: break;
    }
    r.Progressive = jpeg_has_multiple_scans(cinfo);
    r.OriginalWidth = static_cast<int>(cinfo->image_width);
    r.OriginalHeight = static_cast<int>(cinfo->image_height);
    r.ScaleUsed = ScaleDenominator(o, r.OriginalWidth, r.OriginalHeight);
    r.ScaleEighths = ScaleEighths(o, r.OriginalWidth, r.OriginalHeight);
    // The scale takes effect only if set between reading the header and starting decompression.
    // Eighths express each scale mode: a half is 4/8.
    cinfo->scale_num = static_cast<unsigned>(r.ScaleEighths);
    cinfo->scale_denom = 8;
    cinfo->dct_method = o.DCTMethod == pxjIFAST ? JDCT_IFAST : o.DCTMethod == pxjFLOAT ? JDCT_FLOAT : JDCT_ISLOW;
    // Both checks come before jpeg_start_decompress, which allocates working memory according to
    // the image size. The result record already holds the header's values, so a refused image
    // still reports its dimensions.
    if (r.ColorSpace < 0) {
      fail("unsupported JPEG colour space");
      ok = false;
    } else if (std::int64_t(r.OriginalWidth) * r.OriginalHeight > o.MaxPixels) {
      fail("image too large (" + std::to_string(r.OriginalWidth) + " x " + std::to_string(r.OriginalHeight) + ")");
      ok = false;
    }
  }
  // A preview stops here, with the unscaled size and no rows.
  if (ok && o.Preview) {
    r.Width = r.OriginalWidth;
    r.Height = r.OriginalHeight;
  }

  // Output layout: the library gives b, g, r (or grey, or CMYK as stored) straight into the rows
  // unless a conversion through Convert is asked for.
  TPxPixelFormat pf = px24RGB;
  // With kDirect the library writes into the bitmap's rows; the other two modes decode into
  // rowBuffer and convert from there. The choice has to fall before decompression starts, since
  // out_color_space is fixed by then.
  enum { kDirect, kManagedRGB, kCmykConvert } mode = kDirect;
  if (ok && !o.Preview) {
    if (outGrey) {
      outSpace = JCS_GRAYSCALE;
      if (o.NativePixelFormat) pf = px8g;
      else outSpace = JCS_EXT_BGR;  // the library repeats the grey
    } else if (outCmyk) {
      outSpace = JCS_CMYK;
      if (o.NativePixelFormat) pf = pxCMYK;
      else mode = kCmykConvert;
    } else if (o.RawColors && cinfo->jpeg_color_space == JCS_YCbCr) {
      // The stored Y, Cb and Cr values go unconverted into the three bytes of each 24-bit pixel.
      outSpace = JCS_YCbCr;
    } else if (o.ColorManaged && !o.RawColors) {
      outSpace = JCS_RGB;
      mode = kManagedRGB;
    } else {
      outSpace = JCS_EXT_BGR;
    }
    cinfo->out_color_space = outSpace;
    // For a multi-scan file this call reads all scans, so truncated data and the scan limit show
    // up here rather than in the row loop.
    ok = JpegGuard(err, [&] { jpeg_start_decompress(cinfo); }) && !*abort;
    if (!ok) fail(err.message[0] ? err.message : "JPEG decompression failed");
  }
  if (ok && !o.Preview) {
    // The output size is known once decompression has started and includes the scale: 1000 pixels
    // at 3/8 give 375. The bitmap is therefore allocated after that call.
    r.Width = static_cast<int>(cinfo->output_width);
    r.Height = static_cast<int>(cinfo->output_height);
    if (!Bitmap.Allocate(r.Width, r.Height, pf)) {
      fail("not enough memory for the image");
      ok = false;
    }
  }
  if (ok && !o.Preview) {
    const int maxRows = o.MaxRows < 0 ? Bitmap.GetHeight() : o.MaxRows;
    // Four bytes per pixel hold a CMYK row, the widest layout, and leave room to spare for RGB.
    rowBuffer.reset(new std::uint8_t[std::size_t(r.Width) * 4 + 16]);
    std::uint8_t* buf = rowBuffer.get();
    Progress.per1 = r.Height > 0 ? 100.0 / r.Height : 0;
    Progress.val = 0;
    int lastPer = -1;
    const int width = r.Width;
    // Rows straight into a memory image go a whole output group at a time (two rows of a 4:2:0
    // file), which spares the library the copy through its spare row.
    const int group = mode == kDirect && Bitmap.GetLocation() == pxMemory
                          ? std::clamp(cinfo->rec_outbuf_height, 1, 4)
                          : 1;
    while (ok && cinfo->output_scanline < cinfo->output_height && r.Rows < maxRows) {
      std::uint8_t* row = Bitmap.GetScanLine(r.Rows);
      if (!row) break;
      JSAMPROW targets[4] = {mode == kDirect ? row : buf};
      int want = 1;
      // Adds further rows while they lie within both the row limit and the image. With a group of
      // 2 and an odd height, the last call asks for one row.
      while (want < group && r.Rows + want < maxRows && r.Rows + want < r.Height &&
             (targets[want] = Bitmap.GetScanLine(r.Rows + want)) != nullptr)
        ++want;
      JDIMENSION got = 0;
      ok = JpegGuard(err, [&] { got = jpeg_read_scanlines(cinfo, targets, static_cast<JDIMENSION>(want)); });
      if (!ok) {
        fail(err.message);
        break;
      }
      // No rows and no error would otherwise repeat this loop forever.
      if (got == 0) break;
      switch (mode) {
        case kDirect: break;
        case kManagedRGB:
          if (o.Convert) o.Convert(buf, pxcmsRGB, row, pxcmsBGR, width);
          else PxConvertColorRow(buf, pxcmsRGB, row, pxcmsBGR, width, nullptr);
          break;
        case kCmykConvert:
          // For files that store inverted inks, a stored 255 becomes 0. This applies to the
          // conversion path; native pxCMYK rows keep the stored values.
          if (o.InvertCMYK)
            for (int i = 0; i < width * 4; ++i) buf[i] = static_cast<std::uint8_t>(255 - buf[i]);
          if (o.Convert) o.Convert(buf, pxcmsCMYK, row, pxcmsBGR, width);
          else CMYKToRGBRow(buf, row, width, nullptr);
          break;
      }
      // The library may deliver fewer rows than offered, so the count moves on by what it returned
      // and the next targets start at the right row.
      r.Rows += static_cast<int>(got);
      Progress.val += static_cast<int>(got);
      if (Progress.fOnProgress) {
        const int per = static_cast<int>(Progress.val * Progress.per1);
        if (per != lastPer) Progress.fOnProgress(Progress.Sender, lastPer = per);
      }
      // An abort from the progress callback ends the loop without a failure reason; the rows so
      // far are still counted.
      if (*abort) ok = false;
    }
    if (ok && r.Rows < maxRows) fail("fewer rows than the image holds");
    // The library fills missing data with made-up pixels and still delivers each row, so the row
    // count alone cannot reveal a truncated file.
    if (ok && dec->src.endReached) fail("premature end of JPEG data");
    if (ok) {
      // The whole image: finish and read up to the end marker. Fewer rows by request: abort,
      // which ends the read without the library's "too few scanlines" error.
      err.abort = nullptr;
      if (cinfo->output_scanline >= cinfo->output_height) {
        // From here on SrcFill no longer records a missing end marker, because the pixels are
        // complete.
        dec->src.finishing = true;
        if (!JpegGuard(err, [&] { jpeg_finish_decompress(cinfo); })) fail(err.message);
      } else {
        jpeg_abort_decompress(cinfo);
      }
    }
  }
  r.WarningTot = err.warnings;
  r.WarningCode = err.lastCode;
  return r.Rows;
}

namespace {

// Encodes rows [Y0, Y0 + Rows) of Bitmap as one JPEG stream; Restart puts a restart marker after
// every row of MCUs.
void EncodeRows(TStream& Stream, TPxBitmap& Bitmap, const TPxJpegWriteOptions& o, TPxMarkerList* Markers, int Y0,
                int Rows, bool Restart, TProgressRec& Progress) {
  bool localAbort = false;
  bool* abort = Progress.Aborting ? Progress.Aborting : &localAbort;
  const int w = Bitmap.GetWidth(), h = Rows;
  auto enc = std::make_unique<JpegEncoder>();
  j_compress_ptr cinfo = &enc->cinfo;
  JpegError& err = enc->err;
  InitError(err, abort);
  cinfo->err = &err.pub;
  // Encoding reports library errors by exception, unlike decoding. It is thrown after JpegGuard
  // has returned, so it does not pass through C frames. An abort, by contrast, ends the work
  // quietly.
  auto raise = [&] { throw EPxJpegException(err.message[0] ? err.message : "JPEG compression failed"); };
  if (!JpegGuard(err, [&] { jpeg_create_compress(cinfo); })) raise();
  enc->created = true;
  enc->dest.pub.init_destination = DestInit;
  enc->dest.pub.empty_output_buffer = DestEmpty;
  enc->dest.pub.term_destination = DestTerm;
  enc->dest.stream = &Stream;
  enc->dest.abort = abort;
  cinfo->dest = &enc->dest.pub;

  const bool cmykIn = o.ColorSpace == pxjCMYK || o.ColorSpace == pxjYCbCrK;
  J_COLOR_SPACE jcs = JCS_YCbCr;
  switch (o.ColorSpace) {
    case pxjRGB: jcs = JCS_RGB; break;
    case pxjGRAYLEV: jcs = JCS_GRAYSCALE; break;
    case pxjCMYK: jcs = JCS_CMYK; break;
    case pxjYCbCrK: jcs = JCS_YCCK; break;
    default: jcs = JCS_YCbCr; break;
  }
  // Direct rows go to the library without a copy. Otherwise a row that is not 24-bit is first
  // brought to BGR, and CMYK output adds a conversion from BGR into its own buffer. DirectCMYK
  // skips both for a pxCMYK bitmap.
  const bool direct = (Bitmap.GetPixelFormat() == px24RGB && !cmykIn) ||
                      (o.DirectCMYK && cmykIn && Bitmap.GetPixelFormat() == pxCMYK);
  std::unique_ptr<std::uint8_t[]> bgr, cmyk;
  if (Bitmap.GetPixelFormat() != px24RGB) bgr.reset(new std::uint8_t[std::size_t(w) * 3 + 16]);
  if (cmykIn) cmyk.reset(new std::uint8_t[std::size_t(w) * 4 + 16]);

  const bool ok = JpegGuard(err, [&] {
    cinfo->image_width = static_cast<JDIMENSION>(w);
    cinfo->image_height = static_cast<JDIMENSION>(h);
    cinfo->in_color_space = cmykIn ? JCS_CMYK : JCS_EXT_BGR;
    cinfo->input_components = cmykIn ? 4 : 3;
    // The defaults depend on in_color_space, so it is set first. jpeg_set_colorspace in turn
    // resets the component table, so the sampling factors below must come after it.
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, jcs);
    cinfo->density_unit = 1;
    cinfo->X_density = static_cast<UINT16>(o.DpiX != 0 ? o.DpiX : o.DefaultDpiX);
    cinfo->Y_density = static_cast<UINT16>(o.DpiY != 0 ? o.DpiY : o.DefaultDpiY);
    cinfo->dct_method = o.DCTMethod == pxjIFAST ? JDCT_IFAST : o.DCTMethod == pxjFLOAT ? JDCT_FLOAT : JDCT_ISLOW;
    cinfo->optimize_coding = o.OptimalHuffman ? TRUE : FALSE;
    cinfo->smoothing_factor = o.Smooth < 0 ? 0 : o.Smooth > 100 ? 100 : o.Smooth;
    jpeg_set_quality(cinfo, o.Quality, TRUE);
    if (o.ColorSpace == pxjYCbCr) {
      // Luma factors relative to chroma at 1 x 1: pxjSubNone gives 1 x 1, pxjSubHigh 2 x 2, and
      // other values 2 x 1, halving the chroma width alone.
      cinfo->comp_info[0].h_samp_factor = o.Subsampling == pxjSubNone ? 1 : 2;
      cinfo->comp_info[0].v_samp_factor = o.Subsampling == pxjSubHigh ? 2 : 1;
      for (int c = 1; c < 3; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
    }
    // The library writes no JFIF header for CMYK by default, and the density set above would be
    // lost with it.
    if (o.ColorSpace == pxjCMYK) cinfo->write_JFIF_header = TRUE;
    if (o.Progressive) jpeg_simple_progression(cinfo);
    if (Restart) cinfo->restart_in_rows = 1;
    jpeg_start_compress(cinfo, TRUE);
  });
  if (!ok) raise();
  // Extra markers are accepted only between jpeg_start_compress and the first row.
  if (Markers) {
    Markers->Sort();
    for (int i = 0; i < Markers->Count(); ++i) {
      // The library writes its own APP14 Adobe marker where the colour space needs one. A copy
      // from the source file could contradict it and make readers decode the colours wrongly.
      if (Markers->MarkerType(i) == JPEG_APP0 + 14) continue;
      const std::uint8_t type = Markers->MarkerType(i);
      const std::uint8_t* data = Markers->MarkerData(i);
      const unsigned len = static_cast<unsigned>(Markers->MarkerLength(i));
      if (!JpegGuard(err, [&] { jpeg_write_marker(cinfo, type, data, len); })) raise();
    }
  }
  Progress.per1 = 100.0 / h;
  Progress.val = 0;
  int lastPer = -1;
  while (cinfo->next_scanline < cinfo->image_height && !*abort) {
    const int row = Y0 + static_cast<int>(cinfo->next_scanline);
    std::uint8_t* src;
    if (direct) {
      src = Bitmap.GetScanLine(row);
    } else {
      std::uint8_t* b = bgr ? bgr.get() : Bitmap.GetScanLine(row);
      if (bgr) PxRowToBGR(Bitmap, row, b);
      src = b;
      if (cmykIn) {
        if (o.Convert) o.Convert(b, pxcmsBGR, cmyk.get(), pxcmsCMYK, w);
        else PxConvertColorRow(b, pxcmsBGR, cmyk.get(), pxcmsCMYK, w, nullptr);
        src = cmyk.get();
      }
    }
    JSAMPROW rp = src;
    if (!JpegGuard(err, [&] { jpeg_write_scanlines(cinfo, &rp, 1); })) raise();
    Progress.val += 1;
    if (Progress.fOnProgress) {
      const int per = static_cast<int>(Progress.val * Progress.per1);
      if (per != lastPer) Progress.fOnProgress(Progress.Sender, lastPer = per);
    }
  }
  // Finishing flushes the last coded data through DestTerm. After an abort it is skipped, which
  // leaves an incomplete stream; the destructor frees the library's memory.
  if (!*abort) {
    if (!JpegGuard(err, [&] { jpeg_finish_compress(cinfo); })) raise();
  }
}

// Large baseline images are coded in bands of eight MCU rows side by side, each band a stream of
// its own with a restart marker after every MCU row, then joined into one stream: a restart
// marker ends each band, and the bands after the first keep only their entropy-coded data. A
// restart resets what the coder carries from row to row, so every block is coded as in one
// stream; the bands do not depend on the number of cores, so neither do the bytes.
constexpr std::int64_t kBandedPixels = std::int64_t(1) << 22;

// Offset of the entropy-coded data after the SOS segment of a stream our encoder wrote, and
// the offset of the frame header's height; 0 when not found.
std::size_t ScanStart(const std::vector<std::uint8_t>& j, std::size_t* heightAt) {
  // Starts after the two-byte start-of-image marker and hops from segment to segment.
  std::size_t at = 2;
  while (at + 4 <= j.size() && j[at] == 0xFF) {
    const std::uint8_t m = j[at + 1];
    const std::size_t len = std::size_t(j[at + 2]) << 8 | j[at + 3];
    // The height follows the marker (2 bytes), the length (2) and the sample precision (1), hence
    // offset 5.
    if ((m == 0xC0 || m == 0xC1) && heightAt) *heightAt = at + 5;
    if (m == 0xDA) return at + 2 + len <= j.size() ? at + 2 + len : 0;
    // A segment's length counts its own two bytes but not the marker: a 16-byte JFIF segment at 2
    // puts the next one at 20.
    at += 2 + len;
  }
  return 0;
}

void EncodeBands(TStream& Stream, TPxBitmap& Bitmap, const TPxJpegWriteOptions& o, TPxMarkerList* Markers,
                 TProgressRec& Progress) {
  bool localAbort = false;
  bool* abort = Progress.Aborting ? Progress.Aborting : &localAbort;
  const int h = Bitmap.GetHeight();
  const int mcuRows = o.ColorSpace == pxjYCbCr && o.Subsampling == pxjSubHigh ? 16 : 8;
  const int bandRows = 8 * mcuRows;  // restart numbers run 0..7: each band starts at 0
  // Rounds up. For YCbCr with pxjSubHigh a band has 128 rows, so 1000 rows give 8 bands, the last
  // with 104 rows.
  const int bands = (h + bandRows - 1) / bandRows;
  // Rows of file images and outside colour conversions stay on one thread; the bytes are the same.
  const bool shared = PxRowsShareable({&Bitmap}) && !o.Convert;
  const int threads = shared ? PxGetCoresCount() : 1;
  // The bands are the same for any thread count: threads whose cores the job's other files leave
  // join at no cost.
  const int lent = shared ? PxCoresToLend() : 0;
  // Limits how many coded bands are held in memory at once: four threads and none lent give rounds
  // of eight.
  const int round = std::max(1, (threads + lent) * 2);
  std::vector<TMemoryStream> parts(static_cast<std::size_t>(round));
  // Bands are coded at the same time and each sets its own element. A vector of bool packs
  // elements into shared bits, where such writes would race.
  std::vector<char> failed(static_cast<std::size_t>(round));
  Progress.per1 = 100.0 / bands;
  for (int first = 0; first < bands && !*abort; first += round) {
    const int n = std::min(round, bands - first);
    PxRunItems(n, threads, [&](int k, int) {
      const int b = first + k, y0 = b * bandRows;
      // Each band has its own abort flag and progress record, so threads do not write to the
      // caller's. The flag is passed on through failed and checked in the loop below.
      bool bandAbort = false;
      TProgressRec pr;
      pr.Aborting = &bandAbort;
      parts[std::size_t(k)] = TMemoryStream();
      EncodeRows(parts[std::size_t(k)], Bitmap, o, b == 0 ? Markers : nullptr, y0, std::min(bandRows, h - y0), true, pr);
      failed[std::size_t(k)] = bandAbort;
    }, lent);
    // Bands finish in any order but are written here one after another, in image order.
    for (int k = 0; k < n && !*abort; ++k) {
      const int b = first + k;
      std::vector<std::uint8_t> j = parts[std::size_t(k)].Data();
      std::size_t heightAt = 0;
      const std::size_t scan = ScanStart(j, &heightAt);
      if (failed[std::size_t(k)] || scan == 0 || heightAt == 0 || j.size() < scan + 2)
        throw EPxJpegException("JPEG compression failed");
      j.resize(j.size() - 2);  // the end-of-image marker: only the last band keeps it
      std::size_t from = scan;
      if (b == 0) {
        // The first band's header gives the height of that band, so the full height replaces it,
        // high byte first: 2000 becomes 0x07, 0xD0.
        j[heightAt] = static_cast<std::uint8_t>(h >> 8), j[heightAt + 1] = static_cast<std::uint8_t>(h);
        from = 0;
      }
      static const std::uint8_t kRst7[2] = {0xFF, 0xD7}, kEoi[2] = {0xFF, 0xD9};
      // Eight MCU rows are separated by restart markers 0 to 6, so the one joining a band to the
      // next is number 7, after which the cycle starts again at 0.
      if (b > 0) PxSafeStreamWrite(Stream, abort, kRst7, 2);
      PxSafeStreamWrite(Stream, abort, j.data() + from, std::int64_t(j.size() - from));
      if (b + 1 == bands) PxSafeStreamWrite(Stream, abort, kEoi, 2);
      // Frees the coded band as soon as it is written.
      parts[std::size_t(k)] = TMemoryStream();
      Progress.Report(b + 1);
    }
  }
}

}  // namespace

void PxJpegEncode(TStream& Stream, TPxBitmap& Bitmap, const TPxJpegWriteOptions& o, TPxMarkerList* Markers,
                  TProgressRec& Progress) {
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  if (w <= 0 || h <= 0) return Progress.Abort();
  // Banding needs a single scan, the same Huffman tables in each band and no dependence on
  // neighbouring rows. Progressive coding, optimised tables and smoothing each break one of these.
  // The size limit is 4194304 pixels, so 2048 x 2048 is the smallest square image that is banded.
  if (!o.Progressive && !o.OptimalHuffman && o.Smooth <= 0 && std::int64_t(w) * h >= kBandedPixels)
    return EncodeBands(Stream, Bitmap, o, Markers, Progress);
  EncodeRows(Stream, Bitmap, o, Markers, 0, h, false, Progress);
}

std::vector<std::uint8_t> JPEGReadICCProfile(TStream& Stream) {
  // The caller's position is restored at the end, whether or not a profile is found.
  const std::int64_t pos = Stream.GetPosition();
  std::vector<std::vector<std::uint8_t>> pieces;
  std::vector<bool> seen;
  int expected = 0, kept = 0;
  {
    TPxBufferedReadStream in(Stream, 8192, true);
    auto byte = [&](std::uint8_t& v) { return in.Read(&v, 1) == 1; };
    std::uint8_t b, m;
    while (byte(b)) {
      if (b != 0xFF) continue;
      if (!byte(m)) break;
      if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8) || m == 0xFF) continue;
      const bool segment = m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xFE);
      if (!segment) break;  // start of frame or end of image: the profile comes before them
      std::uint8_t l[2];
      if (in.Read(l, 2) != 2) break;
      // The length includes its own two bytes, so the payload is len - 2 bytes and a value below 2
      // is invalid.
      const int len = l[0] << 8 | l[1];
      if (len < 2) break;
      if (m != 0xE2) {
        in.Seek(len - 2, soCurrent);
        continue;
      }
      std::vector<std::uint8_t> payload(static_cast<std::size_t>(len - 2));
      if (in.Read(payload.data(), len - 2) != len - 2) break;
      // The signature is 11 letters and a zero byte; the piece number and the piece count follow,
      // so the profile data starts at byte 14.
      if (payload.size() < 14 || std::memcmp(payload.data(), "ICC_PROFILE", 12) != 0) continue;
      const int seq = payload[12], count = payload[13];
      // A piece whose number or count does not fit the others is ignored, never used as an index.
      if (count == 0 || seq == 0 || seq > count || (expected && count != expected)) continue;
      if (!expected) {
        expected = count;
        pieces.resize(static_cast<std::size_t>(count));
        seen.assign(static_cast<std::size_t>(count), false);
      }
      if (seen[static_cast<std::size_t>(seq - 1)]) continue;  // a repeated number: the first one counts
      seen[static_cast<std::size_t>(seq - 1)] = true;
      pieces[static_cast<std::size_t>(seq - 1)].assign(payload.begin() + 14, payload.end());
      if (++kept == expected) break;
    }
  }
  Stream.Seek(pos, soBeginning);
  std::vector<std::uint8_t> profile;
  if (!expected || kept != expected) return profile;  // incomplete: a partial profile is no profile
  // Pieces are joined by their number, so their order in the file does not matter.
  for (auto& p : pieces) profile.insert(profile.end(), p.begin(), p.end());
  return profile;
}

void JPEGAddICCMarkers(TPxMarkerList& Markers, const std::uint8_t* Profile, std::int64_t Length) {
  // Runs before the checks below, so a null or empty profile, or one that is too long, still
  // removes the existing APP2 markers.
  Markers.DeleteMarkerInstances(JPEG_APP0 + 2);
  constexpr std::int64_t kPiece = 32000;
  if (!Profile || Length <= 0) return;
  // Rounds up: 70000 bytes make 3 pieces of 32000, 32000 and 6000 bytes. With the 14-byte prefix a
  // piece stays well under the 65533 bytes a segment can carry, and 255 pieces allow 8160000
  // bytes.
  const std::int64_t n = (Length + kPiece - 1) / kPiece;
  if (n > 255) return;  // the piece count is one byte: such a profile cannot be embedded
  std::vector<std::uint8_t> payload;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t size = std::min(kPiece, Length - i * kPiece);
    // Twelve bytes take in the literal's terminating zero, which belongs to the signature that
    // JPEGReadICCProfile compares.
    payload.assign(reinterpret_cast<const std::uint8_t*>("ICC_PROFILE"), reinterpret_cast<const std::uint8_t*>("ICC_PROFILE") + 12);
    // Pieces are numbered from 1; the reader ignores a piece numbered 0.
    payload.push_back(static_cast<std::uint8_t>(i + 1));
    payload.push_back(static_cast<std::uint8_t>(n));
    payload.insert(payload.end(), Profile + i * kPiece, Profile + i * kPiece + size);
    Markers.AddMarker(JPEG_APP0 + 2, payload.data(), static_cast<std::int64_t>(payload.size()));
  }
}

}  // namespace pav
