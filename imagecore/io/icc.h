#pragma once
// TPxICC: one ICC colour profile, held as read so that writers can embed it again, and the
// colour transform from it to another profile (Little CMS 2).
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/color_space.h"

namespace pav {

// Rendering intents, numbered as ICC (and Little CMS) number them.
constexpr int pxIntentPerceptual = 0;
constexpr int pxIntentRelative = 1;
constexpr int pxIntentSaturation = 2;
constexpr int pxIntentAbsolute = 3;

class TPxICC {
 public:
  TPxICC() = default;
  ~TPxICC();
  TPxICC(const TPxICC&) = delete;
  TPxICC& operator=(const TPxICC&) = delete;

  void Clear();
  void LoadFromBuffer(const void* buffer, std::int64_t bufferlen);
  // StandardICC: the rest of the stream is the profile; otherwise a 32-bit LE length, then the bytes.
  void LoadFromStream(TStream& Stream, bool StandardICC);
  void SaveToStream(TStream& Stream, bool StandardICC) const;
  // Raises EFOpenError when the file cannot be opened.
  void LoadFromFile(const std::string& FileName);
  void Assign(const TPxICC* source);
  // The built-in sRGB profile: valid, but holds no bytes (nothing to embed).
  void Assign_sRGBProfile();
  // Built-in Lab and XYZ profiles are not provided: these only empty the profile.
  void Assign_LabProfile(double, double, double) { Clear(); }
  void Assign_LabProfileFromTemp(int) { Clear(); }
  void Assign_LabProfileD50() { Clear(); }
  void Assign_XYZProfile() { Clear(); }

  bool IsValid() const { return fProfile != nullptr; }
  // Converts ImageWidth pixels from this profile to Destination. False, writing nothing, when no
  // transform can be built for that pair of layouts (or either profile is not valid).
  bool Transform(TPxICC* Destination, TPxColorSpace InputFormat, TPxColorSpace OutputFormat, int Intent,
                 int Flags, const void* InputBuffer, void* OutputBuffer, int ImageWidth);
  bool IsTransforming() const { return fTransform != nullptr; }
  void FreeTransform();
  // Whether rows of that layout fit the profile's data colour space.
  bool CheckTransform(TPxColorSpace InputFormat) const;
  bool Apply(TPxBitmap* SourceBitmap, TPxColorSpace SourceFormat, TPxBitmap* DestinationBitmap,
             TPxColorSpace DestinationFormat, TPxICC* DestinationProfile, int Intent, int Flags);
  bool Apply2(TPxBitmap* Bitmap, TPxColorSpace SourceFormat, TPxColorSpace DestinationFormat,
              TPxICC* DestinationProfile, int Intent, int Flags);
  // px8g, px24RGB, pxCMYK, px48RGB and pxCIELab on both sides; false (image unchanged) otherwise.
  bool ConvertBitmap(TPxBitmap* Bitmap, TPxPixelFormat DestPixelFormat, TPxICC* DestProfile);

  const std::uint8_t* Raw() const { return fRaw.empty() ? nullptr : fRaw.data(); }
  std::int64_t RawLength() const { return static_cast<std::int64_t>(fRaw.size()); }
  bool IsApplied() const { return fApplied; }
  const std::string& InputColorSpace() const { return fInputColorSpace; }
  const std::string& OutputColorSpace() const { return fOutputColorSpace; }
  const std::string& Description() const { return fDescription; }
  const std::string& Copyright() const { return fCopyright; }

 private:
  void Open();
  void ReadHeaderTexts();
  void CloseProfile();

  std::vector<std::uint8_t> fRaw;
  void* fProfile = nullptr;    // cmsHPROFILE
  void* fTransform = nullptr;  // cmsHTRANSFORM
  const TPxICC* fDestination = nullptr;
  TPxColorSpace fInputFormat = pxcmsRGB, fOutputFormat = pxcmsRGB;
  int fIntent = -1, fFlags = 0;
  bool fApplied = false;
  std::string fInputColorSpace, fOutputColorSpace, fDescription, fCopyright;
};

}  // namespace pav
