// A whole job with an action list and eight workers: every worker numbers its pages from the
// job's one counter, so after 64 sources it stands at the page total, whatever the order the
// workers took them in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/job.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

TEST(EditJob, EightWorkersCountEveryPageOfSixtyFourSources) {
  const fs::path root = test::unique_temp_dir("pav_edit_job");
  const fs::path temp = test::engine_sandbox(root);
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
  const fs::path three = root / "in" / "three.tif", one = root / "in" / "one.png";
  ASSERT_EQ(std::system(("convert -size 6x4 xc:red xc:lime xc:blue -depth 8 '" + three.string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("convert -size 5x3 xc:gray -depth 8 '" + one.string() + "'").c_str()), 0);
  std::vector<std::string> sources;
  int total = 0;
  for (int i = 0; i < 64; ++i) {
    // Copies under their own names: the job converts each once.
    const fs::path src = root / "in" / ("s" + std::to_string(i) + (i % 3 ? ".png" : ".tif"));
    fs::copy_file(i % 3 ? one : three, src);
    sources.push_back(src.string());
    total += i % 3 ? 1 : 3;
  }
  TMainSettings s;
  s.SetDefault();
  s.dest_ext = "tif";
  s.mask_prefix = s.mask_suffix = "";
  s.mask = "<filename>";
  s.copy_exif = false;
  s.replace_ask_skip = 1;
  s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
  platform::write_text_file(temp / "qvpjob.txt", sources, platform::TextEncoding::Utf16LE);
  s.use_file_list = (temp / "qvpjob.txt").string();
  s.write_ini_settings((temp / "qvpjob.cfg").string(), kIniJob);
  platform::write_text_file(root / "job.act", {"jpeg_repair(90)"}, platform::TextEncoding::Utf16LE);

  TPavProcess job;
  job.ParamStr2 = (temp / "qvpjob.cfg").string();
  job.ParamStr3 = (root / "job.act").string();
  job.processor_count_override = 8;
  std::string log;
  job.write_to_log = [&log](const std::string& t) { log += t; };
  job.Execute();
  EXPECT_EQ(job.n_cores, 8);
  ASSERT_TRUE(job.job_settings);
  EXPECT_EQ(job.job_settings->page_counter, total) << log;
  int outputs = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "out")) ++outputs;
  EXPECT_EQ(outputs, 64) << log;
}

}  // namespace
}  // namespace pav
