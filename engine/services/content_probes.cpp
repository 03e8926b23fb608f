#include "engine/services/content_probes.h"

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "engine/services/text_utils.h"

namespace pav {

namespace {

std::string first_line(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string line;
  if (!f) return line;
  std::getline(f, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Up to n header bytes; the count actually read goes to `got`. Throws when the file cannot be
// opened.
std::vector<std::uint8_t> header(const std::string& path, std::size_t n, std::size_t& got) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("\"" + path + "\": cannot be read");
  std::vector<std::uint8_t> b(n, 0);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
  got = static_cast<std::size_t>(f.gcount());
  return b;
}

bool starts(const std::vector<std::uint8_t>& b, std::size_t at, std::string_view sig) {
  return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

}  // namespace

bool is_pdf_text(const std::string& path) {
  const std::string l = first_line(path);
  return l.size() > 4 && lower_ascii(l.substr(0, 4)) == "%pdf";
}

bool is_mime_file(const std::string& path) { return first_line(path).find("MIME-Version") != std::string::npos; }

bool dxf_has_no_mtext(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return true;
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lower_ascii(line) == "mtext") return false;
  }
  return true;
}

bool is_utf16_le_file(const std::string& path) {
  std::size_t got = 0;
  auto b = header(path, 2, got);
  if (got < 2) throw std::runtime_error("\"" + path + "\": shorter than 2 bytes");
  return b[0] == 0xFF && b[1] == 0xFE;
}

bool is_dwg_file(const std::string& path) {
  std::size_t got = 0;
  return starts(header(path, 2, got), 0, "AC") && got >= 2;
}

std::string word_ext_by_signature(const std::string& path) {
  std::size_t got = 0;
  auto b = header(path, 2, got);
  if (got < 2) throw std::runtime_error("\"" + path + "\": shorter than 2 bytes");
  if (b[0] == 0xD0 && b[1] == 0xCF) return ".doc";
  if (b[0] == 'P' && b[1] == 'K') return ".docx";
  return own_extension(path);
}

bool jfif_units_unset(const std::string& path) {
  std::size_t got = 0;
  return header(path, 14, got)[13] == 0;
}

bool is_elecbyte_sff(const std::string& path) {
  try {
    std::size_t got = 0;
    auto b = header(path, 256, got);
    return got > 10 && starts(b, 0, "Elecby");
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool is_unigraphics_cgm(const std::string& path) {
  std::size_t got = 0;
  auto b = header(path, 24, got);
  if (got < 24) throw std::runtime_error("\"" + path + "\": shorter than 24 bytes");
  return b[0] == 0x00 && b[1] == 0x35 && b[2] == 0x14 && starts(b, 3, "Unigraphics Metafile");
}

bool is_animated_webp(const std::string& path) {
  std::size_t got = 0;
  auto b = header(path, 256, got);
  return got > 40 && starts(b, 30, "ANIM");
}

bool file_contains_text(const std::string& path, std::string_view text) {
  if (text.empty()) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  // Blocks with the tail of the previous block kept, so a text across two blocks is found.
  constexpr std::size_t kBlock = 1 << 20;
  std::string buf;
  std::vector<char> block(kBlock);
  while (f) {
    f.read(block.data(), static_cast<std::streamsize>(kBlock));
    const auto n = static_cast<std::size_t>(f.gcount());
    if (n == 0) break;
    buf.append(block.data(), n);
    if (buf.find(text) != std::string::npos) return true;
    if (buf.size() >= text.size()) buf.erase(0, buf.size() - (text.size() - 1));
  }
  return false;
}

bool file_mentions_inkscape(const std::string& path) { return file_contains_text(path, "inkscape"); }
bool is_docx_package(const std::string& path) { return file_contains_text(path, "word/_rels/document.xml"); }
bool file_holds_pdf(const std::string& path) { return file_contains_text(path, "%PDF-1."); }
bool is_inkscape1_svg(const std::string& path) { return file_contains_text(path, "inkscape:version=\"1"); }
bool is_apng_file(const std::string& path) { return file_contains_text(path, "acTL"); }

int count_substr_in_file(std::string_view lower_text, const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  int n = 0;
  std::string line;
  while (f && std::getline(f, line)) n += count_substring(lower_text, lower_ascii(line));
  return n;
}

bool pdf_has_images(const std::string& path) {
  // Every occurrence of "/imageb" also counts as one of "/image": they differ only when some
  // "/image" is none of the three procedure-set names.
  const int b = count_substr_in_file("/imageb", path), c = count_substr_in_file("/imagec", path),
            i = count_substr_in_file("/imagei", path), all = count_substr_in_file("/image", path);
  return b + c + i != all;
}

}  // namespace pav
