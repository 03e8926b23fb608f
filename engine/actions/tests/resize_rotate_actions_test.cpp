// Resize, rotation and mirror actions: target sizes by unit, mode and scale ratio, the output
// resolution, and the pixels beside ImageMagick's resize, rotate and flip.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/actions/resize_actions.h"
#include "engine/actions/tests/geometry_test_support.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::position_image;
using test::run_line;
using test::size_of;

class ResizeRotate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PxInitialize();
    dir = test::unique_temp_dir("pav_resize");
    // A photo-like picture: smooth gradients with an edge.
    ASSERT_EQ(std::system(("convert -size 160x120 gradient:navy-orange \\( -size 160x120 radial-gradient:white-black \\) "
                           "-compose multiply -composite -fill darkgreen -draw 'circle 60,60 60,20' -alpha off -depth 8 '" +
                           (dir / "photo.png").string() + "'")
                              .c_str()),
              0);
  }
  static void TearDownTestSuite() { if (!std::getenv("KEEP")) fs::remove_all(dir); }
  static std::unique_ptr<TPxBitmap> photo() {
    auto b = std::make_unique<TPxBitmap>();
    TImageIO io(b.get());
    io.LoadFromFile((dir / "photo.png").string());
    return b;
  }
  static std::string path(const char* name) { return (dir / name).string(); }
  // PSNR of ImageMagick's compare, in dB, of the interior of two w x h images (`margin` pixels
  // left out on every side).
  static double interior_psnr(const std::string& a, const std::string& b, int w, int h, int margin = 4) {
    const std::string crop = " -crop " + std::to_string(w - 2 * margin) + "x" + std::to_string(h - 2 * margin) + "+" +
                             std::to_string(margin) + "+" + std::to_string(margin) + " +repage ";
    std::system(("convert '" + a + "'" + crop + "'" + path("ia.png") + "' && convert '" + b + "'" + crop + "'" +
                 path("ib.png") + "'")
                    .c_str());
    const std::string out = test::shell_output("(compare -metric PSNR '" + path("ia.png") + "' '" + path("ib.png") +
                                               "' null: 2>&1)");
    return out.rfind("inf", 0) == 0 ? 1000 : std::atof(out.c_str());
  }
  static inline fs::path dir;
};

TEST_F(ResizeRotate, TargetSizesByUnitModeAndRatio) {
  struct Row {
    const char* line;
    double ratio;
    int w, h;
    const char* size;  // "fail": the line fails, the image unchanged
  } rows[] = {
      {"resize(100;100;1;4;0;0)", 1, 400, 200, "100x50"},
      {"resize(100;999;1;2;0;0)", 1, 400, 200, "200x100"},
      {"resize(999;100;1;3;0;0)", 1, 400, 200, "100x50"},
      {"resize(50;25;2;0;0;0)", 1, 400, 200, "100x100"},
      {"resize(300;800;1;0;1;0)", 1, 400, 200, "400x200"},  // smaller both ways: kept
      {"resize(100;800;1;0;1;0)", 1, 400, 200, "800x100"},
      {"resize(50;50;1;0;0;3)", 1, 400, 200, "400x200"},    // quality 3 changes nothing
      {"resize(0;50;1;0;0;0)", 1, 400, 200, "fail"},
      {"resize(50;50;1;0;0)", 1, 400, 200, "50x50"},        // five arguments: quality 0
      {"resize2(2;2;-1;2;1;0;0;0)", 2, 400, 200, "300x300"},
      {"resize2(800;800;0;1;1;0;0;0)", 2, 400, 200, "400x400"},
      {"resize2(50;50;0;4;1;0;0;0)", 2, 400, 200, "200x100"},
      {"resize2(2.54;5,08;100;3;2;0;0;0)", 1, 400, 200, "508x254"},  // centimetres at 100 per cm
      {"resize2(0;50;0;1;1;0;0;0)", 1, 400, 200, "fail"},
      {"jpeg_resize(0;80)", 1, 400, 200, "fail"},
      {"jpeg_resize(100000;80)", 1, 400, 200, "400x200"},
      {"rotate(90;0;0;0;-1)", 1, 300, 200, "200x300"},
      {"rotate(0;0;0;0;0)", 1, 300, 200, "300x200"},
      {"auto_rotate(0;0;0;0;0;2)", 1, 300, 200, "200x300"},
      {"auto_rotate(0;0;0;0;0;21)", 1, 200, 300, "200x300"},  // portrait: nothing to do
      {"auto_rotate(0;0;0;0;0;3)", 1, 200, 300, "300x200"},
      {"auto_rotate(0;0;0;0;3;2)", 1, 300, 200, "300x200"},   // quality 3 turns nothing
      {"auto_rotate(0;0;0;0;0;4)", 1, 300, 200, "300x200"},
      {"mirror(1)", 1, 300, 200, "300x200"},
  };
  for (const auto& r : rows) {
    auto img = position_image(r.w, r.h);
    const std::string before = size_of(*img);
    std::string note;
    const bool ok = run_line(r.line, *img, r.ratio, &note);
    if (std::string(r.size) == "fail") {
      EXPECT_FALSE(ok) << r.line;
      EXPECT_EQ(size_of(*img), before) << r.line;
    } else {
      EXPECT_TRUE(ok) << r.line << " " << note;
      EXPECT_EQ(size_of(*img), r.size) << r.line;
    }
  }
}

