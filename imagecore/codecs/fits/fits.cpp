/*
 * Looks up the cfitsio reader in its library module on each call and passes the arguments on; null
 * when no module is found.
 */
#include "imagecore/codecs/fits/fits.h"

#include "imagecore/codecs/fits/modules/fits_module.h"
#include "platform/library_modules.h"

namespace pav {

std::unique_ptr<TPxBitmap> PxFITSRead(const std::string& Path, double UpperPercentile, std::string* Reason) {
  const auto* m = platform::find_module<TPxFITSModule>(kPxFITSModule, Reason);
  return m ? m->read(Path, UpperPercentile, Reason) : nullptr;
}

}  // namespace pav
