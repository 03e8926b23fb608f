#pragma once
// TPxIOParams: the per-image parameter record. Readers fill it, writers take their options from
// it. Each TImageIO owns one (bound to it); codecs and the engine may make free-standing ones.
//
// Plain fields are public. Coupled properties (writing one writes others) are private fields
// behind Get/Set pairs: the DPI pair, the image-index and image-count groups, the thumbnail
// switches, the orientation pair, the EXIF resolutions and the 24 tracked EXIF fields that keep
// EXIF_Tags in step.
//
// Metadata containers of their own units (JPEG markers, IPTC, DICOM tags, maker notes, ICC
// profiles, imaging annotations) join this record when those units land.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/io/lzw_coders.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/dicom_tags.h"
#include "imagecore/io/icc.h"
#include "imagecore/io/jpeg_markers.h"
#include "imagecore/io/annotations.h"
#include "imagecore/io/maker_notes.h"

namespace pav {

class TImageIO;

enum TPxIOTIFFCompression : std::uint8_t {
  ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX, ioTIFF_LZW,
  ioTIFF_OLDJPEG, ioTIFF_JPEG, ioTIFF_PACKBITS, ioTIFF_ZIP, ioTIFF_DEFLATE, ioTIFF_UNKNOWN
};
enum TPxIOTIFFPhotometInterpret : std::uint8_t {
  ioTIFF_WHITEISZERO, ioTIFF_BLACKISZERO, ioTIFF_RGB, ioTIFF_RGBPALETTE, ioTIFF_TRANSPMASK, ioTIFF_CMYK,
  ioTIFF_YCBCR, ioTIFF_CIELAB
};
enum TPxIOJPEGColorspace : std::uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TPxIOJPEGDctMethod : std::uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TPxIOJPEGCromaSubsampling : std::uint8_t { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
enum TPxIOJPEGScale : std::uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
enum TPxIOJ2000ColorSpace : std::uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TPxIOJ2000ScalableBy : std::uint8_t { ioJ2000_Rate, ioJ2000_Resolution };
enum TPxIOByteOrder : std::uint8_t { ioBigEndian, ioLittleEndian };
enum TPxGIFAction : std::uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
enum TPxIOPCXCompression : std::uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TPxIOBMPVersion : std::uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TPxIOBMPCompression : std::uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
enum TPxIOPNGFilter : std::uint8_t {
  ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH, ioPNG_FILTER_UP, ioPNG_FILTER_AVG, ioPNG_FILTER_ALL
};
enum TPxDICOMRange : std::uint8_t { pxdrAdjust, pxdrSetBlackWhite };
enum TPxIOPSCompression : std::uint8_t { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };
enum TPxIOPDFCompression : std::uint8_t { ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_JPEG, ioPDF_LZW };
enum TPxIOBMPRAWChannelOrder : std::uint8_t { coRGB, coBGR };
enum TPxIOBMPRAWPlanes : std::uint8_t { plInterleaved, plPlanar };
enum TPxIOBMPRAWDataFormat : std::uint8_t { dfBinary, dfTextDecimal, dfTextHex };

struct TPxIconSize {
  int Width = 0, Height = 0;
};

class TPxIOParams {
 public:
  explicit TPxIOParams(TImageIO* PxIO = nullptr);
  ~TPxIOParams();
  TPxIOParams(const TPxIOParams&) = delete;
  TPxIOParams& operator=(const TPxIOParams&) = delete;

  void SetDefaultParams();
  void Assign(const TPxIOParams& Source);
  // Forgets what the last file carried (the hub runs it before every load).
  void ResetInfo();
  void ResetEXIF();
  void FreeColorMap();
  // Replaces the palette by Count entries (0..256) of Entries.
  void SetColorMap(const TRGB* Entries, int Count);
  // "Windows Bitmap (BMP) ver.3" and the like; empty for an unregistered FileType.
  std::string FileTypeStr() const;
  static void EXIFCopyFields(const TPxIOParams& Source, TPxIOParams& Dest, bool CopyThumbnail);

  TImageIO* ImageIO() const { return fImageIO; }

