/*
 * Moves EXIF metadata between TIFF-structured bytes and the fields of TPxIOParams, and converts
 * EXIF date text. Reading goes through ReadStructure: a Reader turns directories into Entry lists,
 * and separate functions copy the known tags of IFD0, the Exif directory and the GPS directory
 * into fields. Writing goes through Builder, which first collects OutEntry lists and then places
 * them in Write, where the offsets become known. Both directions use -1 as the mark of an unset
 * value in a number of fields, and both use the installed thumbnail coder. Blocks are read in
 * either byte order and written little-endian.
 */
#include "imagecore/io/exif.h"
#include "imagecore/proc/exif_orientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "imagecore/container/numbers.h"
#include "imagecore/container/text_routines.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/tiff_bytes.h"
#include "imagecore/io/tiff_structure.h"
#include "platform/text.h"

namespace pav {

using namespace tiffbytes;

namespace {

constexpr std::uint16_t kExifIFD = 34665, kGPSIFD = 34853, kInteropIFD = 40965, kMakerNote = 37500;
// Eight-byte codes that open a user comment. The zero padding belongs to the code, so they are
// compared and copied with an explicit length of 8.
const char kUnicodeCode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
const char kAsciiCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};

// ------------------------------------------------------------------ reading

// One directory entry with its values, read through the TIFF structure library.
struct Entry {
  std::uint16_t tag = 0, type = 0;
  std::uint32_t count = 0;
  std::int64_t at = -1;             // where the values start inside the block when out of line
  std::vector<std::uint8_t> bytes;  // the values in file order
};

// The block's directories as the TIFF structure library reads them, over a stream on the block.
class Reader {
 public:
  Reader(const std::uint8_t* d, std::uint64_t n, bool be)
      : s{d, n}, be(be), stream(d, static_cast<std::int64_t>(n)) {
    // env points at this object's own stream member, so a copied or moved Reader would go on
    // reading through the old object.
    env.Intel = !be;
    env.Stream = &stream;
  }

  // Entries of the directory at Offset; false when it lies outside the block or was read before.
  // Entries of an unknown type, or whose values lie outside the block, are left out.
  bool ReadIFD(std::uint32_t Offset, std::vector<Entry>& Out, std::uint32_t* Next) {
    Out.clear();
    if (Next) *Next = 0;
    // The offset is recorded before the directory is read, which ends cycles: a link or pointer
    // back to a directory already seen gives false.
    if (!s.Has(Offset, 2) || !visited.insert(Offset).second) return false;
    TIFFLoadIFD(Offset, env);  // no whole entry: an empty directory
    for (int k = 0; k < env.NumTags(); ++k) {
      const TTIFFTAG& t = env.IFD[k];
      Entry e;
      e.tag = t.IdTag, e.type = t.DataType, e.count = static_cast<std::uint32_t>(t.DataNum);
      if (!TIFFEntryBytes(env, k, e.bytes)) continue;
      // Values of four bytes or fewer sit in the entry itself and leave at as -1; ReadExifTags
      // uses this to tell where a maker note lies.
      if (e.bytes.size() > 4) e.at = t.DataPos;
      Out.push_back(std::move(e));
    }
    std::uint32_t link = 0;
    std::uint8_t b[4];
    if (Next && TIFFNextLinkAt(stream, 0, env.Intel, Offset, link) && TIFFReadAt(stream, link, b, 4)) *Next = Get32(b, be);
    return true;
  }

  // An entry with fewer than four value bytes, such as a single SHORT, gives 0.
  std::uint32_t Offset(const Entry& e) const { return e.count >= 1 && e.bytes.size() >= 4 ? Get32(e.bytes.data(), be) : 0; }

  // Value i as a number: integers of every width, rationals, floats.
  double Num(const Entry& e, std::uint32_t i) const {
    // Callers may ask past the last value and get 0, as the three-part GPS fields do with a
    // shorter entry.
    if (i >= e.count) return 0;
    // A rational with a zero denominator means nothing here: 0.
    if ((e.type == 5 || e.type == 10) && Get32(e.bytes.data() + std::size_t(i) * 8 + 4, be) == 0) return 0;
    return TIFFValueAt(e.bytes.data(), e.type, i, !be);
  }
  // Past int's range (a LONG of 4294967295, say) a value means nothing to the fields read as int: 0.
  int Int(const Entry& e, std::uint32_t i = 0) const {
    const double v = Num(e, i);
    // The test comes before the cast because converting a double outside int's range is undefined.
    // NaN fails both comparisons and gives 0; a fraction is cut toward zero, so 2.8 becomes 2.
    return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int>(v) : 0;
  }

  const std::vector<std::uint8_t>& Bytes(const Entry& e) const { return e.bytes; }
  // The bytes as text, trailing zero bytes removed (zero bytes inside stay).
  std::string Str(const Entry& e) const {
    std::string t(e.bytes.begin(), e.bytes.end());
    while (!t.empty() && t.back() == '\0') t.pop_back();
    return t;
  }

  Span s;
  bool be;

