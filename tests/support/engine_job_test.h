#pragma once
// The fixture of the end-to-end jobs: a folder of its own per test (sources in "in", results in
// "out", the engine's sandbox beside them) and the settings a job starts from: names kept, one
// local place, nothing copied when source and output agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/temp_dir.h"

namespace pav::test {

class EngineJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = unique_temp_dir("pav_e2e_job");
    for (const char* d : {"in", "out"}) std::filesystem::create_directories(root / d);
    temp = engine_sandbox(root);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
  TMainSettings job_settings(const std::string& dest) const {
    TMainSettings s;
    s.SetDefault();
    s.dest_ext = dest;
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>";
    s.lower_case_ext = true;
    s.copy_if_same = false;
    s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
    return s;
  }
  std::string run_job(const TMainSettings& s, const std::vector<std::string>& sources, int timeout_ms = 120000) {
    return run_engine_job(s, sources, temp, root / "job.log", timeout_ms);
  }
  std::filesystem::path root, temp;
};

}  // namespace pav::test
