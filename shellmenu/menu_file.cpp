/*
 * Reads the UTF-16 menu file into a MenuFile. read_menu_file loads the bytes and leaves decoding
 * and line splitting to parse_menu_file, which touches no file. The menu counts as on as soon as
 * the file can be opened, whatever it contains.
 */
#include "shellmenu/menu_file.h"

#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "platform/text.h"

namespace pav::shellmenu {

namespace {

// The writer doubles every backslash of the two folders.
std::string undouble_backslashes(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // A pair gives one backslash and a lone one stays, so four in a row become two and three become
  // two as well.
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') ++i;
  }
  return out;
}

}  // namespace

fs::path context_txt_path() { return platform::user_settings_dir() / "cmenu" / "context.txt"; }

bool class_object_available(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // On Linux a directory can be opened for reading, so a successful open does not prove that this
  // is a file.
  return in.is_open() && !fs::is_directory(path);
}

MenuFile parse_menu_file(const std::string& bytes) {
  std::string_view data(bytes);
  if (platform::has_utf16le_bom(data)) data.remove_prefix(2);
  const std::string text = platform::utf16le_to_utf8(data);

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // After a final line break start equals text.size(), so no empty line is added; an
    // unterminated last line moves it one further and also ends the loop.
    start = end + 1;
  }

  MenuFile menu;
  // A file that is too short leaves these fields empty; ItemCommand::invoke refuses to run with an
  // empty program_dir.
  if (lines.size() > 1) menu.temp_dir = undouble_backslashes(lines[1]);
  if (lines.size() > 2) menu.program_dir = undouble_backslashes(lines[2]);
  for (std::size_t i = 3; i < lines.size(); ++i) menu.titles.push_back(std::move(lines[i]));
  return menu;
}

bool read_menu_file(MenuFile& out, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open() || fs::is_directory(path)) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return false;
  out = parse_menu_file(buf.str());
  return true;
}

}  // namespace pav::shellmenu
