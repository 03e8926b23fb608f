/*
 * Checks how a job's list file becomes the flat list of sources that gets converted.
 * build_job_list reads the lines, expands folders and archives, and keeps parallel arrays in which
 * one position describes one entry: its path, its display names, its numbering and its error.
 * Archives are unpacked below the temporary root, and cleanup_unpack_folders has to be given the
 * list afterwards to remove them. The last cases cover the folder and mask filters on plain path
 * strings, with no files behind them.
 */
#include "engine/core/source_list.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// For a symlink, data holds the link's target instead of file content.
struct Member {
  std::string name;
  std::string data;
  bool symlink = false;
};

// Member names go into the zip unchanged, so a case can store paths with .. or a leading slash.
// The ASSERT inside returns from this helper only; the calling test runs on.
void write_zip(const fs::path& zip, const std::vector<Member>& members) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, zip.c_str()), ARCHIVE_OK);
  for (const auto& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    if (m.symlink) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, m.data.c_str());
      archive_entry_set_perm(e, 0777);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      // The size has to be set before the header is written, since libarchive takes no more data
      // for an entry than its header declares.
      archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
    }
    archive_write_header(a, e);
    if (!m.symlink) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

class SourceList : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pav::test::unique_temp_dir("pav_source_list");
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    s.SetDefault();
    s.source_ext = "";
    s.read_subfolders = false;
    s.copy_if_same = false;
    // Unpacked members land under tmp. The cur folder is never created, as it only serves to
    // complete relative lines.
    in.temp_root = (root / "tmp").string();
    in.current_folder = (root / "cur").string();
  }
  // Writes the list as UTF-16LE, one source per line, and points the settings at it. A second call
  // in a test replaces the first list.
  void list_file(const std::vector<std::string>& lines) {
    const fs::path p = root / "job.txt";
    platform::write_text_file(p, lines, platform::TextEncoding::Utf16LE);
    s.use_file_list = p.string();
  }
  std::string r(const std::string& rel) { return (root / rel).string(); }
  fs::path root;
  TMainSettings s;
  SourceListInput in;
};

TEST_F(SourceList, FilesFoldersSubfoldersAndExtensionFilter) {
  touch(root / "d/a.JPG");
  touch(root / "d/b.png");
  touch(root / "d/c.gif");
  touch(root / "d/sub/e.jpg");
  touch(root / "one.bmp");
  s.source_ext = "jpg, PNG";
  list_file({r("one.bmp"), "", r("d"), "rel.tif", "http://example.com/x.png"});
  TJobList l = build_job_list(s, in);
  std::vector<std::string> got = l.source_files;
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], r("one.bmp"));  // a named file is taken whatever its extension
  // Directory iteration has no fixed order, so the two files found in d are sorted before
  // comparing.
  std::vector<std::string> folder(got.begin() + 1, got.begin() + 3);
  std::sort(folder.begin(), folder.end());
  EXPECT_EQ(folder, (std::vector<std::string>{r("d/a.JPG"), r("d/b.png")}));
  // A relative line is joined to current_folder and listed although no such file exists.
  EXPECT_EQ(got[3], r("cur/rel.tif"));
  EXPECT_EQ(got[4], "http://example.com/x.png");
  // The triple is position in the list, source number and entries from that source. Files found in
  // a folder each count as a source of their own, and the blank line uses up no number.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(l.file_index[i], (TFileIndex{int(i) + 1, int(i) + 1, 1}));

  s.read_subfolders = true;
  l = build_job_list(s, in);
  EXPECT_EQ(l.size(), 6u);
  EXPECT_NE(std::find(l.source_files.begin(), l.source_files.end(), r("d/sub/e.jpg")), l.source_files.end());
}

TEST_F(SourceList, ArchiveMembersGetTheirSourceNumberAndCount) {
  touch(root / "s1.png");
  touch(root / "s2.png");
  touch(root / "s3.png");
  touch(root / "s4.png");
  write_zip(root / "a.zip", {{"x/one.png", "1"}, {"x/two.png", "22"}, {"three.png", "333"}});
  list_file({r("s1.png"), r("s2.png"), r("s3.png"), r("s4.png"), r("a.zip"), r("s1.png")});
  TJobList l = build_job_list(s, in);
  // Four files, three archive members and s1.png again make 8; a source named twice stays in
  // twice.
  ASSERT_EQ(l.size(), 8u);
  for (int k = 0; k < 3; ++k) {
    // Members share source number 5 and the count 3 while their positions run 5, 6, 7. The file
    // after them is position 8 but source 6.
    EXPECT_EQ(l.file_index[4 + k], (TFileIndex{5 + k, 5, 3}));
    // The suffix " (a.zip)" is 8 characters long and tells the user which archive the member came
    // from.
    EXPECT_EQ(l.more1_source_files[4 + k].substr(l.more1_source_files[4 + k].size() - 8), " (a.zip)");
    // The second name places the member beside its archive, not in the temporary folder it was
    // unpacked to.
    EXPECT_EQ(fs::path(l.more_source_files[4 + k]).parent_path(), root);
    EXPECT_EQ(l.source_files[4 + k].rfind(in.temp_root, 0), 0u);  // unpacked into the job's folder
  }
  EXPECT_EQ(l.file_index[7], (TFileIndex{8, 6, 1}));
  const std::string member = l.source_files[4];
  cleanup_unpack_folders(l);
  EXPECT_FALSE(fs::exists(member));
  EXPECT_FALSE(fs::exists(fs::path(member).parent_path()));
  EXPECT_TRUE(fs::exists(root / "a.zip"));

  s.copy_if_same = true;  // then the archive is a plain entry
  l = build_job_list(s, in);
  EXPECT_EQ(l.size(), 6u);
}

