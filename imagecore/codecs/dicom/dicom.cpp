/*
 * Reads DICOM files: walks the element list, collects the tags in the parameter record and decodes
 * one frame into the bitmap. DICOMReadImageStream skips the preamble and starts readList, which
 * recurses through readSequence for nested items and hands top-level values to takeImageField.
 * Those values gather in TDICOMContext and must come before the pixel data, because readList calls
 * decodeImage as soon as it meets it and then stops. decodeImage picks a decoder by transfer
 * syntax, and applyRange brings grey samples into the display range. Failures travel up as false,
 * the reason being stored in the read context.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/dicom/dicom.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/codecs/jpeg2000/jpeg2000.h"
#include "imagecore/codecs/jpeg/jpeg_lossless.h"
#include "imagecore/container/color.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/dicom_dictionary.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

// A length with this value means the end is marked by a delimiter element and not by a byte count.
constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;
constexpr std::uint16_t kItemGroup = 0xFFFE;
constexpr std::uint16_t kItem = 0xE000, kItemEnd = 0xE00D, kSeqEnd = 0xE0DD;

// With explicit type codes these types have two reserved bytes and a 32-bit length after the code;
// the others have a 16-bit length directly.
bool longLengthVR(const std::string& vr) {
  static const char* const k[] = {"OB", "OW", "OF", "OD", "OL", "OV", "SQ", "UN", "UT", "UC", "UR"};
  return std::any_of(std::begin(k), std::end(k), [&](const char* v) { return vr == v; });
}

// Bytes per number, which readList also uses as the unit when it swaps big-endian values. Types
// that give 1 are stored as they were read.
int valueSize(const std::string& vr) {
  if (vr == "SS" || vr == "US") return 2;
  if (vr == "UL" || vr == "SL" || vr == "FL" || vr == "AT") return 4;
  if (vr == "FD") return 8;
  return 1;
}

// DICOM pads values to an even length with a space or a zero byte, so trailing zeros are cut as
// well.
std::string trimUpper(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && (std::isspace(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == 0)) --b;
  std::string r = s.substr(a, b - a);
  for (auto& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// First value of a decimal string, either decimal separator; false when it is no number.
bool firstDecimal(const std::string& text, double& v) {
  // A backslash separates the values of one element: "40\400" yields 40.
  std::string t = text.substr(0, text.find('\\'));
  std::replace(t.begin(), t.end(), ',', '.');
  t = trimUpper(t);
  if (t.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  // The whole text must be used up, so "12abc" is refused, and isfinite turns away the "inf" and
  // "nan" that strtod accepts.
  return end && *end == 0 && std::isfinite(v);
}

// The state of one read: the element walk fills it, the pixel decoders consult it. The defaults
// are what holds when a file leaves an element out, such as one sample per pixel and one frame.
struct TDICOMContext {
  TPxReadContext& Ctx;
  TStream& S;
  std::int64_t StreamSize = 0;
  bool LittleEndian = true;
  std::string TransferSyntax;
  std::int64_t ThumbPos = -1, ImagePos = -1;
  int SamplesPerPixel = 1, PlanarConfiguration = 0, FrameCount = 1, PixelRepresentation = 0;
  std::string PhotometricInterpretation;
  int Width = 0, Height = 0, BitsAllocated = 0, BitsStored = 0;
  std::vector<std::uint16_t> Map[3];
  bool HasCenter = false, HasWidth = false;
  double WindowCenter = -1, WindowWidth = -1, RescaleIntercept = 0, RescaleSlope = 1;
  bool ImageDone = false;

  explicit TDICOMContext(TPxReadContext& c) : Ctx(c), S(c.Stream) {}

  std::int64_t Pos() { return S.GetPosition(); }
  std::int64_t Left() { return StreamSize - Pos(); }
  // The length is held against the rest of the stream first, so an oversized one fails without
  // anything being read.
  bool Bytes(void* p, std::int64_t n) { return n <= Left() && PxReadUpTo(S, p, n) == n; }
  std::uint16_t U16(const std::uint8_t* b, bool le) const { return le ? PxGetLE16(b) : std::uint16_t(b[0] << 8 | b[1]); }
  std::uint32_t U32(const std::uint8_t* b, bool le) const {
    return le ? PxGetLE32(b) : std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
  }
  bool Fail(const std::string& why) {
    Ctx.Fail(why);
    return false;
  }
  // Reads a group/element pair: group 0002 is always little-endian.
  bool Tag(std::uint16_t& g, std::uint16_t& e) {
    std::uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    g = PxGetLE16(b), e = PxGetLE16(b + 2);
    // The pair is read little-endian first, since only that shows whether the group is 0002. In a
    // big-endian data set the bytes 00 28 00 10 first give group 2800 and are then taken again as
    // 0028,0010.
    if (!LittleEndian && g != 0x0002) g = U16(b, false), e = U16(b + 2, false);
    return true;
  }
};

// Gives -1 unless the value is exactly one number of the size: a two-byte type with four bytes,
// thus two values, yields -1. Numbers come out unsigned.
std::int64_t numberOf(TDICOMContext& d, const std::uint8_t* v, std::int32_t len, int size, bool le) {
  if (len != size) return -1;
  if (size == 1) return v[0];
  if (size == 2) return d.U16(v, le);
  if (size == 4) return d.U32(v, le);
  return -1;
}

bool decodeImage(TDICOMContext& d);

// Takes what the decoder needs from a top-level element.
void takeImageField(TDICOMContext& d, std::uint16_t g, std::uint16_t e, const std::vector<std::uint8_t>& v,
                    std::int32_t len, std::int64_t num, bool le) {
  const std::string text(v.begin(), v.begin() + std::max(0, len));
  // Cuts the text at its first zero byte, which may be padding.
  const std::string str = text.substr(0, text.find('\0'));
  if (g == 0x0002 && e == 0x0010) {
    d.TransferSyntax = trimUpper(str);
    // Takes effect from the first element after group 0002, because Tag and readList keep that
    // group little-endian whatever this flag says.
    if (d.TransferSyntax == "1.2.840.10008.1.2.2") d.LittleEndian = false;
    return;
  }
  if (g != 0x0028) return;
  double x;
  switch (e) {
    case 0x0002: d.SamplesPerPixel = int(num); break;
    case 0x0004: d.PhotometricInterpretation = trimUpper(str); break;
    case 0x0006: d.PlanarConfiguration = int(num); break;
    case 0x0008: {
      const std::string t = trimUpper(str);
      char* end = nullptr;
      const long n = std::strtol(t.c_str(), &end, 10);
      // Text that is not a whole number, or a count below 1 or from 2^30 up, falls back to one
      // frame. FrameCount is therefore at least 1, which the clamp in decodeImage relies on.
      d.FrameCount = (!t.empty() && end && *end == 0 && n > 0 && n < (1L << 30)) ? int(n) : 1;
      break;
    }
    case 0x0010: d.Height = int(num); break;
    case 0x0011: d.Width = int(num); break;
    case 0x0100:
      d.BitsAllocated = int(num);
      // Each of the two bit counts stands in for the other until its own element arrives. 16
      // allocated first sets 16 stored as well, and a later 12 stored replaces that.
      if (!d.BitsStored) d.BitsStored = d.BitsAllocated;
      break;
    case 0x0101:
      d.BitsStored = int(num);
      if (!d.BitsAllocated) d.BitsAllocated = d.BitsStored;
      break;
    case 0x0103: d.PixelRepresentation = int(num); break;
    // A centre of 0 (or -1) and a width of 1 are valid values: presence is kept apart.
    case 0x1050: d.HasCenter = firstDecimal(str, x), d.WindowCenter = d.HasCenter ? x : -1; break;
    // A width below 1 counts as missing, and applyRange windows only when both centre and width
    // are there.
    case 0x1051: d.HasWidth = firstDecimal(str, x) && x >= 1, d.WindowWidth = d.HasWidth ? x : -1; break;
    case 0x1052: d.RescaleIntercept = firstDecimal(str, x) ? x : 0; break;
    // Slope 1 and intercept 0 leave a sample as it is, so text that is no number has no effect on
    // the values.
    case 0x1053: d.RescaleSlope = firstDecimal(str, x) ? x : 1; break;
    case 0x1201:
    case 0x1202:
    case 0x1203: {
      // The three elements are the red, green and blue tables, so the difference is the colour
      // index 0, 1 or 2.
      auto& m = d.Map[e - 0x1201];
      // The table size follows the allocated bits known at this point: 8 give 256 entries, 16 give
      // 65536. Entries the value does not cover stay 0, and surplus data is ignored.
      const int bits = std::clamp(d.BitsAllocated, 1, 16);
      m.assign(std::size_t(1) << bits, 0);
      for (std::size_t i = 0; i < m.size() && 2 * i + 1 < std::size_t(std::max(0, len)); ++i)
        m[i] = d.U16(v.data() + 2 * i, le);
      break;
    }
    default: break;
  }
}

bool readList(TDICOMContext& d, TPxDICOMTags& list, std::int64_t end, int depth);

// A sequence value: items, each an element list of its own, until the end or a delimiter.
bool readSequence(TDICOMContext& d, TPxDICOMTags& seq, std::uint32_t len, int depth) {
  // readSequence and readList call each other, so this bound on the depth also bounds the stack a
  // file can use.
  if (depth >= kDICOMMaxSequenceDepth) return d.Fail("DICOM sequences are nested too deeply");
  // Without a length the sequence may run to the end of the stream, and the delimiter below ends
  // it earlier.
  const std::int64_t send = len == kUndefined ? d.StreamSize : d.Pos() + len;
  while (d.Pos() + 8 <= send) {
    std::uint16_t g, e;
    std::uint8_t b[4];
    if (!d.Tag(g, e) || !d.Bytes(b, 4)) return d.Fail("a DICOM sequence ends early");
    const std::uint32_t ilen = d.U32(b, d.LittleEndian || g == 0x0002);
    if (g == kItemGroup && e == kSeqEnd) break;
    if (g != kItemGroup || e != kItem) return d.Fail("a DICOM sequence holds something other than items");
    // The loop condition guaranteed the 8 header bytes just read, so send - Pos is not negative
    // and the unsigned comparison holds.
    if (ilen != kUndefined && ilen > std::uint64_t(send - d.Pos())) return d.Fail("a DICOM sequence item reaches past its end");
    auto item = std::make_unique<TPxDICOMTags>();
    const std::int64_t iend = ilen == kUndefined ? send : d.Pos() + ilen;
    // The greater depth keeps nested elements away from takeImageField and the pixel data branch,
    // so an embedded picture cannot replace the size or pixels of the main image.
    if (!readList(d, *item, iend, depth + 1)) return false;
    // Where the length is given it decides where the next item starts, even if the item's list
    // stopped short of it.
    if (ilen != kUndefined) d.S.SetPosition(iend);
    seq.AddTag(kItemGroup, kItem, "", nullptr, 0, std::move(item));
  }
  if (len != kUndefined) d.S.SetPosition(send);
  return true;
}

// Reads elements into list until end, an item delimiter or the pixel data (top level). False on
// failure (ctx.Fail called).
bool readList(TDICOMContext& d, TPxDICOMTags& list, std::int64_t end, int depth) {
  // The smallest element header is 8 bytes, four of tag and four of type and length, so a shorter
  // tail ends the list quietly.
  while (!d.ImageDone && d.Pos() + 8 <= end) {
    std::uint16_t g, e;
    if (!d.Tag(g, e)) return d.Fail("the DICOM data set ends inside an element");
    const bool le = d.LittleEndian || g == 0x0002;
    std::string vr = PxDICOMTagVR(g, e);
    std::uint8_t b[4];
    if (!d.Bytes(b, 2)) return d.Fail("the DICOM data set ends inside an element");
    // Explicit type codes are recognised element by element: two capital letters after the tag are
    // a code, anything else is the first half of a 32-bit length. Items carry no code, and what
    // the dictionary marks "!!" is not tested for one.
    const bool explicitVR = vr != "!!" && (g == 0x0002 || (std::isupper(b[0]) && std::isupper(b[1])));
    std::uint32_t len;
    if (explicitVR) {
      const std::string fileVR(reinterpret_cast<char*>(b), 2);
      // The dictionary's type wins over the file's, except where it answers "xs" and leaves the
      // choice to the file.
      if (vr == "xs") vr = fileVR;
      // The form of the length depends on the code written in the file, even when the dictionary's
      // type is the one kept.
      if (longLengthVR(fileVR)) {
        // The first read takes the two reserved bytes, which the length then overwrites.
        if (!d.Bytes(b, 2) || !d.Bytes(b, 4)) return d.Fail("the DICOM data set ends inside an element");
        len = d.U32(b, le);
      } else {
        if (!d.Bytes(b, 2)) return d.Fail("the DICOM data set ends inside an element");
        len = d.U16(b, le);
      }
    } else {
      // Without a type code the two bytes already in b are the start of the length, so just the
      // other two are fetched.
      if (!d.Bytes(b + 2, 2)) return d.Fail("the DICOM data set ends inside an element");
      len = d.U32(b, le);
    }
    if (g == kItemGroup && e == kItemEnd) return true;  // end of an item of undefined length
    if (g == kItemGroup) continue;                        // a stray item or delimiter: no value
    if (vr == "!!") vr.clear();
    if (len != kUndefined && len > std::uint64_t(end - d.Pos())) return d.Fail("a DICOM element reaches past the end of the file");
    if (depth == 0 && g == 0x7FE0 && e == 0x0010) {
      std::uint8_t peek[4] = {0, 0, 0, 0};
      const std::int64_t at = d.Pos();
      // The result can be ignored: with fewer than four bytes left Bytes reads nothing and peek
      // keeps its zeros. The position is put back either way.
      d.Bytes(peek, 4);
      d.S.SetPosition(at);
      // Pixel data that opens directly with a JPEG header, without an item around it, is not
      // decoded yet. Its place is remembered, its bytes are read like an ordinary value and the
      // walk goes on; DICOMReadImageStream returns to it if no other pixel data turns up.
      const bool bareJpeg = peek[0] == 0xFF && peek[1] == 0xD8 && peek[2] == 0xFF && peek[3] == 0xE0;
      if (!bareJpeg) {
        d.ImagePos = at;
        // Set before decoding, so the element loop ends here whatever follows the pixel data in
        // the file.
        d.ImageDone = true;
        return decodeImage(d);
      }
      d.ThumbPos = at;
    }
    // An element of undefined length counts as a sequence even without the SQ type, unless it is
    // pixel data or of type OB or OW.
    const bool isSeq = vr == "SQ" || (len == kUndefined && !(g == 0x7FE0 && e == 0x0010) && vr != "OB" && vr != "OW");
    if (isSeq) {
      auto seq = std::make_unique<TPxDICOMTags>();
      if (!readSequence(d, *seq, len, depth)) return false;
      list.AddTag(g, e, "SQ", nullptr, 0, std::move(seq));
      continue;
    }
    if (len == kUndefined) {  // encapsulated data outside the image: the fragments follow as elements
      list.AddTag(g, e, vr, nullptr, 0);
      continue;
    }
    // The tag list and the helpers below take the length as a signed 32-bit number.
    if (len > 0x7FFFFFFFu) return d.Fail("a DICOM element is too long");
    std::vector<std::uint8_t> v(len);
    if (len && !d.Bytes(v.data(), len)) return d.Fail("a DICOM element reaches past the end of the file");
    const int size = valueSize(vr);
    const std::int64_t num = numberOf(d, v.data(), std::int32_t(len), size, le);
    // Must run before the swap below: the palette tables are read from v in the file's own byte
    // order, as le says.
    if (depth == 0) takeImageField(d, g, e, v, std::int32_t(len), num, le);
    // Numbers of a big-endian data set are kept little-endian, as the tag list prints them.
    if (!le && size > 1)
      for (std::size_t i = 0; i + size <= v.size(); i += size) std::reverse(v.begin() + i, v.begin() + i + size);
    list.AddTag(g, e, vr, v.data(), std::int32_t(len));
  }
  return true;
}

// ---------------------------------------------------------------- display range

double sampleValue(const TDICOMContext& d, std::uint32_t raw, int bits) {
  // Sign extension from the stored bits: with 12 bits, raw 4095 has bit 11 set and becomes 4095 -
  // 4096 = -1. Slope and intercept are applied after that.
  std::int64_t s = raw;
  if (d.PixelRepresentation == 1 && bits > 0 && bits < 32 && (raw >> (bits - 1) & 1)) s -= std::int64_t(1) << bits;
  return double(s) * d.RescaleSlope + d.RescaleIntercept;
}

// Maps the window linearly to 0..M and clips outside it. With centre 40 and width 400, L is -160
// and H is 239; -160 gives 0, 239 gives M, and 40 gives about 32850 when M is 65535.
double windowed(const TDICOMContext& d, double v, double M) {
  const double C = d.WindowCenter, W = d.WindowWidth;
  if (W <= 1) return v <= C - 0.5 ? 0 : M;  // a width of 1 is a threshold
  const double L = std::trunc(C - 0.5 - (W - 1) / 2), H = std::trunc(C - 0.5 + (W - 1) / 2);
  if (v <= L) return 0;
  if (v < H) return std::clamp(((v - (C - 0.5)) / (W - 1) + 0.5) * M, 0.0, M);
  return M;
}

// Grey samples (px8g or px16g) into display range, then MONOCHROME1 inversion.
void applyRange(TDICOMContext& d, TPxBitmap& bmp, bool useWindow, bool inversionOnly = false) {
  const bool is16 = bmp.GetPixelFormat() == px16g;
  const double M = is16 ? 65535 : 255;
  // The bit count matters for the sign: sampleValue looks for it in the top stored bit, not in bit
  // 15.
  const int bits = is16 ? std::clamp(d.BitsStored, 1, 16) : 8;
  const int W = bmp.GetWidth() * (is16 ? 1 : std::max(1, bmp.GetPixelFormat() == px24RGB ? 3 : 1)), H = bmp.GetHeight();
  const bool window = useWindow && d.HasCenter && d.HasWidth;
  auto get = [&](int y, int x) -> std::uint32_t {
    auto* r = bmp.GetScanLine(y);
    return is16 ? reinterpret_cast<std::uint16_t*>(r)[x] : r[x];
  };
  auto put = [&](int y, int x, std::uint32_t v) {
    auto* r = bmp.GetScanLine(y);
    if (is16)
      reinterpret_cast<std::uint16_t*>(r)[x] = std::uint16_t(v);
    else
      r[x] = std::uint8_t(v);
  };
  // The sample after sign, slope and intercept, and after the window if one is in force. Both
  // scans and the stretch below share it, so they agree on the range.
  auto value = [&](int y, int x) {
    const double v = sampleValue(d, get(y, x), is16 ? bits : 8);
    return window ? windowed(d, v, M) : v;
  };
  // One offset for the whole image, found before any sample is stored.
  double o = 0, lo = 0, hi = 0;
  bool first = true;
  // Starting from 0, o grows only for negative values: a lowest value of -1024 gives 1024 and
  // moves it to 0, while an image without negatives keeps 0.
  for (int y = 0; y < H && !inversionOnly; ++y)
    for (int x = 0; x < W; ++x) o = std::max(o, -value(y, x));
  for (int y = 0; y < H && !inversionOnly; ++y)
    for (int x = 0; x < W; ++x) {
      // The range is taken from truncated values, and the stretch below truncates in the same way,
      // so its results stay between 0 and M.
      const double t = std::trunc(value(y, x) + o);
      if (first) lo = hi = t, first = false;
      lo = std::min(lo, t), hi = std::max(hi, t);
    }
  const std::uint32_t mask = is16 ? 0xFFFF : 0xFF;
  if (inversionOnly) {
  } else if (d.Ctx.Params.DICOM_Range == pxdrSetBlackWhite) {
    // In this mode the samples are stored unwindowed and unstretched, moved by o. The window goes
    // into the bitmap's black and white values instead, moved by the same offset, which is
    // recorded for the caller.
    d.Ctx.Params.DICOM_WindowCenterOffset = o;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(std::max(W, 0)));
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) row[x] = std::uint32_t(std::int64_t(std::trunc(sampleValue(d, get(y, x), is16 ? bits : 8) + o))) & mask;
      for (int x = 0; x < W; ++x) put(y, x, row[x]);
    }
    if (d.HasCenter && d.HasWidth) {
      bmp.fBlackValue = d.WindowCenter + o - d.WindowWidth / 2;
      bmp.fWhiteValue = d.WindowCenter + o + d.WindowWidth / 2;
    } else {
      // Without a complete window the black and white values come from the stored samples, so this
      // has to follow the loop above.
      bmp.AutoCalcBWValues();
    }
  } else if (hi > lo) {
    // Stretches lo..hi over 0..M: with lo 100, hi 300 and M 255, a value of 200 becomes 127. An
    // image of one single value skips this branch, which would divide by zero, and keeps its
    // samples.
    std::vector<std::uint32_t> row(static_cast<std::size_t>(std::max(W, 0)));
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) row[x] = std::uint32_t(std::trunc((std::trunc(value(y, x) + o) - lo) / (hi - lo) * M));
      for (int x = 0; x < W; ++x) put(y, x, row[x]);
    }
  }
  if (d.PhotometricInterpretation == "MONOCHROME1") {
    // In MONOCHROME1 the lowest value is the brightest, so the samples are inverted last: 10
    // becomes 245 in 8 bits.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) put(y, x, ~get(y, x) & mask);
    if (d.Ctx.Params.DICOM_Range == pxdrSetBlackWhite) {
      // Black and white change places as they are mirrored, so the old black is saved first. With
      // M 65535, black 864 and white 1264 become 64271 and 64671.
      const double b = bmp.fBlackValue;
      bmp.fBlackValue = M - bmp.fWhiteValue, bmp.fWhiteValue = M - b;
    }
  }
}

// ---------------------------------------------------------------- pixel decoders

bool allocate(TDICOMContext& d, TPxBitmap& bmp, TPxPixelFormat f, int bits) {
  std::string why;
  // The size goes through the gate before any memory is requested, with the bits per pixel of the
  // format about to be allocated.
  if (!PxCheckImageSize(d.Width, d.Height, bits, &why)) return d.Fail(why);
  if (!bmp.Allocate(d.Width, d.Height, f)) return d.Fail("not enough memory for the DICOM image");
  return true;
}

// Decodes one uncompressed frame from the current position, which decodeImage has already moved to
// the wanted frame. Each layout checks that the stream still holds the whole frame before it
// allocates the bitmap, so a short file fails early.
bool decodeNative(TDICOMContext& d, TPxBitmap& bmp) {
  const std::int64_t W = d.Width, H = d.Height, left = d.Left();
  const bool palette = d.PhotometricInterpretation == "PALETTE COLOR";
  TPxCodecProgress rep(d.Ctx.Progress, H);
  auto tooShort = [&] { return d.Fail("the DICOM pixel data is shorter than the image"); };
  if (d.SamplesPerPixel == 1 && d.BitsStored > 8 && d.BitsStored <= 16) {
    const bool packed = d.BitsAllocated == 12 && d.BitsStored == 12 && !palette;
    // Packed 12-bit rows hold two samples in three bytes, and a row of odd width is rounded up to
    // a whole group: 5 samples take 9 bytes.
    const std::int64_t rowBytes = packed ? (W + 1) / 2 * 3 : W * 2;
    if (rowBytes * H > left) return tooShort();
    if (palette ? !allocate(d, bmp, px48RGB, 48) : !allocate(d, bmp, px16g, 16)) return false;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < H; ++y) {
      if (!d.Bytes(in.data(), rowBytes)) return tooShort();
      auto* out = reinterpret_cast<std::uint16_t*>(bmp.GetScanLine(y));
      for (std::int64_t x = 0; x < W; ++x) {
        std::uint16_t s;
        if (packed) {
          const std::uint8_t* t = &in[std::size_t(x / 2 * 3)];
          // The middle byte is shared, its low half going to the even sample and its high half to
          // the odd one. Bytes 12 34 56 (hex) give 412 and 563.
          s = (x & 1) ? std::uint16_t((t[1] >> 4) | t[2] << 4) : std::uint16_t(t[0] | (t[1] & 0x0F) << 8);
        } else {
          s = d.U16(&in[std::size_t(2 * x)], d.LittleEndian);
        }
        if (palette) {
          // An index past the end of a table gives 0, which also covers a file that brought no
          // table for that colour.
          for (int c = 0; c < 3; ++c) out[3 * x + c] = s < d.Map[c].size() ? d.Map[c][s] : 0;
        } else {
          out[x] = s;
        }
      }
      if (!rep.Step(y)) return false;
    }
    if (!palette) applyRange(d, bmp, true);
    return true;
  }
  if (d.SamplesPerPixel == 1 && d.BitsStored >= 1 && d.BitsStored <= 8) {
    const int step = d.BitsAllocated == 16 ? 2 : 1;
    if (W * H * step > left) return tooShort();
    if (palette ? !allocate(d, bmp, px24RGB, 24) : !allocate(d, bmp, px8g, 8)) return false;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(W * step));
    // Grey samples of fewer than 8 bits are moved to the top of the byte: with 6 stored bits, 63
    // becomes 252. The narrowing to a byte drops whatever lay above the stored bits.
    const int shift = 8 - d.BitsStored;
    for (int y = 0; y < H; ++y) {
      if (!d.Bytes(in.data(), W * step)) return tooShort();
      auto* out = bmp.GetScanLine(y);
      for (std::int64_t x = 0; x < W; ++x) {
        const std::uint8_t s = std::uint8_t(in[std::size_t(x * step)] << shift);
        if (palette) {  // TRGB: blue, green, red
          // Table entries are 16 bits wide, and dividing by 257 maps 65535 to 255 exactly.
          for (int c = 0; c < 3; ++c) out[3 * x + (2 - c)] = std::uint8_t(s < d.Map[c].size() ? d.Map[c][s] / 257 : 0);
        } else {
          out[x] = s;
        }
      }
      if (!rep.Step(y)) return false;
    }
    // The shift has already spread these samples, so of applyRange only the MONOCHROME1 inversion
    // is wanted: no window, slope or stretch.
    if (!palette) applyRange(d, bmp, false, true);
    return true;
  }
  if (d.SamplesPerPixel == 3 && d.BitsStored >= 1 && d.BitsStored <= 8 && d.BitsAllocated == 8) {
    if (W * H * 3 > left) return tooShort();
    if (!allocate(d, bmp, px24RGB, 24)) return false;
    const int shift = 8 - d.BitsStored;
    // The whole frame is read at once because in the planar layout the three samples of a pixel
    // lie in three separate planes.
    std::vector<std::uint8_t> in(static_cast<std::size_t>(W * H * 3));
    if (!d.Bytes(in.data(), std::int64_t(in.size()))) return tooShort();
    for (int y = 0; y < H; ++y) {
      auto* out = bmp.GetScanLine(y);
      for (std::int64_t x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) {
          // Planar data stores all red, then all green, then all blue. In a 4 x 2 image the blue
          // sample of pixel (1, 1) is at 2 * 8 + 4 + 1 = 21 when planar and at (4 + 1) * 3 + 2 =
          // 17 when interleaved.
          const std::size_t i = d.PlanarConfiguration == 1 ? std::size_t(c * W * H + y * W + x) : std::size_t((y * W + x) * 3 + c);
          out[3 * x + (2 - c)] = std::uint8_t(in[i] << shift);
        }
      if (!rep.Step(y)) return false;
    }
    return true;
  }
  return d.Fail("DICOM images with " + std::to_string(d.SamplesPerPixel) + " samples of " +
                std::to_string(d.BitsStored) + " bits are not supported");
}

// DICOM RLE segment: PackBits, never more than Out.size() bytes.
void unpackSegment(const std::uint8_t* p, const std::uint8_t* end, std::vector<std::uint8_t>& Out) {
  std::size_t o = 0;
  while (p < end && o < Out.size()) {
    // The signed count byte selects the run: 0 to 127 copies that many bytes plus one, -1 to -127
    // repeats the next byte 1 - n times, and -128 does nothing. FE 07 (hex) is -2 and writes 07
    // three times. If the input ends early, the rest of Out keeps its content.
    const int n = static_cast<std::int8_t>(*p++);
    if (n >= 0) {
      for (int i = 0; i <= n && p < end && o < Out.size(); ++i) Out[o++] = *p++;
    } else if (n != -128) {
      if (p >= end) break;
      const std::uint8_t v = *p++;
      for (int i = 0; i < 1 - n && o < Out.size(); ++i) Out[o++] = v;
    }
  }
}

// An RLE frame starts with a 64-byte header, a segment count and 15 offsets of four bytes each.
// Every segment is one byte plane of the image, so the sample layout decides how many segments are
// needed.
bool decodeRLE(TDICOMContext& d, TPxBitmap& bmp, const std::vector<std::uint8_t>& frag) {
  if (frag.size() < 64) return d.Fail("the DICOM RLE header is truncated");
  const std::uint32_t count = PxGetLE32(frag.data());
  if (count < 1 || count > 15) return d.Fail("the DICOM RLE header is damaged");
  const std::int64_t n = std::int64_t(d.Width) * d.Height;
  std::string why;
  if (!PxCheckImageSize(d.Width, d.Height, 8, &why)) return d.Fail(why);
  // Unpacks segment i into a plane of n bytes, zeroed first so that a short segment leaves black.
  auto segment = [&](std::uint32_t i, std::vector<std::uint8_t>& out) {
    out.assign(std::size_t(n), 0);
    if (i >= count) return false;
    const std::uint32_t a = PxGetLE32(frag.data() + 4 + 4 * i);
    // A segment ends where the next begins, and the last one ends with the data. The test below
    // refuses offsets that point into the header, run backwards or pass the end.
    const std::uint32_t b = i + 1 < count ? PxGetLE32(frag.data() + 8 + 4 * i) : std::uint32_t(frag.size());
    if (a < 64 || a > b || b > frag.size()) return false;
    unpackSegment(frag.data() + a, frag.data() + b, out);
    return true;
  };
  const bool palette = d.PhotometricInterpretation == "PALETTE COLOR";
  std::vector<std::uint8_t> s[3];
  if (d.SamplesPerPixel == 1 && d.BitsAllocated <= 8) {
    if (!segment(0, s[0])) return d.Fail("a DICOM RLE segment lies outside the frame");
    if (!allocate(d, bmp, palette ? px24RGB : px8g, palette ? 24 : 8)) return false;
    for (int y = 0; y < d.Height; ++y) {
      auto* out = bmp.GetScanLine(y);
      const std::uint8_t* in = &s[0][std::size_t(std::int64_t(y) * d.Width)];
      for (int x = 0; x < d.Width; ++x) {
        if (palette)
          for (int c = 0; c < 3; ++c) out[3 * x + (2 - c)] = std::uint8_t(in[x] < d.Map[c].size() ? d.Map[c][in[x]] / 257 : 0);
        else
          out[x] = in[x];
      }
    }
    if (!palette) applyRange(d, bmp, true);
    return true;
  }
  if (d.SamplesPerPixel == 1 && d.BitsAllocated <= 16) {
    if (!segment(0, s[0]) || !segment(1, s[1])) return d.Fail("a DICOM RLE segment lies outside the frame");
    if (!allocate(d, bmp, px16g, 16)) return false;
    for (int y = 0; y < d.Height; ++y) {
      auto* out = reinterpret_cast<std::uint16_t*>(bmp.GetScanLine(y));
      const std::size_t r = std::size_t(std::int64_t(y) * d.Width);
      // Segment 0 holds the high bytes and segment 1 the low ones: 01 and 2C (hex) make 300. This
      // does not depend on the byte order of the data set.
      for (int x = 0; x < d.Width; ++x) out[x] = std::uint16_t(s[0][r + x] << 8 | s[1][r + x]);
    }
    applyRange(d, bmp, true);
    return true;
  }
  if (d.SamplesPerPixel == 3 && d.BitsAllocated <= 8) {
    for (int c = 0; c < 3; ++c)
      if (!segment(c, s[c])) return d.Fail("a DICOM RLE segment lies outside the frame");
    if (!allocate(d, bmp, px24RGB, 24)) return false;
    // Only this colour name triggers a conversion; under any other the three planes are taken as
    // red, green and blue.
    const bool ybr = d.PhotometricInterpretation == "YBR_FULL";
    for (int y = 0; y < d.Height; ++y) {
      auto* out = reinterpret_cast<TRGB*>(bmp.GetScanLine(y));
      const std::size_t r = std::size_t(std::int64_t(y) * d.Width);
      for (int x = 0; x < d.Width; ++x) {
        if (ybr)
          PxYCbCrToRGB(out[x], s[0][r + x], s[1][r + x], s[2][r + x]);
        else
          out[x].r = s[0][r + x], out[x].g = s[1][r + x], out[x].b = s[2][r + x];
      }
    }
    return true;
  }
  return d.Fail("this DICOM RLE sample layout is not supported");
}

// The codec works on the destination bitmap directly and sets its size and format, so allocate is
// not called here.
bool decodeJPEG(TDICOMContext& d, TPxBitmap& bmp, const std::vector<std::uint8_t>& frag, bool j2k) {
  TPxMemStream ms(frag.data(), std::int64_t(frag.size()));
  // The frame's codec fills a record of its own: the file's stays as the DICOM reader set it.
  TPxIOParams frame;
  TPxPartRead part(ms, &bmp, frame, d.Ctx.Progress);
  if (j2k) {
    part.Ctx.IgnoreAlpha = true;
    J2000ReadImage(part.Ctx);
  } else {
    TPxJpegReadOptions o;
    o.NativePixelFormat = true;
    TPxJpegReadResult r;
    PxJpegDecode(part.Ctx, o, r, nullptr);
  }
  const std::string& err = part.Ctx.Error;
  // An empty bitmap counts as failure too, even if the codec reported none.
  if (part.Failed() || bmp.GetWidth() == 0)
    return d.Fail(std::string("the DICOM ") + (j2k ? "JPEG 2000" : "JPEG") + " frame could not be decoded" +
                  (err.empty() ? "" : ": " + err));
  if (d.SamplesPerPixel == 1 && bmp.GetPixelFormat() == px8g) applyRange(d, bmp, true);
  return true;
}

// JPEG lossless frame: grey into px8g or px16g, RGB into px24RGB or px48RGB, then the range
// handling of grey samples as for the other JPEG frames.
bool decodeLossless(TDICOMContext& d, TPxBitmap& bmp, const std::vector<std::uint8_t>& frag) {
  auto failed = [&](const std::string& why) { return d.Fail("the DICOM JPEG lossless frame could not be decoded: " + why); };
  if (frag.size() < 32) return failed("it holds fewer than 32 bytes");
  TPxLosslessJpegInfo info;
  std::string err;
  if (!PxLosslessJpegReadInfo(frag.data(), frag.size(), info, err)) return failed(err);
  // The frame's own header sets size, precision and component count here, not the DICOM elements.
  // Above 8 bits the samples need two bytes.
  const bool deep = info.Precision > 8;
  TPxPixelFormat f;
  if (info.Components == 1)
    f = deep ? px16g : px8g;
  else if (info.Components == 3)
    f = deep ? px48RGB : px24RGB;
  else
    return d.Fail("DICOM JPEG lossless frames of " + std::to_string(info.Components) + " components are not supported");
  const int bits = (deep ? 16 : 8) * info.Components;
  if (!PxCheckImageSize(info.Width, info.Height, bits, &err)) return d.Fail(err);
  if (!bmp.Allocate(info.Width, info.Height, f)) return d.Fail("not enough memory for the DICOM image");
  TPxLosslessJpegTarget t;
  // The decoder writes straight into the bitmap's rows, so the bitmap has to be allocated before
  // this point.
  t.Row = [&](int y) { return bmp.GetScanLine(y); };
  if (f == px24RGB) t.Order[0] = 2, t.Order[2] = 0;  // TRGB: blue first
  t.Progress = &d.Ctx.Progress;
  if (!PxLosslessJpegDecode(frag.data(), frag.size(), t, info, err)) return failed(err);
  if (info.Components == 1) {
    applyRange(d, bmp, true);
  } else if (!deep) {
    const bool ybr = d.PhotometricInterpretation == "YBR_FULL";
    // 8-bit RGB needs no second pass, so the loop condition skips it. The shift comes before the
    // colour conversion, which works on full 8-bit samples: at precision 7 the value 100 becomes
    // 200.
    for (int y = 0; y < info.Height && (ybr || info.Precision < 8); ++y) {
      std::uint8_t* r = bmp.GetScanLine(y);
      // As the native path: colour samples to 8 bits.
      for (std::int64_t i = 0; i < std::int64_t(info.Width) * 3; ++i) r[i] = std::uint8_t(r[i] << (8 - info.Precision));
      auto* px = reinterpret_cast<TRGB*>(r);
      if (ybr)  // Y, Cb, Cr were decoded into the red, green and blue places
        for (int x = 0; x < info.Width; ++x) PxYCbCrToRGB(px[x], px[x].r, px[x].g, px[x].b);
    }
  }
  return true;
}

// The uncompressed transfer syntaxes: implicit little-endian, explicit little-endian and explicit
// big-endian. Empty stands for a data set that names none.
bool nativeSyntax(const std::string& ts) {
  return ts.empty() || ts == "1.2.840.10008.1.2" || ts == "1.2.840.10008.1.2.1" || ts == "1.2.840.10008.1.2.2";
}

// Expects the stream at the start of the pixel data value. The parameter record and the page count
// are filled first, so a preview gets both without decoding a pixel.
bool decodeImage(TDICOMContext& d) {
  TPxIOParams& P = d.Ctx.Params;
  P.BitsPerSample = d.BitsStored;
  P.SamplesPerPixel = d.SamplesPerPixel;
  P.Width = P.OriginalWidth = d.Width;
  P.Height = P.OriginalHeight = d.Height;
  P.SetImageCount(d.FrameCount);
  d.Ctx.PageCount = d.FrameCount;
  if (d.Ctx.Preview || !d.Ctx.Bitmap) return true;
  P.DICOM_WindowCenterOffset = 0;
  // The larger of the two requested indexes counts and is held to the existing frames: 7 in a file
  // of 3 frames becomes 2.
  const int index = std::clamp(std::max(d.Ctx.PageIndex, P.ImageIndex()), 0, d.FrameCount - 1);
  P.SetImageIndex(index);
  std::string why;
  // An early gate at 8 bits per pixel; most decoders repeat the check with the depth they really
  // allocate.
  if (d.Width <= 0 || d.Height <= 0 || !PxCheckImageSize(d.Width, d.Height, 8, &why))
    return d.Fail(why.empty() ? "the DICOM image has no pixels" : why);
  const std::string& ts = d.TransferSyntax;
  if (ts.rfind("1.2.840.10008.1.2.4.10", 0) == 0) return d.Fail("DICOM MPEG video is not supported");
  std::uint8_t b[8];
  std::int64_t at = d.Pos();
  // Whether the data is encapsulated is judged by its first four bytes, an item tag, and not by
  // the transfer syntax.
  const bool encapsulated = d.Bytes(b, 4) && PxGetLE16(b) == kItemGroup && PxGetLE16(b + 2) == kItem;
  d.S.SetPosition(at);
  if (!encapsulated) {
    if (!nativeSyntax(ts)) return d.Fail("the DICOM transfer syntax " + ts + " is not supported");
    const std::int64_t bpc = (std::max(d.BitsAllocated, d.BitsStored) + 7) / 8;
    const std::int64_t frame = std::int64_t(d.Width) * d.Height * std::max(1, d.SamplesPerPixel) * bpc;
    // Comparing with the remaining bytes divided by index avoids the product frame * index, which
    // could overflow before it is known to fit.
    if (index > 0 && (frame <= 0 || frame > d.Left() / index)) return d.Fail("the DICOM frame lies past the end of the file");
    d.S.SetPosition(at + frame * index);
    return decodeNative(d, *d.Ctx.Bitmap);
  }
  // Encapsulated: the offset table item, then one fragment per frame.
  auto item = [&](std::uint32_t& len) {
    // Leaves the stream at the item's content. False also for a delimiter, which the loop over
    // split frames below uses as its end.
    if (!d.Bytes(b, 8) || PxGetLE16(b) != kItemGroup || PxGetLE16(b + 2) != kItem) return false;
    len = PxGetLE32(b + 4);
    return len != kUndefined && len <= std::uint64_t(d.Left());
  };
  std::uint32_t len = 0;
  if (!item(len)) return d.Fail("the DICOM offset table is damaged");
  if (len) {
    const std::int64_t tableEnd = d.Pos() + len;
    // The table has four bytes per frame, so index 2 uses bytes 8 to 11 and needs a length of at
    // least 12.
    if (std::int64_t(index) * 4 + 4 > len) return d.Fail("the DICOM offset table has no entry for the frame");
    d.S.SetPosition(d.Pos() + std::int64_t(index) * 4);
    if (!d.Bytes(b, 4)) return d.Fail("the DICOM offset table is damaged");
    const std::uint32_t off = PxGetLE32(b);
    if (off > std::uint64_t(d.StreamSize - tableEnd)) return d.Fail("a DICOM frame offset lies past the end of the file");
    // Offsets count from the first byte after the table, not from the start of the pixel data.
    d.S.SetPosition(tableEnd + off);
  } else {
    // With an empty table the wanted frame is found by stepping over one item per earlier frame.
    for (int i = 0; i < index; ++i) {
      if (!item(len)) return d.Fail("a DICOM frame item is damaged");
      d.S.SetPosition(d.Pos() + len);
    }
  }
  if (!item(len)) return d.Fail("the DICOM frame is not an item, or it reaches past the end of the file");
  // The two JPEG lossless syntaxes, which have a decoder of their own and may join several
  // fragments.
  const bool lossless = ts == "1.2.840.10008.1.2.4.57" || ts == "1.2.840.10008.1.2.4.70";
  std::vector<std::uint8_t> frag(lossless && len == 0 ? std::size_t(d.Left()) : std::size_t(len));  // 0: the rest
  if (!d.Bytes(frag.data(), std::int64_t(frag.size()))) return d.Fail("the DICOM frame reaches past the end of the file");
  TPxBitmap& bmp = *d.Ctx.Bitmap;
  if (lossless) {
    // A single frame may be split over several fragments: they follow up to the delimiter.
    while (d.FrameCount == 1 && len && item(len)) {
      const std::size_t had = frag.size();
      frag.resize(had + len);
      // item has left the stream right behind its header, so the fragment's bytes are appended
      // directly to those collected so far.
      if (!d.Bytes(frag.data() + had, len)) return d.Fail("the DICOM frame reaches past the end of the file");
    }
    return decodeLossless(d, bmp, frag);
  }
  if (ts == "1.2.840.10008.1.2.5") return decodeRLE(d, bmp, frag);
  if (ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51") return decodeJPEG(d, bmp, frag, false);
  if (ts == "1.2.840.10008.1.2.4.90" || ts == "1.2.840.10008.1.2.4.91") return decodeJPEG(d, bmp, frag, true);
  return d.Fail("the DICOM transfer syntax " + ts + " is not supported");
}

}  // namespace

// Looks for "DICM" behind the 128-byte preamble, counted from the current position. The position
// is restored on both outcomes, so the caller can go on to read or probe again.
bool DICOMTryImageStream(TStream& Stream) {
  const std::int64_t at = Stream.GetPosition();
  char m[4] = {};
  const bool ok = Stream.Seek(at + 128, soBeginning) == at + 128 && PxReadUpTo(Stream, m, 4) == 4 &&
                  std::memcmp(m, "DICM", 4) == 0;
  Stream.SetPosition(at);
  return ok;
}

void DICOMReadImageStream(TPxReadContext& ctx) {
  TDICOMContext d(ctx);
  d.StreamSize = ctx.Stream.GetSize();
  const std::int64_t start = ctx.Stream.GetPosition();
  if (!DICOMTryImageStream(ctx.Stream))
    ctx.Stream.SetPosition(start);  // a bare data set
  else
    ctx.Stream.SetPosition(start + 132);
  // On false the reason is already in ctx, or the progress object ended the read, so nothing is
  // added here.
  if (!readList(d, ctx.Params.DICOM_Tags, d.StreamSize, 0)) return;
  // The fallback for the bare JPEG noted by readList: it is decoded when the walk finished without
  // other pixel data and the caller wants pixels.
  if (!d.ImageDone && d.ThumbPos >= 0 && ctx.Bitmap && !ctx.Preview) {
    ctx.Stream.SetPosition(d.ThumbPos);
    TPxJpegReadOptions o;
    o.NativePixelFormat = true;
    TPxJpegReadResult r;
    TPxReadContext jpeg(ctx.Stream, ctx.Bitmap, ctx.Params, ctx.Progress);  // the image itself: the file's abort flag
    PxJpegDecode(jpeg, o, r, nullptr);
    if (ctx.Aborted())
      return ctx.Fail("the DICOM JPEG image could not be decoded" + (jpeg.Error.empty() ? "" : ": " + jpeg.Error));
    d.ImageDone = true;
  }
  if (!d.ImageDone) {
    // A preview without pixel data is no failure; the tags read so far stay in the record.
    if (ctx.Preview) return;
    return ctx.Fail("the DICOM file holds no pixel data");
  }
  // The JPEG fallback worked on this same parameter record, so the frame count is set after it.
  ctx.Params.SetImageCount(d.FrameCount);
  ctx.PageCount = d.FrameCount;
}

// Runs the reader as a preview without a bitmap, so elements are parsed but no frame is decoded.
// The abort flag and the parameter record are local, which keeps a failure away from the caller;
// it comes back as 0. The stream position is restored.
int DICOMImageCountOfStream(TStream& Stream) {
  const std::int64_t at = Stream.GetPosition();
  TPxIOParams p;
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  TPxReadContext ctx(Stream, nullptr, p, pr);
  ctx.Preview = true;
  DICOMReadImageStream(ctx);
  Stream.SetPosition(at);
  return abort ? 0 : ctx.PageCount;
}

// Any exception, for instance from a file that cannot be opened, becomes a count of 0.
int DICOMImageCountOfFile(const std::string& FileName) {
  try {
    TPxWideFileStream f(FileName, fmOpenRead);
    return DICOMImageCountOfStream(f);
  } catch (...) {
    return 0;
  }
}

// Connects the reader, the probe and the page counter to the format's file extensions; no writer
// is named.
void PxRegisterDICOMCodec() {
  PxRegisterFormat({.Id = iofDICOM, .FullName = "DICOM Bitmap", .Extensions = "DCM;DIC;DICOM;V2",
                    .Codec = {.Read = &DICOMReadImageStream, .Try = &DICOMTryImageStream,
                              .Count = &DICOMImageCountOfStream}, .Probe = {.Rank = 200},
                    .Load = TPxLoadFraming{.DefaultDPI = false, .AdjustAspect = false}});
}

}  // namespace pav
