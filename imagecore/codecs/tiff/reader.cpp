// TIFF reader: walks the directories to the wanted page, fills the parameter record from its
// tags (with the EXIF and GPS directories) and hands the pixels to the page decoder.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/codecs/tiff/reader_vars.h"
#include "imagecore/codecs/tiff/tiff.h"
#include "imagecore/container/numbers.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/annotations.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/exif_orientation.h"

namespace pav {

namespace {

// Saturates instead of wrapping, so an unsigned tag value of 4294967295 becomes 2147483647 and not
// -1, which many fields here use to mean that the tag is absent.
int clampInt(std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// Fills v from one directory; the last argument of a read call is the value taken when the tag is
// missing. Some steps depend on earlier ones: RowsPerStrip needs the final ImageHeight, the tile
// fallback needs the strip arrays, and the colour map needs BitsPerSample. P may be null, in which
// case a page of tiles keeps its full size.
void readVars(const TTIFFEnv& e, TTIFFVars& v, const TPxIOParams* P) {
  const auto& gs = GlobalSettingsInstance();
  v.intel = e.Intel;
  v.TileWidth = clampInt(TIFFReadInteger(e, 322, -1));
  v.TileLength = clampInt(TIFFReadInteger(e, 323, -1));
  v.ImageWidth = clampInt(TIFFReadInteger(e, 256, 0));
  v.ImageHeight = clampInt(TIFFReadInteger(e, 257, 0));
  // When a single tile is asked for, the page takes the tile's size: a 4000 x 3000 page with 256 x
  // 256 tiles becomes 256 x 256. This has to happen before RowsPerStrip is limited by ImageHeight.
  if (P && P->TIFF_GetTile != -1 && v.TileWidth > 0 && v.TileLength > 0)
    v.ImageWidth = v.TileWidth, v.ImageHeight = v.TileLength;
  // Both are 16-bit fields: larger values are damage, and kept within them no product of the
  // two with a width overflows.
  v.SamplesPerPixel = int(std::clamp<std::int64_t>(TIFFReadInteger(e, 277, 1), 0, 0xFFFF));
  v.BitsPerSample = int(std::clamp<std::int64_t>(TIFFReadInteger(e, 258, 1), 0, 0xFFFF));
  v.SampleFormat = clampInt(TIFFReadInteger(e, 339, 1));
  // Compared as 64 bits before it is narrowed. A missing, zero or oversized value means one strip
  // for the whole page: with a height of 100, a tag value of 4294967295 gives 100 rows.
  const std::int64_t rps = TIFFReadInteger(e, 278, v.ImageHeight);
  v.RowsPerStrip = rps <= 0 || rps > v.ImageHeight ? v.ImageHeight : int(rps);
  // The default 2 (RGB) also serves as the sign of a missing tag: the caller turns it into a
  // bilevel interpretation for pages with one sample of one bit.
  v.PhotometricInterpretation = clampInt(TIFFReadInteger(e, 262, 2));
  v.PlanarConfiguration = clampInt(TIFFReadInteger(e, 284, 1));
  v.Orientation = clampInt(TIFFReadInteger(e, 274, 1));
  v.Compression = clampInt(TIFFReadInteger(e, 259, 1));
  v.Predictor = clampInt(TIFFReadInteger(e, 317, 1));
  v.ResolutionUnit = clampInt(TIFFReadInteger(e, 296, 2));
  v.XResolution = TIFFReadRational(e, 282, gs.DefaultDPIX);
  v.YResolution = TIFFReadRational(e, 283, gs.DefaultDPIY);
  v.T4Options = clampInt(TIFFReadInteger(e, 292, 0));
  v.T6Options = clampInt(TIFFReadInteger(e, 293, 0));
  v.FillOrder = clampInt(TIFFReadInteger(e, 266, 1));
  if (v.FillOrder != 1 && v.FillOrder != 2) v.FillOrder = 1;
  v.XPosition = TIFFReadRational(e, 286, 0);
  v.YPosition = TIFFReadRational(e, 287, 0);
  v.DocumentName = TIFFReadString(e, 269, true);
  v.ImageDescription = TIFFReadString(e, 270, true);
  v.PageName = TIFFReadString(e, 285, true);
  v.Software = TIFFReadString(e, 305, true);
  v.Artist = TIFFReadString(e, 315, true);
  // Tag 297 holds a pair: the page's own number first, then the number of pages in the document.
  v.PageNumber = clampInt(TIFFReadIntegerIndexed(e, 297, 0, 0));
  v.PageCount = clampInt(TIFFReadIntegerIndexed(e, 297, 1, 0));
  v.InkSet = clampInt(TIFFReadInteger(e, 332, 1));
  v.NumberOfInks = clampInt(TIFFReadInteger(e, 334, 4));
  v.JPEGProc = clampInt(TIFFReadInteger(e, 512, 0));
  v.JPEGInterchangeFormat = clampInt(TIFFReadInteger(e, 513, 0));
  v.JPEGInterchangeFormatLength = clampInt(TIFFReadInteger(e, 514, 0));
  v.JPEGRestartInterval = clampInt(TIFFReadInteger(e, 515, 0));
  const auto extra = TIFFReadIntegerArray(e, 338);
  v.ExtraSamples = extra.empty() ? 0 : int(extra[0]);
  // At most ten values are kept in the fixed array, however many the tag lists; the loop below
  // relies on this limit.
  v.ExtraSamplesCount = int(std::min<std::size_t>(extra.size(), 10));
  for (int i = 0; i < v.ExtraSamplesCount; ++i) v.ExtraSamplesVal[i] = int(extra[i]);
  for (int i = 0; i < 2; ++i) {
    v.YCbCrSubSampling[i] = clampInt(TIFFReadIntegerIndexed(e, 530, i, 2));
    // A subsampling factor of zero has no meaning, so it is replaced by 2, the value also used
    // when the tag is missing.
    if (v.YCbCrSubSampling[i] == 0) v.YCbCrSubSampling[i] = 2;
  }
  v.StripOffsets = TIFFReadIntegerArray(e, 273);
  v.StripByteCounts = TIFFReadIntegerArray(e, 279);
  v.TileOffsets = TIFFReadIntegerArray(e, 324);
  v.TileByteCounts = TIFFReadIntegerArray(e, 325);
  // A tiled page may list its tiles under the strip tags. Offsets and byte counts are taken over
  // together, so that entry k of one still belongs to entry k of the other.
  if ((v.TileWidth > 0 || v.TileLength > 0) && v.TileOffsets.empty()) {
    v.TileOffsets = v.StripOffsets;
    v.TileByteCounts = v.StripByteCounts;
  }
  v.JPEGTables = TIFFReadRawData(e, 347);
  // Colour map: all red, then green, then blue values; 8-bit maps are taken as they stand.
  if (v.BitsPerSample >= 1 && v.BitsPerSample <= 16) {
    const auto map = TIFFReadIntegerArray(e, 320);
    // One colour channel has 2^BitsPerSample entries, so an 8-bit page needs 768 values in the
    // map. A shorter map is ignored and v.ColorMap stays empty.
    const std::size_t n = std::size_t(1) << v.BitsPerSample;
    if (map.size() >= 3 * n) {
      // The largest value of the whole map decides its scale. If even one entry reaches 256 the
      // map counts as 16-bit and every entry is scaled; deciding per entry would mix two scales in
      // one palette.
      std::uint32_t mx = 0;
      for (std::size_t i = 0; i < 3 * n; ++i) mx = std::max(mx, map[i]);
      // 16-bit entries are scaled to 8 bits with rounding (65535 -> 255, 257 * v -> v).
      auto to8 = [&](std::uint32_t x) { return std::uint8_t(mx < 256 ? x : (std::min<std::uint32_t>(x, 65535) * 255 + 32767) / 65535); };
      // The palette is cut to 256 entries, but the channel distance below stays n: for 16-bit
      // samples, green still begins at index 65536 and not at 256.
      const std::size_t keep = std::min<std::size_t>(n, 256);
      v.ColorMap.resize(keep);
      // TRGB is filled blue first. With 4-bit samples n is 16, so colour 5 takes its blue from
      // map[37], its green from map[21] and its red from map[5].
      for (std::size_t i = 0; i < keep; ++i) v.ColorMap[i] = TRGB{to8(map[2 * n + i]), to8(map[n + i]), to8(map[i])};
    }
  }
}

// Translates the tag value for the parameter record; decisions in the reader go by the raw number
// in v.Compression. Code 3 covers two fax codings, told apart by bit 0 of the T4 options: t4 = 5
// gives the two-dimensional one, t4 = 4 the one-dimensional one.
TPxIOTIFFCompression compressionOf(int c, int t4) {
  switch (c) {
    case 1: return ioTIFF_UNCOMPRESSED;
    case 2: return ioTIFF_CCITT1D;
    case 3: return (t4 & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G4FAX;
    case 5: return ioTIFF_LZW;
    case 6: return ioTIFF_OLDJPEG;
    case 7: return ioTIFF_JPEG;
    case 8: return ioTIFF_DEFLATE;
    case 32773: return ioTIFF_PACKBITS;
    case 32946: return ioTIFF_ZIP;
    default: return ioTIFF_UNKNOWN;
  }
}

// Takes the EXIF fields that live in the page's main directory. The description is copied from P,
// not read again, so P.TIFF_ImageDescription must already be set when this is called. Numeric
// fields without a tag receive -1.
void readExifMain(const TTIFFEnv& e, TPxIOParams& P, const TTIFFVars& v) {
  P.EXIF_ImageDescription = P.TIFF_ImageDescription;
  P.EXIF_Make = TIFFReadString(e, 271, true);
  P.EXIF_Model = TIFFReadString(e, 272, true);
  P.EXIF_DateTime = TIFFReadString(e, 306, true);
  P.EXIF_Software = v.Software;
  P.EXIF_Artist = v.Artist;
  P.EXIF_ResolutionUnit = v.ResolutionUnit;
  P.EXIF_XPRating = clampInt(TIFFReadInteger(e, 18246, -1));
  P.EXIF_XPTitle = TIFFReadWideString(e, 40091);
  P.EXIF_XPComment = TIFFReadWideString(e, 40092);
  P.EXIF_XPAuthor = TIFFReadWideString(e, 40093);
  P.EXIF_XPKeywords = TIFFReadWideString(e, 40094);
  P.EXIF_XPSubject = TIFFReadWideString(e, 40095);
  for (int i = 0; i < 2; ++i) P.EXIF_WhitePoint[i] = TIFFReadRationalIndexed(e, 318, i, -1);
  P.EXIF_YCbCrPositioning = clampInt(TIFFReadInteger(e, 531, -1));
  for (int i = 0; i < 6; ++i) P.EXIF_PrimaryChromaticities[i] = TIFFReadRationalIndexed(e, 319, i, -1);
  for (int i = 0; i < 3; ++i) P.EXIF_YCbCrCoefficients[i] = TIFFReadRationalIndexed(e, 529, i, -1);
  for (int i = 0; i < 6; ++i) P.EXIF_ReferenceBlackWhite[i] = TIFFReadRationalIndexed(e, 532, i, -1);
  P.EXIF_Copyright = TIFFReadString(e, 33432, true);
}

// Returns the bytes of an entry unchanged, without stopping at a zero byte. It serves the version
// tags, which hold four characters such as 0230 with no terminator.
std::string entryBytesText(const TTIFFEnv& e, int tag) {
  const auto b = TIFFReadRawData(e, tag);
  return std::string(b.begin(), b.end());
}

// Reads the photographic tags from whichever directory it is given: the EXIF sub-directory, or the
// main one when the block itself is EXIF data. Missing tags write their default too, so values
// from an earlier page do not survive in a reused P.
void readExifDir(const TTIFFEnv& e, TPxIOParams& P) {
  // The tag number and the value for absence come from the tables in TPxIOParams, so a tracked
  // rational field is added there and needs no line here.
  for (int f = 0; f < TPxIOParams::kEXIFTrackedCount; ++f) {
    const auto tf = static_cast<TPxIOParams::TPxEXIFTracked>(f);
    P.SetEXIFTracked(tf, TIFFReadRational(e, TPxIOParams::EXIFTrackedTag(tf), TPxIOParams::EXIFTrackedAbsent(tf)));
  }
  for (int i = 0; i < 2; ++i) P.EXIF_ISOSpeedRatings[i] = clampInt(TIFFReadIntegerIndexed(e, 34855, i, 0));
  P.EXIF_ExifVersion = entryBytesText(e, 36864);
  P.EXIF_DateTimeOriginal = TIFFReadString(e, 36867, true);
  P.EXIF_DateTimeDigitized = TIFFReadString(e, 36868, true);
  P.EXIF_SubsecTime = TIFFReadString(e, 37520, true);
  P.EXIF_SubsecTimeOriginal = TIFFReadString(e, 37521, true);
  P.EXIF_SubsecTimeDigitized = TIFFReadString(e, 37522, true);
  P.EXIF_FlashPixVersion = entryBytesText(e, 40960);
  P.EXIF_RelatedSoundFile = TIFFReadString(e, 40964, true);
  P.EXIF_ExposureMode = clampInt(TIFFReadInteger(e, 41986, -1));
  P.EXIF_WhiteBalance = clampInt(TIFFReadInteger(e, 41987, -1));
  P.EXIF_DigitalZoomRatio = TIFFReadRational(e, 41988, -1);
  P.EXIF_FocalLengthIn35mmFilm = clampInt(TIFFReadInteger(e, 41989, -1));
  P.EXIF_SceneCaptureType = clampInt(TIFFReadInteger(e, 41990, -1));
  P.EXIF_GainControl = clampInt(TIFFReadInteger(e, 41991, -1));
  P.EXIF_Contrast = clampInt(TIFFReadInteger(e, 41992, -1));
  P.EXIF_Saturation = clampInt(TIFFReadInteger(e, 41993, -1));
  P.EXIF_Sharpness = clampInt(TIFFReadInteger(e, 41994, -1));
  P.EXIF_SubjectDistanceRange = clampInt(TIFFReadInteger(e, 41996, -1));
  P.EXIF_ImageUniqueID = TIFFReadString(e, 42016, true);
  // User comment: an 8-byte character code, then the text.
  const auto uc = TIFFReadRawData(e, 37510);
  // Eight bytes or fewer leave no room for text after the character code. The comment is then
  // empty, with the code set to UNICODE.
  if (uc.size() < 9) {
    // The explicit length 8 is needed because the code ends in a zero byte, at which a plain
    // literal would be cut to seven characters and fail the comparison below.
    P.EXIF_UserCommentCode = std::string("UNICODE\0", 8);
    P.EXIF_UserComment.clear();
  } else {
    P.EXIF_UserCommentCode.assign(uc.begin(), uc.begin() + 8);
    if (P.EXIF_UserCommentCode == std::string("UNICODE\0", 8)) {
      TTIFFEnv tmp;  // decode the UTF-16 part through the wide-text reader's rules
      std::string out;
      // Starts after the 8-byte code and takes two bytes at a time; an odd last byte is ignored
      // and a zero unit ends the text.
      for (std::size_t k = 8; k + 1 < uc.size(); k += 2) {
        const std::uint32_t c = uc[k] | uc[k + 1] << 8;
        if (c == 0) break;
        // Each unit is written as one to three bytes of UTF-8. The euro sign 0x20AC takes the last
        // branch and becomes E2 82 AC.
        if (c < 0x80) out += char(c);
        else if (c < 0x800) out += char(0xC0 | c >> 6), out += char(0x80 | (c & 63));
        else out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 63)), out += char(0x80 | (c & 63));
      }
      P.EXIF_UserComment = out;
    } else {
      // Under another character code the text is kept byte for byte, without conversion, and cut
      // at the first zero byte, which removes padding.
      P.EXIF_UserComment.assign(uc.begin() + 8, uc.end());
      const auto z = P.EXIF_UserComment.find('\0');
      if (z != std::string::npos) P.EXIF_UserComment.resize(z);
    }
  }
}

// GPS tags are numbered from 0 in a space of their own, so e must be the GPS directory: the same
// numbers mean nothing in the main one. Missing numbers become 0, so a zero coordinate alone does
// not show that a position was stored.
void readGps(const TTIFFEnv& e, TPxIOParams& P) {
  const auto ver = TIFFReadRawData(e, 0);
  P.EXIF_GPSVersionID.clear();
  // The version bytes are joined with dots, so 2, 3, 0, 0 gives 2.3.0.0. At most eight bytes are
  // used, which bounds the text when the count is damaged.
  for (std::size_t i = 0; i < ver.size() && i < 8; ++i)
    P.EXIF_GPSVersionID += (i ? "." : "") + std::to_string(ver[i]);
  auto ref = [&](int tag) { return TIFFReadMiniString(e, tag, true); };
  auto r = [&](int tag, int i) { return TIFFReadRationalIndexed(e, tag, i, 0); };
  P.EXIF_GPSLatitudeRef = ref(1);
  // A coordinate is one tag with three rationals: degrees, minutes and seconds at indexes 0, 1 and
  // 2.
  P.EXIF_GPSLatitudeDegrees = r(2, 0), P.EXIF_GPSLatitudeMinutes = r(2, 1), P.EXIF_GPSLatitudeSeconds = r(2, 2);
  P.EXIF_GPSLongitudeRef = ref(3);
  P.EXIF_GPSLongitudeDegrees = r(4, 0), P.EXIF_GPSLongitudeMinutes = r(4, 1), P.EXIF_GPSLongitudeSeconds = r(4, 2);
  // This reference is a number, unlike the letters of the other references, and 0 is a real value
  // (above sea level). An absent tag therefore gives an empty text and not 0.
  P.EXIF_GPSAltitudeRef = TIFFFindTag(5, e) >= 0 ? std::to_string(TIFFReadInteger(e, 5, 0)) : std::string();
  P.EXIF_GPSAltitude = r(6, 0);
  P.EXIF_GPSTimeStampHour = r(7, 0), P.EXIF_GPSTimeStampMinute = r(7, 1), P.EXIF_GPSTimeStampSecond = r(7, 2);
  P.EXIF_GPSSatellites = TIFFReadString(e, 8, true);
  P.EXIF_GPSStatus = ref(9);
  P.EXIF_GPSMeasureMode = ref(10);
  P.EXIF_GPSDOP = r(11, 0);
  P.EXIF_GPSSpeedRef = ref(12);
  P.EXIF_GPSSpeed = r(13, 0);
  P.EXIF_GPSTrackRef = ref(14);
  P.EXIF_GPSTrack = r(15, 0);
  P.EXIF_GPSImgDirectionRef = ref(16);
  P.EXIF_GPSImgDirection = r(17, 0);
  P.EXIF_GPSMapDatum = TIFFReadString(e, 18, true);
  P.EXIF_GPSDestLatitudeRef = ref(19);
  P.EXIF_GPSDestLatitudeDegrees = r(20, 0), P.EXIF_GPSDestLatitudeMinutes = r(20, 1),
  P.EXIF_GPSDestLatitudeSeconds = r(20, 2);
  P.EXIF_GPSDestLongitudeRef = ref(21);
  P.EXIF_GPSDestLongitudeDegrees = r(22, 0), P.EXIF_GPSDestLongitudeMinutes = r(22, 1),
  P.EXIF_GPSDestLongitudeSeconds = r(22, 2);
  P.EXIF_GPSDestBearingRef = ref(23);
  P.EXIF_GPSDestBearing = r(24, 0);
  P.EXIF_GPSDestDistanceRef = ref(25);
  P.EXIF_GPSDestDistance = r(26, 0);
  P.EXIF_GPSDateStamp = TIFFReadString(e, 29, true);
}

// A window on a stream whose position 0 is Base of the underlying one: maker notes count their
// absolute offsets from the start of the TIFF structure, which need not be the file's start.
class TBasedStream : public TStream {
 public:
  // Keeps a reference, so the underlying stream must outlive the window. The two share one
  // position, and construction does not move it: seek before the first read.
  TBasedStream(TStream& s, std::int64_t base) : s_(s), base_(base) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override { return s_.Read(Buffer, Count); }
  // The window is read-only: a write stores nothing and reports 0 bytes.
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    // Only a seek from the beginning needs the base added; the current position and the end are
    // the same place in both streams. With a base of 12, seeking to 100 moves the underlying
    // stream to 112 and returns 100.
    const std::int64_t at = Origin == soBeginning ? s_.Seek(base_ + Offset, soBeginning) : s_.Seek(Offset, Origin);
    return at - base_;
  }
  std::int64_t GetSize() override { return s_.GetSize() - base_; }

