/*
 * File checks, scoped temporary folders and small text rewrites. The text functions load a whole
 * file through read_text_lines, which turns a read error into nullopt, and work on its lines in
 * memory; replace_in_file_head streams raw bytes in blocks instead. Failures reach the caller in
 * different ways: as false, 1 or an empty string, not at all, or as an exception from
 * replace_in_file_head and hex_text_to_file.
 */
#include "engine/services/file_utils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

bool exists_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

void remove_quiet(const std::string& p) {
  std::error_code ec;
  if (!p.empty()) fs::remove(p, ec);
}

bool copy_file_over(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec && exists_file(to);
}

ScopedFolder::ScopedFolder() : ScopedFolder(make_temp_name()) {}

ScopedFolder::ScopedFolder(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  // create_directories returns false for a folder that already stands there, so made() tells that
  // this object created it. The destructor removes the tree in either case.
  made_ = fs::create_directories(path_, ec) && !ec;
}

ScopedFolder::~ScopedFolder() {
  if (!path_.empty()) delete_tree(path_);
}

std::string free_name_in(const std::string& folder, const std::string& name) {
  std::string p = folder + name;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(p, ec))) return p;
  const std::size_t d = name.find_last_of('.');
  // Only the last dot splits the name, and a leading dot does not: "a.tar.gz" becomes "a.tar
  // (1).gz", ".profile" becomes ".profile (1)".
  const std::string stem = d == std::string::npos || d == 0 ? name : name.substr(0, d);
  const std::string ext = d == std::string::npos || d == 0 ? std::string() : name.substr(d);
  for (int n = 1;; ++n) {
    p = folder + stem + " (" + std::to_string(n) + ")" + ext;
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
}

namespace {

// Text files are read in the encoding their byte-order mark names, else as CP1252.
std::optional<platform::TextFile> read_text_lines(const fs::path& path) {
  try {
    return platform::read_text_file(path, platform::TextEncoding::Ansi);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Case folding of characters 0 to 255 read as Latin-1.
unsigned char fold_latin1(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // The accented capitals 0xC0 to 0xDE have their small letters 32 higher. 0xD7 is the
  // multiplication sign, and adding 32 would make it equal to the division sign 0xF7.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  return c;
}

size_t find_no_case(std::string_view hay, std::string_view needle) {
  // An empty needle counts as not found, so an empty find text leaves the copy unchanged.
  if (needle.empty() || needle.size() > hay.size()) return std::string_view::npos;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && fold_latin1(static_cast<unsigned char>(hay[i + k])) ==
                                    fold_latin1(static_cast<unsigned char>(needle[k])))
      ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string ascii_lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace {

void copy_replacing_in_head(const fs::path& source, const fs::path& target, std::string_view find,
                            std::string_view replacement) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + source.string());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + target.string());
  std::vector<char> block(1000);
  bool first = true;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // A short last block puts the stream in its fail state but still delivers bytes, so the count
    // decides. 2500 bytes come as 1000, 1000 and 500; 2000 bytes end with a read of 0.
    const auto got = static_cast<size_t>(in.gcount());
    if (in.bad()) throw std::runtime_error("cannot read " + source.string());
    if (got == 0) break;
    std::string chunk(block.data(), got);
    if (first) {
      if (const size_t pos = find_no_case(chunk, find); pos != std::string::npos)
        chunk.replace(pos, find.size(), replacement);
      first = false;
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
  }
  // Buffered bytes may reach the disk only at the close, so a full disk can show up first here.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

}  // namespace

void replace_in_file_head(const fs::path& source, const fs::path& target, std::string_view find,
                          std::string_view replacement) {
  try {
    copy_replacing_in_head(source, target, find, replacement);
  } catch (...) {
    // A half-written target must not pass for a result.
    std::error_code ec;
    // When both paths name one file, removing the target would remove the source. Otherwise the
    // target goes even if the source could not be opened, so an older file of that name is not
    // taken for the result.
    if (!fs::equivalent(source, target, ec)) fs::remove(target, ec);
    throw;
  }
}

int strip_first_formfeed_line(const fs::path& source, const fs::path& target) {
  auto t = read_text_lines(source);
  if (!t) return 1;
  if (!t->lines.empty() && (t->lines.front().empty() || t->lines.front().front() == '\f'))
    t->lines.erase(t->lines.begin());
  try {
    platform::write_text_file(target, t->lines, platform::TextEncoding::Ansi);
  } catch (const std::exception&) {
    return 1;
  }
  std::error_code ec;
  return fs::exists(target, ec) ? 0 : 1;
}

void replace_file_name_in_text(const fs::path& list, const fs::path& old_path, const fs::path& new_path) {
  auto t = read_text_lines(list);
  if (!t) return;
  const std::string old_name = old_path.filename().string();
  const std::string new_name = new_path.filename().string();
  // An empty name is found at position 0 of every line, which would put the new name in front of
  // each.
  if (old_name.empty()) return;
  for (auto& line : t->lines)
    if (const size_t pos = line.find(old_name); pos != std::string::npos) line.replace(pos, old_name.size(), new_name);
  // Rewritten in place through a fresh file, so keep the list's own permissions (job lists are private).
  struct stat st {};
  // Only the permission bits are kept; if the list cannot be examined, the new file is for its
  // owner alone.
  const unsigned mode = ::stat(list.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0600;
  try {
    platform::write_text_file(list, t->lines, t->encoding, mode);
  } catch (const std::exception&) {
  }
}

std::string read_tag_value(const fs::path& path, std::string_view key) {
  const auto t = read_text_lines(path);
  if (!t) return {};
  const std::string k = ascii_lower(key);
  for (const auto& line : t->lines) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (ascii_lower(line).find(k) == std::string::npos) continue;
    // Only the first colon splits the line: key "time" on "Time: 10:30" gives "10:30".
    return std::string(trim_blanks(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

void hex_text_to_file(const fs::path& text_path, const fs::path& target) {
  const auto t = read_text_lines(text_path);
  if (!t) throw std::runtime_error("cannot read " + text_path.string());
  std::string bytes;
  for (const auto& line : t->lines) {
    // Pairs start afresh on each line, so an odd last character is not joined to the next line.
    // "4A6" gives one byte, 4 * 16 + 10 = 74, and "4G" gives 128.
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      const int hi = hex_digit(line[i]);
      const int lo = hex_digit(line[i + 1]);
      bytes += static_cast<char>(hi < 0 || lo < 0 ? 128 : hi * 16 + lo);
    }
  }
  platform::write_file_atomic(target, bytes);
}

bool is_text_dc2(const fs::path& path) {
  const auto t = read_text_lines(path);
  if (!t || t->lines.empty()) return false;
  return std::count_if(t->lines.front().begin(), t->lines.front().end(), [](char c) { return c == '.'; }) > 2;
}

std::string file_url(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string r = "file://";
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec);
  // The bytes must be unsigned: a negative char would index outside the hex digits. A space (0x20)
  // becomes "%20" and a "%" itself "%25". If the path cannot be made absolute, it is used as
  // given.
  for (unsigned char c : (ec ? fs::path(path) : full).string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      r += char(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

bool is_url(const std::string& name) {
  const std::string l = lower_ascii(trim_blanks(name));
  for (const char* p : {"http://", "https://", "ftp://", "www."})
    if (l.rfind(p, 0) == 0) return true;
  return false;
}

}  // namespace pav
