#pragma once
// An ini file held in memory, with the reading rules our settings, language and menu files
// rely on:
// - every line is trimmed (characters with a code of 32 or less at both ends); empty lines and
//   lines starting with ";" are skipped, and so are lines before the first section header;
// - "[name]" opens a section (name trimmed); a second section of the same name is ignored with
//   all its entries, only the first occurrence counts;
// - other lines split at the first "=" (key right-trimmed, value left-trimmed); a line without
//   "=" is kept as a key without value, which reads as missing;
// - section and key names compare without regard to (ASCII) case; values are kept as written;
// - text() gives every section in order, its entries in order, and one empty line after each,
//   with CR LF line ends; save() encodes it (UTF-16 LE with FF FE by default) and replaces the
//   file atomically, so sections and keys a writer does not touch survive as they were.
#include "platform/text.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pav::platform {

class IniFile {
 public:
  explicit IniFile(TextEncoding encoding = TextEncoding::Utf16LE) : encoding_(encoding) {}

  // Encoding used by bytes() and save().
  TextEncoding encoding() const { return encoding_; }
  void set_encoding(TextEncoding e) { encoding_ = e; }

  // Replaces the content by the parsed text (UTF-8).
  void parse(std::string_view text);
  // Replaces the content by file bytes: a byte-order mark decides their encoding, else `no_mark`.
  void parse_bytes(std::string_view bytes, TextEncoding no_mark);
  void parse_bytes(std::string_view bytes) { parse_bytes(bytes, encoding_); }
  // Loads a file as parse_bytes does. A missing file clears the content and returns false;
  // any other failure to read throws std::runtime_error naming the file.
  bool load(const std::filesystem::path& path, TextEncoding no_mark);
  bool load(const std::filesystem::path& path) { return load(path, encoding_); }

  void clear();

  // The value of a key, or nothing when the section or key is missing or the line had no "=".
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string read_string(std::string_view section, std::string_view key, std::string_view def) const;
  bool has_section(std::string_view section) const;
  bool has_key(std::string_view section, std::string_view key) const { return get(section, key).has_value(); }

  // Replaces the value of an existing key (its spelling stays) or appends the key, creating the
  // section at the end when it is new. Line breaks in the value become blanks: one value, one line.
  void set(std::string_view section, std::string_view key, std::string_view value);
  void erase_key(std::string_view section, std::string_view key);
  void erase_section(std::string_view section);

  std::vector<std::string> sections() const;
  // Keys with a value, in file order (first occurrence of each).
  std::vector<std::string> keys(std::string_view section) const;

  std::string text() const;   // UTF-8, CR LF
  std::string bytes() const;  // text() encoded with encoding()
  // Writes bytes() through write_file_atomic; throws std::runtime_error on failure.
  void save(const std::filesystem::path& path, unsigned mode = 0644) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
    bool has_value = true;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index;  // folded key -> first entry with a value
  };

  const Section* find(std::string_view section) const;
  Section* find(std::string_view section);
  void rebuild_index();

  TextEncoding encoding_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> section_index_;  // folded name -> position
};

// ASCII lower case, the key used for comparing names.
std::string fold_case(std::string_view s);
bool equals_no_case(std::string_view a, std::string_view b);

// Integer text as the settings files hold it: blanks around it allowed, an optional sign,
// decimal digits, or a hexadecimal number after "$" or "0x". Nothing on any other text or when
// the value is beyond 64 bits.
std::optional<std::int64_t> parse_int64(std::string_view text);
// The same within 32 bits. Hexadecimal text may use all 32 bits and wraps to a negative number
// ("$FFFFFFFF" is -1); decimal text beyond the range gives nothing.
std::optional<std::int32_t> parse_int32(std::string_view text);

}  // namespace pav::platform
