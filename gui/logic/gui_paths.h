#pragma once
// The GUI's folders and files, its stop flags and the names of its temporary files.
// Set once on the main thread by init_global_paths before any worker starts; read-only after.
// Every folder ends with "/"; every temporary name starts with "qvp".
#include <atomic>
#include <string>
#include <string_view>

namespace pav::gui {

struct GuiPaths {
  std::string program_folder;
  std::string gui_temp_folder;        // the private per-user temporary folder
  std::string utl_folder;
  std::string languages_folder;
  std::string tesseract_folder;
  std::string pictures_folder;
  std::string user_settings_file;     // settings2.cfg
  std::string user_actions_file;      // default2.act
  std::string error_file;             // error2.json, beside the settings
  std::string user_data_folder;
  std::string user_hex;               // hex_of_text of the login name
  std::string shared_wfolders_folder;
  std::string user_watch_list_file;
  std::string cmenu_folder;
  std::string context_ini_file;
  std::string context_txt_file;
  std::string default_menu_folder;    // no trailing "/"
  std::string default_context_ini_file;
  std::string user_wfolders_folder;
};

// Computes every path from platform/paths, creates the temporary, shared watch-folder, menu and
// user watch-folder folders, and clears the stop flags. Throws std::runtime_error when the
// temporary folder is refused (a link, or owned by another user).
void init_global_paths();
// The paths of the last init_global_paths (empty texts before it).
const GuiPaths& gui_paths();

// Stop flags of the waiting runners: pages, small preview, preview window, full-size edit.
extern std::atomic<bool> pages_stop_flag;
extern std::atomic<bool> small_edit_stop_flag;
extern std::atomic<bool> preview_stop_flag;
extern std::atomic<bool> full_edit_stop_flag;

// Login name of the user running the program (password database), empty when unknown.
std::string get_user_name();
// Two upper-case hex digits per byte of the text in UTF-16 LE: "A" gives "4100".
std::string hex_of_text(std::string_view utf8);
// Processors online; 1 when unknown.
int processor_count();

// "qvp" + "hhmmsszzz" + a number + thread id, without folder; never the same twice in a process.
std::string make_unique_name();
// pictures_folder + "screenshot-" + seconds "ss" + a number 10..98, no extension; a name
// whose .png, .jpg and .bmp forms do not exist yet.
std::string make_screenshot_name();

// Removes stale "qvp" entries of the temporary folder (see platform temp names).
void clean_gui_temp();

// Path with a trailing "/" added when missing.
std::string with_trailing_slash(std::string path);

}  // namespace pav::gui
