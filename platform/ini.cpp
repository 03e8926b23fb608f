/*
 * Parses ini text into an ordered list of sections, each an ordered list of entries, and writes it
 * back in that order. Hash maps from folded names to positions sit beside the lists: the lists
 * keep order and spelling, the maps make lookups ignore ASCII case and decide which duplicate
 * counts. Each map entry must point at the first match, so appending records the position before
 * the push, and erasing rebuilds the maps. Integer parsing for settings values is here too, with
 * one digit reader shared by the 32-bit and 64-bit forms.
 */
#include "platform/ini.h"

#include "platform/atomic_file.h"
#include "platform/text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace pav::platform {
namespace {

// The cast matters where `char` is signed: bytes of 128 and up, as in UTF-8 text, would be
// negative and pass for blanks.
bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view trim_left(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

std::string_view trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && blank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string_view trim(std::string_view s) { return trim_blanks(s); }

// Replaces character by character, so a CR LF pair becomes two spaces and the length stays the
// same.
std::string one_line(std::string_view v) {
  std::string out(v);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

// Only A to Z change, so the bytes of multi-byte UTF-8 characters pass untouched and accented
// letters still differ by case.
std::string fold_case(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Folds on the fly and needs no copies; folding never changes the length, so different sizes
// settle the answer at once.
bool equals_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Magnitude of the digits, with `hex` telling which notation was used.
std::optional<std::uint64_t> parse_magnitude(std::string_view s, bool& negative, bool& hex) {
  s = trim(s);
  negative = false;
  hex = false;
  // The sign comes before the hex mark: "-$10" is read as minus 16, while "$-10" fails at the "-".
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!s.empty() && s[0] == '$') {
    hex = true;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    hex = true;
    s.remove_prefix(2);
  }
  // Nothing is left for "", "-", "$" or "0x"; none of them is a number.
  if (s.empty()) return std::nullopt;
  const unsigned base = hex ? 16 : 10;
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // Tests before multiplying, so `v` cannot wrap. In decimal with `v` at 1844674407370955161, a
    // digit 5 still fits and gives the 64-bit maximum, while a 6 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

}  // namespace

std::optional<std::int64_t> parse_int64(std::string_view text) {
  bool neg, hex;
  const auto m = parse_magnitude(text, neg, hex);
  if (!m) return std::nullopt;
  if (hex) {  // all 64 bits may be used, as two's complement
    const auto v = static_cast<std::int64_t>(*m);
    // Negating as unsigned wraps without overflow: "-$1" gives -1, and "-$FFFFFFFFFFFFFFFF" gives
    // 1.
    return neg ? static_cast<std::int64_t>(0 - *m) : v;
  }
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (neg) {
    // The negative side reaches one further than the positive, so "-9223372036854775808" is
    // accepted; the unsigned subtraction below yields it without a signed overflow.
    if (*m > kMax + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - *m);
  }
  if (*m > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*m);
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
  bool neg, hex;
  const auto m = parse_magnitude(text, neg, hex);
  if (!m) return std::nullopt;
  if (hex) {
    // The shared reader accepts 64 bits, so the narrower limit has to be checked before the cast
    // cuts the upper half off.
    if (*m > 0xFFFFFFFFull) return std::nullopt;
    const auto u = static_cast<std::uint32_t>(*m);
    return static_cast<std::int32_t>(neg ? 0u - u : u);
  }
  if (neg) {
    if (*m > 2147483648ull) return std::nullopt;
    // Widened before negating, because 2147483648 itself does not fit in 32 signed bits although
    // its negative does.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(*m));
  }
  if (*m > 2147483647ull) return std::nullopt;
  return static_cast<std::int32_t>(*m);
}

// Both containers go together, since the index holds positions in the list. The encoding is kept.
void IniFile::clear() {
  sections_.clear();
  section_index_.clear();
}

void IniFile::parse(std::string_view text) {
  clear();
  Section* current = nullptr;  // null before the first header and inside a repeated section
  bool seen_header = false;
  for (const std::string& raw : split_lines(text)) {
    const std::string_view line = trim(raw);
    // Skipped lines are not stored, so comments and empty lines from a file do not come back in
    // `text()`.
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      seen_header = true;
      const std::string name(trim(line.substr(1, line.size() - 2)));
      const std::string folded = fold_case(name);
      // With `current` null, the entries that follow are dropped until a new section name appears.
      if (section_index_.count(folded)) {
        current = nullptr;
      } else {
        section_index_.emplace(folded, sections_.size());
        sections_.push_back(Section{name, {}, {}});
        // The pointer stays good while entries are added, because `sections_` grows only at a
        // header, where `current` is set anew.
        current = &sections_.back();
      }
      continue;
    }
    if (!seen_header || !current) continue;
    const std::size_t eq = line.find('=');
    Entry e;
    if (eq == std::string_view::npos) {
      e.key = std::string(line);
      e.has_value = false;
    } else {
      // The line is already trimmed, so only the sides facing the "=" need it: "a = b=c" gives key
      // "a" and value "b=c".
      e.key = std::string(trim_right(line.substr(0, eq)));
      e.value = std::string(trim_left(line.substr(eq + 1)));
      // Must run before the push below, while the size is still the new entry's position.
      // `emplace` leaves an existing key alone, so with "a=1" and then "A=2" a lookup finds 1; the
      // second line is still stored and written back.
      current->index.emplace(fold_case(e.key), current->entries.size());
    }
    current->entries.push_back(std::move(e));
  }
}

void IniFile::parse_bytes(std::string_view bytes, TextEncoding no_mark) { parse(decode_text(bytes, no_mark)); }

bool IniFile::load(const std::filesystem::path& path, TextEncoding no_mark) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    clear();
    return false;
  }
  // The file is read before `parse` clears anything, so a read that throws leaves the earlier
  // content in place.
  parse_bytes(read_file_bytes(path), no_mark);
  return true;
}

