#pragma once
// The file managers' own menu files for "Convert to", made from the menu file: a Dolphin
// service menu, GNOME Files scripts in a "Convert to" folder and Nemo actions (Nemo has no
// submenus). Every file carries our marker line, so only files of ours are ever replaced or
// removed.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "shellmenu/menu_file.h"

namespace pav::shellmenu {

struct MenuFilesPlace {
  fs::path data_home;  // $XDG_DATA_HOME, else ~/.local/share
  fs::path command;    // pavshellmenu, as the menu entries start it
  fs::path icon;       // icon of the "Convert to" submenu
};

// Data home of this user, pavshellmenu and icon8.png in `programs`: the folder of the running
// program, asked when the menus are written (the library may have been loaded from where it was
// built, while the programs were copied or installed elsewhere).
MenuFilesPlace default_menu_files_place(const fs::path& programs = platform::program_dir());

inline constexpr const char* kMenuFileMarker =
    "# Made by Pictavo for its \"Convert to\" menu; rewritten whenever that menu changes.";

// One menu file to be written.
struct MenuFileEntry {
  fs::path path;
  std::string content;
  unsigned mode;
};

// The files that a menu gives (no files for an empty menu). Pure: nothing is touched.
std::vector<MenuFileEntry> menu_file_entries(const MenuFile& menu, const MenuFilesPlace& place);

// Brings the file managers' menus up to date with the menu file: with no menu file ours are
// removed; else each is written in one piece and files of ours no longer wanted are removed.
// False with the reason when a file could not be written or removed.
bool write_menu_files(std::string& error, const MenuFilesPlace& place = default_menu_files_place(),
                      const fs::path& menu_path = context_txt_path());

// Quoting used by the entries, exposed for the checks.
std::string key_file_escape(const std::string& value);         // desktop and Nemo key files
std::string desktop_exec_quote(const std::string& arg);        // one Exec argument in "…"
std::string shell_single_quote(const std::string& arg);        // '…' with '\''

}  // namespace pav::shellmenu
