/*
 * Tells what a file holds from its content: by its leading bytes, its first line, a text search
 * through the whole file, or a walk over JPEG markers and PNG chunks. Each probe that takes a path
 * opens the file itself and keeps nothing for the next, so they can be called in any order. Their
 * answers for an unreadable file differ, from an exception to false or even true, so check the
 * probe at hand before relying on its result.
 */
#include "engine/services/content_probes.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "engine/services/text_utils.h"
#include "imagecore/io/detect.h"

namespace pav {

namespace {

// A file that cannot be opened gives the same empty string as an empty first line. Content without
// a line feed is read whole as one line.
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
// The n bytes are zero past the end of a shorter file.
std::vector<std::uint8_t> header(const std::string& path, std::size_t n, std::size_t& got) {
  std::vector<std::uint8_t> b;
  if (!PxReadFileHead(path, n, b)) throw std::runtime_error("\"" + path + "\": cannot be read");
  // Taken before the resize: afterwards the size is n for every file, and callers could not tell
  // real bytes from the zero fill.
  got = b.size();
  b.resize(n, 0);
  return b;
}

}  // namespace

bool is_postscript_head(std::string_view head) {
  head = head.substr(0, std::min<std::size_t>(head.size(), 256));
  // Without a line end, find_first_of gives npos and substr keeps all of the head. The mark may
  // stand anywhere in that first line, so bytes before it do no harm.
  head = head.substr(0, head.find_first_of("\r\n"));
  return lower_ascii(std::string(head)).find("%!ps") != std::string::npos;
}

bool is_postscript_file(const std::string& path) {
  std::vector<std::uint8_t> head;
  PxReadFileHead(path, 256, head);
  return is_postscript_head(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
}

bool is_sms_001_file(const std::string& path) {
  std::vector<std::uint8_t> head;
  return PxReadFileHead(path, PxSig::SMS001.Bytes.size(), head) && PxHasSignature(head, PxSig::SMS001);
}

bool is_pdf_text(const std::string& path) {
  const std::string l = first_line(path);
  return l.size() > 4 && lower_ascii(l.substr(0, 4)) == "%pdf";
}

bool is_pdf1_567(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string line;
  std::getline(f, line);
  const std::string l = lower_ascii(line.substr(0, 8));
  // A file that cannot be opened leaves the line empty, and the size test turns that into false.
  return line.size() > 7 && (l == "%pdf-1.6" || l == "%pdf-1.7");
}

bool is_mime_file(const std::string& path) { return first_line(path).find("MIME-Version") != std::string::npos; }

// The whole line must be "mtext", case ignored, so the word inside a longer text does not count.
// An unreadable file gives true, the same as one without such a line.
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
  // Only the byte order mark decides; UTF-16 text without one gives false.
  return b[0] == 0xFF && b[1] == 0xFE;
}

bool is_dwg_file(const std::string& path) {
  std::size_t got = 0;
  // The order of the operands matters: header() sets `got` on the left before it is compared on
  // the right.
  return PxHasSignature(header(path, 2, got), PxSig::DWG) && got >= 2;
}

// Content outranks the name: a file called .doc with the Zip signature gives ".docx". The name's
// own extension is used only when neither signature fits.
std::string word_ext_by_signature(const std::string& path) {
  std::size_t got = 0;
  auto b = header(path, 2, got);
  if (got < 2) throw std::runtime_error("\"" + path + "\": shorter than 2 bytes");
  if (PxHasSignature(b, PxSig::OLE)) return ".doc";
  if (PxHasSignature(b, PxSig::Zip)) return ".docx";
  return own_extension(path);
}

bool is_elecbyte_sff(const std::string& path) {
  try {
    std::size_t got = 0;
    auto b = header(path, 256, got);
    return got > 10 && PxHasSignature(b, PxSig::ElecbyteSFF);
  } catch (const std::runtime_error&) {
    // An unreadable file is simply not a match here; the exception from header() does not reach
    // the caller.
    return false;
  }
}

bool is_unigraphics_cgm(const std::string& path) {
  std::size_t got = 0;
  auto b = header(path, 24, got);
  if (got < 24) throw std::runtime_error("\"" + path + "\": shorter than 24 bytes");
  return PxHasSignature(b, PxSig::UnigraphicsCGM);
}

bool is_animated_webp(const std::string& path) {
  std::size_t got = 0;
  auto b = header(path, 256, got);
  return got > 40 && PxHasSignature(b, PxSig::WebPAnimation);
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
    // The last, shorter read puts the stream in a failed state, but gcount still tells how many
    // bytes arrived, so the file's tail is searched before the loop ends.
    const auto n = static_cast<std::size_t>(f.gcount());
    if (n == 0) break;
    buf.append(block.data(), n);
    if (buf.find(text) != std::string::npos) return true;
    // Keeps one byte less than the text: for "acTL" the last 3 bytes, enough to complete a match
    // in the next block. A buffer still shorter than the text stays whole.
    if (buf.size() >= text.size()) buf.erase(0, buf.size() - (text.size() - 1));
  }
  return false;
}