 private:
  TStream& s_;
  std::int64_t base_;
};

// The maker note (37500) of the EXIF directory; left empty when missing, empty or cut short.
void readMakerNote(const TTIFFEnv& e, TPxIOParams& P) {
  // Cleared before any of the early returns, so a page without a usable note does not keep the
  // note of the page read before.
  P.EXIF_MakerNote.Clear();
  const int i = TIFFFindTag(37500, e);
  if (i < 0) return;
  const TTIFFTAG& t = e.IFD[i];
  // Multiplied in 64 bits, so a large count cannot wrap to a small size. A type of unknown size
  // counts as one byte per value.
  const std::int64_t bytes = std::int64_t(std::uint32_t(t.DataNum)) * std::max(1, TIFFTypeSize(t.DataType));
  // A value of up to four bytes is stored in the entry itself, so there is no offset to follow.
  if (t.DataNum <= 0 || bytes <= 4) return;
  TBasedStream s(*e.Stream, e.StreamBase);
  // The note must lie wholly inside the stream, measured from the TIFF's base like the offset
  // itself.
  if (std::int64_t(t.DataPos) + bytes > s.GetSize()) return;
  s.Seek(t.DataPos, soBeginning);
  P.EXIF_MakerNote.ReadFromStream(s, bytes, e.Intel);
}

// Old-style JPEG: the interchange stream (or the strip) decoded whole by the JPEG glue.
void readOldJpeg(TPxReadContext& ctx, TTIFFEnv& env, const TTIFFVars& v) {
  TPxBitmap& bmp = *ctx.Bitmap;
  TStream& s = *env.Stream;
  const std::int64_t size = s.GetSize();
  std::int64_t at = v.JPEGInterchangeFormat;
  std::int64_t len = v.JPEGInterchangeFormatLength;
  // Without an interchange offset the first strip is taken as the JPEG stream. If its byte count
  // is missing too, the data run to the end of the file. Offsets are still relative to the TIFF
  // here; the base is added afterwards.
  if (at == 0 && !v.StripOffsets.empty()) {
    at = v.StripOffsets[0];
    len = v.StripByteCounts.empty() ? size - env.StreamBase - at : v.StripByteCounts[0];
  }
  at += env.StreamBase;
  if (at <= 0 || at >= size) return ctx.Fail("old-style JPEG data lie outside the file");
  // A missing or excessive length is cut to what the file holds: in a file of 1000 bytes, data at
  // 900 with a stated length of 500 are read as 100 bytes.
  if (len <= 0 || len > size - at) len = size - at;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(len));
  if (!TIFFReadAt(s, at, data.data(), len)) return ctx.Fail("old-style JPEG data cannot be read");
  // Tables and scan stored apart: the strips follow the interchange block.
  if (!v.StripOffsets.empty() && !v.StripByteCounts.empty() && v.JPEGInterchangeFormat != 0) {
    const std::int64_t so = env.StreamBase + v.StripOffsets[0];
    // Strips are appended only when the first one starts outside the interchange block. With a
    // block at 100 of 600 bytes, a strip at 300 is already in data, and adding it would repeat the
    // scan; a strip at 700 is not.
    if (so >= at + len || so < at) {
      // Strips are joined in table order, which is the order of the scan data. The first one that
      // is out of range or unreadable ends the loop, and what was gathered so far is still
      // decoded.
      for (std::size_t k = 0; k < v.StripOffsets.size() && k < v.StripByteCounts.size(); ++k) {
        const std::int64_t o = env.StreamBase + v.StripOffsets[k];
        const std::int64_t n = std::min<std::int64_t>(v.StripByteCounts[k], size - o);
        if (o < 0 || o >= size || n <= 0) break;
        const std::size_t old = data.size();
        data.resize(old + std::size_t(n));
        if (!TIFFReadAt(s, o, data.data() + old, n)) break;
      }
    }
  }
  TPxMemStream ms(data.data(), std::int64_t(data.size()));
  TPxJpegReadOptions o;
  o.NativePixelFormat = bmp.GetPixelFormat() != px24RGB;
  // The limit comes from the page's declared size, not from the JPEG header: a 100 x 50 page sets
  // it to 5001.
  o.MaxPixels = std::int64_t(v.ImageWidth) * v.ImageHeight + 1;
  TPxJpegReadResult r;
  TPxBitmap tmp;
  // The page's own progress and abort flag: the JPEG data is the page.
  TPxReadContext jpeg(ms, &tmp, ctx.Params, ctx.Progress);
  PxJpegDecode(jpeg, o, r, nullptr);
  if (ctx.Aborted() || tmp.IsEmpty())
    return ctx.Fail(jpeg.Error.empty() ? "old-style JPEG data cannot be decoded" : jpeg.Error);
  // The JPEG data carry a size of their own. A mismatch is reported as incomplete, not as a
  // failure: the common area is copied, and the rest keeps the zeros the caller filled in.
  if (tmp.GetWidth() != bmp.GetWidth() || tmp.GetHeight() != bmp.GetHeight()) ctx.Incomplete("old-style JPEG size differs from the page");
  if (tmp.GetPixelFormat() != bmp.GetPixelFormat()) tmp.ChangePixelFormat(bmp.GetPixelFormat());
  tmp.CopyRectTo(&bmp, 0, 0, 0, 0, std::min(tmp.GetWidth(), bmp.GetWidth()), std::min(tmp.GetHeight(), bmp.GetHeight()));
}

}  // namespace

