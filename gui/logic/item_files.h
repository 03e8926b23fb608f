#pragma once
// The .cfg and .act files behind watch-folder and "Convert to" rows. Each list owns one folder;
// only regular files directly in it are ever deleted, and a row that names a file elsewhere (an
// imported list) gets its own copy at save, so a later removal never reaches outside.
#include <filesystem>
#include <string>
#include <vector>

namespace pav::gui {

namespace fs = std::filesystem;

// Whether the path is a regular file (not a link) directly inside `folder`.
bool is_own_file(const fs::path& folder, const fs::path& file);
// Deletes the file when it is one of ours; anything else is left alone. Never throws.
void remove_own_file(const fs::path& folder, const fs::path& file);
// Deletes our item files: regular files directly in the folder whose names match one of the
// patterns ("qvp*.cfg" style: a literal start, "*", a literal end). Links are not followed.
void remove_matching_files(const fs::path& folder, const std::vector<std::string>& patterns);
// The path a row keeps after save: empty stays empty, one of ours stays, an existing file
// elsewhere is copied in under a new unique name (0600) and that copy is named. A file that
// cannot be copied keeps its path.
std::string adopt_file(const fs::path& folder, const std::string& file, const std::string& extension);

// Sets [main] on of a list file, keeping the rest (a missing or unreadable file starts empty);
// replaced in one piece. Throws on failure.
void set_list_on(const fs::path& file, bool on, unsigned mode);

// Writes an actions file (UTF-16 LE with its mark, one command per line, 0600). False when it
// could not be written.
bool write_actions_file(const fs::path& file, const std::vector<std::string>& commands);
// The display names of the actions of a file, one per line of it.
std::vector<std::string> action_names_of(const fs::path& file);

// The rows of a list dialog with the files of removed rows, which are deleted only at save.
template <class Row>
struct EditedRows {
  std::vector<Row> rows;
  int sel_ind = -1;
  std::vector<std::string> edit_files_to_delete, new_files_to_delete;

  void clear() {
    rows.clear();
    sel_ind = -1;
    edit_files_to_delete.clear();
    new_files_to_delete.clear();
  }
  // Removes the selected row (0 when none is selected) and queues its files; the row now at
  // that place, or the last one, is selected.
  void remove_selected() {
    if (sel_ind < 0) sel_ind = 0;
    if (sel_ind >= static_cast<int>(rows.size())) return;
    const Row& r = rows[sel_ind];
    auto& queue = r.state == "new" ? new_files_to_delete : edit_files_to_delete;
    queue.push_back(r.cfg);
    queue.push_back(r.act);
    rows.erase(rows.begin() + sel_ind);
    if (sel_ind >= static_cast<int>(rows.size())) sel_ind = static_cast<int>(rows.size()) - 1;
  }
  // After the list was written: deletes the queued files that are ours and that no row names.
  void delete_queued(const fs::path& folder) {
    for (auto* q : {&edit_files_to_delete, &new_files_to_delete}) {
      for (const std::string& f : *q) {
        if (f.empty()) continue;
        bool named = false;
        for (const Row& r : rows) named = named || r.cfg == f || r.act == f;
        if (!named) remove_own_file(folder, f);
      }
      q->clear();
    }
  }
  // Imported rows get copies of their files in our folder.
  void adopt_files(const fs::path& folder) {
    for (Row& r : rows) {
      r.cfg = adopt_file(folder, r.cfg, ".cfg");
      r.act = adopt_file(folder, r.act, ".act");
    }
  }
};

}  // namespace pav::gui
