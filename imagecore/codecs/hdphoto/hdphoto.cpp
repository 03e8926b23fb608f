// HD Photo glue over jxrlib: the container checks made before the library sees a file, the
// decode in a process of its own, a WMPStream adapter over TStream for the writer, the pixel format
// tables of the reader and the writer, and the encoder options with their quality table.
#include "imagecore/codecs/hdphoto/hdphoto.h"
#include "imagecore/io/tiff_structure.h"
#include "imagecore/container/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/io_params.h"
#include "imagecore/codecs/jpeg/metadata_inject.h"
#include "platform/isolated_process.h"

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
// directly.
struct MemStreamDel {
  void operator()(WMPStream* ws) const { CloseWS_Memory(&ws); }
};
using MemStreamPtr = std::unique_ptr<WMPStream, MemStreamDel>;

struct OpenDecoder {
  MemStreamPtr ws;
  DecoderPtr d;  // released before the stream
};

bool openDecoder(OpenDecoder& o, std::vector<std::uint8_t>& bytes) {
  WMPStream* ws = nullptr;
  if (CreateWS_Memory(&ws, bytes.data(), bytes.size()) < 0 || !ws) return false;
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
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);
// Formats without a bitmap of their own go through the library's converter to 24-bit RGB.
constexpr int kFallbackFormat = 4;

std::size_t rowBytes(const FormatRow& r, std::int64_t w) {
  return r.bytesPerPixel ? std::size_t(w) * r.bytesPerPixel : (std::size_t(w) + 7) / 8;
}

void invertRow(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
}
void swapRB(std::uint8_t* p, int w) {
  for (int x = 0; x < w; ++x) std::swap(p[3 * x], p[3 * x + 2]);
}

// The container's own sizes, checked before the library sees the file: the image data (and the
// alpha plane's data, when there is one) lie inside the stream, and the picture size passes the
// size gate. Empty when sound, else the reason. The stream stands at the file's start; restored.
struct ContainerFacts {
  std::int64_t width = 0, height = 0;
  bool hasExif = false;
};
std::string checkContainer(TStream& s, ContainerFacts* facts = nullptr) {
  const std::int64_t pos = s.GetPosition(), size = s.GetSize() - pos;
  TTIFFHeader head;
  bool intel = true;
  TTIFFEnv env;
  int n = 0;
  const bool loaded = TIFFReadHeader(s, head, intel) && intel && (env.Stream = &s, env.StreamBase = pos, TIFFReadIFD(0, head.PosIFD, env, n));
  s.Seek(pos, soBeginning);
  if (!loaded) return "HD Photo header could not be read";
  auto inside = [&](int offsetTag, int countTag) {
    const std::int64_t off = TIFFReadInteger(env, offsetTag, -1), count = TIFFReadInteger(env, countTag, -1);
    return off >= 8 && count > 0 && off <= size && count <= size - off;
  };
  if (!inside(0xBCC0, 0xBCC1) || (TIFFFindTag(0xBCC2, env) >= 0 && !inside(0xBCC2, 0xBCC3)))
    return "HD Photo data is truncated";
  // The library asserts on a transformation beyond the eight it knows.
  if (TIFFReadInteger(env, 0xBC02, 0) >= 8) return "damaged HD Photo file";
  const std::int64_t w = TIFFReadInteger(env, 0xBC80, 0), h = TIFFReadInteger(env, 0xBC81, 0);
  std::string why;
  if (!PxCheckImageSize(w, h, 64, &why)) return why.empty() ? "HD Photo image is too large" : why;
  if (facts) *facts = {w, h, TIFFFindTag(34665, env) >= 0};
  return {};
}

// The decoder knows one frame a file.
constexpr int kFramesPerFile = 1;

