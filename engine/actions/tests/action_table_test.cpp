// The keyword table through recording routines: each line gives the routine it reaches with the
// converted arguments, or how it fails, and the name the log shows for it.
#include "engine/actions/action_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/actions/action_log_names.h"
#include "imagecore/container/startup.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// Stands in for the real routines: each entry of the set writes its call down as text instead of
// editing the image. The entries capture this, so a copied Recorder would still write into the
// calls of the one it was copied from; keep it in place while its set is in use.
struct Recorder {
  std::vector<std::string> calls;
  TActionRoutineSet set;
  Recorder() {
    // Rows may share a routine, as hue_sat and hls do; adding the name again just replaces an
    // equal entry. Rows with an empty routine get none, which is how a line can succeed with
    // nothing recorded.
    for (const TActionRow& r : action_rows())
      if (!r.routine.empty()) add(std::string(r.routine));
    // Added by hand because split reaches this routine only when the settings say the call comes
    // from the main window.
    add("edit_split_grid");
  }
  void add(const std::string& name) {
    // The text is the routine's name and its converted arguments, then "picture" if a bitmap was
    // handed over and "side" if the routine may return extra pages. split(2;3) gives "edit_split 2
    // 3 side". The 0 returned means success; a routine that returns 1 fails its line.
    set[name] = [this, name](TActionContext&, TActionCall& c) {
      std::string s = name;
      for (const TActionValue& v : c.args) s += " " + action_value_text(v);
      if (c.picture) s += " picture";
      if (c.pages_out) s += " side";
      calls.push_back(s);
      return 0;
    };
  }
};

// "fail", "run", "done" (no routine ran) or the recorded call.
std::string outcome(const std::string& line, TActionContext& ctx, Recorder& rec) {
  // Without this, a line that runs no routine would report the call of the line before it instead
  // of "done".
  rec.calls.clear();
  try {
    // A false return means this line failed; a TActionRunError means the whole run has to end.
    // Other exception types are not caught here and fail the test.
    if (!run_action_line(line, ctx)) return "fail";
  } catch (const TActionRunError&) {
    return "run";
  }
  // Only the last call is returned, so a line that calls its routine several times, once per
  // watermark frame for instance, needs a test of its own.
  return rec.calls.empty() ? "done" : rec.calls.back();
}

// The log name is looked up separately from running the line, so rows that are expected to fail
// still carry one.
struct Row {
  std::string line, expect, log_name;
};

// Wires a context to a small image, default settings and the recording routines. GoogleTest builds
// a new fixture for each test, so a routine replaced in rec.set or a changed setting does not
// reach the next test; only the directory and the picture are shared.
class ActionTable : public ::testing::Test {
 protected:
  // One picture for the suite: ImageMagick starts slowly.
  static void SetUpTestSuite() {
    PxInitialize();
    dir = test::unique_temp_dir("pav_action_table");
    pic = (dir / "mark.bmp").string();
    // Needs ImageMagick's convert on the path. The quotes keep a path with spaces in one piece for
    // the shell.
    ASSERT_EQ(std::system(("convert -size 4x3 xc:red '" + pic + "'").c_str()), 0);
  }
  void SetUp() override {
    // The 8 x 6 size matters to later tests: the resolution test compares a 20 x 12 target with
    // it, and the watermark test counts its widths up from 8.
    image.Allocate(8, 6, px24RGB);
    ctx.image = &image;
    ctx.params = &params;
    ctx.settings = &settings;
    ctx.routines = &rec.set;
  }
  void check(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      // Both marks allow one split and one separation per page. Without the reset, separate_cmyk
      // would fail in the same table as separate_rgb, because the earlier row had used up the
      // page's separation.
      ctx.split_done = ctx.separation_done = false;
      EXPECT_EQ(outcome(r.line, ctx, rec), r.expect) << r.line;
      // The name is taken from the raw line, so "resize (1;1)" keeps its trailing space and finds
      // no entry, and an empty line gives "null".
      EXPECT_EQ(action_log_name(get_command_name(r.line)), r.log_name) << r.line;
    }
  }
  static inline fs::path dir;
  static inline std::string pic;
  TPxBitmap image;
  TPxIOParams params;
  TMainSettings settings;
  Recorder rec;
  // Holds plain pointers to the members above, set in SetUp; a test may point routines at another
  // set, which must then live as long as the calls that use it.
  TActionContext ctx;
};

