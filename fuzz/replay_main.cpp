// Replays the files of a folder (or single files) through a named fuzz entry: a crash, a
// sanitizer report or an escaped exception fails the test. With --limits, a file that takes
// longer than MS milliseconds or grows the peak memory by more than MB megabytes fails too.
// Usage: fuzz_replay [--limits MS MB] TARGET PATH...
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <cstdlib>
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

namespace {
long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  long limit_ms = 0, limit_mb = 0;
  if (argc >= 4 && std::string(argv[1]) == "--limits") {
    limit_ms = std::atol(argv[2]), limit_mb = std::atol(argv[3]);
    argv += 3, argc -= 3;
  }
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
  if (limit_ms > 0) it->second(nullptr, 0);  // the entry's one-time start-up is not the file's cost
  const long base_kib = peak_kib();
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::printf("%s\n", f.filename().c_str());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    it->second(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    const long grown_mb = (peak_kib() - base_kib) / 1024;
    if (limit_ms > 0 && (ms > limit_ms || grown_mb > limit_mb)) {
      std::fprintf(stderr, "%s took %ld ms and %ld MB more memory (limits %ld ms, %ld MB)\n", f.filename().c_str(), ms,
                   grown_mb, limit_ms, limit_mb);
      return 1;
    }
  }
  std::printf("%zu files replayed through %s\n", files.size(), argv[1]);
  return 0;
}
