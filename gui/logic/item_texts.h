#pragma once
// Texts of the watch-folder and "Convert to" item rows: the format code as shown, the
// descriptions, the destination text, menu titles with "&" doubled for the shell, file names on
// buttons, and the result fields the two editors hand to their lists.
#include <string>
#include <string_view>

#include "gui/logic/output_formats.h"  // has_format_settings

namespace pav::gui {

// dest_ext as the buttons and descriptions show it: upper case, "WebP" and "glTF" excepted.
std::string format_code_shown(std::string_view dest_ext);

// The words a description is made of; the language files translate them with their form.
struct DescriptionWords {
  std::string convert_to = "Convert to";
  std::string editing_action = "editing action";
  std::string editing_actions = "editing actions";
  std::string show_log = "show log";
  std::string show_and_close_log = "show and close log";
  std::string no_editing_actions = "no editing actions";
};

// "Convert to PNG, 3 editing actions, show log". `say_none` adds "no editing actions" for an
// item without actions (the editor's form); the list leaves it out.
std::string context_description(std::string_view code, int n_act, bool log, bool close, bool say_none,
                                 const DescriptionWords& w = {});
// "Convert to PNG, 2 editing actions" or "Convert to PNG, no editing actions".
std::string watch_description(std::string_view code, int n_act, const DescriptionWords& w = {});

struct OutputWords {
  std::string same_folder = "Same folder";
  std::string subfolder = "Subfolder:";
};
// The destination as the watch list shows it: option 0 same folder, 1 subfolder, 2 folder.
std::string watch_output_text(int option, std::string_view subfolder, std::string_view folder,
                              const OutputWords& w = {});

// A menu title as stored (trimmed, every "&" doubled) and as the editor shows it again.
std::string stored_title(std::string_view typed);
std::string shown_title(std::string_view stored);
// Every occurrence of `old_code` in the title, in any case, replaced by `new_code`.
std::string replace_code_in_title(std::string_view title, std::string_view old_code, std::string_view new_code);
// A file name on a button: names of more than 15 characters shortened to 16 in the middle.
std::string button_file_name(std::string_view name);
// The log file a new watched folder gets.
std::string default_watch_log(std::string_view folder);

// What the watch-folder wizard hands to its list.
struct WatchResult {
  std::string s;    // watched folder
  std::string s1;   // .cfg
  std::string s2;   // .act, empty for none
  std::string s3;   // read subfolders "1"/"0"
  std::string s4, s5, s6;  // masks, excluded masks, excluded subfolders (trimmed)
  std::string s7;   // log file path as typed
  std::string s8;   // write the log "1"/"0"
  std::string s9;   // destination text
  std::string s10;  // description
};

struct WatchChoices {
  std::string folder, cfg_file, act_file;
  bool read_subfolders = true;
  std::string mask, ex_mask, ex_subfolders, log;
  bool write_log = false;
  int option = 1;  // 0 same folder, 1 subfolder, 2 following folder
  std::string subfolder, output_folder;
  std::string code;  // format code shown
  int n_act = 0;
};
WatchResult watch_result(const WatchChoices& c, const OutputWords& ow = {}, const DescriptionWords& dw = {});

// What the "Convert to" item editor hands to its list.
struct ContextItemResult {
  std::string s;    // title, "&" doubled
  std::string s1;   // .cfg
  std::string s2;   // .act, empty for none
  std::string s3;   // log "1"/"0"
  std::string s9;   // close "1"/"0"
  std::string s10;  // description
};

struct ContextChoices {
  std::string title, cfg_file, act_file, code;
  int n_act = 0;
  bool log = true, close = true;
};
ContextItemResult context_item_result(const ContextChoices& c, const DescriptionWords& dw = {});

}  // namespace pav::gui
