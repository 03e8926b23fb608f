/*
 * Splits a MIME multipart document, such as a saved web page, into decoded parts with a cleaned
 * name and a media type. The top headers give the boundary, the body is cut at its delimiter
 * lines, and each piece is either walked again as a nested multipart or decoded and stored. Limits
 * on depth, part count and bytes hold across the whole walk, and whatever they cut off sets
 * parts_left_out. Until a body is decoded, the code passes views into the caller's text, which
 * must stay alive during the call.
 */
#include "engine/readers/mime_parts.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/services/base64.h"
#include "engine/services/text_utils.h"
#include "formats/format_sets.h"

namespace pav {

namespace {

// An empty field means the header was absent or had no value. If a header is repeated, the last
// one counts.
struct Headers {
  std::string content_type;  // with parameters, as written
  std::string encoding;
  std::string location;
  std::string disposition;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// One line from `at` (without its CR LF or LF); `at` moves past it.
std::string_view next_line(std::string_view doc, std::size_t& at) {
  // A last line without a line feed moves `at` to doc.size(), which is what ends the callers'
  // loops.
  const std::size_t nl = doc.find('\n', at);
  const std::size_t end = nl == std::string_view::npos ? doc.size() : nl;
  std::string_view line = doc.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  at = nl == std::string_view::npos ? doc.size() : nl + 1;
  return line;
}

// The header block from `at` up to its empty line; `at` moves to the body. Folded lines are
// joined. Only the headers a part needs are kept.
Headers read_headers(std::string_view doc, std::size_t& at) {
  Headers h;
  std::string* last = nullptr;
  // A header block longer than this is a body without headers.
  for (int n = 0; at < doc.size() && n < 1000; ++n) {
    const std::string_view line = next_line(doc, at);
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && last) {
      // Folding stops adding once the value has reached 4096 characters; the further folded lines
      // are still consumed.
      if (last->size() < 4096) *last += " " + std::string(trim(line));
      continue;
    }
    const std::size_t colon = line.find(':');
    // Forgetting the previous header keeps the folded lines of one that is not kept from being
    // appended to it.
    last = nullptr;
    if (colon == std::string_view::npos) continue;
    const std::string key = lower_ascii(trim(line.substr(0, colon)));
    const std::string value(trim(line.substr(colon + 1)));
    if (key == "content-type") last = &h.content_type;
    else if (key == "content-transfer-encoding") last = &h.encoding;
    else if (key == "content-location") last = &h.location;
    else if (key == "content-disposition") last = &h.disposition;
    if (last) *last = value.substr(0, 4096);
  }
  return h;
}

// The value of a parameter ("boundary", "name", "filename") of a header value, unquoted.
std::string parameter(std::string_view value, std::string_view name) {
  // The lowered copy serves only for searching. Its positions are used on the original value,
  // because a boundary must keep its case to match the delimiter lines.
  const std::string low = lower_ascii(value);
  std::size_t at = 0;
  while ((at = low.find(name, at)) != std::string::npos) {
    // The name must begin a parameter: looking for "name" in "attachment; filename=a.png" hits
    // inside "filename", where the character before is "e", and the search goes on.
    const bool starts = at == 0 || low[at - 1] == ';' || low[at - 1] == ' ' || low[at - 1] == '\t';
    std::size_t p = at + name.size();
    while (p < low.size() && low[p] == ' ') ++p;
    if (!starts || p >= low.size() || low[p] != '=') {
      at += name.size();
      continue;
    }
    ++p;
    while (p < value.size() && value[p] == ' ') ++p;
    if (p < value.size() && value[p] == '"') {
      // Without a closing quote the rest of the value is taken.
      const std::size_t q = value.find('"', p + 1);
      return std::string(value.substr(p + 1, q == std::string_view::npos ? std::string_view::npos : q - p - 1));
    }
    const std::size_t e = value.find_first_of("; \t", p);
    return std::string(value.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p));
  }
  return {};
}

// The bare type in lower case, so that "Image/PNG; name=x" compares as "image/png".
std::string media_type(std::string_view content_type) {
  const std::size_t semi = content_type.find(';');
  return lower_ascii(trim(content_type.substr(0, semi)));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string quoted_printable(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '=') {
      out += c;
      continue;
    }
    // With CR LF, i moves by 2 and the loop adds 1, so all three characters of the break vanish
    // and the two lines join.
    if (i + 1 < body.size() && (body[i + 1] == '\n' || body[i + 1] == '\r')) {  // soft line break
      i += body[i + 1] == '\r' && i + 2 < body.size() && body[i + 2] == '\n' ? 2 : 1;
      continue;
    }
    // Both digits must lie inside the body, and the second is looked at only if the first is
    // valid. "=3D" gives 3 and 13, thus 61, the character "=".
    const int a = i + 2 < body.size() ? hex_digit(body[i + 1]) : -1, b = a >= 0 ? hex_digit(body[i + 2]) : -1;
    if (a >= 0 && b >= 0) {
      out += char(a * 16 + b);
      i += 2;
    } else {
      // A malformed escape stays as written: the "=" goes out here and the next characters follow
      // in later rounds.
      out += c;
    }
  }
  return out;
}

