// TPxIOParams::GetProperty / SetProperty: every field of the record read and written as text by
// its upper-case key, so that settings held as text can be applied without knowing the layout.
#include <cmath>
#include <cstdio>
#include <functional>

#include "imagecore/container/text_routines.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

using Getter = std::function<std::string(const TPxIOParams&)>;
using Setter = std::function<void(TPxIOParams&, const std::string&)>;
struct Key {
  const char* name;
  Getter get;
  Setter set;  // empty: read only
};

std::string Int(std::int64_t v) { return std::to_string(v); }
std::string Real(double v) { return PxFloatToStrDotA(v); }
std::string Bool(bool v) { return v ? "1" : "0"; }
std::string Colour(const TRGB& c) { return Int(c.r) + "," + Int(c.g) + "," + Int(c.b); }
int ParseInt(const std::string& s, int fallback) { return static_cast<int>(PxStrToIntDefA(s, fallback)); }
double ParseReal(const std::string& s, double fallback) { return PxStrToFloatDefA(s, fallback); }
bool ParseBool(const std::string& s) {
  const std::string u = PxUpperCaseA(s);
  return u == "1" || u == "TRUE" || u == "T";
}
TRGB ParseColour(const std::string& s) {
  int v[3] = {0, 0, 0};
  std::size_t p = 0;
  for (int i = 0; i < 3 && p <= s.size(); ++i) {
    const auto q = s.find(',', p);
    v[i] = std::clamp(ParseInt(PxTrimA(s.substr(p, q == std::string::npos ? std::string::npos : q - p)), 0), 0, 255);
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return TRGB{std::uint8_t(v[2]), std::uint8_t(v[1]), std::uint8_t(v[0])};
}

// Days since 1899-12-30 <-> yyyy-mm-dd (the same form in every locale).
std::string DateText(double days) {
  const auto z0 = static_cast<std::int64_t>(std::floor(days)) - 25569 + 719468;
  const std::int64_t era = (z0 >= 0 ? z0 : z0 - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z0 - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
  char b[32];
  std::snprintf(b, sizeof b, "%04lld-%02u-%02u", y, m, d);
  return b;
}
bool ParseDate(const std::string& s, double& out) {
  int y, m, d;
  char c1, c2;
  if (std::sscanf(s.c_str(), "%d%c%d%c%d", &y, &c1, &m, &c2, &d) != 5 || c1 != c2 || m < 1 || m > 12 || d < 1 || d > 31)
    return false;
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  out = double(std::int64_t(era) * 146097 + doe - 719468 + 25569);
  return true;
}

using P = TPxIOParams;
#define FLD_I(K, F, FB) {K, [](const P& p) { return Int(p.F); }, [](P& p, const std::string& v) { p.F = ParseInt(v, FB); }}
#define FLD_E(K, F, FB) \
  {K, [](const P& p) { return Int(static_cast<int>(p.F)); }, \
   [](P& p, const std::string& v) { p.F = static_cast<decltype(p.F)>(ParseInt(v, FB)); }}
#define FLD_B(K, F) {K, [](const P& p) { return Bool(p.F); }, [](P& p, const std::string& v) { p.F = ParseBool(v); }}
#define FLD_R(K, F, FB) {K, [](const P& p) { return Real(p.F); }, [](P& p, const std::string& v) { p.F = ParseReal(v, FB); }}
#define FLD_C(K, F) {K, [](const P& p) { return Colour(p.F); }, [](P& p, const std::string& v) { p.F = ParseColour(v); }}
#define FLD_S(K, F) {K, [](const P& p) { return p.F; }, [](P& p, const std::string& v) { p.F = v; }}
#define RO(K, EXPR) {K, [](const P& p) { return EXPR; }, nullptr}
#define IDX(K, G) {K, [](const P& p) { return Int(p.G()); }, [](P& p, const std::string& v) { p.SetImageIndex(ParseInt(v, 0)); }}
#define CNT(K, G) {K, [](const P& p) { return Int(p.G()); }, [](P& p, const std::string& v) { p.SetImageCount(ParseInt(v, 0)); }}
#define PROP_B(K, G, S) {K, [](const P& p) { return Bool(p.G()); }, [](P& p, const std::string& v) { p.S(ParseBool(v)); }}
#define TRK(K, N, FB) \
  {K, [](const P& p) { return Real(p.GetEXIFTracked(P::ex##N)); }, \
   [](P& p, const std::string& v) { p.SetEXIFTracked(P::ex##N, ParseReal(v, FB)); }}
#define TRK_I(K, N, FB) \
  {K, [](const P& p) { return Int(static_cast<int>(p.GetEXIFTracked(P::ex##N))); }, \
   [](P& p, const std::string& v) { p.SetEXIFTracked(P::ex##N, ParseInt(v, FB)); }}
#define ARR_I(K, F, I) {K, [](const P& p) { return Int(p.F[I]); }, [](P& p, const std::string& v) { p.F[I] = ParseInt(v, 0); }}
#define ARR_R(K, F, I) {K, [](const P& p) { return Real(p.F[I]); }, [](P& p, const std::string& v) { p.F[I] = ParseReal(v, 0); }}

const char* const kCompression[] = {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW",
                                    "OLDJPEG",      "JPEG",    "PACKBITS", "ZIP",    "DEFLATE"};
const char* const kPhotometric[] = {"WB", "BW", "RGB", "RGBPAL", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"};

const std::vector<Key>& Keys() {
  static const std::vector<Key> k = {
      RO("FILENAME", p.FileName),
      RO("FILETYPESTR", p.FileTypeStr()),
      RO("FILETYPE", Int(p.FileType)),
      FLD_I("BITSPERSAMPLE", BitsPerSample, 8),
      FLD_I("SAMPLESPERPIXEL", SamplesPerPixel, 8),
      FLD_I("WIDTH", Width, 1),
      FLD_I("HEIGHT", Height, 1),
      {"DPIX", [](const P& p) { return Int(p.DpiX()); }, [](P& p, const std::string& v) { p.SetDpiX(ParseInt(v, 1)); }},
      {"DPIY", [](const P& p) { return Int(p.DpiY()); }, [](P& p, const std::string& v) { p.SetDpiY(ParseInt(v, 1)); }},
      RO("COLORMAPCOUNT", Int(p.ColorMapCount())),
      FLD_B("ISNATIVEPIXELFORMAT", IsNativePixelFormat),
      PROP_B("ENABLEADJUSTORIENTATION", EnableAdjustOrientation, SetEnableAdjustOrientation),
      {"ABORTING", [](const P& p) { return Bool(p.ImageIO() && p.ImageIO()->Aborting()); },
       [](P& p, const std::string& v) {
         if (p.ImageIO()) p.ImageIO()->SetAborting(ParseBool(v));
       }},
      RO("TIFF_COMPRESSIONSTR", std::string(p.TIFF_Compression < 11 ? kCompression[p.TIFF_Compression] : "UNKNOWN")),
      FLD_E("TIFF_COMPRESSION", TIFF_Compression, 0),
      IDX("TIFF_IMAGEINDEX", TIFF_ImageIndex),
      FLD_I("TIFF_SUBINDEX", TIFF_SubIndex, 0),
      RO("TIFF_IMAGECOUNT", Int(p.TIFF_ImageCount())),
      FLD_I("TIFF_JPEGQUALITY", TIFF_JPEGQuality, 0),
      FLD_I("TIFF_ZIPCOMPRESSION", TIFF_ZIPCompression, 0),
      FLD_I("TIFF_STRIPCOUNT", TIFF_StripCount, 0),
      RO("TIFF_PHOTOMETINTEPRETSTR",
         std::string(p.TIFF_PhotometInterpret < 8 ? kPhotometric[p.TIFF_PhotometInterpret] : "")),
      FLD_E("TIFF_PHOTOMETINTEPRET", TIFF_PhotometInterpret, 0),
      FLD_I("TIFF_PLANARCONF", TIFF_PlanarConf, 0),
      FLD_I("TIFF_NEWSUBFILETYPE", TIFF_NewSubfileType, 0),
      FLD_I("TIFF_XPOS", TIFF_XPos, 0),
      FLD_I("TIFF_YPOS", TIFF_YPos, 0),
      FLD_I("TIFF_GETTILE", TIFF_GetTile, -1),
      FLD_S("TIFF_DOCUMENTNAME", TIFF_DocumentName),
      FLD_S("TIFF_IMAGEDESCRIPTION", TIFF_ImageDescription),
      FLD_S("TIFF_PAGENAME", TIFF_PageName),
      FLD_I("TIFF_PAGENUMBER", TIFF_PageNumber, 0),
      FLD_I("TIFF_PAGECOUNT", TIFF_PageCount, 0),
      FLD_E("TIFF_JPEGCOLORSPACE", TIFF_JPEGColorSpace, 0),
      FLD_I("TIFF_FILLORDER", TIFF_FillOrder, 1),
      {"TIFF_ORIENTATION", [](const P& p) { return Int(p.TIFF_Orientation()); },
       [](P& p, const std::string& v) { p.SetTIFF_Orientation(ParseInt(v, 1)); }},
      FLD_B("TIFF_ENABLEADJUSTORIENTATION", TIFF_EnableAdjustOrientation),
      FLD_E("TIFF_BYTEORDER", TIFF_ByteOrder, 1),
      IDX("DCX_IMAGEINDEX", DCX_ImageIndex),
      CNT("AVI_FRAMECOUNT", AVI_FrameCount),
      FLD_R("AVI_FRAMEDELAYTIME", AVI_FrameDelayTime, 0),
      FLD_S("GIF_VERSION", GIF_Version),
      IDX("GIF_IMAGEINDEX", GIF_ImageIndex),
      RO("GIF_IMAGECOUNT", Int(p.GIF_ImageCount())),
      FLD_I("GIF_XPOS", GIF_XPos, 0),
      FLD_I("GIF_YPOS", GIF_YPos, 0),
      FLD_I("GIF_DELAYTIME", GIF_DelayTime, 0),
      FLD_B("GIF_TRANSPARENT", GIF_FlagTranspColor),
      FLD_C("GIF_TRANSPCOLOR", GIF_TranspColor),
      FLD_B("GIF_INTERLACED", GIF_Interlaced),
      FLD_I("GIF_WINWIDTH", GIF_WinWidth, 0),
      FLD_I("GIF_WINHEIGHT", GIF_WinHeight, 0),
      FLD_C("GIF_BACKGROUND", GIF_Background),
      FLD_I("GIF_RATIO", GIF_Ratio, 0),
      FLD_E("JPEG_COLORSPACE", JPEG_ColorSpace, 0),
      FLD_I("JPEG_QUALITY", JPEG_Quality, 0),
      FLD_E("JPEG_DCTMETHOD", JPEG_DCTMethod, 0),
      FLD_B("JPEG_OPTIMALHUFFMAN", JPEG_OptimalHuffman),
      FLD_I("JPEG_SMOOTH", JPEG_Smooth, 0),
      FLD_B("JPEG_PROGRESSIVE", JPEG_Progressive),
      FLD_I("JPEG_SCALE_USED", JPEG_Scale_Used, 0),
      FLD_E("JPEG_SCALE", JPEG_Scale, 0),
      FLD_B("JPEG_ENABLEADJUSTORIENTATION", JPEG_EnableAdjustOrientation),
      PROP_B("JPEG_GETEXIFTHUMBNAIL", JPEG_GetExifThumbnail, SetJPEG_GetExifThumbnail),
      FLD_I("JPEG_WARNINGTOT", JPEG_WarningTot, 0),
      FLD_I("JPEG_WARNINGCODE", JPEG_WarningCode, 0),
      FLD_I("JPEG_ORIGINALWIDTH", OriginalWidth, 0),
      FLD_I("JPEG_ORIGINALHEIGHT", OriginalHeight, 0),
      FLD_I("ORIGINALWIDTH", OriginalWidth, 0),
      FLD_I("ORIGINALHEIGHT", OriginalHeight, 0),
      FLD_E("JPEG_CROMASUBSAMPLING", JPEG_CromaSubsampling, 1),
      FLD_I("PCX_VERSION", PCX_Version, 0),
      FLD_E("PCX_COMPRESSION", PCX_Compression, 0),
      FLD_E("BMP_VERSION", BMP_Version, 0),
      FLD_E("BMP_COMPRESSION", BMP_Compression, 0),
      FLD_B("BMP_HANDLETRANSPARENCY", BMP_HandleTransparency),
      FLD_E("BMPRAW_CHANNELORDER", BMPRAW_ChannelOrder, 0),
      FLD_E("BMPRAW_PLANES", BMPRAW_Planes, 0),
      FLD_I("BMPRAW_ROWALIGN", BMPRAW_RowAlign, 8),
      FLD_I("BMPRAW_HEADERSIZE", BMPRAW_HeaderSize, 0),
      FLD_E("BMPRAW_DATAFORMAT", BMPRAW_DataFormat, 0),
      IDX("ICO_IMAGEINDEX", ICO_ImageIndex),
      FLD_C("ICO_BACKGROUND", ICO_Background),
      IDX("CUR_IMAGEINDEX", CUR_ImageIndex),
      FLD_I("CUR_XHOTSPOT", CUR_XHotSpot, 0),
      FLD_I("CUR_YHOTSPOT", CUR_YHotSpot, 0),
      FLD_C("CUR_BACKGROUND", CUR_Background),
      FLD_B("PNG_INTERLACED", PNG_Interlaced),
      FLD_C("PNG_BACKGROUND", PNG_Background),
      FLD_E("PNG_FILTER", PNG_Filter, 0),
      FLD_I("PNG_COMPRESSION", PNG_Compression, 1),
      FLD_B("PSD_LOADLAYERS", PSD_LoadLayers),
      FLD_B("PSD_REPLACELAYERS", PSD_ReplaceLayers),
      RO("PSD_HASPREMULTIPLIEDALPHA", Bool(p.PSD_HasPremultipliedAlpha)),
      FLD_R("HDP_IMAGEQUALITY", HDP_ImageQuality, 0.9),
      FLD_B("HDP_LOSSLESS", HDP_Lossless),
      FLD_I("TGA_XPOS", TGA_XPos, 0),
      FLD_I("TGA_YPOS", TGA_YPos, 0),
      FLD_B("TGA_COMPRESSED", TGA_Compressed),
      FLD_S("TGA_DESCRIPTOR", TGA_Descriptor),
      FLD_S("TGA_AUTHOR", TGA_Author),
      {"TGA_DATE", [](const P& p) { return DateText(p.TGA_Date); },
       [](P& p, const std::string& v) {
         double d;
         if (ParseDate(v, d)) p.TGA_Date = d;
       }},
      FLD_S("TGA_IMAGENAME", TGA_ImageName),
      FLD_C("TGA_BACKGROUND", TGA_Background),
      FLD_R("TGA_ASPECTRATIO", TGA_AspectRatio, 0),
      FLD_R("TGA_GAMMA", TGA_Gamma, 0),
      FLD_B("TGA_GRAYLEVEL", TGA_GrayLevel),
      FLD_E("J2000_COLORSPACE", J2000_ColorSpace, 0),
      FLD_R("J2000_RATE", J2000_Rate, 0),
      FLD_E("J2000_SCALABLEBY", J2000_ScalableBy, 0),
      FLD_I("PS_PAPERWIDTH", PS_PaperWidth, 595),
      FLD_I("PS_PAPERHEIGHT", PS_PaperHeight, 842),
      FLD_E("PS_COMPRESSION", PS_Compression, 0),
      FLD_S("PS_TITLE", PS_Title),
      FLD_I("PDF_PAPERWIDTH", PDF_PaperWidth, 595),
      FLD_I("PDF_PAPERHEIGHT", PDF_PaperHeight, 842),
      FLD_E("PDF_COMPRESSION", PDF_Compression, 0),
      FLD_S("PDF_TITLE", PDF_Title),
      FLD_S("PDF_AUTHOR", PDF_Author),
      FLD_S("PDF_SUBJECT", PDF_Subject),
      FLD_S("PDF_KEYWORDS", PDF_Keywords),
      FLD_S("PDF_CREATOR", PDF_Creator),
      FLD_S("PDF_PRODUCER", PDF_Producer),
      FLD_B("EXIF_HASEXIF", EXIF_HasEXIFData),
      FLD_S("EXIF_IMAGEDESCRIPTION", EXIF_ImageDescription),
      FLD_S("EXIF_MAKE", EXIF_Make),
      FLD_S("EXIF_MODEL", EXIF_Model),
      {"EXIF_ORIENTATION", [](const P& p) { return Int(p.EXIF_Orientation()); },
       [](P& p, const std::string& v) { p.SetEXIF_Orientation(ParseInt(v, 0)); }},
      {"EXIF_XRESOLUTION", [](const P& p) { return Real(p.EXIF_XResolution()); },
       [](P& p, const std::string& v) { p.SetEXIF_XResolution(ParseReal(v, 0)); }},
      {"EXIF_YRESOLUTION", [](const P& p) { return Real(p.EXIF_YResolution()); },
       [](P& p, const std::string& v) { p.SetEXIF_YResolution(ParseReal(v, 0)); }},
      FLD_I("EXIF_RESOLUTIONUNIT", EXIF_ResolutionUnit, 0),
      FLD_S("EXIF_SOFTWARE", EXIF_Software),
      FLD_S("EXIF_DATETIME", EXIF_DateTime),
      FLD_S("EXIF_COPYRIGHT", EXIF_Copyright),
      TRK("EXIF_EXPOSURETIME", ExposureTime, 0),
      TRK("EXIF_FNUMBER", FNumber, -1),
      TRK_I("EXIF_EXPOSUREPROGRAM", ExposureProgram, -1),
      FLD_S("EXIF_EXIFVERSION", EXIF_ExifVersion),
      FLD_S("EXIF_DATETIMEORIGINAL", EXIF_DateTimeOriginal),
      FLD_S("EXIF_DATETIMEDIGITIZED", EXIF_DateTimeDigitized),
      TRK("EXIF_COMPRESSEDBITSPERPIXEL", CompressedBitsPerPixel, 0),
      TRK("EXIF_SHUTTERSPEEDVALUE", ShutterSpeedValue, -1),
      TRK("EXIF_APERTUREVALUE", ApertureValue, -1),
      TRK("EXIF_BRIGHTNESSVALUE", BrightnessValue, -1000),
      TRK("EXIF_EXPOSUREBIASVALUE", ExposureBiasValue, -1000),
      TRK("EXIF_MAXAPERTUREVALUE", MaxApertureValue, -1000),
      TRK("EXIF_SUBJECTDISTANCE", SubjectDistance, -1),
      TRK_I("EXIF_METERINGMODE", MeteringMode, -1),
      TRK_I("EXIF_LIGHTSOURCE", LightSource, -1),
      TRK_I("EXIF_FLASH", Flash, -1),
      TRK("EXIF_FOCALLENGTH", FocalLength, -1),
      FLD_S("EXIF_SUBSECTIME", EXIF_SubsecTime),
      FLD_S("EXIF_SUBSECTIMEORIGINAL", EXIF_SubsecTimeOriginal),
      FLD_S("EXIF_SUBSECTIMEDIGITIZED", EXIF_SubsecTimeDigitized),
      FLD_S("EXIF_FLASHPIXVERSION", EXIF_FlashPixVersion),
      TRK_I("EXIF_COLORSPACE", ColorSpace, -1),
      TRK_I("EXIF_EXIFIMAGEWIDTH", ExifImageWidth, 0),
      TRK_I("EXIF_EXIFIMAGEHEIGHT", ExifImageHeight, 0),
      FLD_S("EXIF_RELATEDSOUNDFILE", EXIF_RelatedSoundFile),
      TRK("EXIF_FOCALPLANEXRESOLUTION", FocalPlaneXResolution, -1),
      TRK("EXIF_FOCALPLANEYRESOLUTION", FocalPlaneYResolution, -1),
      TRK_I("EXIF_FOCALPLANERESOLUTIONUNIT", FocalPlaneResolutionUnit, -1),
      TRK("EXIF_EXPOSUREINDEX", ExposureIndex, -1),
      TRK_I("EXIF_SENSINGMETHOD", SensingMethod, -1),
      TRK_I("EXIF_FILESOURCE", FileSource, -1),
      TRK_I("EXIF_SCENETYPE", SceneType, -1),
      FLD_S("EXIF_USERCOMMENT", EXIF_UserComment),
      FLD_S("EXIF_USERCOMMENTCODE", EXIF_UserCommentCode),
      FLD_I("EXIF_EXPOSUREMODE", EXIF_ExposureMode, -1),
      FLD_I("EXIF_WHITEBALANCE", EXIF_WhiteBalance, -1),
      FLD_R("EXIF_DIGITALZOOMRATIO", EXIF_DigitalZoomRatio, -1),
      FLD_I("EXIF_FOCALLENGTHIN35MMFILM", EXIF_FocalLengthIn35mmFilm, -1),
      FLD_I("EXIF_SCENECAPTURETYPE", EXIF_SceneCaptureType, -1),
      FLD_I("EXIF_GAINCONTROL", EXIF_GainControl, -1),
      FLD_I("EXIF_CONTRAST", EXIF_Contrast, -1),
      FLD_I("EXIF_SATURATION", EXIF_Saturation, -1),
      FLD_I("EXIF_SHARPNESS", EXIF_Sharpness, -1),
      FLD_I("EXIF_SUBJECTDISTANCERANGE", EXIF_SubjectDistanceRange, -1),
      FLD_S("EXIF_IMAGEUNIQUEID", EXIF_ImageUniqueID),
      FLD_S("EXIF_ARTIST", EXIF_Artist),
      ARR_I("EXIF_ISOSPEEDRATINGS0", EXIF_ISOSpeedRatings, 0),
      ARR_I("EXIF_ISOSPEEDRATINGS1", EXIF_ISOSpeedRatings, 1),
      FLD_I("EXIF_XPRATING", EXIF_XPRating, -1),
      FLD_S("EXIF_XPTITLE", EXIF_XPTitle),
      FLD_S("EXIF_XPCOMMENT", EXIF_XPComment),
      FLD_S("EXIF_XPAUTHOR", EXIF_XPAuthor),
      FLD_S("EXIF_XPKEYWORDS", EXIF_XPKeywords),
      FLD_S("EXIF_XPSUBJECT", EXIF_XPSubject),
      ARR_R("EXIF_WHITEPOINT0", EXIF_WhitePoint, 0),
      ARR_R("EXIF_WHITEPOINT1", EXIF_WhitePoint, 1),
      ARR_R("EXIF_YCBCRCOEFFICIENTS0", EXIF_YCbCrCoefficients, 0),
      ARR_R("EXIF_YCBCRCOEFFICIENTS1", EXIF_YCbCrCoefficients, 1),
      ARR_R("EXIF_YCBCRCOEFFICIENTS2", EXIF_YCbCrCoefficients, 2),
      FLD_I("EXIF_YCBCRPOSITIONING", EXIF_YCbCrPositioning, 0),
      FLD_S("EXIF_GPSVERSIONID", EXIF_GPSVersionID),
      {"EXIF_GPSLATITUDE", [](const P& p) { return Real(p.EXIF_GPSLatitude()); },
       [](P& p, const std::string& v) { p.SetEXIF_GPSLatitude(ParseReal(v, 0)); }},
      FLD_S("EXIF_GPSLATITUDEREF", EXIF_GPSLatitudeRef),
      FLD_R("EXIF_GPSLATITUDEDEGREES", EXIF_GPSLatitudeDegrees, 0),
      FLD_R("EXIF_GPSLATITUDEMINUTES", EXIF_GPSLatitudeMinutes, 0),
      FLD_R("EXIF_GPSLATITUDESECONDS", EXIF_GPSLatitudeSeconds, 0),
      {"EXIF_GPSLONGITUDE", [](const P& p) { return Real(p.EXIF_GPSLongitude()); },
       [](P& p, const std::string& v) { p.SetEXIF_GPSLongitude(ParseReal(v, 0)); }},
      FLD_S("EXIF_GPSLONGITUDEREF", EXIF_GPSLongitudeRef),
      FLD_R("EXIF_GPSLONGITUDEDEGREES", EXIF_GPSLongitudeDegrees, 0),
      FLD_R("EXIF_GPSLONGITUDEMINUTES", EXIF_GPSLongitudeMinutes, 0),
      FLD_R("EXIF_GPSLONGITUDESECONDS", EXIF_GPSLongitudeSeconds, 0),
      FLD_S("EXIF_GPSALTITUDEREF", EXIF_GPSAltitudeRef),
      FLD_R("EXIF_GPSALTITUDE", EXIF_GPSAltitude, 0),
      FLD_R("EXIF_GPSTIMESTAMPHOUR", EXIF_GPSTimeStampHour, 0),
      FLD_R("EXIF_GPSTIMESTAMPMINUTE", EXIF_GPSTimeStampMinute, 0),
      FLD_R("EXIF_GPSTIMESTAMPSECOND", EXIF_GPSTimeStampSecond, 0),
      FLD_S("EXIF_GPSSATELLITES", EXIF_GPSSatellites),
      FLD_S("EXIF_GPSSTATUS", EXIF_GPSStatus),
      FLD_S("EXIF_GPSMEASUREMODE", EXIF_GPSMeasureMode),
      FLD_R("EXIF_GPSDOP", EXIF_GPSDOP, 0),
      FLD_S("EXIF_GPSSPEEDREF", EXIF_GPSSpeedRef),
      FLD_R("EXIF_GPSSPEED", EXIF_GPSSpeed, 0),
      FLD_S("EXIF_GPSTRACKREF", EXIF_GPSTrackRef),
      FLD_R("EXIF_GPSTRACK", EXIF_GPSTrack, 0),
      FLD_S("EXIF_GPSIMGDIRECTIONREF", EXIF_GPSImgDirectionRef),
      FLD_R("EXIF_GPSIMGDIRECTION", EXIF_GPSImgDirection, 0),
      FLD_S("EXIF_GPSMAPDATUM", EXIF_GPSMapDatum),
      FLD_S("EXIF_GPSDESTLATITUDEREF", EXIF_GPSDestLatitudeRef),
      FLD_R("EXIF_GPSDESTLATITUDEDEGREES", EXIF_GPSDestLatitudeDegrees, 0),
      FLD_R("EXIF_GPSDESTLATITUDEMINUTES", EXIF_GPSDestLatitudeMinutes, 0),
      FLD_R("EXIF_GPSDESTLATITUDESECONDS", EXIF_GPSDestLatitudeSeconds, 0),
      FLD_S("EXIF_GPSDESTLONGITUDEREF", EXIF_GPSDestLongitudeRef),
      FLD_R("EXIF_GPSDESTLONGITUDEDEGREES", EXIF_GPSDestLongitudeDegrees, 0),
      FLD_R("EXIF_GPSDESTLONGITUDEMINUTES", EXIF_GPSDestLongitudeMinutes, 0),
      FLD_R("EXIF_GPSDESTLONGITUDESECONDS", EXIF_GPSDestLongitudeSeconds, 0),
      FLD_S("EXIF_GPSDESTBEARINGREF", EXIF_GPSDestBearingRef),
      FLD_R("EXIF_GPSDESTBEARING", EXIF_GPSDestBearing, 0),
      FLD_S("EXIF_GPSDESTDISTANCEREF", EXIF_GPSDestDistanceRef),
      FLD_R("EXIF_GPSDESTDISTANCE", EXIF_GPSDestDistance, 0),
      FLD_S("EXIF_GPSDATESTAMP", EXIF_GPSDateStamp),
      FLD_B("RAW_HALFSIZE", RAW_HalfSize),
      FLD_R("RAW_GAMMA", RAW_Gamma, 0),
      FLD_R("RAW_BRIGHT", RAW_Bright, 0),
      FLD_R("RAW_REDSCALE", RAW_RedScale, 0),
      FLD_R("RAW_BLUESCALE", RAW_BlueScale, 0),
      FLD_B("RAW_QUICKINTERPOLATE", RAW_QuickInterpolate),
      FLD_B("RAW_USEAUTOWB", RAW_UseAutoWB),
      FLD_B("RAW_USECAMERAWB", RAW_UseCameraWB),
      FLD_B("RAW_FOURCOLORRGB", RAW_FourColorRGB),
      FLD_S("RAW_CAMERA", RAW_Camera),
      PROP_B("RAW_GETEXIFTHUMBNAIL", RAW_GetExifThumbnail, SetRAW_GetExifThumbnail),
      FLD_B("RAW_AUTOADJUSTCOLORS", RAW_AutoAdjustColors),
      FLD_S("RAW_EXTRAPARAMS", RAW_ExtraParams),
      CNT("MEDIAFILE_FRAMECOUNT", MEDIAFILE_FrameCount),
      FLD_R("MEDIAFILE_FRAMEDELAYTIME", MEDIAFILE_FrameDelayTime, 0),
      IDX("IMAGEINDEX", ImageIndex),
      CNT("IMAGECOUNT", ImageCount),
      PROP_B("GETTHUMBNAIL", GetThumbnail, SetGetThumbnail),
      FLD_B("ISRESOURCE", IsResource),
      FLD_S("XMP_INFO", XMP_Info),
  };
  return k;
}

std::string CleanKey(const std::string& s) {
  std::string k;
  for (unsigned char c : s) {
    if (c < 32 || c == 127) continue;
    k += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
  }
  return k;
}

const Key* Find(const std::string& k) {
  for (const auto& e : Keys())
    if (k == e.name) return &e;
  return nullptr;
}

constexpr const char kPalette[] = "COLORMAPITEM";

}  // namespace

std::string TPxIOParams::GetProperty(const std::string& Prop) const {
  const std::string k = CleanKey(Prop);
  if (k.compare(0, 12, kPalette) == 0) {
    const auto i = PxStrToIntDefA(k.substr(12), 0);
    return i >= 0 && i < ColorMapCount() ? Colour(ColorMap[static_cast<std::size_t>(i)]) : std::string();
  }
  const Key* e = Find(k);
  return e ? e->get(*this) : std::string("INVALID PROPERTY");
}

void TPxIOParams::SetProperty(const std::string& Prop, const std::string& Value) {
  const std::string k = CleanKey(Prop);
  std::string v;
  for (unsigned char c : Value)
    if (c >= 32 && c != 127) v += static_cast<char>(c);
  if (k.compare(0, 12, kPalette) == 0) {
    const auto i = PxStrToIntDefA(k.substr(12), 0);
    if (i >= 0 && i < ColorMapCount()) ColorMap[static_cast<std::size_t>(i)] = ParseColour(v);
    return;
  }
  if (const Key* e = Find(k); e && e->set) e->set(*this, v);
}

}  // namespace pav
