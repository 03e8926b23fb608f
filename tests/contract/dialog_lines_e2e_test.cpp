// Lines as the dialogs write them, in an actions file as the GUI saves it, through the built
// pavengine8; the output is read back by ImageMagick. A picture name holding ";" and ")" reaches
// the engine whole, and the snapped canvas handle places the picture where it shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/logic/act_file.h"
#include "gui/logic/actions/canvas_codecs.h"
#include "gui/logic/actions/picture_codecs.h"
#include "gui/logic/actions/text_watermark_codec.h"
#include "tests/support/engine_job.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pav;

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// The colour of one pixel as ImageMagick reads it: "r,g,b".
std::string pixel(const fs::path& file, int x, int y) {
  return pav::test::shell_output("convert " + q(file) + " -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                                 std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                 std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                 std::to_string(y) + "}.b)]' info:");
}

TEST(DialogLinesThroughTheEngine, WatermarkNameAndSnappedCanvas) {
  const fs::path root = pav::test::unique_temp_dir("pav_dialog_lines");
  const fs::path temp = pav::test::engine_sandbox(root);
  const fs::path pictures = root / "x (1)";
  fs::create_directories(pictures);
  fs::create_directories(root / "out");
  const fs::path source = root / "src.png", logo = pictures / "lo;go).png";
  ASSERT_EQ(sh("convert -size 8x6 xc:red " + q(source)), 0);
  ASSERT_EQ(sh("convert -size 2x2 xc:blue " + q(logo)), 0);

  gui::ImageWatermarkModel w;
  w.file = logo.string();
  w.x = w.y = 0;
  w.position = 1;  // pixels
  gui::CanvasModel c;
  c.width = "20";
  c.height = "10";
  gui::apply_drag(c, gui::canvas_drag({1, 40}));  // left edge, middle: anchor 4
  const std::vector<std::string> lines = {gui::encode(w, '.'), gui::encode(c, '.')};
  ASSERT_EQ(lines[1], "Canvas_size2(10;20;300;1;1;4;255;255;255)");
  ASSERT_NE(lines[0].find("lo\\chr59\\go).png"), std::string::npos) << lines[0];

  TMainSettings s;
  s.SetDefault();
  s.dest_ext = "png";
  s.mask_prefix = s.mask_suffix = "";
  s.mask = "<filename>_x";
  s.lower_case_ext = true;
  s.replace_ask_skip = 1;
  s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
  platform::write_text_file(temp / "qvpjob.txt", {source.string()}, platform::TextEncoding::Utf16LE);
  s.use_file_list = (temp / "qvpjob.txt").string();
  const fs::path cfg = temp / "qvpjob.cfg", act = root / "job.act", log = root / "job.log";
  s.write_ini_settings(cfg.string(), kIniJob);
  gui::write_act_file(act, lines);
  pav::test::run_engine({"1", cfg.string(), act.string(), log.string()});
  const std::string text = platform::utf16le_to_utf8(platform::read_file_bytes(log));
  const fs::path out = root / "out" / "src_x.png";
  ASSERT_TRUE(fs::exists(out)) << text;
  EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h' " + q(out)), "20x10");
  EXPECT_EQ(pixel(out, 0, 2), "0,0,255");    // the watermark's corner, two rows down the canvas
  EXPECT_EQ(pixel(out, 7, 7), "255,0,0");    // the picture, against the left edge
  EXPECT_EQ(pixel(out, 8, 5), "255,255,255");  // the new canvas
  EXPECT_EQ(pixel(out, 0, 1), "255,255,255");
  fs::remove_all(root);
}

}  // namespace