// The body in its decoded form, or nullopt when the base64 decoder refuses it, in which case
// part() skips the part. An absent or unknown encoding copies the body unchanged.
std::optional<std::string> decode_body(std::string_view body, std::string_view encoding) {
  const std::string enc = lower_ascii(trim(encoding));
  if (enc == "base64") {
    // Line breaks and blanks are skipped by the decoder; a damaged body gives what decodes up
    // to the damage rather than nothing, so strip anything outside the alphabet first.
    std::string clean;
    clean.reserve(body.size());
    for (char c : body)
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') clean += c;
    // One character beyond a multiple of four carries only 6 bits, too few for a byte, so 9
    // characters are cut to 8.
    if (clean.size() % 4 == 1) clean.pop_back();
    const auto bytes = base64_decode(clean);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
  if (enc == "quoted-printable") return quoted_printable(body);
  return std::string(body);
}

// multipart() and part() call each other for nested documents, sharing one output and one byte
// total. The limits and the document are held by reference and must outlive the walker.
class Walker {
 public:
  Walker(const TMimeLimits& limits, TMimeDocument& doc) : limits_(limits), doc_(doc) {}

  // The body of a multipart with this boundary, from `at` to its closing delimiter.
  void multipart(std::string_view doc, std::string_view boundary, int depth) {
    // An empty boundary would make every bare "--" line a delimiter.
    if (boundary.empty() || boundary.size() > 200) return;
    const std::string delim = "--" + std::string(boundary);
    // Every part starts after a delimiter line; the preamble before the first is skipped.
    std::vector<std::pair<std::size_t, std::size_t>> bodies;  // [start, end) of each part
    std::size_t at = 0, start = std::string_view::npos;
    while (at < doc.size()) {
      const std::size_t line_start = at;
      const std::string_view line = next_line(doc, at);
      if (line.size() < delim.size() || line.compare(0, delim.size(), delim) != 0) continue;
      const std::string_view rest = trim(line.substr(delim.size()));
      // Other text after the boundary means a longer, different one: with boundary "a", the line
      // "--ab" leaves "b" and is ordinary content.
      if (!rest.empty() && rest != "--") continue;
      if (start != std::string_view::npos) {
        // The line break before the delimiter belongs to it.
        std::size_t end = line_start;
        // The checks against start keep an empty part from ending before it begins.
        if (end > start && doc[end - 1] == '\n') --end;
        if (end > start && doc[end - 1] == '\r') --end;
        bodies.emplace_back(start, end);
      }
      // Text after the closing delimiter is ignored.
      if (rest == "--") break;
      start = at;
    }
    for (const auto& [s, e] : bodies) {
      if (full()) return;
      part(doc.substr(s, e - s), depth);
    }
  }

  // One part: its headers, then its body (or its own parts).
  void part(std::string_view text, int depth) {
    std::size_t at = 0;
    const Headers h = read_headers(text, at);
    const std::string type = media_type(h.content_type);
    const std::string_view body = text.substr(at);
    if (type.rfind("multipart/", 0) == 0) {
      // The outermost multipart has depth 1, so a max_depth of 2 allows one nested level and
      // leaves out what lies deeper.
      if (depth < limits_.max_depth) multipart(body, parameter(h.content_type, "boundary"), depth + 1);
      else doc_.parts_left_out = true;
      return;
    }
    std::optional<std::string> data = decode_body(body, h.encoding);
    if (!data) return;
    // Sizes are those of the decoded data, and only parts that are kept count towards the total. A
    // later, smaller part can therefore still fit after a large one was left out.
    if (data->size() > limits_.max_part_bytes || total_ + data->size() > limits_.max_total_bytes) {
      doc_.parts_left_out = true;
      return;
    }
    total_ += data->size();
    TMimePart p;
    p.content_type = type;
    std::string name = parameter(h.disposition, "filename");
    if (name.empty()) name = parameter(h.content_type, "name");
    if (name.empty()) name = h.location;
    p.name = clean_part_name(name);
    p.data = std::move(*data);
    doc_.parts.push_back(std::move(p));
  }

  // Asked just before a part is walked, so reaching the limit exactly with the last part does not
  // mark the document as cut.
  bool full() {
    if (doc_.parts.size() < limits_.max_parts) return false;
    doc_.parts_left_out = true;
    return true;
  }

 private:
  const TMimeLimits& limits_;
  TMimeDocument& doc_;
  std::size_t total_ = 0;
};

}  // namespace