// The look ahead at a resize line (for a reduced decode) gives the size the line makes of the
// full image, and the line run on a smaller decode that stands for the full size makes it too.
TEST_F(ResizeRotate, LookAheadAndReducedImageGiveTheFullSizeTarget) {
  struct Row {
    const char* line;
    double ratio;
    int w, h;
    const char* size;  // "" when the look ahead finds no resampling
  } rows[] = {
      {"resize(1024;1024;1;4;0;0)", 1, 3001, 2001, "1024x683"},
      {"resize(25;25;2;0;0;1)", 1, 3000, 2000, "750x500"},  // per cent of the full size, fast linear
      {"resize(100;999;1;2;0;0)", 1, 1999, 999, "200x100"},
      {"resize2(500;500;-1;1;1;4;0;0)", 2, 1600, 1200, "250x188"},
      {"resize2(10;10;-1;4;1;0;0;0)", 1, 3000, 2000, "300x200"},
      {"resize(300;800;1;0;1;0)", 1, 400, 200, ""},  // no-enlarge keeps it
      {"resize(400;200;1;0;0;0)", 1, 200, 400, ""},  // the same size
      {"resize(50;50;1;0;0;3)", 1, 400, 200, ""},    // quality 3 resamples nothing
      {"crop(1;1;1;1)", 1, 400, 200, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    const double saved = scale_ratio;
    scale_ratio = r.ratio;
    int tw = 0, th = 0, quality = -1;
    const bool found = resize_line_target(r.line, r.w, r.h, tw, th, quality);
    scale_ratio = saved;
    EXPECT_EQ(found, *r.size != 0);
    if (!found) continue;
    EXPECT_EQ(std::to_string(tw) + "x" + std::to_string(th), r.size);
    auto full = position_image(r.w, r.h);
    ASSERT_TRUE(run_line(r.line, *full, r.ratio));
    EXPECT_EQ(size_of(*full), r.size);
    // A decode at 5/8, sides rounded up, sized by the full size.
    auto reduced = position_image((r.w * 5 + 7) / 8, (r.h * 5 + 7) / 8);
    TPxIOParams params;
    TActionContext ctx;
    ctx.image = reduced.get();
    ctx.params = &params;
    ctx.full_width = r.w, ctx.full_height = r.h;
    scale_ratio = r.ratio;
    EXPECT_TRUE(run_action_line(r.line, ctx)) << ctx.note;
    scale_ratio = saved;
    EXPECT_EQ(size_of(*reduced), r.size);
  }
}

TEST_F(ResizeRotate, QuarterTurnsGoTheWayTheySayAndJpegResizeShrinks) {
  // Clockwise: the top row becomes the right column, its left end on top.
  auto img = position_image(30, 20);
  ASSERT_TRUE(run_line("rotate(90;0;0;0;-1)", *img));
  EXPECT_EQ(pixel(*img, 19, 0), pixel(*position_image(30, 20), 0, 0));
  auto ccw = position_image(30, 20);
  ASSERT_TRUE(run_line("auto_rotate(0;0;0;0;0;2)", *ccw));  // +90: counter-clockwise
  EXPECT_EQ(pixel(*ccw, 0, 29), pixel(*position_image(30, 20), 0, 0));
  auto big = photo();
  ASSERT_TRUE(run_line("jpeg_resize(2;90)", *big));
  EXPECT_LT(big->GetWidth(), 160);
  EXPECT_NEAR(double(big->GetWidth()) / big->GetHeight(), 160.0 / 120, 0.05);
}

TEST_F(ResizeRotate, ResamplingAndTurnsBesideImageMagick) {
  auto save_ours = [&](const char* line, const char* name) {
    auto img = photo();
    EXPECT_TRUE(run_line(line, *img)) << line;
    test::save(*img, dir / name);
  };
  auto theirs = [&](const std::string& args, const char* name) {
    ASSERT_EQ(std::system(("convert '" + path("photo.png") + "' " + args + " '" + path(name) + "'").c_str()), 0);
  };
  struct Near {
    const char* line;
    const char* magick;
    int w, h;
  } near_rows[] = {
      {"resize(90;120;1;0;0;0)", "-filter Lanczos -resize 120x90!", 120, 90},
      {"resize(240;320;1;0;0;1)", "-filter Triangle -resize 320x240!", 320, 240},
      {"resize(60;80;1;0;0;1)", "-filter Box -resize 80x60!", 80, 60},
  };
  for (const Near& r : near_rows) {
    save_ours(r.line, "ours.png");
    theirs(r.magick, "theirs.png");
    EXPECT_GE(interior_psnr(path("ours.png"), path("theirs.png"), r.w, r.h), 30) << r.line;
  }
  // Nearest neighbour at 200 % and the exact turns and mirrors: the same pixels.
  const std::pair<const char*, const char*> exact[] = {{"resize(240;320;1;0;0;2)", "-filter Point -resize 320x240!"},
                                                      {"rotate(90;0;0;0;-1)", "-rotate 90"},
                                                      {"rotate(90;0;0;0;0)", "-rotate -90"},
                                                      {"rotate(180;0;0;0;0)", "-rotate 180"},
                                                      {"mirror(1)", "-flip"},
                                                      {"mirror(0)", "-flop"}};
  for (const auto& [line, magick] : exact) {
    save_ours(line, "ours.png");
    theirs(magick, "theirs.png");
    EXPECT_EQ(test::differing_pixels(path("ours.png"), path("theirs.png")), "0") << line;
  }
  // Any angle: the enlarged box within a pixel, the picture alike.
  save_ours("rotate(30;255;255;255;0)", "ours.png");
  theirs("-background white -rotate -30 +repage", "theirs.png");
  auto ours = std::make_unique<TPxBitmap>(), other = std::make_unique<TPxBitmap>();
  TImageIO(ours.get()).LoadFromFile(path("ours.png"));
  TImageIO(other.get()).LoadFromFile(path("theirs.png"));
  EXPECT_NEAR(ours->GetWidth(), other->GetWidth(), 1);
  EXPECT_NEAR(ours->GetHeight(), other->GetHeight(), 1);
  const int w = std::min(ours->GetWidth(), other->GetWidth()), h = std::min(ours->GetHeight(), other->GetHeight());
  for (const char* f : {"ours.png", "theirs.png"})
    std::system(("convert '" + path(f) + "' -gravity center -crop " + std::to_string(w) + "x" + std::to_string(h) +
                 "+0+0 +repage '" + path(f) + "'")
                    .c_str());
  // The middle of the turned picture, clear of its edges, aligned within a pixel (the two
  // rotations centre the turned picture up to a pixel apart, as they may size the box).
  double best = 0;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) {
      const std::string shifted = " -crop " + std::to_string(w - 100) + "x" + std::to_string(h - 100) + "+" +
                                  std::to_string(50 + dx) + "+" + std::to_string(50 + dy) + " +repage '";
      std::system(("convert '" + path("ours.png") + "'" + shifted + path("ia.png") + "' && convert '" +
                   path("theirs.png") + "' -crop " + std::to_string(w - 100) + "x" + std::to_string(h - 100) +
                   "+50+50 +repage '" + path("ib.png") + "'")
                      .c_str());
      const std::string out =
          test::shell_output("(compare -metric PSNR '" + path("ia.png") + "' '" + path("ib.png") + "' null: 2>&1)");
      best = std::max(best, std::atof(out.c_str()));
    }
  EXPECT_GE(best, 30);
}

}  // namespace
}  // namespace pav