  // ---- general ----
  std::string FileName;
  int FileType = iofUnknown;
  int BitsPerSample = 8;
  int SamplesPerPixel = 3;
  int Width = 0, Height = 0;
  int OriginalWidth = 0, OriginalHeight = 0;  // also the JPEG original size
  bool IsResource = false;
  bool IsNativePixelFormat = false;
  std::vector<TRGB> ColorMap;  // ColorMapCount() entries, blue, green, red
  int ColorMapCount() const { return static_cast<int>(ColorMap.size()); }
  TPxIconSize ICO_Sizes[16];
  int ICO_BitCount[16] = {};
  std::string XMP_Info;
  // Metadata containers: JPEG APPn/COM segments, IPTC datasets, and the ICC profiles (the one
  // read from the file, a default for files without one, the output profile, sRGB unless set).
  TPxMarkerList JPEG_MarkerList;
  TPxIPTCInfoList IPTC_Info;
  std::unique_ptr<TPxICC> InputICCProfile = std::make_unique<TPxICC>();
  std::unique_ptr<TPxICC> DefaultICCProfile;
  std::unique_ptr<TPxICC> OutputICCProfile = MakeSRGBProfile();
  static std::unique_ptr<TPxICC> MakeSRGBProfile() {
    auto p = std::make_unique<TPxICC>();
    p->Assign_sRGBProfile();
    return p;
  }
  // Set by a reader whose data ended early: the missing rows are zero. Reset before every load.
  bool Incomplete = false;
  // Colour management as it stood when the hub began the current load or save (PxEnableCMS):
  // codecs read this one value, so a load never sees the switch change half-way.
  bool CMSEnabled = false;

  int DpiX() const { return fDpiX; }
  int DpiY() const { return fDpiY; }
  int Dpi() const { return fDpiX; }
  void SetDpiX(int v);
  void SetDpiY(int v);
  void SetDpi(int v) { SetDpiX(v), SetDpiY(v); }

  // Image-index group: ImageIndex, TIFF_, GIF_, DCX_, ICO_, CUR_ImageIndex all take the value.
  int ImageIndex() const { return fImageIndex; }
  int TIFF_ImageIndex() const { return fTIFF_ImageIndex; }
  int GIF_ImageIndex() const { return fGIF_ImageIndex; }
  int DCX_ImageIndex() const { return fDCX_ImageIndex; }
  int ICO_ImageIndex() const { return fICO_ImageIndex; }
  int CUR_ImageIndex() const { return fCUR_ImageIndex; }
  void SetImageIndex(int v);
  void SetTIFF_ImageIndex(int v) { SetImageIndex(v); }
  void SetGIF_ImageIndex(int v) { SetImageIndex(v); }
  void SetDCX_ImageIndex(int v) { SetImageIndex(v); }
  void SetICO_ImageIndex(int v) { SetImageIndex(v); }
  void SetCUR_ImageIndex(int v) { SetImageIndex(v); }
  // Count group: ImageCount, TIFF_, GIF_ImageCount, AVI_, MEDIAFILE_FrameCount.
  int ImageCount() const { return fImageCount; }
  int TIFF_ImageCount() const { return fTIFF_ImageCount; }
  int GIF_ImageCount() const { return fGIF_ImageCount; }
  int AVI_FrameCount() const { return fAVI_FrameCount; }
  int MEDIAFILE_FrameCount() const { return fMEDIAFILE_FrameCount; }
  void SetImageCount(int v);
  void SetTIFF_ImageCount(int v) { SetImageCount(v); }
  void SetGIF_ImageCount(int v) { SetImageCount(v); }
  void SetAVI_FrameCount(int v) { SetImageCount(v); }
  void SetMEDIAFILE_FrameCount(int v) { SetImageCount(v); }