// The pointer leads into `sections_` and holds only until a section is added or erased.
const IniFile::Section* IniFile::find(std::string_view section) const {
  const auto it = section_index_.find(fold_case(section));
  return it == section_index_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section* IniFile::find(std::string_view section) {
  const auto it = section_index_.find(fold_case(section));
  return it == section_index_.end() ? nullptr : &sections_[it->second];
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  const Section* s = find(section);
  if (!s) return std::nullopt;
  // Lines without "=" are never indexed, which is why they read as missing.
  const auto it = s->index.find(fold_case(key));
  if (it == s->index.end()) return std::nullopt;
  return s->entries[it->second].value;
}

std::string IniFile::read_string(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = get(section, key);
  return v ? std::move(*v) : std::string(def);
}

bool IniFile::has_section(std::string_view section) const { return find(section) != nullptr; }

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = find(section);
  if (!s) {
    // As in `parse`, the position is taken before the section is appended.
    section_index_.emplace(fold_case(section), sections_.size());
    sections_.push_back(Section{std::string(section), {}, {}});
    s = &sections_.back();
  }
  const std::string folded = fold_case(key);
  const auto it = s->index.find(folded);
  if (it != s->index.end()) {
    // Changes only the occurrence that lookups find; later duplicates of the key keep their text.
    s->entries[it->second].value = one_line(value);
    return;
  }
  s->index.emplace(folded, s->entries.size());
  s->entries.push_back(Entry{std::string(key), one_line(value), true});
}

// Needed after erasing, as the positions behind the gap have shifted. Going in list order with
// `emplace` again lets the first occurrence win.
void IniFile::rebuild_index() {
  section_index_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    section_index_.emplace(fold_case(sections_[i].name), i);
    Section& s = sections_[i];
    s.index.clear();
    for (std::size_t k = 0; k < s.entries.size(); ++k)
      if (s.entries[k].has_value) s.index.emplace(fold_case(s.entries[k].key), k);
  }
}

void IniFile::erase_key(std::string_view section, std::string_view key) {
  Section* s = find(section);
  if (!s) return;
  const std::string folded = fold_case(key);
  // Removes every duplicate with a value; if one stayed, the rebuilt index would bring its old
  // value to light. A line without "=" stays even when its text matches, and so does a section
  // left empty.
  std::erase_if(s->entries, [&](const Entry& e) { return e.has_value && fold_case(e.key) == folded; });
  rebuild_index();
}

void IniFile::erase_section(std::string_view section) {
  const std::string folded = fold_case(section);
  std::erase_if(sections_, [&](const Section& s) { return fold_case(s.name) == folded; });
  rebuild_index();
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> out;
  out.reserve(sections_.size());
  for (const auto& s : sections_) out.push_back(s.name);
  return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  const Section* s = find(section);
  if (!s) return out;
  for (std::size_t k = 0; k < s->entries.size(); ++k) {
    const Entry& e = s->entries[k];
    const auto it = s->index.find(fold_case(e.key));
    // An entry counts only if the index points back at it: with "a=1", "A=2" and a bare "b", the
    // result is just "a".
    if (e.has_value && it != s->index.end() && it->second == k) out.push_back(e.key);
  }
  return out;
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& s : sections_) {
    out += '[';
    out += s.name;
    out += "]\r\n";
    for (const auto& e : s.entries) {
      out += e.key;
      // Keeps "a=" (an empty value) apart from a bare "a" (no value), so both read the same after
      // a reload.
      if (e.has_value) {
        out += '=';
        out += e.value;
      }
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

std::string IniFile::bytes() const { return encode_text(text(), encoding_); }

void IniFile::save(const std::filesystem::path& path, unsigned mode) const { write_file_atomic(path, bytes(), mode); }

}  // namespace pav::platform
