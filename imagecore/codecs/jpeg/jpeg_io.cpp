// The JPEG reader and writer as the hub calls them: options from TPxIOParams, metadata into it.
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/proc/exif_orientation.h"
#include "imagecore/codecs/jpeg/jpeg_scan.h"
#include "imagecore/container/xmp_packet.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/color_conversion.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/io_params.h"
#include "imagecore/codecs/jpeg/jpeg_metadata.h"

namespace pav {

namespace {

bool JPEGTryImageStream(TStream& Stream) { return JPEGFindImageStart(Stream, false) == 0; }

void JPEGReadImage(TPxReadContext& ctx);

// Thumbnail mode: the EXIF thumbnail stands in for the image when the file has one. The stream
// goes back to where this JPEG stream began (not to the start of the file) for the full read.
bool ReadEXIFThumbnail(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  if (P.EXIF_Bitmap) P.EXIF_Bitmap->FreeImage();
  const bool getThumb = P.GetThumbnail(), rawThumb = P.RAW_GetExifThumbnail();
  const int w = P.Width, h = P.Height, ow = P.OriginalWidth, oh = P.OriginalHeight;
  const std::int64_t begin = ctx.Stream.GetPosition();
  P.SetJPEG_GetExifThumbnail(false);
  {
    TPxReadContext sub(ctx.Stream, nullptr, P, ctx.Progress);
    sub.Preview = true;
    sub.FileType = ctx.FileType;
    JPEGReadImage(sub);
  }
  P.SetGetThumbnail(getThumb);
  P.SetRAW_GetExifThumbnail(rawThumb);
  P.SetJPEG_GetExifThumbnail(true);
  ctx.Stream.Seek(begin, soBeginning);
  if (ctx.Progress.Aborted()) return false;
  if (P.EXIF_Bitmap && !P.EXIF_Bitmap->IsEmpty()) {
    ctx.Bitmap->Assign(P.EXIF_Bitmap.get());
    return true;
  }
  P.Width = w, P.Height = h, P.OriginalWidth = ow, P.OriginalHeight = oh;
  return false;
}

void JPEGReadImage(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  if (P.JPEG_GetExifThumbnail() && ctx.Bitmap && !ctx.Preview && ReadEXIFThumbnail(ctx)) return;
  const std::int64_t start = JPEGFindImageStart(ctx.Stream, true);
  if (start < 0) return ctx.Fail("not a JPEG file (no start of image)");
  ctx.Stream.Seek(start, soBeginning);
  // The embedded profile comes first: with colour management on, rows are converted through it.
  const std::vector<std::uint8_t> icc = JPEGReadICCProfile(ctx.Stream);
  if (!icc.empty()) P.InputICCProfile->LoadFromBuffer(icc.data(), static_cast<std::int64_t>(icc.size()));
  else P.InputICCProfile->Clear();
  TPxColorProfiles profiles{P.InputICCProfile.get(), P.DefaultICCProfile.get(), P.OutputICCProfile.get(), P.CMSEnabled};
  const bool managed = P.CMSEnabled && (P.InputICCProfile->IsValid() || (P.DefaultICCProfile && P.DefaultICCProfile->IsValid()));

  TPxJpegReadOptions o;
  o.Scale = static_cast<TPxJpegScale>(P.JPEG_Scale);
  o.RequestedWidth = P.Width;
  o.RequestedHeight = P.Height;
  o.DCTMethod = static_cast<TPxJpegDct>(P.JPEG_DCTMethod);
  o.Preview = ctx.Preview || !ctx.Bitmap;
  o.NativePixelFormat = P.IsNativePixelFormat;
  o.ColorManaged = managed;
  o.Convert = [&profiles](const void* in, TPxColorSpace is, void* out, TPxColorSpace os, int w) {
    PxConvertColorRow(in, is, out, os, w, &profiles);
  };
  const auto& gs = GlobalSettingsInstance();
  o.MaxPixels = std::min<std::int64_t>(kPxMaxDecodePixels, gs.MaxImageSide * gs.MaxImageSide);
  TPxJpegReadResult r;
  PxJpegDecode(ctx, o, r, &P.JPEG_MarkerList);

  P.SetImageCount(1);
  P.BitsPerSample = 8;
  if (r.ColorSpace >= 0) {
    P.SamplesPerPixel = r.SamplesPerPixel;
    P.JPEG_ColorSpace = static_cast<TPxIOJPEGColorspace>(r.ColorSpace);
  }
  P.FreeColorMap();
  P.JPEG_Progressive = r.Progressive;
  P.JPEG_Scale_Used = r.ScaleUsed;
  P.OriginalWidth = r.OriginalWidth;
  P.OriginalHeight = r.OriginalHeight;
  P.Width = r.Width;
  P.Height = r.Height;
  P.SetDpiX(r.DpiX);
  P.SetDpiY(r.DpiY);
  P.JPEG_WarningTot = r.WarningTot;
  P.JPEG_WarningCode = r.WarningCode;
  // The pixels went through the profile: it must not travel on with them.
  if (managed && P.InputICCProfile->IsTransforming()) {
    P.InputICCProfile->FreeTransform();
    P.JPEG_MarkerList.DeleteMarkerInstances(0xE2);
  }
  // IPTC from the first APP13 that parses; XMP from the first APP1 that holds a packet.
  P.IPTC_Info.Clear();
  P.IPTC_Info.SetUserChanged(false);
  for (int i = 0; i < P.JPEG_MarkerList.Count(); ++i)
    if (P.JPEG_MarkerList.MarkerType(i) == 0xED &&
        P.IPTC_Info.LoadFromStandardBuffer(P.JPEG_MarkerList.MarkerData(i), P.JPEG_MarkerList.MarkerLength(i)))
      break;
  if (JPEGReadEXIFMarkers(P) && P.JPEG_EnableAdjustOrientation && ctx.Bitmap && !o.Preview) {
    PxApplyEXIFOrientation(ctx.Bitmap, P.EXIF_Orientation());
    P.Width = ctx.Bitmap->GetWidth(), P.Height = ctx.Bitmap->GetHeight();
    P.SetEXIF_Orientation(1);
  }
  for (int i = 0; i < P.JPEG_MarkerList.Count(); ++i)
    if (P.JPEG_MarkerList.MarkerType(i) == 0xE1 &&
        PxReadXMPFromAPP1(P.JPEG_MarkerList.MarkerData(i), P.JPEG_MarkerList.MarkerLength(i), P.XMP_Info))
      break;
  if (ctx.Progress.Aborted() && ctx.Error.empty()) ctx.Fail("JPEG data could not be read");
}

void JPEGWriteImage(TPxWriteContext& ctx) {
  TPxIOParams& P = ctx.Params;
  TPxJpegWriteOptions o;
  o.ColorSpace = static_cast<TPxJpegColor>(P.JPEG_ColorSpace);
  o.Quality = P.JPEG_Quality;
  o.Smooth = P.JPEG_Smooth;
  o.OptimalHuffman = P.JPEG_OptimalHuffman;
  o.Progressive = P.JPEG_Progressive;
  o.Subsampling = P.JPEG_CromaSubsampling == ioJPEG_NONE     ? pxjSubNone
                  : P.JPEG_CromaSubsampling == ioJPEG_MEDIUM ? pxjSubMedium
                                                             : pxjSubHigh;
  o.DCTMethod = static_cast<TPxJpegDct>(P.JPEG_DCTMethod);
  o.DpiX = P.DpiX();
  o.DpiY = P.DpiY();
  const auto& gs = GlobalSettingsInstance();
  o.DefaultDpiX = gs.DefaultDPIX;
  o.DefaultDpiY = gs.DefaultDPIY;
  JPEGPrepareMarkers(P);
  if (P.InputICCProfile->IsValid() && !P.InputICCProfile->IsApplied() && P.InputICCProfile->RawLength() > 0)
    JPEGAddICCMarkers(P.JPEG_MarkerList, P.InputICCProfile->Raw(), P.InputICCProfile->RawLength());
  try {
    PxJpegEncode(ctx.Stream, ctx.Bitmap, o, &P.JPEG_MarkerList, ctx.Progress);
  } catch (const EPxJpegException& e) {
    return ctx.Fail(e.what());
  }
  if (ctx.Progress.Aborted()) ctx.Fail("the JPEG data could not be written");
}

// An EXIF thumbnail: a first pass reads the size only, so an oversized one is refused before
// any pixel memory is taken.
// A damaged thumbnail is left out: the image it belongs to reads on.
bool decodeEXIFThumbnail(TStream& ms, TPxBitmap& Thumb) {
  TPxIOParams unused;
  TPxPartRead part(ms, &Thumb, unused);
  TPxJpegReadOptions opt;
  opt.Preview = true;
  TPxJpegReadResult res;
  PxJpegDecode(part.Ctx, opt, res, nullptr);
  if (part.Failed() || res.Width <= 0 || res.Height <= 0 || res.Width > kPxEXIFThumbnailMaxSide ||
      res.Height > kPxEXIFThumbnailMaxSide)
    return false;
  ms.Seek(0, soBeginning);
  opt.Preview = false;
  opt.MaxPixels = std::int64_t(kPxEXIFThumbnailMaxSide) * kPxEXIFThumbnailMaxSide;
  TPxJpegReadResult res2;
  PxJpegDecode(part.Ctx, opt, res2, nullptr);
  return !part.Failed() && res2.Rows == res2.Height;
}

std::vector<std::uint8_t> encodeEXIFThumbnail(TPxBitmap& b) {
  TMemoryStream ms;
  bool aborted = false;
  TProgressRec pr;
  pr.Aborting = &aborted;
  TPxJpegWriteOptions o;
  o.Quality = 80;
  try {
    PxJpegEncode(ms, b, o, nullptr, pr);
  } catch (const EPxJpegException&) {
    return {};
  }
  if (aborted) return {};
  return ms.Data();
}

}  // namespace

void PxRegisterJPEGCodec() {
  // The file form reads through a large buffer; a stream header is skipped when present.
  PxRegisterFormat({.Id = iofJPEG, .FullName = "JPEG Bitmap", .Extensions = "JPG;JPEG;JPE;JIF",
                    .DialogPage = PxPreviewPage(ppJPEG),
                    .Codec = {.Read = JPEGReadImage, .Write = JPEGWriteImage, .Try = JPEGTryImageStream},
                    .Load = TPxLoadFraming{.FileBuffer = 65536, .StreamHeader = "JFIF"},
                    .Save = TPxSaveFraming{.To24Bit = true, .StreamHeader = "JFIF"}});
  PxSetEXIFThumbnailCoder({&decodeEXIFThumbnail, &encodeEXIFThumbnail});
}

}  // namespace pav
