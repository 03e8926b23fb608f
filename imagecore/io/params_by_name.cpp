// TPxIOParams::GetProperty / SetProperty: every field of the record read and written as text by
// its upper-case key, so that settings held as text can be applied without knowing the layout.
#include <cmath>
#include <cstdio>
#include <functional>
#include <type_traits>

#include "imagecore/container/text_routines.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

using Getter = std::function<std::string(const TPxIOParams&)>;
using Setter = std::function<void(TPxIOParams&, const std::string&)>;
// One row of the key table: a name and the two functions that turn a field into text and back.
// GetProperty and SetProperty look the row up through Find and run the functions on their own
// record.
struct Key {
  std::string name;
  Getter get;
  Setter set;  // empty: read only
};

std::string Int(std::int64_t v) { return std::to_string(v); }
std::string Real(double v) { return PxFloatToStrDotA(v); }
std::string Bool(bool v) { return v ? "1" : "0"; }
std::string Colour(const TRGB& c) { return Int(c.r) + "," + Int(c.g) + "," + Int(c.b); }
int ParseInt(const std::string& s, int fallback) { return static_cast<int>(PxStrToIntDefA(s, fallback)); }
double ParseReal(const std::string& s, double fallback) { return PxStrToFloatDefA(s, fallback); }
// Accepts 1, T and TRUE in any letter case. Other text counts as false, so "yes" switches a flag
// off.
bool ParseBool(const std::string& s) {
  const std::string u = PxUpperCaseA(s);
  return u == "1" || u == "TRUE" || u == "T";
}
// Reads up to three comma-separated numbers in the order Colour writes them. Parts that are
// missing or not numeric become 0 and the others are clamped to 0..255, so "300, 20" gives red
// 255, green 20 and blue 0.
TRGB ParseColour(const std::string& s) {
  int v[3] = {0, 0, 0};
  std::size_t p = 0;
  for (int i = 0; i < 3 && p <= s.size(); ++i) {
    const auto q = s.find(',', p);
    v[i] = std::clamp(ParseInt(PxTrimA(s.substr(p, q == std::string::npos ? std::string::npos : q - p)), 0), 0, 255);
    if (q == std::string::npos) break;
    p = q + 1;
  }
  // v holds red, green, blue; it is passed back to front because the round trip with Colour needs
  // blue as the first member of TRGB.
  return TRGB{std::uint8_t(v[2]), std::uint8_t(v[1]), std::uint8_t(v[0])};
}

// Days since 1899-12-30 <-> yyyy-mm-dd (the same form in every locale).
std::string DateText(double days) {
  // floor drops the time of day, downwards for negative values too. The sum moves the origin to
  // 0000-03-01: with years that start in March, the leap day is the last day of its year and needs
  // no special case.
  const auto z0 = static_cast<std::int64_t>(std::floor(days)) - 25569 + 719468;
  // An era is 400 years, or 146097 days. The division has to round down, so negative values are
  // shifted first; doe then stays within 0..146096.
  const std::int64_t era = (z0 >= 0 ? z0 : z0 - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z0 - era * 146097);
  // Takes the leap days out of doe before dividing by 365, which leaves the year 0..399 of the
  // era. For days = 0, z0 is 693899, era 4, doe 109511 and yoe 299.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0. The same example goes on with doy 304, mp 9, d 30 and m 12.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so they belong to the next calendar year. The
  // example ends as 1899-12-30.
  const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
  char b[32];
  std::snprintf(b, sizeof b, "%04lld-%02u-%02u", y, m, d);
  return b;
}
// Inverse of DateText, for any one separator used twice, as in 1970-01-01 or 1970/01/01. On false,
// out is left untouched, so the key's setter keeps the old date.
bool ParseDate(const std::string& s, double& out) {
  int y, m, d;
  char c1, c2;
  if (std::sscanf(s.c_str(), "%d%c%d%c%d", &y, &c1, &m, &c2, &d) != 5 || c1 != c2 || m < 1 || m > 12 || d < 1 || d > 31)
    return false;
  // Back to March-based years. 1970-01-01 becomes y 1969, era 4, yoe 369, doy 306 and doe 135080,
  // and the result is 25569.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  out = double(std::int64_t(era) * 146097 + doe - 719468 + 25569);
  return true;
}

using P = TPxIOParams;

// The text form of a field follows its type.
template <class T>
std::string toText(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return Bool(v);
  else if constexpr (std::is_same_v<T, std::string>) return v;
  else if constexpr (std::is_same_v<T, TRGB>) return Colour(v);
  else if constexpr (std::is_floating_point_v<T>) return Real(v);
  else return Int(static_cast<std::int64_t>(v));  // integers and enumerations
}
template <class T>
T fromText(const std::string& s, double fallback) {
  // Only the numeric branches use the fallback. Text that does not parse gives false for a bool
  // and zeros for a colour, and a string is taken as it is.
  if constexpr (std::is_same_v<T, bool>) return ParseBool(s);
  else if constexpr (std::is_same_v<T, std::string>) return s;
  else if constexpr (std::is_same_v<T, TRGB>) return ParseColour(s);
  else if constexpr (std::is_floating_point_v<T>) return ParseReal(s, fallback);
  else return static_cast<T>(ParseInt(s, static_cast<int>(fallback)));
}

