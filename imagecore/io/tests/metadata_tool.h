#pragma once
// Test helpers for the metadata tests: run a tool with its standard output into a file, and read
// the flat "group:tag": value lines of `exiftool -j -G -n` into a map.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/codec_fixture.h"

extern char** environ;

namespace pav::testing {

inline int RunToolOut(const std::vector<std::string>& args, const std::string& outPath) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// "EXIF:Make" -> "Pictavo" (texts without their quotes, numbers and arrays as written).
inline std::map<std::string, std::string> ExifToolTags(const std::string& file, const std::string& scratch) {
  std::map<std::string, std::string> out;
  if (RunToolOut({"exiftool", "-j", "-G", "-n", file}, scratch) != 0) return out;
  std::istringstream in(ReadText(scratch));
  for (std::string line; std::getline(in, line);) {
    const auto q1 = line.find('"');
    if (q1 == std::string::npos) continue;
    const auto q2 = line.find("\": ", q1 + 1);
    if (q2 == std::string::npos) continue;
    std::string key = line.substr(q1 + 1, q2 - q1 - 1);
    std::string val = line.substr(q2 + 3);
    if (!val.empty() && val.back() == ',') val.pop_back();
    if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
    out[key] = val;
  }
  return out;
}

// Equal as numbers (relative 1e-6) when both parse as numbers, else as texts.
inline bool SameValue(const std::string& a, const std::string& b) {
  char* ea = nullptr;
  char* eb = nullptr;
  const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
  if (!a.empty() && !b.empty() && *ea == '\0' && *eb == '\0') {
    const double m = std::max(std::abs(x), std::abs(y));
    return std::abs(x - y) <= 1e-6 * std::max(1.0, m);
  }
  return a == b;
}

}  // namespace pav::testing
