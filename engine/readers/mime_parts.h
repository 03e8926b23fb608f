#pragma once
// The parts of a MIME document: a web page saved as one file (MHTML, "multipart/related") or a
// mail message. Bodies are decoded (base64, quoted-printable, 7bit, 8bit, binary); nested
// multiparts are walked in place, so the parts come in document order. Works on a buffer and
// trusts nothing in it: part counts, sizes and nesting are capped, names are cleaned.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

struct TMimePart {
  std::string content_type;  // lower case, without parameters ("image/png"); "" when not given
  std::string name;          // the part's file name or location, cleaned to [A-Za-z0-9._-], may be ""
  std::string data;          // the decoded body
};

struct TMimeLimits {
  std::size_t max_parts = 2000;
  std::size_t max_part_bytes = std::size_t(256) << 20;
  std::size_t max_total_bytes = std::size_t(1) << 30;
  int max_depth = 8;  // multiparts inside multiparts
};

struct TMimeDocument {
  std::vector<TMimePart> parts;
  bool multipart = false;       // the document is a multipart at all
  bool parts_left_out = false;  // a cap was reached: later parts are missing
};

TMimeDocument read_mime_parts(std::string_view doc, const TMimeLimits& limits = {});

// The last path element of a name or URL, without query or fragment, cleaned to letters,
// digits, ".", "_" and "-", without leading dots, at most 80 characters.
std::string clean_part_name(std::string_view name);

// The file extension (with its dot) a part is saved under: by its content type, else by its
// name; "" for parts that are no pictures or documents (text, scripts, style sheets, fonts).
std::string part_extension(const TMimePart& part);

}  // namespace pav
