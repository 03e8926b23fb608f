/*
 * Checks the rules behind the file list with tables of inputs and expected results. Names and
 * sizes are tested against scan filters, whose byte limits come from typed text, with -1 meaning
 * no limit. Other tests cover the texts shown for sizes and extensions, which paths fit a job
 * list, and how drops and selection bands map to item indexes. The last test writes path lists to
 * a temporary folder and reads them back byte for byte.
 */
#include "gui/logic/file_list_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "formats/format_catalog.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;

// Case and spaces around list entries are ignored, and a blank list sets no condition. Only the
// part after the last dot counts, so a.tar.gz is a gz file, and it must match in full: jpg does
// not take x.jpeg. A dash stands for names without an extension. When both lists name an
// extension, the excluded one wins.
TEST(FileListFilters, Extensions) {
  struct C {
    const char *name, *included, *excluded;
    bool pass;
  };
  const C cases[] = {
      {"a.jpg", "jpg, PNG", "", true},   {"b.png", "jpg, PNG", "", true},  {"c.gif", "jpg, PNG", "", false},
      {"a.jpg", "", "png", true},        {"b.png", "", "png", false},      {"c.gif", "", " ", true},
      {"B.PNG", " ", "", true},          {"README", "-", "", true},        {"README", "jpg", "", false},
      {"a.tar.gz", "gz", "", true},      {"a.jpg", "jpg", "JPG", false},   {"x.jpeg", "jpg", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extension_passes(c.name, c.included, c.excluded), c.pass) << c.name << " [" << c.included << "] ["
                                                                          << c.excluded << "]";
}

TEST(FileListFilters, MasksAndSizes) {
  // One list mixes wildcards, matched without regard to case, and regular expressions between
  // slashes. The expression needs at least one digit, which is why scan.tif fails.
  const std::string masks = "*.PDF, /^scan\\d+\\.tif$/";
  EXPECT_TRUE(mask_passes("x.pdf", masks));
  EXPECT_TRUE(mask_passes("scan12.tif", masks));
  EXPECT_FALSE(mask_passes("scan.tif", masks));
  EXPECT_FALSE(mask_passes("x.png", masks));
  EXPECT_TRUE(mask_passes("y.png", "/(/, *.png"));  // the broken expression matches nothing
  EXPECT_FALSE(mask_passes("y.jpg", "/(/, *.png"));
  EXPECT_TRUE(mask_passes("anything", "  "));

  ScanFilters f;
  f.more = true;
  f.more_size = 100;
  // The limit itself is outside: 101 passes and 100 does not.
  EXPECT_TRUE(filters_pass(f, "a", 101));
  EXPECT_FALSE(filters_pass(f, "a", 100));
  f.more = false;  // a limit that is switched off does not count
  EXPECT_TRUE(filters_pass(f, "a", 1));
  f.more = true;
  // This is what size_limit_bytes returns for unusable text, so a bad entry switches the limit off
  // instead of hiding files.
  f.more_size = -1;
  EXPECT_TRUE(filters_pass(f, "a", 1));
  f = {};
  f.more = true;
  f.more_size = size_limit_bytes("2", 3);
  // 2 GB is 2147483648 bytes, one more than a signed 32-bit number can hold.
  EXPECT_TRUE(filters_pass(f, "big", 3LL << 30));  // limits of 2 Gb and more are 64-bit
  EXPECT_FALSE(filters_pass(f, "big", 2LL << 30));
  f = {};
  f.less = true;
  f.less_size = 10;
  f.ext = "png";
  // All conditions must hold together: the 9-byte png passes, the 10-byte one fails on size and
  // the jpg on its extension.
  EXPECT_TRUE(filters_pass(f, "a.png", 9));
  EXPECT_FALSE(filters_pass(f, "a.png", 10));
  EXPECT_FALSE(filters_pass(f, "a.jpg", 9));
}

TEST(FileListFilters, SizeFieldsInBytes) {
  struct C {
    const char* text;
    int unit;
    long long bytes;
  };
  // The unit is a power of 1024, so "3" with unit 3 is 3 * 1024^3 = 3221225472. Fractions,
  // negatives and empty text give -1. So does overflow, whether in the number itself or only after
  // scaling: 9000000000 fits in 64 bits, but times 2^30 it is about 9.7e18, above the limit of
  // about 9.2e18.
  const C cases[] = {{"2", 2, 2097152},   {"x", 2, -1},          {"", 0, -1},         {"100", 0, 100},
                     {"3", 3, 3221225472}, {" 7 ", 1, 7168},      {"1.5", 2, -1},      {"-3", 0, -1},
                     {"99999999999999999999", 0, -1},            {"9000000000", 3, -1}};
  for (const auto& c : cases) EXPECT_EQ(size_limit_bytes(c.text, c.unit), c.bytes) << c.text << " " << c.unit;
}

TEST(FileListFilters, AddFilesDialogFiltersFromTheCatalogue) {
  const std::vector<std::string> f = add_files_filters();
  // Stops the test before front() and back() could be called on an empty list.
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(f.front().rfind("All supported pictures and documents (*.", 0), 0u) << f.front();
  EXPECT_EQ(f.back(), "All files (*)");
  // Returns the patterns between the brackets of the named filter, or an empty string if there is
  // none. The added space at each end lets a search for " *.png " match whole patterns, including
  // the first and the last.
  auto filter = [&](const std::string& name) {
    for (const std::string& x : f)
      if (x.rfind(name + " (", 0) == 0) return " " + x.substr(name.size() + 2, x.size() - name.size() - 3) + " ";
    return std::string();
  };
  const std::string all = filter("All supported pictures and documents");
  for (const char* e : {"png", "jpg", "cr2", "pdf", "docx", "dxf", "svg", "shp", "obj", "mp4", "zip"})
    EXPECT_NE(all.find(std::string(" *.") + e + " "), std::string::npos) << e;
  EXPECT_NE(filter("Pictures").find(" *.png "), std::string::npos);
  EXPECT_EQ(filter("Pictures").find(" *.pdf "), std::string::npos);
  EXPECT_NE(filter("Camera RAW files").find(" *.nef "), std::string::npos);
  EXPECT_NE(filter("Documents").find(" *.pdf "), std::string::npos);
  EXPECT_NE(filter("3D models").find(" *.stl "), std::string::npos);
  // Each extension once, though the catalogue knows PNG as an output and as a source.
  EXPECT_EQ(all.find(" *.png "), all.rfind(" *.png "));
  // Every readable row, a new one too, in the whole list once and in its family's filter.
  for (const formats::TFormat& row : formats::catalogue()) {
    if (!row.reads()) continue;
    const std::string pattern = " *." + std::string(row.ext) + " ";
    EXPECT_NE(all.find(pattern), std::string::npos) << row.ext;
    // Equal first and last positions mean a single occurrence. They are also equal when nothing is
    // found, so the check above has to come with it.
    EXPECT_EQ(all.find(pattern), all.rfind(pattern)) << row.ext;
    EXPECT_NE(filter(std::string(formats::family_name(row.family))).find(pattern), std::string::npos) << row.ext;
  }
}

TEST(FileListTexts, SizeText) {
  struct C {
    unsigned long long bytes;
    const char* text;
  };
  // Values are rounded to whole units with halves going to the even number: 2.5 KB gives 2 and 3.5
  // KB gives 4. The unit is picked before rounding, so 1048575 stays 1024 KB. GB is the largest
  // unit, so 2^40 is 1024 GB.
  const C cases[] = {{0, "0 Bytes"},         {1023, "1023 Bytes"},   {1024, "1 KB"},          {1536, "2 KB"},
                     {2560, "2 KB"},         {3584, "4 KB"},         {1048575, "1024 KB"},    {1ull << 20, "1 MB"},
                     {3ull << 30, "3 GB"},   {(5ull << 29), "2 GB"}, {(1ull << 40), "1024 GB"}};
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(size_text(5, {"octets", "Ko", "Mo", "Go"}), "5 octets");
}

TEST(FileListTexts, ExtensionSet) {
  std::string ext_list;
  // Semicolons on both sides keep tif from being found inside tiff. The upper-case TIF is a
  // duplicate, and a dot in a folder name gives no extension.
  for (const char* p : {"/a/a.tiff", "/a/b.tif", "/a/c.TIF", "/a/README", "/a.b/noext"}) add_file_to_ext_list(ext_list, p);
  EXPECT_EQ(ext_list, ";tiff;tif;");
  EXPECT_TRUE(is_raster_extension("/x/A.JPEG"));
  EXPECT_FALSE(is_raster_extension("/x/a.pdf"));
  EXPECT_FALSE(is_raster_extension("/x.png/a"));
}

TEST(FileListTexts, NamesTheJobListCannotCarry) {
  // The list holds one path per line, so a line feed or carriage return would split a name. Bytes
  // that are not valid UTF-8 are refused too, while accented letters are fine.
  EXPECT_TRUE(path_fits_job_list("/a/b c.png"));
  EXPECT_TRUE(path_fits_job_list("/a/\xc3\xa9t\xc3\xa9.png"));
  EXPECT_FALSE(path_fits_job_list("/a/line\nbreak.png"));
  EXPECT_FALSE(path_fits_job_list("/a/cr\r.png"));
  EXPECT_FALSE(path_fits_job_list("/a/bad\xff.png"));
}

TEST(FileListGeometry, MoveTargetAndColumns) {
  // The target is a gap counted before the move. Taking item 2 out shifts later items down by one,
  // so gap 5 becomes index 4; moving up needs no such shift.
  EXPECT_EQ(move_target(2, 5), 4);
  EXPECT_EQ(move_target(2, 3), 2);  // onto the next item: unchanged
  EXPECT_EQ(move_target(2, 0), 0);
  EXPECT_EQ(move_target(5, 2), 2);
  // Only whole cells count, 500 / 107 giving 4, and there is at least one column even at width 0.
  EXPECT_EQ(list_columns(500, 107), 4);
  EXPECT_EQ(list_columns(100, 107), 1);
  EXPECT_EQ(list_columns(0, 107), 1);
}

TEST(FileListGeometry, BandCells) {
  // Cells 107 x 107, 4 to a row, 10 items.
  struct C {
    Band band;
    std::vector<int> cells;
  };
  // A cell's index is row * 4 + column, and edges count as touched. The band from 50 to 157 covers
  // columns and rows 0 and 1, giving 0, 1, 4 and 5. Four columns end at 428, so a band starting at
  // 429 meets nothing.
  const C cases[] = {
      {{10, 10, 5, 5}, {0}},
      {{107, 10, 0, 0}, {0, 1}},               // the band touches the edge both cells share
      {{50, 50, 107, 107}, {0, 1, 4, 5}},
      {{0, 214, 500, 300}, {4, 5, 6, 7, 8, 9}},  // touches the bottom of row 1; rows past the end are empty
      {{429, 0, 10, 10}, {}},                  // right of the last column
      {{-50, -50, 40, 40}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(band_cells(c.band, 4, 107, 107, 10), c.cells) << c.band.x << "," << c.band.y << " " << c.band.w << "x"
                                                            << c.band.h;
  EXPECT_TRUE(band_cells({0, 0, 10, 10}, 4, 107, 107, 0).empty());
}

TEST(FileListFiles, PathListRoundTripAndEncodings) {
  const fs::path dir = test::unique_temp_dir("pav_pathlist");
  const std::string file = (dir / "list.txt").string();
  const std::vector<std::string> paths = {"/a/b.png", "/a/\xc3\xa9.jpg"};
  save_path_list(file, paths);
  // UTF-16 LE with its mark and CR LF after every line.
  const std::string expect = std::string("\xff\xfe", 2) + platform::utf8_to_utf16le("/a/b.png\r\n/a/\xc3\xa9.jpg\r\n");
  EXPECT_EQ(platform::read_file_bytes(file), expect);
  EXPECT_EQ(load_path_list(file), paths);

  // An empty list leaves the file as it was.
  save_path_list(file, {});
  EXPECT_EQ(platform::read_file_bytes(file), expect);

  // Without a mark the text is UTF-8; blank lines are skipped.
  const std::string plain = (dir / "plain.txt").string();
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // next line reads them. The last path has no line end and must still be read.
  std::ofstream(plain, std::ios::binary) << "/x/\xc3\xa9.png\n\n   \r\n/y.tif";
  EXPECT_EQ(load_path_list(plain), (std::vector<std::string>{"/x/\xc3\xa9.png", "/y.tif"}));
  EXPECT_THROW(load_path_list((dir / "missing.txt").string()), std::runtime_error);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pav::gui
