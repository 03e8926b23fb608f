#pragma once
// Which dialog an action name opens. Names come from the add-action menu and from the keyword of
// a loaded command line; they are compared in lower case, and the first row that matches wins.
// Every keyword a dialog writes is here, so a saved command gets its dialog back.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pav::gui {

// The dialog class for an action name ("TfResize" for "Resize2"), or "" for none.
std::string_view action_form_class(std::string_view name);

// Every dialog class of the table, in table order.
const std::vector<std::string_view>& action_form_classes();

// What the GUI knows of a dialog's commands without the dialog itself: the keywords it writes
// and the command it writes before the user changes anything (`separator` is the decimal
// separator it writes fractions with). Each dialog registers one when it is linked in.
struct ActionCodecInfo {
  std::string form_class;             // "TfResize"
  std::vector<std::string> keywords;  // as written: "Resize2"
  std::function<std::string(char separator)> default_command;
};

void register_action_codec(ActionCodecInfo info);
const std::vector<ActionCodecInfo>& registered_action_codecs();

}  // namespace pav::gui
