/*
 * Exercises the menu from the stored menu file through the command objects to the runner's start,
 * and the files written for Linux file managers. Most tests share a fixture that gives each its
 * own folder and points the home, temporary and XDG variables there, then feed it menu text and
 * look at the objects or files that result. A recording launcher stands in for the real process
 * start, so invoking an item yields an argument list to check and a list file to read back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/text.h"
#include "shellmenu/commands.h"
#include "shellmenu/menu_files.h"
#include "shellmenu/selection_args.h"
#include "tests/support/temp_dir.h"

namespace pav::shellmenu {
namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parent folders come first because an ofstream does not create them. Existing content is
// replaced, and the temporary stream closes before the function returns, so a reader sees the
// whole data.
void spill(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

std::string utf16(const std::string& utf8, bool bom) {
  return (bom ? std::string("\xFF\xFE") : std::string()) + platform::utf8_to_utf16le(utf8);
}

// The mask drops the file type bits, so a private file compares as plain 0600. A missing file
// gives 0, since st starts zeroed.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The environment belongs to the whole process and is not restored: after a test the variables
// still name the removed folder until the next SetUp replaces them.
class ShellMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::unique_temp_dir("pavshellmenu");
    setenv("HOME", root_.c_str(), 1);
    setenv("TMPDIR", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  // The text must begin with an empty line, because the temporary folder is read from the second
  // line, the program folder from the third and titles from the fourth on.
  void write_menu(const std::string& text) { spill(context_txt_path(), utf16(text, true)); }
  fs::path root_;
};

TEST(MenuFile, ParsesEveryLayoutTheWriterProduces) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string temp, program;
    std::vector<std::string> titles;
  };
  // The backslashes here are also escaped for C++: the file holds /a\\b/ and the folder reads as
  // /a\b/, while the title x\\y keeps both. A final line break ends the last title and does not
  // start an empty one, so a bare header gives no titles, yet an empty line between titles counts
  // as an item.
  const std::vector<Case> cases = {
      {"mark and CR LF", utf16("\r\n/tmp/t/\r\n/opt/p/\r\nJPG\r\nPNG\r\n", true), "/tmp/t/", "/opt/p/", {"JPG", "PNG"}},
      {"LF only keeps the last letter", utf16("\n/tmp/t/\n/opt/p/\nJPG\nPNG", false), "/tmp/t/", "/opt/p/", {"JPG", "PNG"}},
      {"empty title is an item", utf16("\r\n/t/\r\n/p/\r\nA\r\n\r\nC\r\n", true), "/t/", "/p/", {"A", "", "C"}},
      {"header only", utf16("\r\n/t/\r\n/p/\r\n", true), "/t/", "/p/", {}},
      {"no final line break", utf16("\r\n/t/\r\n/p/\r\nTIFF", true), "/t/", "/p/", {"TIFF"}},
      {"doubled backslashes read single", utf16("\r\n/a\\\\b/\r\n/c\\\\\\\\d/\r\nx\\\\y\r\n", true), "/a\\b/",
       "/c\\\\d/", {"x\\\\y"}},
      {"one CR dropped, not two", utf16("\r\n/t/\r\n/p/\r\nA\r\r\n", true), "/t/", "/p/", {"A\r"}},
      {"empty file", "", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuFile m = parse_menu_file(c.bytes);
    EXPECT_EQ(m.temp_dir, c.temp);
    EXPECT_EQ(m.program_dir, c.program);
    EXPECT_EQ(m.titles, c.titles);
  }
}

TEST_F(ShellMenu, MenuIsOffWithoutItsFile) {
  EXPECT_FALSE(class_object_available());
  MenuFile m;
  EXPECT_FALSE(read_menu_file(m));
  RootCommand root;
  std::unique_ptr<CommandEnum> items;
  // Opening the submenu succeeds even without the file; the enumerator is simply empty. next also
  // accepts a null pointer for the count.
  ASSERT_EQ(root.sub_commands(items), Result::Ok);
  std::vector<std::shared_ptr<ItemCommand>> out;
  EXPECT_EQ(items->next(1, out, nullptr), Result::False);
  EXPECT_TRUE(out.empty());

  // A header with no titles is enough to make the menu available, so availability does not depend
  // on having items.
  write_menu("\r\n/t/\r\n/p/\r\n");
  EXPECT_TRUE(class_object_available());
}

TEST_F(ShellMenu, CommandsAnswerAsTheFileManagerExpects) {
  write_menu("\r\n/t/\r\n/opt/pictavo/\r\nJPG\r\nPNG\r\n");
  RootCommand root;
  EXPECT_EQ(root.title(), "Convert to");
  EXPECT_EQ(root.flags(), kHasSubCommands);
  std::string text;
  ASSERT_EQ(root.icon(text), Result::Ok);
  EXPECT_EQ(fs::path(text).filename(), "icon8.png");
  EXPECT_TRUE(fs::exists(text)) << text;
  EXPECT_EQ(root.tool_tip(text), Result::NotImpl);

  std::unique_ptr<CommandEnum> items;
  ASSERT_EQ(root.sub_commands(items), Result::Ok);
  std::vector<std::shared_ptr<ItemCommand>> got;
  // 99 is a value next cannot give here, so the checks below show that it really writes the count.
  // Asking for 3 with 2 left answers False but still hands over both items.
  std::size_t fetched = 99;
  EXPECT_EQ(items->next(3, got, &fetched), Result::False);
  EXPECT_EQ(fetched, 2u);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->title(), "JPG");
  EXPECT_EQ(got[1]->title(), "PNG");
  EXPECT_EQ(got[0]->number(), 1);
  EXPECT_EQ(got[1]->number(), 2);
  EXPECT_EQ(got[1]->program_dir(), "/opt/pictavo/");
  EXPECT_EQ(got[0]->icon(text), Result::Fail);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(got[0]->flags(), kFlagsDefault);
  std::unique_ptr<CommandEnum> none;
  EXPECT_EQ(got[0]->sub_commands(none), Result::NotImpl);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(items->next(1, got, &fetched), Result::False);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(items->skip(1), Result::NotImpl);
  EXPECT_EQ(items->clone(none), Result::NotImpl);
  EXPECT_EQ(items->reset(), Result::Ok);
  // Emptied first so that at(0) is the item fetched after the reset, not one left from the earlier
  // call.
  got.clear();
  EXPECT_EQ(items->next(1, got, &fetched), Result::Ok);
  EXPECT_EQ(got.at(0)->title(), "JPG");

  // Each opening reads the file again.
  write_menu("\r\n/t/\r\n/p/\r\nWEBP\r\n");
  ASSERT_EQ(root.sub_commands(items), Result::Ok);
  got.clear();
  items->next(5, got, &fetched);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0]->title(), "WEBP");
}

// Records the call before looking at ok, so a refused start still counts as an attempt. The error
// text set here must reach the caller of invoke unchanged.
struct RecordingLauncher : Launcher {
  bool start(const std::vector<std::string>& argv, std::string& error) override {
    calls.push_back(argv);
    if (!ok) error = "no such program";
    return ok;
  }
  std::vector<std::vector<std::string>> calls;
  bool ok = true;
};

TEST_F(ShellMenu, InvokeWritesAPrivateListAndStartsTheRunner) {
  // This program folder has no closing slash, unlike the ones in the menu files, and the runner's
  // path must still come out with one separator.
  ItemCommand item("PNG", 2, "/opt/pictavo");
  RecordingLauncher launcher;
  std::string error;
  ASSERT_EQ(item.invoke({"/home/u/a.jpg", "/home/u/b c ü.png"}, launcher, error), Result::Ok) << error;
  ASSERT_EQ(item.invoke({"/x.tif"}, launcher, error), Result::Ok) << error;
  ASSERT_EQ(launcher.calls.size(), 2u);
  const auto& argv = launcher.calls[0];
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], "/opt/pictavo/pavrunner8");
  EXPECT_EQ(argv[1], "context_new");
  EXPECT_EQ(argv[2], "2");
  const fs::path list = argv[3];
  // Both calls come from the same item in the same process, so the list name has to differ per
  // call and not just per item.
  EXPECT_NE(list, launcher.calls[1][3]);
  // The folder name carries the user id, so uid 1000 gets Pictavo8-1000 under TMPDIR.
  EXPECT_EQ(list.parent_path(), root_ / ("Pictavo8-" + std::to_string(getuid())));
  EXPECT_EQ(mode_of(list.parent_path()), 0700u);
  EXPECT_EQ(mode_of(list), 0600u);
  EXPECT_EQ(list.filename().string().substr(0, 3), "qvp");
  EXPECT_EQ(list.extension(), ".txt");
  EXPECT_EQ(slurp(list), utf16("/home/u/a.jpg\r\n/home/u/b c ü.png\r\n", true));
  EXPECT_EQ(slurp(launcher.calls[1][3]), utf16("/x.tif\r\n", true));

  // An empty selection does nothing.
  EXPECT_EQ(item.invoke({}, launcher, error), Result::Ok);
  EXPECT_EQ(launcher.calls.size(), 2u);
}

TEST_F(ShellMenu, InvokeRefusesWithoutStartingOrLeavingAList) {
  const fs::path temp = root_ / ("Pictavo8-" + std::to_string(getuid()));
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    fs::path program;
  };
  // One bad path refuses the whole selection: in the first case /a.jpg is fine but is not sent
  // alone. A line break inside a name would read as two entries in a list that holds one path per
  // line.
  const std::vector<Case> cases = {
      {"line feed in a name", {"/a.jpg", "/b\nc.jpg"}, "/opt/p"},
      {"carriage return in a name", {"/b\rc.jpg"}, "/opt/p"},
      {"relative name", {"a.jpg"}, "/opt/p"},
      {"not UTF-8", {"/a\xff.jpg"}, "/opt/p"},
      {"no program folder in the menu file", {"/a.jpg"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLauncher launcher;
    std::string error;
    EXPECT_EQ(ItemCommand("X", 1, c.program).invoke(c.paths, launcher, error), Result::Fail);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(launcher.calls.empty());
    // Refusal may come before or after the folder is made, so both a missing and an empty folder
    // pass. The exists test must stay first, as is_empty throws on a missing path.
    EXPECT_TRUE(!fs::exists(temp) || fs::is_empty(temp));
  }

  // The runner does not start: its list goes too.
  RecordingLauncher failing;
  failing.ok = false;
  std::string error;
  EXPECT_EQ(ItemCommand("X", 1, "/opt/p").invoke({"/a.jpg"}, failing, error), Result::Fail);
  EXPECT_EQ(error, "no such program");
  EXPECT_TRUE(fs::is_empty(temp));

  // A temporary folder that cannot be made.
  spill(root_ / "file", "x");
  // TMPDIR now names a regular file, so no folder can be made below it, whatever rights the test
  // runs with.
  setenv("TMPDIR", (root_ / "file").c_str(), 1);
  RecordingLauncher launcher;
  EXPECT_EQ(ItemCommand("X", 1, "/opt/p").invoke({"/a.jpg"}, launcher, error), Result::Fail);
  // error still holds the launcher's text from the call before, so this also shows that it was
  // replaced.
  EXPECT_NE(error.find("temporary folder"), std::string::npos) << error;
  EXPECT_TRUE(launcher.calls.empty());
}

TEST(SelectionArgs, NamesBecomeAbsoluteLocalPaths) {
  struct Case {
    std::string name;
    bool ok;
    std::string path;
  };
  // Plain names are joined to the given folder. In file URLs %20 becomes a space and %C3%BC the
  // two bytes of ü; the scheme matches in either case, and the host must be empty or localhost. A
  // cut escape such as %2 fails instead of being kept as text.
  const std::vector<Case> cases = {
      {"/abs/a.jpg", true, "/abs/a.jpg"},
      {"b c.png", true, "/here/b c.png"},
      {"sub/x.tif", true, "/here/sub/x.tif"},
      {"file:///a%20b/%C3%BC.jpg", true, "/a b/ü.jpg"},
      {"FILE://localhost/x.png", true, "/x.png"},
      {"file://server/x.png", false, ""},
      {"file:///bad%2", false, ""},
      {"smb://server/share/x.png", false, ""},
      {"sftp://h/x", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    std::string error;
    EXPECT_EQ(selection_paths({c.name}, "/here", paths, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(paths, std::vector<std::string>{c.path});
    }
  }
}

TEST(MenuFiles, EntriesFollowTheItemsAndTheirNumbers) {
  MenuFile menu;
  menu.program_dir = "/p/";
  // The empty second title yields no entry but keeps its number, so "a/b" stays item 3. "a/b" and
  // "a-b" are chosen because both become the script name a-b.
  menu.titles = {"JPG && PNG", "", "a/b", ".hidden", "a-b", "a_b 100%"};
  const MenuFilesPlace place{"/d", "/opt/it's \"x\"/pavshellmenu", "/opt/icon8.png"};
  const auto entries = menu_file_entries(menu, place);
  std::map<std::string, std::string> by_path;
  // Equal paths would collapse in this map, which is why the size of entries itself is checked
  // further down.
  for (const auto& e : entries) by_path[e.path.string()] = e.content;

  const std::string& d = by_path.at("/d/kio/servicemenus/pictavo-convert.desktop");
  EXPECT_NE(d.find("\nActions=item001;item003;item004;item005;item006;\n"), std::string::npos) << d;
  EXPECT_NE(d.find("\nName=JPG & PNG\n"), std::string::npos);
  EXPECT_EQ(d.find("item002"), std::string::npos);
  // In the file each inner quote reads \\": one backslash quotes it for Exec, and that backslash
  // is doubled by the desktop entry's string escaping. The apostrophe needs nothing inside double
  // quotes.
  EXPECT_NE(d.find("\nExec=\"/opt/it's \\\\\"x\\\\\"/pavshellmenu\" --item 6 -- %F\n"), std::string::npos) << d;

  // Script names: no folder separators, not hidden, repeats numbered; numbers keep their item.
  EXPECT_NE(by_path.at("/d/nautilus/scripts/Convert to/a-b").find("--item 3 --"), std::string::npos);
  EXPECT_NE(by_path.at("/d/nautilus/scripts/Convert to/hidden").find("--item 4 --"), std::string::npos);
  EXPECT_NE(by_path.at("/d/nautilus/scripts/Convert to/a-b (2)").find("--item 5 --"), std::string::npos);
  EXPECT_EQ(by_path.count("/d/nautilus/scripts/Convert to/"), 0u);

  const std::string& n = by_path.at("/d/nemo/actions/pictavo-convert-006.nemo_action");
  // Underscore and percent sign are doubled so that they show as themselves: "a_b 100%" becomes
  // "a__b 100%%".
  EXPECT_NE(n.find("\nName=Convert to a__b 100%%\n"), std::string::npos) << n;
  EXPECT_EQ(by_path.count("/d/nemo/actions/pictavo-convert-002.nemo_action"), 0u);
  // One service menu holds all the items, while scripts and Nemo actions take one file for each of
  // the five titles that are not empty.
  EXPECT_EQ(entries.size(), 1u + 5u + 5u);

  MenuFile empty;
  empty.titles = {"", ""};
  EXPECT_TRUE(menu_file_entries(empty, place).empty());
}

TEST_F(ShellMenu, WritingMenusReplacesOnlyOurFiles) {
  const MenuFilesPlace place{root_ / "data", "/opt/p/pavshellmenu", "/opt/p/icon8.png"};
  const fs::path scripts = root_ / "data/nautilus/scripts/Convert to";
  const fs::path nemo = root_ / "data/nemo/actions";
  // Files of the user's own, placed in the very folders the writer cleans, must outlive every
  // rewrite below.
  spill(scripts / "mine.sh", "#!/bin/sh\necho the user's own\n");
  spill(nemo / "other.nemo_action", "[Nemo Action]\n");

  write_menu("\r\n/t/\r\n/p/\r\nJPG\r\nPNG\r\nGIF\r\n");
  std::string error;
  ASSERT_TRUE(write_menu_files(error, place)) << error;
  EXPECT_TRUE(fs::exists(scripts / "GIF"));
  EXPECT_EQ(mode_of(scripts / "GIF"), 0755u);
  EXPECT_EQ(mode_of(root_ / "data/kio/servicemenus/pictavo-convert.desktop"), 0755u);
  EXPECT_TRUE(fs::exists(nemo / "pictavo-convert-003.nemo_action"));

  // Going from three items to one must remove the files of the dropped titles as well as rewrite
  // the one that stays.
  write_menu("\r\n/t/\r\n/p/\r\nJPG\r\n");
  ASSERT_TRUE(write_menu_files(error, place)) << error;
  EXPECT_TRUE(fs::exists(scripts / "JPG"));
  EXPECT_FALSE(fs::exists(scripts / "GIF"));
  EXPECT_FALSE(fs::exists(nemo / "pictavo-convert-003.nemo_action"));
  EXPECT_TRUE(fs::exists(nemo / "pictavo-convert-001.nemo_action"));

  // A missing menu file is not an error for the writer: it reports success and takes its earlier
  // files away.
  fs::remove(context_txt_path());
  ASSERT_TRUE(write_menu_files(error, place)) << error;
  EXPECT_FALSE(fs::exists(root_ / "data/kio/servicemenus/pictavo-convert.desktop"));
  EXPECT_FALSE(fs::exists(scripts / "JPG"));
  EXPECT_FALSE(fs::exists(nemo / "pictavo-convert-001.nemo_action"));
  EXPECT_TRUE(fs::exists(scripts / "mine.sh"));
  EXPECT_TRUE(fs::exists(nemo / "other.nemo_action"));
}

}  // namespace
}  // namespace pav::shellmenu
