/*
 * Builds small archives on the spot, unpacks them and compares both the returned member list and
 * the real folder tree with what is expected. Most archives come from libarchive's writer through
 * a list of entries; the gzip and ARJ ones come from command-line programs. The fixture keeps
 * archives in a temporary root and unpacks into its subfolder "t", so a member that escapes shows
 * up beside it. Tests that unpack more than once delete "t" in between, since leftovers would
 * change the free names chosen and the trees compared.
 */
#include "engine/services/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/run_argv.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

enum class Kind { File, Dir, Symlink, Hardlink, Device };
// An aggregate, so a test can write {"a.png", "A"} for a plain file and add the kind or the zero
// count only where it matters.
struct Entry {
  std::string name;
  std::string data;  // content, or the target of a link
  Kind kind = Kind::File;
  std::uint64_t zeros = 0;  // a file of this many zero bytes instead of data
};

// An archive written by libarchive's writer in the named format ("zip", "tar", "7z").
void write_archive(const fs::path& file, const std::string& format, const std::vector<Entry>& entries) {
  struct archive* a = archive_write_new();
  if (format == "zip") archive_write_set_format_zip(a);
  else if (format == "7z") archive_write_set_format_7zip(a);
  else archive_write_set_format_pax_restricted(a);
  // ASSERT needs a function returning void, and a failure leaves this helper alone: the calling
  // test goes on without its archive.
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const auto& m : entries) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, 0644);
    switch (m.kind) {
      case Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        // The size goes into the header ahead of the content, so it must equal what the loop below
        // writes; a nonzero `zeros` wins over `data`.
        archive_entry_set_size(e, la_int64_t(m.zeros ? m.zeros : m.data.size()));
        break;
      case Kind::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
      case Kind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.data.c_str());
        break;
      case Kind::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.data.c_str());
        break;
      case Kind::Device:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdev(e, makedev(1, 3));
        break;
    }
    archive_write_header(a, e);
    // For links `data` is the target and has already been stored in the header, so only plain
    // files get a body.
    if (m.kind == Kind::File) {
      if (m.zeros) {
        // One block of 1 MiB is written again and again, so a member of 50 MiB takes 50 writes and
        // little memory; the last write is cut to what is left.
        const std::string block(1 << 20, '\0');
        for (std::uint64_t left = m.zeros; left > 0;) {
          const std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size()));
          archive_write_data(a, block.data(), n);
          left -= n;
        }
      } else {
        archive_write_data(a, m.data.data(), m.data.size());
      }
    }
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A file that cannot be opened reads as an empty string, so a missing member shows as a content
// mismatch.
std::string content(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every entry below `root`, as the file system has it (no link followed).
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms end the walk instead of throwing; a root that does not exist gives an
  // empty list.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The link test has to come first: is_directory and is_regular_file follow links, so a link to
    // a folder would otherwise be tagged "D:". Plain files get no tag.
    std::string tag = it->is_symlink() ? "L:" : it->is_directory() ? "D:" : it->is_regular_file() ? "" : "?:";
    out.push_back(tag + fs::relative(it->path(), root).string());
  }
  // Directory order is unspecified, so the list is sorted by bytes: upper case before lower, and
  // "b (2).png" before "b.png" because a space sorts below a dot.
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets an empty "t" under its own root, and `unpack` takes the archive's name relative
// to that root.
class ArchiveUnpack : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::unique_temp_dir("pav_archive_unpack");
    fs::remove_all(root);
    fs::create_directories(root / "t");
  }
  void TearDown() override { fs::remove_all(root); }
  TUnpackResult unpack(const std::string& archive, TUnpackLayout layout, UnpackLimits l = {}) {
    return unpack_archive((root / archive).string(), (root / "t").string(), l, layout);
  }
  fs::path root;
};

TEST_F(ArchiveUnpack, BothLayoutsKeepEveryMemberInNameOrder) {
  // The entries are out of order on purpose, and "b.png" occurs both at the root and in "c", which
  // forces a name clash once folders are dropped.
  write_archive(root / "a.zip", "zip",
                {{"b.png", "B"}, {"Sub/", "", Kind::Dir}, {"Sub/a.png", "SA"}, {"A.png", "A"}, {"c/b.png", "CB"}});
  TUnpackResult flat = unpack("a.zip", TUnpackLayout::Flat);
  EXPECT_EQ(flat.error, "");
  std::vector<std::string> names, data;
  for (const auto& m : flat.members) {
    names.push_back(m.name);
    data.push_back(content(m.path));
  }
  // Case ignored: "A.png" before "b.png" before "c/b.png"; the second "b.png" gets a free name.
  EXPECT_EQ(names, (std::vector<std::string>{"A.png", "b.png", "c/b.png", "Sub/a.png"}));
  EXPECT_EQ(data, (std::vector<std::string>{"A", "B", "CB", "SA"}));
  // Only an exact clash is renamed: "A.png" and "a.png" live side by side, while "c/b.png" lands
  // in "b (2).png". The member keeps its archive name, so its file has to be reached through
  // `path`.
  EXPECT_EQ(tree(root / "t"), (std::vector<std::string>{"A.png", "a.png", "b (2).png", "b.png"}));
  struct stat st {};
  ASSERT_EQ(::stat(flat.members[0].path.c_str(), &st), 0);
  // The archive stores mode 0644, so 0600 shows that the stored permissions are not taken over.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The folder itself goes too; the next unpack has to create it again.
  fs::remove_all(root / "t");
  TUnpackResult kept = unpack("a.zip", TUnpackLayout::Folders);
  EXPECT_EQ(tree(root / "t"),
            (std::vector<std::string>{"A.png", "D:Sub", "D:c", "Sub/a.png", "b.png", "c/b.png"}));
  EXPECT_EQ(kept.members.size(), 4u);
  const TUnpackedMember* b = find_member(kept, "B.PNG");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, "b.png");  // the root's member before the one in a folder
}