TEST_F(SourceList, ArchivesCannotWriteOutsideTheirFolder) {
  write_zip(root / "evil.zip", {{"../../escape.png", "a"},
                                {"/abs/abs.png", "b"},
                                {"link.png", "/etc/passwd", true},
                                {"ok.png", "c"}});
  const fs::path out = root / "tmp/unpack";
  // Of the four members only ok.png may come out: the climbing path, the absolute path and the
  // symlink are dropped, and they do not stop the members after them.
  std::vector<std::string> made = unpack_archive((root / "evil.zip").string(), out.string(), {});
  std::vector<std::string> names;
  for (const auto& m : made) {
    EXPECT_EQ(fs::path(m).parent_path(), out);
    EXPECT_FALSE(fs::is_symlink(m));
    names.push_back(fs::path(m).filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ok.png"}));
  EXPECT_FALSE(fs::exists(root / "escape.png"));
  EXPECT_FALSE(fs::exists("/abs/abs.png"));

  UnpackLimits small;
  // The cap is on the running total: a.png brings it to 1, and the 5 bytes of b.png would make it
  // 6.
  small.max_total_bytes = 2;
  write_zip(root / "big.zip", {{"a.png", "1"}, {"b.png", "22222"}});
  std::string why;
  made = unpack_archive((root / "big.zip").string(), (root / "tmp/big").string(), small, &why);
  EXPECT_EQ(made.size(), 1u);  // the member past the cap is not left half written
  EXPECT_FALSE(fs::exists(root / "tmp/big/b.png"));
  EXPECT_NE(why.find("\"b.png\" and the members after it were not unpacked"), std::string::npos) << why;
  // The archive's entry in the job list carries the reason next to the member it gave.
  list_file({r("big.zip")});
  in.limits = small;
  TJobList l = build_job_list(s, in);
  // One entry for the unpacked a.png and one for the archive itself, which carries the error.
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l.entry_errors[0], "");
  EXPECT_EQ(l.source_files[1], r("big.zip"));
  EXPECT_EQ(l.entry_errors[1], why);
  // Position 2, source 1, and a count of 2 because the error entry is counted with the member.
  EXPECT_EQ(l.file_index[1], (TFileIndex{2, 1, 2}));
  cleanup_unpack_folders(l);
}

TEST_F(SourceList, ThreeDSourceMeansOneWorkerAndShapefileSides) {
  touch(root / "m.obj");
  touch(root / "roads.shp");
  list_file({r("m.obj"), r("roads.shp")});
  TJobList l = build_job_list(s, in);
  EXPECT_TRUE(l.one_worker);
  // Extensions compare without regard to case, and the .shp itself is not a side file.
  EXPECT_TRUE(is_shp_side_file("/x/roads.DBF"));
  EXPECT_FALSE(is_shp_side_file("/x/roads.shp"));
  // A side file belongs to a listed shapefile of the same base name; roads.dbf need not exist on
  // disk or be listed.
  EXPECT_TRUE(shp_found1(l, r("roads.dbf")));
  EXPECT_FALSE(shp_found1(l, r("rivers.dbf")));
}

// A plain pattern must match whole folder names, so temp does not match temperature. It may span
// several levels and ignores case, slashes around it make it a regular expression, and a blank one
// matches nothing.
TEST(Masks, FolderMatch) {
  EXPECT_TRUE(folder_match("/work/temp/a.png", "temp"));
  EXPECT_FALSE(folder_match("/work/temperature/a.png", "temp"));
  EXPECT_TRUE(folder_match("/work/x/y/a.png", "X/y"));
  EXPECT_TRUE(folder_match("/work/raw2024/a.png", "/raw\\d+/"));
  EXPECT_FALSE(folder_match("/work/temp/a.png", "  "));
}

TEST(Masks, WatchFilterLines) {
  // An empty result means the file passes; otherwise the result is the log line that says which
  // filter dropped it. An empty filter excludes nothing.
  EXPECT_EQ(watch_filter("/w/a.jpg", "*.jpg", "", ""), "");
  std::string l = watch_filter("/w/a.gif", "*.jpg", "", "");
  EXPECT_NE(l.find(" File: /w/a.gif was skipped (masks: *.jpg)\r\n"), std::string::npos) << l;
  l = watch_filter("/w/a.jpg", "", "a.*", "");
  EXPECT_NE(l.find("was skipped (exclude masks: a.*)"), std::string::npos);
  l = watch_filter("/w/temp/a.jpg", "", "", "temp");
  EXPECT_NE(l.find("was skipped (exclude subfolders: temp)"), std::string::npos);
}

}  // namespace
}  // namespace pav
