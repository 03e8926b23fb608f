#include "gui/logic/context_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gui/logic/gui_paths.h"
#include "gui/logic/tests/user_home_fixture.h"

namespace pav::gui {
namespace {

using namespace test_support;
using ContextFiles = UserHome;

TEST_F(ContextFiles, MenuListAndIni) {
  const GuiPaths& p = gui_paths();
  EXPECT_TRUE(fs::is_directory(p.cmenu_folder));
  const fs::path txt = p.context_txt_file, ini = p.context_ini_file;
  const std::string head = "\r\n" + p.gui_temp_folder + "\r\n" + p.program_folder + "\r\n";

  // Count 0: exactly three lines, the first empty.
  write_context_txt(txt, ini, true);
  EXPECT_EQ(bytes_of(txt), utf16(head));

  std::ofstream(ini, std::ios::binary) << utf16(
      "[Main]\r\nCount=2\r\n\r\n[Item1]\r\nname=To PNG\r\n\r\n[Item2]\r\nname=To JPEG\r\n");
  write_context_txt(txt, ini, true);
  EXPECT_EQ(bytes_of(txt), utf16(head + "To PNG\r\nTo JPEG\r\n"));
  EXPECT_EQ(bytes_of(ini), utf16("[Main]\r\nCount=2\r\nPath=" + p.program_folder + "\r\nTemp=" + p.gui_temp_folder +
                                 "\r\n\r\n[Item1]\r\nname=To PNG\r\n\r\n[Item2]\r\nname=To JPEG\r\n\r\n"));

  // Off: the list goes, the ini stays as it was.
  const std::string before = bytes_of(ini);
  write_context_txt(txt, ini, false);
  EXPECT_FALSE(fs::exists(txt));
  EXPECT_EQ(bytes_of(ini), before);
}

TEST_F(ContextFiles, ResetFromTemplate) {
  const fs::path tpl = dir / "template.ini", ini = dir / "context.ini";
  std::ofstream(tpl, std::ios::binary) << utf16(
      "[Main]\r\nCount=1\r\n[Item1]\r\nname= To PNG \r\ncfg={username}/a.cfg\r\nact=b.act\r\ndescription=d\r\n");
  reset_context_ini(tpl, ini, true);
  const GuiPaths& p = gui_paths();
  EXPECT_EQ(bytes_of(ini), utf16("[Main]\r\nPath=" + p.program_folder + "\r\nTemp=" + p.gui_temp_folder +
                                 "\r\nCount=1\r\nOn=1\r\n\r\n[Item1]\r\nname=To PNG\r\ncfg=" + get_user_name() +
                                 "/a.cfg\r\nact=" + (dir / "b.act").string() + "\r\nlog=1\r\ndescription=d\r\n\r\n"));
  EXPECT_FALSE(get_user_name().empty());
  // A count beyond any real list is bounded.
  std::ofstream(tpl, std::ios::binary) << utf16("[Main]\r\nCount=99999999\r\n");
  reset_context_ini(tpl, ini, false);
  EXPECT_NE(bytes_of(ini).find(utf16("Count=1000").substr(2)), std::string::npos);
}

TEST_F(ContextFiles, LineCount) {
  std::ofstream(dir / "a.act", std::ios::binary) << utf16("resize(1)\r\ncrop(1;2;3;4)\r\n");
  EXPECT_EQ(count_text_lines(dir / "a.act"), 2);
  EXPECT_EQ(count_text_lines(dir / "missing.act"), 0);
}

}  // namespace
}  // namespace pav::gui
