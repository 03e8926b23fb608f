/*
 * Covers the GUI's helper functions for numbers, texts, files, action lines, browser lookup and
 * unique names. The pure functions are checked against literal values, while the file tests share
 * a fixture that gives each test its own temporary folder. The browser test also changes
 * environment variables of the whole process and therefore has to put PATH back before it ends.
 * The last test calls the name generator from several threads at once.
 */
#include "gui/logic/utilities.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "gui/logic/context_files.h"
#include "gui/logic/gui_paths.h"
#include "tests/support/temp_dir.h"

namespace pav::gui {
namespace {

TEST(Numbers, PositiveFloat) {
  struct Case {
    const char* text;
    float value;
    bool valid;
  } cases[] = {{"2,5", 2.5f, true}, {"2.5", 2.5f, true}, {"3.", 3.0f, true}, {" 7 ", 7.0f, true},
               {"-1", 1.0f, false}, {"0", 1.0f, false}, {"abc", 1.0f, false}, {"", 1.0f, false},
               {"1,2,3", 1.0f, false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so the check fails if the function leaves it
    // unwritten. Text that is refused yields 1, not 0.
    bool valid = !c.valid;
    EXPECT_FLOAT_EQ(str_to_positive_float(c.text, valid), c.value) << c.text;
    EXPECT_EQ(valid, c.valid) << c.text;
  }
  EXPECT_EQ(str_to_int_or_zero("42"), 42);
  EXPECT_EQ(str_to_int_or_zero("4x"), 0);
  // The width is a minimum: 123456 is longer than five digits and is not cut.
  EXPECT_EQ(zero_pad(7, 5), "00007");
  EXPECT_EQ(zero_pad(123456, 5), "123456");
}

TEST(Numbers, ShortText) {
  EXPECT_EQ(float_to_short_text(1.0 / 3), "0.3333");
  EXPECT_EQ(float_to_short_text(0.7), "0.7");
  EXPECT_EQ(float_to_short_text(-0.5), "-0.5");
  EXPECT_EQ(float_to_short_text(2), "2.0");
  EXPECT_EQ(float_to_short_text(2.125), "2.125");
  // Digits after the fourth decimal are dropped, not rounded; rounding would give 3.0 here. A
  // whole number still keeps one decimal, as in 2.0.
  EXPECT_EQ(float_to_short_text(2.99999), "2.9999");
}

TEST(Texts, RgbStripShortenHex) {
  // Starting at 9 shows that every channel is written. 300 is limited to 255 and the unreadable x
  // becomes 0.
  std::uint8_t r = 9, g = 9, b = 9;
  parse_rgb_text("rgb(300, x, 12)", r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 12}));
  // The prefix is matched in lower case, so this text counts as unreadable and clears all three
  // channels.
  parse_rgb_text("RGB(1,2,3)", r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(strip_file_name_chars("  a/b\\c:d*e?f\"g<h>i|j(k)[l]{m}$n!o`p#q'r+s~t;u  "), "abcdefghijklmnopqrstu");

  const std::string fifty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
  // The three dots count towards the limit: 8 letters + 3 dots + 9 letters = 20. At a limit of 3
  // there is no room for dots and the text is simply cut.
  EXPECT_EQ(shorten_middle(fifty, 20), "abcdefgh...PQRSTUVWX");
  EXPECT_EQ(shorten_middle("short", 20), "short");
  EXPECT_EQ(shorten_middle(fifty, 3), "abc");
  EXPECT_EQ(shorten_middle(fifty, 4), "a...");
  // Code points, not bytes: nine two-byte letters cut to seven.
  EXPECT_EQ(shorten_middle("äöüäöüäöü", 7), "äö...öü");

  // Two bytes per character with the low byte first: B is 0x42 and becomes 4200.
  EXPECT_EQ(hex_of_text("Bob"), "42006F006200");
  EXPECT_EQ(hex_of_text("A"), "4100");
  EXPECT_EQ(hex_of_text("ü"), "FC00");
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::unique_temp_dir("pav_gui_files"); }
  void TearDown() override { fs::remove_all(dir); }
  void make(const fs::path& p, std::size_t size) {
    // Parent folders are created on demand, so tests can name nested paths directly. The temporary
    // stream closes at the end of its statement, so the size on disk is final when make returns.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(size, 'x');
  }
  fs::path dir;
};

TEST_F(Files, SizeTexts) {
  make(dir / "b", 1000);
  make(dir / "k", 1536);
  // 3 * 1024 * 1024 / 2 is 1572864 bytes, exactly 1.5 MB. Units step by 1024, which is why 1000
  // bytes stay in bytes.
  make(dir / "m", 3 * 1024 * 1024 / 2);
  EXPECT_EQ(file_size_text(dir / "b", '.'), "1000 Bytes");
  EXPECT_EQ(file_size_text(dir / "k", ','), "1,5 KB");
  EXPECT_EQ(file_size_text(dir / "k", '.'), "1.5 KB");
  EXPECT_EQ(file_size_text(dir / "m", '.'), "1.5 MB");
  EXPECT_EQ(file_size_text(dir / "missing", '.'), "");
  // A sparse file of 2 GiB costs no disk.
  const fs::path big = dir / "big";
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 2 GiB is 2147483648, one more than a signed 32-bit integer can hold, so this also catches
  // sizes narrowed on the way.
  ASSERT_EQ(::ftruncate(fd, 2LL << 30), 0);
  ::close(fd);
  EXPECT_EQ(file_size_text(big, '.'), "2.0 GB");
  EXPECT_EQ(get_file_size(big), 2LL << 30);
}

TEST_F(Files, Folders) {
  make(dir / "src" / "a.tif", 3);
  make(dir / "src" / "B.TIF", 3);
  make(dir / "src" / "c.tiff", 3);
  make(dir / "src" / "sub" / "d.txt", 5);
  fs::create_directory_symlink(dir / "src" / "sub", dir / "src" / "link");
  // The extension is compared without regard to case, so a.tif and B.TIF count, but c.tiff does
  // not.
  EXPECT_EQ(count_tif_files(dir / "src"), 2);
  EXPECT_FALSE(has_tif_files(dir / "src" / "sub"));

  fs::create_directories(dir / "target");
  // The source folder itself is placed below the target, as target/src, and a link inside is
  // copied as a link instead of being followed.
  ASSERT_TRUE(copy_folder(dir / "src", dir / "target"));
  EXPECT_TRUE(fs::exists(dir / "target" / "src" / "sub" / "d.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "target" / "src" / "link"));
  EXPECT_FALSE(copy_folder(dir / "missing", dir / "target"));

  EXPECT_TRUE(rename_entry(dir / "src" / "a.tif", "e.tif"));
  EXPECT_TRUE(fs::exists(dir / "src" / "e.tif"));
  // The new name must be a bare file name; a path that would move the entry to another folder is
  // refused.
  EXPECT_FALSE(rename_entry(dir / "src" / "e.tif", "../out.tif"));

  // Deleting a tree removes a link inside it, never what it points to.
  make(dir / "keep" / "k.txt", 1);
  fs::create_directory_symlink(dir / "keep", dir / "target" / "src" / "outside");
  // Emptying keeps the folder itself, while delete_folder_tree removes it too. Deleting again once
  // it is gone returns 0 instead of 1.
  EXPECT_EQ(empty_folder(dir / "target"), 1);
  EXPECT_TRUE(fs::is_empty(dir / "target"));
  EXPECT_EQ(delete_folder_tree(dir / "target"), 1);
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_TRUE(fs::exists(dir / "keep" / "k.txt"));
  EXPECT_EQ(delete_folder_tree(dir / "target"), 0);
}

TEST(ActionLines, GuiParserKeepsEscapedSemicolons) {
  // 59 is the character code of the semicolon. The parser leaves this escape undecoded, so only
  // the real semicolon splits the arguments and the count is 2.
  const Script_com c = parse_command_keep_chr59("text_watermark(a\\chr59\\b;12)");
  EXPECT_EQ(c.com_name, "text_watermark");
  ASSERT_EQ(c.com_count, 2);
  EXPECT_EQ(c.com_args[0], "a\\chr59\\b");
  EXPECT_EQ(c.com_args[1], "12");
}

TEST(DisplayNames, Table) {
  // Commands without a display name of their own, such as Foo and stylize2, come back exactly as
  // given.
  const std::pair<const char*, const char*> cases[] = {
      {"CHANGE_TO_256", "Color Depth"}, {"Resize2", "Resize"}, {"auto_rotate", "Auto Rotate"},
      {"ripple_triangle", "Ripple Triangle"}, {"hls", "Hue/Saturation"}, {"stylize2", "stylize2"},
      {"Foo", "Foo"}, {"square", "Auto Square"}};
  for (const auto& [command, name] : cases) EXPECT_EQ(action_display_name(command), name) << command;
}

// Browser lookup follows the desktop's own files, as xdg-settings writes them.
TEST_F(Files, DefaultBrowserFromMimeApps) {
  make(dir / "bin" / "mybrowser", 1);
  // A newly written file has no execute permission, and the lookup has to find a program here.
  fs::permissions(dir / "bin" / "mybrowser", fs::perms::owner_all);
  std::ofstream(dir / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/http=my.desktop;other.desktop;\n";
  fs::create_directories(dir / "data" / "applications");
  std::ofstream(dir / "data" / "applications" / "my.desktop")
      << "[Desktop Entry]\nName=My\nExec=mybrowser %u\n";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // Copied into a string because the pointer from getenv may become invalid once setenv replaces
  // the value.
  const std::string old_path = getenv("PATH");
  // With only this folder on PATH, a browser installed on the machine cannot be found instead. The
  // expected path drops the %u of the Exec line.
  setenv("PATH", (dir / "bin").c_str(), 1);
  EXPECT_EQ(default_browser_path(), (dir / "bin" / "mybrowser").string());
  // Opening the file again truncates it, so the handler entry is gone while my.desktop still
  // exists.
  std::ofstream(dir / "mimeapps.list") << "[Default Applications]\n";
  EXPECT_EQ(default_browser_path(), "");
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace pav::gui

namespace pav::gui {
namespace {

TEST(Names, UniqueAcrossThreads) {
  constexpr int kThreads = 8, kEach = 10000;
  // Sized before any thread starts, and each thread appends only to its own vector, so the test
  // needs no lock; a clash can only come from make_unique_name.
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) names[t].push_back(make_unique_name());
    });
  for (std::thread& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& v : names) all.insert(v.begin(), v.end());
  // The set drops duplicates, so a single repeated name would leave fewer than 8 * 10000 = 80000
  // entries.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(all.begin()->rfind("qvp", 0), 0u);
}

}  // namespace
}  // namespace pav::gui
