/*
 * Keeps the bytes of an ICC profile, opens them with Little CMS and converts pixel rows from this
 * profile to another. Loading from a buffer, stream or file clears the object, fills fRaw and
 * calls Open, which creates the handle and reads the descriptive texts straight from the bytes.
 * Transform builds a Little CMS transform on demand and keeps it for the following rows; the
 * bitmap methods call it once per row. Releasing a transform sets fApplied, which stays set until
 * Clear or Assign. Because the transform is kept in the object, threads must not convert through
 * one instance at the same time.
 */
#include "imagecore/io/icc.h"

#include <lcms2.h>

#include <cstring>
#include <memory>

#include "imagecore/container/file_stream.h"

namespace pav {

namespace {

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The Little CMS pixel type of a row layout. CMYK rows hold complemented bytes, which is the
// library's "reversed" flavour. Lab rows are converted to the library's offset form around the call.
cmsUInt32Number LcmsType(TPxColorSpace s) {
  switch (s) {
    case pxcmsRGB: return TYPE_RGB_8;
    case pxcmsBGR: return TYPE_BGR_8;
    case pxcmsCMYK: return TYPE_CMYK_8_REV;
    // Four ink bytes followed by two extra ones that the library skips, six bytes a pixel.
    case pxcmsCMYK6: return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | EXTRA_SH(2) | BYTES_SH(1);
    case pxcmsCIELab: return TYPE_Lab_8;
    case pxcmsGray8: return TYPE_GRAY_8;
    case pxcmsRGB48: return TYPE_RGB_16;
    case pxcmsRGB48_SE: return TYPE_RGB_16_SE;
    case pxcmsYCBCR: return COLORSPACE_SH(PT_YCbCr) | CHANNELS_SH(3) | BYTES_SH(1);
  }
  return 0;
}

// TCIELab keeps a* and b* signed; the library's 8-bit Lab stores them offset by 128.
void FlipLabSign(std::uint8_t* p, int width) {
  for (int i = 0; i < width; ++i, p += 3) {
    // Flipping the top bit equals adding 128 modulo 256: 0 becomes 128 and -1 (0xFF) becomes 127.
    // It is its own inverse, so the same function serves input and output. L* is left alone.
    p[1] ^= 0x80;
    p[2] ^= 0x80;
  }
}

// On false, s is not set, so callers must test the result before using it.
bool FormatOf(TPxPixelFormat f, TPxColorSpace& s) {
  switch (f) {
    case px8g: s = pxcmsGray8; return true;
    // px24RGB rows store blue first, hence the BGR layout.
    case px24RGB: s = pxcmsBGR; return true;
    case pxCMYK: s = pxcmsCMYK; return true;
    case px48RGB: s = pxcmsRGB48; return true;
    case pxCIELab: s = pxcmsCIELab; return true;
    default: return false;
  }
}

}  // namespace

TPxICC::~TPxICC() { Clear(); }

void TPxICC::CloseProfile() {
  if (fProfile) cmsCloseProfile(static_cast<cmsHPROFILE>(fProfile));
  fProfile = nullptr;
}

// FreeTransform must run before fApplied is reset, since releasing a live transform sets that flag
// to true.
void TPxICC::Clear() {
  FreeTransform();
  CloseProfile();
  fRaw.clear();
  fApplied = false;
  fInputColorSpace.clear();
  fOutputColorSpace.clear();
  fDescription.clear();
  fCopyright.clear();
}

// Call it only after Clear: it overwrites fProfile without closing an earlier handle. With empty
// bytes the handle stays null and the texts stay empty.
void TPxICC::Open() {
  if (!fRaw.empty()) fProfile = cmsOpenProfileFromMem(fRaw.data(), static_cast<cmsUInt32Number>(fRaw.size()));
  ReadHeaderTexts();
}

void TPxICC::ReadHeaderTexts() {
  fInputColorSpace.clear();
  fOutputColorSpace.clear();
  fDescription.clear();
  fCopyright.clear();
  const std::int64_t len = RawLength();
  if (len <= 128) return;
  const std::uint8_t* p = fRaw.data();
  // The four-character signatures keep their padding, as in "RGB " or "Lab ", and CheckTransform
  // compares them with it.
  fInputColorSpace.assign(reinterpret_cast<const char*>(p + 16), 4);
  fOutputColorSpace.assign(reinterpret_cast<const char*>(p + 20), 4);
  const std::int64_t count = static_cast<std::int32_t>(BigEndian32(p + 128));
  if (count < 0 || count > 1000) return;
  // A zero-terminated text that ends inside the profile and is shorter than 1000 characters.
  auto text = [&](std::int64_t at, std::string& out) {
    if (at < 0 || at >= len) return;
    // The search is bounded by the end of the profile, so a text without a terminator is ignored
    // rather than read past the end.
    const void* end = std::memchr(p + at, 0, static_cast<std::size_t>(len - at));
    if (!end) return;
    const std::int64_t n = static_cast<const std::uint8_t*>(end) - (p + at);
    if (n < 1000) out.assign(reinterpret_cast<const char*>(p + at), static_cast<std::size_t>(n));
  };
  for (std::int64_t i = 0; i < count; ++i) {
    // The tag table starts after the 128-byte header and the 4-byte count. Each entry takes 12
    // bytes: signature, offset, size; entry 2 is at 132 + 24 = 156.
    const std::int64_t e = 132 + 12 * i;
    if (e + 12 > len) break;
    const std::int64_t off = static_cast<std::int32_t>(BigEndian32(p + e + 4));
    const std::int64_t size = static_cast<std::int32_t>(BigEndian32(p + e + 8));
    // One entry that points outside the profile ends the walk; texts found before it are kept.
    if (off < 0 || size < 0 || off > len || size > len) break;
    // The text follows a 4-byte type signature and 4 reserved bytes; a description has a 4-byte
    // length as well, hence 8 here and 12 below.
    if (std::memcmp(p + e, "cprt", 4) == 0 && size <= 999) text(off + 8, fCopyright);
    if (std::memcmp(p + e, "desc", 4) == 0 && size < 1000) text(off + 12, fDescription);
  }
}

// The bytes are copied, so the caller keeps its buffer. It must not point into this object's own
// data, which Clear drops before the copy. A null or empty buffer leaves the object without a
// profile.
void TPxICC::LoadFromBuffer(const void* buffer, std::int64_t bufferlen) {
  Clear();
  if (buffer && bufferlen > 0) {
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    fRaw.assign(b, b + bufferlen);
  }
  Open();
}

void TPxICC::LoadFromStream(TStream& Stream, bool StandardICC) {
  Clear();
  std::int64_t len = 0;
  if (StandardICC) {
    // A standard profile has no length prefix: everything from the current position to the end
    // belongs to it.
    len = Stream.GetSize() - Stream.GetPosition();
  } else {
    std::uint8_t b[4];
    Stream.ReadBuffer(b, 4);
    // A little-endian prefix. A value with the top bit set turns negative and is treated like
    // zero: no profile is read.
    len = static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
  }
  if (len > 0) {
    // The length may come from a file: never allocate more than the stream can still deliver.
    const std::int64_t left = Stream.GetSize() - Stream.GetPosition();
    // The object has already been cleared here, so after this exception it holds no profile.
    if (len > left) throw EReadError("Stream read error");
    fRaw.resize(static_cast<std::size_t>(len));
    Stream.ReadBuffer(fRaw.data(), len);
  }
  Open();
}

// The mirror of LoadFromStream. An empty profile writes a zero length in the prefixed form and
// nothing at all in the standard form.
void TPxICC::SaveToStream(TStream& Stream, bool StandardICC) const {
  if (!StandardICC) {
    const std::uint32_t n = static_cast<std::uint32_t>(fRaw.size());
    const std::uint8_t b[4] = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
    Stream.WriteBuffer(b, 4);
  }
  if (!fRaw.empty()) Stream.WriteBuffer(fRaw.data(), RawLength());
}

void TPxICC::LoadFromFile(const std::string& FileName) {
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f, true);
}

