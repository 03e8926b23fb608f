// The per-file pipeline through the built pavengine8: mislabeled sources, two save places,
// skip-existing, unwritable places, delete after conversion and thumbnails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/temp_dir.h"

namespace pipeline_e2e_test {

namespace fs = std::filesystem;

// Returns the raw status of system(): 0 means success, and other values are not plain exit codes,
// so callers compare with 0 and nothing else. The shell parses the command, so callers put paths
// in single quotes.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// SetUp builds three small sources of different sizes, and each test runs them together as one
// job. That is why so many log counts below are 3: one for each source, however many places or
// thumbnails the job has.
class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pav::test::unique_temp_dir("pav_e2e_pipeline");
    fs::remove_all(root);
    for (const char* d : {"in", "out1", "out2"}) fs::create_directories(root / d);
    temp = pav::test::engine_sandbox(root);
    const std::string in = (root / "in").string();
    ASSERT_EQ(sh("convert -size 40x30 gradient:red-blue '" + in + "/a.bmp'"), 0);
    // The "jpg:" prefix sets the format regardless of the name, which makes b.tmp a JPEG that its
    // extension does not reveal.
    ASSERT_EQ(sh("convert -size 50x20 plasma:fractal -seed 3 'jpg:" + in + "/b.tmp'"), 0);
    ASSERT_EQ(sh("convert -size 20x60 gradient:green-yellow '" + in + "/c.png'"), 0);
    sources = {in + "/a.bmp", in + "/b.tmp", in + "/c.png"};
  }
  void TearDown() override {
    // Leave nothing read-only behind.
    std::error_code ec;
    // perm_options::add leaves the other permission bits as they are and adds the owner's read,
    // write and execute.
    for (auto& e : fs::recursive_directory_iterator(root, ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  pav::TMainSettings base(const std::vector<fs::path>& places) {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = "png";
    s.mask_prefix = s.mask_suffix = "";
    // With a.bmp as source and png as target the output is a_x.png, the name the tests look for.
    s.mask = "<filename>_x";
    s.lower_case_ext = true;
    s.replace_ask_skip = 1;
    // c.png is in the target format already; it still has to be converted for the three
    // "Converting to PNG" lines.
    s.copy_if_same = false;
    // Default places are dropped first, so the job writes to the given folders and no others.
    s.save_places.clear();
    for (const auto& p : places) s.save_places.push_back({"local", p.string(), "", 2, 0});
    return s;
  }
  std::string run(const pav::TMainSettings& s) { return pav::test::run_engine_job(s, sources, temp, root / "job.log"); }
  // Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
  // or the search position would never move on.
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) ++n;
    return n;
  }
  // Pixels of a PNG against its source, by ImageMagick.
  static bool same_pixels(const fs::path& a, const fs::path& b) {
    // compare prints the number of differing pixels on standard error, which 2>&1 brings into the
    // substitution. An error message is not "0" either, so a file that cannot be read counts as
    // different.
    return sh("test \"$(compare -metric AE '" + a.string() + "' '" + b.string() + "' null: 2>&1)\" = 0") == 0;
  }
  fs::path root, temp;
  std::vector<std::string> sources;
};

TEST_F(Pipeline, ThreeSourcesTwoPlacesThenSkipExisting) {
  const std::string log = run(base({root / "out1", root / "out2"}));
  for (const char* d : {"out1", "out2"})
    for (const char* n : {"a_x.png", "b_x.png", "c_x.png"}) EXPECT_TRUE(fs::exists(root / d / n)) << d << "/" << n << log;
  // Counted per source, not per output: three sources to two places make six files but three _done
  // lines.
  EXPECT_EQ(count(log, " _done\r\n"), 3) << log;
  EXPECT_EQ(count(log, "Reading file...Done"), 3) << log;
  EXPECT_EQ(count(log, "Converting to PNG...Done"), 3) << log;
  EXPECT_GE(count(log, "File info: "), 6) << log;  // the source's and each result's
  EXPECT_NE(log.find("File info: 40x30, "), std::string::npos) << log;
  // PNG is lossless, so the result can be held to exact equality, even for the JPEG source once it
  // is decoded.
  EXPECT_TRUE(same_pixels(root / "in" / "a.bmp", root / "out2" / "a_x.png"));
  EXPECT_TRUE(same_pixels(root / "in" / "b.tmp", root / "out1" / "b_x.png"));
  // No working file is left in the temporary folder.
  for (auto& e : fs::directory_iterator(temp)) EXPECT_NE(e.path().filename().string().rfind("qvp", 0) == 0 &&
                                                         e.path().extension() != ".txt", true) << e.path();

  // Taken before the second job, so that an unchanged time shows the file was not written again.
  const auto before = fs::last_write_time(root / "out1" / "a_x.png");
  auto s = base({root / "out1", root / "out2"});
  s.replace_ask_skip = 3;
  const std::string again = run(s);
  EXPECT_EQ(count(again, " _skipped\r\n"), 3) << again;
  EXPECT_EQ(count(again, "was skipped"), 3) << again;
  EXPECT_EQ(fs::last_write_time(root / "out1" / "a_x.png"), before);
}

