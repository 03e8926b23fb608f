/*
 * Converts between UTF-8, which callers work with, and UTF-16 or CP1252, and reads and writes
 * whole text files. On the way in, read_file_bytes loads the file, decode_text picks the encoding
 * from the byte order mark or the caller's choice, and split_lines cuts the result. On the way
 * out, encode_lines joins the lines, encode_text adds the mark, and write_file_atomic stores the
 * bytes. Malformed text is not an error: next_utf8 and the UTF-16 decoder put U+FFFD in its place.
 * Files that cannot be opened or read throw.
 */
#include "platform/text.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace pav::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// CP1252 0x80..0x9F. The five unassigned bytes map to the C1 controls of the same value,
// as Windows does, so that every byte survives a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Does not check c, so callers must pass a valid code point and no surrogate. Example: U+20AC
// takes the three-byte branch, where the top four bits give E2, the middle six 82 and the last six
// AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one code point at `i`, advancing it; invalid sequences give U+FFFD and skip one byte.
char32_t next_utf8(std::string_view s, std::size_t& i) {
  // The caller guarantees i < s.size(). Every path below moves i forward by at least one, so the
  // loops that call this come to an end.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  // The smallest code point that needs this length. It exposes overlong forms: C0 AF would decode
  // to 0x2F, which is below 0x80.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from F8 upwards, which starts no sequence.
    ++i;
    return kReplacement;
  }
  // Checked before the loop, which reads up to s[i + len - 1]. Just one byte is skipped, so a
  // cut-off E2 82 gives two replacement characters.
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is decoded afresh: C3 41
      // gives U+FFFD and then "A".
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Besides overlong forms this refuses values beyond the Unicode range and encoded surrogates,
  // which must not reach append_utf8.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return c;
}

// Joins surrogate pairs for both kinds of source. unit_at is asked only for indexes below count,
// but may be asked twice for the same one, so it must not have side effects.
template <typename Unit>
std::string utf16_units_to_utf8(std::size_t count, Unit unit_at) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char16_t lo = unit_at(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
        // Steps over the low half; the loop itself steps over the high one.
        ++i;
        continue;
      }
    }
    // A half without its partner is replaced alone, and the unit after it is then treated on its
    // own.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
  }
  return out;
}

std::string utf16_bytes_to_utf8(std::string_view bytes, bool little) {
  // Rounds down, so an odd last byte is left out here and reported as one replacement character
  // after the conversion.
  const std::size_t n = bytes.size() / 2;
  std::string out = utf16_units_to_utf8(n, [&](std::size_t i) {
    // Without the cast a byte from 0x80 up could be negative and would fill the upper bits of the
    // combined unit.
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<char16_t>(little ? (a | (b << 8)) : ((a << 8) | b));
  });
  if (bytes.size() % 2) append_utf8(out, kReplacement);
  return out;
}

std::string utf8_to_utf16_bytes(std::string_view text, bool little) {
  const std::u16string units = utf8_to_utf16(text);
  std::string out;
  out.resize(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto lo = static_cast<char>(units[i] & 0xFF);
    const auto hi = static_cast<char>(units[i] >> 8);
    out[2 * i] = little ? lo : hi;
    out[2 * i + 1] = little ? hi : lo;
  }
  return out;
}

}  // namespace

// Returns false and leaves encoding untouched when there is no mark; mark_len is set either way.
bool detect_bom(std::string_view b, TextEncoding& encoding, std::size_t& mark_len) {
  // Plain char may be signed, in which case a direct comparison with 0xEF would never be true.
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    encoding = TextEncoding::Utf8Bom, mark_len = 3;
    return true;
  }
  if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    encoding = TextEncoding::Utf16LE, mark_len = 2;
    return true;
  }
  if (b.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    encoding = TextEncoding::Utf16BE, mark_len = 2;
    return true;
  }
  mark_len = 0;
  return false;
}

bool has_utf16le_bom(std::string_view b) {
  return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE;
}

std::string utf16le_to_utf8(std::string_view bytes) { return utf16_bytes_to_utf8(bytes, true); }
std::string utf16be_to_utf8(std::string_view bytes) { return utf16_bytes_to_utf8(bytes, false); }

std::string utf16_to_utf8(std::u16string_view text) {
  return utf16_units_to_utf8(text.size(), [&](std::size_t i) { return text[i]; });
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a code point has at least as many UTF-8 bytes as UTF-16 units, and a
  // rejected byte becomes one unit.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_utf8(text, i);
    if (c >= 0x10000) {
      // The reverse of the pair sum above: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
      // give D83D and whose lower ten bits 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf8_to_utf16le(std::string_view text) { return utf8_to_utf16_bytes(text, true); }
std::string utf8_to_utf16be(std::string_view text) { return utf8_to_utf16_bytes(text, false); }

std::string cp1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Outside this block a CP1252 byte equals its code point, so the table is needed for these 32
    // values alone.
    if (b >= 0x80 && b < 0xA0) {
      append_utf8(out, kCp1252High[b - 0x80]);
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

std::string utf8_to_cp1252(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_utf8(text, i);
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Stays in place when the table has no match, which includes the U+FFFD that malformed input
    // turns into.
    char mapped = replacement;
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] == c) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out.push_back(mapped);
  }
  return out;
}

