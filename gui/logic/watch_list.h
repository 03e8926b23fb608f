#pragma once
// The watch-folder list file: one UTF-16 ini file per user in the shared wfolders folder, read
// by the watch service outside this program. Sections and keys are written in lower case; the
// file is always replaced in one piece, so the service never reads a half-written list.
#include <filesystem>
#include <string>
#include <vector>

#include "gui/logic/item_files.h"

namespace pav::gui {

namespace fs = std::filesystem;

struct WatchFolder {
  std::string path, cfg, act;
  std::string read_subfolders = "1";
  std::string mask, ex_mask, ex_subfolders, log;
  std::string write_log = "0";
  std::string output, description;
  std::string state = "edit";  // "new": added while the list is open
};

using WatchRows = EditedRows<WatchFolder>;

// Shared wfolders folder + hex_of_text(login) + ".ini".
fs::path watch_list_file();

// The folders in list order; sections without path or cfg are left out. A missing or unreadable
// file is an empty list.
std::vector<WatchFolder> read_watch_list(const fs::path& file);
// The list as the file holds it: [main] count and on, then folder1...folderN.
std::string watch_list_bytes(const std::vector<WatchFolder>& rows, bool on);
// Replaces the file (0644: the service may run as another user). Throws on failure.
void write_watch_list(const fs::path& file, const std::vector<WatchFolder>& rows, bool on);
// [main] on of the file, the rest kept.
void set_watch_on(const fs::path& file, bool on);

// Save of the list dialog: imported rows get their own copies in `item_folder`, the list is
// written, and the files of removed rows (ours only) are deleted; with no rows left every
// qvp*.cfg and qvp*.act of `item_folder` goes too.
void save_watch_rows(WatchRows& rows, const fs::path& file, const fs::path& item_folder, bool on);

}  // namespace pav::gui
