#pragma once
// Shared pieces of the runner's logic tests: a job folder layout in a fresh temporary folder,
// file helpers, and python3 as the independent reader of JSON and ZIP files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "runner/logic/runner_paths.h"
#include "tests/support/temp_dir.h"

namespace pav::runner::test {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_bytes(const fs::path& p) { return platform::read_file_bytes(p); }

inline void write_utf16(const fs::path& p, const std::vector<std::string>& lines) {
  fs::create_directories(p.parent_path());
  platform::write_text_file(p, lines, platform::TextEncoding::Utf16LE);
}

inline std::vector<std::string> read_lines(const fs::path& p) {
  return platform::read_text_file(p, platform::TextEncoding::Utf8).lines;
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Runs python3 with a program text and arguments; returns its standard output, or fails the test.
inline std::string python(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::error_code ec;
  platform::SpawnOptions o;
  o.out = platform::Redirect::file(dir / "python.out");
  auto child = platform::ChildProcess::spawn(argv, o, ec);
  EXPECT_FALSE(ec) << "python3 is needed";
  if (ec) return {};
  auto r = child.wait_forever();
  EXPECT_TRUE(r.end == platform::WaitEnd::Exited && r.exit_code == 0) << program;
  return read_bytes(dir / "python.out");
}

struct RunnerFolders : ::testing::Test {
  void SetUp() override {
    root = pav::test::unique_temp_dir("runner_logic");
    paths.program_dir = root / "bin";
    paths.languages_dir = root / "bin" / "Languages";
    paths.temp_dir = root / "tmp";
    paths.settings_dir = root / "config";
    paths.pictures_dir = root / "Pictures";
    for (const auto& d : {paths.program_dir, paths.temp_dir, paths.settings_dir}) fs::create_directories(d);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
  RunnerPaths paths;
};

}  // namespace pav::runner::test