// The source must be another object, because Clear runs before its bytes are read. The copy opens
// its own handle and shares none with the source.
void TPxICC::Assign(const TPxICC* source) {
  Clear();
  if (!source || source->fRaw.empty()) return;
  fRaw = source->fRaw;
  Open();
  // A copy of a profile whose transform already ran describes converted pixels no more than
  // its source does: writers must not embed it.
  fApplied = source->fApplied;
}

void TPxICC::Assign_sRGBProfile() {
  Clear();
  // Building sRGB computes its tone curves, a cost every parameter record paid; the bytes are
  // built once and each record opens its own profile from them. fRaw stays empty: the default
  // profile is no profile of the file.
  static const std::vector<std::uint8_t> kSRGB = [] {
    std::vector<std::uint8_t> bytes;
    if (cmsHPROFILE p = cmsCreate_sRGBProfile()) {
      cmsUInt32Number n = 0;
      // The first call, without a buffer, only reports the size; the second one fills the bytes.
      if (cmsSaveProfileToMem(p, nullptr, &n) && n > 0) {
        bytes.resize(n);
        if (!cmsSaveProfileToMem(p, bytes.data(), &n)) bytes.clear();
      }
      cmsCloseProfile(p);
    }
    return bytes;
  }();
  fProfile = kSRGB.empty() ? cmsCreate_sRGBProfile()
                           : cmsOpenProfileFromMem(kSRGB.data(), static_cast<cmsUInt32Number>(kSRGB.size()));
  if (fProfile) {
    // With fRaw empty there is no header to read, so the signatures that CheckTransform needs are
    // set by hand.
    fInputColorSpace = "RGB ";
    fOutputColorSpace = "XYZ ";
  }
}