 private:
  TPxMemStream stream;
  TTIFFEnv env;
  std::set<std::uint32_t> visited;
};

std::string Utf16Text(const std::vector<std::uint8_t>& b, bool BigEndian) {
  // Clearing the low bit drops an odd last byte: 7 bytes are read as 3 code units.
  std::string_view v(reinterpret_cast<const char*>(b.data()), b.size() & ~std::size_t(1));
  std::string t = BigEndian ? platform::utf16be_to_utf8(v) : platform::utf16le_to_utf8(v);
  while (!t.empty() && t.back() == '\0') t.pop_back();
  return t;
}

using Tr = TPxIOParams::TPxEXIFTracked;

// The field of a tracked tag, or -1.
int TrackedOf(std::uint16_t tag) {
  for (int f = 0; f < TPxIOParams::kEXIFTrackedCount; ++f)
    if (TPxIOParams::EXIFTrackedTag(static_cast<Tr>(f)) == tag) return f;
  return -1;
}

// Touches the fields whose tags are present and no others, which is why ReadStructure sets
// defaults beforehand. If a tag occurs twice, the later entry wins.
void ReadIFD0Tags(const Reader& r, const std::vector<Entry>& ifd, TPxIOParams& P) {
  for (const Entry& e : ifd) {
    switch (e.tag) {
      case 270: P.EXIF_ImageDescription = P.TIFF_ImageDescription = r.Str(e); break;
      case 271: P.EXIF_Make = r.Str(e); break;
      case 272: P.EXIF_Model = r.Str(e); break;
      case 274: P.SetEXIF_Orientation(r.Int(e)); break;
      case 282: P.SetEXIF_XResolution(r.Num(e, 0)); break;
      case 283: P.SetEXIF_YResolution(r.Num(e, 0)); break;
      case 296: P.EXIF_ResolutionUnit = r.Int(e); break;
      case 305: P.EXIF_Software = r.Str(e); break;
      case 306: P.EXIF_DateTime = r.Str(e); break;
      case 315: P.EXIF_Artist = r.Str(e); break;
      // Components the entry lacks become -1, the mark AnySet looks for on writing: a single value
      // x in tag 318 gives {x, -1}.
      case 318: for (std::uint32_t i = 0; i < 2; ++i) P.EXIF_WhitePoint[i] = i < e.count ? r.Num(e, i) : -1; break;
      case 319: for (std::uint32_t i = 0; i < 6; ++i) P.EXIF_PrimaryChromaticities[i] = i < e.count ? r.Num(e, i) : -1; break;
      case 529: for (std::uint32_t i = 0; i < 3; ++i) P.EXIF_YCbCrCoefficients[i] = i < e.count ? r.Num(e, i) : -1; break;
      case 531: P.EXIF_YCbCrPositioning = r.Int(e); break;
      case 532: for (std::uint32_t i = 0; i < 6; ++i) P.EXIF_ReferenceBlackWhite[i] = i < e.count ? r.Num(e, i) : -1; break;
      case 33432: P.EXIF_Copyright = r.Str(e); break;
      case 18246: P.EXIF_XPRating = r.Int(e); break;
      // Windows writes these little-endian whatever the block's order.
      case 40091: P.EXIF_XPTitle = Utf16Text(r.Bytes(e), false); break;
      case 40092: P.EXIF_XPComment = Utf16Text(r.Bytes(e), false); break;
      case 40093: P.EXIF_XPAuthor = Utf16Text(r.Bytes(e), false); break;
      case 40094: P.EXIF_XPKeywords = Utf16Text(r.Bytes(e), false); break;
      case 40095: P.EXIF_XPSubject = Utf16Text(r.Bytes(e), false); break;
      default: break;
    }
  }
}

void ReadUserComment(const Reader& r, const Entry& e, TPxIOParams& P) {
  const auto b = r.Bytes(e);
  // Eight bytes of code and at least one of text are needed; a shorter value is taken as an empty
  // Unicode comment.
  if (b.size() < 9) {
    P.EXIF_UserCommentCode.assign(kUnicodeCode, 8);
    P.EXIF_UserComment.clear();
    return;
  }
  P.EXIF_UserCommentCode.assign(reinterpret_cast<const char*>(b.data()), 8);
  const std::vector<std::uint8_t> rest(b.begin() + 8, b.end());
  if (std::memcmp(b.data(), kUnicodeCode, 8) == 0) {
    // Unlike the XP tags, this text follows the byte order of the block.
    P.EXIF_UserComment = Utf16Text(rest, r.be);
  } else {
    // Under the other codes the bytes are taken over unconverted, and padding of zeros and spaces
    // at the end is removed.
    std::string t(rest.begin(), rest.end());
    while (!t.empty() && (t.back() == '\0' || t.back() == ' ')) t.pop_back();
    P.EXIF_UserComment = t;
  }
}

void ReadExifTags(const Reader& r, const std::vector<Entry>& ifd, TPxIOParams& P, const std::uint8_t* Block,
                  std::int64_t BlockSize) {
  for (const Entry& e : ifd) {
    // Tracked tags are taken out before the switch and go through one setter as a double, so a
    // case below would have no effect for a tag that is also tracked.
    if (const int f = TrackedOf(e.tag); f >= 0) {
      P.SetEXIFTracked(static_cast<Tr>(f), r.Num(e, 0));
      continue;
    }
    switch (e.tag) {
      case 34855:
        P.EXIF_ISOSpeedRatings[0] = r.Int(e, 0);
        // A second rating of 0 stands for a single value; BuildExif tests it to choose between one
        // and two SHORTs.
        P.EXIF_ISOSpeedRatings[1] = e.count > 1 ? r.Int(e, 1) : 0;
        break;
      case 36864: P.EXIF_ExifVersion = r.Str(e); break;
      case 36867: P.EXIF_DateTimeOriginal = r.Str(e); break;
      case 36868: P.EXIF_DateTimeDigitized = r.Str(e); break;
      case kMakerNote: {
        // Out of line the note is read in place: its own offsets may count from the block.
        const auto n = static_cast<std::int64_t>(e.bytes.size());
        // An inline note has no place in the block, so the stream then covers just its own bytes
        // from 0. The last argument of ReadFromStream is true for a little-endian block.
        TPxMemStream ms(e.at >= 0 ? Block : e.bytes.data(), e.at >= 0 ? BlockSize : n);
        ms.Seek(e.at >= 0 ? e.at : 0, soBeginning);
        P.EXIF_MakerNote.ReadFromStream(ms, n, !r.be);
        break;
      }
      case 37510: ReadUserComment(r, e, P); break;
      case 37520: P.EXIF_SubsecTime = r.Str(e); break;
      case 37521: P.EXIF_SubsecTimeOriginal = r.Str(e); break;
      case 37522: P.EXIF_SubsecTimeDigitized = r.Str(e); break;
      case 40960: P.EXIF_FlashPixVersion = r.Str(e); break;
      case 40964: P.EXIF_RelatedSoundFile = r.Str(e); break;
      case 41986: P.EXIF_ExposureMode = r.Int(e); break;
      case 41987: P.EXIF_WhiteBalance = r.Int(e); break;
      case 41988: P.EXIF_DigitalZoomRatio = r.Num(e, 0); break;
      case 41989: P.EXIF_FocalLengthIn35mmFilm = r.Int(e); break;
      case 41990: P.EXIF_SceneCaptureType = r.Int(e); break;
      case 41991: P.EXIF_GainControl = r.Int(e); break;
      case 41992: P.EXIF_Contrast = r.Int(e); break;
      case 41993: P.EXIF_Saturation = r.Int(e); break;
      case 41994: P.EXIF_Sharpness = r.Int(e); break;
      case 41996: P.EXIF_SubjectDistanceRange = r.Int(e); break;
      case 42016: P.EXIF_ImageUniqueID = r.Str(e); break;
      default: break;
    }
  }
}

void ReadGPSTags(const Reader& r, const std::vector<Entry>& ifd, TPxIOParams& P) {
  P.EXIF_GPSAltitudeRef = "0";
  // Parts beyond the entry's count come out as 0 through Num, so a latitude with two values has 0
  // seconds.
  auto three = [&](const Entry& e, double& a, double& b, double& c) {
    a = r.Num(e, 0), b = r.Num(e, 1), c = r.Num(e, 2);
  };
  for (const Entry& e : ifd) {
    switch (e.tag) {
      case 0: {
        std::string v;
        for (std::uint32_t i = 0; i < e.count && i < 16; ++i) v += (i ? "." : "") + std::to_string(r.Int(e, i));
        P.EXIF_GPSVersionID = v;
        break;
      }
      case 1: P.EXIF_GPSLatitudeRef = r.Str(e); break;
      case 2: three(e, P.EXIF_GPSLatitudeDegrees, P.EXIF_GPSLatitudeMinutes, P.EXIF_GPSLatitudeSeconds); break;
      case 3: P.EXIF_GPSLongitudeRef = r.Str(e); break;
      case 4: three(e, P.EXIF_GPSLongitudeDegrees, P.EXIF_GPSLongitudeMinutes, P.EXIF_GPSLongitudeSeconds); break;
      case 5: P.EXIF_GPSAltitudeRef = std::to_string(r.Int(e)); break;
      case 6: P.EXIF_GPSAltitude = r.Num(e, 0); break;
      case 7: three(e, P.EXIF_GPSTimeStampHour, P.EXIF_GPSTimeStampMinute, P.EXIF_GPSTimeStampSecond); break;
      case 8: P.EXIF_GPSSatellites = r.Str(e); break;
      case 9: P.EXIF_GPSStatus = r.Str(e); break;
      case 10: P.EXIF_GPSMeasureMode = r.Str(e); break;
      case 11: P.EXIF_GPSDOP = r.Num(e, 0); break;
      case 12: P.EXIF_GPSSpeedRef = r.Str(e); break;
      case 13: P.EXIF_GPSSpeed = r.Num(e, 0); break;
      case 14: P.EXIF_GPSTrackRef = r.Str(e); break;
      case 15: P.EXIF_GPSTrack = r.Num(e, 0); break;
      case 16: P.EXIF_GPSImgDirectionRef = r.Str(e); break;
      case 17: P.EXIF_GPSImgDirection = r.Num(e, 0); break;
      case 18: P.EXIF_GPSMapDatum = r.Str(e); break;
      case 19: P.EXIF_GPSDestLatitudeRef = r.Str(e); break;
      case 20: three(e, P.EXIF_GPSDestLatitudeDegrees, P.EXIF_GPSDestLatitudeMinutes, P.EXIF_GPSDestLatitudeSeconds); break;
      case 21: P.EXIF_GPSDestLongitudeRef = r.Str(e); break;
      case 22: three(e, P.EXIF_GPSDestLongitudeDegrees, P.EXIF_GPSDestLongitudeMinutes, P.EXIF_GPSDestLongitudeSeconds); break;
      case 23: P.EXIF_GPSDestBearingRef = r.Str(e); break;
      case 24: P.EXIF_GPSDestBearing = r.Num(e, 0); break;
      case 25: P.EXIF_GPSDestDistanceRef = r.Str(e); break;
      case 26: P.EXIF_GPSDestDistance = r.Num(e, 0); break;
      case 29: P.EXIF_GPSDateStamp = r.Str(e); break;
      default: break;
    }
  }
}

// The result points into ifd, so it holds while that vector is unchanged. ReadStructure therefore
// fills the separate list sub while it still uses an entry of ifd0.
const Entry* FindEntry(const std::vector<Entry>& ifd, std::uint16_t tag) {
  for (const Entry& e : ifd)
    if (e.tag == tag) return &e;
  return nullptr;
}

bool HeaderOrder(const std::uint8_t* d, std::int64_t n, bool& be) {
  // Eight bytes are a whole TIFF header, so after success the magic word at 2 and the directory
  // offset at 4 can be read without another size check.
  if (n < 8) return false;
  if (d[0] == 'I' && d[1] == 'I') be = false;
  else if (d[0] == 'M' && d[1] == 'M') be = true;
  else return false;
  return true;
}

// One coder for the whole process, used for reading and writing. While its Decode or Encode is
// empty, that direction yields no thumbnail.
TPxEXIFThumbnailCoder g_thumbnail_coder;  // installed by the JPEG codec

// Decodes the JPEG thumbnail of IFD1 (old-style JPEG: JPEGInterchangeFormat and its length).
void ReadThumbnail(Reader& r, std::uint32_t ifd1, TPxBitmap& Thumb) {
  // Emptied first, so the early returns below leave no thumbnail from an image read before.
  Thumb.FreeImage();
  std::vector<Entry> e1;
  if (ifd1 == 0 || !r.ReadIFD(ifd1, e1, nullptr)) return;
  const Entry* off = FindEntry(e1, 513);
  const Entry* len = FindEntry(e1, 514);
  if (!off || !len) return;
  const std::uint64_t o = static_cast<std::uint64_t>(r.Num(*off, 0)), n = static_cast<std::uint64_t>(r.Num(*len, 0));
  // Offset and length come from the file, so the range is checked against the block before a
  // stream is laid over it.
  if (n < 4 || !r.s.Has(o, n)) return;
  TPxMemStream ms(r.s.Data + o, static_cast<std::int64_t>(n));
  // A failed decode leaves the bitmap empty, whatever the decoder had put there.
  if (!g_thumbnail_coder.Decode || !g_thumbnail_coder.Decode(ms, Thumb)) Thumb.FreeImage();
}

// Reads the fields (and with Thumb the thumbnail) of a TIFF structure into P.
void ReadStructure(const std::uint8_t* d, std::int64_t n, TPxIOParams& P, bool BlockMode, TPxBitmap* Thumb) {
  bool be = false;
  // Byte order, magic word and first directory are checked before a field is set, so a block
  // turned away here leaves P as it was.
  if (!HeaderOrder(d, n, be)) return;
  Reader r(d, static_cast<std::uint64_t>(n), be);
  const std::uint16_t magic = Get16(d + 2, be);
  if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x01BC) return;
  std::vector<Entry> ifd0, sub;
  std::uint32_t next = 0;
  if (!r.ReadIFD(Get32(d + 4, be), ifd0, &next)) return;
  // Defaults of the tags that read as something when absent.
  P.SetEXIF_Orientation(1);
  const auto& gs = GlobalSettingsInstance();
  P.SetEXIF_XResolution(gs.DefaultDPIX);
  P.SetEXIF_YResolution(gs.DefaultDPIY);
  P.EXIF_ResolutionUnit = 2;
  P.EXIF_UserCommentCode.assign(kUnicodeCode, 8);
  P.EXIF_GPSAltitudeRef = "0";
  ReadIFD0Tags(r, ifd0, P);
  // With a pointer in IFD0, its directory is the one source of Exif tags, even if it cannot be
  // read. Without a pointer, BlockMode looks for them in IFD0 itself.
  if (const Entry* e = FindEntry(ifd0, kExifIFD)) {
    if (r.ReadIFD(r.Offset(*e), sub, nullptr)) ReadExifTags(r, sub, P, d, n);
  } else if (BlockMode) {
    ReadExifTags(r, ifd0, P, d, n);
  }
  if (const Entry* e = FindEntry(ifd0, kGPSIFD))
    if (r.ReadIFD(r.Offset(*e), sub, nullptr)) ReadGPSTags(r, sub, P);
  // next is the link behind IFD0; 0 means there is no second directory, and the thumbnail stays
  // empty.
  if (Thumb) ReadThumbnail(r, next, *Thumb);
}

