#pragma once
// Text files handled as lists of lines, as the SVG, DXF, plotter and Gerber rewrites need them.
// A file with a byte-order mark (UTF-8, UTF-16 LE or BE) is decoded to UTF-8 and saved in the
// same encoding with its mark; a file without one keeps its bytes as they are, so UTF-8 and
// CP1252 text both survive a rewrite. Lines end at CR LF, LF or a lone CR; saving writes CR LF
// after every line. The rewrites search with ASCII-only case folding (lower_ascii), so a
// position found in the lower-cased line is the same position in the line as read.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace pav {

struct LineFile {
  // Utf8 means "no mark": the lines are the file's own bytes.
  platform::TextEncoding encoding = platform::TextEncoding::Utf8;
  std::vector<std::string> lines;
};

// Files above this size are refused by every line routine (a clear failure, nothing changed).
inline constexpr std::uintmax_t kLineFileMaxBytes = std::uintmax_t{1} << 30;

// The lines of bytes held in memory (an archive part), and their bytes to store again.
LineFile lines_from_bytes(std::string_view bytes);
std::string bytes_of_lines(const LineFile& file);

// nullopt when the file is missing, not a regular file, too large or unreadable.
std::optional<LineFile> load_line_file(const std::filesystem::path& path);
// A new line list that keeps the encoding of `like`.
LineFile lines_like(const LineFile& like, std::vector<std::string> lines = {});
// Writes the lines (CR LF after each) in the file's encoding, replacing `path` atomically.
// False when it cannot be written; `path` is then untouched.
bool save_line_file(const std::filesystem::path& path, const LineFile& file);

// Text routines the rewrites share.
// Every occurrence of `find` (ASCII letters without case) replaced by `with`, left to right.
std::string replace_all_nocase(std::string_view text, std::string_view find, std::string_view with);
// Every occurrence of `find` (exact) replaced by `with`, left to right.
std::string replace_all(std::string_view text, std::string_view find, std::string_view with);
// A decimal integer with optional leading blanks and sign, nothing after it; false otherwise.
bool parse_decimal_int(std::string_view text, long long& value);
// The first ";" at offsets `from`..`to` after `start` within the line (npos when there is none).
std::size_t semicolon_in_window(std::string_view line, std::size_t start, std::size_t from, std::size_t to);

}  // namespace pav
