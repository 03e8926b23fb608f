// Outside-tool actions with stand-in programs in a utl folder of their own that record their
// arguments and copy input to output; the lens route with the real ImageMagick beside the image
// core's radial stretch; the picture search and replacement.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/actions/lens.h"
#include "engine/actions/tests/geometry_test_support.h"
#include "imagecore/container/color.h"
#include "engine/actions/tool_actions.h"
#include "engine/services/temp_names.h"
#include "imagecore/proc/effects.h"
#include "tests/support/magick_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::size_of;

std::unique_ptr<TPxBitmap> noise(int w, int h, unsigned seed) {
  auto img = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      img->SetPixels_px24RGB(x, y, TRGB{std::uint8_t(seed >> 24), std::uint8_t(seed >> 16), std::uint8_t(seed >> 8)});
    }
  return img;
}

class ToolActions : public ::testing::Test {
 protected:
  // One temporary folder for the suite: the process keeps the folder it found first.
  static void SetUpTestSuite() {
    PxInitialize();
    tmp_ = test::unique_temp_dir("pav_tool_actions_tmp");
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  // Its files go, its folders stay: later suites of this process make their temporary names in
  // the engine's folder below it.
  static void TearDownTestSuite() {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(tmp_, ec))
      if (!e.is_directory()) files.push_back(e.path());
    for (const fs::path& f : files) fs::remove(f, ec);
  }
  void SetUp() override {
    root_ = test::unique_temp_dir("pav_tool_actions");
    app_ = root_ / "app";
    fs::create_directories(app_ / "utl");
    fs::create_directories(root_ / "empty");
  }
  void TearDown() override { fs::remove_all(root_); }
  // A stand-in: appends its working folder and arguments (one a line) to <name>.log, then copies
  // the input (the argument after -i, else the first) to the output (after -o, else the last),
  // with any "xyz:" coder prefix taken off.
  void stand_in(const std::string& name) {
    const fs::path p = app_ / "utl" / name;
    std::ofstream(p) << "#!/bin/sh\nlog='" << (root_ / (name + ".log")).string() << "'\n"
                     << "{ printf 'run %s\\n' \"$(pwd)\"; printf '%s\\n' \"$@\"; } >> \"$log\"\n"
                     << "in=\"$1\"; eval out=\\${$#}\n"
                     << "while [ $# -gt 0 ]; do case \"$1\" in -i) in=\"$2\";; -o) out=\"$2\";; esac; shift; done\n"
                     << "cp \"${in#*:}\" \"${out#*:}\"\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string recorded(const std::string& name) {
    std::ifstream f(root_ / (name + ".log"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool ran(const std::string& name) { return fs::exists(root_ / (name + ".log")); }
  bool line(const std::string& text, TPxBitmap& image, std::string* note = nullptr) {
    TPxIOParams params;
    TActionContext ctx;
    ctx.image = &image;
    ctx.params = &params;
    ctx.app_path = app_.string() + "/";
    const bool ok = run_action_line(text, ctx);
    if (note) *note = ctx.note;
    return ok;
  }
  // Runs fn with a PATH where no tool can be found.
  template <class F>
  void without_path(F&& fn) {
    const std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (root_ / "empty").c_str(), 1);
    fn();
    setenv("PATH", saved.c_str(), 1);
  }
  bool temp_empty() {
    for (auto& e : fs::recursive_directory_iterator(tmp_))
      if (e.is_regular_file()) return false;
    return true;
  }
  fs::path root_, app_;
  static fs::path tmp_;
};
fs::path ToolActions::tmp_;

TEST_F(ToolActions, LensCoefficientTexts) {
  struct Row {
    int amount;
    const char* text;
  } rows[] = {{-100, "0.300"}, {-10, "0.030"}, {-3, "0.009"}, {100, "-0.045"}, {50, "-0.023"},
              {22, "-0.010"},  {3, "-0.001"},  {2, "-0.0009"}, {1, "-0.0004"}, {0, ""}};
  for (const Row& r : rows) EXPECT_EQ(lens_coefficient_text(r.amount), r.text) << r.amount;
}

TEST_F(ToolActions, ShapesAndLensThroughTheStandIn) {
  stand_in("convert");
  auto img = noise(200, 100, 1);
  ASSERT_TRUE(line("line(10;10;100;0;255;0;0;3;0)", *img));
  std::string log = recorded("convert");
  EXPECT_NE(log.find("\n-compress\nlzw\n-stroke\nrgba(255,0,0, 1)\n+antialias\n-fill\nrgba(0, 0, 0, 0)\n"
                     "-strokewidth\n3\n-draw\nline 10,10 110,10\nbmp:"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\nbmp:" + tmp_.string()), std::string::npos) << log;
  fs::remove(root_ / "convert.log");
  ASSERT_TRUE(line("ellipse(10;20;100;50;0;0;255;2;1;1;0;255;0)", *img));
  log = recorded("convert");
  EXPECT_NE(log.find("-fill\nrgba(0,255,0, 1)\n-strokewidth\n2\n-draw\nellipse 60,45 50,25 0,360\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("+antialias"), std::string::npos) << log;
  fs::remove(root_ / "convert.log");
  // A point of pen width 1 is set directly, also at the corner.
  ASSERT_TRUE(line("point(0;0;0;1;2;3;1;1)", *img));
  EXPECT_FALSE(ran("convert"));
  EXPECT_EQ(pixel(*img, 0, 0), "1,2,3");
  // Negative positions are raised to 0, a rectangle's sides to 1; at a scale ratio of 2 sizes halve.
  EXPECT_EQ(shape_draw_args({2, -5, -5, 0, 0, false, 0, 0})[9], "rectangle 0,0 1,1");
  scale_ratio = 2;
  EXPECT_EQ(shape_draw_args({1, 20, 20, 100, -40, false, 0, 6})[9], "line 10,10 60,-10");
  scale_ratio = 1;
  // The lens route: the coefficient in the barrel polynomial; 0 runs nothing.
  ASSERT_TRUE(line("remove_distortion(-100)", *img));
  log = recorded("convert");
  EXPECT_NE(log.find("\n-distort\nBarrel\n0 0.300 0 1\ntif:"), std::string::npos) << log;
  fs::remove(root_ / "convert.log");
  ASSERT_TRUE(line("remove_distortion(0)", *img));
  EXPECT_FALSE(ran("convert"));
  ASSERT_TRUE(line("auto_contrast", *img));
  EXPECT_NE(recorded("convert").find("\n-normalize\ntif:"), std::string::npos);
  EXPECT_EQ(size_of(*img), "200x100");
  EXPECT_TRUE(temp_empty());
}

TEST_F(ToolActions, MissingToolsFailAndLeaveTheImage) {
  auto img = noise(40, 30, 2);
  const auto before = TPxBitmap::CreateCopy(img.get());
  without_path([&] {
    std::string note;
    EXPECT_FALSE(line("line(1;1;10;10;255;0;0;3;1)", *img));
    EXPECT_FALSE(line("remove_distortion(20)", *img));
    EXPECT_FALSE(line("auto_contrast", *img, &note));
    EXPECT_NE(note.find("convert"), std::string::npos) << note;
    // Without an upscaler the picture is resampled.
    EXPECT_TRUE(line("upscale(4;2)", *img));
  });
  EXPECT_EQ(size_of(*img), "160x120");
  img = TPxBitmap::CreateCopy(before.get());
  without_path([&] { EXPECT_FALSE(line("rectangle(1;1;10;10;255;0;0;3;1;0;0;0;0)", *img)); });
  EXPECT_EQ(pixel(*img, 5, 1), pixel(*before, 5, 1));
  EXPECT_TRUE(temp_empty());
}

TEST_F(ToolActions, UpscalerPassesAndModels) {
  stand_in("up");
  // A flat drawing compresses well: the art model; factor 4 runs twice with the roles swapped.
  auto flat = std::make_unique<TPxBitmap>(64, 64, px24RGB);
  flat->Fill(200);
  std::string note;
  ASSERT_TRUE(line("upscale(4;1)", *flat, &note)) << note;
  const std::string log = recorded("up");
  std::vector<std::string> runs;
  for (size_t at = log.find("run "); at != std::string::npos; at = log.find("run ", at + 1)) runs.push_back(log.substr(at));
  ASSERT_EQ(runs.size(), 2u) << log;
  EXPECT_NE(runs[0].find("run " + (app_ / "utl").string() + "\n-i\n"), std::string::npos) << log;
  EXPECT_NE(runs[0].find("\n-n\n2\n-m\nmodels-art\n"), std::string::npos) << log;
  const auto arg_after = [](const std::string& run, const std::string& flag) {
    const size_t at = run.find("\n" + flag + "\n") + flag.size() + 2;
    return run.substr(at, run.find('\n', at) - at);
  };
  EXPECT_EQ(arg_after(runs[1], "-i"), arg_after(runs[0], "-o"));
  EXPECT_EQ(arg_after(runs[1], "-o"), arg_after(runs[0], "-i"));
  fs::remove(root_ / "up.log");
  auto photo = noise(64, 64, 3);
  ASSERT_TRUE(line("upscale(2;1)", *photo));
  EXPECT_NE(recorded("up").find("\nmodels-photo\n"), std::string::npos);
  EXPECT_TRUE(temp_empty());
}

TEST_F(ToolActions, LensRouteBesideTheRadialStretch) {
  if (!test::have_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  // A smooth pattern, so that only the geometry (direction, centre, normalisation) can differ;
  // compared where both sample inside the picture.
  for (int amount : {-100, 60}) {
    auto grid = std::make_unique<TPxBitmap>(240, 160, px24RGB);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x) {
        const auto v = static_cast<std::uint8_t>(127.5 + 127 * std::sin(x / 7.0) * std::cos(y / 9.0));
        grid->SetPixels_px24RGB(x, y, TRGB{v, std::uint8_t(x), std::uint8_t(255 - v)});
      }
    auto ours = TPxBitmap::CreateCopy(grid.get());
    std::string note;
    ASSERT_TRUE(line("remove_distortion(" + std::to_string(amount) + ")", *grid, &note)) << note;
    const double c = std::stod(lens_coefficient_text(amount));
    const double k[4] = {0, c, 0, 1};
    PxRadialStretch(ours.get(), k, k, k);
    test::save(*grid, root_ / "tool.png");
    test::save(*ours, root_ / "ours.png");
    const std::string crop = " -crop 120x80+60+40 +repage ";
    ASSERT_EQ(test::quiet("convert " + test::quoted(root_ / "tool.png") + crop + test::quoted(root_ / "a.png")), 0);
    ASSERT_EQ(test::quiet("convert " + test::quoted(root_ / "ours.png") + crop + test::quoted(root_ / "b.png")), 0);
    EXPECT_GE(test::magick_metric("PSNR", (root_ / "a.png").string(), root_ / "b.png"), 30) << amount;
  }
  EXPECT_TRUE(temp_empty());
}

TEST_F(ToolActions, PictureReplacement) {
  auto img = noise(120, 90, 4);
  const auto needle = std::make_unique<TPxBitmap>(20, 20, px24RGB);
  img->CopyRectTo(needle.get(), 37, 51, 0, 0, 20, 20);
  auto red = std::make_unique<TPxBitmap>(20, 20, px24RGB);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) red->SetPixels_px24RGB(x, y, PxCreateRGB(255, 0, 0));
  test::save(*needle, root_ / "find.png");
  test::save(*red, root_ / "red.png");
  const std::string cmd = "image_replace(" + (root_ / "find.png").string() + ";" + (root_ / "red.png").string() + ")";
  const auto before = TPxBitmap::CreateCopy(img.get());
  ASSERT_TRUE(line(cmd, *img));
  EXPECT_EQ(pixel(*img, 37, 51), "255,0,0");
  EXPECT_EQ(pixel(*img, 56, 70), "255,0,0");
  EXPECT_EQ(pixel(*img, 36, 51), pixel(*before, 36, 51));
  EXPECT_EQ(pixel(*img, 57, 70), pixel(*before, 57, 70));
  // Gone now (replaced), and a needle larger than the image: unchanged, done.
  const auto after = TPxBitmap::CreateCopy(img.get());
  ASSERT_TRUE(line(cmd, *img));
  EXPECT_EQ(pixel(*img, 0, 0), pixel(*after, 0, 0));
  auto small = noise(10, 10, 5);
  ASSERT_TRUE(line(cmd, *small));
  EXPECT_EQ(size_of(*small), "10x10");
  EXPECT_FALSE(line("image_replace(" + (root_ / "none.png").string() + ";" + (root_ / "red.png").string() + ")", *img));
  // The first match in row order wins when the needle occurs twice.
  auto twice = std::make_unique<TPxBitmap>(100, 100, px24RGB);
  twice->Fill(0);
  for (auto [x0, y0] : {std::pair{70, 10}, std::pair{5, 60}})
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) twice->SetPixels_px24RGB(x0 + x, y0 + y, PxCreateRGB(9, 9, 9));
  auto spot = std::make_unique<TPxBitmap>(3, 3, px24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) spot->SetPixels_px24RGB(x, y, PxCreateRGB(9, 9, 9));
  int fx = -1, fy = -1;
  ASSERT_TRUE(find_picture(*twice, *spot, fx, fy));
  EXPECT_EQ(fx, 70);
  EXPECT_EQ(fy, 10);
  // Flush with the bottom-right corner; and a needle that differs from the flat page in one
  // pixel away from its probe points is absent.
  auto hay = noise(120, 90, 6);
  auto corner = std::make_unique<TPxBitmap>(20, 20, px24RGB);
  hay->CopyRectTo(corner.get(), 100, 70, 0, 0, 20, 20);
  ASSERT_TRUE(find_picture(*hay, *corner, fx, fy));
  EXPECT_EQ(fx, 100);
  EXPECT_EQ(fy, 70);
  auto page = std::make_unique<TPxBitmap>(300, 200, px24RGB);
  page->Fill(128);
  auto almost = std::make_unique<TPxBitmap>(40, 40, px24RGB);
  almost->Fill(128);
  almost->SetPixels_px24RGB(30, 35, PxCreateRGB(1, 2, 3));
  EXPECT_FALSE(find_picture(*page, *almost, fx, fy));
  almost->SetPixels_px24RGB(30, 35, page->GetPixels_px24RGB(0, 0));
  ASSERT_TRUE(find_picture(*page, *almost, fx, fy));
  EXPECT_EQ(fx, 0);
  EXPECT_EQ(fy, 0);
}

}  // namespace
}  // namespace pav
