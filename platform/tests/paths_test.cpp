/*
 * Checks where settings, shared data, pictures and temporary files go, when a job's temporary
 * folder is accepted or replaced, and what is reported about the machine. The fixture points HOME
 * and TMPDIR at a new folder and clears the overriding variables before each of its tests, because
 * the environment is shared by the whole process. The folder functions then run against real
 * directories, links and modes on disk. The machine tests need no fixture and check relations or
 * shape, since the real values differ from host to host.
 */
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "platform/temp_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace pav::platform {
namespace {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/pavhomeXXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("HOME", root_.c_str(), 1);
    setenv("TMPDIR", root_.c_str(), 1);
    // A value left by the user's shell or by an earlier test would win over the defaults below
    // HOME.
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
  // The first variable names a base to which the product folder is added, the second names the
  // complete folder.
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  setenv("PICTAVO_COMMON_DIR", "/x/common", 1);
  EXPECT_EQ(user_settings_dir(), fs::path("/x/cfg/Pictavo8"));
  EXPECT_EQ(common_data_dir(), fs::path("/x/common"));
}

TEST_F(TempHome, TempFolderIsPrivate) {
  fs::path t = user_temp_dir();
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and report the mode of its target.
  ASSERT_EQ(lstat(t.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(t.parent_path(), root_);
}

TEST_F(TempHome, TempFolderThatIsALinkIsRefused) {
  fs::path target = root_ / "elsewhere";
  fs::create_directory(target);
  // The link takes the per-user name, "Pictavo8-" and the user number, before the function can
  // create a folder there.
  fs::create_directory_symlink(target, root_ / ("Pictavo8-" + std::to_string(getuid())));
  EXPECT_THROW(user_temp_dir(), std::runtime_error);
}

// Only a folder of ours, mode 0700 and no link, is used as it is; any other gives a fresh private
// folder of the job's own and the reason, and leaves the refused one as it was.
TEST_F(TempHome, JobTempFolderIsOursAloneOrAFreshOne) {
  const std::string mine = std::to_string(getuid());
  fs::create_directory(root_ / "elsewhere");
  struct Case {
    const char* what;
    // Runs when its case is reached, prepares the entry on disk and returns its path.
    std::function<fs::path()> make;
    const char* refused;  // "" when the folder is used
  };
  // The modes are set in a second call because create_directory is subject to the umask. The first
  // case leaves the parent "new" to be created as well.
  const Case cases[] = {
      {"missing: made private", [&] { return root_ / "new" / "temp"; }, ""},
      {"ours and private", [&] { fs::create_directory(root_ / "ok"); fs::permissions(root_ / "ok", fs::perms::owner_all); return root_ / "ok"; }, ""},
      {"open to others", [&] { fs::create_directory(root_ / "open"); fs::permissions(root_ / "open", fs::perms::all); return root_ / "open"; }, "others may enter it (mode 0777)"},
      {"ours, readable by others", [&] { fs::create_directory(root_ / "read"); fs::permissions(root_ / "read", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec); return root_ / "read"; }, "others may enter it (mode 0755)"},
      {"a link", [&] { fs::create_directory_symlink(root_ / "elsewhere", root_ / "link"); return root_ / "link"; }, "it is a link"},
      {"a file", [&] { std::ofstream(root_ / "file") << "x"; return root_ / "file"; }, "it is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path wanted = c.make();
    // The added slash must not change the outcome: the link still has to be seen as a link, and an
    // accepted folder comes back without the slash.
    const TJobTempFolder t = choose_job_temp_folder(wanted.string() + "/");
    EXPECT_EQ(t.refused, c.refused);
    // A fresh folder and a reason go together; neither may appear without the other.
    EXPECT_EQ(t.fresh, *c.refused != 0);
    struct stat st {};
    ASSERT_EQ(::lstat(t.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The wider mask also covers the set-id and sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    if (t.fresh) {
      // Inside a folder of ours that others may only read; beside it otherwise.
      EXPECT_EQ(fs::path(t.folder).parent_path(), wanted.filename() == "read" ? wanted : root_);
      // rfind with start 0 is a prefix test. The name carries the user and process numbers, then a
      // part that is not checked here.
      EXPECT_EQ(fs::path(t.folder).filename().string().rfind("Pictavo8-" + mine + "-" + std::to_string(getpid()) + "-", 0), 0u);
    } else {
      EXPECT_EQ(fs::path(t.folder), wanted);
    }
  }
  // Nothing was created through the link.
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  // Giving a folder to another user needs root, so this case is left out for other users.
  if (geteuid() == 0) {  // another user's folder
    fs::create_directory(root_ / "theirs");
    fs::permissions(root_ / "theirs", fs::perms::owner_all);
    ASSERT_EQ(::chown((root_ / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(choose_job_temp_folder((root_ / "theirs").string()).refused, "it belongs to another user");
  }
  // A fresh folder of a process that no longer runs goes with the next refusal.
  const fs::path orphan = root_ / ("Pictavo8-" + mine + "-4194000-abcdef");
  fs::create_directory(orphan);
  // "open" still has mode 0777 from the table, so this call refuses it again and clears up on the
  // way.
  choose_job_temp_folder((root_ / "open").string());
  EXPECT_FALSE(fs::exists(orphan));
}

TEST(SysInfo, CoresAndMemoryAreSane) {
  EXPECT_GE(logical_cores(), 1);
  EXPECT_GE(physical_cores(), 1);
  // A core may run several hardware threads, so the logical count can be the larger one.
  EXPECT_LE(physical_cores(), logical_cores());
  EXPECT_GT(total_memory(), 0u);
}

}  // namespace
}  // namespace pav::platform

#include "platform/sysinfo.h"

namespace pav::platform {
namespace {

// The PRETTY_NAME line wins over NAME, loses its single or double quotes and a trailing CR, and is
// followed by the kernel release in brackets. Without that line the name is plain "Linux".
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
  // The text for the running system varies, so just the opening bracket is looked for.
  EXPECT_NE(os_description().find(" ("), std::string::npos);
}

}  // namespace
}  // namespace pav::platform