// Each refused entry breaks a different rule, and one good member at the end shows that refusals
// do not stop the run. Both layouts must agree on the outcome.
TEST_F(ArchiveUnpack, HostileMembersAreNeverMade) {
  // A real folder next to "t": were the link made and followed, "lnk/through.png" would be written
  // here. The link comes before that member in the archive for the same reason.
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  write_archive(root / "evil.tar", "tar",
                {{"../../x.png", "up"},
                 {"/tmp/pav_abs_member.png", "abs"},
                 {"a\\b.png", "bs"},
                 {"ctl\x01.png", "ctl"},
                 {std::string(256, 'n') + ".png", "long"},
                 {"lnk", outside.string(), Kind::Symlink},
                 {"lnk/through.png", "through"},
                 {"hard.png", "/etc/passwd", Kind::Hardlink},
                 {"null", "", Kind::Device},
                 {"ok.png", "ok"}});
  for (TUnpackLayout layout : {TUnpackLayout::Flat, TUnpackLayout::Folders}) {
    fs::remove_all(root / "t");
    TUnpackResult u = unpack("evil.tar", layout);
    std::vector<std::string> names;
    for (const auto& m : u.members) names.push_back(m.name);
    // The member "written through" the link lands in a plain folder of ours: the link never existed.
    EXPECT_EQ(names, (std::vector<std::string>{"lnk/through.png", "ok.png"}));
    // rfind with position 0 tests for a prefix, so each path must begin with the output folder.
    for (const auto& m : u.members) EXPECT_EQ(m.path.rfind((root / "t").string() + "/", 0), 0u) << m.path;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(root / "x.png"));
    EXPECT_FALSE(fs::exists("/tmp/pav_abs_member.png"));
    for (const auto& e : tree(root / "t")) EXPECT_NE(e.substr(0, 2), "L:") << e;
    // Ten entries less the two that are kept leave eight.
    EXPECT_GE(u.skipped.size(), 8u);
  }
  // Two dots count only as a whole path component: "a/../b" is refused even though it resolves to
  // a place inside, and dots within a name pass.
  EXPECT_EQ(unsafe_member_name("a/../b"), "climbs out of its folder");
  EXPECT_EQ(unsafe_member_name("a..b/c..d.png"), "");
}

TEST_F(ArchiveUnpack, LimitsHoldAgainstDeclaredAndActualSizes) {
  UnpackLimits l;
  // 10 << 20 is 10 MiB, against the 50 MiB that "zero.bin" declares.
  l.max_member_bytes = 10 << 20;
  write_archive(root / "big.zip", "zip", {{"a.png", "a"}, {"zero.bin", "", Kind::File, 50u << 20}, {"z.png", "z"}});
  TUnpackResult u = unpack("big.zip", TUnpackLayout::Flat, l);
  ASSERT_EQ(u.members.size(), 2u);
  EXPECT_EQ(u.members[1].name, "z.png");  // the member past the cap alone is left out
  // `error` is filled although two members were unpacked, so a message there does not mean an
  // empty result.
  EXPECT_NE(u.error.find("\"zero.bin\" is larger than 10 MiB"), std::string::npos) << u.error;
  EXPECT_FALSE(fs::exists(root / "t/zero.bin"));

  // A gzip stream declares no size: the bytes coming out are counted.
  ASSERT_EQ(test::run_argv({"sh", "-c", "head -c 20000000 /dev/zero | gzip -c > \"$0\"", (root / "z.bin.gz").string()}), 0);
  fs::remove_all(root / "t");
  // The stream expands to 20,000,000 bytes, past the cap of 10,485,760, so writing may already
  // have begun when the limit is met.
  u = unpack("z.bin.gz", TUnpackLayout::Flat, l);
  EXPECT_TRUE(u.members.empty());
  EXPECT_TRUE(fs::is_empty(root / "t"));  // no half member stays

  UnpackLimits few;
  // With ten members and a cap of three, the first three stay and the error tells of the rest.
  few.max_members = 3;
  std::vector<Entry> many;
  for (int i = 0; i < 10; ++i) many.push_back({"m" + std::to_string(i) + ".png", "x"});
  write_archive(root / "many.7z", "7z", many);
  fs::remove_all(root / "t");
  u = unpack("many.7z", TUnpackLayout::Flat, few);
  EXPECT_EQ(u.members.size(), 3u);
  EXPECT_NE(u.error.find("more than 3 members"), std::string::npos) << u.error;

  // Nested unpacks share one budget.
  UnpackLimits total;
  total.max_total_bytes = 3;
  // The budget outlives both calls. "aa" takes two of the three bytes and "bb" no longer fits, so
  // the first call yields one member; at most one byte is then left, so the second yields none.
  // With separate budgets each call would yield one.
  TUnpackBudget budget(total);
  write_archive(root / "two.zip", "zip", {{"a", "aa"}, {"b", "bb"}});
  fs::remove_all(root / "t");
  EXPECT_EQ(unpack_archive((root / "two.zip").string(), (root / "t/1").string(), total, TUnpackLayout::Flat, &budget)
                .members.size(),
            1u);
  EXPECT_EQ(unpack_archive((root / "two.zip").string(), (root / "t/2").string(), total, TUnpackLayout::Flat, &budget)
                .members.size(),
            0u);
}

