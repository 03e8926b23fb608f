#pragma once
// Test shell command lines: a path quoted for one, a command's exit code with its output
// dropped, its standard output (errors dropped) for reading what an independent tool prints
// about a fixture or a result, and a file's bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pav::test {

inline std::string shell_output(const std::string& cmd) {
  std::string out;
  FILE* f = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!f) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  pclose(f);
  return out;
}

// Test paths hold no single quote.
inline std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline int shell_quiet(const std::string& cmd) {
  return std::system(("{ " + cmd + "; } >/dev/null 2>&1").c_str());
}

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace pav::test
