// HD Photo glue over jxrlib: a WMPStream adapter over TStream, the pixel format tables of the
// reader and the writer, and the encoder options.
#include "imagecore/codecs/hdphoto.h"
#include "imagecore/codecs/tiff/tags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagecore/codecs/codec_rows.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"

// jxrlib's headers are C with Windows-style macros of their own; they come last.
#include <JXRGlue.h>
#undef min
#undef max

namespace pav {

namespace {

// ---- stream adapter: positions relative to where the codec starts; never owns the stream ----
struct StreamAdapter {
  WMPStream ws{};
  TStream* s = nullptr;
  std::int64_t base = 0;
};
StreamAdapter* self(WMPStream* me) { return static_cast<StreamAdapter*>(me->state.pvObj); }

ERR wsClose(WMPStream** pme) {
  if (pme) *pme = nullptr;  // the adapter and the TStream belong to the caller
  return WMP_errSuccess;
}
Bool wsEOS(WMPStream* me) {
  auto* a = self(me);
  return a->s->GetPosition() >= a->s->GetSize();
}
ERR wsRead(WMPStream* me, void* pv, size_t cb) {
  auto* a = self(me);
  return a->s->Read(pv, static_cast<std::int64_t>(cb)) == static_cast<std::int64_t>(cb) ? WMP_errSuccess
                                                                                           : WMP_errFileIO;
}
ERR wsWrite(WMPStream* me, const void* pv, size_t cb) {
  auto* a = self(me);
  return a->s->Write(pv, static_cast<std::int64_t>(cb)) == static_cast<std::int64_t>(cb) ? WMP_errSuccess
                                                                                            : WMP_errFileIO;
}
ERR wsSetPos(WMPStream* me, size_t off) {
  auto* a = self(me);
  const std::int64_t to = a->base + static_cast<std::int64_t>(off);
  return a->s->Seek(to, soBeginning) == to ? WMP_errSuccess : WMP_errFileIO;
}
ERR wsGetPos(WMPStream* me, size_t* off) {
  auto* a = self(me);
  *off = static_cast<size_t>(a->s->GetPosition() - a->base);
  return WMP_errSuccess;
}

void initAdapter(StreamAdapter& a, TStream& s) {
  a.s = &s;
  a.base = s.GetPosition();
  a.ws.state.pvObj = &a;
  a.ws.fMem = 0;
  a.ws.Close = wsClose;
  a.ws.EOS = wsEOS;
  a.ws.Read = wsRead;
  a.ws.Write = wsWrite;
  a.ws.SetPos = wsSetPos;
  a.ws.GetPos = wsGetPos;
}

struct DecoderDel {
  void operator()(PKImageDecode* d) const { d->Release(&d); }
};
struct EncoderDel {
  void operator()(PKImageEncode* e) const { e->Release(&e); }
};
struct ConverterDel {
  void operator()(PKFormatConverter* c) const { c->Release(&c); }
};
using DecoderPtr = std::unique_ptr<PKImageDecode, DecoderDel>;
using EncoderPtr = std::unique_ptr<PKImageEncode, EncoderDel>;
using ConverterPtr = std::unique_ptr<PKFormatConverter, ConverterDel>;

bool same(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The decoder reads from memory: its frequency-ordered paths read the buffer of a memory stream
// directly. The file's bytes from the current position are held by the caller.
struct MemStreamDel {
  void operator()(WMPStream* ws) const { CloseWS_Memory(&ws); }
};
using MemStreamPtr = std::unique_ptr<WMPStream, MemStreamDel>;

struct OpenDecoder {
  std::vector<std::uint8_t> bytes;
  MemStreamPtr ws;
  DecoderPtr d;  // released before the stream
};

bool openDecoder(OpenDecoder& o, TStream& s) {
  const std::int64_t pos = s.GetPosition(), size = s.GetSize() - pos;
  if (size < 16 || size > GlobalSettingsInstance().MaxImageBytes) return false;
  try {
    o.bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::int64_t got = s.Read(o.bytes.data(), size);
  s.SetPosition(pos);
  if (got != size) return false;
  WMPStream* ws = nullptr;
  if (CreateWS_Memory(&ws, o.bytes.data(), o.bytes.size()) < 0 || !ws) return false;
  o.ws.reset(ws);
  PKImageDecode* raw = nullptr;
  if (PKImageDecode_Create_WMP(&raw) < 0 || !raw) return false;
  o.d.reset(raw);
  o.d->fStreamOwner = 0;
  return o.d->Initialize(o.d.get(), o.ws.get()) >= 0;
}

struct FormatRow {
  const PKPixelFormatGUID* guid;
  TPxPixelFormat native;
  int bytesPerPixel;  // 0: 1 bit a pixel
};
const FormatRow kFormats[] = {
    {&GUID_PKPixelFormatBlackWhite, px1g, 0},  {&GUID_PKPixelFormat8bppGray, px8g, 1},
    {&GUID_PKPixelFormat16bppGray, px16g, 2},  {&GUID_PKPixelFormat24bppBGR, px24RGB, 3},
    {&GUID_PKPixelFormat24bppRGB, px24RGB, 3}, {&GUID_PKPixelFormat48bppRGB, px48RGB, 6},
    {&GUID_PKPixelFormat32bppCMYK, pxCMYK, 4},
};

void invertRow(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
}
void swapRB(std::uint8_t* p, int w) {
  for (int x = 0; x < w; ++x) std::swap(p[3 * x], p[3 * x + 2]);
}

void readFrame(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  if (!HDPTryImageStream(ctx.Stream)) return ctx.Fail("not an HD Photo file");
  OpenDecoder od;
  if (!openDecoder(od, ctx.Stream)) return ctx.Fail("HD Photo header could not be read");
  PKImageDecode* d = od.d.get();
  U32 frames = 0;
  if (d->GetFrameCount(d, &frames) < 0) frames = 0;
  ctx.PageCount = static_cast<int>(frames);
  const int index = ctx.PageIndex;
  if (index < 0 || static_cast<U32>(index) >= frames) return ctx.Fail("HD Photo frame " + std::to_string(index) + " does not exist");
  if (index > 0 && d->SelectFrame(d, static_cast<U32>(index)) < 0) return ctx.Fail("HD Photo frame could not be selected");
  I32 w = 0, h = 0;
  Float rx = 0, ry = 0;
  PKPixelFormatGUID pf;
  if (d->GetSize(d, &w, &h) < 0 || d->GetPixelFormat(d, &pf) < 0) return ctx.Fail("HD Photo header could not be read");
  std::string why;
  if (!PxCheckImageSize(w, h, 64, &why) || std::int64_t(w) * h > kPxMaxDecodePixels) return ctx.Fail(why.empty() ? "HD Photo image is too large" : why);
  const auto& gs = GlobalSettingsInstance();
  double dpiX = gs.DefaultDPIX, dpiY = gs.DefaultDPIY;
  if (d->GetResolution(d, &rx, &ry) >= 0 && rx > 0 && ry > 0) dpiX = rx, dpiY = ry;

  const FormatRow* row = nullptr;
  for (const auto& r : kFormats)
    if (same(pf, *r.guid)) row = &r;
  // Formats without a bitmap of their own go through the library's converter to 24-bit RGB.
  // Pixels come through the library's converter, as its own tools take them; an identity
  // conversion for the formats of the table.
  static const FormatRow rgb = {&GUID_PKPixelFormat24bppRGB, px24RGB, 3};
  if (!row) row = &rgb;
  ConverterPtr conv;
  {
    PKFormatConverter* c = nullptr;
    if (PKCodecFactory_CreateFormatConverter(&c) < 0 || !c) return ctx.Fail("not enough memory for the HD Photo decoder");
    conv.reset(c);
    if (conv->Initialize(conv.get(), d, nullptr, *row->guid) < 0) return ctx.Fail("unsupported HD Photo pixel format");
  }
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(w, h, row->native)) return ctx.Fail("not enough memory for the image");
  const std::size_t stride = row->bytesPerPixel ? std::size_t(w) * row->bytesPerPixel : (std::size_t(w) + 7) / 8;
  // The decoder delivers a whole frame; rows then go into the bitmap's own layout.
  std::vector<std::uint8_t> buf;
  try {
    buf.resize(stride * std::size_t(h));
  } catch (const std::bad_alloc&) {
    return ctx.Fail("not enough memory for the image");
  }
  PKRect rect = {0, 0, w, h};
  const ERR rc = conv->Copy(conv.get(), &rect, buf.data(), static_cast<U32>(stride));
  if (rc < 0) return ctx.Fail("HD Photo data could not be decoded");
  const bool rgbOrder = same(*row->guid, GUID_PKPixelFormat24bppRGB);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = bmp.GetScanLine(y);
    std::memcpy(dst, buf.data() + stride * y, stride);
    if (rgbOrder) swapRB(dst, w);
    // Bitmaps hold 255 minus the ink, and 1 = white; the library the ink and 1 = black.
    if (row->native == pxCMYK || row->native == px1g) invertRow(dst, stride);
  }
  if (!P.IsNativePixelFormat && row->native != px1g && row->native != px24RGB) bmp.ChangePixelFormat(px24RGB);

  const int channels = PxPixelFormatChannelCount[bmp.GetPixelFormat()];
  P.BitsPerSample = PxPixelFormatBitCount[bmp.GetPixelFormat()] / channels;
  P.SamplesPerPixel = channels;
  P.OriginalWidth = P.Width = w;
  P.OriginalHeight = P.Height = h;
  P.SetDpiX(static_cast<int>(dpiX));
  P.SetDpiY(static_cast<int>(dpiY));
  P.SetImageCount(static_cast<int>(frames));
  P.FreeColorMap();
  // The EXIF fields of the container are read by the metadata unit (not here yet).
}

// Bitmap format to encoder pixel format; the bitmap is converted first when the encoder has none.
const PKPixelFormatGUID* encoderFormat(TPxPixelFormat f) {
  switch (f) {
    case px1g: return &GUID_PKPixelFormatBlackWhite;
    case px8g: return &GUID_PKPixelFormat8bppGray;
    case px16g: return &GUID_PKPixelFormat16bppGray;
    case px24RGB: return &GUID_PKPixelFormat24bppRGB;
    case px48RGB: return &GUID_PKPixelFormat48bppRGB;
    case pxCMYK: return &GUID_PKPixelFormat32bppCMYK;
    default: return nullptr;
  }
}

// The quantiser of an image quality 0..1: 1 is lossless, lower qualities step up to 160.
U8 qualityToQP(double q) {
  if (q >= 1) return 1;
  if (q < 0) q = 0;
  return static_cast<U8>(std::lround(1 + (1 - q) * 159));
}

void writeFrame(TPxWriteContext& ctx, const TPxHDPWriteOptions& o) {
  TPxBitmap* src = &ctx.Bitmap;
  const int w = src->GetWidth(), h = src->GetHeight();
  if (w <= 0 || h <= 0) return ctx.Fail("the image is empty");
  TPxBitmap converted;
  if (!encoderFormat(src->GetPixelFormat())) {
    if (!converted.Allocate(w, h, px24RGB)) return ctx.Fail("not enough memory to convert the image");
    converted.CopyAndConvertFormat(src);
    src = &converted;
  }
  const TPxPixelFormat fmt = src->GetPixelFormat();
  const bool grey = fmt == px1g || fmt == px8g || fmt == px16g;

  CWMIStrCodecParam scp;
  std::memset(&scp, 0, sizeof scp);
  scp.bdBitDepth = BD_LONG;
  scp.bfBitstreamFormat = o.FrequencyOrder ? FREQUENCY : SPATIAL;
  scp.bProgressiveMode = TRUE;
  scp.sbSubband = SB_ALL;
  scp.uAlphaMode = 0;
  scp.cNumOfSliceMinus1H = static_cast<U32>(std::clamp(o.HorizontalTileSlices, 0, 4095));
  scp.cNumOfSliceMinus1V = static_cast<U32>(std::clamp(o.VerticalTileSlices, 0, 4095));
  // A quantised bilevel image loses its fine detail: 1-bit images are always lossless.
  const bool lossless = o.Lossless || o.ImageQuality >= 1 || fmt == px1g;
  U8 qp = lossless ? 1 : o.ImageQuality >= 0 ? qualityToQP(o.ImageQuality) : qualityToQP(0.9);
  int overlap = lossless ? 0 : 1, sub = 3;
  if (o.UseCodecOptions && !lossless) {
    qp = static_cast<U8>(std::clamp(o.Quality, 1, 255));
    overlap = std::clamp(o.Overlap, 0, 2);
    sub = std::clamp(o.Subsampling, 0, 3);
  }
  // One quantiser for every channel and band.
  scp.uiDefaultQPIndex = scp.uiDefaultQPIndexYLP = scp.uiDefaultQPIndexYHP = qp;
  scp.uiDefaultQPIndexU = scp.uiDefaultQPIndexULP = scp.uiDefaultQPIndexUHP = qp;
  scp.uiDefaultQPIndexV = scp.uiDefaultQPIndexVLP = scp.uiDefaultQPIndexVHP = qp;
  scp.uiDefaultQPIndexAlpha = 1;
  scp.olOverlap = static_cast<OVERLAP>(overlap);
  scp.cfColorFormat = grey ? Y_ONLY : fmt == pxCMYK ? CMYK : static_cast<COLORFORMAT>(sub == 0 ? Y_ONLY : sub);

  StreamAdapter a;
  initAdapter(a, ctx.Stream);
  PKImageEncode* raw = nullptr;
  if (PKImageEncode_Create_WMP(&raw) < 0 || !raw) return ctx.Fail("not enough memory for the HD Photo encoder");
  EncoderPtr e(raw);
  if (e->Initialize(e.get(), &a.ws, &scp, sizeof scp) < 0 || e->SetPixelFormat(e.get(), *encoderFormat(fmt)) < 0 ||
      e->SetSize(e.get(), w, h) < 0 || e->SetResolution(e.get(), static_cast<Float>(o.DpiX), static_cast<Float>(o.DpiY)) < 0)
    return ctx.Fail("HD Photo encoder refused the image");

  const std::size_t stride = static_cast<std::size_t>(src->GetRowLen());
  const std::size_t used = fmt == px1g ? (std::size_t(w) + 7) / 8 : std::size_t(w) * (PxPixelFormatBitCount[fmt] / 8);
  std::vector<std::uint8_t> buf;
  try {
    buf.resize(used * std::size_t(h));
  } catch (const std::bad_alloc&) {
    return ctx.Fail("not enough memory for the image");
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = buf.data() + used * y;
    std::memcpy(dst, src->GetScanLine(y), std::min(used, stride));
    if (fmt == px24RGB) swapRB(dst, w);
    // The library holds CMYK as ink and bilevel pixels as 1 = black.
    if (fmt == pxCMYK || fmt == px1g) invertRow(dst, used);
  }
  ctx.Progress.per1 = 100.0 / h;
  if (e->WritePixels(e.get(), static_cast<U32>(h), buf.data(), static_cast<U32>(used)) < 0)
    return ctx.Fail("HD Photo data could not be written");
  // Release finishes the container (index table and sizes); a short write shows up there.
  PKImageEncode* done = e.release();
  if (done->Release(&done) < 0) return ctx.Fail("HD Photo data could not be written");
  // EXIF data would be injected into the finished container here, after a successful write, by
  // the TIFF tag unit (not here yet).
}

void HDPReadImage(TPxReadContext& ctx) {
  ctx.PageIndex = ctx.Params.ImageIndex();
  TPxBitmap scratch;
  TPxBitmap* target = ctx.Bitmap ? ctx.Bitmap : &scratch;
  TPxBitmap* keep = ctx.Bitmap;
  ctx.Bitmap = target;
  readFrame(ctx);
  ctx.Bitmap = keep;
  if (ctx.Aborted() && ctx.Error.empty()) ctx.Fail("HD Photo data could not be read");
}

void HDPWriteImage(TPxWriteContext& ctx) {
  TPxHDPWriteOptions o;
  o.DpiX = ctx.Params.DpiX() > 0 ? ctx.Params.DpiX() : GlobalSettingsInstance().DefaultDPIX;
  o.DpiY = ctx.Params.DpiY() > 0 ? ctx.Params.DpiY() : GlobalSettingsInstance().DefaultDPIY;
  o.ImageQuality = ctx.Params.HDP_ImageQuality;
  o.Lossless = ctx.Params.HDP_Lossless;
  writeFrame(ctx, o);
}

}  // namespace

int HDPImageCountOfStream(TStream& Stream) {
  if (!HDPTryImageStream(Stream)) return 0;
  OpenDecoder od;
  U32 n = 0;
  if (!openDecoder(od, Stream) || od.d->GetFrameCount(od.d.get(), &n) < 0) n = 0;
  return static_cast<int>(n);
}

int HDPImageCountOfFile(const std::string& FileName) {
  try {
    TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    return HDPImageCountOfStream(f);
  } catch (...) {
    return 0;
  }
}

void HDPReadImageStream(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress,
                        int FrameIndex, std::string* Error) {
  TPxReadContext ctx(Stream, &Bitmap, Params, Progress);
  ctx.PageIndex = FrameIndex;
  readFrame(ctx);
  if (Error) *Error = ctx.Error;
}

void HDPWriteImageStream(TStream& Stream, TPxBitmap& Bitmap, const TPxHDPWriteOptions& Options,
                         TProgressRec& Progress, std::string* Error) {
  TPxIOParams dummy;
  TPxWriteContext ctx(Stream, Bitmap, dummy, Progress);
  writeFrame(ctx, Options);
  if (Error) *Error = ctx.Error;
}

void PxRegisterHDPCodec() {
  TPxCodec c;
  c.Read = HDPReadImage;
  c.Write = HDPWriteImage;
  c.Try = HDPTryImageStream;
  c.Count = HDPImageCountOfStream;
  PxRegisterCodec(iofHDP, c);
}

}  // namespace pav
