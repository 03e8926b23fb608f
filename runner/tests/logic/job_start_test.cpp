#include "runner/logic/job_start.h"

#include "platform/ini.h"
#include "runner/tests/logic/runner_test_support.h"

namespace pav::runner {
namespace {

using test::read_lines;
using test::write_bytes;
using test::write_utf16;

std::string ini_value(const fs::path& p, const char* section, const char* key) {
  platform::IniFile ini;
  ini.load(p);
  return ini.read_string(section, key, "<missing>");
}

struct JobStart : test::RunnerFolders {};

TEST_F(JobStart, FewerThanTwoArgumentsRunNothingAndWriteNothing) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"1"}}) {
    TRunnerJob j = prepare_job(args, paths);
    EXPECT_TRUE(j.no_job);
    EXPECT_TRUE(j.engine_argv.empty());
  }
  EXPECT_TRUE(fs::is_empty(paths.temp_dir));
  EXPECT_TRUE(fs::is_empty(paths.settings_dir));
}

TEST_F(JobStart, MainWindowRouteHandsTheEngineModeSettingsActionsAndLogOnly) {
  // Blanks, quotes and shell syntax in names must reach the engine as one argument each.
  const fs::path dir = paths.temp_dir / "a b \"q\" $(x)";
  const fs::path cfg = dir / "j.cfg", act = dir / "j.act", txt = dir / "j.txt";
  write_utf16(cfg, {"[Places]", "Folder1=/out", "Option1=2", "[Main]", "Dest_ext=png", "[PDF_write]",
                    "user_password=secret"});
  write_bytes(act, "resize(1)\r\n// note\r\n\r\n");
  write_utf16(txt, {(dir / "one.png").string(), "  ", (dir / "two.png").string()});
  write_utf16(paths.settings_file(), {"[Window]", "Left=10", "Top=20", "Width=1000", "Height=700"});

  TRunnerJob j = prepare_job({"11", cfg.string(), "extra", act.string(), "more.bin", txt.string()}, paths);
  ASSERT_FALSE(j.no_job);
  EXPECT_FALSE(j.shell_route);
  ASSERT_EQ(j.engine_argv.size(), 5u);
  EXPECT_EQ(j.engine_argv[0], paths.engine().string());
  EXPECT_EQ(j.engine_argv[1], "11");
  EXPECT_EQ(j.engine_argv[2], cfg.string());
  EXPECT_EQ(j.engine_argv[3], act.string());
  EXPECT_EQ(j.engine_argv[4], j.log_file.string());
  EXPECT_EQ(j.log_file.extension(), ".log");
  EXPECT_EQ(j.log_file.parent_path(), paths.temp_dir);

  EXPECT_EQ(ini_value(cfg, "Main", "Use_file_list"), txt.string());
  EXPECT_EQ(ini_value(cfg, "Main", "Dest_ext"), "png");  // the rest of the file stays
  EXPECT_EQ(test::mode_of(cfg), 0600u);
  // The blank entry is gone from the list, so runner and engine number the files alike.
  EXPECT_EQ(j.files, (std::vector<std::string>{(dir / "one.png").string(), (dir / "two.png").string()}));
  EXPECT_EQ(read_lines(txt).size(), 2u);
  EXPECT_EQ(j.dest_folder, "/out");
  EXPECT_EQ(j.dest_ext, "png");
  EXPECT_EQ(j.x1, 10);
  EXPECT_EQ(j.w1, 1000);
  EXPECT_EQ(j.n_act, 3);
  EXPECT_EQ(j.delta, 8);  // 90 / 12 = 7.5, to even
  EXPECT_DOUBLE_EQ(j.total_delta, 49.5);

  // Copies for the issue report, private, under names of their own.
  EXPECT_EQ(test::read_bytes(j.report_act_file), test::read_bytes(act));
  EXPECT_EQ(test::mode_of(j.report_cfg_file), 0600u);
  EXPECT_NE(j.report_cfg_file, j.report_act_file.replace_extension(".cfg"));
}

TEST_F(JobStart, DeltaFollowsTheActionCountAndDestinationTheSaveOption) {
  const fs::path txt = paths.temp_dir / "l.txt";
  write_utf16(txt, {"/pics/a.png"});
  struct Case {
    int act_lines;
    int delta;
    const char* option;
    const char* dest;
  } cases[] = {
      {0, 10, "0", "/pics"}, {1, 9, "1", "/pics/sub"}, {3, 8, "2", "/f"}, {11, 4, "7", ""},
  };
  for (const auto& c : cases) {
    const fs::path cfg = paths.temp_dir / "c.cfg", act = paths.temp_dir / "c.act";
    write_utf16(cfg, {"[Places]", "Folder1=", std::string("Option1=") + c.option, "Subfolder1=sub"});
    std::string a;
    for (int i = 0; i < c.act_lines; ++i) a += "x()\r\n";
    write_bytes(act, a);
    // Folder1 is only set here so option 2 gives it via the fallback.
    if (std::string(c.option) == "2") write_utf16(cfg, {"[Places]", "Folder1=/f", "Option1=2"});
    TRunnerJob j = prepare_job({"1", cfg.string(), act.string(), txt.string()}, paths);
    EXPECT_EQ(j.delta, c.delta) << c.act_lines;
    EXPECT_EQ(j.dest_folder, c.dest) << c.option;
  }
}

