// The PNG reader and writer as the hub calls them: options from TPxIOParams, facts into it.
#include "imagecore/codecs/png/png.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

void PNGReadImage(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  TPxPngReadOptions o;
  o.NativePixelFormat = P.IsNativePixelFormat;
  o.DefaultDpiX = gs.DefaultDPIX;
  o.DefaultDpiY = gs.DefaultDPIY;
  o.MaxPixels = std::min<std::int64_t>(kPxMaxDecodePixels, gs.MaxImageSide * gs.MaxImageSide);
  TPxPngReadResult r;
  PxPngDecode(ctx, o, r);
  P.SetImageCount(1);
  P.Width = P.OriginalWidth = r.Width;
  P.Height = P.OriginalHeight = r.Height;
  P.BitsPerSample = r.BitsPerSample;
  P.SamplesPerPixel = r.SamplesPerPixel;
  P.SetDpiX(r.DpiX);
  P.SetDpiY(r.DpiY);
  P.SetColorMap(r.ColorMap.data(), static_cast<int>(std::min<std::size_t>(r.ColorMap.size(), 256)));
  P.PNG_Interlaced = r.Interlaced;
  if (r.HasBackground) P.PNG_Background = r.Background;
  P.PNG_TextKeys = r.TextKeys;
  P.PNG_TextValues = r.TextValues;
  if (ctx.Bitmap && ctx.IgnoreAlpha && ctx.Bitmap->GetHasAlphaChannel()) ctx.Bitmap->RemoveAlphaChannel();
  if (ctx.Aborted()) ctx.Fail("PNG data could not be read");  // a stop without a reason of the decoder's
}

void PNGWriteImage(TPxWriteContext& ctx) {
  TPxIOParams& P = ctx.Params;
  TPxPngWriteOptions o;
  o.SamplesPerPixel = P.SamplesPerPixel;
  if (P.SamplesPerPixel == 1 && P.BitsPerSample != 1 && P.BitsPerSample != 8 && P.BitsPerSample != 16) P.BitsPerSample = 8;
  o.BitsPerSample = P.BitsPerSample;
  o.Interlaced = P.PNG_Interlaced;
  o.Background = P.PNG_Background;
  o.Filter = static_cast<TPxPngFilter>(P.PNG_Filter);
  o.Compression = P.PNG_Compression;
  o.TextKeys = P.PNG_TextKeys;
  o.TextValues = P.PNG_TextValues;
  o.DpiX = P.DpiX();
  o.DpiY = P.DpiY();
  const TPxBitmap* mask = ctx.Mask;
  if (!mask && ctx.Bitmap.GetHasAlphaChannel()) mask = ctx.Bitmap.GetAlphaChannel();
  PxPngEncode(ctx, o, const_cast<TPxBitmap*>(mask));
  if (ctx.Aborted()) ctx.Fail("the PNG data could not be written");
}

}  // namespace

void PxRegisterPNGCodec() {
  PxRegisterFormat({.Id = iofPNG, .FullName = "Portable Network Graphics", .Extensions = "PNG",
                    .DialogPage = PxPreviewPage(ppPNG),
                    .Codec = {.Read = PNGReadImage, .Write = PNGWriteImage, .Try = PNGTryImageStream}, .Probe = {.Rank = 120, .MinSize = 8},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.PassMask = true}});
}

}  // namespace pav
