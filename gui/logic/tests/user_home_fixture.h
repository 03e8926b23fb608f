#pragma once
// A private HOME for tests of the GUI's user files: settings, cmenu and wfolders folders, the
// shared data folder, the temporary folder and the file managers' data home all below it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/logic/gui_paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace pav::gui::test_support {

namespace fs = std::filesystem;

// UTF-16 LE bytes of an ASCII text with the mark, built by hand rather than by our encoder.
inline std::string utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

inline std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_bytes(const fs::path& p, const std::string& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << b;
}

class UserHome : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = pav::test::unique_temp_dir("pav_gui_user");
    env.set("HOME", dir.string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("XDG_DATA_HOME", (dir / "data").string());
    env.set("PICTAVO_COMMON_DIR", (dir / "common").string());
    env.set("TMPDIR", (dir / "tmp").string());
    fs::create_directories(dir / "tmp");
    init_global_paths();
  }
  void TearDown() override {
    env.restore();
    init_global_paths();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  pav::test::ScopedEnv env;
};

}  // namespace pav::gui::test_support
