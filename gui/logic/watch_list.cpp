/*
 * Converts watch-folder rows to ini text and back, and carries out the list dialog's save. Both
 * the byte form and the file write go through list_ini, so the same rows and switch give the same
 * content. Reading is forgiving where writing is not: a load that throws ends as an empty list,
 * while an error from save reaches the caller.
 */
#include "gui/logic/watch_list.h"

#include <algorithm>

#include "gui/logic/context_files.h"
#include "gui/logic/gui_paths.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

std::string trimmed(const std::string& s) { return std::string(platform::trim_blanks(s)); }

platform::IniFile list_ini(const std::vector<WatchFolder>& rows, bool on) {
  platform::IniFile ini;
  ini.set("main", "count", std::to_string(rows.size()));
  ini.set("main", "on", on ? "1" : "0");
  int n = 0;
  for (const WatchFolder& r : rows) {
    const std::string s = "folder" + std::to_string(++n);
    ini.set(s, "path", r.path);
    ini.set(s, "read_subfolders", r.read_subfolders);
    ini.set(s, "mask", r.mask);
    ini.set(s, "ex_mask", r.ex_mask);
    ini.set(s, "ex_subfolders", r.ex_subfolders);
    ini.set(s, "cfg", r.cfg);
    ini.set(s, "act", r.act);
    ini.set(s, "log", r.log);
    ini.set(s, "write_log", r.write_log);
    ini.set(s, "output", r.output);
    ini.set(s, "description", r.description);
  }
  return ini;
}

}  // namespace

fs::path watch_list_file() { return gui_paths().user_watch_list_file; }

std::vector<WatchFolder> read_watch_list(const fs::path& file) {
  std::vector<WatchFolder> rows;
  platform::IniFile ini;
  try {
    ini.load(file);
  } catch (const std::exception&) {
    return rows;
  }
  // A count that is not a number reads as 0 and a larger one stops at kMaxMenuItems, so a damaged
  // file can't cause an endless run of section lookups.
  const int count = std::clamp(platform::parse_int32(ini.read_string("main", "count", "0")).value_or(0), 0, kMaxMenuItems);
  for (int n = 1; n <= count; ++n) {
    const std::string s = "folder" + std::to_string(n);
    auto get = [&](const char* key, const char* def) { return trimmed(ini.read_string(s, key, def)); };
    WatchFolder f;
    f.path = get("path", "");
    f.cfg = get("cfg", "");
    // A skipped section leaves no gap in the rows: if folder2 has no cfg, folder1 and folder3
    // become the first two rows, and the next write numbers them folder1 and folder2.
    if (f.path.empty() || f.cfg.empty()) continue;
    f.act = get("act", "");
    f.read_subfolders = get("read_subfolders", "1");
    f.mask = get("mask", "");
    f.ex_mask = get("ex_mask", "");
    f.ex_subfolders = get("ex_subfolders", "");
    f.log = get("log", "");
    f.write_log = get("write_log", "0");
    f.output = get("output", "");
    f.description = get("description", "");
    // The state is not kept in the file, so a row saved as "new" comes back as "edit".
    f.state = "edit";
    rows.push_back(std::move(f));
  }
  return rows;
}

std::string watch_list_bytes(const std::vector<WatchFolder>& rows, bool on) { return list_ini(rows, on).bytes(); }

void write_watch_list(const fs::path& file, const std::vector<WatchFolder>& rows, bool on) {
  list_ini(rows, on).save(file);
}

void set_watch_on(const fs::path& file, bool on) { set_list_on(file, on, 0644); }

void save_watch_rows(WatchRows& rows, const fs::path& file, const fs::path& item_folder, bool on) {
  // Adoption comes first so that the list is written after the rows have their own copies.
  // Deletion comes last: if the write throws, the queued files are still there for the old list.
  rows.adopt_files(item_folder);
  write_watch_list(file, rows.rows, on);
  rows.delete_queued(item_folder);
  if (rows.rows.empty()) remove_matching_files(item_folder, {"qvp*.cfg", "qvp*.act"});
}

}  // namespace pav::gui