// ------------------------------------------------------------------ writing

struct OutEntry {
  // The value comes from sub, makerNote, blob or bytes, tested by Write in that order. The first
  // three become offsets, known once the data is placed, so such entries are built with a
  // placeholder or no bytes.
  std::uint16_t tag = 0, type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> bytes;
  int sub = -1;                     // index of a sub-directory
  bool makerNote = false;           // the value is the maker note, written at its final place
  const std::vector<std::uint8_t>* blob = nullptr;  // thumbnail data (513 points at it)
};
using OutIFD = std::vector<OutEntry>;

// Works in two stages: the Build methods fill ifds, then Write places the directories. They refer
// to each other by index, because adding one can move the vector's elements. P is held by
// reference and must outlive the Builder.
class Builder {
 public:
  explicit Builder(TPxIOParams& p) : P(p) {}
  std::vector<OutIFD> ifds;

  void Ascii(OutIFD& d, std::uint16_t tag, const std::string& s) {
    if (s.empty()) return;
    // The count includes the NUL, inline values of four bytes or fewer too (TIFF 6.0, EXIF 2.3).
    OutEntry e{tag, 2, 0, {s.begin(), s.end()}};
    // Three letters give a count of 4 and still fit into the entry; four letters give 5 and go out
    // of line.
    e.bytes.push_back(0);
    e.count = static_cast<std::uint32_t>(e.bytes.size());
    d.push_back(std::move(e));
  }
  void Short(OutIFD& d, std::uint16_t tag, std::initializer_list<int> v) {
    OutEntry e{tag, 3, static_cast<std::uint32_t>(v.size()), {}};
    // The cast keeps the low 16 bits, so 65536 would become 0; BuildExif sends image sizes above
    // 65535 to Long for this reason.
    for (int x : v) Put16(e.bytes, static_cast<std::uint16_t>(x), false);
    d.push_back(std::move(e));
  }
  void Long(OutIFD& d, std::uint16_t tag, std::uint32_t v) {
    OutEntry e{tag, 4, 1, {}};
    Put32(e.bytes, v, false);
    d.push_back(std::move(e));
  }
  void Bytes(OutIFD& d, std::uint16_t tag, std::uint16_t type, std::vector<std::uint8_t> b) {
    OutEntry e{tag, type, static_cast<std::uint32_t>(b.size()), std::move(b)};
    d.push_back(std::move(e));
  }
  void Rational(OutIFD& d, std::uint16_t tag, const double* v, int n, bool Signed = false) {
    OutEntry e{tag, static_cast<std::uint16_t>(Signed ? 10 : 5), static_cast<std::uint32_t>(n), {}};
    for (int i = 0; i < n; ++i) {
      std::int32_t num = 0, den = 1;
      // Unsigned rationals raise negative values to 0. This also covers a component left at -1 in
      // an array that has other values set: it is written as 0/1.
      const double x = Signed ? v[i] : std::max(0.0, v[i]);
      // Zero skips the conversion and stays 0/1. The next two steps make the denominator positive:
      // a zero one turns the value into 0/1, and -3/-2 becomes 3/2.
      if (x != 0) PxFloatToRational(num, den, x, 5e-9);
      if (den == 0) num = 0, den = 1;
      if (den < 0) num = -num, den = -den;
      Put32(e.bytes, static_cast<std::uint32_t>(num), false);
      Put32(e.bytes, static_cast<std::uint32_t>(den), false);
    }
    d.push_back(std::move(e));
  }
  void Rational1(OutIFD& d, std::uint16_t tag, double v, bool Signed = false) { Rational(d, tag, &v, 1, Signed); }
  void Utf16Bytes(OutIFD& d, std::uint16_t tag, const std::string& s) {
    if (s.empty()) return;
    const std::string u = platform::utf8_to_utf16le(s);
    std::vector<std::uint8_t> b(u.begin(), u.end());
    // The type is BYTE, so the count is in bytes: Hi takes 4 bytes of text and 2 of terminator, a
    // count of 6.
    b.push_back(0), b.push_back(0);
    Bytes(d, tag, 1, std::move(b));
  }
  static bool AnySet(const double* v, int n) {
    // One component other than -1 is enough for the whole array to be written.
    return std::any_of(v, v + n, [](double x) { return x != -1; });
  }

