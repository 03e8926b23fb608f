#include "engine/services/temp_names.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace pav {
namespace {

// A private temporary folder as the engine's, so that nothing of the machine is touched.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pav_temp_test_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root = tmpl;
    set_engine_temp_folder(root.string());
  }
  void TearDown() override {
    set_engine_temp_folder("");
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  static void touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }
  // Moves the last-modification time back by the given number of hours (links themselves).
  static void age(const fs::path& p, int hours) {
    timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= static_cast<time_t>(hours) * 3600;
    t[1] = t[0];
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
  }
  fs::path root;
};

TEST_F(TempFolder, NameShape) {
  const std::string name = make_temp_name();
  const std::string prefix = root.string() + "/qvp" + std::to_string(getpid()) + "_" + std::to_string(gettid());
  ASSERT_EQ(name.substr(0, prefix.size()), prefix);
  // Nine time digits "hhmmsszzz", then "_" and a counter only when this thread asked twice in one millisecond.
  const std::string tail = name.substr(prefix.size());
  ASSERT_GE(tail.size(), 9u) << name;
  for (size_t i = 0; i < 9; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(tail[i]))) << name;
  EXPECT_LT(std::stoi(tail.substr(0, 2)), 24);
  EXPECT_LT(std::stoi(tail.substr(2, 2)), 60);
  EXPECT_LT(std::stoi(tail.substr(4, 2)), 61);
  EXPECT_TRUE(tail.size() == 9 || tail[9] == '_') << name;
  // Two names in a row on one thread differ.
  EXPECT_NE(make_temp_name(), make_temp_name());
  // A trailing separator on the folder is not doubled.
  set_engine_temp_folder(root.string() + "/");
  EXPECT_EQ(make_temp_name().substr(0, prefix.size()), prefix);
}

TEST_F(TempFolder, DefaultIsThePrivateUserFolder) {
  set_engine_temp_folder("");
  const std::string old = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  setenv("TMPDIR", root.c_str(), 1);
  const std::string folder = engine_temp_folder();
  if (old.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", old.c_str(), 1);
  // The default is made once per process; wherever it is, it is ours and private.
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempFolder, EightThreadsThousandNamesAllDistinct) {
  constexpr int kThreads = 8;
  constexpr int kNames = 1000;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&names, t] {
      names[t].reserve(kNames);
      for (int i = 0; i < kNames; ++i) names[t].push_back(make_temp_name());
    });
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& v : names) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kNames));
}

TEST_F(TempFolder, CleanTempTreeDeletesOnlyCleanableNames) {
  const fs::path work = root / "work";
  fs::create_directories(work / "sub" / "qvpinner");
  for (const char* n : {"qvp1.tif", "0002.png", "file0001.tif", "keep.txt", "file1.txt"}) touch(work / n);
  touch(work / "sub" / "qvp2.tif");
  touch(work / "sub" / "keep2.txt");
  touch(work / "sub" / "qvpinner" / "qvp3.tif");
  // Read-only and hidden files go all the same.
  touch(work / "qvpro.tif");
  fs::permissions(work / "qvpro.tif", fs::perms::owner_read, fs::perm_options::replace);
  touch(work / "sub" / ".hidden");
  fs::create_directory(work / ".qvphidden_parent");
  touch(work / ".qvphidden_parent" / "qvp4.tif");
  // A link to a folder outside is removed as an entry if its name is cleanable, never walked.
  const fs::path outside = root / "outside";
  fs::create_directory(outside);
  touch(outside / "qvp_outside.tif");
  fs::create_directory_symlink(outside, work / "qvplink");
  fs::create_directory_symlink(outside, work / "sub" / "link_keep");

  EXPECT_TRUE(clean_temp_tree(work));
  EXPECT_FALSE(fs::exists(work / "qvp1.tif"));
  EXPECT_FALSE(fs::exists(work / "0002.png"));
  EXPECT_FALSE(fs::exists(work / "file0001.tif"));
  EXPECT_FALSE(fs::exists(work / "qvpro.tif"));
  EXPECT_TRUE(fs::exists(work / "keep.txt"));
  EXPECT_TRUE(fs::exists(work / "file1.txt"));
  EXPECT_FALSE(fs::exists(work / "sub" / "qvp2.tif"));
  EXPECT_TRUE(fs::exists(work / "sub" / "keep2.txt"));
  EXPECT_TRUE(fs::exists(work / "sub" / ".hidden"));
  EXPECT_FALSE(fs::exists(work / "sub" / "qvpinner"));  // emptied and named qvp
  EXPECT_FALSE(fs::exists(work / ".qvphidden_parent" / "qvp4.tif"));
  EXPECT_TRUE(fs::exists(work / ".qvphidden_parent"));  // its name does not start with qvp
  EXPECT_FALSE(fs::exists(fs::symlink_status(work / "qvplink")));
  EXPECT_TRUE(fs::is_symlink(work / "sub" / "link_keep"));
  EXPECT_TRUE(fs::exists(outside / "qvp_outside.tif"));
  EXPECT_TRUE(fs::exists(work));  // not named qvp

  const fs::path own = root / "qvpjob";
  fs::create_directory(own);
  touch(own / "qvpx.tif");
  clean_temp_tree(own.string() + "/");
  EXPECT_FALSE(fs::exists(own));
}

