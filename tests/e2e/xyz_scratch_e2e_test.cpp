/*
 * Converts a small PNG to XYZ with the engine, then moves the result into the input folder as the
 * second job's source and expects the same pixels back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/shell_output.h"

namespace fs = std::filesystem;

class XyzJob : public pav::test::EngineJobTest {};

TEST_F(XyzJob, PngToXyzAndBack) {
  ASSERT_EQ(pav::test::shell_quiet("convert -size 5x3 gradient:red-blue " + (root / "in" / "a.png").string()), 0);
  std::string log = run_job(job_settings("xyz"), {(root / "in" / "a.png").string()});
  std::cout << log << "\n";
  ASSERT_TRUE(fs::exists(root / "out" / "a.xyz"));
  // Three bytes a pixel after 12 others: 12 + 45 = 57.
  EXPECT_EQ(fs::file_size(root / "out" / "a.xyz"), 12u + 5 * 3 * 3);
  fs::rename(root / "out" / "a.xyz", root / "in" / "b.xyz");
  log = run_job(job_settings("png"), {(root / "in" / "b.xyz").string()});
  std::cout << log << "\n";
  ASSERT_TRUE(fs::exists(root / "out" / "b.png"));
  // compare prints its count on stderr, hence the redirection.
  EXPECT_EQ(pav::test::shell_output("compare -metric AE " + (root / "in" / "a.png").string() + " " +
                                    (root / "out" / "b.png").string() + " null: 2>&1"), "0");
}