// fApplied changes only if a transform existed, so a profile that never converted anything stays
// unmarked.
void TPxICC::FreeTransform() {
  if (fTransform) {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
    fTransform = nullptr;
    fApplied = true;
  }
}

bool TPxICC::CheckTransform(TPxColorSpace InputFormat) const {
  // Without a header nothing is known about the profile, so no layout is ruled out.
  if (fInputColorSpace.empty()) return true;
  switch (InputFormat) {
    case pxcmsCMYK: case pxcmsCMYK6: return fInputColorSpace == "CMYK";
    case pxcmsCIELab: return fInputColorSpace == "Lab ";
    case pxcmsGray8: return fInputColorSpace == "GRAY";
    case pxcmsYCBCR: return fInputColorSpace == "YCbr";
    case pxcmsRGB: case pxcmsBGR: case pxcmsRGB48: case pxcmsRGB48_SE: return fInputColorSpace == "RGB ";
  }
  return false;
}

bool TPxICC::Transform(TPxICC* Destination, TPxColorSpace InputFormat, TPxColorSpace OutputFormat, int Intent,
                       int Flags, const void* InputBuffer, void* OutputBuffer, int ImageWidth) {
  if (!fProfile || !Destination || !Destination->fProfile) return false;
  // Rows of one image come with the same arguments and reuse the transform, as building it costs
  // far more than converting a row.
  if (!fTransform || InputFormat != fInputFormat || OutputFormat != fOutputFormat || Intent != fIntent ||
      Flags != fFlags || Destination != fDestination) {
    FreeTransform();
    const int intent = Intent >= pxIntentPerceptual && Intent <= pxIntentAbsolute ? Intent : pxIntentPerceptual;
    // Little CMS refuses (null) a layout whose colour space does not match its profile.
    fTransform = cmsCreateTransform(static_cast<cmsHPROFILE>(fProfile), LcmsType(InputFormat),
                                    static_cast<cmsHPROFILE>(Destination->fProfile), LcmsType(OutputFormat),
                                    static_cast<cmsUInt32Number>(intent), cmsFLAGS_BLACKPOINTCOMPENSATION);
    fInputFormat = InputFormat;
    fOutputFormat = OutputFormat;
    // The caller's own value is stored, not the corrected one; otherwise an out-of-range intent
    // would never match and each row would rebuild the transform.
    fIntent = Intent;
    fFlags = Flags;
    fDestination = Destination;
    if (!fTransform) return false;
  }
  // A width of zero still builds the transform, so the result tells whether the pair of layouts is
  // possible.
  if (ImageWidth <= 0) return true;
  auto* xf = static_cast<cmsHTRANSFORM>(fTransform);
  if (InputFormat == pxcmsCIELab) {
    // The input belongs to the caller, so the sign change is made on a copy.
    std::unique_ptr<std::uint8_t[]> tmp(new std::uint8_t[std::size_t(ImageWidth) * 3]);
    std::memcpy(tmp.get(), InputBuffer, std::size_t(ImageWidth) * 3);
    FlipLabSign(tmp.get(), ImageWidth);
    cmsDoTransform(xf, tmp.get(), OutputBuffer, static_cast<cmsUInt32Number>(ImageWidth));
  } else {
    cmsDoTransform(xf, InputBuffer, OutputBuffer, static_cast<cmsUInt32Number>(ImageWidth));
  }
  if (OutputFormat == pxcmsCIELab) FlipLabSign(static_cast<std::uint8_t*>(OutputBuffer), ImageWidth);
  return true;
}