// Decodes and encodes again, so valid text comes out unchanged and a second pass has no effect.
std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_utf8(out, next_utf8(text, i));
  return out;
}

std::string decode_text(std::string_view bytes, TextEncoding no_mark, TextEncoding* found) {
  TextEncoding enc = no_mark;
  std::size_t mark = 0;
  if (!detect_bom(bytes, enc, mark)) enc = no_mark;
  if (found) *found = enc;
  // mark is 0 when none was found, so the whole input is the body. With a mark, the cut keeps it
  // from appearing as a character in the text.
  const std::string_view body = bytes.substr(mark);
  switch (enc) {
    case TextEncoding::Utf16LE: return utf16le_to_utf8(body);
    case TextEncoding::Utf16BE: return utf16be_to_utf8(body);
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Bom: return sanitize_utf8(body);
    case TextEncoding::Ansi: return cp1252_to_utf8(body);
  }
  return {};
}

// Utf8 and Ansi get no mark, so a reader must be told which of them it is; the other three can be
// recognised from their first bytes.
std::string encode_text(std::string_view utf8, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf16LE: return std::string("\xFF\xFE", 2) + utf8_to_utf16le(utf8);
    case TextEncoding::Utf16BE: return std::string("\xFE\xFF", 2) + utf8_to_utf16be(utf8);
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + sanitize_utf8(utf8);
    case TextEncoding::Utf8: return sanitize_utf8(utf8);
    case TextEncoding::Ansi: return utf8_to_cp1252(utf8);
  }
  return {};
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Treats the blank and every control character below it as trimmable. The result is a view into
// the caller's text and is valid only as long as that text is.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

// Returns at the start of the character after the last one wanted. With limit 2, the characters of
// "a😀b" start at bytes 0, 1 and 5, so the first five bytes are kept. The input should be valid
// UTF-8, as only continuation bits are looked at.
std::string first_code_points(std::string_view utf8, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A code point starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count++ == limit) return std::string(utf8.substr(0, i));
  }
  return std::string(utf8);
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  // Sized once: a file of many short lines is not copied over and over as the list grows.
  std::size_t breaks = 1;
  // An upper bound, since CR LF is counted twice: "a\r\nb" reserves three places for two lines.
  for (char c : text) breaks += c == '\n' || c == '\r';
  lines.reserve(breaks);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Takes the LF of a CR LF pair along, which would otherwise end an empty line of its own.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The last line may lack a break. After a final break start equals the size, so no empty line is
  // added.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("\"" + path.string() + "\": cannot open: " + std::strerror(errno));
  // Read in large blocks into one buffer sized by the file's length where it has one (a pipe or
  // a growing file still reads to its end).
  std::string data;
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  // The length is just a hint for the buffer. A reported size of 2^40 bytes or more is not
  // reserved in advance, and the loop then grows the string as data arrives.
  if (!ec && length < std::uintmax_t(1) << 40) data.reserve(std::size_t(length));
  // The last block is usually short: read then reports failure although gcount holds the bytes
  // that did arrive, so the loop condition looks at both.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) data.append(block, std::size_t(in.gcount()));
  // Reaching the end sets the fail and end flags but not bad, so this singles out real read
  // errors.
  if (in.bad()) throw std::runtime_error("\"" + path.string() + "\": read error");
  return data;
}

TextFile read_text_file(const std::filesystem::path& path, TextEncoding no_mark) {
  TextFile file;
  const std::string text = decode_text(read_file_bytes(path), no_mark, &file.encoding);
  file.lines = split_lines(text);
  return file;
}

// Every line gets a CR LF, the last one too, so split_lines returns the same list as long as no
// line contains a break itself. An empty list gives just the mark, if the encoding has one.
std::string encode_lines(const std::vector<std::string>& lines, TextEncoding encoding) {
  std::string text;
  std::size_t size = 0;
  for (const auto& l : lines) size += l.size() + 2;
  text.reserve(size);
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  return encode_text(text, encoding);
}

void write_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines,
                     TextEncoding encoding, unsigned mode) {
  // The full content is encoded in memory before the file is touched.
  write_file_atomic(path, encode_lines(lines, encoding), mode);
}

}  // namespace pav::platform
