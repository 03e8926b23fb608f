// Every line an action dialog writes — its default and what it writes back after loading the
// lines it reads — is a line the engine runs: a known keyword, an allowed argument count, and
// arguments its binder converts (routines replaced by recorders, so no image work happens).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/actions/action_table.h"
#include "gui/logic/actions/dialog_codecs.h"
#include "imagecore/container/startup.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

// Lines the dialogs are asked to load; each comes back as the dialog writes it.
const std::vector<std::string> kLoaded = {
    "Crop(1;2;3;4)", "Crop(5;5)", "resize(640;480;1;2;1)", "Resize2(50;60;72;3;2;1;1;2)", "Auto_crop(2;3;300;0;0;5)",
    "Auto_rotate(0;0;0;1;2;32)", "Auto_rotate(9;9;9;2;0;4)", "Mirror(1)", "Split(0;200)", "BC(5;-5)", "RGB(1;2;3)",
    "hls(30;10;-20)", "Gamma(2.2)", "Gamma(9)", "Gamma(0)", "Change_to(100)", "CHANGE_TO_16", "Change_to_Gray",
    "Change_to_Gray24", "Change_to_High", "Change_to_True", "Change_to_Negative", "Convert_to_black_white(4;90)",
    "Convert_to_black_white(0)", "Antialias(30)", "Blur(2.5)", "Split_blur(30)", "Gaussian_blur(40)",
    "Add_border(5;0;0;0;2)", "Mono_noise(30)", "Jpeg_repair(70;5)", "Remove_distortion(-40)", "remove_noise(7;2)",
    "Upscale(4)", "Upscale(2;3)", "Sharpen(30)", "Unsharp_mask(40)", "Jpeg_Resize(100;50)", "Exposure(12)",
    "Separate_cmyk(0;1;0;1)", "Separate_rgb(1;0;1)", "Auto_enhance(70)",
    "Watermark3(a.png;10;20;80;0;0;0;12;150;90;1)", "Watermark3(a.png;5;5;50;200;45;1)", "watermark(a.png;1;2;30;45)",
    "watermark2(a.png;1;2;30;9;8;7;12;150;1)", "Replace_background(b.png;1;300;0;-4;5)",
    "Text_watermark2(a\\chr59\\b;1;2;30;Sans;-3;1;2;3;2;2;1;1;0;45;7;1)",
    "text_watermark(Hi;1;2;30;Sans;12;1;2;3;1;1;2;2;3;90)", "Canvas_size4(100;100;300;1;1;100;50;0;0;0)",
    "Canvas_size4(100;100;300;1;1;68;30;0;0;0)", "canvas_size(100;100;2;0;0;0)", "Canvas_size2(5,5;7;118,1;3;2;9;1;2;3)",
    "Line(1;2;3;4;5;6;7;8;1)", "Rectangle(1;2;3;4;5;6;7;8;1;0;9;9;9)", "Ellipse(1;2;3;4;5;6;7;8;0;1;9;9;9)",
    "Point(1;2;1;3;4;5;0;1)", "Static_background(a.png;1;2;30;4;5;6;7;1)", "Image_replace(a.png;b.png)",
    "Clone(5;6;72;2;2;3;4;1;2;3;0)", "Rotate(45;0;0;0;0)", "Square(1;0;0;0;7)", "Photo_filter(1;255;213;0;40;0)",
    "Photo_filter(0;1;2;3;40;1)", "Color_replace(1;2;3;4;5;6;7)", "Add_shadow(1;2;3;4;5;6;7;8)", "White_balance(1;2;3)",
};

// The pictures the lines name, as small files in a folder of their own that the test works in.
class PictureFolder {
 public:
  PictureFolder() : old_(std::filesystem::current_path()) {
    dir_ = std::filesystem::temp_directory_path() / ("pav_contract_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (const char* name : {"nonmame.jpg", "a.png", "b.png"}) {
      std::ofstream f(dir_ / name, std::ios::binary);
      f << "P6\n2 2\n255\n" << std::string(12, '\x7f');
    }
    std::filesystem::current_path(dir_);
  }
  ~PictureFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path old_, dir_;
};

struct Recorder {
  int calls = 0;
  TActionRoutineSet set;
  Recorder() {
    for (const TActionRow& r : action_rows())
      if (!r.routine.empty()) set[std::string(r.routine)] = [this](TActionContext&, TActionCall&) { return ++calls, 0; };
    set["edit_split_grid"] = set["edit_split"];
  }
};

class DialogCommandsContract : public ::testing::Test {
 protected:
  void SetUp() override {
    PxInitialize();
    image.Allocate(8, 6, px24RGB);
    ctx.image = &image;
    ctx.params = &params;
    ctx.settings = &settings;
    ctx.routines = &rec.set;
  }
  // "done", "fail" or "run".
  std::string run(const std::string& line) {
    ctx.split_done = ctx.separation_done = false;
    try {
      return run_action_line(line, ctx) ? "done" : "fail";
    } catch (const TActionRunError&) {
      return "run";
    }
  }
  TPxBitmap image;
  TPxIOParams params;
  TMainSettings settings;
  Recorder rec;
  TActionContext ctx;
};

// Only a line naming no pictures at all fails: the image replace default.
TEST_F(DialogCommandsContract, EveryWrittenLineRunsInTheEngine) {
  PictureFolder pictures;
  std::vector<std::string> lines;
  for (char separator : {'.', ','})
    for (const gui::DialogCodec& c : gui::dialog_codecs()) lines.push_back(c.default_command(separator));
  for (const std::string& l : kLoaded) {
    const gui::DialogCodec* c = gui::dialog_codec_for(get_command_name(l));
    ASSERT_NE(c, nullptr) << l;
    for (char separator : {'.', ','}) lines.push_back(c->reload(l, separator));
  }
  for (const std::string& line : lines) {
    const TActionRow* row = find_action(get_command_name(line));
    ASSERT_NE(row, nullptr) << line;
    Script_com parsed;
    parse_command(line, parsed);
    if (line != "Image_replace(;)")
      EXPECT_TRUE((row->count1 < 0 && row->count2 < 0) || parsed.com_count == row->count1 ||
                  parsed.com_count == row->count2)
          << line;
    EXPECT_EQ(run(line), line == "Image_replace(;)" ? "fail" : "done") << line;
  }
}

}  // namespace
}  // namespace pav