// In the recorded text, f and d mark float and double and c marks a colour, packed as red + 256 *
// green + 65536 * blue: 1;2;3 gives 1 + 512 + 196608 = 197121. Some choices count from 1 in the
// line and from 0 in the routine, so resize's 2;1 arrives as 1 0.
TEST_F(ActionTable, SizeCanvasAndOrientation) {
  // The argument count matters as much as the values. A sixth argument of resize is used only if
  // it is the last one and a number, else 0 is passed. For add_border the mere presence of a sixth
  // argument sets the last flag, even when it says 0. rotate's last flag is true for -1 and false
  // for 1.
  check({
      {"Resize(10;20;2;1;1)", "edit_resize 10 20 1 0 true 0", "Resize"},
      {"resize(10;20;2;1;1;3)", "edit_resize 10 20 1 0 true 3", "Resize"},
      {"resize(10;20;2;1;1;x)", "edit_resize 10 20 1 0 true 0", "Resize"},
      {"resize(10;20;2;1;1;3;4)", "edit_resize 10 20 1 0 true 0", "Resize"},
      {"resize(10;x)", "run", "Resize"},
      {"resize (1;1)", "fail", "resize "},
      {"RESIZE2(1,5;20;72;1;1;4;0;1)", "edit_resize2 1.5f 20f 72f 0 0 3 false 1", "Resize"},
      {"jpeg_resize(100;80)", "edit_jpeg_resize 100 80", "Jpeg Resize"},
      {"jpeg_resize(100)", "fail", "Jpeg Resize"},
      {"jpeg_resize(100;x)", "fail", "Jpeg Resize"},
      {"canvas_size(10;20;5;256;-1;0)", "edit_canvas_size 10 20 5 c65280", "Canvas Size"},
      {"canvas_size2(10;20;300;1;1;5;1;2;3)", "edit_canvas_size2 10f 20f 300f 0 0 5 c197121", "Canvas Size"},
      {"canvas_size4(10;20;300;1;1;50;60;1;2;3)", "edit_canvas_size4 10f 20f 300f 0 0 50 60 c197121", "Canvas Size"},
      {"canvas_size3(1)", "fail", "Canvas Size"},
      {"square(f(x);0;0;255;2)", "edit_square 'f(x)' c16711680 2", "Auto Square"},
      {"add_border(3;1;2;3;1)", "edit_add_border 3 c197121 true false", "Border"},
      {"add_border(3;1;2;3;0;0)", "edit_add_border 3 c197121 false true", "Border"},
      {"add_border(3;1;2;3)", "fail", "Border"},
      {"crop(1;2;3;4)", "edit_crop 1 2 3 4", "Crop"},
      {"crop(10;20)", "edit_crop 10 20", "Crop"},
      {"crop(1;2;3)", "fail", "Crop"},
      {"auto_crop(1;3;0;0;0;10)", "edit_auto_crop true 3 c0 10", "Auto Crop"},
      {"rotate(90;0;0;0;-1)", "edit_rotate 90 c0 true", "Rotate"},
      {"rotate(90;0;0;0;1)", "edit_rotate 90 c0 false", "Rotate"},
      {"auto_rotate(1;2;3;1;7)", "edit_auto_rotate c197121 true 7 1", "Auto Rotate"},
      {"auto_rotate(1;2;3;1;7;2)", "edit_auto_rotate c197121 true 7 2", "Auto Rotate"},
      {"mirror(1)", "edit_mirror true", "Mirror"},
      {"mirror(true)", "edit_mirror false", "Mirror"},
  });
}

