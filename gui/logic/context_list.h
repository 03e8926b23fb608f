#pragma once
// The user's "Convert to" items in context.ini, as the item list reads, reorders and saves them,
// and the files made from it for the file managers (context.txt and their menu files).
#include <filesystem>
#include <string>
#include <vector>

#include "gui/logic/item_files.h"
#include "gui/logic/item_texts.h"

namespace pav::gui {

namespace fs = std::filesystem;

struct ContextItem {
  std::string name;  // as stored, "&" doubled
  std::string cfg, act;
  std::string log = "1", close = "1";
  std::string description;  // built for the list from the item's files
  std::string note;         // the file's own description key, kept as it was
  std::string state = "edit";
};

using ContextRows = EditedRows<ContextItem>;

// [Main] Dest_ext of a job settings file, empty when there is none.
std::string cfg_dest_ext(const fs::path& cfg);
// The list's description of an item from its .cfg and .act.
std::string describe_item(const ContextItem& item, const DescriptionWords& w = {});

// The items in menu order; sections without name or cfg are left out. A missing or unreadable
// file is an empty list.
std::vector<ContextItem> read_context_items(const fs::path& ini_file, const DescriptionWords& w = {});
// The file as the list writes it: [main] path, temp, count, on, then Item1...ItemN.
std::string context_items_bytes(const std::vector<ContextItem>& rows, bool on, const std::string& program_folder,
                                const std::string& temp_folder);
// Replaces the file (0600: it names files that may hold passwords). Throws on failure.
void write_context_items(const fs::path& ini_file, const std::vector<ContextItem>& rows, bool on,
                         const std::string& program_folder, const std::string& temp_folder);
// [main] on of the file, the rest kept.
void set_context_on(const fs::path& ini_file, bool on);

// Moves row `from` before row `to` (indexes from 0). Returns the new selected index, or -1 when
// nothing moved (a row dropped on itself or an index outside the list).
template <class Row>
int move_to(std::vector<Row>& rows, int from, int to);

// Rewrites context.txt from context.ini and then the file managers' menu files from it. False
// with the reason when the menu files could not be written.
bool refresh_shell_menu(const fs::path& txt_file, const fs::path& ini_file, bool on, std::string& error);

// Save of the list dialog: imported rows get copies in `cmenu_folder`, the list is written, the
// files of removed rows (ours only) are deleted, with no rows every qvp*.cfg/.act of the folder
// goes, and context.txt and the menu files are rewritten.
bool save_context_rows(ContextRows& rows, const fs::path& ini_file, const fs::path& txt_file, bool on,
                       std::string& error);

// Restores the shipped items: only our own regular files directly in `cmenu_folder` are removed
// (qvp*.cfg/.act, context.*, the template's names), the template's files copied in, and
// context.ini rebuilt. False when the template folder does not exist.
bool restore_default_items(const fs::path& template_folder, const fs::path& cmenu_folder, bool on);

// Start-up of the shell menu: the items restored when context.ini is missing, [main] on set,
// context.txt and the menu files rewritten.
bool startup_context(bool on, std::string& error);
// Watching switched (at start-up or from the menu): [main] on of the user's list file, and the
// service in `program_folder` started or its autostart entry removed.
void startup_watch(bool on, const std::string& program_folder);

// ---- template ----
template <class Row>
int move_to(std::vector<Row>& rows, int from, int to) {
  const int n = static_cast<int>(rows.size());
  if (from == to || from < 0 || to < 0 || from >= n || to >= n) return -1;
  Row moved = std::move(rows[from]);
  rows.erase(rows.begin() + from);
  // Removing the row shifted every row below it up by one: the drop place is then to - 1.
  const int place = from < to ? to - 1 : to;
  rows.insert(rows.begin() + place, std::move(moved));
  return place;
}

}  // namespace pav::gui
