#pragma once
// Standard output of a test's shell command line (its errors dropped), for reading what an
// independent tool prints about a fixture or a result.
#include <cstdio>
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

}  // namespace pav::test
