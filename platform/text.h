#pragma once
// Text encodings of the files we exchange: UTF-16 LE (with or without the FF FE mark),
// UTF-16 BE, UTF-8 and the Western "ANSI" code page (CP1252) for files without a mark.
// Inside the program every string is UTF-8.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pav::platform {

enum class TextEncoding {
  Utf16LE,  // written with the mark FF FE
  Utf16BE,  // written with the mark FE FF
  Utf8Bom,  // written with the mark EF BB BF
  Utf8,     // no mark
  Ansi,     // CP1252, no mark
};

// Encoding named by a byte-order mark at the start of `bytes`; `mark_len` gets its length
// (0 and false when there is none).
bool detect_bom(std::string_view bytes, TextEncoding& encoding, std::size_t& mark_len);

// True when the data starts with FF FE.
bool has_utf16le_bom(std::string_view bytes);

// Conversions. Malformed input (lone surrogates, bad UTF-8, a trailing odd byte) becomes
// U+FFFD rather than failing: a damaged file still yields its readable text.
std::string utf16le_to_utf8(std::string_view bytes);
std::string utf16be_to_utf8(std::string_view bytes);
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);
std::string utf8_to_utf16le(std::string_view text);  // bytes, no mark
std::string utf8_to_utf16be(std::string_view text);  // bytes, no mark
std::string cp1252_to_utf8(std::string_view bytes);
// Characters CP1252 cannot hold become `replacement`.
std::string utf8_to_cp1252(std::string_view text, char replacement = '?');
// Valid UTF-8 is copied; invalid sequences become U+FFFD.
std::string sanitize_utf8(std::string_view text);

// Whole file contents to UTF-8: a mark decides the encoding, else `no_mark` does.
// `found` gets the encoding used (Utf8Bom/Utf16LE/Utf16BE when a mark was there).
std::string decode_text(std::string_view bytes, TextEncoding no_mark, TextEncoding* found = nullptr);
// UTF-8 text to file bytes, with the mark the encoding carries.
std::string encode_text(std::string_view utf8, TextEncoding encoding);

// Splits at CR LF, LF or a lone CR; a final line break does not add an empty line.
std::vector<std::string> split_lines(std::string_view text);

// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

// Without characters of code 32 or less at both ends (blanks, tabs, line breaks, controls).
std::string_view trim_blanks(std::string_view text);
// The first `limit` code points of UTF-8 text (never a cut inside a character).
std::string first_code_points(std::string_view utf8, std::size_t limit);

struct TextFile {
  TextEncoding encoding = TextEncoding::Utf16LE;
  std::vector<std::string> lines;  // UTF-8, without line ends
};

// Reads a whole file. Throws std::runtime_error naming the file when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);
TextFile read_text_file(const std::filesystem::path& path, TextEncoding no_mark = TextEncoding::Ansi);

// Lines joined with CR LF after each line, encoded with the mark of `encoding`.
std::string encode_lines(const std::vector<std::string>& lines, TextEncoding encoding);
// Writes the lines through write_file_atomic (see platform/atomic_file.h).
void write_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines,
                     TextEncoding encoding, unsigned mode = 0644);

}  // namespace pav::platform
