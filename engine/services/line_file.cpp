/*
 * Turns text files into lists of lines and back, so that a rewrite edits lines without dealing
 * with encodings or line ends. Loading runs through lines_from_bytes and saving through
 * bytes_of_lines, with the encoding carried between them in the LineFile. Load and save failures
 * come back as nullopt or false, not as exceptions. The text helpers keep no state.
 */
#include "engine/services/line_file.h"

#include <charconv>
#include <system_error>

#include "engine/services/text_utils.h"
#include "platform/atomic_file.h"

namespace pav {

namespace fs = std::filesystem;
using platform::TextEncoding;

std::optional<LineFile> load_line_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, ec);
  // The size is checked before the read, so an oversized file is never pulled into memory; exactly
  // 1 GiB still passes.
  if (ec || size > kLineFileMaxBytes) return std::nullopt;
  std::string bytes;
  try {
    bytes = platform::read_file_bytes(path);
  } catch (...) {
    return std::nullopt;
  }
  return lines_from_bytes(bytes);
}

LineFile lines_from_bytes(std::string_view bytes) {
  LineFile f;
  TextEncoding enc = TextEncoding::Utf8;
  std::size_t mark = 0;
  if (platform::detect_bom(bytes, enc, mark)) {
    f.encoding = enc;
    f.lines = platform::split_lines(platform::decode_text(bytes, TextEncoding::Utf8));
  } else {
    f.lines = platform::split_lines(bytes);
  }
  return f;
}

std::string bytes_of_lines(const LineFile& file) {
  std::size_t total = 0;
  // The 2 is the CR LF of each line: "ab" and "" need 4 + 2 = 6 bytes.
  for (const std::string& l : file.lines) total += l.size() + 2;
  std::string text;
  text.reserve(total);
  for (const std::string& l : file.lines) {
    text += l;
    text += "\r\n";
  }
  return file.encoding == TextEncoding::Utf8 ? text : platform::encode_text(text, file.encoding);
}

LineFile lines_like(const LineFile& like, std::vector<std::string> lines) {
  LineFile f;
  f.encoding = like.encoding;
  f.lines = std::move(lines);
  return f;
}

bool save_line_file(const fs::path& path, const LineFile& file) {
  try {
    platform::write_file_atomic(path, bytes_of_lines(file));
  } catch (...) {
    return false;
  }
  return true;
}

namespace {

std::string replace_impl(std::string_view text, std::string_view find, std::string_view with, bool nocase) {
  // An empty key would match at the same place for ever, because `from` would not move on.
  if (find.empty()) return std::string(text);
  const std::string hay = nocase ? lower_ascii(text) : std::string();
  const std::string key = nocase ? lower_ascii(find) : std::string(find);
  // Matches are found in the folded copy but cut from `text`, so folding must keep every byte's
  // position. Replacing "ab" by "-" in "xABab" hits at 1 and 3 and gives "x--".
  const std::string_view h = nocase ? std::string_view(hay) : text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t p = h.find(key); p != std::string_view::npos; p = h.find(key, from)) {
    out.append(text.substr(from, p - from));
    out.append(with);
    from = p + key.size();
  }
  if (from == 0) return std::string(text);
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string replace_all_nocase(std::string_view text, std::string_view find, std::string_view with) {
  return replace_impl(text, find, with, true);
}

std::string replace_all(std::string_view text, std::string_view find, std::string_view with) {
  return replace_impl(text, find, with, false);
}

bool parse_decimal_int(std::string_view text, long long& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // from_chars accepts a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12x" fails because `end` stops at the x, though `value` is already 12 by then; an overflow
  // fails with `value` unchanged.
  return ec == std::errc() && end == text.data() + text.size();
}

std::size_t semicolon_in_window(std::string_view line, std::size_t start, std::size_t from, std::size_t to) {
  if (start + from >= line.size()) return std::string_view::npos;
  const std::size_t s = line.find(';', start + from);
  // Both ends of the window count: in "G1;X;" with start 0, offsets 3 to 4 find position 4, and
  // offsets 3 to 3 find nothing.
  return (s != std::string_view::npos && s <= start + to) ? s : std::string_view::npos;
}

}  // namespace pav
