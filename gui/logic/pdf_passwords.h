#pragma once
// The two PDF passwords of the settings: when they are usable, and the copy of the settings that
// may go into a file that outlives the session (settings2.cfg, an exported configuration).
#include <string>

#include "settings/main_settings.h"

namespace pav::gui {

// A ticked password box with an empty field would give an unprotected PDF without a word: the
// reason to refuse, empty when the settings are fine.
std::string password_problem(const TMainSettings& settings);

// The settings with both passwords emptied; the two "set" boxes stay as they are.
TMainSettings without_passwords(const TMainSettings& settings);

// write_ini_settings for a file that outlives the session: the file gets both passwords empty,
// `settings` keeps them and changes as the writer changes it. Throws as write_ini_settings does.
void write_without_passwords(TMainSettings& settings, const std::string& file, int mode);

}  // namespace pav::gui
