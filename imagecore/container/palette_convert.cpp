// Colour images to px8p through the quantiser of the processing core.
#include <stdexcept>

#include "imagecore/container/convert_internal.h"

namespace pav {

void PxConvertToPaletteInto(TPxBitmap* Source, TPxBitmap* Dest) {
  throw std::runtime_error("palette conversion is not available");
}

}  // namespace pav