  void BuildIFD0() {
    ifds.emplace_back();
    const int i0 = 0;
    // Without EXIF data IFD0 gets the TIFF description and the resolution taken from DpiX and
    // DpiY, and no sub-directories are built.
    if (!P.EXIF_HasEXIFData) {
      OutIFD& d = ifds[i0];
      Ascii(d, 270, P.TIFF_ImageDescription);
      const double x = P.DpiX(), y = P.DpiY();
      Rational1(d, 282, x);
      Rational1(d, 283, y);
      Short(d, 296, {2});
      return;
    }
    {
      // This reference is confined to the block because emplace_back below may reallocate ifds and
      // leave it dangling; from there on IFD0 is reached by index.
      OutIFD& d = ifds[i0];
      Ascii(d, 270, P.EXIF_ImageDescription);
      Ascii(d, 271, P.EXIF_Make);
      Ascii(d, 272, P.EXIF_Model);
      // 1..8 are the orientations there are; anything else (a source's 0) reads as upright.
      const int o = P.TIFF_Orientation();
      Short(d, 274, {o >= 1 && o <= 8 ? o : 1});
      // A resolution of 0 is left out instead of being written as 0/1.
      if (P.EXIF_XResolution() != 0) Rational1(d, 282, P.EXIF_XResolution());
      if (P.EXIF_YResolution() != 0) Rational1(d, 283, P.EXIF_YResolution());
      Short(d, 296, {2});
      Ascii(d, 305, P.EXIF_Software);
      Ascii(d, 306, P.EXIF_DateTime);
      Ascii(d, 315, P.EXIF_Artist);
      if (AnySet(P.EXIF_WhitePoint, 2)) Rational(d, 318, P.EXIF_WhitePoint, 2);
      if (AnySet(P.EXIF_PrimaryChromaticities, 6)) Rational(d, 319, P.EXIF_PrimaryChromaticities, 6);
      if (AnySet(P.EXIF_YCbCrCoefficients, 3)) Rational(d, 529, P.EXIF_YCbCrCoefficients, 3);
      if (P.EXIF_YCbCrPositioning != 0 && P.EXIF_YCbCrPositioning != -1) Short(d, 531, {P.EXIF_YCbCrPositioning});
      if (AnySet(P.EXIF_ReferenceBlackWhite, 6)) Rational(d, 532, P.EXIF_ReferenceBlackWhite, 6);
      Ascii(d, 33432, P.EXIF_Copyright);
      if (P.EXIF_XPRating >= 0) Short(d, 18246, {P.EXIF_XPRating});
      Utf16Bytes(d, 40091, P.EXIF_XPTitle);
      Utf16Bytes(d, 40092, P.EXIF_XPComment);
      Utf16Bytes(d, 40093, P.EXIF_XPAuthor);
      Utf16Bytes(d, 40094, P.EXIF_XPKeywords);
      Utf16Bytes(d, 40095, P.EXIF_XPSubject);
    }
    const int ie = static_cast<int>(ifds.size());
    ifds.emplace_back();
    BuildExif(ie);
    // The four zero bytes hold the place of the offset, which Write puts in after it has placed
    // directory ie.
    OutEntry pe{kExifIFD, 4, 1, {0, 0, 0, 0}};
    pe.sub = ie;
    ifds[i0].push_back(pe);
    // The version text decides whether there is a GPS directory at all: coordinates with an empty
    // version are not written.
    if (!P.EXIF_GPSVersionID.empty()) {
      const int ig = static_cast<int>(ifds.size());
      ifds.emplace_back();
      BuildGPS(ig);
      OutEntry pg{kGPSIFD, 4, 1, {0, 0, 0, 0}};
      pg.sub = ig;
      ifds[i0].push_back(pg);
    }
  }

