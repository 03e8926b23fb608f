#pragma once
// The table of the module of the FITS reader (cfitsio) (platform/library_modules.h): the functions of fits.h.
#include "imagecore/codecs/fits/fits.h"

namespace pav {

inline constexpr const char* kPxFITSModule = "pav_fits";

struct TPxFITSModule {
  decltype(&PxFITSRead) read;
};

}  // namespace pav