// ---- decoding in a child process ----
// jxrlib can crash on damaged entropy-coded data, where nothing short of decoding tells a bad
// file from a good one. The library therefore runs in a process of its own that reports the
// frame header, then the rows; a crash there is a damaged file here.
enum : std::int32_t { kReplyOk = 0, kReplyNoFrame = 1, kReplyFailed = 2 };
struct DecodeReply {
  std::int32_t status = kReplyFailed;
  std::uint32_t frames = 0;
  std::int32_t width = 0, height = 0;
  std::int32_t format = 0;  // index in kFormats
  float dpiX = 0, dpiY = 0;
  char reason[96] = {};
};

// Runs in the decoder's process: the header, then the converted frame rows top to bottom.
int decodeInChild(int fd, std::vector<std::uint8_t>& bytes, int index) {
  DecodeReply r;
  auto reply = [&](const std::string& why) {
    std::snprintf(r.reason, sizeof r.reason, "%s", why.c_str());
    return platform::WriteFully(fd, &r, sizeof r) ? 0 : 1;
  };
  OpenDecoder od;
  if (!openDecoder(od, bytes)) return reply("HD Photo header could not be read");
  PKImageDecode* d = od.d.get();
  U32 frames = 0;
  if (d->GetFrameCount(d, &frames) < 0) frames = 0;
  r.frames = frames;
  if (index < 0 || static_cast<U32>(index) >= frames) {
    r.status = kReplyNoFrame;
    return reply("");
  }
  if (index > 0 && d->SelectFrame(d, static_cast<U32>(index)) < 0) return reply("HD Photo frame could not be selected");
  I32 w = 0, h = 0;
  Float rx = 0, ry = 0;
  PKPixelFormatGUID pf;
  if (d->GetSize(d, &w, &h) < 0 || d->GetPixelFormat(d, &pf) < 0) return reply("HD Photo header could not be read");
  std::string why;
  if (!PxCheckImageSize(w, h, 64, &why) || std::int64_t(w) * h > kPxMaxDecodePixels)
    return reply(why.empty() ? "HD Photo image is too large" : why);
  if (d->GetResolution(d, &rx, &ry) >= 0) r.dpiX = rx, r.dpiY = ry;
  r.width = w, r.height = h;
  r.format = kFallbackFormat;
  for (int i = 0; i < kFormatCount; ++i)
    if (same(pf, *kFormats[i].guid)) r.format = i;
  const FormatRow& row = kFormats[r.format];
  // Pixels come through the library's converter, as its own tools take them; an identity
  // conversion for the formats of the table.
  ConverterPtr conv;
  {
    PKFormatConverter* c = nullptr;
    if (PKCodecFactory_CreateFormatConverter(&c) < 0 || !c) return reply("not enough memory for the HD Photo decoder");
    conv.reset(c);
    if (conv->Initialize(conv.get(), d, nullptr, *row.guid) < 0) return reply("unsupported HD Photo pixel format");
  }
  // The decoder delivers a whole frame at once.
  const std::size_t stride = rowBytes(row, w);
  std::vector<std::uint8_t> buf(stride * std::size_t(h));
  PKRect rect = {0, 0, w, h};
  if (conv->Copy(conv.get(), &rect, buf.data(), static_cast<U32>(stride)) < 0) return reply("HD Photo data could not be decoded");
  r.status = kReplyOk;
  if (reply("") != 0) return 1;
  return platform::WriteFully(fd, buf.data(), buf.size()) ? 0 : 1;
}

struct DecodeResult {
  DecodeReply reply;
  bool received = false;  // the child's answer came through whole
  std::string error;      // set when the decode failed
};

