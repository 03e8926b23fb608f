#pragma once
// Where converted files go, as the output-folder button and the "Save to" panel show it: the
// first stored place, with the pictures folder for an empty folder and "Converted" (the
// translated word) for an empty subfolder.
#include <string>

#include "settings/main_settings.h"

namespace pav::gui {

struct Destination {
  int option = 1;  // 0 the source folder, 1 a subfolder of it, 2 `folder`
  std::string folder, subfolder;
};

Destination current_destination(const TMainSettings& settings, const std::string& pictures_folder,
                                 const std::string& converted);

// The button's text: `same_as_source` for option 0, `subfolder_label` + " " + subfolder for 1,
// the folder for 2.
std::string destination_text(const Destination& d, const std::string& same_as_source,
                             const std::string& subfolder_label);

// Why the "Save to" panel cannot apply the choice (empty when it can): a following folder must
// be named, or the engine would write into its working folder.
std::string destination_problem(const Destination& d);
// The one place record the panel leaves: "local", the folder, the subfolder, the option.
TSavePlace save_place(const Destination& d);

}  // namespace pav::gui
