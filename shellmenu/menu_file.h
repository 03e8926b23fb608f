#pragma once
// The menu file the GUI writes for the "Convert to" menu: context.txt in the user's cmenu
// folder, UTF-16 LE. Line 1 is empty, line 2 the temporary folder, line 3 the program folder
// (both with every backslash doubled), then one item title per line in item order.
#include <filesystem>
#include <string>
#include <vector>

namespace pav::shellmenu {

namespace fs = std::filesystem;

struct MenuFile {
  fs::path temp_dir;                // line 2
  fs::path program_dir;             // line 3: where pavrunner8 lives
  std::vector<std::string> titles;  // item n is titles[n - 1]; an empty title stays an item
};

// user_settings_dir()/cmenu/context.txt
fs::path context_txt_path();

// Whether the menu is on: the menu file exists and can be opened for reading.
bool class_object_available(const fs::path& path = context_txt_path());

// Parses the bytes of a menu file (UTF-16 LE, with or without FF FE). Lines end at LF; one CR
// before it is dropped. A final line break adds no item.
MenuFile parse_menu_file(const std::string& bytes);

// Reads and parses the file; false when it cannot be read (the menu is off).
bool read_menu_file(MenuFile& out, const fs::path& path = context_txt_path());

}  // namespace pav::shellmenu
