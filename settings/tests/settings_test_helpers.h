#pragma once
// A temporary HOME with fixed Pictures and temporary folders, so that defaults that name
// folders are the same on every machine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace pav::testing_support {

class SettingsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pavsettingsXXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("HOME", root_.c_str(), 1);
    setenv("TMPDIR", root_.c_str(), 1);
    setenv("XDG_PICTURES_DIR", (root_ / "Pictures").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("PICTAVO_COMMON_DIR");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  std::string pictures() const { return (root_ / "Pictures").string(); }
  std::filesystem::path root_;
};

}  // namespace pav::testing_support
