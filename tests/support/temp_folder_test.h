#pragma once
// A fixture with a fresh folder per test and the engine's temporary folder inside it ("tmp").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/temp_names.h"
#include "tests/support/temp_dir.h"

namespace pav::test {

class TempFolderTest : public ::testing::Test {
 protected:
  explicit TempFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    root = unique_temp_dir(prefix_);
    std::filesystem::create_directories(root / "tmp");
    platform::set_engine_temp_folder((root / "tmp").string());
  }
  void TearDown() override {
    platform::set_engine_temp_folder("");
    std::filesystem::remove_all(root);
  }
  std::string path(const std::string& name) const { return (root / name).string(); }
  std::filesystem::path root;

 private:
  std::string prefix_;
};

}  // namespace pav::test
