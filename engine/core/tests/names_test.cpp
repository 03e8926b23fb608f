/*
 * Checks how output names are built, from a single mask up to a full destination path.
 * ParseFileMask expands the tags, counters and dates of a mask into a bare name.
 * create_dest_filename adds folder, extension, letter case and the clash rule, and also fills in
 * the thumbnail names in the settings. The DestNames cases share one settings object and one
 * context, and steps within a case build on the values left by the steps before, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/core/dest_names.h"
#include "engine/core/masks.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// One row of the mask table. The extension and the full source path are the same for each row and
// are set in the loop.
struct MaskCase {
  std::string mask, prefix, suffix;
  std::string filename;
  long long index;
  bool save_separately;
  int page;
  std::string expect;
};

TEST(ParseFileMask, Table) {
  // A run of # is a minimum width: ### gives 007 for 7 but 1234 uncut. An empty mask stands for
  // the file name only while the prefix is empty too. Tag arguments count characters from 1, so
  // <subname:2;3> of "photo" is "hot", and a count of 0 gives the whole name. Unknown tags vanish.
  const std::vector<MaskCase> cases = {
      {"IMG_###", "", "", "photo", 7, false, 0, "IMG_007"},
      {"IMG_###", "", "", "photo", 1234, false, 0, "IMG_1234"},
      {"<FILENAME>", "", "", "photo", 0, false, 0, "photo"},
      {"", "", "", "photo", 0, false, 0, "photo"},
      {"", "x_", "", "photo", 0, false, 0, "x_"},
      {"<filename>", "", "", "", 0, false, 0, "null"},
      {"<first:3>", "", "", "photo", 0, false, 0, "pho"},
      {"<first:abc>", "", "", "photo", 0, false, 0, "photo"},
      {"<skipfirst:abc>", "", "", "photo", 0, false, 0, ""},
      {"<skipfirst:0>", "", "", "photo", 0, false, 0, "photo"},
      {"<skiplast:2>", "", "", "photo", 0, false, 0, "pho"},
      {"<last:9>", "", "", "photo", 0, false, 0, "photo"},
      {"<last:2>", "", "", "photo", 0, false, 0, "to"},
      {"<subname:2;3>", "", "", "photo", 0, false, 0, "hot"},
      {"<subname:2>", "", "", "photo", 0, false, 0, ""},
      {"<subname:2;0>", "", "", "photo", 0, false, 0, "photo"},
      {"a<page:Page_##>", "", "", "photo", 0, true, 0, "apage_01"},
      {"a<page:p>", "", "", "photo", 0, true, 0, "ap"},
      {"a<page:_p##>", "", "", "photo", 0, false, 0, "a"},
      {"<tif_tag:305><foo>x", "", "", "photo", 0, false, 0, "x"},
      {"<orientation>", "", "", "photo", 0, false, 0, "landscape"},
      {"<ext>", "", "", "photo", 0, false, 0, "jpg"},
      {"<filename>", "pre_", "_##", "photo", 5, false, 0, "pre_photo_05"},
      {"<subfolder:1>", "", "", "photo", 0, false, 0, "b"},
      {"<subfolder:2>", "", "", "photo", 0, false, 0, "a"},
      {"<subfolder:3>", "", "", "photo", 0, false, 0, ""},
      {"<subfolder:-1>", "", "", "photo", 0, false, 0, "photo"},
  };
  for (const auto& c : cases) {
    MaskInput in;
    in.filename = c.filename;
    in.mask = c.mask;
    in.mask_prefix = c.prefix;
    in.mask_suffix = c.suffix;
    in.index = c.index;
    // Counted from zero: page 0 comes out as Page_01, and the page tag yields nothing unless pages
    // are saved separately.
    in.page_index = c.page;
    in.ext = ".jpg";
    // The subfolder tag climbs this path: 1 gives b, 2 gives a, 3 runs past the top and gives
    // nothing.
    in.full_name = "/a/b/photo.jpg";
    EXPECT_EQ(ParseFileMask(in, c.save_separately), c.expect) << c.mask;
  }
}

TEST(ParseFileMask, DatePictures) {
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so 4 is May.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = 13;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  // Leaves daylight saving to mktime. A fixed 0 could shift the hour by one in zones that have
  // summer time in May, and 13 would no longer match.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // MM is the month in a date tag, while mm is the minute in a time tag; nn is a second spelling
  // of the minute.
  const std::pair<const char*, const char*> cases[] = {
      {"<date:YYYYMMDD>", "20240501"},   {"<date:DD-MM-YY>", "01-05-24"},
      {"<date:DD-MMM-YYYY>", "01-May-2024"}, {"<time:hh-mm-ss>", "13-07-09"},
      {"<time:hh-mm>", "13-07"},         {"<date:MM-DD-YYYY>", "05-01-2024"},
      {"<time:hhnnss>", "130709"},
  };
  for (const auto& [mask, want] : cases) {
    MaskInput in;
    in.filename = "photo";
    in.mask = mask;
    EXPECT_EQ(ParseFileMask(in, false, t), want) << mask;
  }
}

// Metadata comes from the source file, so its text must not act as a path. Slashes and control
// characters turn into underscores; dots and spaces stay, which is harmless once no separator is
// left.
TEST(ParseFileMask, ExifValuesCannotLeaveTheFolder) {
  const fs::path dir = pav::test::unique_temp_dir("pav_mask_exif");
  fs::create_directories(dir);
  const fs::path exif = dir / "exif.txt";
  std::ofstream(exif) << "Make                            : ../../etc/pa\x01ss\n"
                      << "Camera Model Name               : EOS 5D\n";
  MaskInput in;
  in.filename = "photo";
  in.mask = "<exif_make>_<exif_model>";
  in.exif = exif.string();
  EXPECT_EQ(ParseFileMask(in, false), ".._.._etc_pa_ss_EOS 5D");
}

// Fixture that pins the settings a name depends on, so that a case changes just the ones it is
// about and does not hang on the defaults.
class DestNames : public ::testing::Test {
 protected:
  void SetUp() override {
    s.SetDefault();
    s.mask = "<filename>";
    s.mask_prefix = s.mask_suffix = "";
    s.dest_ext = "png";
    s.lower_case_ext = true;
    s.change_case = false;
    s.save_path_info = false;
    s.replace_file_name = false;
    s.replace_ask_skip = 1;
    s.start_number = 1;
    s.same_as_source = false;
    s.subfolder.clear();
    // Every thumbnail set gets the same mask and folder, so a case that changes one set can
    // compare it with the others.
    for (int i = 0; i < kThumbSets; ++i) {
      s.thumb_mask_arr[i] = "<filename>_t";
      s.thumb_ext_arr[i] = "jpg";
      s.thumb_folder_arr[i] = "/thumbs";
      s.thumb_counter_arr[i] = 0;
    }
    dir = pav::test::unique_temp_dir("pav_dest_names");
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Not a pure lookup: the call also writes s.thumb_filename_arr and, when ctx has reservations,
  // takes the returned name.
  std::string name(const std::string& src) { return create_dest_filename(s, src, 0, 0, s.dest_path, "", "", ctx); }
  TMainSettings s;
  DestNameContext ctx;
  fs::path dir;
};

TEST_F(DestNames, FoldersCaseAndExtensions) {
  s.same_as_source = true;
  s.subfolder = "Converted";
  EXPECT_EQ(name("/pics/a/photo.JPG"), "/pics/a/Converted/photo.png");
  s.lower_case_ext = false;
  EXPECT_EQ(name("/pics/a/photo.JPG"), "/pics/a/Converted/photo.PNG");
  s.lower_case_ext = true;
  // Of a destination written as "a>tif", the part after the > becomes the extension.
  s.dest_ext = "a>tif";
  EXPECT_EQ(name("/pics/a/photo.JPG"), "/pics/a/Converted/photo.tif");
  s.dest_ext = "png";
  s.change_case = true;
  s.case_option = 1;
  EXPECT_EQ(name("/pics/a/photo.JPG"), "/pics/a/Converted/PHOTO.png");
  // The case option covers literal text of the mask as well, so IMG_ becomes img_, while the
  // extension follows its own setting.
  s.case_option = 2;
  s.mask = "IMG_<filename>";
  EXPECT_EQ(name("/pics/a/photo.JPG"), "/pics/a/Converted/img_photo.png");
}

TEST_F(DestNames, PathInformation) {
  s.dest_path = "/out";
  s.save_path_info = true;
  s.save_path_info_option = 1;
  EXPECT_EQ(name("/pics/a/photo.jpg"), "/out/pics/a/photo.png");
  s.save_path_info_option = 2;
  // Option 2 keeps the path below current_folder: /pics/a less /pics leaves a. A source outside
  // that folder falls back to the whole path, as in option 1.
  s.current_folder = "/pics";
  EXPECT_EQ(name("/pics/a/photo.jpg"), "/out/a/photo.png");
  s.current_folder = "/other";
  EXPECT_EQ(name("/pics/a/photo.jpg"), "/out/pics/a/photo.png");
  s.current_folder = "/pics/a";
  EXPECT_EQ(name("/pics/a/photo.jpg"), "/out/photo.png");
}

TEST_F(DestNames, ClashRuleAndReservations) {
  s.dest_path = dir.string();
  // 2 numbers a clashing name, 1 overwrites. With photo.png and photo (1).png on disk, the first
  // free number is 2.
  s.replace_ask_skip = 2;
  std::ofstream(dir / "photo.png") << "x";
  std::ofstream(dir / "photo (1).png") << "x";
  EXPECT_EQ(name("/pics/photo.jpg"), (dir / "photo (2).png").string());
  // A name handed to one worker is not handed to the next before its file exists.
  TNameReservations held;
  ctx.reservations = &held;
  const std::string first = name("/pics/photo.jpg");
  const std::string second = name("/pics/photo.jpg");
  EXPECT_EQ(first, (dir / "photo (2).png").string());
  EXPECT_EQ(second, (dir / "photo (3).png").string());
  // Released (its file written or not), a name stays this job's: it is never handed out twice.
  held.release(first);
  EXPECT_EQ(name("/pics/photo.jpg"), (dir / "photo (4).png").string());
  // Overwriting is about files from before the job; a name this job handed out is taken.
  s.replace_ask_skip = 1;
  EXPECT_EQ(name("/pics/photo.jpg"), (dir / "photo.png").string()) << "handed out with the counter name only";
  EXPECT_EQ(name("/pics/new.jpg"), (dir / "new.png").string());
  EXPECT_EQ(name("/pics/new.jpg"), (dir / "new (1).png").string());
  s.replace_ask_skip = 2;
  // Upper-case extension present: the numbered name has a lower-case one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  s.lower_case_ext = false;
  // From here only the disk decides what is taken. Clearing the pointer also matters because ctx
  // belongs to the fixture and outlives the local held.
  ctx.reservations = nullptr;
  std::ofstream(dir / "photo.PNG") << "x";
  EXPECT_EQ(name("/pics/photo.jpg"), (dir / "photo (1).png").string());
  // A folder of that name is not a taken file.
  fs::remove(dir / "photo.PNG");
  fs::create_directories(dir / "photo.PNG");
  EXPECT_EQ(name("/pics/photo.jpg"), (dir / "photo.PNG").string());
}

TEST_F(DestNames, EmptyFolderIsNeverTheRoot) {
  s.dest_path = "  ";
  ctx.fallback_folder = "/home/u/Pictures";
  EXPECT_EQ(name("/pics/photo.jpg"), "/home/u/Pictures/photo.png");
  ctx.fallback_folder.clear();
  // With no fallback either, the case leaves the resulting folder open and only rules out the file
  // system root.
  EXPECT_NE(name("/pics/photo.jpg"), "/photo.png");
}

TEST_F(DestNames, NamesStayInsideTheFolder) {
  s.dest_path = "/out";
  s.mask = "../../etc/<filename>";
  const std::string p = name("/pics/photo.jpg");
  EXPECT_EQ(p.rfind("/out/", 0), 0u) << p;
  // The first pair of dots must be followed by an underscore, not a slash. The check also holds
  // when no dots are left, as both searches then return npos.
  EXPECT_EQ(p.find(".."), p.find(".._"));
}

TEST_F(DestNames, UrlsReplaceRuleAndThumbnails) {
  s.dest_path = "/out";
  // The last part of a URL is kept whole, its .jpg included, and the new extension goes after it.
  EXPECT_EQ(name("http://example.com/img.jpg"), "/out/img.jpg.png");
  s.replace_file_name = true;
  // Slashes around the search text mark a regular expression, and $1 and $2 refer to its groups:
  // 12-34 becomes 34_12. A pattern that does not compile, such as the one tried next, leaves the
  // name as it was.
  s.replace_file_name_str1 = "/(\\d+)-(\\d+)/";
  s.replace_file_name_str2 = "$2_$1";
  EXPECT_EQ(name("/pics/12-34.jpg"), "/out/34_12.png");
  s.replace_file_name_str1 = "/(/";
  EXPECT_EQ(name("/pics/12-34.jpg"), "/out/12-34.png");
  s.replace_file_name = false;
  s.thumb_mask_arr[1] = "<orientation>";
  s.thumb_folder_arr[2] = "";
  ctx.fallback_folder = "/fb";
  // Called for the thumbnail names it stores in the settings; the returned name is not needed.
  name("/pics/photo.jpg");
  EXPECT_EQ(s.thumb_filename_arr[0], "/thumbs/photo_t.jpg");
  EXPECT_EQ(s.thumb_filename_arr[1], "/thumbs/landscape.jpg");
  EXPECT_EQ(s.thumb_filename_arr[2], "/fb/photo_t.jpg");
}

}  // namespace
}  // namespace pav
