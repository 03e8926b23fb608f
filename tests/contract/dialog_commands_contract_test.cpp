// Every line an action dialog writes — its default and what it writes back after loading the
// lines it reads — is a line the engine runs: a known keyword, an allowed argument count, and
// arguments its binder converts (routines replaced by recorders, so no image work happens).
#include <gtest/gtest.h>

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

TEST_F(DialogCommandsContract, EveryWrittenLineRunsInTheEngine) {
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
    EXPECT_TRUE((row->count1 < 0 && row->count2 < 0) || parsed.com_count == row->count1 ||
                parsed.com_count == row->count2)
        << line;
    EXPECT_EQ(run(line), "done") << line;
  }
}

}  // namespace
}  // namespace pav