// Decodes frame `index` of the bytes in a child; the rows land in `into`, allocated here from the
// child's header once its size is the container's and passes the size gate.
DecodeResult decodeIsolated(std::vector<std::uint8_t>& bytes, int index, const ContainerFacts& expect, TPxBitmap& into) {
  DecodeResult out;
  DecodeReply& r = out.reply;
  // Far beyond what the library needs (tens of megapixels a second), so only a hang meets it.
  const unsigned limit = static_cast<unsigned>(60 + expect.width * expect.height / 1000000);
  platform::IsolatedCall call;
  call.program = platform::FindOwnProgram(kHDPDecoderProgram);
  if (call.program.empty()) {
    out.error = std::string("the HD Photo decoder (") + kHDPDecoderProgram + ") is not installed beside the program";
    return out;
  }
  const platform::MemoryInput input(bytes.data(), bytes.size());
  if (input.fd() < 0) {
    out.error = "not enough memory for the HD Photo decoder";
    return out;
  }
  call.args = {std::to_string(index)};
  call.input_fd = input.fd();
  call.time_limit_seconds = limit;
  const auto res = platform::RunIsolated(
      call,
      [&](int fd) {
        if (!platform::ReadFully(fd, &r, sizeof r)) return false;
        r.reason[sizeof r.reason - 1] = 0;
        if (r.status != kReplyOk) return out.received = true;
        std::string why;
        // A codestream size other than the container's is damage, however well it decodes.
        if (r.format < 0 || r.format >= kFormatCount || r.width != expect.width || r.height != expect.height ||
            !PxCheckImageSize(r.width, r.height, 64, &why) ||
            std::int64_t(r.width) * r.height > kPxMaxDecodePixels) {
          out.error = "damaged HD Photo file";
          return false;
        }
        const FormatRow& row = kFormats[r.format];
        if (!into.Allocate(r.width, r.height, row.native)) {
          out.error = "not enough memory for the image";
          return false;
        }
        const std::size_t stride = rowBytes(row, r.width);
        for (int y = 0; y < r.height; ++y)
          if (!platform::ReadFully(fd, into.GetScanLine(y), stride)) return false;
        return out.received = true;
      });
  if (!res.started) {
    out.error = "the HD Photo decoder could not be started";
  } else if (!res.ok() || !out.received) {
    // The library crashed or stopped short: only a damaged file does that.
    if (out.error.empty()) out.error = "damaged HD Photo file";
  } else if (r.status == kReplyFailed) {
    out.error = r.reason[0] ? r.reason : "HD Photo data could not be read";
  }
  return out;
}

// The whole of the decoder's standard input: the memory file its caller filled.
bool readInput(std::vector<std::uint8_t>& bytes) {
  struct stat st {};
  if (::fstat(0, &st) != 0 || st.st_size <= 0) return false;
  bytes.resize(std::size_t(st.st_size));
  return platform::ReadFully(0, bytes.data(), bytes.size());
}

void readFrame(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  if (!HDPTryImageStream(ctx.Stream)) return ctx.Fail("not an HD Photo file");
  ContainerFacts facts;
  if (const std::string why = checkContainer(ctx.Stream, &facts); !why.empty()) return ctx.Fail(why);
  ctx.PageCount = kFramesPerFile;
  const int index = ctx.PageIndex;
  const std::string noFrame = "HD Photo frame " + std::to_string(index) + " does not exist";
  if (index < 0 || index >= kFramesPerFile) return ctx.Fail(noFrame);
  std::vector<std::uint8_t> bytes;
  if (!PxReadRestOfStream(ctx.Stream, bytes)) return ctx.Fail("HD Photo header could not be read");
  TPxBitmap& bmp = *ctx.Bitmap;
  DecodeResult dr = decodeIsolated(bytes, index, facts, bmp);
  const DecodeReply& r = dr.reply;
  if (dr.error.empty() && r.status == kReplyNoFrame) dr.error = noFrame;
  if (!dr.error.empty()) {
    bmp.FreeImage();
    return ctx.Fail(dr.error);
  }
  const FormatRow& row = kFormats[r.format];
  const int w = r.width, h = r.height;
  const std::size_t stride = rowBytes(row, w);
  const bool rgbOrder = same(*row.guid, GUID_PKPixelFormat24bppRGB);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = bmp.GetScanLine(y);
    if (rgbOrder) swapRB(dst, w);
    // Bitmaps hold 255 minus the ink; the library the ink. Bilevel pixels are 1 = white in both.
    if (row.native == pxCMYK) invertRow(dst, stride);
  }
  if (!P.IsNativePixelFormat && row.native != px1g && row.native != px24RGB) bmp.ChangePixelFormat(px24RGB);

  EXIFLoadFromTIFFStream(ctx.Stream, P);
  if (facts.hasExif) P.EXIF_HasEXIFData = true;
  const auto& gs = GlobalSettingsInstance();
  double dpiX = gs.DefaultDPIX, dpiY = gs.DefaultDPIY;
  if (r.dpiX > 0 && r.dpiY > 0 && r.dpiX < 1e6f && r.dpiY < 1e6f) dpiX = r.dpiX, dpiY = r.dpiY;
  const int channels = PxPixelFormatChannelCount[bmp.GetPixelFormat()];
  P.BitsPerSample = PxPixelFormatBitCount[bmp.GetPixelFormat()] / channels;
  P.SamplesPerPixel = channels;
  P.OriginalWidth = P.Width = w;
  P.OriginalHeight = P.Height = h;
  P.SetDpiX(PxFileDpi(std::trunc(dpiX), gs.DefaultDPIX));
  P.SetDpiY(PxFileDpi(std::trunc(dpiY), gs.DefaultDPIY));
  P.SetImageCount(kFramesPerFile);
  P.FreeColorMap();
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