// How a bad argument ends depends on the keyword: exposure(x) fails the line, bc(5) ends the run,
// and gamma(x) goes on with 0 because it reads a tolerant real.
TEST_F(ActionTable, ColourToneAndDepth) {
  // hue_sat fills the middle value of edit_hls with 0. convert_to_black_white reads its second
  // value only when there are exactly two, so one or three arguments give 0. The five flags of
  // edit_change_color_depth stand for GRAY, GRAY24, HIGH, TRUE and NEGATIVE in that order, and a
  // depth in the keyword wins over an argument: change_to_256(5) passes 256.
  check({
      {"transparency(1;2;3)", "edit_transparency 1 2 3", "transparency"},
      {"exposure(5)", "edit_exposure 5", "exposure"},
      {"exposure(1;2)", "fail", "exposure"},
      {"exposure(x)", "fail", "exposure"},
      {"BC(5;-6)", "edit_bc 5 -6", "Brightness/Contrast"},
      {"bc(5)", "run", "Brightness/Contrast"},
      {"gamma(1,5)", "edit_gamma 1.5d", "Gamma Correction"},
      {"gamma(x)", "edit_gamma 0d", "Gamma Correction"},
      {"rgb(1;2;3)", "edit_rgb 1 2 3", "Color Balance"},
      {"hsv(1;2;3)", "edit_hsv 1 2 3", "HSV"},
      {"hue_sat(10;20)", "edit_hls 10 0 20", "Hue/Saturation"},
      {"hls(10;20;30)", "edit_hls 10 20 30", "Hue/Saturation"},
      {"auto_colors", "edit_auto_colors", "Auto Color Correction"},
      {"auto_enhance(3)", "edit_auto_enhance 3", "Auto Enhance"},
      {"auto_enhance", "fail", "Auto Enhance"},
      {"auto_white", "edit_auto_white", "White Balance (Auto)"},
      {"white_balance(1;2;3)", "edit_white_balance 1 2 3", "White Balance"},
      {"photo_filter(junk;10;20;30;40;1)", "edit_photo_filter c1971210 40 true", "Photo Filter"},
      {"photo_filter(junk;10;20;30;40;2)", "edit_photo_filter c1971210 40 false", "Photo Filter"},
      {"color_replace(1;0;0;0;1;0;9)", "edit_color_replace c1 c256 9", "Selective Color Change"},
      {"replace_background(" + pic + ";1;0;0;0;5)", "edit_replace_background '" + pic + "' true c0 5",
       "Background Change"},
      {"invert", "edit_invert", "Invert"},
      {"convert_to_black_white(4;128)", "edit_convert_to_black_white 4 128", "Black & White"},
      {"convert_to_black_white(4)", "edit_convert_to_black_white 4 0", "Black & White"},
      {"convert_to_black_white(4;128;1)", "edit_convert_to_black_white 4 0", "Black & White"},
      {"remove_noise(5;1)", "edit_remove_noise 5 true", "Black & White Noise Remove"},
      {"CHANGE_TO(16)", "edit_change_color_depth 16 0 false false false false false 0", "Color Depth"},
      {"change_to(16;1)", "fail", "Color Depth"},
      {"CHANGE_TO()", "fail", "null"},
      {"change_to_256(5)", "edit_change_color_depth 256 0 false false false false false 0", "Color Depth"},
      {"CHANGE_TO_2", "edit_change_color_depth 2 0 false false false false false 0", "Color Depth"},
      {"CHANGE_TO_4(x)", "edit_change_color_depth 4 0 false false false false false 0", "Color Depth"},
      {"CHANGE_TO_8", "edit_change_color_depth 8 0 false false false false false 0", "Color Depth"},
      {"CHANGE_TO_16", "edit_change_color_depth 16 0 false false false false false 0", "Color Depth"},
      {"CHANGE_TO_32", "edit_change_color_depth 32 0 false false false false false 0", "Color Depth"},
      {"CHANGE_TO_64", "edit_change_color_depth 64 0 false false false false false 0", "Color Depth"},
      {"CHANGE_TO_128", "edit_change_color_depth 128 0 false false false false false 0", "Color Depth"},
      {"CHANGE_TO_TRUE", "edit_change_color_depth 0 0 false false false true false 0", "Color Depth"},
      {"CHANGE_TO_GRAY", "edit_change_color_depth 0 0 true false false false false 0", "Color Depth"},
      {"CHANGE_TO_GRAY24", "edit_change_color_depth 0 0 false true false false false 0", "Color Depth"},
      {"CHANGE_TO_HIGH", "edit_change_color_depth 0 0 false false true false false 0", "Color Depth"},
      {"CHANGE_TO_NEGATIVE", "edit_change_color_depth 0 0 false false false false true 0", "Color Depth"},
      {"change_to_1024", "fail", "Color Depth"},
  });
}