TEST_F(ArchiveUnpack, ArjGoesThroughSevenZipWithItsListingChecked) {
  // arj builds the archive and 7zz unpacks it, so the test needs both.
  if (test::run_argv({"sh", "-c", "command -v arj >/dev/null && command -v 7zz >/dev/null"}) != 0)
    PAV_SKIP_WITHOUT_TOOL() << "needs arj and 7-Zip";
  fs::create_directories(root / "src/sub");
  std::ofstream(root / "src/one.png") << "1";
  std::ofstream(root / "src/sub/two.png") << "22";
  const auto arj = [&](const std::string& out, const std::vector<std::string>& files) {
    // After the script, the first argument becomes $0, the folder to enter, and the others become
    // "$@". Entering it first makes the stored names relative, as in "sub/two.png".
    std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && arj a -r \"$@\" >/dev/null", (root / "src").string(),
                                  (root / out).string()};
    argv.insert(argv.end(), files.begin(), files.end());
    return test::run_argv(argv);
  };
  ASSERT_EQ(arj("a.arj", {"one.png", "sub/two.png"}), 0);
  TUnpackResult u = unpack("a.arj", TUnpackLayout::Folders);
  EXPECT_EQ(u.error, "");
  ASSERT_EQ(u.members.size(), 2u);
  EXPECT_EQ(u.members[1].name, "sub/two.png");
  EXPECT_EQ(content(u.members[1].path), "22");
  EXPECT_EQ(tree(root / "t"), (std::vector<std::string>{"D:sub", "one.png", "sub/two.png"}));

  // Over the limits the archive is not unpacked at all.
  UnpackLimits l;
  // The files hold 1 and 2 bytes, so their sum of 3 is over the limit though either would fit
  // alone.
  l.max_total_bytes = 2;
  fs::remove_all(root / "t");
  u = unpack("a.arj", TUnpackLayout::Flat, l);
  EXPECT_TRUE(u.members.empty());
  EXPECT_TRUE(fs::is_empty(root / "t"));

  // A stored name patched to climb out (its header no longer matches its check sum): nothing
  // of that archive is written anywhere.
  std::string bytes = content((root / "a.arj").string());
  const std::size_t at = bytes.find("sub/two.png");
  ASSERT_NE(at, std::string::npos);
  // Four bytes replace four, so "sub/two.png" becomes "../.two.png" and nothing after it moves.
  // That name would land beside "t" as ".two.png".
  bytes.replace(at, 4, "../.");
  std::ofstream(root / "evil.arj", std::ios::binary) << bytes;
  fs::remove_all(root / "t");
  u = unpack("evil.arj", TUnpackLayout::Folders);
  EXPECT_TRUE(u.members.empty());
  EXPECT_FALSE(fs::exists(root / "two.png"));
  EXPECT_FALSE(fs::exists(root / ".two.png"));
}

// The path is copied out of the inner block because it is checked after the folder object is gone.
// It ends in a slash, so names can be appended directly.
TEST_F(ArchiveUnpack, FolderGoesWithItsContent) {
  std::string p;
  {
    TUnpackFolder t;
    p = t.path();
    ASSERT_FALSE(p.empty());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nested content makes sure that removal is recursive; a plain rmdir would fail here.
    fs::create_directories(p + "a/b");
    std::ofstream(p + "a/b/c") << "x";
  }
  EXPECT_FALSE(fs::exists(p));
}

}  // namespace
}  // namespace pav
