// Hostile image files through the built pavengine8: every input kept in fuzz/regressions/ (the
// hand-made reproducers and what the fuzzers found) in one job to PNG. Each gets its entry and
// its result, a failure names its reason, the job runs to its end, and the engine prints no
// sanitizer report (the suite built with sanitizers runs this same test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace hostile_inputs_e2e_test {

namespace fs = std::filesystem;

// The fuzz targets that read image files, and the extension a found input without one gets.
const std::map<std::string, std::string> kImageTargets = {
    {"bmp", "bmp"}, {"ico", "ico"},   {"pnm", "pnm"},          {"pcx", "pcx"},        {"tga", "tga"},
    {"gif", "gif"}, {"psd", "psd"},   {"tiff", "tif"},         {"jpeg", "jpg"},       {"png", "png"},
    {"dicom", "dcm"}, {"jpeg2000", "jp2"}, {"camera_raw", "dng"}};

// The reproducers that came with the report, and what a user must see for each: a file whose
// only fault is a claimed resolution converts; the others fail with their reason.
struct Expect {
  const char* file;  // target/name under fuzz/regressions
  bool converts;
  const char* reason;  // the reason its entry gives
};
const Expect kReproducers[] = {
    {"bmp/resolution_overflow.bmp", true, ""},
    {"bmp/size_huge.bmp", false, "image size 40000 x 40000 at 24 bits is too large"},
    {"jpeg/jfif_density_65535.jpg", true, ""},
    {"jpeg/exif_resolution_overflow.jpg", true, ""},
    {"psd/bitmap_alpha.psd", true, ""},
    // The layer's alpha is cut short; the merged image, which the job reads, is whole.
    {"psd/bitmap_alpha_short.psd", true, ""},
    {"gif/screen_and_frame_huge.gif", false, "the frame is larger than its image data can describe"},
    {"tiff/samples_overflow.tif", false, "TIFF with 4096 samples per pixel is not supported"},
    {"tiff/samples_overflow_huge.tif", false, "TIFF with 65535 bits per sample is not supported"},
    {"tiff/no_strip_offsets.tif", false, "TIFF page without strip offsets"},
    {"tiff/tag_count_huge.tif", false, "TIFF page without strip offsets"},
    {"tiff/width_count_three.tif", false, "the TIFF page's width tag has 3 values"},
    {"png/itxt_length_huge.png", false, "a PNG chunk is longer than the rest of the file"},
};

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// ImageMagick's "<width>x<height>" of the first image, "" when it cannot read the file.
std::string size_of(const std::string& file) {
  return pav::test::shell_output("identify -format '%wx%h' '" + file + "[0]'");
}

TEST(HostileInputs, EachFailsCleanlyWithItsReason) {
  if (std::system("command -v identify >/dev/null") != 0) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const fs::path regressions = fs::path(PAV_SOURCE_DIR) / "fuzz" / "regressions";
  const fs::path root = pav::test::unique_temp_dir("pav_e2e_hostile");
  const fs::path temp = pav::test::engine_sandbox(root);
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");

  // Copied under "<target>_<name>" so that two targets' inputs never share a name.
  std::map<std::string, std::string> source_of;  // "target/name" -> the copy's path
  std::vector<std::string> sources;
  for (const auto& [target, ext] : kImageTargets) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(regressions / target, ec)) {
      if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
      fs::path name = target + "_" + e.path().filename().string();
      if (!e.path().has_extension()) name += "." + ext;
      const fs::path copy = root / "in" / name;
      fs::copy_file(e.path(), copy);
      source_of[target + "/" + e.path().filename().string()] = copy.string();
      sources.push_back(copy.string());
    }
  }
  ASSERT_FALSE(sources.empty());

  pav::TMainSettings s;
  s.SetDefault();
  s.dest_ext = "png";
  s.copy_if_same = false;
  s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
  const fs::path err = root / "engine.err";
  const std::string log = pav::test::run_engine_job(s, sources, temp, root / "job.log", 240000, err);

  const std::string report = read(err);
  for (const char* sanitizer : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    EXPECT_EQ(report.find(sanitizer), std::string::npos) << report;
  EXPECT_NE(log.find("*_total_done"), std::string::npos) << "the job did not run to its end\n" << log;

  for (const auto& [file, copy] : source_of) {
    const std::string entry = pav::test::log_entry(log, copy);
    const bool done = entry.find(" _done\n") != std::string::npos;
    const bool failed = entry.find(" _fail\n") != std::string::npos;
    EXPECT_TRUE(done != failed) << file << " has no single result\n" << entry;
    // "Fail (\"<file>\": <reason>)" or "Error: ... (\"<file>\": <reason>)"
    static const std::regex kReason(R"((Fail|Error:)[^#]*\("[^"]*": [^)#]+\)#)");
    if (failed) EXPECT_TRUE(std::regex_search(entry, kReason)) << file << " failed without a reason\n" << entry;
  }
  for (const Expect& x : kReproducers) {
    const auto it = source_of.find(x.file);
    ASSERT_NE(it, source_of.end()) << x.file << " is missing from fuzz/regressions";
    const std::string entry = pav::test::log_entry(log, it->second);
    EXPECT_NE(entry.find(x.converts ? " _done\n" : " _fail\n"), std::string::npos) << x.file << "\n" << entry;
    EXPECT_NE(entry.find(x.reason), std::string::npos) << x.file << "\n" << entry;
    if (x.converts) {  // the PNG ImageMagick reads, at the size ImageMagick reads from the source
      const std::string png = (root / "out" / fs::path(it->second).stem()).string() + ".png";
      EXPECT_EQ(size_of("png:" + png), size_of(it->second)) << x.file;
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace hostile_inputs_e2e_test
