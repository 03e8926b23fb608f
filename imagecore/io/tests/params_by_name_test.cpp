// Parameters by name: every key of the record read and written as text, as one table; the key
// and value clean-up, fallbacks and coupled fields.
#include <gtest/gtest.h>

#include <algorithm>

#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"

namespace pav {
namespace {

// One key of the record with the text written to it and the text expected back. The two differ
// where the value is normalised on the way through the field.
struct Row {
  // Kept in upper case; the test lowers it for writing and uses it unchanged for reading.
  const char* key;
  // A null also steers the test: such a row gets a trial write that must have no effect.
  const char* in;   // null: read only
  // Not looked at when in is null, so read-only rows leave it null too.
  const char* out;  // what GetProperty gives after SetProperty(in)
};
// The inputs show the conversions: "true" is read back as "1", a decimal comma as a point ("2,8"
// gives "2.8"), and a colour with two numbers gets 0 for the third ("255, 128" gives "255,128,0").
// Text rows contain a two-byte UTF-8 character, so a lost or converted byte shows up. The rows are
// applied from top to bottom to one record, and some keys share a field, so a value may be
// overwritten by a later row. A new key needs a row here to be covered.
const Row kRows[] = {
    {"FILENAME", nullptr, nullptr},
    {"FILETYPESTR", nullptr, nullptr},
    {"FILETYPE", nullptr, nullptr},
    {"BITSPERSAMPLE", "7", "7"},
    {"SAMPLESPERPIXEL", "7", "7"},
    {"WIDTH", "7", "7"},
    {"HEIGHT", "7", "7"},
    {"DPIX", "300", "300"},
    {"DPIY", "150", "150"},
    {"COLORMAPCOUNT", nullptr, nullptr},
    {"ISNATIVEPIXELFORMAT", "true", "1"},
    {"ENABLEADJUSTORIENTATION", "true", "1"},
    {"ABORTING", "1", "1"},
    {"TIFF_COMPRESSIONSTR", nullptr, nullptr},
    {"TIFF_COMPRESSION", "2", "2"},
    {"TIFF_IMAGEINDEX", "7", "7"},
    {"TIFF_SUBINDEX", "7", "7"},
    {"TIFF_IMAGECOUNT", nullptr, nullptr},
    {"TIFF_JPEGQUALITY", "7", "7"},
    {"TIFF_ZIPCOMPRESSION", "7", "7"},
    {"TIFF_STRIPCOUNT", "7", "7"},
    {"TIFF_PHOTOMETINTEPRETSTR", nullptr, nullptr},
    {"TIFF_PHOTOMETINTEPRET", "2", "2"},
    {"TIFF_PLANARCONF", "7", "7"},
    {"TIFF_NEWSUBFILETYPE", "7", "7"},
    {"TIFF_XPOS", "7", "7"},
    {"TIFF_YPOS", "7", "7"},
    {"TIFF_GETTILE", "7", "7"},
    {"TIFF_DOCUMENTNAME", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"TIFF_IMAGEDESCRIPTION", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"TIFF_PAGENAME", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"TIFF_PAGENUMBER", "7", "7"},
    {"TIFF_PAGECOUNT", "7", "7"},
    {"TIFF_JPEGCOLORSPACE", "2", "2"},
    {"TIFF_FILLORDER", "7", "7"},
    {"TIFF_ORIENTATION", "6", "6"},
    {"TIFF_ENABLEADJUSTORIENTATION", "true", "1"},
    {"TIFF_BYTEORDER", "2", "2"},
    {"DCX_IMAGEINDEX", "7", "7"},
    {"AVI_FRAMECOUNT", "7", "7"},
    {"AVI_FRAMEDELAYTIME", "2,8", "2.8"},
    {"GIF_VERSION", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"GIF_IMAGEINDEX", "7", "7"},
    {"GIF_IMAGECOUNT", nullptr, nullptr},
    {"GIF_XPOS", "7", "7"},
    {"GIF_YPOS", "7", "7"},
    {"GIF_DELAYTIME", "7", "7"},
    {"GIF_TRANSPARENT", "true", "1"},
    {"GIF_TRANSPCOLOR", "255, 128", "255,128,0"},
    {"GIF_INTERLACED", "true", "1"},
    {"GIF_WINWIDTH", "7", "7"},
    {"GIF_WINHEIGHT", "7", "7"},
    {"GIF_BACKGROUND", "255, 128", "255,128,0"},
    {"GIF_RATIO", "7", "7"},
    {"JPEG_COLORSPACE", "2", "2"},
    {"JPEG_QUALITY", "7", "7"},
    {"JPEG_DCTMETHOD", "2", "2"},
    {"JPEG_OPTIMALHUFFMAN", "true", "1"},
    {"JPEG_SMOOTH", "7", "7"},
    {"JPEG_PROGRESSIVE", "true", "1"},
    {"JPEG_SCALE_USED", "7", "7"},
    {"JPEG_SCALE", "2", "2"},
    {"JPEG_ENABLEADJUSTORIENTATION", "true", "1"},
    {"JPEG_GETEXIFTHUMBNAIL", "true", "1"},
    {"JPEG_WARNINGTOT", "7", "7"},
    {"JPEG_WARNINGCODE", "7", "7"},
    {"JPEG_ORIGINALWIDTH", "7", "7"},
    {"JPEG_ORIGINALHEIGHT", "7", "7"},
    {"ORIGINALWIDTH", "7", "7"},
    {"ORIGINALHEIGHT", "7", "7"},
    {"JPEG_CROMASUBSAMPLING", "2", "2"},
    {"PCX_VERSION", "7", "7"},
    {"PCX_COMPRESSION", "2", "2"},
    {"BMP_VERSION", "2", "2"},
    {"BMP_COMPRESSION", "2", "2"},
    {"BMP_HANDLETRANSPARENCY", "true", "1"},
    {"BMPRAW_CHANNELORDER", "2", "2"},
    {"BMPRAW_PLANES", "2", "2"},
    {"BMPRAW_ROWALIGN", "7", "7"},
    {"BMPRAW_HEADERSIZE", "7", "7"},
    {"BMPRAW_DATAFORMAT", "2", "2"},
    {"ICO_IMAGEINDEX", "7", "7"},
    {"ICO_BACKGROUND", "255, 128", "255,128,0"},
    {"CUR_IMAGEINDEX", "7", "7"},
    {"CUR_XHOTSPOT", "7", "7"},
    {"CUR_YHOTSPOT", "7", "7"},
    {"CUR_BACKGROUND", "255, 128", "255,128,0"},
    {"PNG_INTERLACED", "true", "1"},
    {"PNG_BACKGROUND", "255, 128", "255,128,0"},
    {"PNG_FILTER", "2", "2"},
    {"PNG_COMPRESSION", "7", "7"},
    {"PSD_LOADLAYERS", "true", "1"},
    {"PSD_REPLACELAYERS", "true", "1"},
    {"PSD_HASPREMULTIPLIEDALPHA", nullptr, nullptr},
    {"HDP_IMAGEQUALITY", "2,8", "2.8"},
    {"HDP_LOSSLESS", "true", "1"},
    {"TGA_XPOS", "7", "7"},
    {"TGA_YPOS", "7", "7"},
    {"TGA_COMPRESSED", "true", "1"},
    {"TGA_DESCRIPTOR", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"TGA_AUTHOR", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"TGA_DATE", "2024-01-02", "2024-01-02"},
    {"TGA_IMAGENAME", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"TGA_BACKGROUND", "255, 128", "255,128,0"},
    {"TGA_ASPECTRATIO", "2,8", "2.8"},
    {"TGA_GAMMA", "2,8", "2.8"},
    {"TGA_GRAYLEVEL", "true", "1"},
    {"J2000_COLORSPACE", "2", "2"},
    {"J2000_RATE", "2,8", "2.8"},
    {"J2000_SCALABLEBY", "2", "2"},
    {"PS_PAPERWIDTH", "7", "7"},
    {"PS_PAPERHEIGHT", "7", "7"},
    {"PS_COMPRESSION", "2", "2"},
    {"PS_TITLE", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"PDF_PAPERWIDTH", "7", "7"},
    {"PDF_PAPERHEIGHT", "7", "7"},
    {"PDF_COMPRESSION", "2", "2"},
    {"PDF_TITLE", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"PDF_AUTHOR", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"PDF_SUBJECT", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"PDF_KEYWORDS", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"PDF_CREATOR", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"PDF_PRODUCER", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_HASEXIF", "true", "1"},
    {"EXIF_IMAGEDESCRIPTION", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_MAKE", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_MODEL", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_ORIENTATION", "3", "3"},
    {"EXIF_XRESOLUTION", "72.5", "72.5"},
    {"EXIF_YRESOLUTION", "96", "96"},
    {"EXIF_RESOLUTIONUNIT", "7", "7"},
    {"EXIF_SOFTWARE", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_DATETIME", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_COPYRIGHT", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_EXPOSURETIME", "2,8", "2.8"},
    {"EXIF_FNUMBER", "2,8", "2.8"},
    {"EXIF_EXPOSUREPROGRAM", "7", "7"},
    {"EXIF_EXIFVERSION", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_DATETIMEORIGINAL", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_DATETIMEDIGITIZED", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_COMPRESSEDBITSPERPIXEL", "2,8", "2.8"},
    {"EXIF_SHUTTERSPEEDVALUE", "2,8", "2.8"},
    {"EXIF_APERTUREVALUE", "2,8", "2.8"},
    {"EXIF_BRIGHTNESSVALUE", "2,8", "2.8"},
    {"EXIF_EXPOSUREBIASVALUE", "2,8", "2.8"},
    {"EXIF_MAXAPERTUREVALUE", "2,8", "2.8"},
    {"EXIF_SUBJECTDISTANCE", "2,8", "2.8"},
    {"EXIF_METERINGMODE", "7", "7"},
    {"EXIF_LIGHTSOURCE", "7", "7"},
    {"EXIF_FLASH", "7", "7"},
    {"EXIF_FOCALLENGTH", "2,8", "2.8"},
    {"EXIF_SUBSECTIME", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_SUBSECTIMEORIGINAL", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_SUBSECTIMEDIGITIZED", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_FLASHPIXVERSION", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_COLORSPACE", "7", "7"},
    {"EXIF_EXIFIMAGEWIDTH", "7", "7"},
    {"EXIF_EXIFIMAGEHEIGHT", "7", "7"},
    {"EXIF_RELATEDSOUNDFILE", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_FOCALPLANEXRESOLUTION", "2,8", "2.8"},
    {"EXIF_FOCALPLANEYRESOLUTION", "2,8", "2.8"},
    {"EXIF_FOCALPLANERESOLUTIONUNIT", "7", "7"},
    {"EXIF_EXPOSUREINDEX", "2,8", "2.8"},
    {"EXIF_SENSINGMETHOD", "7", "7"},
    {"EXIF_FILESOURCE", "7", "7"},
    {"EXIF_SCENETYPE", "7", "7"},
    {"EXIF_USERCOMMENT", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_USERCOMMENTCODE", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_EXPOSUREMODE", "7", "7"},
    {"EXIF_WHITEBALANCE", "7", "7"},
    {"EXIF_DIGITALZOOMRATIO", "2,8", "2.8"},
    {"EXIF_FOCALLENGTHIN35MMFILM", "7", "7"},
    {"EXIF_SCENECAPTURETYPE", "7", "7"},
    {"EXIF_GAINCONTROL", "7", "7"},
    {"EXIF_CONTRAST", "7", "7"},
    {"EXIF_SATURATION", "7", "7"},
    {"EXIF_SHARPNESS", "7", "7"},
    {"EXIF_SUBJECTDISTANCERANGE", "7", "7"},
    {"EXIF_IMAGEUNIQUEID", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_ARTIST", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_ISOSPEEDRATINGS0", "7", "7"},
    {"EXIF_ISOSPEEDRATINGS1", "7", "7"},
    {"EXIF_XPRATING", "7", "7"},
    {"EXIF_XPTITLE", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_XPCOMMENT", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_XPAUTHOR", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_XPKEYWORDS", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_XPSUBJECT", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_WHITEPOINT0", "2,8", "2.8"},
    {"EXIF_WHITEPOINT1", "2,8", "2.8"},
    {"EXIF_YCBCRCOEFFICIENTS0", "2,8", "2.8"},
    {"EXIF_YCBCRCOEFFICIENTS1", "2,8", "2.8"},
    {"EXIF_YCBCRCOEFFICIENTS2", "2,8", "2.8"},
    {"EXIF_YCBCRPOSITIONING", "7", "7"},
    {"EXIF_GPSVERSIONID", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSLATITUDE", "-33.5", "-33.5"},
    {"EXIF_GPSLATITUDEREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSLATITUDEDEGREES", "2,8", "2.8"},
    {"EXIF_GPSLATITUDEMINUTES", "2,8", "2.8"},
    {"EXIF_GPSLATITUDESECONDS", "2,8", "2.8"},
    {"EXIF_GPSLONGITUDE", "151,25", "151.25"},
    {"EXIF_GPSLONGITUDEREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSLONGITUDEDEGREES", "2,8", "2.8"},
    {"EXIF_GPSLONGITUDEMINUTES", "2,8", "2.8"},
    {"EXIF_GPSLONGITUDESECONDS", "2,8", "2.8"},
    {"EXIF_GPSALTITUDEREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSALTITUDE", "2,8", "2.8"},
    {"EXIF_GPSTIMESTAMPHOUR", "2,8", "2.8"},
    {"EXIF_GPSTIMESTAMPMINUTE", "2,8", "2.8"},
    {"EXIF_GPSTIMESTAMPSECOND", "2,8", "2.8"},
    {"EXIF_GPSSATELLITES", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSSTATUS", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSMEASUREMODE", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSDOP", "2,8", "2.8"},
    {"EXIF_GPSSPEEDREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSSPEED", "2,8", "2.8"},
    {"EXIF_GPSTRACKREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSTRACK", "2,8", "2.8"},
    {"EXIF_GPSIMGDIRECTIONREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSIMGDIRECTION", "2,8", "2.8"},
    {"EXIF_GPSMAPDATUM", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSDESTLATITUDEREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSDESTLATITUDEDEGREES", "2,8", "2.8"},
    {"EXIF_GPSDESTLATITUDEMINUTES", "2,8", "2.8"},
    {"EXIF_GPSDESTLATITUDESECONDS", "2,8", "2.8"},
    {"EXIF_GPSDESTLONGITUDEREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSDESTLONGITUDEDEGREES", "2,8", "2.8"},
    {"EXIF_GPSDESTLONGITUDEMINUTES", "2,8", "2.8"},
    {"EXIF_GPSDESTLONGITUDESECONDS", "2,8", "2.8"},
    {"EXIF_GPSDESTBEARINGREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSDESTBEARING", "2,8", "2.8"},
    {"EXIF_GPSDESTDISTANCEREF", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"EXIF_GPSDESTDISTANCE", "2,8", "2.8"},
    {"EXIF_GPSDATESTAMP", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"RAW_HALFSIZE", "true", "1"},
    {"RAW_GAMMA", "2,8", "2.8"},
    {"RAW_BRIGHT", "2,8", "2.8"},
    {"RAW_REDSCALE", "2,8", "2.8"},
    {"RAW_BLUESCALE", "2,8", "2.8"},
    {"RAW_QUICKINTERPOLATE", "true", "1"},
    {"RAW_USEAUTOWB", "true", "1"},
    {"RAW_USECAMERAWB", "true", "1"},
    {"RAW_FOURCOLORRGB", "true", "1"},
    {"RAW_CAMERA", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"RAW_GETEXIFTHUMBNAIL", "true", "1"},
    {"RAW_AUTOADJUSTCOLORS", "true", "1"},
    {"RAW_EXTRAPARAMS", "Text \xC3\xA9", "Text \xC3\xA9"},
    {"MEDIAFILE_FRAMECOUNT", "7", "7"},
    {"MEDIAFILE_FRAMEDELAYTIME", "2,8", "2.8"},
    {"IMAGEINDEX", "7", "7"},
    {"IMAGECOUNT", "7", "7"},
    {"GETTHUMBNAIL", "true", "1"},
    {"ISRESOURCE", "true", "1"},
    {"XMP_INFO", "Text \xC3\xA9", "Text \xC3\xA9"},
};

std::string Lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values other than EOF, which
  // bytes above 127 can be where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Runs the table against a single record without resetting it between rows. Each row is checked
// directly after its own write, so keys that share a field do not disturb one another's result.
TEST(ParamsByName, EveryKeyReadAndWrittenAsText) {
  TImageIO io;
  // A reference into io, not a copy: writes through P change the state that io itself works with.
  TPxIOParams& P = io.Params();
  for (const Row& r : kRows) {
    // Read before the write for two reasons: it shows that the key is known at all, and it gives
    // read-only rows the value they must keep. That value may come from an earlier row, as with
    // the image counts.
    const std::string before = P.GetProperty(r.key);
    EXPECT_NE(before, "INVALID PROPERTY") << r.key;
    if (!r.in) {
      // The write must be ignored quietly. The text is a valid number, so a key that accepted
      // numbers would change and be noticed.
      P.SetProperty(r.key, "12345");
      EXPECT_EQ(P.GetProperty(r.key), before) << r.key << " is read only";
      // Read-only rows have no input or expected text, so the null pointers must not reach the
      // calls below.
      continue;
    }
    // Writing in lower case and reading in upper case covers both spellings with one row.
    P.SetProperty(Lower(r.key), r.in);  // keys are upper-cased
    EXPECT_EQ(P.GetProperty(r.key), r.out) << r.key;
  }
}

// Covers what a table of single keys cannot show: how keys and values are cleaned, which value
// replaces unusable text, and which keys move together. The steps share one record and some build
// on earlier ones, so their order matters.
TEST(ParamsByName, CleanUpFallbacksAndCoupling) {
  TImageIO io;
  TPxIOParams& P = io.Params();
  // Written in lower case and read in upper case, so both must reach the same field.
  P.SetProperty("jpeg_quality", "95");
  EXPECT_EQ(P.GetProperty("JPEG_QUALITY"), "95");
  EXPECT_EQ(P.GetProperty(" jpeg_quality\r\n"), "INVALID PROPERTY");  // the space stays
  // Trailing line-break characters are dropped from a key, while the leading space in the line
  // above makes the key unknown.
  EXPECT_EQ(P.GetProperty("jpeg_quality\r\n"), "95");
  // Control characters are removed from values as well, even in the middle: the digits on both
  // sides of the tab join to 97.
  P.SetProperty("JPEG_QUALITY", "9\t7");
  EXPECT_EQ(P.JPEG_Quality, 97);
  // Text that is not a number does not leave the old value in place but sets the fallback of the
  // key, here 1.
  P.SetProperty("WIDTH", "wide");
  EXPECT_EQ(P.Width, 1);
  P.SetProperty("SAMPLESPERPIXEL", "");
  // The fallback belongs to the key: this one gives 8, where WIDTH gave 1.
  EXPECT_EQ(P.SamplesPerPixel, 8);
  P.SetProperty("EXIF_FNUMBER", "2,8");
  EXPECT_EQ(P.GetProperty("EXIF_FNUMBER"), "2.8");
  // EXIF_Tags lists the tags that are present, and 0x829D is the EXIF number of FNumber. Setting
  // the value by name must add the tag to the list.
  EXPECT_NE(std::find(P.EXIF_Tags.begin(), P.EXIF_Tags.end(), 0x829D), P.EXIF_Tags.end());
  // Unusable text sets the fallback -1, which takes the tag out of the list again. The tag has to
  // be there beforehand, as the step above ensures, or its absence would show nothing.
  P.SetProperty("EXIF_FNUMBER", "none");
  EXPECT_EQ(std::find(P.EXIF_Tags.begin(), P.EXIF_Tags.end(), 0x829D), P.EXIF_Tags.end()) << "fallback -1 is absent";
  P.SetProperty("EXIF_BRIGHTNESSVALUE", "x");
  // Brightness may be negative, so -1 is a possible value here and the fallback is -1000 instead.
  EXPECT_EQ(P.EXIF_BrightnessValue(), -1000);
  // The numbers are taken as red, green, blue. The space after the comma is ignored, and the
  // missing blue becomes 0.
  P.SetProperty("GIF_BACKGROUND", "255, 128");
  EXPECT_EQ(P.GIF_Background.r, 255);
  EXPECT_EQ(P.GIF_Background.g, 128);
  EXPECT_EQ(P.GIF_Background.b, 0);
  // Reading gives the normalised form, without the space and with the third number filled in.
  EXPECT_EQ(P.GetProperty("GIF_BACKGROUND"), "255,128,0");
  P.SetProperty("TIFF_IMAGEINDEX", "2");
  // The format-specific index keys and the plain one are names for the same field, so a page
  // chosen through TIFF_IMAGEINDEX is seen through the others.
  EXPECT_EQ(P.GetProperty("GIF_IMAGEINDEX"), "2");
  EXPECT_EQ(P.GetProperty("IMAGEINDEX"), "2");
  // The count can be written under this general name only; the TIFF and GIF names read the same
  // field.
  P.SetProperty("IMAGECOUNT", "4");
  EXPECT_EQ(P.GetProperty("TIFF_IMAGECOUNT"), "4");
  P.SetProperty("GIF_IMAGECOUNT", "9");
  // The 9 was ignored because the GIF name is read only, so the 4 set through IMAGECOUNT remains.
  EXPECT_EQ(P.GetProperty("GIF_IMAGECOUNT"), "4");
  // An unknown key is answered with this fixed text and not with an exception or an empty string,
  // so a caller can tell it from an empty value.
  EXPECT_EQ(P.GetProperty("NO_SUCH_KEY"), "INVALID PROPERTY");
  P.SetProperty("TIFF_ORIENTATION", "8");
  // The orientation is coupled across formats, so the value set for TIFF is also the one reported
  // for EXIF.
  EXPECT_EQ(P.GetProperty("EXIF_ORIENTATION"), "8");
  P.SetProperty("EXIF_XRESOLUTION", "299.7");
  // The EXIF resolution also sets the whole-number DPI, which is cut and not rounded: 299.7 gives
  // 299.
  EXPECT_EQ(P.GetProperty("DPIX"), "299");
  // A signed latitude is split into its parts: the minus sign becomes the reference S, and 33.5
  // becomes 33 degrees and 0.5 x 60 = 30 minutes.
  P.SetProperty("EXIF_GPSLATITUDE", "-33.5");
  EXPECT_EQ(P.GetProperty("EXIF_GPSLATITUDEREF"), "S");
  EXPECT_EQ(P.GetProperty("EXIF_GPSLATITUDEMINUTES"), "30");
  // The current date is read first, because the test must compare with whatever the record holds
  // and not with a fixed text. Unlike the numeric keys, this one has no fallback value for
  // unusable text.
  const std::string date = P.GetProperty("TGA_DATE");
  P.SetProperty("TGA_DATE", "garbage");
  EXPECT_EQ(P.GetProperty("TGA_DATE"), date) << "a text that is no date keeps the field";
  // The initialisers fill TRGB in the order blue, green, red, so the second entry has red 6, green
  // 5 and blue 4.
  const TRGB pal[2] = {{1, 2, 3}, {4, 5, 6}};
  P.SetColorMap(pal, 2);
  // The number at the end of the key is the entry's index, counted from 0. The text gives red
  // first, hence 6,5,4 for the entry written as 4, 5, 6.
  EXPECT_EQ(P.GetProperty("COLORMAPITEM1"), "6,5,4");
  // Writing uses the same red, green, blue order, so 10 lands in r and 30 in b. The lower-case key
  // shows that the numbered form is upper-cased like the others.
  P.SetProperty("colormapitem0", "10,20,30");
  EXPECT_EQ(P.ColorMap[0].r, 10);
  EXPECT_EQ(P.ColorMap[0].b, 30);
  EXPECT_EQ(P.GetProperty("COLORMAPITEM"), "10,20,30");  // no number: entry 0
  // An index past the end gives an empty text and not INVALID PROPERTY, because the key itself is
  // known.
  EXPECT_EQ(P.GetProperty("COLORMAPITEM9"), "");
  // Neither the write to entry 0 nor the read of entry 9 changes the size of the map.
  EXPECT_EQ(P.GetProperty("COLORMAPCOUNT"), "2");
  // The abort flag is coupled to the owner: setting it by name in the parameters must show in
  // io.Aborting().
  P.SetProperty("ABORTING", "1");
  EXPECT_TRUE(io.Aborting());
}

}  // namespace
}  // namespace pav
