#include "engine/direct/pav_direct.h"

namespace pav {

int TPavDirect::Direct() {
  TempFiles.clear();
  error_text = "the direct converters are not part of this build";
  return kDirectNotAvailable;
}

int TPavDirect::pdf_page(const std::string&, const std::string&, int) {
  error_text = "the direct converters are not part of this build";
  return kDirectNotAvailable;
}

}  // namespace pav