  bool GetThumbnail() const { return fGetThumbnail; }
  void SetGetThumbnail(bool v) { fGetThumbnail = fJPEG_GetExifThumbnail = fRAW_GetExifThumbnail = v; }
  bool JPEG_GetExifThumbnail() const { return fJPEG_GetExifThumbnail; }
  void SetJPEG_GetExifThumbnail(bool v) { fJPEG_GetExifThumbnail = fGetThumbnail = v; }
  bool RAW_GetExifThumbnail() const { return fRAW_GetExifThumbnail; }
  void SetRAW_GetExifThumbnail(bool v) { fRAW_GetExifThumbnail = v; }
  bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool v) {
    fEnableAdjustOrientation = TIFF_EnableAdjustOrientation = JPEG_EnableAdjustOrientation = v;
  }
  int TIFF_Orientation() const { return fTIFF_Orientation; }
  int EXIF_Orientation() const { return fEXIF_Orientation; }
  void SetTIFF_Orientation(int v) { fTIFF_Orientation = fEXIF_Orientation = v; }
  void SetEXIF_Orientation(int v) { fTIFF_Orientation = fEXIF_Orientation = v; }

  // ---- TIFF ----
  TPxIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
  int TIFF_SubIndex = -1;
  TPxIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
  int TIFF_PlanarConf = 1;
  int TIFF_NewSubfileType = 0;
  int TIFF_XPos = 0, TIFF_YPos = 0;
  int TIFF_GetTile = -1;
  std::string TIFF_DocumentName, TIFF_ImageDescription, TIFF_PageName;
  int TIFF_PageNumber = -1, TIFF_PageCount = -1;
  TTIFFLZWDecompFunc TIFF_LZWDecompFunc = nullptr;
  TTIFFLZWCompFunc TIFF_LZWCompFunc = nullptr;
  bool TIFF_EnableAdjustOrientation = false;
  int TIFF_JPEGQuality = 80;
  TPxIOJPEGColorspace TIFF_JPEGColorSpace = ioJPEG_YCbCr;
  int TIFF_FillOrder = 1;
  int TIFF_ZIPCompression = 1;
  int TIFF_StripCount = 0;
  TPxIOByteOrder TIFF_ByteOrder = ioLittleEndian;

  // ---- GIF ----
  std::string GIF_Version = "GIF89a";
  int GIF_XPos = 0, GIF_YPos = 0;
  int GIF_DelayTime = 0;  // hundredths of a second
  bool GIF_FlagTranspColor = false;
  TRGB GIF_TranspColor{0, 0, 0};
  bool GIF_Interlaced = false;
  int GIF_WinWidth = 0, GIF_WinHeight = 0;
  TRGB GIF_Background{0, 0, 0};
  int GIF_Ratio = 0;
  std::vector<std::string> GIF_Comments;
  TPxGIFAction GIF_Action = ioGIF_DrawBackground;
  bool GIF_RAWLoad = false;
  TGIFLZWDecompFunc GIF_LZWDecompFunc = nullptr;
  TGIFLZWCompFunc GIF_LZWCompFunc = nullptr;

  // ---- JPEG ----
  TPxIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
  int JPEG_Quality = 80;
  TPxIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  TPxIOJPEGCromaSubsampling JPEG_CromaSubsampling = ioJPEG_HIGH;
  bool JPEG_OptimalHuffman = false;
  int JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  TPxIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  int JPEG_Scale_Used = 1;
  int JPEG_WarningTot = 0, JPEG_WarningCode = 0;  // the JPEG reader's; never reset or copied
  bool JPEG_EnableAdjustOrientation = false;