TEST_F(TempFolder, DeleteTreeRemovesEverythingButNeverFollowsLinks) {
  const fs::path outside = root / "outside";
  fs::create_directory(outside);
  touch(outside / "precious.txt");
  const fs::path tree = root / "tree";
  fs::create_directories(tree / "a" / "b");
  touch(tree / "a" / "b" / "f.txt");
  touch(tree / "g.txt");
  fs::create_directory_symlink(outside, tree / "a" / "link");
  fs::create_symlink(outside / "precious.txt", tree / "filelink");
  fs::create_directories(tree / "ro" / "inner");
  touch(tree / "ro" / "inner" / "x");
  fs::permissions(tree / "ro" / "inner", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);

  EXPECT_TRUE(delete_tree(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));

  // The tree given as a link: the link goes, not what it points to.
  fs::create_directory_symlink(outside, root / "qvplink");
  delete_tree(root / "qvplink");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "qvplink")));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
  EXPECT_TRUE(delete_tree(root / "missing"));
}

TEST_F(TempFolder, CleanOldTempTouchesOnlyOurOwnOldEntries) {
  const fs::path outside = root / "outside";
  fs::create_directory(outside);
  touch(outside / "precious.txt");
  age(outside / "precious.txt", 24 * 10);

  touch(root / "qvp_old.tif");
  age(root / "qvp_old.tif", 72);  // 3 whole days: goes
  touch(root / "qvp_young.tif");
  age(root / "qvp_young.tif", 71);  // 2 days and 23 hours: stays
  touch(root / "x123");
  age(root / "x123", 24 * 30);  // other naming: stays whatever its age
  fs::create_directories(root / "qvp_olddir" / "deep");
  touch(root / "qvp_olddir" / "deep" / "keep_name_inside.txt");
  age(root / "qvp_olddir" / "deep" / "keep_name_inside.txt", 24 * 4);
  age(root / "qvp_olddir" / "deep", 24 * 4);
  age(root / "qvp_olddir", 24 * 5);
  // An old folder holding a file still in use stays.
  fs::create_directories(root / "qvp_busydir");
  touch(root / "qvp_busydir" / "written_now.tif");
  age(root / "qvp_busydir", 24 * 5);
  fs::create_directory_symlink(outside, root / "qvp_oldlink");
  age(root / "qvp_oldlink", 24 * 5);
  fs::create_directories(root / "nested" / "qvp_deep_old");
  age(root / "nested" / "qvp_deep_old", 24 * 5);  // not directly in the folder: stays

  clean_old_temp();
  EXPECT_FALSE(fs::exists(root / "qvp_old.tif"));
  EXPECT_TRUE(fs::exists(root / "qvp_young.tif"));
  EXPECT_TRUE(fs::exists(root / "x123"));
  EXPECT_FALSE(fs::exists(root / "qvp_olddir"));
  EXPECT_TRUE(fs::exists(root / "qvp_busydir" / "written_now.tif"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "qvp_oldlink")));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
  EXPECT_TRUE(fs::exists(root / "nested" / "qvp_deep_old"));
}

