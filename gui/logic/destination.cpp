#include "gui/logic/destination.h"

namespace pav::gui {

Destination current_destination(const TMainSettings& s, const std::string& pictures, const std::string& converted) {
  Destination d{1, pictures, converted};
  if (!s.save_places.empty()) {
    const TSavePlace& p = s.save_places.front();
    d.option = p.option;
    d.folder = p.folder.empty() ? pictures : p.folder;
    d.subfolder = p.subfolder.empty() ? converted : p.subfolder;
  }
  return d;
}

std::string destination_text(const Destination& d, const std::string& same_as_source,
                             const std::string& subfolder_label) {
  if (d.option == 0) return same_as_source;
  if (d.option == 1) return subfolder_label + " " + d.subfolder;
  return d.folder;
}

}  // namespace pav::gui