// Quantisers by image quality, as JxrEncApp (libjxr-tools) chooses them, so that a quality gives
// files of the size and fidelity users know from there. One row per tenth of quality, 0 to 1;
// columns: DC and lowpass of Y, U, V, then highpass of Y, U, V. Grey takes the Y columns.
using TQPRow = std::array<U8, 6>;
constexpr TQPRow kQP8bit444[11] = {
    {67, 79, 86, 72, 90, 98}, {59, 74, 80, 64, 83, 89}, {53, 68, 75, 57, 76, 83}, {49, 64, 71, 53, 70, 77},
    {45, 60, 67, 48, 67, 74}, {40, 56, 62, 42, 59, 66}, {33, 49, 55, 35, 51, 58}, {27, 44, 49, 28, 45, 50},
    {20, 36, 42, 20, 38, 44}, {10, 22, 28, 11, 23, 28}, {2, 5, 6, 2, 5, 6}};
// 8-bit colour below quality 0.5 is subsampled 4:2:0 and takes this table.
constexpr TQPRow kQP8bit420[11] = {
    {66, 65, 70, 72, 72, 77}, {59, 58, 63, 64, 63, 68}, {52, 51, 57, 56, 56, 61}, {48, 48, 54, 51, 50, 55},
    {43, 44, 48, 46, 46, 49}, {37, 37, 42, 38, 38, 43}, {26, 28, 31, 27, 28, 31}, {16, 17, 22, 16, 17, 21},
    {10, 11, 13, 10, 10, 13}, {5, 5, 6, 5, 5, 6}, {3, 3, 4, 3, 3, 2}};
constexpr TQPRow kQP16bit[11] = {
    {197, 203, 210, 202, 207, 213}, {174, 188, 193, 180, 189, 196}, {152, 167, 173, 156, 169, 174},
    {135, 152, 157, 137, 153, 158}, {119, 137, 141, 119, 138, 142}, {102, 120, 125, 100, 120, 124},
    {82, 98, 104, 79, 98, 103},     {60, 76, 81, 58, 76, 81},       {39, 52, 58, 36, 52, 58},
    {16, 27, 33, 14, 27, 33},       {6, 9, 9, 4, 7, 9}};

// The row of quality q (0 <= q < 1), between two tenths, rounded half up. In single precision,
// as the tool computes it: 0.55 then lies exactly half way.
TQPRow qualityToQP(const TQPRow (&table)[11], double q) {
  const float t = static_cast<float>(std::clamp(q, 0.0, 0.999)) * 10.0f;
  const int i = std::min(9, static_cast<int>(t));
  const float f = t - static_cast<float>(i);
  TQPRow r{};
  for (int c = 0; c < 6; ++c)
    r[c] = static_cast<U8>(std::clamp(static_cast<int>(table[i][c] + f * (table[i + 1][c] - table[i][c]) + 0.5f), 1, 255));
  return r;
}

}  // namespace