  // ---- other families ----
  TPxIOJ2000ColorSpace J2000_ColorSpace = ioJ2000_RGB;
  double J2000_Rate = 0.07;
  TPxIOJ2000ScalableBy J2000_ScalableBy = ioJ2000_Rate;
  int PCX_Version = 5;
  TPxIOPCXCompression PCX_Compression = ioPCX_RLE;
  TPxIOBMPVersion BMP_Version = ioBMP_BM3;
  TPxIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
  bool BMP_HandleTransparency = false;
  TRGB ICO_Background{255, 255, 255};
  int CUR_XHotSpot = 0, CUR_YHotSpot = 0;
  TRGB CUR_Background{255, 255, 255};
  bool PNG_Interlaced = false;
  TRGB PNG_Background{0, 0, 0};
  TPxIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
  int PNG_Compression = 5;
  std::vector<std::string> PNG_TextKeys, PNG_TextValues;
  TPxDICOMTags DICOM_Tags;  // every element of the last DICOM file read
  double DICOM_WindowCenterOffset = 0;
  TPxDICOMRange DICOM_Range = pxdrAdjust;
  bool PSD_LoadLayers = false;
  bool PSD_ReplaceLayers = true;
  bool PSD_HasPremultipliedAlpha = false;  // set by the PSD reader
  double HDP_ImageQuality = 0.9;
  bool HDP_Lossless = false;
  int TGA_XPos = 0, TGA_YPos = 0;
  bool TGA_Compressed = true;
  std::string TGA_Descriptor, TGA_Author, TGA_ImageName;
  double TGA_Date = 0;  // days since 1899-12-30
  TRGB TGA_Background{0, 0, 0};
  double TGA_AspectRatio = 1.0;
  double TGA_Gamma = 2.2;
  bool TGA_GrayLevel = false;
  double AVI_FrameDelayTime = 0;
  double MEDIAFILE_FrameDelayTime = 0;
  std::vector<std::string> PXM_Comments;
  int PS_PaperWidth = 595, PS_PaperHeight = 842;
  TPxIOPSCompression PS_Compression = ioPS_G4FAX;
  std::string PS_Title = "No Title";
  int PDF_PaperWidth = 595, PDF_PaperHeight = 842;
  TPxIOPDFCompression PDF_Compression = ioPDF_G4FAX;
  std::string PDF_Title, PDF_Author, PDF_Subject, PDF_Keywords, PDF_Creator, PDF_Producer;
  bool RAW_HalfSize = false;
  double RAW_Gamma = 0.6;
  double RAW_Bright = 1.0, RAW_RedScale = 1.0, RAW_BlueScale = 1.0;
  bool RAW_QuickInterpolate = true;
  bool RAW_UseAutoWB = false, RAW_UseCameraWB = false, RAW_FourColorRGB = false, RAW_AutoAdjustColors = false;
  std::string RAW_Camera, RAW_ExtraParams;
  TPxIOBMPRAWChannelOrder BMPRAW_ChannelOrder = coRGB;
  TPxIOBMPRAWPlanes BMPRAW_Planes = plInterleaved;
  int BMPRAW_RowAlign = 8;  // bits
  int BMPRAW_HeaderSize = 0;
  TPxIOBMPRAWDataFormat BMPRAW_DataFormat = dfBinary;

