/*
 * Runs the folder scan on a real directory tree, which is built before each test and deleted after
 * it. The scan hands over paths in batches through a callback and reports counts in a progress
 * object, which also carries the stop flag. The fixture's helper joins the batches and checks
 * their size, so the tests compare one ordered list of full paths.
 */
#include "gui/logic/folder_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;

// The byte count matters to the tests that filter by size.
void touch(const fs::path& p, std::size_t bytes = 1) { std::ofstream(p, std::ios::binary) << std::string(bytes, 'x'); }

// A tree with the entries a scan must leave out: a link back up, a FIFO, a socket, names the
// job list cannot carry, a link to a file (taken) and to a folder (not followed).
class FolderScan : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::unique_temp_dir("pav_scan");
    fs::create_directories(root_ / "sub" / "deeper");
    fs::create_directories(root_ / "Another");
    touch(root_ / "b.png", 10);
    touch(root_ / "A.jpg", 200);
    touch(root_ / ".h.png", 10);
    touch(root_ / "c.gif");
    touch(root_ / "line\nbreak.png");
    touch(root_ / "bad\xff.png");
    touch(root_ / "sub" / "z.png");
    touch(root_ / "sub" / "deeper" / "d.PNG");
    touch(root_ / "Another" / "x.txt");
    // The link resolves to the root itself, so a scan that followed it would never end.
    fs::create_symlink("..", root_ / "sub" / "loop");
    fs::create_symlink(root_ / "b.png", root_ / "sub" / "link.png");
    ASSERT_EQ(::mkfifo((root_ / "fifo.png").c_str(), 0600), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string sock = (root_ / "sock.png").string();
    // A socket path has a fixed maximum length. With a longer temporary path the socket is left
    // out and the tests run without it; the strict comparison keeps room for the closing zero.
    if (sock.size() < sizeof a.sun_path) {
      std::copy(sock.begin(), sock.end(), a.sun_path);
      ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::close(s);
  }
  // Links are removed as links, so the one to the root is not followed here either.
  void TearDown() override { fs::remove_all(root_); }

  // A null filter pointer means that no filters apply.
  std::vector<std::string> scan(const ScanFilters* f, ScanProgress& p, std::size_t batch = 256) {
    std::vector<std::string> out;
    int calls = 0;
    // The trailing slash must not show up doubled in the results, which are compared with paths
    // from r().
    scan_folder(root_.string() + "/", {f, batch}, p, [&](std::vector<std::string>&& b) {
      ++calls;
      EXPECT_LE(b.size(), batch);
      out.insert(out.end(), b.begin(), b.end());
    });
    EXPECT_GE(calls, out.empty() ? 0 : 1);
    return out;
  }
  std::string r(const std::string& rel) const { return (root_ / rel).string(); }

  fs::path root_;
};

TEST_F(FolderScan, FilesFirstSortedWithoutCaseThenSubfolders) {
  ScanProgress p;
  // A batch of 2 spreads the eight files over several callbacks, so order must also hold across
  // batches.
  const std::vector<std::string> got = scan(nullptr, p, 2);
  const std::vector<std::string> want = {r(".h.png"),       r("A.jpg"),          r("b.png"),
                                         r("c.gif"),        r("Another/x.txt"),  r("sub/link.png"),
                                         r("sub/z.png"),    r("sub/deeper/d.PNG")};
  EXPECT_EQ(got, want);
  EXPECT_EQ(p.added, static_cast<int>(want.size()));
  // Only the names with a line break and with the invalid byte count as refused; the FIFO and the
  // socket are passed over without being counted.
  EXPECT_EQ(p.refused, 2);
}

TEST_F(FolderScan, AdvancedFiltersAndSubfolderSwitch) {
  ScanFilters f;
  f.ext = "png";
  f.subfolders = false;
  ScanProgress p;
  EXPECT_EQ(scan(&f, p), (std::vector<std::string>{r(".h.png"), r("b.png")}));
  f.subfolders = true;
  f.more = true;
  f.more_size = 5;
  ScanProgress p2;
  // The limit of 5 drops the one-byte z.png and d.PNG, while link.png leads to the 10-byte b.png
  // and stays.
  EXPECT_EQ(scan(&f, p2), (std::vector<std::string>{r(".h.png"), r("b.png"), r("sub/link.png")}));
}

TEST_F(FolderScan, StopEndsTheScanAndMissingFoldersGiveNothing) {
  ScanProgress p;
  // Set before the start, the flag must keep even the first batch from arriving.
  p.stop = true;
  EXPECT_TRUE(scan(nullptr, p).empty());
  ScanProgress q;
  std::vector<std::string> none;
  // A folder that does not exist is no error: nothing is thrown and no path is delivered.
  scan_folder(r("nothing-here"), {}, q, [&](std::vector<std::string>&& b) { none = b; });
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace pav::gui
