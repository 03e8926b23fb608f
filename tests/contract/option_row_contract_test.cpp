// One option row is all a new option needs: a made-up row, added through the table's test hook,
// reaches the settings file (defaults, writing, reading with its range), the image hub's
// parameters through the writer options, and its format page, with no other edit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/writers/writer_options.h"
#include "gui/logic/format_pages.h"
#include "imagecore/io/format_ids.h"
#include "platform/ini.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using namespace settings_keys::make;

// Made up: stored as [JPG] Test_level, 1..60, default 42, sent to a TGA writer's JPEG_Quality
// (a parameter no real row sets for TGA), edited by a spin box at the end of the TGA page. Its
// field is one the real rows neither send to the hub nor show on a page.
options::OptionRow made_up_row() {
  return {k("JPG", "Test_level", &TMainSettings::jpg_size, N(42), settings_keys::kNot3, kSame, clamp(1, 60)),
          {{iofTGA, [](TPxIOParams& p, int v) { p.JPEG_Quality = v; }}},
          {options::Control::Spin, "TGA", "eTestLevel", "LabelTest", "Test level", "", "", 1, 60, {}, nullptr}};
}

TEST(OptionRow, AMadeUpRowReachesTheFileTheWriterAndItsPage) {
  const fs::path dir = test::unique_temp_dir("pavoptionrow");
  const fs::path file = dir / "job.cfg";
  // Folder defaults name the Pictures folder, which is made when missing: keep it in here.
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_PICTURES_DIR", (dir / "Pictures").c_str(), 1);
  {
    options::ScopedTestRow row(made_up_row());

    // Settings file: the row's default, its key written, and read back through its range.
    TMainSettings s(SettingsBuild::Gui);
    s.SetDefault();
    EXPECT_EQ(s.jpg_size, 42);
    s.jpg_size = 37;
    s.write_ini_settings(file.string(), kIniJob);
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(file));
    EXPECT_EQ(ini.get("JPG", "Test_level").value_or(""), "37");
    ini.set("JPG", "Test_level", "99");
    ini.save(file);
    TMainSettings back(SettingsBuild::Gui);
    back.SetDefault();
    ASSERT_TRUE(back.read_ini_settings(file.string(), kIniJob));
    EXPECT_EQ(back.jpg_size, 60);

    // Writer options: the hub parameter of the row's format only.
    TPxIOParams tga, png;
    set_encoding_options(iofTGA, s, tga);
    set_encoding_options(iofPNG, s, png);
    EXPECT_EQ(tga.JPEG_Quality, 37);
    EXPECT_EQ(png.JPEG_Quality, TPxIOParams().JPEG_Quality);

    // Format page: its label and spin box at the end of the TGA page, bound to the field.
    const gui::format_pages::PageSet pages = gui::format_pages::build_page_set();
    const auto& controls = pages.page(11)->controls;
    ASSERT_GE(controls.size(), 2u);
    EXPECT_STREQ(controls[controls.size() - 2].name, "LabelTest");
    EXPECT_STREQ(controls.back().name, "eTestLevel");
    EXPECT_EQ(controls.back().hi, 60);
    gui::format_pages::FormState state = pages.initial_state();
    pages.read_settings(s, state);
    EXPECT_EQ(state.at("eTestLevel").value, 37);
    state["eTestLevel"].value = 20;
    pages.write_settings(state, s);
    EXPECT_EQ(s.jpg_size, 20);
  }
  // Without the row the file no longer has the key.
  TMainSettings s(SettingsBuild::Gui);
  s.SetDefault();
  fs::remove(file);
  s.write_ini_settings(file.string(), kIniJob);
  platform::IniFile ini;
  ASSERT_TRUE(ini.load(file));
  EXPECT_FALSE(ini.has_key("JPG", "Test_level"));
  EXPECT_TRUE(gui::format_pages::build_page_set().find_control("eTestLevel") == nullptr);
  fs::remove_all(dir);
}

// The kinds of row that place several controls: a radio group, and a colour swatch whose three
// channel rows bind one control. Made up: [JPG] Test_pick 2 or 5 (the job's JPEG size field) and
// [JPG] Test_red/green/blue (the preview's transparency colour), at the end of the TGA page.
TEST(OptionRow, MadeUpRadioAndSwatchRowsReachTheFileAndTheirPage) {
  using C = options::Control;
  const fs::path dir = test::unique_temp_dir("pavoptionrow");
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_PICTURES_DIR", (dir / "Pictures").c_str(), 1);
  C pick{C::Radio, "TGA", "", "LabelTestPick", "Pick", "", "", 0, 0, {}, nullptr};
  pick.buttons = {{"rbTestFive", "Five", 5}, {"rbTestTwo", "Two", 2, true}};
  C red{C::Swatch, "TGA", "pnlTest", "", "", "", "", 0, 0, {}, "rbTestTwo"};
  red.button_name = "btnTest";
  red.button_caption = "Color...";
  C green = red, blue = red;
  green.channel = 1;
  blue.channel = 2;
  options::ScopedTestRow rows[] = {
      options::ScopedTestRow({k("JPG", "Test_pick", &TMainSettings::jpg_size, N(2), settings_keys::kNot3), {}, pick}),
      options::ScopedTestRow({k("JPG", "Test_red", &TMainSettings::transp_red, N(1), settings_keys::kNot3), {}, red}),
      options::ScopedTestRow(
          {k("JPG", "Test_green", &TMainSettings::transp_green, N(2), settings_keys::kNot3), {}, green}),
      options::ScopedTestRow(
          {k("JPG", "Test_blue", &TMainSettings::transp_blue, N(3), settings_keys::kNot3), {}, blue}),
  };

  TMainSettings s(SettingsBuild::Gui);
  s.SetDefault();
  s.jpg_size = 5;
  s.transp_red = 0x12;
  s.transp_green = 0x34;
  s.transp_blue = 0x56;
  const fs::path file = dir / "job.cfg";
  s.write_ini_settings(file.string(), kIniJob);
  platform::IniFile ini;
  ASSERT_TRUE(ini.load(file));
  EXPECT_EQ(ini.get("JPG", "Test_pick").value_or(""), "5");
  EXPECT_EQ(ini.get("JPG", "Test_green").value_or(""), "52");

  // The page: caption label, both buttons in the row's order, then the swatch and its button.
  const gui::format_pages::PageSet pages = gui::format_pages::build_page_set();
  std::vector<std::string> names;
  for (const auto& c : pages.page(11)->controls) names.push_back(c.name);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
            (std::vector<std::string>{"LabelTestPick", "rbTestFive", "rbTestTwo", "pnlTest", "btnTest"}));

  gui::format_pages::FormState state = pages.initial_state();
  pages.read_settings(s, state);
  EXPECT_TRUE(state.at("rbTestFive").checked);
  EXPECT_FALSE(state.at("rbTestTwo").checked);
  EXPECT_EQ(state.at("pnlTest").color & 0xFFFFFFu, 0x123456u);
  state["rbTestFive"].checked = false;
  state["rbTestTwo"].checked = true;
  state["pnlTest"].color = 0xFFABCDEFu;
  pages.write_settings(state, s);
  EXPECT_EQ(s.jpg_size, 2);
  EXPECT_EQ(s.transp_red, 0xAB);
  EXPECT_EQ(s.transp_green, 0xCD);
  EXPECT_EQ(s.transp_blue, 0xEF);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pav
