/*
 * Reads and writes one-bit Wireless Bitmap images and registers both directions with the format
 * table. Reading takes four multi-byte integers, checks them, fills the parameters and then copies
 * packed rows from the stream straight into the bitmap. Writing runs the other way: the image is
 * reduced to one bit per pixel, shrunk if a side is too long, and sent out as header and rows.
 * Failures are reported through the context's Fail.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/wbmp/wbmp.h"

#include <memory>
#include <string>
#include <vector>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_convert.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/pixel_copy.h"

namespace pav {

namespace {
// The phone limit of the format: no side above 255 pixels.
constexpr int kMaxSide = 255;

// Builds the number from its last byte forward: the low seven bits go in first, and higher groups
// are put in front with the high bit set. 200 becomes 0x81 0x48, and 0 still gives one byte.
std::vector<std::uint8_t> multiByte(std::uint32_t v) {
  std::vector<std::uint8_t> out{std::uint8_t(v & 127)};
  while (v >>= 7) out.insert(out.begin(), std::uint8_t(0x80 | (v & 127)));
  return out;
}
}  // namespace

// For 0x81 0x48, v is 1 and then 1 * 128 + 72 = 200. Four bytes carry 28 bits, so the int cannot
// overflow.
int WBMPReadMultiByteInt(TStream& Stream) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b;
    if (Stream.Read(&b, 1) != 1) return -1;
    v = v * 128 + (b & 127);
    if (!(b & 128)) break;
  }
  return v;
}

void WBMPReadImageStream(TPxReadContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  const int type = WBMPReadMultiByteInt(s), fixed = WBMPReadMultiByteInt(s);
  const int W = WBMPReadMultiByteInt(s), H = WBMPReadMultiByteInt(s);
  // H is read last, so a stream that ended in an earlier field shows here too, before a -1 could
  // be reported as an unsupported type.
  if (H < 0) return ctx.Fail("the WBMP header is truncated");
  if (type != 0) return ctx.Fail("unsupported WBMP type " + std::to_string(type));
  if (fixed != 0) return ctx.Fail("unsupported WBMP header " + std::to_string(fixed));
  if (W == 0 || H == 0) return ctx.Fail("the WBMP image has no pixels");
  P.BitsPerSample = 1, P.SamplesPerPixel = 1;
  P.Width = P.OriginalWidth = W;
  P.Height = P.OriginalHeight = H;
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.SetImageCount(1);
  P.FreeColorMap();
  if (ctx.Preview || !ctx.Bitmap) return;
  std::string why;
  if (!PxCheckImageSize(W, H, 1, &why)) return ctx.Fail(why);
  const std::int64_t rowBytes = (std::int64_t(W) + 7) / 8;
  // Checked before allocating, so a tiny file that claims huge sides costs no memory. A row is
  // padded to whole bytes: 10 pixels take 2.
  if (s.GetSize() - s.GetPosition() < rowBytes * H) return ctx.Fail("the WBMP data is truncated");
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(W, H, px1g)) return ctx.Fail("not enough memory for the image");
  TPxCodecProgress rep(ctx.Progress, H);
  for (int y = 0; y < H; ++y) {
    if (PxReadUpTo(s, bmp.GetScanLine(y), rowBytes) < rowBytes) return ctx.Fail("the WBMP data is truncated");
    rep.Step(y);
  }
}

void WBMPWriteImageStream(TPxWriteContext& ctx) {
  TStream& s = ctx.Stream;
  bool* ab = ctx.Progress.Aborting;
  bool localAbort = false;
  // Gives the writes and the row loop a flag to test when the caller supplied none.
  if (!ab) ab = &localAbort;
  TPxBitmap* src = &ctx.Bitmap;
  std::unique_ptr<TPxBitmap> copy;
  if (src->GetPixelFormat() != px1g) {
    copy = PxCodecTo1Bit(*src);
    if (!copy) return ctx.Fail("not enough memory to make the image black and white");
    src = copy.get();
  }
  int W = src->GetWidth(), H = src->GetHeight();
  if (W > kMaxSide || H > kMaxSide) {
    // The longer side becomes 255 and the other follows in proportion: 510 x 100 gives 255 x 50.
    // The shorter side is computed first, while the longer still has its old value, and is kept at
    // 1 or more.
    if (W > H)
      H = std::max(1, int(std::int64_t(H) * kMaxSide / W)), W = kMaxSide;
    else
      W = std::max(1, int(std::int64_t(W) * kMaxSide / H)), H = kMaxSide;
    // Scaling works in place, so it needs a copy unless the conversion above already made one.
    if (!copy) {
      copy = TPxBitmap::CreateCopy(src);
      if (!copy) return ctx.Fail("not enough memory to scale the image");
    }
    if (!PxStretchNearest(*copy, W, H)) return ctx.Fail("not enough memory to scale the image");
    src = copy.get();
  }
  std::vector<std::uint8_t> head{0, 0};
  for (auto v : {W, H}) {
    const auto m = multiByte(std::uint32_t(v));
    head.insert(head.end(), m.begin(), m.end());
  }
  PxSafeStreamWrite(s, ab, head.data(), std::int64_t(head.size()));
  TPxCodecProgress rep(ctx.Progress, H);
  for (int y = 0; y < H && !*ab; ++y) {
    PxSafeStreamWrite(s, ab, src->GetScanLine(y), (W + 7) / 8);
    rep.Step(y);
  }
  // An error recorded earlier is kept, as it says more than this one.
  if (*ab && ctx.Error.empty()) ctx.Fail("the WBMP image could not be written completely");
}

void PxRegisterWBMPCodec() {
  PxRegisterFormat({.Id = iofWBMP, .FullName = "Wireless Bitmap", .Extensions = "WBMP",
                    .Codec = {.Read = &WBMPReadImageStream, .Write = &WBMPWriteImageStream},
                    .Load = TPxLoadFraming{.AdjustAspect = false},
                    .Save = TPxSaveFraming{.To24Bit = true}});
}

}  // namespace pav
