/*
 * Lets a metadata test build a JPEG with known tags, read the tags of a file back and compare two
 * readings. MakeExifToolJpeg writes the source picture; ExifToolTags can then be run on it and on
 * a saved copy, and the names in kCompared looked up in both maps and matched with SameValue. The
 * work is done by external programs, and a failed run shows as false or an empty map, so callers
 * must check for that.
 */
#pragma once
// Test helpers for the metadata tests: a text file whole, and the flat "group:tag": value lines
// of `exiftool -j -G -n` as a map.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/codec_fixture.h"

namespace pav::testing {

inline std::string ReadText(const std::string& path) {
  // Binary mode keeps \r\n as it is, which the text export tests rely on. A file that cannot be
  // opened gives an empty string, the same as an empty file.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// "EXIF:Make" -> "Pictavo" (texts without their quotes, numbers and arrays as written).
inline std::map<std::string, std::string> ExifToolTags(const std::string& file, const std::string& scratch) {
  std::map<std::string, std::string> out;
  // The tool's output goes through the scratch file, which is overwritten and left in place. -G
  // puts the group before each name, and -n gives plain numbers instead of descriptive texts.
  if (RunToolOut({"exiftool", "-j", "-G", "-n", file}, scratch) != 0) return out;
  std::istringstream in(ReadText(scratch));
  for (std::string line; std::getline(in, line);) {
    // Takes a line such as "EXIF:Make": "Pictavo", apart. Lines without a quoted key, such as the
    // brackets around the object, are skipped.
    const auto q1 = line.find('"');
    if (q1 == std::string::npos) continue;
    const auto q2 = line.find("\": ", q1 + 1);
    if (q2 == std::string::npos) continue;
    std::string key = line.substr(q1 + 1, q2 - q1 - 1);
    // Skips the closing quote, the colon and the space.
    std::string val = line.substr(q2 + 3);
    // The comma must go before the quotes are tested, or the value would not end in a quote.
    if (!val.empty() && val.back() == ',') val.pop_back();
    // The length test keeps a lone quote from counting as both ends. JSON escapes inside the text
    // stay as written.
    if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
    out[key] = val;
  }
  return out;
}

// Equal as numbers (relative 1e-6) when both parse as numbers, else as texts.
inline bool SameValue(const std::string& a, const std::string& b) {
  char* ea = nullptr;
  char* eb = nullptr;
  const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
  // A number must use up the whole text, so "2024:01:02" is compared as text. The empty checks are
  // needed because strtod stops at the terminator of "" as well, which would make "" equal to 0.
  if (!a.empty() && !b.empty() && *ea == '\0' && *eb == '\0') {
    const double m = std::max(std::abs(x), std::abs(y));
    // The tolerance does not shrink below 1e-6: at 151.25 it is about 0.00015, but 0.008 and
    // 0.0080005 also count as equal.
    return std::abs(x - y) <= 1e-6 * std::max(1.0, m);
  }
  return a == b;
}

// Writes a JPEG with a full EXIF, GPS, XP, IPTC and XMP set and a 160 x 120 thumbnail.
inline bool MakeExifToolJpeg(const TempDir& t, const std::string& name) {
  // A missing tool gives false, like a failed run, and the caller decides whether to skip.
  if (!HaveTool("exiftool") || !HaveTool("convert")) return false;
  const std::string src = t / name, thumb = t / "thumb.jpg";
  if (RunTool({"convert", "-size", "64x48", "gradient:red-blue", src}) != 0) return false;
  if (RunTool({"convert", "-size", "160x120", "gradient:green-yellow", thumb}) != 0) return false;
  // A # after a tag name sets the raw number instead of its description, += adds a list item, and
  // <= reads the value from a file, here the thumbnail. The latitude is given as positive with S
  // as its reference, so the composite tag reads -33.5. Without -overwrite_original a backup copy
  // would stay in the directory.
  return RunTool({"exiftool", "-q", "-overwrite_original", "-Make=Pictavo", "-Model=Test Cam", "-Software=pav tests",
                  "-Artist=A. Person", "-Copyright=(c) 2024", "-ImageDescription=A test picture",
                  "-DateTime=2024:01:02 10:11:12", "-DateTimeOriginal=2024:01:02 10:11:12",
                  "-CreateDate=2024:01:02 10:11:13", "-ExposureTime=0.008", "-FNumber=2.8", "-ExposureProgram#=2",
                  "-ISO=200", "-ExposureCompensation=-0.7", "-ShutterSpeedValue=0.008", "-ApertureValue=2.8",
                  "-BrightnessValue=-1.5", "-MaxApertureValue=2", "-SubjectDistance=3.5", "-MeteringMode#=5",
                  "-LightSource#=1", "-Flash#=16", "-FocalLength=35", "-ColorSpace#=1", "-ExifImageWidth=64",
                  "-ExifImageHeight=48", "-WhiteBalance#=1", "-DigitalZoomRatio=1.5", "-FocalLengthIn35mmFormat=52",
                  "-SceneCaptureType#=0", "-Contrast#=1", "-Saturation#=2", "-Sharpness#=0", "-SubSecTimeOriginal=42",
                  "-ImageUniqueID=0123456789abcdef", "-GPSVersionID=2.3.0.0", "-GPSLatitude=33.5",
                  "-GPSLatitudeRef=S", "-GPSLongitude=151.25", "-GPSLongitudeRef=E", "-GPSAltitude=12.5",
                  "-GPSAltitudeRef#=0", "-GPSTimeStamp=10:11:12", "-GPSMapDatum=WGS-84", "-GPSDateStamp=2024:01:02",
                  "-XPTitle=T\xC3\xADtulo \xE2\x9C\x93", "-XPComment=A comment", "-XPAuthor=Autor",
                  "-XPKeywords=k1;k2", "-XPSubject=Subj", "-UserComment=User comment \xC3\xBC",
                  "-IPTC:Keywords+=alpha", "-IPTC:Keywords+=beta", "-XMP:Title=XMP title",
                  "-ThumbnailImage<=" + thumb, src}) == 0;
}

// The tags that must survive a load and save.
inline const char* const kCompared[] = {
    "EXIF:ImageDescription", "EXIF:Make", "EXIF:Model", "EXIF:Software", "EXIF:Artist", "EXIF:Copyright",
    "EXIF:ModifyDate", "EXIF:ExposureTime", "EXIF:FNumber", "EXIF:ExposureProgram", "EXIF:ISO",
    "EXIF:DateTimeOriginal", "EXIF:CreateDate", "EXIF:ShutterSpeedValue", "EXIF:ApertureValue",
    "EXIF:BrightnessValue", "EXIF:ExposureCompensation", "EXIF:MaxApertureValue", "EXIF:SubjectDistance",
    "EXIF:MeteringMode", "EXIF:LightSource", "EXIF:Flash", "EXIF:FocalLength", "EXIF:UserComment",
    "EXIF:SubSecTimeOriginal", "EXIF:ColorSpace", "EXIF:ExifImageWidth", "EXIF:ExifImageHeight",
    "EXIF:WhiteBalance", "EXIF:DigitalZoomRatio", "EXIF:FocalLengthIn35mmFormat", "EXIF:SceneCaptureType",
    "EXIF:Contrast", "EXIF:Saturation", "EXIF:Sharpness", "EXIF:ImageUniqueID", "EXIF:GPSVersionID",
    "EXIF:GPSLatitudeRef", "EXIF:GPSLatitude", "EXIF:GPSLongitudeRef", "EXIF:GPSLongitude", "EXIF:GPSAltitudeRef",
    "EXIF:GPSAltitude", "EXIF:GPSTimeStamp", "EXIF:GPSMapDatum", "EXIF:GPSDateStamp", "Composite:GPSLatitude",
    "Composite:GPSLongitude", "EXIF:XPTitle", "EXIF:XPComment", "EXIF:XPAuthor", "EXIF:XPKeywords",
    "EXIF:XPSubject", "IPTC:Keywords", "XMP:Title", "EXIF:Orientation"};

}  // namespace pav::testing