// Reduces a name or location to a plain file name of at most 80 characters, possibly empty.
// "img/my photo.png?w=3" becomes "my_photo.png": a run of other characters turns into one
// underscore, or into nothing at the start.
std::string clean_part_name(std::string_view name) {
  name = trim(name);
  // The query goes first, so a slash inside it is not taken for a path separator.
  name = name.substr(0, name.find_first_of("?#"));
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char c : name) {
    if (out.size() >= 80) break;
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') out += c;
    else if (!out.empty() && out.back() != '_') out += '_';
  }
  // Leading dots are dropped, so a name such as ".." comes out empty.
  const std::size_t first = out.find_first_not_of('.');
  return first == std::string::npos ? std::string() : out.substr(first);
}

// The declared type decides before the name does. An empty result marks a part that is not treated
// as a picture.
std::string part_extension(const TMimePart& part) {
  if (const std::string_view ext = formats::extension_of_mime(part.content_type); !ext.empty()) return std::string(ext);
  const std::string& t = part.content_type;
  // These types return before the name is tried, so a text/html part called "a.png" gets no
  // extension.
  if (t.rfind("text/", 0) == 0 || t.rfind("font/", 0) == 0 || t.find("javascript") != std::string::npos ||
      t.find("css") != std::string::npos || t.find("font") != std::string::npos)
    return {};
  const std::string ext = lower_ascii(own_extension(part.name));
  if (ext.size() < 2 || ext.size() > 9) return {};
  // Pages and scripts among the parts are not pictures.
  if (key_in_list(extension_key(part.name), ";htm;html;css;js;json;txt;xml;woff;woff2;ttf;otf;eot;"))
    return {};
  return ext;
}

// A document whose top type is not multipart comes back with no parts and the multipart flag not
// set here.
TMimeDocument read_mime_parts(std::string_view doc, const TMimeLimits& limits) {
  TMimeDocument out;
  Walker walker(limits, out);
  std::size_t at = 0;
  const Headers h = read_headers(doc, at);
  const std::string type = media_type(h.content_type);
  if (type.rfind("multipart/", 0) == 0) {
    out.multipart = true;
    walker.multipart(doc.substr(at), parameter(h.content_type, "boundary"), 1);
  }
  return out;
}

}  // namespace pav
