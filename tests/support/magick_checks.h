#pragma once
// Shell helpers of the tests that check files with independent tools: a quiet command, quoting,
// whether a tool is installed, and ImageMagick's measure of how two pictures differ.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/on_path.h"
#include "tests/support/shell_output.h"

namespace pav::test {

// The command's exit code, its output dropped.
inline int quiet(const std::string& cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()); }
inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
inline bool have_tool(const char* tool) { return on_path(tool); }
// compare -metric M: the differing pixels (AE) or the PSNR in dB (1e9 for equal pictures);
// -1 when compare said nothing. `a` may pick a page ("x.tif[2]").
inline double magick_metric(const char* m, const std::string& a, const std::filesystem::path& b) {
  const std::string out = shell_output("(compare -metric " + std::string(m) + " '" + a + "' " + quoted(b) + " null: 2>&1)");
  if (out.rfind("inf", 0) == 0) return 1e9;
  return out.empty() ? -1 : std::atof(out.c_str());
}

}  // namespace pav::test