// blur reads a float and hands it on as a double, hence 1.10000002 for 1.1. It ignores a surplus
// argument, whereas stylize and stylize2 insist on their exact counts, one and two.
TEST_F(ActionTable, FiltersEffectsAndStylize) {
  check({
      {"blur(1.1)", "edit_blur 1.10000002d", "Blur"},
      {"blur(2;9)", "edit_blur 2d", "Blur"},
      {"gaussian_blur(3)", "edit_gaussian_blur 3", "Gaussian Blur"},
      {"sharpen(3)", "edit_sharpen 3", "Sharpen"},
      {"unsharp_mask(3)", "edit_unsharp_mask 3", "Sharpen"},
      {"split_blur(3)", "edit_split_blur 3", "Split Blur"},
      {"color_noise(3)", "edit_color_noise 3", "Color Noise"},
      {"mono_noise(3)", "edit_mono_noise 3", "Mono Noise"},
      {"mosaic(3)", "edit_mosaic 3", "Mosaic"},
      {"ripple_random(3)", "edit_ripple_random 3", "Ripple Random"},
      {"ripple_tooth(3)", "edit_ripple_tooth 3", "Ripple Tooth"},
      {"ripple_triangle(3)", "edit_ripple_triangle 3", "Ripple Triangle"},
      {"spray(3)", "edit_spray 3", "Spray"},
      {"antialias(3)", "edit_antialias 3", "Anti-aliasing"},
      {"fisheye(3)", "edit_fisheye 3", "Fisheye"},
      {"lightness(3)", "edit_lightness 3", "Lightness"},
      {"darkness(3)", "edit_darkness 3", "Darkness"},
      {"twist(3)", "edit_twist 3", "Twist"},
      {"tile(3)", "edit_tile 3", "Tile"},
      {"trace(3)", "edit_trace 3", "Trace"},
      {"solorize(3)", "edit_solorize 3", "Solorize"},
      {"posterize(3)", "edit_posterize 3", "Posterize"},
      {"posterize(x)", "run", "Posterize"},
      {"auto_sharp", "edit_auto_sharp", "Sharpen"},
      {"add_shadow(5;6;0;0;0;255;255;255)", "edit_add_shadow 5 6 c0 c16777215", "Shadow"},
      {"add_shadow2(5;6;0;0;0;255;255;255;1;0)", "edit_add_shadow2 5 6 c0 c16777215 true false", "Shadow"},
      {"stylize(3)", "edit_stylize 3", "Stylize"},
      {"stylize(3;4)", "fail", "Stylize"},
      {"stylize2(3;4)", "edit_stylize2 3 4", "Stylize"},
      {"stylize2(3)", "fail", "Stylize"},
  });
}

