#pragma once
// Which hints the main window shows about the coming conversion, from the output format, the
// extensions of the listed files and the settings. Every call starts from nothing.
#include <string>
#include <string_view>
#include <vector>

#include "settings/main_settings.h"

namespace pav::gui {

struct TipsPlan {
  std::vector<int> rules;          // rule numbers 1..7 in showing order
  std::vector<std::string> layouts;  // the tip layout of each rule ("FlowLayout4", ...)
  bool warning = false;            // the tips button takes the warning icon
  std::string v2r_size;            // rule 6: "W" + "x" + "H"
  int ras2vec_method = 0;          // rule 7: tracing method 1..3, 0 leaves the name unchanged
};

// `action_tabs`: the number of action tabs.
TipsPlan plan_tips(const TMainSettings& settings, std::string_view ext_list, int action_tabs);

}  // namespace pav::gui
