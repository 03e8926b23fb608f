// The PNG reader and writer as the hub calls them: options from TPxIOParams, facts into it.
#include "imagecore/codecs/png/png.h"

#include <cstring>

#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

// Carries options and facts between TPxIOParams and the PNG decoder and encoder. PNGReadImage
// builds the decode options, lets PxPngDecode fill a result struct and copies that into the
// parameters, sorting the texts into XMP, IPTC and plain ones. PNGWriteImage goes the other way:
// it gathers the parameters and the mask for PxPngEncode, which turns XMP and IPTC into PNG texts
// again. PxRegisterPNGCodec hands both functions and the signature test to the format registry.
constexpr const char* kXmpKey = "XML:com.adobe.xmp";
constexpr const char* kIptcKey = "Raw profile type iptc";
// The closing 0 belongs to the identifier, so sizeof gives the full 14 bytes that reading puts
// before a profile and writing cuts off.
constexpr std::uint8_t kPhotoshop[14] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};

void PNGReadImage(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  TPxPngReadOptions o;
  o.NativePixelFormat = P.IsNativePixelFormat;
  o.DefaultDpiX = gs.DefaultDPIX;
  o.DefaultDpiY = gs.DefaultDPIY;
  // PxPngDecode holds width * height against this before it allocates the bitmap.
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
  // Without a background in the file the parameter keeps its earlier value.
  if (r.HasBackground) P.PNG_Background = r.Background;
  // The XMP packet and the IPTC profile leave the texts for their own fields.
  P.PNG_TextKeys.clear();
  P.PNG_TextValues.clear();
  P.IPTC_Info.Clear();
  P.IPTC_Info.SetUserChanged(false);
  for (std::size_t i = 0; i < r.TextKeys.size() && i < r.TextValues.size(); ++i) {
    std::vector<std::uint8_t> iptc;
    if (r.TextKeys[i] == kXmpKey) {
      P.XMP_Info = r.TextValues[i];
    } else if (r.TextKeys[i] == kIptcKey && PxPngParseRawProfile(r.TextValues[i], iptc)) {
      // The profile holds the Photoshop resources without the APP13 identifier.
      if (iptc.size() >= 4 && std::memcmp(iptc.data(), "8BIM", 4) == 0)
        iptc.insert(iptc.begin(), kPhotoshop, kPhotoshop + sizeof kPhotoshop);
      P.IPTC_Info.LoadFromStandardBuffer(iptc.data(), static_cast<std::int64_t>(iptc.size()));
    } else {
      // An IPTC text that PxPngParseRawProfile rejects also ends up here, so it is kept as plain
      // text.
      P.PNG_TextKeys.push_back(r.TextKeys[i]);
      P.PNG_TextValues.push_back(r.TextValues[i]);
    }
  }
  if (!r.Exif.empty()) {
    std::vector<std::uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), r.Exif.begin(), r.Exif.end());
    EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), P);
  }
  if (!r.Icc.empty()) P.InputICCProfile->LoadFromBuffer(r.Icc.data(), static_cast<std::int64_t>(r.Icc.size()));
  else P.InputICCProfile->Clear();
  // PxPngDecode does not look at IgnoreAlpha, so an alpha channel it made is dropped afterwards.
  // The bitmap may be null, in which case only the facts were read.
  if (ctx.Bitmap && ctx.IgnoreAlpha && ctx.Bitmap->GetHasAlphaChannel()) ctx.Bitmap->RemoveAlphaChannel();
  if (ctx.Aborted()) ctx.Fail("PNG data could not be read");  // a stop without a reason of the decoder's
}

void PNGWriteImage(TPxWriteContext& ctx) {
  TPxIOParams& P = ctx.Params;
  TPxPngWriteOptions o;
  o.SamplesPerPixel = P.SamplesPerPixel;
  // A one-sample depth such as 4 becomes 8 in the parameters too, so the caller sees the depth
  // that is asked of the encoder.
  if (P.SamplesPerPixel == 1 && P.BitsPerSample != 1 && P.BitsPerSample != 8 && P.BitsPerSample != 16) P.BitsPerSample = 8;
  o.BitsPerSample = P.BitsPerSample;
  o.Interlaced = P.PNG_Interlaced;
  o.Background = P.PNG_Background;
  o.Filter = static_cast<TPxPngFilter>(P.PNG_Filter);
  // The encoder clamps this to 0..9, so -1 gives level 0 here and not zlib's default.
  o.Compression = P.PNG_Compression;
  o.TextKeys = P.PNG_TextKeys;
  o.TextValues = P.PNG_TextValues;
  o.DpiX = P.DpiX();
  o.DpiY = P.DpiY();
  if (P.EXIF_HasEXIFData) o.Exif = EXIFSaveToBuffer(P, false);
  // A profile already applied to the pixels no longer describes them.
  if (P.InputICCProfile->IsValid() && !P.InputICCProfile->IsApplied() && P.InputICCProfile->RawLength() > 0)
    o.Icc.assign(P.InputICCProfile->Raw(), P.InputICCProfile->Raw() + P.InputICCProfile->RawLength());
  o.Xmp = P.XMP_Info;
  o.Iptc = P.IPTC_Info.SaveToStandardBuffer(true);
  // The reverse of reading: inside the PNG the profile starts at its resources, without the
  // identifier.
  if (o.Iptc.size() > sizeof kPhotoshop && std::memcmp(o.Iptc.data(), kPhotoshop, sizeof kPhotoshop) == 0)
    o.Iptc.erase(o.Iptc.begin(), o.Iptc.begin() + sizeof kPhotoshop);
  const TPxBitmap* mask = ctx.Mask;
  // An explicit mask wins over the bitmap's own alpha channel; with neither, the encoder gets null
  // and writes no transparency.
  if (!mask && ctx.Bitmap.GetHasAlphaChannel()) mask = ctx.Bitmap.GetAlphaChannel();
  PxPngEncode(ctx, o, const_cast<TPxBitmap*>(mask));
  if (ctx.Aborted()) ctx.Fail("the PNG data could not be written");
}

}  // namespace

void PxRegisterPNGCodec() {
  // Designated initialisers must follow the order in which the members are declared.
  PxRegisterFormat({.Id = iofPNG, .FullName = "Portable Network Graphics", .Extensions = "PNG",
                    .DialogPage = PxPreviewPage(ppPNG),
                    .Codec = {.Read = PNGReadImage, .Write = PNGWriteImage, .Try = PNGTryImageStream}, .Probe = {.Rank = 120, .MinSize = 8},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.PassMask = true}});
}

}  // namespace pav
