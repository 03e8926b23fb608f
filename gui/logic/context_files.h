#pragma once
// English display names of action commands, and the two files behind the file manager's
// "Convert to" menu: context.txt (the list the menu shows) and section Main of context.ini.
#include <filesystem>
#include <string>
#include <string_view>

namespace pav::gui {

namespace fs = std::filesystem;

// The name the item editors show for an action command; names without one come back unchanged.
std::string action_display_name(std::string_view command_name);

// Lines of a text file (byte-order mark honoured); 0 when it cannot be read.
int count_text_lines(const fs::path& file);

// Item counts beyond this are taken as this: no item list is larger.
inline constexpr int kMaxMenuItems = 1000;

// Deletes the list; when `on`, writes Path and Temp into section Main of the ini file and a new
// list: an empty line, the temporary folder, the program folder, then the name of every item.
// Both files are replaced atomically.
void write_context_txt(const fs::path& txt_file, const fs::path& ini_file, bool on);
// Rebuilds the ini file from the shipped template: Main (Path, Temp, Count, On) and each item's
// name, cfg, act (with "{username}" replaced by the login name; a bare file name is taken as a
// file beside the ini file), log (default "1") and description.
void reset_context_ini(const fs::path& template_ini, const fs::path& ini_file, bool on);

}  // namespace pav::gui