bool TPxICC::Apply(TPxBitmap* SourceBitmap, TPxColorSpace SourceFormat, TPxBitmap* DestinationBitmap,
                   TPxColorSpace DestinationFormat, TPxICC* DestinationProfile, int Intent, int Flags) {
  TPxPixelFormat pf = SourceBitmap->GetPixelFormat();
  switch (DestinationFormat) {
    case pxcmsBGR: case pxcmsRGB: pf = px24RGB; break;
    case pxcmsCMYK: pf = pxCMYK; break;
    case pxcmsCIELab: pf = pxCIELab; break;
    case pxcmsGray8: pf = px8g; break;
    case pxcmsRGB48: pf = px48RGB; break;
    // Layouts without a matching pixel format are refused before the destination is touched.
    default: return false;
  }
  if (!DestinationBitmap->Allocate(SourceBitmap->GetWidth(), SourceBitmap->GetHeight(), pf)) return false;
  const int h = SourceBitmap->GetHeight(), w = SourceBitmap->GetWidth();
  for (int r = 0; r < h; ++r) {
    if (!Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, SourceBitmap->GetScanLine(r),
                   DestinationBitmap->GetScanLine(r), w))
      return false;
  }
  return true;
}

bool TPxICC::Apply2(TPxBitmap* Bitmap, TPxColorSpace SourceFormat, TPxColorSpace DestinationFormat,
                    TPxICC* DestinationProfile, int Intent, int Flags) {
  // In place only where both layouts take the same bytes per pixel.
  if (PxColorSpaceBytes(SourceFormat) != PxColorSpaceBytes(DestinationFormat)) return false;
  const int h = Bitmap->GetHeight(), w = Bitmap->GetWidth();
  // Six bytes cover the widest pixel layout, and the extra six keep the buffer non-empty at width
  // 0.
  std::unique_ptr<std::uint8_t[]> tmp(new std::uint8_t[std::size_t(w) * 6 + 6]);
  for (int r = 0; r < h; ++r) {
    std::uint8_t* row = Bitmap->GetScanLine(r);
    if (!Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, row, tmp.get(), w))
      return false;
    // Transform fails only when a profile or the transform is missing, which shows at the first
    // row, so a false result leaves the bitmap unchanged.
    std::memcpy(row, tmp.get(), std::size_t(w) * PxColorSpaceBytes(DestinationFormat));
  }
  return true;
}

bool TPxICC::ConvertBitmap(TPxBitmap* Bitmap, TPxPixelFormat DestPixelFormat, TPxICC* DestProfile) {
  TPxColorSpace src, dst;
  if (!FormatOf(Bitmap->GetPixelFormat(), src) || !FormatOf(DestPixelFormat, dst)) return false;
  TPxBitmap out;
  if (!out.Allocate(Bitmap->GetWidth(), Bitmap->GetHeight(), DestPixelFormat)) return false;
  const int h = Bitmap->GetHeight(), w = Bitmap->GetWidth();
  for (int r = 0; r < h; ++r) {
    if (!Transform(DestProfile, src, dst, 0, 0, Bitmap->GetScanLine(r), out.GetScanLine(r), w)) {
      FreeTransform();
      return false;
    }
  }
  // Releasing the transform marks this profile as applied: the pixels no longer match it.
  FreeTransform();
  // Swapped in only after every row succeeded; until then the caller's bitmap keeps its old
  // pixels.
  out.SwitchTo(Bitmap);
  return true;
}

}  // namespace pav
