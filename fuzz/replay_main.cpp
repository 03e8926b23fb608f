// Replays the files of a folder (or single files) through a named fuzz entry: a crash, a
// sanitizer report or an escaped exception fails the test. Usage: fuzz_replay TARGET PATH...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"

namespace pav::fuzz {
namespace {
std::map<std::string, Entry>& entries() {
  static std::map<std::string, Entry> m;
  return m;
}
}  // namespace
Registration::Registration(const char* Name, Entry Fn) { entries()[Name] = Fn; }
}  // namespace pav::fuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARGET PATH...\n", argv[0]);
    return 2;
  }
  const auto it = pav::fuzz::entries().find(argv[1]);
  if (it == pav::fuzz::entries().end()) {
    std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    if (fs::is_directory(argv[i], ec)) {
      for (const auto& e : fs::directory_iterator(argv[i]))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
    } else if (fs::is_regular_file(argv[i], ec)) {
      files.push_back(argv[i]);
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::printf("%s\n", f.filename().c_str());
    std::fflush(stdout);
    it->second(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu files replayed through %s\n", files.size(), argv[1]);
  return 0;
}