// A process's own entries, and those of processes that no longer run, go by the process id in
// their names; living processes' entries and other names stay.
TEST_F(TempFolder, OwnAndOrphanedEntriesGoByTheirProcess) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string me = std::to_string(getpid()), gone = std::to_string(dead);
  touch(root / ("qvp" + me + "_1200000.tif"));
  fs::create_directories(root / ("qvp" + me + "_1200001") / "deep");
  touch(root / ("qvp" + me + "_1200001") / "deep" / "page.tif");
  touch(root / ("qvp" + gone + "_1200002.ppm"));
  fs::create_directories(root / ("qvp_unpack_" + gone + "_1"));
  touch(root / "qvp1_1200003.tif");  // init's: always runs
  touch(root / ("x" + me + "_1200004.tif"));
  // A file the dead process was still writing, hidden beside its name.
  touch(root / (".qvp" + gone + "_1200005.png.qvpA1b2C3"));
  touch(root / (".qvp1_1200006.png.qvpA1b2C3"));

  platform::clean_own_temp();
  EXPECT_FALSE(fs::exists(root / ("qvp" + me + "_1200000.tif")));
  EXPECT_FALSE(fs::exists(root / ("qvp" + me + "_1200001")));
  EXPECT_TRUE(fs::exists(root / ("qvp" + gone + "_1200002.ppm")));

  clean_orphaned_temp(root);
  EXPECT_FALSE(fs::exists(root / ("qvp" + gone + "_1200002.ppm")));
  EXPECT_FALSE(fs::exists(root / ("qvp_unpack_" + gone + "_1")));
  EXPECT_TRUE(fs::exists(root / "qvp1_1200003.tif"));
  EXPECT_TRUE(fs::exists(root / ("x" + me + "_1200004.tif")));
  EXPECT_FALSE(fs::exists(root / (".qvp" + gone + "_1200005.png.qvpA1b2C3")));
  EXPECT_TRUE(fs::exists(root / ".qvp1_1200006.png.qvpA1b2C3"));
}

TEST_F(TempFolder, FileSizes) {
  const fs::path f = root / "size.bin";
  const auto write = [&](std::uintmax_t n) {
    std::ofstream(f, std::ios::binary | std::ios::trunc);
    fs::resize_file(f, n);
  };
  write(2621440);  // 2.5 MiB: to the even 2
  EXPECT_EQ(get_file_size(f), 2621440);
  EXPECT_EQ(file_size_mb(f), 2);
  write(3670016);  // 3.5 MiB: to the even 4
  EXPECT_EQ(file_size_mb(f), 4);
  write(1048576 + 524289);  // just above a half
  EXPECT_EQ(file_size_mb(f), 2);
  EXPECT_EQ(get_file_size(root / "none"), 0);
  EXPECT_EQ(file_size_mb(root / "none"), 0);
}

TEST(SpecialFolders, FollowTheEnvironment) {
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/nonexistent/home", 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_PICTURES_DIR");
  unsetenv("PICTAVO_COMMON_DIR");
  EXPECT_EQ(get_special_folder_nospace(26), "/nonexistent/home/.config/");
  EXPECT_EQ(get_special_folder_nospace(28), "/nonexistent/home/.local/share/");
  EXPECT_EQ(get_special_folder_nospace(35), "/nonexistent/home/.local/share/");
  EXPECT_EQ(get_special_folder_nospace(39), "/nonexistent/home/Pictures/");
  EXPECT_EQ(get_special_folder_nospace(5), "");
  EXPECT_EQ(get_fonts_folder(), "/nonexistent/home/.local/share/fonts");
  if (home.empty()) unsetenv("HOME"); else setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace pav