// Works in stages: find the directory, read its tags, fill ctx.Params, then check, allocate,
// decode and orient the pixels. Parameters are stored before the pixel checks, so they may be
// filled although the call fails. Errors go to ctx.Fail, while an empty file or a page index out
// of range returns quietly with PageCount set for the caller to judge.
void TIFFReadImageStream(TPxReadContext& ctx, const TTIFFReadOptions& Options) {
  TStream& Stream = ctx.Stream;
  int& PageCount = ctx.PageCount;
  PageCount = 0;
  auto fail = [&](const std::string& why) { ctx.Fail(why); };
  TTIFFEnv env;
  env.Stream = &Stream;
  // A caller that passes the header has already consumed its 8 bytes: at stream position 108 the
  // TIFF, and so the origin of its offsets, begins at 100. Without TranslateBase offsets count
  // from the start of the stream.
  env.StreamBase = Options.TranslateBase ? Stream.GetPosition() - (Options.Header ? 8 : 0) : 0;
  TTIFFHeader h;
  if (Options.Header) {
    h = *Options.Header;
    env.Intel = h.Id == 0x4949;
    if (h.Id != 0x4949 && h.Id != 0x4D4D) return fail("not a TIFF file (unknown byte order)");
  } else {
    if (!TIFFReadHeader(Stream, h, env.Intel)) return fail("not a TIFF file (unknown byte order)");
    if (h.PosIFD == 0) return;
  }
  // Version 43 uses 8-byte offsets and a different directory layout, which the 32-bit offsets used
  // here cannot follow.
  if (h.Ver == 43) return fail("BigTIFF files are not supported");
  TPxIOParams& P = ctx.Params;
  const int index = P.TIFF_ImageIndex();
  if (!TIFFReadIFD(index, h.PosIFD, env, PageCount)) {
    // An index within the chain means the directory itself is damaged. An index outside it is no
    // error at this level; TIFFReadImage reports the missing page.
    if (index >= 0 && index < PageCount) fail("the TIFF directory cannot be read");
    return;
  }
  const auto& gs = GlobalSettingsInstance();
  // A sub-image of this page.
  if (P.TIFF_SubIndex >= 0) {
    const auto sub = TIFFReadIntegerIndexed(env, 330, P.TIFF_SubIndex, 0);
    if (sub != 0) {
      // The copy keeps the stream, base and byte order. The sub-image is read as page 0 of its own
      // chain, with its count going to n, so PageCount still describes the main chain.
      TTIFFEnv se = env;
      int n = 0;
      if (!TIFFReadIFD(0, std::uint32_t(sub), se, n)) return fail("the TIFF sub-image cannot be read");
      env = std::move(se);
    }
  }
  // Width and length hold one value each; another count is damage, whose stray values would
  // size the page (a 3.4 KB file read as 65535 pixels wide).
  for (const int tag : {256, 257}) {
    const int at = TIFFFindTag(tag, env);
    if (at >= 0 && env.IFD[at].DataNum != 1)
      return fail(std::string("the TIFF page's ") + (tag == 256 ? "width" : "length") + " tag has " +
                  std::to_string(env.IFD[at].DataNum) + " values");
  }
  TTIFFVars v;
  readVars(env, v, &P);
  // There is one bit depth per sample, and v holds only the first. Depths of 8, 8, 8 pass, while
  // 5, 6, 5 is refused because the layout arithmetic assumes one depth.
  const auto bits = TIFFReadIntegerArray(env, 258);
  for (auto b : bits)
    if (int(b) != v.BitsPerSample) return fail("TIFF samples of different bit depths are not supported");
  // Fax pages without a photometric tag are white-is-zero.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
      v.PhotometricInterpretation == 2)
    v.PhotometricInterpretation = 0;
  // Runs after the fax rule, so it catches the other bilevel pages, such as LZW ones: a single
  // one-bit sample cannot be RGB and is read as black-is-zero.
  if (v.BitsPerSample == 1 && v.SamplesPerPixel == 1 && v.PhotometricInterpretation == 2) v.PhotometricInterpretation = 1;

  // Metadata.
  P.IPTC_Info.Clear();
  const auto iptc = TIFFReadRawData(env, 33723);
  if (!iptc.empty()) P.IPTC_Info.LoadFromStandardBuffer(iptc.data(), std::int64_t(iptc.size()));
  P.XMP_Info.clear();
  {
    // The packet is accepted only as BYTE (1) or UNDEFINED (7), the types whose values are plain
    // bytes.
    const int x = TIFFFindTag(700, env);
    if (x >= 0 && (env.IFD[x].DataType == 1 || env.IFD[x].DataType == 7)) {
      const auto b = TIFFReadRawData(env, 700);
      P.XMP_Info.assign(b.begin(), b.end());
    }
  }
  if (P.HasImagingAnnot()) P.ImagingAnnot().Clear();
  if (const auto annot = TIFFReadRawData(env, 32932); !annot.empty())
    P.ImagingAnnot().LoadFromStandardBuffer(annot.data(), std::int64_t(annot.size()));
  const auto icc = TIFFReadRawData(env, 34675);
  if (!icc.empty()) P.InputICCProfile->LoadFromBuffer(icc.data(), std::int64_t(icc.size()));
  else P.InputICCProfile->Clear();

  P.BitsPerSample = v.BitsPerSample;
  P.SamplesPerPixel = v.SamplesPerPixel;
  P.Width = v.ImageWidth;
  P.Height = v.ImageHeight;
  P.OriginalWidth = v.ImageWidth;
  P.OriginalHeight = v.ImageHeight;
  P.TIFF_ByteOrder = env.Intel ? ioLittleEndian : ioBigEndian;
  P.SetImageCount(PageCount);
  P.SetTIFF_Orientation(v.Orientation);
  P.TIFF_PlanarConf = v.PlanarConfiguration;
  P.TIFF_DocumentName = v.DocumentName;
  P.TIFF_ImageDescription = v.ImageDescription;
  P.TIFF_PageName = v.PageName;
  P.TIFF_PageNumber = v.PageNumber;
  P.TIFF_PageCount = v.PageCount;
  P.TIFF_FillOrder = v.FillOrder;
  P.TIFF_NewSubfileType = clampInt(TIFFReadInteger(env, 254, 0));
  P.TIFF_Compression = compressionOf(v.Compression, v.T4Options);
  // Subsampled YCbCr outside JPEG is a layout this codec does not decode: it is reported as a
  // coding the codec lacks, which sends the file to libtiff's RGBA interface.
  if (v.PhotometricInterpretation == 6 && v.Compression != 6 && v.Compression != 7 &&
      (v.YCbCrSubSampling[0] != 1 || v.YCbCrSubSampling[1] != 1))
    P.TIFF_Compression = ioTIFF_UNKNOWN;
  // The cast relies on the enumeration having the same values 0 to 6 as the tag; CIELAB, tag value
  // 8, lies outside that run and is set by name.
  if (v.PhotometricInterpretation >= 0 && v.PhotometricInterpretation <= 6)
    P.TIFF_PhotometInterpret = static_cast<TPxIOTIFFPhotometInterpret>(v.PhotometricInterpretation);
  else if (v.PhotometricInterpretation == 8)
    P.TIFF_PhotometInterpret = ioTIFF_CIELAB;

  readExifMain(env, P, v);
  {
    const auto exifAt = TIFFReadInteger(env, 34665, 0);
    if (exifAt != 0) {
      TTIFFEnv xe;
      xe.Intel = env.Intel;
      xe.Stream = &Stream;
      xe.StreamBase = Options.ExifBlock ? (env.StreamBase & 0xFFFFFFFF) : 0;
      // Offsets in the EXIF directory, and those of the maker note, count from the start of the
      // same TIFF structure as the page's own offsets.
      if (Options.TranslateBase) xe.StreamBase = env.StreamBase;
      int n = 0;
      P.EXIF_MakerNote.Clear();
      if (TIFFReadIFD(0, std::uint32_t(exifAt), xe, n)) readExifDir(xe, P), readMakerNote(xe, P);
      P.EXIF_HasEXIFData = true;
    } else if (Options.ExifBlock) {
      // An EXIF block may carry its photographic tags directly in the main directory, without a
      // pointer to a separate one.
      readExifDir(env, P);
      readMakerNote(env, P);
    } else {
      P.EXIF_MakerNote.Clear();
    }
    const auto gpsAt = TIFFReadInteger(env, 34853, 0);
    if (gpsAt != 0) {
      TTIFFEnv ge;
      ge.Intel = env.Intel;
      ge.Stream = &Stream;
      ge.StreamBase = Options.TranslateBase ? env.StreamBase : 0;
      int n = 0;
      if (TIFFReadIFD(0, std::uint32_t(gpsAt), ge, n)) readGps(ge, P);
    }
  }
  P.FreeColorMap();
  if (!v.ColorMap.empty()) P.SetColorMap(v.ColorMap.data(), int(v.ColorMap.size()));
  // Unit 3 means per centimetre, so resolutions are multiplied by 2.54: 118.11 dots per cm become
  // 300 dpi.
  const double factor = v.ResolutionUnit == 3 ? 2.54 : 1;
  P.SetDpiX(PxFileDpi(v.XResolution * factor, gs.DefaultDPIX));
  P.SetDpiY(PxFileDpi(v.YResolution * factor, gs.DefaultDPIY));
  P.SetEXIF_XResolution(v.XResolution * factor);
  P.SetEXIF_YResolution(v.YResolution * factor);
  // Positions are the file's rationals: one past the int range is clamped, not converted.
  const auto position = [](double d) {
    // The finite test comes first because a NaN passes through clamp unchanged, and converting it
    // to int is undefined.
    return std::isfinite(d) ? int(std::clamp(d, double(INT_MIN), double(INT_MAX))) : 0;
  };
  P.TIFF_XPos = position(v.XPosition * factor);
  P.TIFF_YPos = position(v.YPosition * factor);

  if ((P.Width <= 0 || P.Height <= 0) && !Options.ExifThumbnail) return fail("the TIFF page has no size");
  // A decoder set for this call comes before the global one, which PxRegisterTIFFCodec installs.
  v.LZWDecompFunc = P.TIFF_LZWDecompFunc ? P.TIFF_LZWDecompFunc : gs.DefTIFF_LZWDECOMPFUNC;
  // A preview ends here with the parameters filled and no pixel memory allocated.
  if (ctx.Preview || !ctx.Bitmap) return;
  TPxBitmap* Bitmap = ctx.Bitmap;

  // Besides compression 6, a page with an interchange offset counts as old-style unless it is LZW
  // or names a process of 2 or above. Compression 7 with tag 513 set and tag 512 missing therefore
  // takes this path as well.
  const bool oldJpeg = v.Compression == 6 || (v.JPEGInterchangeFormat != 0 && v.Compression != 5 && v.JPEGProc < 2);
  std::string why;
  if (!oldJpeg && !TIFFCheckLayout(v, why)) return fail(why);
  if (v.Compression == 5 && !v.LZWDecompFunc) return fail("no LZW decoder is installed");
  if (Options.ExifThumbnail && (v.ImageWidth > 400 || v.ImageHeight > 400)) return fail("the EXIF thumbnail is too large");
  v.IgnoreAlpha = ctx.IgnoreAlpha;
  v.Profiles = TPxColorProfiles{P.InputICCProfile.get(), P.DefaultICCProfile.get(), P.OutputICCProfile.get(), P.CMSEnabled};
  v.ColorManaged = P.CMSEnabled && P.InputICCProfile->IsValid();

  // A page with nothing to decode, or with far less data than it declares, is refused before it
  // is allocated and cleared (which alone took minutes for a page of a few hundred bytes).
  if (!oldJpeg) {
    const bool tiledPage = v.TileWidth > 0 || v.TileLength > 0;
    if (tiledPage ? v.TileOffsets.empty() : v.StripOffsets.empty())
      return fail(tiledPage ? "TIFF page without tile offsets" : "TIFF page without strip offsets");
    const bool ccitt = v.Compression >= 2 && v.Compression <= 4;  // a row can take one bit
    // Rows are rounded up to whole bytes before being multiplied by the height: 10 pixels of three
    // 1-bit samples are 30 bits, hence 4 bytes a row.
    const std::int64_t bytes =
        (std::int64_t(v.ImageWidth) * v.SamplesPerPixel * v.BitsPerSample + 7) / 8 * std::max(v.ImageHeight, 0);
    if (!ccitt && !PxDataCanFill(bytes, Stream.GetSize(), v.Compression == 1 ? 1 : 4096, &why)) return fail(why);
  } else {
    // Old-style JPEG: a block of JPEG codes at least one bit, so its data bound the page as
    // other compressed pages are bound (a 48314 x 40959 page from 411 bytes).
    const std::int64_t samples = v.PhotometricInterpretation <= 1 ? 1 : 3;
    const std::int64_t bytes = std::int64_t(std::max(v.ImageWidth, 0)) * std::max(v.ImageHeight, 0) * samples;
    if (!PxDataCanFill(bytes, Stream.GetSize(), 4096, &why)) return fail(why);
  }
  const TPxPixelFormat fmt = oldJpeg ? (P.IsNativePixelFormat && v.PhotometricInterpretation <= 1 ? px8g : px24RGB)
                                     : TIFFPagePixelFormat(v, P.IsNativePixelFormat);
  std::string reason;
  if (!PxCheckImageSize(v.ImageWidth, v.ImageHeight, PxPixelFormatBitCount[fmt], &reason)) return fail(reason);
  if (!Bitmap->Allocate(v.ImageWidth, v.ImageHeight, fmt)) return fail("not enough memory for the image");
  // The palette must be in place before decoding is finished with the bitmap; the loop stops at
  // the shorter of the file's map and the bitmap's palette.
  if (fmt == px8p) {
    for (int i = 0; i < int(v.ColorMap.size()) && i < Bitmap->GetPaletteLength(); ++i) Bitmap->SetPalette(i, v.ColorMap[i]);
  }
  // The strip and tile decoder writes or clears every pixel itself.
  if (oldJpeg) Bitmap->Fill(0);
  std::unique_ptr<TPxBitmap> mask;
  if (!oldJpeg && TIFFPageHasAlpha(v)) {
    mask = TPxBitmap::CreateSized(v.ImageWidth, v.ImageHeight, px8g);
    if (!mask || mask->IsEmpty()) return fail("not enough memory for the alpha channel");
    // Starts fully opaque, so pixels the decoder does not reach stay visible instead of turning
    // transparent.
    mask->Fill(255);
  } else {
    v.IgnoreAlpha = true;
  }
  // The access mode is restored after decoding. Both decoders report failure through ctx and
  // return normally; an early return added between here and the restore would leave the bitmap in
  // the wrong mode.
  const auto access = Bitmap->GetAccess();
  Bitmap->SetAccess(pxdWrite | pxdRead);
  if (oldJpeg) readOldJpeg(ctx, env, v);
  else TIFFDecodePage(ctx, env, v, mask.get());
  Bitmap->SetAccess(access);
  // Placed before the abort test so that the colour transform is released when reading was stopped
  // as well.
  if (P.InputICCProfile->IsTransforming()) P.InputICCProfile->FreeTransform();
  if (ctx.Aborted()) return fail("reading the TIFF page was stopped");
  if (P.TIFF_EnableAdjustOrientation && v.Orientation > 1 && v.Orientation <= 8) {
    // The pixels are turned upright; TIFF_Orientation keeps the file's value.
    PxApplyEXIFOrientation(Bitmap, v.Orientation);
    // The mask gets the same turn as the pixels, or its alpha would belong to other places.
    // Orientations 5 to 8 swap the sides, hence the update of Width and Height below;
    // OriginalWidth and OriginalHeight keep the stored size.
    if (mask) PxApplyEXIFOrientation(mask.get(), v.Orientation);
    P.Width = Bitmap->GetWidth(), P.Height = Bitmap->GetHeight();
  }
  if (mask) {
    // Brings the mask's full flag up to date before it is handed over, since TIFFReadImage uses
    // that flag to discard an opaque mask.
    mask->SyncFull();
    ctx.Mask = std::move(mask);
  }
}

