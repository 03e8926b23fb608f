#include "imagecore/io/io_params.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "imagecore/container/numbers.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/registry.h"

namespace pav {

namespace {
struct Tracked {
  std::uint16_t tag;
  double absent;
};
constexpr Tracked kTracked[TPxIOParams::kEXIFTrackedCount] = {
    {0x829A, -1},    {0x829D, -1},    {0x8822, -1}, {0x9102, 0},  {0x9201, -1}, {0x9202, -1},
    {0x9203, -1000}, {0x9204, -1000}, {0x9205, -1000}, {0x9206, -1}, {0x9207, -1}, {0x9208, -1},
    {0x9209, -1},    {0x920A, -1},    {0xA001, -1}, {0xA002, 0},  {0xA003, 0},  {0xA20E, -1},
    {0xA20F, -1},    {0xA210, -1},    {0xA215, -1}, {0xA217, -1}, {0xA300, -1}, {0xA301, -1},
};

// Today at midnight as days since 1899-12-30.
double today() {
  using namespace std::chrono;
  const auto days = floor<std::chrono::days>(system_clock::now()).time_since_epoch().count();
  return static_cast<double>(days) + 25569.0;
}
}  // namespace

std::uint16_t TPxIOParams::EXIFTrackedTag(TPxEXIFTracked f) { return kTracked[f].tag; }
double TPxIOParams::EXIFTrackedAbsent(TPxEXIFTracked f) { return kTracked[f].absent; }

TPxIOParams::TPxIOParams(TImageIO* PxIO) : fImageIO(PxIO) { SetDefaultParams(); }
TPxIOParams::~TPxIOParams() = default;

void TPxIOParams::SetEXIFTracked(TPxEXIFTracked f, double v) {
  fTracked[f] = v;
  const auto tag = kTracked[f].tag;
  auto it = std::find(EXIF_Tags.begin(), EXIF_Tags.end(), tag);
  if (v != kTracked[f].absent) {
    if (it == EXIF_Tags.end()) EXIF_Tags.push_back(tag);
  } else if (it != EXIF_Tags.end()) {
    EXIF_Tags.erase(it);
  }
}

void TPxIOParams::SetDpiX(int v) {
  fDpiX = v;
  fEXIF_XResolution = v;
}
void TPxIOParams::SetDpiY(int v) {
  fDpiY = v;
  fEXIF_YResolution = v;
}
// A value no int can hold (a damaged EXIF rational) leaves the resolution as it was.
void TPxIOParams::SetEXIF_XResolution(double v) {
  if (std::fabs(v) <= kPxMaxDpi) SetDpiX(static_cast<int>(std::trunc(v)));
  fEXIF_XResolution = v;
}
void TPxIOParams::SetEXIF_YResolution(double v) {
  if (std::fabs(v) <= kPxMaxDpi) SetDpiY(static_cast<int>(std::trunc(v)));
  fEXIF_YResolution = v;
}

void TPxIOParams::SetImageIndex(int v) {
  fImageIndex = fTIFF_ImageIndex = fGIF_ImageIndex = fDCX_ImageIndex = fICO_ImageIndex = fCUR_ImageIndex = v;
}
void TPxIOParams::SetImageCount(int v) {
  fImageCount = fTIFF_ImageCount = fGIF_ImageCount = fAVI_FrameCount = fMEDIAFILE_FrameCount = v;
}

void TPxIOParams::FreeColorMap() { ColorMap.clear(); }

void TPxIOParams::SetColorMap(const TRGB* Entries, int Count) {
  Count = std::clamp(Count, 0, 256);
  ColorMap.assign(Entries, Entries + Count);
}

void TPxIOParams::ResetEXIFFields() {
  EXIF_HasEXIFData = false;
  EXIF_Tags.clear();
  EXIF_Bitmap.reset();
  EXIF_MakerNote.Clear();
  EXIF_ImageDescription.clear(), EXIF_Make.clear(), EXIF_Model.clear(), EXIF_Software.clear();
  EXIF_Artist.clear(), EXIF_DateTime.clear(), EXIF_Copyright.clear();
  fEXIF_Orientation = 0;
  fEXIF_XResolution = fEXIF_YResolution = 0;
  EXIF_ResolutionUnit = 0;
  std::fill(std::begin(EXIF_WhitePoint), std::end(EXIF_WhitePoint), -1.0);
  std::fill(std::begin(EXIF_PrimaryChromaticities), std::end(EXIF_PrimaryChromaticities), -1.0);
  std::fill(std::begin(EXIF_YCbCrCoefficients), std::end(EXIF_YCbCrCoefficients), -1.0);
  EXIF_YCbCrPositioning = -1;
  std::fill(std::begin(EXIF_ReferenceBlackWhite), std::end(EXIF_ReferenceBlackWhite), -1.0);
  for (int i = 0; i < kEXIFTrackedCount; ++i) fTracked[i] = kTracked[i].absent;
  EXIF_DigitalZoomRatio = -1;
  EXIF_ExposureMode = EXIF_WhiteBalance = EXIF_FocalLengthIn35mmFilm = EXIF_SceneCaptureType = -1;
  EXIF_GainControl = EXIF_Contrast = EXIF_Saturation = EXIF_Sharpness = EXIF_SubjectDistanceRange = -1;
  EXIF_XPRating = -1;
  EXIF_ISOSpeedRatings[0] = EXIF_ISOSpeedRatings[1] = 0;
  for (auto* s : {&EXIF_ExifVersion, &EXIF_DateTimeOriginal, &EXIF_DateTimeDigitized, &EXIF_SubsecTime,
                  &EXIF_SubsecTimeOriginal, &EXIF_SubsecTimeDigitized, &EXIF_FlashPixVersion, &EXIF_RelatedSoundFile,
                  &EXIF_UserCommentCode, &EXIF_ImageUniqueID, &EXIF_UserComment, &EXIF_XPTitle, &EXIF_XPComment,
                  &EXIF_XPAuthor, &EXIF_XPKeywords, &EXIF_XPSubject, &EXIF_GPSVersionID, &EXIF_GPSLatitudeRef,
                  &EXIF_GPSLongitudeRef, &EXIF_GPSAltitudeRef, &EXIF_GPSSatellites, &EXIF_GPSStatus,
                  &EXIF_GPSMeasureMode, &EXIF_GPSSpeedRef, &EXIF_GPSTrackRef, &EXIF_GPSImgDirectionRef,
                  &EXIF_GPSMapDatum, &EXIF_GPSDestLatitudeRef, &EXIF_GPSDestLongitudeRef, &EXIF_GPSDestBearingRef,
                  &EXIF_GPSDestDistanceRef, &EXIF_GPSDateStamp})
    s->clear();
  for (auto* d : {&EXIF_GPSLatitudeDegrees, &EXIF_GPSLatitudeMinutes, &EXIF_GPSLatitudeSeconds,
                  &EXIF_GPSLongitudeDegrees, &EXIF_GPSLongitudeMinutes, &EXIF_GPSLongitudeSeconds,
                  &EXIF_GPSDestLatitudeDegrees, &EXIF_GPSDestLatitudeMinutes, &EXIF_GPSDestLatitudeSeconds,
                  &EXIF_GPSDestLongitudeDegrees, &EXIF_GPSDestLongitudeMinutes, &EXIF_GPSDestLongitudeSeconds,
                  &EXIF_GPSAltitude, &EXIF_GPSTimeStampHour, &EXIF_GPSTimeStampMinute, &EXIF_GPSTimeStampSecond,
                  &EXIF_GPSDOP, &EXIF_GPSSpeed, &EXIF_GPSTrack, &EXIF_GPSImgDirection, &EXIF_GPSDestBearing,
                  &EXIF_GPSDestDistance})
    *d = 0;
}

void TPxIOParams::ResetEXIF() { ResetEXIFFields(); }

void TPxIOParams::ResetInfo() {
  ResetEXIF();
  GIF_Comments.clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  PXM_Comments.clear();
  DICOM_Tags.Clear();
  TIFF_DocumentName.clear(), TIFF_ImageDescription.clear(), TIFF_PageName.clear();
  TGA_Descriptor.clear(), TGA_Author.clear(), TGA_ImageName.clear();
  XMP_Info.clear();
  fImagingAnnot.reset();
  Incomplete = false;
}

void TPxIOParams::SetDefaultParams() {
  FreeColorMap();
  FileName.clear();
  FileType = iofUnknown;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  IsNativePixelFormat = false;
  if (fImageIO) {
    if (auto* b = fImageIO->PxBitmap()) Width = b->GetWidth(), Height = b->GetHeight();
    const auto& s = GlobalSettingsInstance();
    SetDpiX(s.DefaultDPIX);
    SetDpiY(s.DefaultDPIY);
  }
  SetGetThumbnail(false);
  IsResource = false;
  SetEnableAdjustOrientation(false);
  OriginalWidth = OriginalHeight = 0;
  for (auto& s : ICO_Sizes) s = {};
  for (auto& b : ICO_BitCount) b = 0;
  ICO_Sizes[0] = {64, 64};
  ICO_BitCount[0] = 8;
  Incomplete = false;

  GIF_Version = "GIF89a";
  GIF_XPos = GIF_YPos = 0;
  GIF_DelayTime = 0;
  GIF_FlagTranspColor = false;
  GIF_TranspColor = {0, 0, 0};
  GIF_Interlaced = false;
  GIF_WinWidth = GIF_WinHeight = 0;
  GIF_Background = {0, 0, 0};
  GIF_Ratio = 0;
  GIF_Comments.clear();
  GIF_Action = ioGIF_DrawBackground;
  GIF_RAWLoad = false;
  const auto& gs = GlobalSettingsInstance();
  GIF_LZWDecompFunc = gs.DefGIF_LZWDECOMPFUNC;
  GIF_LZWCompFunc = gs.DefGIF_LZWCOMPFUNC;

  TIFF_Compression = ioTIFF_UNCOMPRESSED;
  TIFF_SubIndex = -1;
  TIFF_PhotometInterpret = ioTIFF_RGB;
  TIFF_PlanarConf = 1;
  TIFF_NewSubfileType = 0;
  TIFF_XPos = TIFF_YPos = 0;
  TIFF_GetTile = -1;
  TIFF_DocumentName.clear(), TIFF_ImageDescription.clear(), TIFF_PageName.clear();
  TIFF_PageNumber = TIFF_PageCount = -1;
  TIFF_LZWDecompFunc = gs.DefTIFF_LZWDECOMPFUNC;
  TIFF_LZWCompFunc = gs.DefTIFF_LZWCOMPFUNC;
  TIFF_JPEGQuality = 80;
  TIFF_JPEGColorSpace = ioJPEG_YCbCr;
  TIFF_FillOrder = 1;
  TIFF_ZIPCompression = 1;
  TIFF_StripCount = 0;
  TIFF_ByteOrder = ioLittleEndian;

  JPEG_ColorSpace = ioJPEG_YCbCr;
  JPEG_Quality = 80;
  JPEG_DCTMethod = ioJPEG_ISLOW;
  JPEG_CromaSubsampling = ioJPEG_HIGH;
  JPEG_OptimalHuffman = false;
  JPEG_Smooth = 0;
  JPEG_Progressive = false;
  JPEG_Scale = ioJPEG_FULLSIZE;
  JPEG_Scale_Used = 1;

  J2000_ColorSpace = ioJ2000_RGB;
  J2000_Rate = 0.07;
  J2000_ScalableBy = ioJ2000_Rate;
  BMP_Version = ioBMP_BM3;
  BMP_Compression = ioBMP_UNCOMPRESSED;
  BMP_HandleTransparency = false;
  PCX_Version = 5;
  PCX_Compression = ioPCX_RLE;
  ICO_Background = {255, 255, 255};
  CUR_XHotSpot = CUR_YHotSpot = 0;
  CUR_Background = {255, 255, 255};
  PNG_Interlaced = false;
  PNG_Background = {0, 0, 0};
  PNG_Filter = ioPNG_FILTER_NONE;
  PNG_Compression = 5;
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  DICOM_Tags.Clear();
  DICOM_WindowCenterOffset = 0;
  DICOM_Range = pxdrAdjust;
  PSD_LoadLayers = false;
  PSD_ReplaceLayers = true;
  PSD_HasPremultipliedAlpha = false;
  HDP_ImageQuality = 0.9;
  HDP_Lossless = false;
  TGA_XPos = TGA_YPos = 0;
  TGA_Compressed = true;
  TGA_Descriptor.clear(), TGA_Author.clear(), TGA_ImageName.clear();
  TGA_Date = today();
  TGA_Background = {0, 0, 0};
  TGA_AspectRatio = 1.0;
  TGA_Gamma = 2.2;
  TGA_GrayLevel = false;
  SetImageCount(0);
  AVI_FrameDelayTime = 0;
  PXM_Comments.clear();
  SetImageIndex(0);
  SetTIFF_Orientation(1);
  ResetEXIF();
  PS_PaperWidth = 595, PS_PaperHeight = 842;
  PS_Compression = ioPS_G4FAX;
  PS_Title = "No Title";
  PDF_PaperWidth = 595, PDF_PaperHeight = 842;
  PDF_Compression = ioPDF_G4FAX;
  for (auto* s : {&PDF_Title, &PDF_Author, &PDF_Subject, &PDF_Keywords, &PDF_Creator, &PDF_Producer}) s->clear();
  RAW_HalfSize = false;
  RAW_Gamma = 0.6;
  RAW_Bright = RAW_RedScale = RAW_BlueScale = 1.0;
  RAW_QuickInterpolate = true;
  RAW_UseAutoWB = RAW_UseCameraWB = RAW_FourColorRGB = RAW_AutoAdjustColors = false;
  RAW_Camera.clear(), RAW_ExtraParams.clear();
  BMPRAW_ChannelOrder = coRGB;
  BMPRAW_Planes = plInterleaved;
  BMPRAW_RowAlign = 8;
  BMPRAW_HeaderSize = 0;
  BMPRAW_DataFormat = dfBinary;
  XMP_Info.clear();
}

void TPxIOParams::EXIFCopyFields(const TPxIOParams& S, TPxIOParams& D, bool CopyThumbnail) {
  if (&S == &D) return;
  D.EXIF_Tags = S.EXIF_Tags;
  if (CopyThumbnail) {
    D.EXIF_Bitmap.reset();
    if (S.EXIF_Bitmap) D.EXIF_Bitmap = TPxBitmap::CreateCopy(S.EXIF_Bitmap.get());
  }
  D.EXIF_HasEXIFData = S.EXIF_HasEXIFData;
  D.EXIF_ImageDescription = S.EXIF_ImageDescription;
  D.EXIF_Make = S.EXIF_Make;
  D.EXIF_Model = S.EXIF_Model;
  D.SetEXIF_Orientation(S.fEXIF_Orientation);
  D.SetEXIF_XResolution(S.fEXIF_XResolution);
  D.SetEXIF_YResolution(S.fEXIF_YResolution);
  D.EXIF_ResolutionUnit = S.EXIF_ResolutionUnit;
  D.EXIF_Software = S.EXIF_Software;
  D.EXIF_XPRating = S.EXIF_XPRating;
  D.EXIF_XPTitle = S.EXIF_XPTitle, D.EXIF_XPComment = S.EXIF_XPComment, D.EXIF_XPAuthor = S.EXIF_XPAuthor;
  D.EXIF_XPKeywords = S.EXIF_XPKeywords, D.EXIF_XPSubject = S.EXIF_XPSubject;
  D.EXIF_Artist = S.EXIF_Artist;
  D.EXIF_DateTime = S.EXIF_DateTime;
  std::copy(std::begin(S.EXIF_WhitePoint), std::end(S.EXIF_WhitePoint), D.EXIF_WhitePoint);
  std::copy(std::begin(S.EXIF_PrimaryChromaticities), std::end(S.EXIF_PrimaryChromaticities),
            D.EXIF_PrimaryChromaticities);
  std::copy(std::begin(S.EXIF_YCbCrCoefficients), std::end(S.EXIF_YCbCrCoefficients), D.EXIF_YCbCrCoefficients);
  std::copy(std::begin(S.EXIF_ReferenceBlackWhite), std::end(S.EXIF_ReferenceBlackWhite),
            D.EXIF_ReferenceBlackWhite);
  D.EXIF_YCbCrPositioning = S.EXIF_YCbCrPositioning;
  D.EXIF_Copyright = S.EXIF_Copyright;
  for (int i = 0; i < kEXIFTrackedCount; ++i) D.fTracked[i] = S.fTracked[i];  // EXIF_Tags copied above
  D.EXIF_ISOSpeedRatings[0] = S.EXIF_ISOSpeedRatings[0];
  D.EXIF_ISOSpeedRatings[1] = S.EXIF_ISOSpeedRatings[1];
  D.EXIF_ExifVersion = S.EXIF_ExifVersion;
  D.EXIF_DateTimeOriginal = S.EXIF_DateTimeOriginal;
  D.EXIF_DateTimeDigitized = S.EXIF_DateTimeDigitized;
  D.EXIF_SubsecTime = S.EXIF_SubsecTime;
  D.EXIF_SubsecTimeOriginal = S.EXIF_SubsecTimeOriginal;
  D.EXIF_SubsecTimeDigitized = S.EXIF_SubsecTimeDigitized;
  D.EXIF_FlashPixVersion = S.EXIF_FlashPixVersion;
  D.EXIF_RelatedSoundFile = S.EXIF_RelatedSoundFile;
  D.EXIF_UserComment = S.EXIF_UserComment;
  D.EXIF_UserCommentCode = S.EXIF_UserCommentCode;
  D.EXIF_ExposureMode = S.EXIF_ExposureMode;
  D.EXIF_WhiteBalance = S.EXIF_WhiteBalance;
  D.EXIF_DigitalZoomRatio = S.EXIF_DigitalZoomRatio;
  D.EXIF_FocalLengthIn35mmFilm = S.EXIF_FocalLengthIn35mmFilm;
  D.EXIF_SceneCaptureType = S.EXIF_SceneCaptureType;
  D.EXIF_GainControl = S.EXIF_GainControl;
  D.EXIF_Contrast = S.EXIF_Contrast;
  D.EXIF_Saturation = S.EXIF_Saturation;
  D.EXIF_Sharpness = S.EXIF_Sharpness;
  D.EXIF_SubjectDistanceRange = S.EXIF_SubjectDistanceRange;
  D.EXIF_ImageUniqueID = S.EXIF_ImageUniqueID;
  D.EXIF_MakerNote.Assign(S.EXIF_MakerNote);
#define GPS(N) D.EXIF_GPS##N = S.EXIF_GPS##N;
  GPS(VersionID) GPS(LatitudeRef) GPS(LongitudeRef) GPS(AltitudeRef) GPS(Satellites) GPS(Status) GPS(MeasureMode)
  GPS(SpeedRef) GPS(TrackRef) GPS(ImgDirectionRef) GPS(MapDatum) GPS(DestLatitudeRef) GPS(DestLongitudeRef)
  GPS(DestBearingRef) GPS(DestDistanceRef) GPS(DateStamp) GPS(LatitudeDegrees) GPS(LatitudeMinutes)
  GPS(LatitudeSeconds) GPS(LongitudeDegrees) GPS(LongitudeMinutes) GPS(LongitudeSeconds) GPS(DestLatitudeDegrees)
  GPS(DestLatitudeMinutes) GPS(DestLatitudeSeconds) GPS(DestLongitudeDegrees) GPS(DestLongitudeMinutes)
  GPS(DestLongitudeSeconds) GPS(Altitude) GPS(TimeStampHour) GPS(TimeStampMinute) GPS(TimeStampSecond) GPS(DOP)
  GPS(Speed) GPS(Track) GPS(ImgDirection) GPS(DestBearing) GPS(DestDistance)
#undef GPS
}

void TPxIOParams::Assign(const TPxIOParams& S) {
  if (&S == this) return;
  // Every field takes its source's own value: the resolution is not re-derived from the EXIF
  // copy (an empty EXIF field would give 0) and each page index and count keeps its own value.
  const auto binding = fImageIO;
  const auto warnTot = JPEG_WarningTot, warnCode = JPEG_WarningCode;
  const auto mediaDelay = MEDIAFILE_FrameDelayTime;
  auto thumb = S.EXIF_Bitmap ? TPxBitmap::CreateCopy(S.EXIF_Bitmap.get()) : nullptr;
  std::vector<std::uint16_t> tags = S.EXIF_Tags;

  // Copy the plain members wholesale, then the owned and coupled ones.
  auto& D = *this;
#define C(F) D.F = S.F;
  C(FileName) C(FileType) C(BitsPerSample) C(SamplesPerPixel) C(Width) C(Height) C(OriginalWidth) C(OriginalHeight)
  C(IsResource) C(IsNativePixelFormat) C(ColorMap) C(XMP_Info) C(Incomplete) C(CMSEnabled)
  D.JPEG_MarkerList.Assign(&S.JPEG_MarkerList);
  D.IPTC_Info.Assign(&S.IPTC_Info);
  D.InputICCProfile->Assign(S.InputICCProfile.get());
  if (S.DefaultICCProfile) {
    if (!D.DefaultICCProfile) D.DefaultICCProfile = std::make_unique<TPxICC>();
    D.DefaultICCProfile->Assign(S.DefaultICCProfile.get());
  } else {
    D.DefaultICCProfile.reset();
  }
  if (S.OutputICCProfile->RawLength() > 0) D.OutputICCProfile->Assign(S.OutputICCProfile.get());
  else D.OutputICCProfile->Assign_sRGBProfile();
  for (int i = 0; i < 16; ++i) D.ICO_Sizes[i] = S.ICO_Sizes[i], D.ICO_BitCount[i] = S.ICO_BitCount[i];
  C(TIFF_Compression) C(TIFF_SubIndex) C(TIFF_PhotometInterpret) C(TIFF_PlanarConf) C(TIFF_NewSubfileType)
  C(TIFF_XPos) C(TIFF_YPos) C(TIFF_GetTile) C(TIFF_DocumentName) C(TIFF_ImageDescription) C(TIFF_PageName)
  C(TIFF_PageNumber) C(TIFF_PageCount) C(TIFF_LZWDecompFunc) C(TIFF_LZWCompFunc) C(TIFF_EnableAdjustOrientation)
  C(TIFF_JPEGQuality) C(TIFF_JPEGColorSpace) C(TIFF_FillOrder) C(TIFF_ZIPCompression) C(TIFF_StripCount)
  C(TIFF_ByteOrder)
  C(GIF_Version) C(GIF_XPos) C(GIF_YPos) C(GIF_DelayTime) C(GIF_FlagTranspColor) C(GIF_TranspColor)
  C(GIF_Interlaced) C(GIF_WinWidth) C(GIF_WinHeight) C(GIF_Background) C(GIF_Ratio) C(GIF_Comments) C(GIF_Action)
  C(GIF_RAWLoad) C(GIF_LZWDecompFunc) C(GIF_LZWCompFunc)
  C(JPEG_ColorSpace) C(JPEG_Quality) C(JPEG_DCTMethod) C(JPEG_CromaSubsampling) C(JPEG_OptimalHuffman)
  C(JPEG_Smooth) C(JPEG_Progressive) C(JPEG_Scale) C(JPEG_Scale_Used) C(JPEG_EnableAdjustOrientation)
  C(J2000_ColorSpace) C(J2000_Rate) C(J2000_ScalableBy) C(PCX_Version) C(PCX_Compression) C(BMP_Version)
  C(BMP_Compression) C(BMP_HandleTransparency) C(ICO_Background) C(CUR_XHotSpot) C(CUR_YHotSpot) C(CUR_Background)
  C(PNG_Interlaced) C(PNG_Background) C(PNG_Filter) C(PNG_Compression) C(PNG_TextKeys) C(PNG_TextValues)
  C(DICOM_Tags) C(DICOM_WindowCenterOffset) C(DICOM_Range) C(PSD_LoadLayers) C(PSD_ReplaceLayers) C(PSD_HasPremultipliedAlpha)
  C(HDP_ImageQuality) C(HDP_Lossless) C(TGA_XPos) C(TGA_YPos) C(TGA_Compressed) C(TGA_Descriptor) C(TGA_Author)
  C(TGA_ImageName) C(TGA_Date) C(TGA_Background) C(TGA_AspectRatio) C(TGA_Gamma) C(TGA_GrayLevel)
  C(AVI_FrameDelayTime) C(PXM_Comments) C(PS_PaperWidth) C(PS_PaperHeight) C(PS_Compression) C(PS_Title)
  C(PDF_PaperWidth) C(PDF_PaperHeight) C(PDF_Compression) C(PDF_Title) C(PDF_Author) C(PDF_Subject) C(PDF_Keywords)
  C(PDF_Creator) C(PDF_Producer) C(RAW_HalfSize) C(RAW_Gamma) C(RAW_Bright) C(RAW_RedScale) C(RAW_BlueScale)
  C(RAW_QuickInterpolate) C(RAW_UseAutoWB) C(RAW_UseCameraWB) C(RAW_FourColorRGB) C(RAW_AutoAdjustColors)
  C(RAW_Camera) C(RAW_ExtraParams) C(BMPRAW_ChannelOrder) C(BMPRAW_Planes) C(BMPRAW_RowAlign) C(BMPRAW_HeaderSize)
  C(BMPRAW_DataFormat)
  // Coupled fields, each its own value.
  C(fImageIndex) C(fTIFF_ImageIndex) C(fGIF_ImageIndex) C(fDCX_ImageIndex) C(fICO_ImageIndex) C(fCUR_ImageIndex)
  C(fImageCount) C(fTIFF_ImageCount) C(fGIF_ImageCount) C(fAVI_FrameCount) C(fMEDIAFILE_FrameCount)
  C(fGetThumbnail) C(fJPEG_GetExifThumbnail) C(fRAW_GetExifThumbnail) C(fEnableAdjustOrientation)
#undef C
  EXIFCopyFields(S, D, false);
  D.EXIF_Bitmap = std::move(thumb);
  D.EXIF_Tags = std::move(tags);
  D.fTIFF_Orientation = S.fTIFF_Orientation;
  D.fEXIF_Orientation = S.fEXIF_Orientation;
  D.fDpiX = S.fDpiX;
  D.fDpiY = S.fDpiY;
  D.fEXIF_XResolution = S.fEXIF_XResolution;
  D.fEXIF_YResolution = S.fEXIF_YResolution;
  if (S.fImagingAnnot) D.ImagingAnnot().Assign(*S.fImagingAnnot);
  else D.fImagingAnnot.reset();
  D.fImageIO = binding;
  D.JPEG_WarningTot = warnTot, D.JPEG_WarningCode = warnCode;
  D.MEDIAFILE_FrameDelayTime = mediaDelay;
}

std::string TPxIOParams::FileTypeStr() const {
  std::string out;
  if (const auto* row = RegistryFindFormat(FileType)) {
    std::string ext = RegistryExtension(FileType, 0);
    for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out = row->FullName + " (" + ext + ")";
  }
  switch (FileType) {
    case iofTIFF: {
      static const char* k[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D", " Group 4 Fax", " LZW",
                                " Jpeg v.5",     " Jpeg",    " PackBits RLE", " ZIP",        " Deflate"};
      if (TIFF_Compression < 11) out += k[TIFF_Compression];
      break;
    }
    case iofGIF:
      if (GIF_Interlaced) out += " Interlaced";
      break;
    case iofPNG:
      if (PNG_Interlaced) out += " Interlaced";
      break;
    case iofJPEG: {
      static const char* k[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
      if (JPEG_ColorSpace < 5) out += k[JPEG_ColorSpace];
      break;
    }
    case iofPCX:
      if (PCX_Compression == ioPCX_UNCOMPRESSED) out += " Uncompressed";
      break;
    case iofBMP: {
      static const char* k[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
      if (BMP_Version < 4) out += k[BMP_Version];
      break;
    }
    case iofTGA:
      out += TGA_Compressed ? " Compressed" : " Uncompressed";
      break;
    case iofJP2:
    case iofJ2K: {
      static const char* k[] = {" Gray level", " RGB", " YCbCr"};
      if (J2000_ColorSpace < 3) out += k[J2000_ColorSpace];
      break;
    }
    case iofRAW:
      out += " (" + RAW_Camera + ")";
      break;
    default:
      break;
  }
  return out;
}

}  // namespace pav