TEST_F(ActionTable, WatermarksAndBackgrounds) {
  // Never created, so lines that name it must fail before any routine is recorded.
  const std::string missing = (dir / "none.png").string();
  check({
      {"watermark(" + pic + ";1;2;50;45)", "edit_watermark '" + pic + "' 1 2 50 false c0 0 45 picture",
       "Image Watermark"},
      {"watermark(" + pic + ";1;2;50;9;8;7;6;45)", "edit_watermark '" + pic + "' 1 2 50 true c460809 6 45 picture",
       "Image Watermark"},
      // A count between the two forms is neither: no colour component is read as the angle.
      {"watermark(" + pic + ";1;2;50;9;8;45)", "fail", "Image Watermark"},
      {"watermark(" + missing + ";1;2;50;45)", "fail", "Image Watermark"},
      {"watermark2(" + pic + ";1;2;50;80;1)", "edit_watermark2 '" + pic + "' 1 2 50 false c0 0 80 1 picture",
       "Image Watermark"},
      {"watermark3(" + pic + ";1;2;50;80;30;1)",
       "edit_watermark3 '" + pic + "' 1 2 50 false c0 0 80 30 1 -1 picture", "Image Watermark"},
      {"watermark4(" + pic + ";1;2;50;1;1;1;4;80;30;1;2)",
       "edit_watermark3 '" + pic + "' 1 2 50 true c65793 4 80 30 1 2 picture", "watermark4"},
      {"watermark4(" + pic + ";1;2;50;80;30;1)", "fail", "watermark4"},
      // A background that is not there fails the line as a missing watermark does.
      {"static_background(" + missing + ";1;2;50;1)", "fail", "Static Background"},
      {"watermark(" + pic + ";x;2;50;45)", "run", "Image Watermark"},
      {"text_watermark(a\\chr59\\b (c);1;2;50;Sans;12;0;0;255;1;0;1;0;3;45)",
       "edit_text_watermark 'a;b (c)' 1 2 50 'Sans' 12 c16711680 true false true false 3 45", "Text Watermark"},
      {"text_watermark(http://x;1;2;50;Sans;12;0;0;255;1;0;1;0;3;45)",
       "edit_text_watermark 'http://x' 1 2 50 'Sans' 12 c16711680 true false true false 3 45", "Text Watermark"},
  });
}

// The last argument but one chooses the page. A line meant for another page still succeeds,
// without a routine call, so it shows as "done" and not as "fail".
TEST_F(ActionTable, TextWatermarkPageRule) {
  const std::string tail = ";1;2;50;Sans;12;0;0;0;0;0;0;0;0;0;";
  for (int pg : {1, 2}) {
    // The choice is compared with this number: 0 draws on both pages tried here, 2 draws on page 2
    // only, and -1 draws on neither.
    ctx.page_in_file = pg;
    const std::string drawn = "edit_text_watermark2 't' 1 2 50 'Sans' 12 c0 false false false false 0 0 ";
    EXPECT_EQ(outcome("text_watermark2(t" + tail + "0;1)", ctx, rec), drawn + "0 1");
    EXPECT_EQ(outcome("text_watermark2(t" + tail + "2;1)", ctx, rec), pg == 2 ? drawn + "2 1" : "done");
    EXPECT_EQ(outcome("text_watermark2(t" + tail + "-1;1)", ctx, rec), "done");
  }
}

TEST_F(ActionTable, ToolsShapesAndSidePages) {
  // The four shape keywords share edit_draw_shape, told apart by its first value: 0 point, 1 line,
  // 2 rectangle, 3 ellipse. A point passes 0 0 for its second corner, and point and line pass a
  // fixed true and white (c16777215) where the other two read a flag and a fill colour. clone's
  // last flag is false for 0 but true for x, while mirror(true) reads as false.
  check({
      {"image_replace(a.png;b.png)", "edit_image_replace 'a.png' 'b.png'", "Image replace"},
      {"image_replace(a.png)", "fail", "Image replace"},
      {"auto_contrast", "edit_auto_contrast", "auto_contrast"},
      {"upscale(2)", "edit_upscale 2 1", "Upscale"},
      {"upscale(4;3)", "edit_upscale 4 3", "Upscale"},
      {"upscale(4;3;1)", "fail", "Upscale"},
      {"point(1;2;1;255;0;0;3;1)", "edit_draw_shape 0 1 2 0 0 true c255 3 true true c16777215", "Point"},
      {"point(1;2;1;255;0;0;3)", "fail", "Point"},
      {"line(1;2;3;4;0;0;255;2;0)", "edit_draw_shape 1 1 2 3 4 false c16711680 2 false true c16777215", "Line"},
      {"line(1;2;3;4;0;0;255;2)", "fail", "Line"},
      {"rectangle(1;2;3;4;0;255;0;2;1;1;9;9;9)", "edit_draw_shape 2 1 2 3 4 false c65280 2 true true c592137",
       "Rectangle"},
      {"ellipse(1;2;3;4;0;255;0;2;1;0;9;9;9)", "edit_draw_shape 3 1 2 3 4 false c65280 2 true false c592137",
       "Ellipse"},
      {"ellipse(1;2;3;4;0;255;0;2;1;0;9;9)", "fail", "Ellipse"},
      {"remove_distortion(20)", "distort3 20", "Lens Correction"},
      {"split(2;3)", "edit_split 2 3 side", "Split"},
      {"separate_rgb(1;0;1)", "edit_separate_rgb 1 0 1 side", "Separate RGB"},
      {"separate_cmyk(1;0;1;1)", "edit_separate_cmyk 1 0 1 1 side", "Separate CMYK"},
      {"clone(10;20;300;1;2;2;3;0;0;0;x)", "edit_clone 10f 20f 300f 0 1 2 3 c0 true", "Clone"},
      {"clone(10;20;300;1;2;2;3;0;0;0;0)", "edit_clone 10f 20f 300f 0 1 2 3 c0 false", "Clone"},
      {"jpeg_repair(80)", "done", "JPEG Artifacts Remove"},
      {"jpeg_repair", "done", "JPEG Artifacts Remove"},
      {"frobnicate(2)", "fail", "frobnicate"},
      {"", "fail", "null"},
  });
}