// Counts from the stream's current position, which is saved before the header read moves it
// because chain offsets are relative to it. Anything without a readable header or first directory,
// and BigTIFF, counts as 0 pages.
int TIFFImageCount(TStream& Stream) {
  // The pages are the directories of the main chain: nothing of them is read.
  const std::int64_t base = Stream.GetPosition();
  TTIFFHeader h;
  bool intel = true;
  if (!TIFFReadHeader(Stream, h, intel) || h.PosIFD == 0 || h.Ver == 43) return 0;
  return static_cast<int>(TIFFReadChain(Stream, base, intel, h.PosIFD)->size());
}

namespace {

void TIFFReadImage(TPxReadContext& ctx) {
  TIFFReadImageStream(ctx);
  if (ctx.Aborted()) return ctx.Fail("the TIFF data cannot be read");
  // Turns the quiet return for an index past the last page into an error, but only when pixels
  // were wanted: a preview may ask for such a page and still learn the page count. The message
  // counts pages from 1.
  if (!ctx.Preview && ctx.Bitmap && ctx.Params.TIFF_ImageIndex() >= ctx.PageCount)
    return ctx.Fail("the TIFF file has no page " + std::to_string(ctx.Params.TIFF_ImageIndex() + 1));
  if (ctx.Mask && ctx.Mask->GetFull()) ctx.Mask.reset();  // an opaque page has no transparency
}

void TIFFWriteImage(TPxWriteContext& ctx) {
  TIFFWriteImageStream(ctx);
  if (ctx.Aborted()) ctx.Fail("the TIFF data cannot be written");
}

}  // namespace