// The keys of the field tables of io_params.h, by key kind.
#define PAV_KEY_K(name, key, fallback) \
  {key, [](const P& p) { return toText(p.name); }, \
   [](P& p, const std::string& v) { p.name = fromText<decltype(p.name)>(v, fallback); }},
// Read-only kind: the null setter becomes an empty std::function, which SetProperty tests before
// calling.
#define PAV_KEY_RO(name, key, fallback) {key, [](const P& p) { return toText(p.name); }, nullptr},
// Date kind: the number of days is shown as a date, and a value ParseDate rejects leaves the field
// alone.
#define PAV_KEY_D(name, key, fallback) \
  {key, [](const P& p) { return DateText(p.name); }, [](P& p, const std::string& v) { \
     double d; \
     if (ParseDate(v, d)) p.name = d; \
   }},
// A field of this kind gets no key and cannot be reached by name.
#define PAV_KEY_N(name, key, fallback)
// Pastes the kind onto PAV_KEY_ to pick one of the macros above, so a new kind in the field tables
// needs a macro here.
#define PAV_FIELD_KEY(type, name, init, use, kind, key, fallback) PAV_KEY_##kind(name, key, fallback)
// Tracked fields go through their EXIF_ accessor and setter, never straight to a member.
#define PAV_TRACKED_KEY(name, type, tag, absent, key, fallback) \
  {key, [](const P& p) { return toText(p.EXIF_##name()); }, \
   [](P& p, const std::string& v) { p.SetEXIF_##name(fromText<type>(v, fallback)); }},
// One key per element, such as key0, key1 and so on. i is captured by value because the lambdas
// outlive the loop.
#define PAV_ARRAY_KEYS_K(name, count, key)                                                                 \
  for (int i = 0; i < count; ++i)                                                                          \
    k.push_back({key + std::to_string(i), [i](const P& p) { return toText(p.name[i]); },                   \
                 [i](P& p, const std::string& v) { p.name[i] = fromText<std::decay_t<decltype(p.name[0])>>(v, 0); }});
#define PAV_ARRAY_KEYS_N(name, count, key)
#define PAV_ARRAY_KEYS(type, name, count, absent, kind, key) PAV_ARRAY_KEYS_##kind(name, count, key)
// Coupled fields behind their accessors.
#define PAV_PROPERTY(K, G, S, fallback) \
  {K, [](const P& p) { return toText(p.G()); }, [](P& p, const std::string& v) { p.S(fromText<decltype(p.G())>(v, fallback)); }}

// Indexed by TIFF_Compression. The bound 11 in MakeKeys is the length of this list and must change
// with it; values from 11 up read as UNKNOWN.
const char* const kCompression[] = {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW",
                                    "OLDJPEG",      "JPEG",    "PACKBITS", "ZIP",    "DEFLATE"};
// Indexed by TIFF_PhotometInterpret with the bound 8 in MakeKeys; values beyond it read as empty
// text.
const char* const kPhotometric[] = {"WB", "BW", "RGB", "RGBPAL", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"};

// Builds the table by expanding the field lists, then the hand-written rows, then the arrays. Find
// takes the first match, so an earlier row hides a later one with the same name.
std::vector<Key> MakeKeys() {
  std::vector<Key> k = {
      PAV_IO_PARAMS_FIELDS(PAV_FIELD_KEY)
      PAV_IO_PARAMS_EXIF_FIELDS(PAV_FIELD_KEY)
      PAV_IO_PARAMS_EXIF_TRACKED(PAV_TRACKED_KEY)
      {"FILETYPESTR", [](const P& p) { return p.FileTypeStr(); }, nullptr},
      {"COLORMAPCOUNT", [](const P& p) { return Int(p.ColorMapCount()); }, nullptr},
      {"TIFF_COMPRESSIONSTR",
       [](const P& p) { return std::string(p.TIFF_Compression < 11 ? kCompression[p.TIFF_Compression] : "UNKNOWN"); },
       nullptr},
      {"TIFF_PHOTOMETINTEPRETSTR",
       [](const P& p) { return std::string(p.TIFF_PhotometInterpret < 8 ? kPhotometric[p.TIFF_PhotometInterpret] : ""); },
       nullptr},
      {"TIFF_IMAGECOUNT", [](const P& p) { return Int(p.TIFF_ImageCount()); }, nullptr},
      {"GIF_IMAGECOUNT", [](const P& p) { return Int(p.GIF_ImageCount()); }, nullptr},
      {"ABORTING", [](const P& p) { return Bool(p.ImageIO() && p.ImageIO()->Aborting()); },
       [](P& p, const std::string& v) {
         // Without an attached ImageIO the value is dropped, and the getter above reports 0.
         if (p.ImageIO()) p.ImageIO()->SetAborting(ParseBool(v));
       }},
      // Older names of the original size.
      {"JPEG_ORIGINALWIDTH", [](const P& p) { return Int(p.OriginalWidth); },
       [](P& p, const std::string& v) { p.OriginalWidth = ParseInt(v, 0); }},
      {"JPEG_ORIGINALHEIGHT", [](const P& p) { return Int(p.OriginalHeight); },
       [](P& p, const std::string& v) { p.OriginalHeight = ParseInt(v, 0); }},
      PAV_PROPERTY("DPIX", DpiX, SetDpiX, 1),
      PAV_PROPERTY("DPIY", DpiY, SetDpiY, 1),
      PAV_PROPERTY("ENABLEADJUSTORIENTATION", EnableAdjustOrientation, SetEnableAdjustOrientation, 0),
      PAV_PROPERTY("TIFF_ORIENTATION", TIFF_Orientation, SetTIFF_Orientation, 1),
      PAV_PROPERTY("EXIF_ORIENTATION", EXIF_Orientation, SetEXIF_Orientation, 0),
      PAV_PROPERTY("EXIF_XRESOLUTION", EXIF_XResolution, SetEXIF_XResolution, 0),
      PAV_PROPERTY("EXIF_YRESOLUTION", EXIF_YResolution, SetEXIF_YResolution, 0),
      PAV_PROPERTY("EXIF_GPSLATITUDE", EXIF_GPSLatitude, SetEXIF_GPSLatitude, 0),
      PAV_PROPERTY("EXIF_GPSLONGITUDE", EXIF_GPSLongitude, SetEXIF_GPSLongitude, 0),
      PAV_PROPERTY("JPEG_GETEXIFTHUMBNAIL", JPEG_GetExifThumbnail, SetJPEG_GetExifThumbnail, 0),
      PAV_PROPERTY("RAW_GETEXIFTHUMBNAIL", RAW_GetExifThumbnail, SetRAW_GetExifThumbnail, 0),
      PAV_PROPERTY("GETTHUMBNAIL", GetThumbnail, SetGetThumbnail, 0),
      // The index and count groups: every name writes the whole group.
      PAV_PROPERTY("IMAGEINDEX", ImageIndex, SetImageIndex, 0),
      PAV_PROPERTY("TIFF_IMAGEINDEX", TIFF_ImageIndex, SetImageIndex, 0),
      PAV_PROPERTY("GIF_IMAGEINDEX", GIF_ImageIndex, SetImageIndex, 0),
      PAV_PROPERTY("DCX_IMAGEINDEX", DCX_ImageIndex, SetImageIndex, 0),
      PAV_PROPERTY("ICO_IMAGEINDEX", ICO_ImageIndex, SetImageIndex, 0),
      PAV_PROPERTY("CUR_IMAGEINDEX", CUR_ImageIndex, SetImageIndex, 0),
      PAV_PROPERTY("IMAGECOUNT", ImageCount, SetImageCount, 0),
      PAV_PROPERTY("AVI_FRAMECOUNT", AVI_FrameCount, SetImageCount, 0),
      PAV_PROPERTY("MEDIAFILE_FRAMECOUNT", MEDIAFILE_FrameCount, SetImageCount, 0),
  };
  // Array names are put together at run time, so these rows are pushed after the initialiser list.
  PAV_IO_PARAMS_EXIF_ARRAYS(PAV_ARRAY_KEYS)
  return k;
}

// The table is built on the first call and shared afterwards. It holds no record; each getter and
// setter receives one.
const std::vector<Key>& Keys() {
  static const std::vector<Key> k = MakeKeys();
  return k;
}

// Drops control characters and upper-cases ASCII letters only, so the locale plays no part and
// bytes from 128 up pass unchanged. Spaces stay and would prevent a match.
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

// Its length is the 12 used in GetProperty and SetProperty; change them together.
constexpr const char kPalette[] = "COLORMAPITEM";

}  // namespace

// Palette entries are handled before the table, since their number varies with the image:
// "ColorMapItem5" reads entry 5 as "r,g,b", and an index out of range gives empty text. An unknown
// key gives INVALID PROPERTY.
std::string TPxIOParams::GetProperty(const std::string& Prop) const {
  const std::string k = CleanKey(Prop);
  if (k.compare(0, 12, kPalette) == 0) {
    const auto i = PxStrToIntDefA(k.substr(12), 0);
    return i >= 0 && i < ColorMapCount() ? Colour(ColorMap[static_cast<std::size_t>(i)]) : std::string();
  }
  const Key* e = Find(k);
  return e ? e->get(*this) : std::string("INVALID PROPERTY");
}

// Control characters are removed from the value too, so tabs and line breaks never reach a text
// field. Palette keys write an existing entry but do not extend the map.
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
  // Unknown and read-only keys are ignored without a report.
  if (const Key* e = Find(k); e && e->set) e->set(*this, v);
}

}  // namespace pav
