#pragma once
// The scanline colour converter codecs call for rows that are not in the container's blue-green-red
// order, and the row form of the CMYK conversion.
//
// CMYK: no CMYK press profile with a clearly free licence ships with the system's packages, so
// the plain formulas of the container (CMYKToRGB / RGBToCMYK in color.h) are the conversion; the
// built-in profile loader reports that no profile is available.
#include <cstdint>

#include "imagecore/container/color.h"
#include "imagecore/io/color_space.h"
#include "imagecore/io/icc.h"

namespace pav {

// The profiles a colour-managed conversion may use; any of them may be null.
struct TPxColorProfiles {
  TPxICC* Input = nullptr;    // the profile read from the file
  TPxICC* Default = nullptr;  // used when the file's profile is not valid
  TPxICC* Output = nullptr;   // usually sRGB
  bool EnableCMS = false;     // the process-wide switch
};

// Converts Width pixels. Rows go through the input profile when colour management applies
// (switch on, input profile valid and not applied, output valid, layout fits); otherwise through
// the built-in conversions. Returns false when the pair of layouts is not handled (output untouched).
bool PxConvertColorRow(const void* InputScanline, TPxColorSpace InputColorSpace, void* OutputScanline,
                       TPxColorSpace OutputColorSpace, int Width, const TPxColorProfiles* Profiles);

// Count pixels of stored (complemented) CMYK to blue-green-red. With Weights (three values
// 0..2^18, one per output channel b, g, r) each channel is blended: out += (new - out) * w / 2^18.
void CMYKToRGBRow(const std::uint8_t* CMYK, std::uint8_t* RGB, int Count, const std::int32_t* Weights);

// Whether the built-in CMYK profile is usable; it is not (see above), so this is false.
bool LoadBuiltInCMYKProfile();

}  // namespace pav
