#include "engine/readers/source_probes.h"

#include <cctype>
#include <fstream>
#include <vector>

#include "engine/readers/reader_chain.h"
#include "imagecore/io/detect.h"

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
  std::vector<std::uint8_t> head;
  return PxReadFileHead(path, PxSig::SMS001.Bytes.size(), head) && PxHasSignature(head, PxSig::SMS001);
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
