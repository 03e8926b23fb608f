#include "engine/readers/source_probes.h"

#include <cctype>
#include <cstring>
#include <fstream>

#include "engine/readers/reader_chain.h"

namespace pav {

bool is_postscript_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string line;
  std::getline(f, line);
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return line.find("ps-adobe") != std::string::npos;
}

bool is_sms_001_file(const std::string& path) {
  static const unsigned char kSig[6] = {0x01, 0x00, 0x73, 0x6D, 0x73, 0x3A};
  std::ifstream f(path, std::ios::binary);
  char b[6] = {};
  return f.read(b, 6) && std::memcmp(b, kSig, 6) == 0;
}

bool has_unsafe_path_chars(const std::string& path) {
  if (extension_key(path) == ";dgn;") return false;
  if (path.empty()) return true;
  for (unsigned char c : path) {
    const bool ok = std::isalnum(c) && c < 0x80;
    if (!ok && c != '-' && c != '.' && c != ':' && c != '/' && c != '_') return true;
  }
  return false;
}

}  // namespace pav
