/*
 * Turns the stored save places into the one destination the user sees, words it for display,
 * checks it and packs it back into a place record.
 */
#include "gui/logic/destination.h"

#include <algorithm>

#include "platform/text.h"

namespace pav::gui {

Destination current_destination(const TMainSettings& s, const std::string& pictures, const std::string& converted) {
  Destination d{1, pictures, converted};
  if (!s.save_places.empty()) {
    // Places after the first are ignored; with none stored, option 1 and both defaults stand.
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

std::string destination_problem(const Destination& d) {
  if (d.option == 2 && platform::trim_blanks(d.folder).empty()) return "Choose the folder the converted files go to.";
  return {};
}

TSavePlace save_place(const Destination& d) {
  TSavePlace p;
  p.place_type = "local";
  p.folder = d.folder;
  p.subfolder = d.subfolder;
  // An option outside 0 to 2 moves to the nearer bound, so 7 is stored as 2.
  p.option = std::clamp(d.option, 0, 2);
  return p;
}

}  // namespace pav::gui
