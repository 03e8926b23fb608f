#include "engine/actions/pav_edit.h"

namespace pav {

int TPavEdit::Edit(std::string& log, const std::string&, const std::string& fail, const std::string&,
                   const std::string&, bool&) {
  log += "     " + fail + " (the edit-action engine is not part of this build)\r\n";
  return kEditNotAvailable;
}

}  // namespace pav