  // ---- EXIF and GPS ----
  bool EXIF_HasEXIFData = false;
  std::vector<std::uint16_t> EXIF_Tags;  // tracked tag codes present
  std::unique_ptr<TPxBitmap> EXIF_Bitmap;
  std::string EXIF_ImageDescription, EXIF_Make, EXIF_Model, EXIF_Software, EXIF_Artist, EXIF_DateTime, EXIF_Copyright;
  double EXIF_XResolution() const { return fEXIF_XResolution; }
  double EXIF_YResolution() const { return fEXIF_YResolution; }
  void SetEXIF_XResolution(double v);
  void SetEXIF_YResolution(double v);
  int EXIF_ResolutionUnit = 0;
  double EXIF_WhitePoint[2] = {-1, -1};
  double EXIF_PrimaryChromaticities[6] = {-1, -1, -1, -1, -1, -1};
  double EXIF_YCbCrCoefficients[3] = {-1, -1, -1};
  int EXIF_YCbCrPositioning = -1;
  double EXIF_ReferenceBlackWhite[6] = {-1, -1, -1, -1, -1, -1};
  double EXIF_DigitalZoomRatio = -1;
  int EXIF_ExposureMode = -1, EXIF_WhiteBalance = -1, EXIF_FocalLengthIn35mmFilm = -1, EXIF_SceneCaptureType = -1,
      EXIF_GainControl = -1, EXIF_Contrast = -1, EXIF_Saturation = -1, EXIF_Sharpness = -1,
      EXIF_SubjectDistanceRange = -1, EXIF_XPRating = -1;
  int EXIF_ISOSpeedRatings[2] = {0, 0};
  std::string EXIF_ExifVersion, EXIF_DateTimeOriginal, EXIF_DateTimeDigitized, EXIF_SubsecTime,
      EXIF_SubsecTimeOriginal, EXIF_SubsecTimeDigitized, EXIF_FlashPixVersion, EXIF_RelatedSoundFile,
      EXIF_UserCommentCode, EXIF_ImageUniqueID;
  // UTF-8 here (the wide texts of the record).
  std::string EXIF_UserComment, EXIF_XPTitle, EXIF_XPComment, EXIF_XPAuthor, EXIF_XPKeywords, EXIF_XPSubject;
  std::string EXIF_GPSVersionID, EXIF_GPSLatitudeRef, EXIF_GPSLongitudeRef, EXIF_GPSAltitudeRef, EXIF_GPSSatellites,
      EXIF_GPSStatus, EXIF_GPSMeasureMode, EXIF_GPSSpeedRef, EXIF_GPSTrackRef, EXIF_GPSImgDirectionRef,
      EXIF_GPSMapDatum, EXIF_GPSDestLatitudeRef, EXIF_GPSDestLongitudeRef, EXIF_GPSDestBearingRef,
      EXIF_GPSDestDistanceRef, EXIF_GPSDateStamp;
  double EXIF_GPSLatitudeDegrees = 0, EXIF_GPSLatitudeMinutes = 0, EXIF_GPSLatitudeSeconds = 0,
         EXIF_GPSLongitudeDegrees = 0, EXIF_GPSLongitudeMinutes = 0, EXIF_GPSLongitudeSeconds = 0,
         EXIF_GPSDestLatitudeDegrees = 0, EXIF_GPSDestLatitudeMinutes = 0, EXIF_GPSDestLatitudeSeconds = 0,
         EXIF_GPSDestLongitudeDegrees = 0, EXIF_GPSDestLongitudeMinutes = 0, EXIF_GPSDestLongitudeSeconds = 0,
         EXIF_GPSAltitude = 0, EXIF_GPSTimeStampHour = 0, EXIF_GPSTimeStampMinute = 0, EXIF_GPSTimeStampSecond = 0,
         EXIF_GPSDOP = 0, EXIF_GPSSpeed = 0, EXIF_GPSTrack = 0, EXIF_GPSImgDirection = 0, EXIF_GPSDestBearing = 0,
         EXIF_GPSDestDistance = 0;

  // The 24 tracked EXIF fields: writing a value other than the absent one adds the tag to
  // EXIF_Tags (once), writing the absent value removes it.
  enum TPxEXIFTracked : int {
    exExposureTime, exFNumber, exExposureProgram, exCompressedBitsPerPixel, exShutterSpeedValue, exApertureValue,
    exBrightnessValue, exExposureBiasValue, exMaxApertureValue, exSubjectDistance, exMeteringMode, exLightSource,
    exFlash, exFocalLength, exColorSpace, exExifImageWidth, exExifImageHeight, exFocalPlaneXResolution,
    exFocalPlaneYResolution, exFocalPlaneResolutionUnit, exExposureIndex, exSensingMethod, exFileSource,
    exSceneType, kEXIFTrackedCount
  };
  static std::uint16_t EXIFTrackedTag(TPxEXIFTracked f);
  static double EXIFTrackedAbsent(TPxEXIFTracked f);
  double GetEXIFTracked(TPxEXIFTracked f) const { return fTracked[f]; }
  void SetEXIFTracked(TPxEXIFTracked f, double v);
#define PAV_EXIF_REAL(N) \
  double EXIF_##N() const { return fTracked[ex##N]; } \
  void SetEXIF_##N(double v) { SetEXIFTracked(ex##N, v); }
#define PAV_EXIF_INT(N) \
  int EXIF_##N() const { return static_cast<int>(fTracked[ex##N]); } \
  void SetEXIF_##N(int v) { SetEXIFTracked(ex##N, v); }
  PAV_EXIF_REAL(ExposureTime) PAV_EXIF_REAL(FNumber) PAV_EXIF_INT(ExposureProgram)
  PAV_EXIF_REAL(CompressedBitsPerPixel) PAV_EXIF_REAL(ShutterSpeedValue) PAV_EXIF_REAL(ApertureValue)
  PAV_EXIF_REAL(BrightnessValue) PAV_EXIF_REAL(ExposureBiasValue) PAV_EXIF_REAL(MaxApertureValue)
  PAV_EXIF_REAL(SubjectDistance) PAV_EXIF_INT(MeteringMode) PAV_EXIF_INT(LightSource) PAV_EXIF_INT(Flash)
  PAV_EXIF_REAL(FocalLength) PAV_EXIF_INT(ColorSpace) PAV_EXIF_INT(ExifImageWidth) PAV_EXIF_INT(ExifImageHeight)
  PAV_EXIF_REAL(FocalPlaneXResolution) PAV_EXIF_REAL(FocalPlaneYResolution) PAV_EXIF_INT(FocalPlaneResolutionUnit)
  PAV_EXIF_REAL(ExposureIndex) PAV_EXIF_INT(SensingMethod) PAV_EXIF_INT(FileSource) PAV_EXIF_INT(SceneType)
#undef PAV_EXIF_REAL
#undef PAV_EXIF_INT