// Calls outcome directly instead of check, because check clears the marks this test depends on.
TEST_F(ActionTable, SplitAndSeparationOncePerPage) {
  EXPECT_EQ(outcome("split(2;2)", ctx, rec), "edit_split 2 2 side");
  EXPECT_EQ(outcome("split(2;2)", ctx, rec), "fail");
  // Runs although the split is already used up: splitting and separating keep separate marks.
  EXPECT_EQ(outcome("separate_rgb(1;1;1)", ctx, rec), "edit_separate_rgb 1 1 1 side");
  // RGB and CMYK separation share one mark, so either of them blocks the other on the same page.
  EXPECT_EQ(outcome("separate_cmyk(1;1;1;1)", ctx, rec), "fail");
  // From the main window the grid split runs every time.
  settings.from_main = true;
  // Runs although split_done is already set, and the record has no "side": the grid routine is
  // given no place for extra pages.
  EXPECT_EQ(outcome("split(2;2)", ctx, rec), "edit_split_grid 2 2");
}

TEST_F(ActionTable, OutputResolutionAfterSizedActions) {
  struct Case {
    std::string line;
    int dpi;  // 0: left as it was
  };
  // resize2's routine hands back a target of 20 x 12 pixels; the image is 8 x 6.
  rec.set["edit_resize2"] = [](TActionContext&, TActionCall& c) {
    // Reports a target size but leaves the bitmap at 8 x 6. The first and fourth rows differ only
    // in the seventh argument, so that alone decides whether the larger target sets the
    // resolution. The canvas rows use the plain recorder, which reports no size, and still set it.
    c.out_width = 20, c.out_height = 12;
    return 0;
  };
  for (const Case& c : std::vector<Case>{
           {"resize2(12;20;150;1;1;1;0;0)", 150},
           {"resize2(12;20;72,5;1;1;1;0;0)", 72},    // halves to even
           {"resize2(12;20;118;1;2;1;0;0)", 300},    // per centimetre: 118 * 2.54 = 299.72
           {"resize2(12;20;150;1;1;1;1;0)", 0},      // no-enlarge kept the smaller image
           {"resize2(12;20;0;1;1;1;0;0)", 0},
           {"canvas_size2(12;20;96;1;1;5;0;0;0)", 96},
           {"canvas_size4(12;20;40;1;2;50;50;0;0;0)", 102},  // 101.6
       }) {
    // Set again for each row so that nothing carries over. No row expects 33, so finding it
    // afterwards proves the line left the resolution alone.
    params.SetDpi(33);
    EXPECT_TRUE(run_action_line(c.line, ctx)) << c.line;
    EXPECT_EQ(params.DpiX(), c.dpi ? c.dpi : 33) << c.line;
    EXPECT_EQ(params.DpiY(), c.dpi ? c.dpi : 33) << c.line;
  }
}