void PxRegisterTIFFCodec() {
  // The Delete adapter turns the number of pages kept into success or failure: TIFFDeleteImage
  // returns 0 when nothing was deleted, which includes an attempt to remove the only page.
  PxRegisterFormat({.Id = iofTIFF, .FullName = "TIFF Bitmap", .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF",
                    .SaveExtensions = "TIF;TIFF;G3F;G3N", .DialogPage = PxPreviewPage(ppTIFF),
                    .Codec = {.Read = TIFFReadImage, .Write = TIFFWriteImage, .Try = TIFFTryImageStream,
                              .Count = TIFFImageCount,
                              .Delete = [](TStream& s, int Index) { return TIFFDeleteImage(s, Index) > 0; }}, .Probe = {.Rank = 110},
                    .Load = TPxLoadFraming{.FileBuffer = 8192, .StreamBuffer = 8192, .StreamHeader = "TIFF",
                                           .HeaderOnlyWithStreamHeaders = true},
                    .Save = TPxSaveFraming{.StreamHeader = "TIFF"}});
  auto& g = GlobalSettingsInstance();
  // Installs the built-in LZW coders as the defaults. Until this has run, a page with compression
  // 5 fails unless the caller supplies its own decoder.
  g.DefTIFF_LZWDECOMPFUNC = &TIFFLZWDecompress;
  g.DefTIFF_LZWCOMPFUNC = &TIFFLZWCompress;
}

}  // namespace pav
