/*
 * Makes the file managers' menu entries from the menu file and keeps their folders in step with
 * it. menu_file_entries builds paths, contents and modes in memory; write_menu_files writes them
 * and then has remove_stale delete marked files that are no longer wanted. The entries run
 * pavshellmenu with an item number, which is looked up in the menu file again at that time, so the
 * numbers must match that file's order. Each format needs its own quoting, applied from the
 * innermost layer outwards.
 */
#include "shellmenu/menu_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "shellmenu/commands.h"

namespace pav::shellmenu {

namespace {

const char* const kDolphinName = "pictavo-convert.desktop";
const char* const kNemoPrefix = "pictavo-convert-";
const char* const kNemoSuffix = ".nemo_action";
const char* const kScriptsFolder = "Convert to";

fs::path dolphin_dir(const MenuFilesPlace& p) { return p.data_home / "kio" / "servicemenus"; }
fs::path nautilus_dir(const MenuFilesPlace& p) { return p.data_home / "nautilus" / "scripts" / kScriptsFolder; }
fs::path nemo_dir(const MenuFilesPlace& p) { return p.data_home / "nemo" / "actions"; }

// The search goes on after the inserted text, so replacing "%" by "%%" does not find its own
// output again and loop forever.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

std::string padded(int n, int width) {
  std::string s = std::to_string(n);
  // padded(7, 3) gives "007". A number wider than the width is kept whole; the test also keeps the
  // unsigned subtraction from wrapping.
  return std::string(s.size() < static_cast<std::size_t>(width) ? width - s.size() : 0, '0') + s;
}

// A title as a script's file name: no folders, not hidden, no control characters.
std::string script_name(const std::string& title, int number) {
  std::string name;
  for (unsigned char c : title) name += c == '/' ? '-' : (c < 0x20 || c == 0x7f) ? ' ' : char(c);
  // Leading dots would hide the script: "../a" has become "..-a" by now and ends as "-a". A title
  // of dots alone falls back to "Item 4" for item 4.
  const std::size_t first = name.find_first_not_of('.');
  name = first == std::string::npos ? std::string() : name.substr(first);
  if (name.empty()) name = "Item " + std::to_string(number);
  return name;
}

std::string item_args(int number) { return " --item " + std::to_string(number) + " -- "; }

bool has_marker(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int i = 0; i < 3 && std::getline(in, line); ++i)
    if (line == kMenuFileMarker) return true;
  return false;
}

// Our files in `dir` whose names pass `ours`, minus those in `keep`.
bool remove_stale(const fs::path& dir, const std::set<fs::path>& keep, bool (*ours)(const fs::path&),
                  std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return true;
  std::vector<fs::path> stale;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    // is_regular_file follows symbolic links, so links need a test of their own to be left alone.
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    if (keep.count(e.path()) || !ours(e.path()) || !has_marker(e.path())) continue;
    // Names are collected first and removed after the loop, so the folder does not change while it
    // is being read.
    stale.push_back(e.path());
  }
  for (const fs::path& p : stale) {
    // A file that has vanished meanwhile gives false without an error code and does not count as a
    // failure.
    if (!fs::remove(p, ec) && ec) {
      error = "cannot remove " + p.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool any_file(const fs::path&) { return true; }
bool dolphin_file(const fs::path& p) { return p.filename() == kDolphinName; }
bool nemo_file(const fs::path& p) {
  const std::string n = p.filename().string();
  // The length test comes before the subtraction below, which would wrap for a name shorter than
  // the suffix.
  return n.rfind(kNemoPrefix, 0) == 0 && n.size() > std::string(kNemoSuffix).size() &&
         n.compare(n.size() - std::string(kNemoSuffix).size(), std::string::npos, kNemoSuffix) == 0;
}

}  // namespace

std::string key_file_escape(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Key file readers drop spaces after the "=", so a leading space is written as "\s"; later
      // ones survive as they are.
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

// Inside double quotes these four characters keep a special meaning in an Exec line. This is the
// inner layer; key_file_escape goes over the result and doubles the backslashes added here.
std::string desktop_exec_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Nothing is special between single quotes except the quote itself, so it is put outside them:
// it's becomes 'it'\''s'.
std::string shell_single_quote(const std::string& arg) { return "'" + replace_all(arg, "'", "'\\''") + "'"; }

MenuFilesPlace default_menu_files_place(const fs::path& programs) {
  MenuFilesPlace p;
  const char* x = std::getenv("XDG_DATA_HOME");
  // An empty XDG_DATA_HOME counts as unset, as the XDG base directory rules ask.
  p.data_home = x && *x ? fs::path(x) : platform::home_dir() / ".local" / "share";
  p.command = programs / "pavshellmenu";
  p.icon = programs / "icon8.png";
  return p;
}

std::vector<MenuFileEntry> menu_file_entries(const MenuFile& menu, const MenuFilesPlace& place) {
  std::vector<MenuFileEntry> out;
  // Empty titles get no entry but keep their number: "A", "", "C" give 1 and 3. Closing the gap
  // would make the entry for "C" start item 2.
  std::vector<int> numbers;  // items with a title, numbered as in the menu file
  for (std::size_t i = 0; i < menu.titles.size(); ++i)
    if (!menu.titles[i].empty()) numbers.push_back(static_cast<int>(i) + 1);
  if (numbers.empty()) return out;
  const std::string command = place.command.string();
  // All keys share one width, or "item10" would sort before "item2". 1000 titles raise it to 4.
  const int width = std::max<int>(3, std::to_string(menu.titles.size()).size());

  // Dolphin: action keys padded, since newer KIO sorts the actions by key. KIO escapes "&"
  // itself, so the doubled "&&" of the menu titles becomes one.
  std::ostringstream d;
  d << kMenuFileMarker << "\n[Desktop Entry]\nType=Service\nName=Convert to\nMimeType=all/allfiles;\n"
    << "X-KDE-Submenu=Convert to\nIcon=" << key_file_escape(place.icon.string()) << "\nActions=";
  for (int n : numbers) d << "item" << padded(n, width) << ";";
  d << "\n";
  // "%" starts a field code in Exec, so one in the command's path is doubled. The "%F" added later
  // must stay single, since the file manager replaces it with the selected files.
  const std::string exec_command = replace_all(desktop_exec_quote(command), "%", "%%");
  for (int n : numbers) {
    // The group name must repeat the key from the Actions line exactly, padding included, or the
    // action is not found.
    d << "\n[Desktop Action item" << padded(n, width) << "]\n"
      << "Name=" << key_file_escape(replace_all(menu.titles[n - 1], "&&", "&")) << "\n"
      << "Exec=" << key_file_escape(exec_command + item_args(n) + "%F") << "\n";
  }
  out.push_back({dolphin_dir(place) / kDolphinName, d.str(), 0755});

  // GNOME Files: one script per item, started in the browsed folder with the names.
  std::set<std::string> taken;
  for (int n : numbers) {
    const std::string base = script_name(menu.titles[n - 1], n);
    std::string name = base;
    // Different titles can end up with the same name, such as "a/b" and "a-b"; the second becomes
    // "a-b (2)". Without this, one script would overwrite the other.
    for (int k = 2; taken.count(name); ++k) name = base + " (" + std::to_string(k) + ")";
    taken.insert(name);
    // The quoted "$@" passes each selected name as one argument, even with spaces in it.
    out.push_back({nautilus_dir(place) / name,
                   std::string("#!/bin/sh\n") + kMenuFileMarker + "\nexec " + shell_single_quote(command) +
                       item_args(n) + "\"$@\"\n",
                   0755});
  }

  // Nemo: one action per item, "Convert to <title>" at the top level. "_" marks a mnemonic
  // and "%" a field code, so both are doubled.
  const std::string nemo_exec = replace_all(shell_single_quote(command), "%", "%%");
  for (int n : numbers) {
    const std::string name = replace_all(replace_all("Convert to " + menu.titles[n - 1], "_", "__"), "%", "%%");
    std::ostringstream a;
    a << kMenuFileMarker << "\n[Nemo Action]\nName=" << key_file_escape(name) << "\n"
      << "Exec=" << key_file_escape(nemo_exec + item_args(n) + "%F") << "\n"
      << "Quote=single\nSelection=notnone\nExtensions=nodirs;\n";
    out.push_back({nemo_dir(place) / (kNemoPrefix + padded(n, width) + kNemoSuffix), a.str(), 0644});
  }
  return out;
}

bool write_menu_files(std::string& error, const MenuFilesPlace& place, const fs::path& menu_path) {
  error.clear();
  MenuFile menu;
  std::vector<MenuFileEntry> entries;
  // A menu file that cannot be read leaves entries empty, so nothing is written and keep stays
  // empty: the clean-up below then removes all marked files.
  if (read_menu_file(menu, menu_path)) entries = menu_file_entries(menu, place);

  // Paths in keep are compared with those from the directory listing, so both must be built from
  // the same folder functions.
  std::set<fs::path> keep;
  for (const MenuFileEntry& e : entries) {
    std::error_code ec;
    fs::create_directories(e.path.parent_path(), ec);
    try {
      platform::write_file_atomic(e.path, e.content, e.mode);
    } catch (const std::exception& ex) {
      error = ex.what();
      return false;
    }
    ::chmod(e.path.c_str(), e.mode);  // the umask must not take the execute bits
    keep.insert(e.path);
  }
  // This runs after all writes succeeded, so a failed write leaves the old entries in place.
  // Script names come from titles and follow no pattern, so in that folder the marker alone
  // decides.
  if (!remove_stale(dolphin_dir(place), keep, dolphin_file, error) ||
      !remove_stale(nautilus_dir(place), keep, any_file, error) ||
      !remove_stale(nemo_dir(place), keep, nemo_file, error))
    return false;
  std::error_code ec;
  // An empty folder would still show as a submenu. One that holds other scripts is kept.
  if (fs::is_directory(nautilus_dir(place), ec) && fs::is_empty(nautilus_dir(place), ec))
    fs::remove(nautilus_dir(place), ec);
  return true;
}

}  // namespace pav::shellmenu
