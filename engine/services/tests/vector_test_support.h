#pragma once
// Small helpers of the vector-routine tests: whole files in and out, tool checks, and an
// independent comparison of two SVG files rendered by rsvg-convert.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "engine/services/temp_names.h"
#include "platform/text.h"
#include "platform/tools.h"
#include "tests/support/on_path.h"
#include "tests/support/run_argv.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder_test.h"

namespace pav::test {

// A fresh folder per test, with the engine's temporary folder inside it.
class VectorFiles : public TempFolderTest {
 protected:
  VectorFiles() : TempFolderTest("pav_vector") {}
};

inline std::string slurp(const std::filesystem::path& p) {
  try {
    return platform::read_file_bytes(p);
  } catch (...) {
    return {};
  }
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline bool have_tools(std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (!on_path(n)) return false;
  return true;
}

// PSNR in dB of the two SVG files rendered at their own size (ImageMagick's compare); 0 when a
// render fails, a large value for identical renders.
inline double render_psnr(const std::filesystem::path& work, const std::string& a, const std::string& b) {
  const std::string pa = (work / "render_a.png").string(), pb = (work / "render_b.png").string();
  if (run_argv({"rsvg-convert", "-o", pa, a}) != 0 || run_argv({"rsvg-convert", "-o", pb, b}) != 0) return 0;
  const std::string r = shell_output("(compare -metric PSNR '" + pa + "' '" + pb + "' null: 2>&1)");
  if (r.rfind("inf", 0) == 0) return 1000;
  return std::atof(r.c_str());
}

}  // namespace pav::test