TEST_F(JobStart, ShellRouteSplitsOnlyAMarklessMenuListAndCopiesTheItemFiles) {
  const fs::path item_cfg = root / "items" / "item2.cfg", item_act = root / "items" / "item2.act";
  write_utf16(item_cfg, {"[Places]", "Folder1=/conv", "Option1=2"});
  write_bytes(item_act, "a()\r\n");
  write_utf16(paths.context_ini(), {"[Item2]", "cfg=" + item_cfg.string(), "act=" + item_act.string(), "log=1",
                                    "close=0", "[Item3]", "log=0"});
  const std::string joined = "/p/a.png**/p/b.png";
  struct Case {
    const char* first;
    const char* index;
    std::string list_bytes;
    std::vector<std::string> want;
  } cases[] = {
      // The menu's joined line, UTF-16 without a mark and UTF-8: split.
      {"context_new", "2", platform::utf8_to_utf16le(joined), {"/p/a.png", "/p/b.png"}},
      {"context_new", "2", joined, {"/p/a.png", "/p/b.png"}},
      // With a mark the list is one path per line already; "**" may belong to a name.
      {"context_new", "2", platform::encode_text(joined, platform::TextEncoding::Utf16LE), {joined}},
      // The older token takes the route but never splits.
      {"context", "2", platform::encode_text(joined, platform::TextEncoding::Utf16LE), {joined}},
  };
  for (const auto& c : cases) {
    const fs::path list = paths.temp_dir / "menu.txt";
    write_bytes(list, c.list_bytes);
    TRunnerJob j = prepare_job({c.first, c.index, list.string()}, paths);
    ASSERT_TRUE(j.shell_route) << c.first;
    EXPECT_EQ(j.files, c.want) << c.first;
    EXPECT_EQ(j.mode, "3");
    EXPECT_EQ(j.context_ind, 2);
    EXPECT_TRUE(j.show_log);
    EXPECT_FALSE(j.close_if_success);
    EXPECT_EQ(test::read_lines(list), c.want);
    ASSERT_EQ(j.engine_argv.size(), 5u);
    EXPECT_EQ(j.engine_argv[1], "3");
    EXPECT_EQ(j.engine_argv[2], j.tmp_cfg.string());
    EXPECT_EQ(j.engine_argv[3], j.tmp_act.string());
    EXPECT_EQ(ini_value(j.tmp_cfg, "Main", "Use_file_list"), list.string());
    EXPECT_EQ(ini_value(item_cfg, "Main", "Use_file_list"), "<missing>");  // the item's own file stays
    EXPECT_EQ(test::read_bytes(j.tmp_act), "a()\r\n");
    EXPECT_EQ(test::mode_of(j.tmp_cfg), 0600u);
    EXPECT_EQ(j.dest_folder, "/conv");
    EXPECT_TRUE(j.report_cfg_file.empty() || !fs::exists(j.report_cfg_file));
  }

  // Three arguments without "context" first: the main-window route.
  TRunnerJob m = prepare_job({"x", "context", "y"}, paths);
  EXPECT_FALSE(m.shell_route);
  EXPECT_EQ(m.engine_argv, (std::vector<std::string>{paths.engine().string(), "x", m.log_file.string()}));

  // log=0: no log for the engine and no window; an unknown item copies nothing.
  const fs::path list = paths.temp_dir / "menu3.txt";
  write_utf16(list, {"/p/a.png"});
  TRunnerJob quiet = prepare_job({"context_new", "3", list.string()}, paths);
  EXPECT_FALSE(quiet.show_log);
  EXPECT_EQ(quiet.engine_argv, (std::vector<std::string>{paths.engine().string(), "3", quiet.tmp_cfg.string()}));
  TRunnerJob none = prepare_job({"context_new", "abc", list.string()}, paths);
  EXPECT_EQ(none.context_ind, 0);
  EXPECT_FALSE(fs::exists(none.tmp_cfg));
}

TEST_F(JobStart, SidecarsBringTheirShapefileOnce) {
  const fs::path d = root / "maps.dbf";  // a folder whose name looks like a sidecar
  for (const char* f : {"roads.shp", "roads.dbf", "roads.prj", "rivers.SHP", "rivers.DBF", "lakes.dbf"})
    write_bytes(d / f, "x");
  fs::remove(d / "lakes.dbf");
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> added;
  } cases[] = {
      {{(d / "roads.dbf").string()}, {(d / "roads.shp").string()}},
      {{(d / "roads.dbf").string(), (d / "roads.prj").string()}, {(d / "roads.shp").string()}},
      {{(d / "roads.SHP").string(), (d / "roads.dbf").string()}, {}},
      {{(d / "rivers.DBF").string()}, {(d / "rivers.SHP").string()}},
      {{(d / "lakes.dbf").string()}, {}},
      {{(d / "roads.png").string()}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shapefiles_for_sidecars(c.listed), c.added) << c.listed[0];

  // Through the list file: two rows, and the list saved with both lines.
  const fs::path list = paths.temp_dir / "l.txt";
  write_utf16(list, {(d / "roads.dbf").string()});
  EXPECT_EQ(load_file_list(list), (std::vector<std::string>{(d / "roads.dbf").string(), (d / "roads.shp").string()}));
  EXPECT_EQ(read_lines(list).size(), 2u);

  // An empty or missing list gives no rows and no division by zero.
  write_utf16(list, {});
  TRunnerJob j = prepare_job({"1", list.string()}, paths);
  EXPECT_TRUE(j.files.empty());
  EXPECT_EQ(j.total_delta, 0.0);
  EXPECT_TRUE(load_file_list(root / "missing.txt").empty());
}

}  // namespace
}  // namespace pav::runner
