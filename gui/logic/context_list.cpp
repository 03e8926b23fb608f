/*
 * Loads, describes and saves the items of the "Convert to" menu and brings the menu files into
 * line with them. The ini file is the source: saving writes it first, then refresh_shell_menu
 * reads the names back from it for the list, and the menu files are made last. At start-up the
 * defaults are restored if the ini file is missing, the switch is stored and the same refresh
 * runs. Most failures come back as false with a text in `error`.
 */
#include "gui/logic/context_list.h"

#include <algorithm>

#include "gui/logic/context_files.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/watch_list.h"
#include "gui/logic/watch_service_start.h"
#include "platform/atomic_file.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "shellmenu/menu_files.h"

namespace pav::gui {

namespace {

std::string trimmed(const std::string& s) { return std::string(platform::trim_blanks(s)); }

platform::IniFile items_ini(const std::vector<ContextItem>& rows, bool on, const std::string& program_folder,
                            const std::string& temp_folder) {
  platform::IniFile ini;
  ini.set("main", "path", program_folder);
  ini.set("main", "temp", temp_folder);
  ini.set("main", "count", std::to_string(rows.size()));
  ini.set("main", "on", on ? "1" : "0");
  // Items are numbered afresh from 1 in row order, so removed or moved rows leave no gaps.
  int n = 0;
  for (const ContextItem& r : rows) {
    const std::string s = "Item" + std::to_string(++n);
    ini.set(s, "name", r.name);
    ini.set(s, "cfg", r.cfg);
    ini.set(s, "act", r.act);
    ini.set(s, "log", r.log);
    ini.set(s, "close", r.close);
    // The key is left out for an empty note; read_context_items then falls back to the same empty
    // text.
    if (!r.note.empty()) ini.set(s, "description", r.note);
  }
  return ini;
}

}  // namespace

// An empty path, a missing file and an unreadable one all give an empty text, so a broken item can
// still be listed.
std::string cfg_dest_ext(const fs::path& cfg) {
  std::error_code ec;
  if (cfg.empty() || !fs::is_regular_file(cfg, ec)) return {};
  try {
    platform::IniFile ini;
    ini.load(cfg);
    return trimmed(ini.read_string("Main", "Dest_ext", ""));
  } catch (const std::exception&) {
    return {};
  }
}

std::string describe_item(const ContextItem& item, const DescriptionWords& w) {
  std::error_code ec;
  // An item without an action file counts as 0 actions; otherwise each line of the file counts as
  // one.
  const int n = !item.act.empty() && fs::is_regular_file(item.act, ec) ? count_text_lines(item.act) : 0;
  return context_description(format_code_shown(cfg_dest_ext(item.cfg)), n, item.log == "1", item.close == "1", false,
                             w);
}

// Gives an empty list when the ini file cannot be loaded.
std::vector<ContextItem> read_context_items(const fs::path& ini_file, const DescriptionWords& w) {
  std::vector<ContextItem> rows;
  platform::IniFile ini;
  try {
    ini.load(ini_file);
  } catch (const std::exception&) {
    return rows;
  }
  const int count =
      std::clamp(platform::parse_int32(ini.read_string("Main", "Count", "0")).value_or(0), 0, kMaxMenuItems);
  for (int n = 1; n <= count; ++n) {
    const std::string s = "Item" + std::to_string(n);
    ContextItem it;
    it.name = trimmed(ini.read_string(s, "name", ""));
    it.cfg = trimmed(ini.read_string(s, "cfg", ""));
    // Incomplete items are skipped, so a row's index need not match its number in the file:
    // without a cfg in Item2, Item3 becomes the second row and is saved as Item2.
    if (it.name.empty() || it.cfg.empty()) continue;
    it.act = trimmed(ini.read_string(s, "act", ""));
    it.log = ini.read_string(s, "log", "1");
    it.close = ini.read_string(s, "close", "1");
    it.note = ini.read_string(s, "description", "");
    it.description = describe_item(it, w);
    rows.push_back(std::move(it));
  }
  return rows;
}

// Builds the same content that write_context_items saves, but without touching the disk.
std::string context_items_bytes(const std::vector<ContextItem>& rows, bool on, const std::string& program_folder,
                                const std::string& temp_folder) {
  return items_ini(rows, on, program_folder, temp_folder).bytes();
}

void write_context_items(const fs::path& ini_file, const std::vector<ContextItem>& rows, bool on,
                         const std::string& program_folder, const std::string& temp_folder) {
  items_ini(rows, on, program_folder, temp_folder).save(ini_file, 0600);
}

void set_context_on(const fs::path& ini_file, bool on) { set_list_on(ini_file, on, 0600); }

bool refresh_shell_menu(const fs::path& txt_file, const fs::path& ini_file, bool on, std::string& error) {
  try {
    // Runs before the menu files are written, because those are given this list's path.
    write_context_txt(txt_file, ini_file, on);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return shellmenu::write_menu_files(error, shellmenu::default_menu_files_place(gui_paths().program_folder), txt_file);
}

bool save_context_rows(ContextRows& rows, const fs::path& ini_file, const fs::path& txt_file, bool on,
                       std::string& error) {
  const fs::path folder = ini_file.parent_path();
  const GuiPaths& p = gui_paths();
  // Has to come before the ini file is written, so that the saved rows are the ones left by this
  // call.
  rows.adopt_files(folder);
  try {
    write_context_items(ini_file, rows.rows, on, p.program_folder, p.gui_temp_folder);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  const bool menus = refresh_shell_menu(txt_file, ini_file, on, error);
  // Reached only once the new ini file is saved; if that fails, the function has already returned
  // and the queued files stay. A failed menu refresh does not stop this clean-up, it only decides
  // the result.
  rows.delete_queued(folder);
  if (rows.rows.empty()) remove_matching_files(folder, {"qvp*.cfg", "qvp*.act"});
  return menus;
}

bool restore_default_items(const fs::path& template_folder, const fs::path& cmenu_folder, bool on) {
  std::error_code ec;
  // Without a template folder nothing is deleted, so the current items stay.
  if (!fs::is_directory(template_folder, ec)) return false;
  std::vector<std::string> names = {"qvp*.cfg", "qvp*.act", "context.*"};
  std::vector<fs::path> files;
  // Collects the files before anything is removed. symlink_status does not follow links, so links
  // are passed over, and their names are not added to the removal list.
  for (fs::directory_iterator it(template_folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == fs::file_type::regular) {
      files.push_back(it->path());
      names.push_back(it->path().filename().string());
    }
  fs::create_directories(cmenu_folder, ec);
  remove_matching_files(cmenu_folder, names);
  for (const fs::path& f : files) {
    // This one is not copied, since reset_context_ini builds it with the user's paths at the end.
    if (f.filename() == "context.ini") continue;
    // A file that cannot be copied is skipped, and the others are still restored.
    try {
      platform::write_file_atomic(cmenu_folder / f.filename(), platform::read_file_bytes(f), 0600);
    } catch (const std::exception&) {
    }
  }
  reset_context_ini(template_folder / "context.ini", cmenu_folder / "context.ini", on);
  return true;
}

bool startup_context(bool on, std::string& error) {
  const GuiPaths& p = gui_paths();
  if (p.context_ini_file.empty()) return false;
  try {
    std::error_code ec;
    // The defaults come in only when there is no ini file, so the user's own items survive each
    // start and just the switch is updated.
    if (!fs::exists(p.context_ini_file, ec)) restore_default_items(p.default_menu_folder, p.cmenu_folder, on);
    set_context_on(p.context_ini_file, on);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return refresh_shell_menu(p.context_txt_file, p.context_ini_file, on, error);
}

void startup_watch(bool on, const std::string& program_folder) {
  // A failure to store the switch is dropped here, so the call below still runs with the wanted
  // state.
  try {
    if (!gui_paths().user_watch_list_file.empty()) set_watch_on(gui_paths().user_watch_list_file, on);
  } catch (const std::exception&) {
  }
  follow_watch_switch(on, program_folder, user_config_folder());
}

}  // namespace pav::gui
