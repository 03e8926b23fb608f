#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace pav::platform {
namespace {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pavhomeXXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("HOME", root_.c_str(), 1);
    setenv("TMPDIR", root_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_PICTURES_DIR");
    unsetenv("PICTAVO_COMMON_DIR");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(TempHome, FoldersFollowTheEnvironment) {
  EXPECT_EQ(user_settings_dir(), root_ / ".config" / "Pictavo8");
  EXPECT_EQ(common_data_dir(), root_ / ".local" / "share" / "Pictavo8");
  EXPECT_EQ(pictures_dir(), root_ / "Pictures");
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  setenv("PICTAVO_COMMON_DIR", "/x/common", 1);
  EXPECT_EQ(user_settings_dir(), fs::path("/x/cfg/Pictavo8"));
  EXPECT_EQ(common_data_dir(), fs::path("/x/common"));
}

TEST_F(TempHome, TempFolderIsPrivate) {
  fs::path t = user_temp_dir();
  struct stat st {};
  ASSERT_EQ(lstat(t.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(t.parent_path(), root_);
}

TEST_F(TempHome, TempFolderThatIsALinkIsRefused) {
  fs::path target = root_ / "elsewhere";
  fs::create_directory(target);
  fs::create_directory_symlink(target, root_ / ("Pictavo8-" + std::to_string(getuid())));
  EXPECT_THROW(user_temp_dir(), std::runtime_error);
}

TEST(SysInfo, CoresAndMemoryAreSane) {
  EXPECT_GE(logical_cores(), 1);
  EXPECT_GE(physical_cores(), 1);
  EXPECT_LE(physical_cores(), logical_cores());
  EXPECT_GT(total_memory(), 0u);
}

}  // namespace
}  // namespace pav::platform

#include "platform/sysinfo.h"

namespace pav::platform {
namespace {

TEST(OsDescription, NamesTheReleaseAndTheKernel) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)"},
      {"PRETTY_NAME='Fedora Linux 40'\r\n", "Fedora Linux 40 (6.1.0-18-amd64)"},
      {"PRETTY_NAME=Plain\n", "Plain (6.1.0-18-amd64)"},
      {"ID=unknown\n", "Linux (6.1.0-18-amd64)"},
      {"", "Linux (6.1.0-18-amd64)"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_description(c.text, "6.1.0-18-amd64"), c.want) << c.text;
  EXPECT_NE(os_description().find(" ("), std::string::npos);
}

}  // namespace
}  // namespace pav::platform
