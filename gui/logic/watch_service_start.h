#pragma once
// The watch-folder service pavwatch8 beside the programs follows the watching switch: on, it is
// started now and at every login (an XDG autostart entry); off, the entry goes, and the running
// service ends by itself once it reads "on = 0" in the list file.
#include <filesystem>

namespace pav::gui {

// `config_folder`: the user's configuration folder (autostart entries live in its "autostart").
// Without the program nothing is written or started. Failures are left for the next switch.
void follow_watch_switch(bool on, const std::filesystem::path& program_folder,
                         const std::filesystem::path& config_folder);

// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path user_config_folder();

inline constexpr const char* kWatchAutostartName = "pictavo-watch-folders.desktop";

}  // namespace pav::gui
