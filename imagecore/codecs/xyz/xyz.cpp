/*
 * Reads and writes XYZ pictures and registers the routines as a format. The reader checks the
 * 12-byte header and the size, fills in the parameters, and goes on to the pixels when a bitmap is
 * wanted. The writer puts out the same header and then the rows. Both go through a buffer of one
 * row, turning between the red-first order of the file and the blue-first order of TRGB, and both
 * report failure through the context's Fail.
 */
#include "imagecore/codecs/xyz/xyz.h"

#include <cstring>
#include <string>
#include <vector>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"

namespace pav {

bool XYZTryImageStream(TStream& s) {
  char m[4];
  return s.Read(m, 4) == 4 && std::memcmp(m, "XYZ1", 4) == 0;
}

void XYZReadImageStream(TPxReadContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  std::uint8_t h[12];
  if (PxReadUpTo(s, h, 12) < 12 || std::memcmp(h, "XYZ1", 4) != 0) return ctx.Fail("not an XYZ picture");
  const std::uint32_t W = PxGetLE32(h + 4), H = PxGetLE32(h + 8);
  std::string why;
  if (!PxCheckImageSize(W, H, 24, &why)) return ctx.Fail(why);
  const auto& gs = GlobalSettingsInstance();
  P.BitsPerSample = 8, P.SamplesPerPixel = 3;
  P.Width = P.OriginalWidth = int(W);
  P.Height = P.OriginalHeight = int(H);
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.SetImageCount(1);
  P.FreeColorMap();
  // A preview needs the parameters alone, so they are all set before this point.
  if (ctx.Preview || !ctx.Bitmap) return;
  // Checked before the bitmap is allocated, so a short file with a large size in its header costs
  // no pixel memory.
  if (s.GetSize() - s.GetPosition() < std::int64_t(W) * 3 * H) return ctx.Fail("the XYZ data is truncated");
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(int(W), int(H), px24RGB)) return ctx.Fail("not enough memory for the image");
  std::vector<std::uint8_t> row(std::size_t(W) * 3);
  for (int y = 0; y < int(H); ++y) {
    if (PxReadUpTo(s, row.data(), std::int64_t(row.size())) < std::int64_t(row.size()))
      return ctx.Fail("the XYZ data is truncated");
    auto* px = reinterpret_cast<TRGB*>(bmp.GetScanLine(y));
    // File bytes 10, 20, 30 are red, green, blue and become TRGB{30, 20, 10}.
    for (std::uint32_t x = 0; x < W; ++x) px[x] = TRGB{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
}

void XYZWriteImageStream(TPxWriteContext& ctx) {
  TPxBitmap& b = ctx.Bitmap;
  if (b.GetPixelFormat() != px24RGB) return ctx.Fail("XYZ writes 24-bit pictures only");
  bool localAbort = false;
  // Without a caller's flag a local one stands in, so the loop and the last check can read it
  // unconditionally.
  bool* ab = ctx.Progress.Aborting ? ctx.Progress.Aborting : &localAbort;
  const int W = b.GetWidth(), H = b.GetHeight();
  std::uint8_t h[12] = {'X', 'Y', 'Z', '1'};
  PxPutLE32(h + 4, std::uint32_t(W));
  PxPutLE32(h + 8, std::uint32_t(H));
  PxSafeStreamWrite(ctx.Stream, ab, h, 12);
  std::vector<std::uint8_t> row(std::size_t(W) * 3);
  for (int y = 0; y < H && !*ab; ++y) {
    const auto* px = reinterpret_cast<const TRGB*>(b.GetScanLine(y));
    for (int x = 0; x < W; ++x) row[3 * x] = px[x].r, row[3 * x + 1] = px[x].g, row[3 * x + 2] = px[x].b;
    PxSafeStreamWrite(ctx.Stream, ab, row.data(), std::int64_t(row.size()));
  }
  // An error already recorded is kept, as it is the more exact one.
  if (*ab && ctx.Error.empty()) ctx.Fail("the XYZ picture could not be written completely");
}

void PxRegisterXYZFormat() {
  PxRegisterFormat({.Id = iofXYZ, .FullName = "XYZ picture", .Extensions = "XYZ",
                    .Codec = {.Read = XYZReadImageStream, .Write = XYZWriteImageStream, .Try = XYZTryImageStream},
                    .Probe = {.Rank = 460}, .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.To24Bit = true}});
}

}  // namespace pav