  void BuildExif(int i) {
    OutIFD& d = ifds[i];
    for (int f = 0; f < TPxIOParams::kEXIFTrackedCount; ++f) {
      const auto tf = static_cast<Tr>(f);
      const std::uint16_t tag = TPxIOParams::EXIFTrackedTag(tf);
      // The list of tags, not the value, tells a field that was set from one that is absent, so a
      // tracked 0 can be written.
      if (std::find(P.EXIF_Tags.begin(), P.EXIF_Tags.end(), tag) == P.EXIF_Tags.end()) continue;
      const double v = P.GetEXIFTracked(tf);
      switch (tf) {
        case TPxIOParams::exExposureProgram: case TPxIOParams::exMeteringMode: case TPxIOParams::exLightSource:
        case TPxIOParams::exFlash: case TPxIOParams::exColorSpace: case TPxIOParams::exFocalPlaneResolutionUnit:
        case TPxIOParams::exSensingMethod:
          Short(d, tag, {static_cast<int>(v)});
          break;
        case TPxIOParams::exExifImageWidth: case TPxIOParams::exExifImageHeight:
          // A width of 4000 goes out as a SHORT, one of 70000 as a LONG.
          if (v > 65535) Long(d, tag, static_cast<std::uint32_t>(v));
          else Short(d, tag, {static_cast<int>(v)});
          break;
        case TPxIOParams::exFileSource: case TPxIOParams::exSceneType:
          // One UNDEFINED byte holding the number itself, not a digit character.
          Bytes(d, tag, 7, {static_cast<std::uint8_t>(static_cast<int>(v))});
          break;
        // Signed in the EXIF standard: negative values must survive.
        case TPxIOParams::exShutterSpeedValue: case TPxIOParams::exBrightnessValue:
        case TPxIOParams::exExposureBiasValue:
          Rational1(d, tag, v, true);
          break;
        default:
          Rational1(d, tag, v);
          break;
      }
    }
    if (P.EXIF_ISOSpeedRatings[1] != 0) Short(d, 34855, {P.EXIF_ISOSpeedRatings[0], P.EXIF_ISOSpeedRatings[1]});
    else if (P.EXIF_ISOSpeedRatings[0] != 0) Short(d, 34855, {P.EXIF_ISOSpeedRatings[0]});
    {
      // The versions are four UNDEFINED bytes: readers drop them when typed as ASCII.
      const std::string& v = P.EXIF_ExifVersion.empty() ? std::string("0230") : P.EXIF_ExifVersion;
      // The count is the length of the text, with no terminator: 4 for 0230.
      Bytes(d, 36864, 7, {v.begin(), v.end()});
    }
    Ascii(d, 36867, P.EXIF_DateTimeOriginal);
    Ascii(d, 36868, P.EXIF_DateTimeDigitized);
    if (P.EXIF_MakerNote.Count() > 0) {
      // Count and bytes stay empty until Write, because the note is written straight to the output
      // and its own offsets may depend on its final place.
      OutEntry m{kMakerNote, 7, 0, {}};
      m.makerNote = true;
      d.push_back(m);
    }
    UserComment(d);
    Ascii(d, 37520, P.EXIF_SubsecTime);
    Ascii(d, 37521, P.EXIF_SubsecTimeOriginal);
    Ascii(d, 37522, P.EXIF_SubsecTimeDigitized);
    if (!P.EXIF_FlashPixVersion.empty())
      Bytes(d, 40960, 7, {P.EXIF_FlashPixVersion.begin(), P.EXIF_FlashPixVersion.end()});
    Ascii(d, 40964, P.EXIF_RelatedSoundFile);
    auto shortIf = [&](std::uint16_t tag, int v) {
      // -1 means unset, so 0 is a real value here and is written.
      if (v != -1) Short(d, tag, {v});
    };
    shortIf(41986, P.EXIF_ExposureMode);
    shortIf(41987, P.EXIF_WhiteBalance);
    if (P.EXIF_DigitalZoomRatio != -1) Rational1(d, 41988, P.EXIF_DigitalZoomRatio);
    shortIf(41989, P.EXIF_FocalLengthIn35mmFilm);
    shortIf(41990, P.EXIF_SceneCaptureType);
    shortIf(41991, P.EXIF_GainControl);
    shortIf(41992, P.EXIF_Contrast);
    shortIf(41993, P.EXIF_Saturation);
    shortIf(41994, P.EXIF_Sharpness);
    shortIf(41996, P.EXIF_SubjectDistanceRange);
    Ascii(d, 42016, P.EXIF_ImageUniqueID);
  }

