// Placing finished files: links at the final name are replaced, never written through; nothing
// is left beside the final name on failure; long names fit; other file systems are copied to.
#include "engine/services/output_place.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pav::place_file;
using pav::platform::AtomicFile;

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::size_t entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

class OutputPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pav::test::unique_temp_dir("pav_output_place");
    fs::create_directories(root / "dest");
    write(root / "victim", "keep me");
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(OutputPlace, LinkAtTheFinalNameIsReplacedNotFollowed) {
  const fs::path final_name = root / "dest" / "out.png";
  fs::create_symlink(root / "victim", final_name);
  {
    AtomicFile out(final_name.string());
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(fs::path(out.temp_path()).parent_path(), final_name.parent_path());
    EXPECT_LE(fs::path(out.temp_path()).filename().string().size(), 16u);
    ASSERT_FALSE(out.write("new", 3));
    ASSERT_FALSE(out.commit());
  }
  EXPECT_FALSE(fs::is_symlink(final_name));
  EXPECT_EQ(read(final_name), "new");
  EXPECT_EQ(read(root / "victim"), "keep me");
  EXPECT_EQ(entries(root / "dest"), 1u);
}

TEST_F(OutputPlace, UncommittedFileIsRemovedAndTheOldResultStays) {
  const fs::path final_name = root / "dest" / "out.png";
  write(final_name, "old");
  {
    AtomicFile out(final_name.string());
    ASSERT_TRUE(out.ok());
    out.write("half", 4);
  }
  EXPECT_EQ(read(final_name), "old");
  EXPECT_EQ(entries(root / "dest"), 1u);
  AtomicFile moved(final_name.string());
  AtomicFile owner(std::move(moved));
  owner.abandon();
  EXPECT_EQ(entries(root / "dest"), 1u);
}

TEST_F(OutputPlace, CopyMoveAndLongNames) {
  // A final name of 250 bytes: the temporary name must not grow with it.
  const fs::path long_name = root / "dest" / (std::string(246, 'n') + ".png");
  write(root / "a", "A");
  ASSERT_FALSE(place_file((root / "a").string(), long_name.string(), true));
  EXPECT_EQ(read(long_name), "A");
  EXPECT_TRUE(fs::exists(root / "a"));
  // Moved on one file system: the source is gone.
  ASSERT_FALSE(place_file((root / "a").string(), (root / "dest" / "b").string(), false));
  EXPECT_FALSE(fs::exists(root / "a"));
  EXPECT_EQ(read(root / "dest" / "b"), "A");
  // A missing source or folder is an error, and leaves nothing behind.
  EXPECT_TRUE(place_file((root / "gone").string(), (root / "dest" / "c").string(), true));
  EXPECT_TRUE(place_file((root / "dest" / "b").string(), (root / "none" / "c").string(), true));
  EXPECT_EQ(entries(root / "dest"), 2u);
}

TEST_F(OutputPlace, OtherFileSystemIsCopiedThroughATemporaryName) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  const fs::path src = shm / ("pav_place_" + std::to_string(::getpid()));
  write(src, "bytes");
  const fs::path final_name = root / "dest" / "x";
  fs::create_symlink(root / "victim", final_name);
  ASSERT_FALSE(place_file(src.string(), final_name.string(), false));
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(read(final_name), "bytes");
  EXPECT_EQ(read(root / "victim"), "keep me");
}

}  // namespace