void HDPWriteFrame(TPxWriteContext& ctx, const TPxHDPWriteOptions& o) {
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
  // Colour with transparency goes out as BGRA with a planar alpha image (lossless).
  TPxBitmap* alphaPlane = fmt == px24RGB && src->GetHasAlphaChannel() ? src->GetAlphaChannel() : nullptr;
  if (alphaPlane) {
    alphaPlane->SyncFull();
    if (alphaPlane->GetFull()) alphaPlane = nullptr;
  }

  CWMIStrCodecParam scp;
  std::memset(&scp, 0, sizeof scp);
  scp.bdBitDepth = BD_LONG;
  scp.bfBitstreamFormat = o.FrequencyOrder ? FREQUENCY : SPATIAL;
  scp.bProgressiveMode = TRUE;
  scp.sbSubband = SB_ALL;
  scp.uAlphaMode = alphaPlane ? 2 : 0;
  scp.cNumOfSliceMinus1H = static_cast<U32>(std::clamp(o.HorizontalTileSlices, 0, 4095));
  scp.cNumOfSliceMinus1V = static_cast<U32>(std::clamp(o.VerticalTileSlices, 0, 4095));
  // A quantised bilevel image loses its fine detail: 1-bit images are always lossless.
  const bool lossless = o.Lossless || o.ImageQuality >= 1 || fmt == px1g;
  // Without a quality of its own the frame is written at 0.9, the record's default.
  const double quality = o.ImageQuality >= 0 ? o.ImageQuality : 0.9;
  const bool deep = fmt == px16g || fmt == px48RGB;
  int overlap = lossless ? 0 : quality < 0.5 ? 2 : 1;
  int sub = !lossless && !deep && quality < 0.5 ? 1 : 3;
  TQPRow qp;
  qp.fill(1);
  if (o.UseCodecOptions && !lossless) {
    qp.fill(static_cast<U8>(std::clamp(o.Quality, 1, 255)));
    overlap = std::clamp(o.Overlap, 0, 2);
    sub = std::clamp(o.Subsampling, 0, 3);
  } else if (!lossless) {
    qp = qualityToQP(deep ? kQP16bit : sub == 1 ? kQP8bit420 : kQP8bit444, quality);
    // CMYK inks weigh alike: every channel gets the luma quantisers.
    if (fmt == pxCMYK) qp = {qp[0], qp[0], qp[0], qp[3], qp[3], qp[3]};
  }
  scp.uiDefaultQPIndex = scp.uiDefaultQPIndexYLP = qp[0];
  scp.uiDefaultQPIndexU = scp.uiDefaultQPIndexULP = qp[1];
  scp.uiDefaultQPIndexV = scp.uiDefaultQPIndexVLP = qp[2];
  scp.uiDefaultQPIndexYHP = qp[3];
  scp.uiDefaultQPIndexUHP = qp[4];
  scp.uiDefaultQPIndexVHP = qp[5];
  scp.uiDefaultQPIndexAlpha = 1;
  scp.olOverlap = static_cast<OVERLAP>(overlap);
  scp.cfColorFormat = grey ? Y_ONLY : fmt == pxCMYK ? CMYK : static_cast<COLORFORMAT>(sub == 0 ? Y_ONLY : sub);

  // The frame is made in memory: the EXIF block goes into the finished container, and a failed
  // encode leaves nothing behind in the target stream.
  TMemoryStream encoded;
  StreamAdapter a;
  initAdapter(a, encoded);
  PKImageEncode* raw = nullptr;
  if (PKImageEncode_Create_WMP(&raw) < 0 || !raw) return ctx.Fail("not enough memory for the HD Photo encoder");
  EncoderPtr e(raw);
  const PKPixelFormatGUID& pixelFormat = alphaPlane ? GUID_PKPixelFormat32bppBGRA : *encoderFormat(fmt);
  if (e->Initialize(e.get(), &a.ws, &scp, sizeof scp) < 0 || e->SetPixelFormat(e.get(), pixelFormat) < 0 ||
      e->SetSize(e.get(), w, h) < 0 || e->SetResolution(e.get(), static_cast<Float>(o.DpiX), static_cast<Float>(o.DpiY)) < 0)
    return ctx.Fail("HD Photo encoder refused the image");

  const std::size_t stride = static_cast<std::size_t>(src->GetRowLen());
  const std::size_t used = fmt == px1g      ? (std::size_t(w) + 7) / 8
                           : alphaPlane     ? std::size_t(w) * 4
                                            : std::size_t(w) * (PxPixelFormatBitCount[fmt] / 8);
  std::vector<std::uint8_t> buf;
  try {
    buf.resize(used * std::size_t(h));
  } catch (const std::bad_alloc&) {
    return ctx.Fail("not enough memory for the image");
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* dst = buf.data() + used * y;
    if (alphaPlane) {
      const std::uint8_t* s = src->GetScanLine(y);
      const std::uint8_t* al = alphaPlane->GetScanLine(y);
      for (int x = 0; x < w; ++x, s += 3, dst += 4) dst[0] = s[0], dst[1] = s[1], dst[2] = s[2], dst[3] = al[x];
      continue;
    }
    std::memcpy(dst, src->GetScanLine(y), std::min(used, stride));
    if (fmt == px24RGB) swapRB(dst, w);
    // The library holds CMYK as ink; bilevel pixels are 1 = white as in the bitmap.
    if (fmt == pxCMYK) invertRow(dst, used);
  }
  ctx.Progress.per1 = 100.0 / h;
  if (e->WritePixels(e.get(), static_cast<U32>(h), buf.data(), static_cast<U32>(used)) < 0)
    return ctx.Fail("HD Photo data could not be written");
  // Release finishes the container (index table and sizes); a short write shows up there.
  PKImageEncode* done = e.release();
  if (done->Release(&done) < 0) return ctx.Fail("HD Photo data could not be written");
  // Only a finished file gets the EXIF block; the container is a TIFF structure.
  TPxMemStream in(encoded.Memory(), encoded.GetSize());
  TMemoryStream withExif;
  TMemoryStream& result = TIFFInjectEXIF(in, withExif, ctx.Params, 0) ? withExif : encoded;
  bool short_write = false;
  PxSafeStreamWrite(ctx.Stream, &short_write, result.Memory(), result.GetSize());
  if (short_write) ctx.Fail("HD Photo data could not be written");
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
  HDPWriteFrame(ctx, o);
}

int HDPImageCountOfStream(TStream& Stream) {
  return HDPTryImageStream(Stream) && checkContainer(Stream).empty() ? kFramesPerFile : 0;
}

int HDPImageCountOfFile(const std::string& FileName) {
  try {
    TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    return HDPImageCountOfStream(f);
  } catch (...) {
    return 0;
  }
}

int HDPDecoderMain(int argc, char** argv) {
  platform::EnterIsolatedChild();
  char* end = nullptr;
  const long index = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
  std::vector<std::uint8_t> bytes;
  if (argc != 2 || !end || *end || index < 0 || index > 65535 || !readInput(bytes)) return 2;
  return decodeInChild(platform::kIsolatedReplyFd, bytes, int(index));
}

void PxRegisterHDPCodec() {
  PxRegisterFormat({.Id = iofHDP, .FullName = "Microsoft HD Photo", .Extensions = "WDP;HDP;JXR",
                    .Codec = {.Read = HDPReadImage, .Write = HDPWriteImage, .Try = HDPTryImageStream,
                              .Count = HDPImageCountOfStream}, .Probe = {.Rank = 100},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{}});
}

}  // namespace pav
