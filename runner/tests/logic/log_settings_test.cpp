/*
 * Checks the window settings in the order the runner uses them: defaults placed over the main
 * window, values read over them from the settings file, and changed values written back without
 * losing other sections.
 */
#include "runner/logic/log_settings.h"

#include "platform/ini.h"
#include "runner/tests/logic/runner_test_support.h"

namespace pav::runner {
namespace {

struct WindowSettings : test::RunnerFolders {};

TEST_F(WindowSettings, DefaultsCentreOnTheMainWindowAndAZeroColumnResetsAllFour) {
  TLogSettings s;
  s.SetDefault(100, 50, 801, 600);
  EXPECT_EQ(s.Left, 100 + 56);  // (801 - 688) / 2, toward zero
  EXPECT_EQ(s.Top, 50 + 66);
  EXPECT_EQ(s.Width, 688);
  EXPECT_EQ(s.Height, 468);
  s.read_ini_settings(paths.settings_file());  // no file: nothing changes
  EXPECT_EQ(s.W1, 315);

  test::write_utf16(paths.settings_file(),
                    {"[Main]", "Language=deutsch", "[Log]", "Left=5", "W1=400", "W2=130", "W3=0", "W4=140"});
  // W3=0 makes the whole set of column widths invalid, so the valid 400, 130 and 140 are dropped
  // with it. Left lies outside that set and is still taken.
  s.read_ini_settings(paths.settings_file());
  EXPECT_EQ(s.Left, 5);
  EXPECT_EQ(s.lang_file, "deutsch");
  EXPECT_EQ((std::vector<int>{s.W1, s.W2, s.W3, s.W4}), (std::vector<int>{315, 126, 86, 129}));

  s.Width = 900;
  s.W1 = 333;
  ASSERT_TRUE(s.write_ini_settings(paths.settings_file()));
  platform::IniFile ini;
  ini.load(paths.settings_file());
  EXPECT_EQ(ini.read_string("Log", "Width", ""), "900");
  EXPECT_EQ(ini.read_string("Log", "W1", ""), "333");
  EXPECT_EQ(ini.read_string("Main", "Language", ""), "deutsch");  // other sections stay
  EXPECT_EQ(test::mode_of(paths.settings_file()), 0600u);
}

}  // namespace
}  // namespace pav::runner