  void UserComment(OutIFD& d) {
    // An empty code stands for Unicode. ReadUserComment takes the first 8 bytes as the code, so
    // with a code of another length nothing is written.
    std::string code = P.EXIF_UserCommentCode.empty() ? std::string(kUnicodeCode, 8) : P.EXIF_UserCommentCode;
    if (P.EXIF_UserComment.empty() || code.size() != 8) return;
    std::vector<std::uint8_t> b(code.begin(), code.end());
    // Hi under the ASCII code makes 8 + 2 + 1 = 11 bytes; under the Unicode code it makes 8 + 4 +
    // 2 = 14, in the little-endian order of the block.
    if (std::memcmp(code.data(), kAsciiCode, 8) == 0) {
      b.insert(b.end(), P.EXIF_UserComment.begin(), P.EXIF_UserComment.end());
      b.push_back(0);
    } else {
      const std::string u = platform::utf8_to_utf16le(P.EXIF_UserComment);
      b.insert(b.end(), u.begin(), u.end());
      if (std::memcmp(code.data(), kUnicodeCode, 8) == 0) b.push_back(0), b.push_back(0);
    }
    Bytes(d, 37510, 7, std::move(b));
  }

  void BuildGPS(int i) {
    OutIFD& d = ifds[i];
    std::vector<std::uint8_t> ver;
    std::size_t p = 0;
    const std::string& v = P.EXIF_GPSVersionID;
    while (p <= v.size()) {
      const auto q = v.find('.', p);
      const std::string part = v.substr(p, q == std::string::npos ? std::string::npos : q - p);
      ver.push_back(static_cast<std::uint8_t>(PxStrToIntDefA(part, 0)));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    Bytes(d, 0, 1, ver);
    // Reference letters sit in the entry, counted without a terminator; an empty one is left out
    // (a zero-count entry is not valid TIFF).
    auto ref = [&](std::uint16_t tag, const std::string& s) { Ascii(d, tag, s); };
    auto three = [&](std::uint16_t tag, double a, double b, double c) {
      const double t[3] = {a, b, c};
      Rational(d, tag, t, 3);
    };
    // From here on text fields drop out when empty, through Ascii, while the numeric fields are
    // written without a test, zeros included.
    ref(1, P.EXIF_GPSLatitudeRef);
    three(2, P.EXIF_GPSLatitudeDegrees, P.EXIF_GPSLatitudeMinutes, P.EXIF_GPSLatitudeSeconds);
    ref(3, P.EXIF_GPSLongitudeRef);
    three(4, P.EXIF_GPSLongitudeDegrees, P.EXIF_GPSLongitudeMinutes, P.EXIF_GPSLongitudeSeconds);
    // The field is text but the tag holds one BYTE, so the text 1 becomes the byte 1.
    Bytes(d, 5, 1, {static_cast<std::uint8_t>(PxStrToIntDefA(P.EXIF_GPSAltitudeRef, 0))});
    Rational1(d, 6, P.EXIF_GPSAltitude);
    three(7, P.EXIF_GPSTimeStampHour, P.EXIF_GPSTimeStampMinute, P.EXIF_GPSTimeStampSecond);
    Ascii(d, 8, P.EXIF_GPSSatellites);
    ref(9, P.EXIF_GPSStatus);
    ref(10, P.EXIF_GPSMeasureMode);
    Rational1(d, 11, P.EXIF_GPSDOP);
    ref(12, P.EXIF_GPSSpeedRef);
    Rational1(d, 13, P.EXIF_GPSSpeed);
    ref(14, P.EXIF_GPSTrackRef);
    Rational1(d, 15, P.EXIF_GPSTrack);
    ref(16, P.EXIF_GPSImgDirectionRef);
    Rational1(d, 17, P.EXIF_GPSImgDirection);
    Ascii(d, 18, P.EXIF_GPSMapDatum);
    ref(19, P.EXIF_GPSDestLatitudeRef);
    three(20, P.EXIF_GPSDestLatitudeDegrees, P.EXIF_GPSDestLatitudeMinutes, P.EXIF_GPSDestLatitudeSeconds);
    ref(21, P.EXIF_GPSDestLongitudeRef);
    three(22, P.EXIF_GPSDestLongitudeDegrees, P.EXIF_GPSDestLongitudeMinutes, P.EXIF_GPSDestLongitudeSeconds);
    ref(23, P.EXIF_GPSDestBearingRef);
    Rational1(d, 24, P.EXIF_GPSDestBearing);
    ref(25, P.EXIF_GPSDestDistanceRef);
    Rational1(d, 26, P.EXIF_GPSDestDistance);
    Ascii(d, 29, P.EXIF_GPSDateStamp);
  }

  // IFD1: the thumbnail as an old-style JPEG stream.
  int BuildThumbnail(const std::vector<std::uint8_t>& jpeg) {
    const int i = static_cast<int>(ifds.size());
    ifds.emplace_back();
    OutIFD& d = ifds[i];
    // Compression 6 is old-style JPEG in TIFF; tag 513 gives the offset of the JPEG data and 514
    // its length, the pair ReadThumbnail looks for.
    Short(d, 259, {6});
    const double r72 = 72;
    Rational1(d, 282, r72);
    Rational1(d, 283, r72);
    Short(d, 296, {2});
    OutEntry o{513, 4, 1, {0, 0, 0, 0}};
    // The entry keeps the address of the caller's vector, so jpeg must stay alive and unchanged
    // until Write has run.
    o.blob = &jpeg;
    d.push_back(o);
    Long(d, 514, static_cast<std::uint32_t>(jpeg.size()));
    return i;
  }

  // Writes directory i at the end of the stream (even position) and returns its offset; offsets
  // count from stream position Origin.
  std::uint32_t Write(TStream& ms, std::int64_t Origin, int i, std::int64_t* NextField) {
    OutIFD& d = ifds[i];
    // TIFF wants ascending tags, while the Build methods append in their own order: 18246, for
    // one, comes after 33432.
    std::stable_sort(d.begin(), d.end(), [](const OutEntry& a, const OutEntry& b) { return a.tag < b.tag; });
    // A maker note that cannot be written within its limit is dropped before the directory is laid out.
    for (auto it = d.begin(); it != d.end(); ++it)
      if (it->makerNote) {
        TMemoryStream probe;
        // A trial run into a scratch stream; 0 means there would be no note. This must happen
        // before d.size() goes into the header. Erasing invalidates the iterator, hence the break.
        if (P.EXIF_MakerNote.WriteToStream(probe) == 0) {
          d.erase(it);
          break;
        }
      }
    auto off = [&](std::int64_t at) { return static_cast<std::uint32_t>(at - Origin); };
    const std::int64_t dir = Align(ms, Origin);
    std::vector<std::uint8_t> head;
    Put16(head, static_cast<std::uint16_t>(d.size()), false);
    // Room for the count, 12 bytes an entry and the link, so three entries take 2 + 36 + 4 = 42
    // bytes. It is written as a placeholder first, so that values and sub-directories can be
    // appended behind it and the records filled in later.
    head.resize(2 + d.size() * 12 + 4, 0);
    ms.Seek(dir, soBeginning);
    ms.WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
    for (std::size_t k = 0; k < d.size(); ++k) {
      OutEntry& e = d[k];
      std::uint8_t field[4] = {0, 0, 0, 0};
      std::uint32_t count = e.count;
      if (e.sub >= 0) {
        // The nested call appends the whole sub-directory with its values at the end of the stream
        // and returns its offset from the same Origin.
        Set32(field, Write(ms, Origin, e.sub, nullptr), false);
      } else if (e.makerNote) {
        const std::int64_t at = Align(ms, Origin);
        // The size of the note is known only now and replaces the entry's count of 0.
        count = static_cast<std::uint32_t>(P.EXIF_MakerNote.WriteToStream(ms));
        Set32(field, off(at), false);
      } else if (e.blob) {
        Set32(field, off(ms.Seek(0, soEnd)), false);
        ms.WriteBuffer(e.blob->data(), static_cast<std::int64_t>(e.blob->size()));
      } else if (e.bytes.size() > 4) {
        Set32(field, off(Align(ms, Origin)), false);
        ms.WriteBuffer(e.bytes.data(), static_cast<std::int64_t>(e.bytes.size()));
      } else {
        // Short values start at the first byte of the field, and the bytes behind them stay 0.
        if (!e.bytes.empty()) std::memcpy(field, e.bytes.data(), e.bytes.size());
      }
      std::uint8_t rec[12];
      Set16(rec, e.tag, false), Set16(rec + 2, e.type, false), Set32(rec + 4, count, false);
      std::memcpy(rec + 8, field, 4);
      // Goes back to record k and then to the end again for the next value. With the directory at
      // 8, record 2 lies at 8 + 2 + 24 = 34.
      ms.Seek(dir + 2 + std::int64_t(k) * 12, soBeginning);
      ms.WriteBuffer(rec, 12);
      ms.Seek(0, soEnd);
    }
    // A stream position, not an offset from Origin. The four link bytes there are 0, meaning no
    // further directory, until the caller patches them.
    if (NextField) *NextField = dir + 2 + std::int64_t(d.size()) * 12;
    return off(dir);
  }

  // Moves to the end of the stream, padded to an even offset from Origin; returns that position.
  static std::int64_t Align(TStream& ms, std::int64_t Origin) {
    const std::int64_t end = ms.Seek(0, soEnd);
    // Parity is taken from Origin, not from the stream's start: with Origin 7 and end 10 the
    // distance 3 is odd, so one zero byte is added and 11 returned.
    if ((end - Origin) & 1) {
      const std::uint8_t z = 0;
      ms.WriteBuffer(&z, 1);
      return end + 1;
    }
    return end;
  }

  TPxIOParams& P;
};

std::vector<std::uint8_t> EncodeThumbnail(TPxBitmap& b) {
  return g_thumbnail_coder.Encode ? g_thumbnail_coder.Encode(b) : std::vector<std::uint8_t>{};
}

}  // namespace