  // ---- EXIF maker note, derived EXIF values, annotations, parameters by name ----
  // (exif_fields.cpp, params_by_name.cpp)
  TPxTagsHandler EXIF_MakerNote;
  // Dates of the EXIF texts as days since 1899-12-30 (0: none).
  double EXIF_DateTime2() const;
  void SetEXIF_DateTime2(double v);
  double EXIF_DateTimeOriginal2() const;
  void SetEXIF_DateTimeOriginal2(double v);
  double EXIF_DateTimeDigitized2() const;
  void SetEXIF_DateTimeDigitized2(double v);
  // Signed decimal degrees (south and west negative), split into reference, degrees, minutes and
  // seconds on writing; the _Str forms read like 33° 30' 0" S.
  double EXIF_GPSLatitude() const;
  void SetEXIF_GPSLatitude(double v);
  double EXIF_GPSLongitude() const;
  void SetEXIF_GPSLongitude(double v);
  std::string EXIF_GPSLatitude_Str() const;
  std::string EXIF_GPSLongitude_Str() const;
  // The TIFF imaging annotations of the page, created on first use; ResetInfo drops them.
  TPxImagingAnnot& ImagingAnnot();
  bool HasImagingAnnot() const { return fImagingAnnot != nullptr; }
  // A field as text by its upper-case key ("JPEG_QUALITY", "EXIF_GPSLATITUDE", "COLORMAPITEM3" ...);
  // "INVALID PROPERTY" for a key that names none. SetProperty parses the text into the field.
  std::string GetProperty(const std::string& Prop) const;
  void SetProperty(const std::string& Prop, const std::string& Value);

 private:
  friend class TImageIO;  // aspect correction writes the resolution without its EXIF twins
  void ResetEXIFFields();

  TImageIO* fImageIO = nullptr;
  int fDpiX = 0, fDpiY = 0;
  int fImageIndex = 0, fTIFF_ImageIndex = 0, fGIF_ImageIndex = 0, fDCX_ImageIndex = 0, fICO_ImageIndex = 0,
      fCUR_ImageIndex = 0;
  int fImageCount = 0, fTIFF_ImageCount = 0, fGIF_ImageCount = 0, fAVI_FrameCount = 0, fMEDIAFILE_FrameCount = 0;
  bool fGetThumbnail = false, fJPEG_GetExifThumbnail = false, fRAW_GetExifThumbnail = false;
  bool fEnableAdjustOrientation = false;
  int fTIFF_Orientation = 1, fEXIF_Orientation = 0;
  double fEXIF_XResolution = 0, fEXIF_YResolution = 0;
  double fTracked[kEXIFTrackedCount] = {};
  std::unique_ptr<TPxImagingAnnot> fImagingAnnot;
};

}  // namespace pav