TEST_F(Pipeline, UnwritablePlaceFallsBackToPicturesConverted) {
  // A folder below a plain file: no user, root included, can write there.
  std::ofstream(root / "plain") << "x";
  const std::string log = run(base({root / "plain" / "out"}));
  EXPECT_NE(log.find("(most likely you do not have permission to write to this folder)"), std::string::npos) << log;
  // The place asked for cannot be created, yet the files count as converted because the fallback
  // folder took them.
  for (const char* n : {"a_x.png", "b_x.png", "c_x.png"}) EXPECT_TRUE(fs::exists(root / "pics" / "Converted" / n)) << log;
  EXPECT_EQ(count(log, " _done\r\n"), 3) << log;
}

TEST_F(Pipeline, DeleteAfterConversionKeepsSourceWhenNothingWasWritten) {
  std::ofstream(root / "plain") << "x";
  // The last argument replaces a value that is already set. This has to come after SetUp and
  // before run() starts the engine.
  setenv("XDG_PICTURES_DIR", (root / "plain" / "pics").c_str(), 1);  // the fallback is unwritable too
  auto s = base({root / "plain" / "out"});
  s.delete_after_conversion = true;
  const std::string log = run(s);
  EXPECT_EQ(count(log, " _fail\r\n"), 3) << log;
  for (const auto& src : sources) EXPECT_TRUE(fs::exists(src)) << src;
  // No deletion may even be attempted, which is stricter than the sources still being there.
  EXPECT_EQ(log.find("Deleting file:"), std::string::npos) << log;
}

TEST_F(Pipeline, ThumbnailsBySlot) {
  auto s = base({root / "out1"});
  s.create_thumb_arr[0] = true;
  s.thumb_folder_arr[0] = (root / "thumbs").string();
  s.thumb_mask_arr[0] = "<filename>_t";
  s.thumb_ext_arr[0] = "jpg";
  s.thumb_width_arr[0] = 16;
  s.thumb_height_arr[0] = 16;
  s.thumb_resize_type_arr[0] = 3;  // fit into the box
  s.thumb_jpg_q_arr[0] = 90;
  s.create_thumb_arr[1] = true;
  s.thumb_folder_arr[1] = (root / "thumbs").string();
  s.thumb_mask_arr[1] = "<filename>_s";
  s.thumb_ext_arr[1] = "png";
  s.thumb_width_arr[1] = 10;
  s.thumb_height_arr[1] = 10;
  s.thumb_resize_type_arr[1] = 0;  // exactly the box
  const std::string log = run(s);
  EXPECT_EQ(count(log, " _done\r\n"), 3) << log;
  // Three sources times two thumbnail slots.
  EXPECT_EQ(count(log, "Saving thumbnail to:"), 6) << log;
  // The buffer starts zeroed, so a command that cannot start or prints nothing gives an empty
  // string and the comparison fails.
  auto size_of = [](const fs::path& p) {
    FILE* f = popen(("identify -format '%wx%h' '" + p.string() + "'").c_str(), "r");
    char buf[64] = {};
    if (f) {
      if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
      pclose(f);
    }
    return std::string(buf);
  };
  // The smaller ratio decides: 16/40 = 0.4 against 16/30 = 0.53, and 30 * 0.4 = 12. For the 20x60
  // source it is 16/60, and 20 * 16/60 = 5.3 becomes 5.
  EXPECT_EQ(size_of(root / "thumbs" / "a_t.jpg"), "16x12");  // 40x30 fitted
  EXPECT_EQ(size_of(root / "thumbs" / "c_t.jpg"), "5x16");   // 20x60 fitted
  // The source is 50x20, so an exact box ignores its proportions.
  EXPECT_EQ(size_of(root / "thumbs" / "b_s.png"), "10x10");
}

}  // namespace pipeline_e2e_test