bool IsEXIFBuffer(const std::uint8_t* Data, std::int64_t Size) {
  // The fifth byte compared is the literal's terminating zero; the second zero of the usual prefix
  // is not looked at.
  return Data && Size >= 5 && std::memcmp(Data, "Exif", 5) == 0;
}

std::vector<std::uint8_t> EXIFSaveToBuffer(TPxIOParams& P, bool WithHeader) {
  Builder b(P);
  b.BuildIFD0();
  std::vector<std::uint8_t> thumb;
  int ithumb = -1;
  if (P.EXIF_Bitmap && !P.EXIF_Bitmap->IsEmpty()) {
    // thumb must live until the second Write, since its entry refers to this vector. An empty
    // result, as without an encoder, means no IFD1.
    thumb = EncodeThumbnail(*P.EXIF_Bitmap);
    if (!thumb.empty()) ithumb = b.BuildThumbnail(thumb);
  }
  TMemoryStream ms;
  // Byte-order mark, 42 and the offset 8 of IFD0. The stream is then 8 bytes long and needs no
  // padding, so Write places IFD0 exactly there.
  const std::uint8_t head[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  ms.WriteBuffer(head, 8);
  std::int64_t next0 = 0;
  b.Write(ms, 0, 0, &next0);
  if (ithumb >= 0) {
    std::int64_t next1 = 0;
    // IFD1 goes behind the data of IFD0, so its offset is not known earlier; it is then patched
    // into the link field at next0.
    const std::uint32_t at = b.Write(ms, 0, ithumb, &next1);
    std::uint8_t v[4];
    Set32(v, at, false);
    ms.Seek(next0, soBeginning);
    ms.WriteBuffer(v, 4);
  }
  static constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  const std::size_t head_len = WithHeader ? sizeof kExifHeader : 0;
  // The prefix is put in front after the layout is done, because the offsets count from the TIFF
  // header and not from the prefix.
  std::vector<std::uint8_t> out(head_len + ms.Data().size());
  std::copy_n(kExifHeader, head_len, out.begin());
  std::copy(ms.Data().begin(), ms.Data().end(), out.begin() + static_cast<std::ptrdiff_t>(head_len));
  return out;
}

std::vector<TPxEXIFTag> EXIFWriteTIFFDirectories(TPxIOParams& P, TStream& Stream, std::int64_t Origin) {
  Builder b(P);
  b.BuildIFD0();
  std::vector<TPxEXIFTag> out;
  // IFD0 itself is not written: its entries go back to the caller, in the order built and not
  // sorted by tag. The Exif and GPS directories are appended to Stream, and their entries carry
  // the resulting offsets.
  for (OutEntry& e : b.ifds[0]) {
    TPxEXIFTag t{e.tag, e.type, e.count, std::move(e.bytes)};
    if (e.sub >= 0) {
      t.Bytes.clear();
      Put32(t.Bytes, b.Write(Stream, Origin, e.sub, nullptr), false);
    }
    out.push_back(std::move(t));
  }
  return out;
}

void EXIFReadTIFFStructure(const std::uint8_t* Data, std::int64_t Size, TPxIOParams& P, bool BlockMode) {
  ReadStructure(Data, Size, P, BlockMode, nullptr);
}

bool EXIFLoadFromBuffer(const std::uint8_t* Data, std::int64_t Size, TPxIOParams& P) {
  if (!IsEXIFBuffer(Data, Size)) return false;
  // The block is read into a separate object, so values left in P from an earlier image do not mix
  // with the new ones before the copy. The thumbnail is decoded straight into P's bitmap.
  TPxIOParams tmp(P.ImageIO());
  tmp.EXIF_MakerNote.Clear();
  if (!P.EXIF_Bitmap) P.EXIF_Bitmap = std::make_unique<TPxBitmap>();
  P.EXIF_Bitmap->FreeImage();
  if (Size > 6) ReadStructure(Data + 6, Size - 6, tmp, true, P.EXIF_Bitmap.get());
  TPxIOParams::EXIFCopyFields(tmp, P, false);
  // Set as soon as the prefix has matched, even if the structure behind it could not be read.
  P.EXIF_HasEXIFData = true;
  // This has to follow the copy, because the orientation is asked of P.
  if (!P.EXIF_Bitmap->IsEmpty()) PxApplyEXIFOrientation(P.EXIF_Bitmap.get(), P.TIFF_Orientation());
  return true;
}

bool EXIFLoadFromTIFFStream(TStream& Stream, TPxIOParams& P) {
  const std::int64_t pos = Stream.GetPosition();
  const std::int64_t size = Stream.GetSize() - pos;
  if (!P.EXIF_Bitmap) P.EXIF_Bitmap = std::make_unique<TPxBitmap>();
  P.EXIF_Bitmap->FreeImage();
  // What remains of the stream is held in one buffer, so 2 GB or more is skipped. The result is
  // true in that case as well.
  if (size > 8 && size < (std::int64_t(1) << 31)) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
    // Fields go directly into P and no thumbnail is requested, so EXIF_Bitmap stays empty after
    // this call.
    if (Stream.Read(buf.data(), size) == size) ReadStructure(buf.data(), size, P, false, nullptr);
  }
  Stream.Seek(pos, soBeginning);
  return true;
}