// The same exception has two effects, depending on the keyword: from bc it ends the run, from
// exposure it only fails the line.
TEST_F(ActionTable, RoutineErrorsByKindAndMissingRoutines) {
  rec.set["edit_bc"] = [](TActionContext&, TActionCall&) -> int { throw std::runtime_error("no memory"); };
  rec.set["edit_exposure"] = [](TActionContext&, TActionCall&) -> int { throw std::runtime_error("no memory"); };
  rec.set["edit_invert"] = [](TActionContext&, TActionCall&) { return 1; };
  try {
    // The spaces around the line are there to show that the error message quotes it trimmed.
    run_action_line("  bc(1;2) ", ctx);
    ADD_FAILURE() << "no run-ending error";
  } catch (const TActionRunError& e) {
    EXPECT_STREQ(e.what(), "bc(1;2): no memory");
  }
  EXPECT_FALSE(run_action_line("exposure(1)", ctx));
  EXPECT_FALSE(run_action_line("invert", ctx));
  // A routine that throws or returns nonzero leaves no note here; the note checked below tells a
  // missing routine apart from one that failed.
  EXPECT_TRUE(ctx.note.empty());

  TActionRoutineSet none;
  // An empty set makes each routine look missing while the recorder's own set stays as it is.
  ctx.routines = &none;
  EXPECT_FALSE(run_action_line("bc(1;2)", ctx));
  EXPECT_EQ(ctx.note, "(edit_bc is not part of this build)");
  // The arguments are read first: a run-ending line ends the run even without its routine.
  EXPECT_THROW(run_action_line("bc(5)", ctx), TActionRunError);
  // Succeeds even with an empty set, since this keyword has no routine to look up.
  EXPECT_TRUE(run_action_line("jpeg_repair(80)", ctx));
}

// A watermark file with several images calls the routine once per image and keeps each result as a
// page of its own.
TEST_F(ActionTable, WatermarkFramesBecomeSidePages) {
  const std::string frames_file = (dir / "frames.tif").string();
  // Three images written to one TIFF become three frames, each 4 pixels wide, which tells them
  // apart from the 8 pixel page.
  ASSERT_EQ(std::system(("convert -size 4x4 xc:red xc:green xc:blue '" + frames_file + "'").c_str()), 0);
  int frames = 0;
  rec.set["edit_watermark3"] = [&](TActionContext& c, TActionCall& call) {
    // Every frame starts from the untouched page.
    EXPECT_EQ(c.image->GetWidth(), 8);
    EXPECT_EQ(call.picture->GetWidth(), 4);
    // Gives each call its own width, 9, 10 and 11, so the pages can be matched to the order of the
    // frames. The page must be put back to 8 wide before the next call, or the width check above
    // fails.
    c.image->Allocate(8 + ++frames, 6, px24RGB);
    return 0;
  };
  EXPECT_TRUE(run_action_line("watermark3(" + frames_file + ";1;2;50;80;30;1)", ctx));
  // Has to stop the test on a mismatch, because the loop below indexes three pages.
  ASSERT_EQ(ctx.watermarked_pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ctx.watermarked_pages[i].bitmap->GetWidth(), 9 + i);
    EXPECT_EQ(ctx.watermarked_pages[i].params->TIFF_Compression, ioTIFF_LZW);
  }
  EXPECT_EQ(image.GetWidth(), 11);  // the last frame's result stays
}

