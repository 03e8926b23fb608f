#include "gui/logic/context_list.h"

#include <gtest/gtest.h>

#include "gui/logic/context_files.h"
#include "gui/logic/tests/user_home_fixture.h"
#include "shellmenu/menu_file.h"
#include "shellmenu/menu_files.h"

namespace pav::gui {
namespace {

using namespace test_support;
using ContextList = UserHome;

ContextItem item(const std::string& name, const std::string& cfg, const std::string& state = "edit") {
  ContextItem i;
  i.name = name;
  i.cfg = cfg;
  i.state = state;
  return i;
}

void write_cfg(const fs::path& p, const std::string& ext) { write_bytes(p, utf16("[Main]\r\nDest_ext=" + ext + "\r\n")); }

std::vector<std::string> names(const std::vector<ContextItem>& rows) {
  std::vector<std::string> n;
  for (const auto& r : rows) n.push_back(r.name);
  return n;
}

TEST_F(ContextList, ReadsItemsWithTheirDescriptions) {
  const fs::path m = gui_paths().cmenu_folder;
  write_cfg(m / "a.cfg", "jpg");
  write_cfg(m / "b.cfg", "png");
  write_cfg(m / "c.cfg", "webp");
  write_cfg(m / "d.cfg", "gltf");
  write_bytes(m / "b.act", utf16("resize(1;2)\r\ncrop(1;2;3;4)\r\nrotate(90)\r\n"));
  write_bytes(m / "context.ini",
              utf16("[Main]\r\nCount=7\r\n"
                    "[Item1]\r\nname=JPG\r\ncfg=" + (m / "a.cfg").string() + "\r\nlog=0\r\n"
                    "[Item2]\r\nname=PNG\r\ncfg=" + (m / "b.cfg").string() + "\r\nact=" + (m / "b.act").string() +
                    "\r\nlog=1\r\nclose=0\r\n"
                    "[Item3]\r\ncfg=" + (m / "a.cfg").string() + "\r\n"
                    "[Item4]\r\nname=no cfg\r\n"
                    "[Item5]\r\nname=Web\r\ncfg=" + (m / "c.cfg").string() + "\r\nlog=0\r\n"
                    "[Item6]\r\nname=3D\r\ncfg=" + (m / "d.cfg").string() + "\r\n"
                    "[Item7]\r\nname=Gone\r\ncfg=" + (m / "gone.cfg").string() + "\r\nact=/nowhere.act\r\n"));
  const auto rows = read_context_items(m / "context.ini");
  ASSERT_EQ(names(rows), (std::vector<std::string>{"JPG", "PNG", "Web", "3D", "Gone"}));
  EXPECT_EQ(rows[0].description, "Convert to JPG");
  EXPECT_EQ(rows[1].description, "Convert to PNG, 3 editing actions, show log");
  EXPECT_EQ(rows[2].description, "Convert to WebP");
  EXPECT_EQ(rows[3].description, "Convert to glTF, show and close log");
  EXPECT_EQ(rows[4].description, "Convert to , show and close log");
  EXPECT_EQ(rows[3].log + rows[3].close, "11");  // missing switches read as on
  EXPECT_TRUE(read_context_items(m / "missing.ini").empty());
}

TEST_F(ContextList, WritesTheListAndTheSameBytesTwiceDroppingSkippedItems) {
  const fs::path ini = gui_paths().cmenu_folder + "context.ini";
  write_bytes(ini, utf16("[Main]\r\nCount=3\r\n[Item1]\r\nname=Tom && Jerry\r\ncfg=/c/1.cfg\r\nclose=0\r\n"
                         "description=Shipped text\r\n[Item2]\r\nname=x\r\n[Item3]\r\nname=B\r\ncfg=/c/3.cfg\r\n"
                         "act=/c/3.act\r\nlog=0\r\n"));
  write_context_items(ini, read_context_items(ini), true, "/prog/", "/tmp/p/");
  const std::string want = utf16(
      "[main]\r\npath=/prog/\r\ntemp=/tmp/p/\r\ncount=2\r\non=1\r\n\r\n"
      "[Item1]\r\nname=Tom && Jerry\r\ncfg=/c/1.cfg\r\nact=\r\nlog=1\r\nclose=0\r\ndescription=Shipped text\r\n\r\n"
      "[Item2]\r\nname=B\r\ncfg=/c/3.cfg\r\nact=/c/3.act\r\nlog=0\r\nclose=1\r\n\r\n");
  EXPECT_EQ(bytes_of(ini), want);
  write_context_items(ini, read_context_items(ini), true, "/prog/", "/tmp/p/");
  EXPECT_EQ(bytes_of(ini), want);
  EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ContextMove, DropPlacesTheRowBeforeTheTarget) {
  const struct {
    int from, to;
    const char* order;
    int sel;
  } cases[] = {{0, 2, "BACD", 1}, {3, 1, "ADBC", 1}, {0, 1, "ABCD", 0}, {1, 1, "ABCD", -1},
               {2, 0, "CABD", 0}, {0, 3, "BCAD", 2}, {0, 4, "ABCD", -1}, {-1, 2, "ABCD", -1}};
  for (const auto& c : cases) {
    std::vector<std::string> rows = {"A", "B", "C", "D"};
    EXPECT_EQ(move_to(rows, c.from, c.to), c.sel) << c.from << "->" << c.to;
    EXPECT_EQ(rows[0] + rows[1] + rows[2] + rows[3], c.order) << c.from << "->" << c.to;
  }
}

TEST_F(ContextList, RemoveAllDeletesOnlyOurOwnItemFiles) {
  const fs::path m = gui_paths().cmenu_folder;
  write_bytes(m / "qvp1.cfg", "a");
  write_bytes(m / "qvp2.act", "b");
  write_bytes(m / "mine.cfg", "c");
  fs::create_directories(m / "qvpdir");
  write_bytes(dir / "outside.cfg", "d");
  fs::create_symlink(dir / "outside.cfg", m / "qvpx.cfg");
  ContextRows rows;
  rows.rows = {item("A", (m / "qvp1.cfg").string())};
  rows.rows[0].act = (m / "qvp2.act").string();
  rows.sel_ind = 0;
  rows.remove_selected();
  std::string error;
  EXPECT_TRUE(save_context_rows(rows, m / "context.ini", m / "context.txt", true, error)) << error;
  EXPECT_FALSE(fs::exists(m / "qvp1.cfg"));
  EXPECT_FALSE(fs::exists(m / "qvp2.act"));
  EXPECT_TRUE(fs::exists(m / "mine.cfg"));
  EXPECT_TRUE(fs::is_directory(m / "qvpdir"));
  EXPECT_TRUE(fs::is_symlink(m / "qvpx.cfg"));
  EXPECT_EQ(bytes_of(dir / "outside.cfg"), "d");
  // The menu stays on with its three header lines and no items.
  shellmenu::MenuFile menu;
  ASSERT_TRUE(shellmenu::read_menu_file(menu, m / "context.txt"));
  EXPECT_TRUE(menu.titles.empty());
}

TEST_F(ContextList, ImportedItemsGetOwnCopiesAndOutsideFilesSurviveRemoval) {
  const fs::path m = gui_paths().cmenu_folder;
  write_cfg(dir / "other/a.cfg", "png");
  write_bytes(dir / "import.ini", utf16("[main]\r\ncount=1\r\n[Item1]\r\nname=Imported\r\ncfg=" +
                                        (dir / "other/a.cfg").string() + "\r\n"));
  ContextRows rows;
  rows.rows = read_context_items(dir / "import.ini");
  std::string error;
  ASSERT_TRUE(save_context_rows(rows, m / "context.ini", m / "context.txt", true, error)) << error;
  const auto saved = read_context_items(m / "context.ini");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(is_own_file(m, saved[0].cfg)) << saved[0].cfg;
  EXPECT_EQ(saved[0].description, "Convert to PNG, show and close log");
  EXPECT_EQ(fs::status(saved[0].cfg).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // An imported row removed before any save: the outside file is never ours to delete.
  ContextRows again;
  again.rows = read_context_items(dir / "import.ini");
  again.sel_ind = 0;
  again.remove_selected();
  ASSERT_TRUE(save_context_rows(again, m / "context.ini", m / "context.txt", true, error)) << error;
  EXPECT_TRUE(fs::exists(dir / "other/a.cfg"));
}

TEST_F(ContextList, SaveRewritesTheShellMenusInListOrderAndTheSwitchRemovesThem) {
  const GuiPaths& p = gui_paths();
  const fs::path m = p.cmenu_folder;
  write_cfg(m / "qvp1.cfg", "jpg");
  write_cfg(m / "qvp2.cfg", "png");
  ContextRows rows;
  rows.rows = {item("To JPG", (m / "qvp1.cfg").string()), item("To PNG && more", (m / "qvp2.cfg").string())};
  ASSERT_EQ(move_to(rows.rows, 1, 0), 0);
  std::string error;
  ASSERT_TRUE(save_context_rows(rows, p.context_ini_file, p.context_txt_file, true, error)) << error;
  shellmenu::MenuFile menu;
  ASSERT_TRUE(shellmenu::read_menu_file(menu, p.context_txt_file));
  EXPECT_EQ(menu.titles, (std::vector<std::string>{"To PNG && more", "To JPG"}));
  const fs::path dolphin = dir / "data/kio/servicemenus/pictavo-convert.desktop";
  const std::string desktop = bytes_of(dolphin);
  const size_t png = desktop.find("Name=To PNG & more"), jpg = desktop.find("Name=To JPG");
  ASSERT_NE(png, std::string::npos) << desktop;
  EXPECT_LT(png, jpg);
  // The entries run the programs beside the running one, not beside the library as it was built.
  const std::string command = (fs::path(p.program_folder) / "pavshellmenu").string();
  EXPECT_NE(desktop.find("Exec=" + shellmenu::desktop_exec_quote(command)), std::string::npos) << desktop;

  ASSERT_TRUE(refresh_shell_menu(p.context_txt_file, p.context_ini_file, false, error)) << error;
  EXPECT_FALSE(fs::exists(p.context_txt_file));
  EXPECT_FALSE(fs::exists(dolphin));
  ASSERT_TRUE(refresh_shell_menu(p.context_txt_file, p.context_ini_file, true, error)) << error;
  EXPECT_TRUE(fs::exists(dolphin));
}

TEST_F(ContextList, DefaultsReplaceOnlyOurFilesAndResolveBareNames) {
  const GuiPaths& p = gui_paths();
  const fs::path tpl = dir / "Default_menu_settings", m = p.cmenu_folder;
  write_cfg(tpl / "jpg.cfg", "jpg");
  write_bytes(tpl / "context.ini", utf16("[Main]\r\nCount=1\r\n[Item1]\r\nname=JPG\r\ncfg=jpg.cfg\r\nact=\r\n"
                                         "description=Photos\r\n"));
  write_bytes(m / "qvp9.cfg", "old");
  write_bytes(m / "jpg.cfg", "old");
  write_bytes(m / "mine.txt", "keep");
  EXPECT_FALSE(restore_default_items(dir / "absent", m, true));
  ASSERT_TRUE(restore_default_items(tpl, m, true));
  EXPECT_FALSE(fs::exists(m / "qvp9.cfg"));
  EXPECT_EQ(bytes_of(m / "mine.txt"), "keep");
  const auto rows = read_context_items(m / "context.ini");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].cfg, (m / "jpg.cfg").string());
  EXPECT_EQ(rows[0].description, "Convert to JPG, show and close log");
  EXPECT_EQ(rows[0].note, "Photos");
}

// The shipped defaults, made by the build with our own settings writer.
TEST_F(ContextList, ShippedDefaultsGiveJpgPngAndPdfItems) {
  const fs::path tpl = fs::path(PAV_BIN_DIR) / "Default_menu_settings", m = gui_paths().cmenu_folder;
  ASSERT_TRUE(restore_default_items(tpl, m, true));
  const auto rows = read_context_items(m / "context.ini");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].description, "Convert to JPG, show and close log");
  EXPECT_EQ(rows[1].description, "Convert to PNG, show and close log");
  EXPECT_EQ(rows[2].description, "Convert to PDF, show and close log");
  for (const auto& r : rows) EXPECT_TRUE(is_own_file(m, r.cfg)) << r.cfg;
  std::string error;
  ASSERT_TRUE(refresh_shell_menu(gui_paths().context_txt_file, m / "context.ini", true, error)) << error;
  shellmenu::MenuFile menu;
  ASSERT_TRUE(shellmenu::read_menu_file(menu, gui_paths().context_txt_file));
  EXPECT_EQ(menu.titles, (std::vector<std::string>{"JPG", "PNG", "PDF"}));
}

}  // namespace
}  // namespace pav::gui
