/*
 * Checks what the engine build gets from a job file: its own defaults first, then the values of
 * the file laid over them. The read helper stores a text in a chosen encoding, sets the defaults
 * and reads the file back, in that order, since a key that is absent leaves its field at the
 * default. The missing-file case calls read_ini_settings directly because it expects false.
 */
#include "platform/atomic_file.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "settings/tests/settings_test_helpers.h"

namespace pav {
namespace {

using platform::encode_text;
using platform::TextEncoding;
using platform::write_file_atomic;

class EngineRead : public testing_support::SettingsDir {
 protected:
  TMainSettings read(const std::string& text, TextEncoding enc = TextEncoding::Utf16LE, int mode = kIniJob) {
    const std::string f = path("job.cfg");
    write_file_atomic(f, encode_text(text, enc));
    TMainSettings s(SettingsBuild::Engine);
    s.SetDefault();
    EXPECT_TRUE(s.read_ini_settings(f, mode));
    return s;
  }
};

TEST_F(EngineRead, DefaultsOfTheEngineBuild) {
  TMainSettings s(SettingsBuild::Engine);
  s.SetDefault();
  // The list starts empty; a job file without places gets its single entry during reading, built
  // from the destination keys.
  EXPECT_TRUE(s.save_places.empty());
  EXPECT_EQ(s.tif_compr, 7);
  EXPECT_EQ(s.gif_delay, 1);
  EXPECT_EQ(s.video_rate, "2");
  EXPECT_EQ(s.lod_3d, 4);
  EXPECT_TRUE(s.stp_2d);
  EXPECT_EQ(s.dest_path, pictures());
  EXPECT_EQ(s.count_thumb, 5);
  EXPECT_TRUE(s.convert_one_to_one && s.use_original_colors && s.use_original_dpi && s.upper_case_name);
  EXPECT_FALSE(s.save_all_to_one || s.save_separately || s.save_group_to_one);
  EXPECT_EQ(s.view_left, 60);
  EXPECT_EQ(s.timeout, -1);
}

TEST_F(EngineRead, JobFileOverDefaults) {
  const TMainSettings s = read(
      "[Main]\r\nDest_ext=png\r\nDest_path=/out\r\nSame_as_source=0\r\nSub_folder=  \r\n"
      "[TIF]\r\nCompression=12\r\n[Multipage]\r\nOption=7\r\n[DXF_write]\r\nVersion=0\r\nSpline=5\r\nText=5\r\n"
      "[GIF]\r\nColor_red=300\r\n[Save]\r\noverwrite=3\r\n");
  EXPECT_EQ(s.dest_ext, "png");
  ASSERT_EQ(s.save_places.size(), 1u);
  // The blank Sub_folder counts as empty, so with Same_as_source=0 the option is 2; a real
  // subfolder name would give 1.
  EXPECT_EQ(s.save_places[0], (TSavePlace{"local", "/out", "", 2, 0}));
  EXPECT_EQ(s.tif_compr, 7);
  EXPECT_EQ(s.multipage_option, 4);
  EXPECT_TRUE(s.save_group_to_one);
  EXPECT_FALSE(s.convert_one_to_one);
  EXPECT_EQ(s.dxf_version, 8);
  EXPECT_EQ(s.dxf_spline, 1);
  EXPECT_EQ(s.dxf_text, 0);
  // The value wraps at 256: 300 - 256 = 44.
  EXPECT_EQ(s.gif_color_red, 44);
  EXPECT_EQ(s.replace_ask_skip, 3);
}

TEST_F(EngineRead, FileWithoutMarkIsAnsi) {
  // The path is given as UTF-8, stored as Ansi, and must come back as the same UTF-8 bytes.
  const TMainSettings s = read("[Main]\r\nDest_path=/Bilder/Caf\xC3\xA9\r\n", TextEncoding::Ansi);
  EXPECT_EQ(s.dest_path, "/Bilder/Caf\xC3\xA9");
}

TEST_F(EngineRead, MissingFileLeavesEveryField) {
  TMainSettings s(SettingsBuild::Engine);
  s.SetDefault();
  s.dest_ext = "webp";
  s.tif_compr = 3;
  // Taken after the two changes, so the comparison is with the object as it was just before the
  // failed read.
  const TMainSettings before = s;
  EXPECT_FALSE(s.read_ini_settings(path("none.cfg"), kIniJob));
  EXPECT_EQ(s.dest_ext, "webp");
  EXPECT_EQ(s.tif_compr, 3);
  EXPECT_EQ(s.save_places, before.save_places);
}

}  // namespace
}  // namespace pav