// Looks names up without running a line, so it also covers keywords the table refuses:
// canvas_size3 has a log name although canvas_size3(1) fails.
TEST(ActionLogNames, EveryRowAndTheEdges) {
  // Known keywords match in any case, and a keyword without an entry comes back exactly as
  // written, as Watermark4 and Exposure do. The colour depth name goes by prefix: Change_Toxyz has
  // it, while change_t is one letter short and stays itself.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"point", "Point"}, {"line", "Line"}, {"rectangle", "Rectangle"}, {"ellipse", "Ellipse"},
      {"stylize", "Stylize"}, {"stylize2", "Stylize"}, {"auto_rotate", "Auto Rotate"},
      {"auto_crop", "Auto Crop"}, {"auto_colors", "Auto Color Correction"}, {"invert", "Invert"},
      {"canvas_size", "Canvas Size"}, {"canvas_size2", "Canvas Size"}, {"canvas_size3", "Canvas Size"},
      {"canvas_size4", "Canvas Size"}, {"resize", "Resize"}, {"resize2", "Resize"},
      {"bc", "Brightness/Contrast"}, {"BC", "Brightness/Contrast"}, {"gamma", "Gamma Correction"},
      {"blur", "Blur"}, {"add_border", "Border"}, {"color_replace", "Selective Color Change"}, {"crop", "Crop"},
      {"hue_sat", "Hue/Saturation"}, {"hls", "Hue/Saturation"}, {"hsv", "HSV"}, {"mirror", "Mirror"},
      {"rgb", "Color Balance"}, {"rotate", "Rotate"}, {"add_shadow", "Shadow"}, {"add_shadow2", "Shadow"},
      {"sharpen", "Sharpen"}, {"auto_sharp", "Sharpen"}, {"unsharp_mask", "Sharpen"},
      {"auto_white", "White Balance (Auto)"}, {"white_balance", "White Balance"},
      {"convert_to_black_white", "Black & White"}, {"CHANGE_TO_256", "Color Depth"}, {"change_to", "Color Depth"},
      {"Change_Toxyz", "Color Depth"}, {"change_t", "change_t"}, {"remove_distortion", "Lens Correction"},
      {"jpeg_repair", "JPEG Artifacts Remove"}, {"photo_filter", "Photo Filter"},
      {"replace_background", "Background Change"}, {"gaussian_blur", "Gaussian Blur"},
      {"split_blur", "Split Blur"}, {"color_noise", "Color Noise"}, {"mono_noise", "Mono Noise"},
      {"antialias", "Anti-aliasing"}, {"fisheye", "Fisheye"}, {"lightness", "Lightness"},
      {"darkness", "Darkness"}, {"mosaic", "Mosaic"}, {"twist", "Twist"}, {"tile", "Tile"}, {"trace", "Trace"},
      {"solorize", "Solorize"}, {"posterize", "Posterize"}, {"ripple_random", "Ripple Random"},
      {"ripple_tooth", "Ripple Tooth"}, {"ripple_triangle", "Ripple Triangle"}, {"spray", "Spray"},
      {"watermark", "Image Watermark"}, {"watermark2", "Image Watermark"}, {"watermark3", "Image Watermark"},
      {"Watermark4", "Watermark4"}, {"text_watermark", "Text Watermark"}, {"text_watermark2", "Text Watermark"},
      {"remove_noise", "Black & White Noise Remove"}, {"square", "Auto Square"},
      {"static_background", "Static Background"}, {"split", "Split"}, {"upscale", "Upscale"},
      {"jpeg_resize", "Jpeg Resize"}, {"clone", "Clone"}, {"separate_rgb", "Separate RGB"},
      {"separate_cmyk", "Separate CMYK"}, {"auto_enhance", "Auto Enhance"}, {"image_replace", "Image replace"},
      {"Exposure", "Exposure"}, {"auto_contrast", "auto_contrast"}, {"transparency", "transparency"},
      {"null", "null"}, {"frobnicate", "frobnicate"},
  };
  for (const auto& [k, name] : rows) EXPECT_EQ(action_log_name(k), name) << k;
}


// A keyword the table offers but no unit of this build implements would fail every job line
// that uses it with "… is not part of this build": the table and the routine set agree.
TEST(ActionRoutines, EveryRowsRoutineIsBuilt) {
  // The set the program itself uses, not the recorder, which fills itself from the table and so
  // would agree with it by construction.
  const TActionRoutineSet& set = action_routine_set();
  // Rows with an empty routine are skipped because they need none. The check does not stop at the
  // first gap, so one run lists each keyword whose routine is absent.
  for (const TActionRow& row : action_rows())
    if (!row.routine.empty()) EXPECT_TRUE(set.count(std::string(row.routine))) << row.keyword << ": " << row.routine;
}

}  // namespace
}  // namespace pav
