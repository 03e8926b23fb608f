#pragma once
// Number texts and small text routines shared by the engine's readers, writers
// and converters. No shared state: safe on every worker at once.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pav {

// A number typed as text, with "," or "." as decimal separator, whatever the locale:
// "1.5" and "1,5" give 1.5; "1,234.5" and "abc" give 0. Single precision.
float str_to_float_any(std::string_view text);
// The same; ok is true only when the text parsed.
float str_to_float_ok(std::string_view text, bool& ok);

// Decimal text of value filled with "0" to width characters; the sign stays in
// front ("-05" for -5 and width 3); longer texts are not cut.
std::string zero_pad(long long value, int width);

// Non-overlapping occurrences of part in text from the left; 0 when either is empty.
int count_substring(std::string_view part, std::string_view text);

// "w,h" with both sides integers: each side times factor, rounded half to even;
// any other text comes back unchanged.
std::string scale_size_text(std::string_view text, float factor);

// The path with "/" appended when it does not end with one; empty stays empty.
std::string include_backslash(std::string_view path);

// The number of logical processors.
int processor_count();

// The first n bytes (n clamped to 0..8 and to the buffer) as a little-endian unsigned value.
std::uint64_t bytes_to_int64(std::span<const std::uint8_t> buffer, int n);

}  // namespace pav

namespace pav {

// ASCII letters lower-cased, every other byte kept (UTF-8 text stays valid).
std::string lower_ascii(std::string_view text);
// A..Z -> a..z only (no locale), the other way round.
std::string upper_ascii(std::string_view text);
// Without leading and trailing blanks and control characters (every byte <= ' '); a view into
// text, so keep text alive while the result is used.
std::string_view trim_blanks(std::string_view text);
// A decimal integer with an optional sign, blanks around it allowed; false for any other text and
// for values beyond 64 bits (nothing from a file wraps into a small number).
bool parse_decimal(std::string_view text, std::int64_t& value);

// The extension of the file name with its dot, lower-cased; empty when the name has none.
// Only the last path element counts, so a dot in a folder name is never an extension.
std::string own_extension(std::string_view path);
// The same as a list key: ";" + extension without its dot + ";" (";;" without one). Lists of
// extensions are texts such as ";jpg;png;", so only whole items match.
std::string extension_key(std::string_view path);
// The key occurs in the list (";;", the key of a name without extension, matches a list's gap).
bool key_in_list(std::string_view key, std::string_view list);

}  // namespace pav