// The result counts from the stream's position, so a header 12 bytes further on gives 12; -1 when
// there is none. The position is put back.
std::int64_t FindTIFFHeader(TStream& Stream) {
  const std::int64_t pos = Stream.GetPosition();
  const std::int64_t size = Stream.GetSize();
  // The first 128 KB at most, and no more than the stream holds.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::clamp<std::int64_t>(size - pos, 0, 131072)));
  const std::int64_t got = std::max<std::int64_t>(0, Stream.Read(buf.data(), static_cast<std::int64_t>(buf.size())));
  std::int64_t found = -1;
  for (std::int64_t i = 0; i + 8 <= got; ++i) {
    const std::uint8_t* p = buf.data() + i;
    const bool mm = p[0] == 'M' && p[1] == 'M';
    if (!mm && !(p[0] == 'I' && p[1] == 'I')) continue;
    const std::uint16_t w = Get16(p + 2, mm);
    const std::uint32_t off = Get32(p + 4, mm);
    // Two equal letters turn up easily in other data, so the magic word must match too and the
    // directory offset must be below the stream's size.
    if (off < size && (w == 42 || w == 0x4F52 || w == 0x5352)) {
      found = i;
      break;
    }
  }
  Stream.Seek(pos, soBeginning);
  return found;
}

bool RAWLoadEXIFAndThumbnail(const std::uint8_t* Data, std::int64_t Size, TPxIOParams& P) {
  if (!P.EXIF_Bitmap) P.EXIF_Bitmap = std::make_unique<TPxBitmap>();
  P.EXIF_Bitmap->FreeImage();
  // Outside these limits the EXIF fields of P stay as they were while the thumbnail is empty, and
  // the result is still true.
  if (Size > 8 && Size < (std::int64_t(1) << 31)) {
    TPxIOParams tmp(P.ImageIO());
    ReadStructure(Data, Size, tmp, true, P.EXIF_Bitmap.get());
    TPxIOParams::EXIFCopyFields(tmp, P, false);
    P.EXIF_HasEXIFData = true;
  }
  return true;
}

bool RAWLoadEXIFAndThumbnail(TStream& Stream, TPxIOParams& P) {
  const std::int64_t pos = Stream.GetPosition();
  const std::int64_t size = Stream.GetSize() - pos;
  std::vector<std::uint8_t> buf;
  if (size > 8 && size < (std::int64_t(1) << 31)) {
    buf.resize(static_cast<std::size_t>(size));
    // A short read counts as no data: the empty buffer then fails the size test of the other
    // overload.
    if (Stream.Read(buf.data(), size) != size) buf.clear();
  }
  Stream.Seek(pos, soBeginning);
  return RAWLoadEXIFAndThumbnail(buf.data(), static_cast<std::int64_t>(buf.size()), P);
}

// ------------------------------------------------------------------ dates

namespace {
// Days from 1899-12-30 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end: January and February belong to
  // the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
  // negative years.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 shifts the count to start at 1970-01-01, and 25569 is that day's number counted from
  // 1899-12-30. For 1900-01-01 the terms are 4 * 146097 + 109513 - 719468 + 25569 = 2.
  return std::int64_t(era) * 146097 + doe - 719468 + 25569;
}
// The inverse of DaysFromCivil with the same March-based year. Day 25569 gives era 4, year 369 of
// it and day 306, hence month index 10, which is January, and after the final step 1970-01-01.
void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  z -= 25569;
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int>(yoe + era * 400);
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}
// Gives -1 on a character that is not a digit, which the range checks of the caller turn away. The
// caller must ensure that pos + n lies within t.
int Digits(const std::string& t, int pos, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = t[static_cast<std::size_t>(pos + i)];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}
}  // namespace

double EXIFDateToDateTime(const std::string& t) {
  if (t.size() < 19) return 0;
  // The separators are not looked at, so dashes pass as well as colons. Text behind the 19th
  // character is ignored.
  const int y = Digits(t, 0, 4), mo = Digits(t, 5, 2), d = Digits(t, 8, 2);
  const int h = Digits(t, 11, 2), mi = Digits(t, 14, 2), s = Digits(t, 17, 2);
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return 0;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return 0;
  // Whole days plus the fraction of the day: 2024:02:29 12:00:00 gives 45351.5.
  return double(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}

std::string DateTimeToEXIFDate(double v) {
  // 0 is what EXIFDateToDateTime returns for unusable text, so it turns back into an empty string.
  if (v == 0) return {};
  // floor keeps the time of day positive before day 0 too: -0.25 is day -1 at 18:00.
  std::int64_t day = static_cast<std::int64_t>(std::floor(v));
  std::int64_t secs = std::llround((v - double(day)) * 86400.0);
  // Rounding to seconds can reach a full day: a fraction of 0.999999 gives 86400, which becomes
  // 00:00:00 of the next day.
  if (secs >= 86400) ++day, secs -= 86400;
  int y;
  unsigned m, d;
  CivilFromDays(day, y, m, d);
  char b[32];
  std::snprintf(b, sizeof b, "%04d:%02u:%02u %02d:%02d:%02d", y, m, d, int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
  return b;
}

// ------------------------------------------------------------------ orientation

void PxSetEXIFThumbnailCoder(const TPxEXIFThumbnailCoder& Coder) { g_thumbnail_coder = Coder; }

}  // namespace pav