// These searches respect case and cover all bytes of the file, so the same text inside unrelated
// data also gives true.
bool file_mentions_inkscape(const std::string& path) { return file_contains_text(path, "inkscape"); }
bool is_docx_package(const std::string& path) { return file_contains_text(path, "word/_rels/document.xml"); }
bool file_holds_pdf(const std::string& path) { return file_contains_text(path, "%PDF-1."); }
bool is_inkscape1_svg(const std::string& path) { return file_contains_text(path, "inkscape:version=\"1"); }
bool is_apng_file(const std::string& path) { return file_contains_text(path, "acTL"); }

// `lower_text` must already be in lower case, as just the file's lines are lowered here. A text
// broken across two lines is not counted.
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
  // With "/ImageB" and "/ImageC" alone, 1 + 1 + 0 equals 2 and the answer is false; one "/Subtype
  // /Image" more makes the total 3, so true. An unreadable file gives 0 on both sides, so false.
  return b + c + i != all;
}

}  // namespace pav

namespace pav {

namespace {

// JPEG: markers up to the first scan. Metadata lives in APP1..APP13, APP15 and COM.
bool jpeg_may_carry_metadata(std::ifstream& f) {
  for (int guard = 0; guard < 4096; ++guard) {
    int b = f.get();
    if (b != 0xFF) return true;  // not a marker where one must be: let the tool decide
    int code;
    // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its code.
    do code = f.get();
    while (code == 0xFF);
    if (code == EOF) return true;
    if (code == 0xDA) return false;  // start of scan: nothing seen before it
    if (code == 0xD8 || (code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;  // no length
    unsigned char len[2];
    if (!f.read(reinterpret_cast<char*>(len), 2)) return true;
    const int n = (len[0] << 8) | len[1];
    // The length counts its own two bytes, so 00 10 means 16 with 14 left to skip. A value below 2
    // would move the stream backwards.
    if (n < 2) return true;
    // APP0 and APP14 are passed over: they usually hold JFIF and Adobe colour data, which ordinary
    // pictures carry.
    if (code == 0xFE || (code >= 0xE1 && code <= 0xEF && code != 0xEE)) return true;
    f.seekg(n - 2, std::ios::cur);
    if (!f) return true;
  }
  return true;
}

// PNG: every chunk to IEND (text chunks may follow the image data).
bool png_may_carry_metadata(std::ifstream& f) {
  static constexpr std::array<const char*, 7> kPlain = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "pHYs", "bKGD"};
  for (int guard = 0; guard < (1 << 20); ++guard) {
    unsigned char h[8];
    if (!f.read(reinterpret_cast<char*>(h), 8)) return true;
    // Widened to 64 bits first, so a top byte of 0x80 or more cannot turn negative and adding the
    // 4 CRC bytes cannot wrap around.
    const std::uint64_t n = (std::uint64_t{h[0]} << 24) | (std::uint64_t{h[1]} << 16) | (std::uint64_t{h[2]} << 8) | h[3];
    const std::string type(reinterpret_cast<const char*>(h + 4), 4);
    bool plain = false;
    for (const char* t : kPlain) plain = plain || type == t;
    // The list names the harmless chunks, so any other type, such as tEXt, eXIf or an unknown one,
    // counts as possible metadata.
    if (!plain) return true;
    if (type == "IEND") return false;
    // Seeking beyond the end need not fail by itself; then the next read of 8 bytes does, and a
    // cut-off file gives true.
    f.seekg(static_cast<std::streamoff>(n + 4), std::ios::cur);  // data and CRC
    if (!f) return true;
  }
  return true;
}

}  // namespace

// False is returned only after a walk reached the JPEG scan or the PNG end without finding
// anything; every doubt, including an unreadable file, a file under 8 bytes or another format,
// gives true.
bool may_carry_metadata(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::uint8_t sig[8];
  if (!f.read(reinterpret_cast<char*>(sig), 8)) return true;
  // The 8 bytes just read are the whole PNG signature, so the stream already stands at the first
  // chunk.
  if (PxHasSignature(sig, sizeof sig, PxSig::PNG)) return png_may_carry_metadata(f);
  if (PxHasSignature(sig, sizeof sig, PxSig::JPEGStart)) {
    // Back to just after the two-byte start marker, because the 8 bytes read also took in the
    // first segment's marker.
    f.seekg(2);
    if (!f) return true;
    return jpeg_may_carry_metadata(f);
  }
  return true;
}

}  // namespace pav
