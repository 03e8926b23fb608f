/*
 * Writes and reads whole settings files for the GUI and engine builds in several modes, and checks
 * both the resulting fields and the stored text. A case usually starts from the defaults of one
 * build, changes fields or prepares a file, then calls write_ini_settings or read_ini_settings. A
 * second settings object shows what a later run would get, while IniFile shows the raw values
 * before defaults and ranges can hide a difference. Writing merges into a file that exists, so
 * what a path already holds matters.
 */
#include "platform/atomic_file.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "settings/tests/settings_test_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace pav {
namespace {

using platform::IniFile;
using platform::read_file_bytes;
using platform::TextEncoding;
using platform::write_file_atomic;

std::string utf16(const std::string& text) { return platform::encode_text(text, TextEncoding::Utf16LE); }

class SettingsFile : public testing_support::SettingsDir {
 protected:
  // Loads an expected file and turns it into the exact bytes a write should give. The stored files
  // need plain LF line ends: getline would leave a CR in the line, and the CRLF added here would
  // then double it.
  std::string golden(const std::string& name) const {
    std::ifstream in(std::string(PAV_SOURCE_DIR) + "/settings/tests/golden/" + name);
    EXPECT_TRUE(in) << name;
    std::string text, line;
    // The temp folder name ends in the user's id, so the expected text has to be built at run time
    // and cannot stand in the golden file.
    const std::string temp = (root_ / ("Pictavo8-" + std::to_string(getuid()))).string() + "/";
    while (std::getline(in, line)) {
      // The search starts from the beginning of the line after each replacement, so a value must
      // not contain its own placeholder or the loop would not end.
      for (auto [key, value] : {std::pair{std::string("{PICTURES}"), pictures()}, std::pair{std::string("{TEMP}"), temp}})
        for (std::size_t p; (p = line.find(key)) != std::string::npos;) line.replace(p, key.size(), value);
      text += line + "\r\n";
    }
    return utf16(text);
  }
  // SetDefault fills the fields for the build given to the constructor, so the same call gives
  // different values for the GUI and the engine.
  TMainSettings fresh(SettingsBuild b) {
    TMainSettings s(b);
    s.SetDefault();
    return s;
  }
  // Reads `text` (UTF-16 with mark) into defaults of the build.
  TMainSettings read_text(const std::string& text, SettingsBuild b = SettingsBuild::Gui, int mode = kIniJob) {
    // The same name is used on each call and the file is replaced as a whole, so nothing of an
    // earlier text is left for the next read.
    const std::string f = path("in.cfg");
    write_file_atomic(f, utf16(text));
    TMainSettings s = fresh(b);
    EXPECT_TRUE(s.read_ini_settings(f, mode));
    return s;
  }
};

TEST_F(SettingsFile, GoldenBytesOfFreshGuiWrites) {
  for (int mode : {kIniUserFile, kIniJob, kIniPageExtract}) {
    // One file per mode: a second write into the same file would keep keys of the first and the
    // result would no longer be that of a fresh file.
    const std::string f = path("fresh" + std::to_string(mode) + ".cfg");
    TMainSettings s = fresh(SettingsBuild::Gui);
    ASSERT_TRUE(s.write_ini_settings(f, mode));
    // Compares raw bytes, so the encoding, the line ends and the order of sections and keys count
    // as much as the values.
    EXPECT_EQ(read_file_bytes(f), golden("gui_mode" + std::to_string(mode) + ".ini")) << "mode " << mode;
  }
}

TEST_F(SettingsFile, WrittenFileIsPrivateAndFailureIsReported) {
  const std::string f = path("settings2.cfg");
  TMainSettings s = fresh(SettingsBuild::Gui);
  s.pdf_user_password = "secret";
  s.write_ini_settings(f, kIniUserFile);
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // Read and write for the owner and nothing for others, since the file can hold PDF passwords as
  // it does here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder that does not exist gives an exception, not a false return, so callers have to be
  // ready to catch it.
  EXPECT_THROW(s.write_ini_settings(path("no/such/folder/x.cfg"), kIniJob), std::runtime_error);
}

// Reading rules, GUI build unless a case says otherwise.
TEST_F(SettingsFile, ReadingRules) {
  // One text holds many rules at once. Section and key names are matched without regard to case,
  // as [main] and dest_ext show, and the repeated [pdf_write] is there to prove that the first of
  // two equal sections counts.
  const TMainSettings s = read_text(
      "[main]\r\ndest_ext=tif\r\nDest_color=4294967295\r\nCPU_PRIORITY=$3\r\nFrom_main=5\r\n"
      "Transp_red=300\r\nTransp_green=-1\r\nSource_ext=  .png  \r\nFile_mask\r\n; Init_folder=/x\r\n"
      "Read_subfolders=yes\r\nScale_koef=1,5\r\n"
      "[PDF_Write]\r\nJPG_QUALITY=70\r\nOrientation=2\r\n"
      "[pdf_write]\r\nCompression=1\r\n"
      "[Multipage]\r\nOption=9\r\nGroup=0\r\n[Colors]\r\nOption=-4\r\n[DPI]\r\nOption=0x2\r\n"
      "[File_name]\r\nCase_option=0\r\nSubstring_1=\"a\"\r\n"
      "[Window]\r\nMore_bytes=7\r\nLess_bytes=-1\r\n[JPG]\r\nColor_space=-1\r\n[TIF]\r\nCompression=12\r\n"
      "[PNG]\r\nColor_red=256\r\n[DWG_write]\r\nVersion=9\r\n[SVG_read]\r\nSize=0\r\n"
      "[Thumbnails]\r\nResize_type=9\r\n[Save]\r\nSave_path_option=4\r\n",
      SettingsBuild::Gui, kIniUserFile);
  EXPECT_EQ(s.dest_ext, "tif");
  // 4294967295 is the largest 32-bit unsigned value; reading it through a signed 32-bit number
  // would lose it.
  EXPECT_EQ(s.dest_color, 0xFFFFFFFFu);
  // A number may be written with a $ prefix; the DPI option in the same text uses 0x instead.
  EXPECT_EQ(s.cpu_priority, 3);
  // Any nonzero number would do for true; the file says 5.
  EXPECT_TRUE(s.from_main);
  // Colour parts keep the low eight bits instead of being limited: 300 - 256 = 44, and -1 becomes
  // 255.
  EXPECT_EQ(s.transp_red, 44);
  EXPECT_EQ(s.transp_green, 255);
  EXPECT_EQ(s.source_ext, ".png");
  EXPECT_EQ(s.file_mask, "*");             // a line without "=" reads as missing
  EXPECT_EQ(s.init_folder, pictures());    // comment
  EXPECT_FALSE(s.read_subfolders);         // not an integer: default kept
  EXPECT_FLOAT_EQ(s.scale_koef, 1.5f);     // either separator
  EXPECT_EQ(s.pdf_jpg_quality, 70);        // PDF_Write and PDF_write are one section
  EXPECT_EQ(s.pdf_compression, 6);         // the repeated section is ignored
  EXPECT_EQ(s.pdf_orientation, 1);
  // The stored 9 is brought to 4 before the flags are set from it, so exactly one of the four
  // flags below ends up true. The numbers are 1 for one to one, 2 for all to one, 3 for separately
  // and 4 for groups.
  EXPECT_EQ(s.multipage_option, 4);
  EXPECT_TRUE(s.save_group_to_one && !s.convert_one_to_one && !s.save_all_to_one && !s.save_separately);
  EXPECT_EQ(s.multipage_group, 1);
  EXPECT_EQ(s.color_option, 1);
  EXPECT_TRUE(s.use_original_colors);
  EXPECT_EQ(s.dpi_option, 2);
  EXPECT_TRUE(s.use_defined_dpi && !s.use_original_dpi);
  EXPECT_EQ(s.case_option, 1);
  EXPECT_TRUE(s.upper_case_name);
  EXPECT_EQ(s.replace_file_name_str1, "\"a\"");  // the GUI keeps quotes
  // Out-of-range values do not simply go to the nearest limit: 7 ends at 3, the top unit, but -1
  // ends at 1 although 0 is a valid unit.
  EXPECT_EQ(s.more_bytes, 3);
  EXPECT_EQ(s.less_bytes, 1);
  EXPECT_EQ(s.jpg_color_space, 0);
  EXPECT_EQ(s.tif_compr, 7);
  EXPECT_EQ(s.png_color_red, 0);
  EXPECT_EQ(s.dwg_version, 8);
  EXPECT_EQ(s.svg_size, 1);
  EXPECT_EQ(s.thumb_resize_type, 3);
  EXPECT_EQ(s.save_path_info_option, 3);

  // Build and mode rules.
  const std::string modes =
      "[Main]\r\nShow_hidden=0\r\nCheck_files=1\r\nSub_folder=sub\r\n[Window]\r\nExtension1=png\r\nExtension6=webp\r\n"
      "Left=5\r\n[Context_menu]\r\nOn=0\r\n[SVG]\r\nUnits=5\r\nRemove_fill=1\r\n[VEC]\r\nRas2Vec_option=3\r\n";
  // The same text goes to four readers, so a difference between their fields comes from the build
  // and the mode alone.
  const TMainSettings gui2 = read_text(modes, SettingsBuild::Gui, kIniJob);
  EXPECT_TRUE(gui2.show_hidden);        // mode-1 key
  EXPECT_TRUE(gui2.check_files);
  // The file says png, but the GUI takes the extension buttons from the user file alone, so a job
  // read leaves the default.
  EXPECT_EQ(gui2.ext11, "JPG");
  EXPECT_TRUE(gui2.context_on);
  EXPECT_EQ(gui2.svg_units, 5);         // only the engine brings it into range
  EXPECT_FALSE(gui2.svg_remove_fill);   // engine key
  // The GUI passes over Sub_folder here, while the engine below takes it and builds a place from
  // it.
  EXPECT_EQ(gui2.sub_folder, "");
  const TMainSettings gui3 = read_text(modes, SettingsBuild::Gui, kIniPageExtract);
  EXPECT_FALSE(gui3.check_files);       // not in mode 3
  EXPECT_EQ(gui3.ras2vec_option, 3);    // VEC is read in every mode
  const TMainSettings eng2 = read_text(modes, SettingsBuild::Engine, kIniJob);
  EXPECT_TRUE(eng2.show_hidden);
  EXPECT_EQ(eng2.ext11, "png");         // extension buttons: every mode, stored as read
  EXPECT_EQ(eng2.ext66, "webp");
  // Left=5 is in the text, but window positions belong to mode 1; the job read keeps 10 and the
  // mode-1 read at the end gets 5.
  EXPECT_EQ(eng2.window_left, 10);
  EXPECT_FALSE(eng2.context_on);
  EXPECT_EQ(eng2.svg_units, 1);
  EXPECT_TRUE(eng2.svg_remove_fill);
  EXPECT_EQ(eng2.sub_folder, "sub");
  ASSERT_EQ(eng2.save_places.size(), 1u);
  // No Dest_path is given, so the folder is the default pictures folder, and the nonempty
  // subfolder makes the option 1.
  EXPECT_EQ(eng2.save_places[0], (TSavePlace{"local", pictures(), "sub", 1, 0}));
  const TMainSettings eng1 = read_text(modes, SettingsBuild::Engine, kIniUserFile);
  EXPECT_FALSE(eng1.show_hidden);
  EXPECT_EQ(eng1.window_left, 5);
}

TEST_F(SettingsFile, ExtensionButtonsReadUpperCasedDefaultsAndWriteUpperCase) {
  TMainSettings s = fresh(SettingsBuild::Engine);
  // Extension2 is absent from the file below. The current field value then serves as the default,
  // and it is upper-cased on the way, so png turns into PNG.
  s.ext22 = "png";
  const std::string f = path("e.cfg");
  write_file_atomic(f, utf16("[Window]\r\nExtension1=jxl\r\n"));
  s.read_ini_settings(f, kIniJob);
  // A value found in the file stays in its own case; the upper-casing happens when it is written,
  // which is why the file ends with JXL.
  EXPECT_EQ(s.ext11, "jxl");
  EXPECT_EQ(s.ext22, "PNG");
  s.write_ini_settings(f, kIniUserFile);
  IniFile ini;
  ini.load(f);
  EXPECT_EQ(ini.get("Window", "Extension1"), "JXL");
  EXPECT_EQ(ini.get("Window", "Extension6"), "AVIF");
}

// With no stored places, reading makes one from the destination keys of [Main]. Same_as_source=1
// gives option 0 in both builds. Otherwise the GUI gives 2 and drops the subfolder, while the
// engine gives 1 with a subfolder and 2 without one.
TEST_F(SettingsFile, PlacesFallbackOfBothBuilds) {
  struct Case {
    SettingsBuild build;
    std::string main;
    TSavePlace place;
  };
  const std::string d = "Dest_path=/out\r\n";
  const Case cases[] = {
      {SettingsBuild::Gui, d + "Same_as_source=1\r\n", {"local", "/out", "", 0, 0}},
      {SettingsBuild::Gui, d + "Same_as_source=0\r\nSub_folder=x\r\n", {"local", "/out", "", 2, 0}},
      {SettingsBuild::Engine, d + "Same_as_source=1\r\nSub_folder=x\r\n", {"local", "/out", "x", 0, 0}},
      {SettingsBuild::Engine, d + "Same_as_source=0\r\nSub_folder=x\r\n", {"local", "/out", "x", 1, 0}},
      {SettingsBuild::Engine, d + "Same_as_source=0\r\n", {"local", "/out", "", 2, 0}},
  };
  for (const auto& c : cases) {
    // An explicit count of 0 is treated like a missing list and still leads to the fallback place.
    const TMainSettings s = read_text("[Main]\r\n" + c.main + "[Places]\r\nCount=0\r\n", c.build);
    ASSERT_EQ(s.save_places.size(), 1u);
    EXPECT_EQ(s.save_places[0], c.place) << c.main;
  }
}

TEST_F(SettingsFile, ListsAndThumbnailSetsRoundTrip) {
  for (SettingsBuild b : {SettingsBuild::Gui, SettingsBuild::Engine}) {
    TMainSettings s = fresh(b);
    s.save_places = {{"local", "/a", "sub", 1, 0}, {"custom", "/b b", "", 2, 3}, {"DropBox", "/c", "", 2, 2}};
    s.svg_fonts = {{"Arial", "DejaVu Sans"}, {"Times", ""}};
    s.plt_pens = {{1, "0.35", "rgb(255,0,0)"}, {7, "1", "rgb(0,0,0)"}};
    // The sets differ from one another in most fields, so a value stored under the wrong set
    // number shows up. The resize type stays within 0 to 3 because reading would change a larger
    // one.
    for (int i = 0; i < kThumbSets; ++i) {
      s.create_thumb_arr[i] = i % 2 == 1;
      s.thumb_folder_arr[i] = "/thumbs/" + std::to_string(i);
      s.thumb_width_arr[i] = 100 + i;
      s.thumb_height_arr[i] = 200 + i;
      s.thumb_resize_type_arr[i] = i % 4;
      s.thumb_not_resize_arr[i] = i == 2;
      s.thumb_mask_arr[i] = "<filename>_" + std::to_string(i);
      s.thumb_counter_arr[i] = i * 3;
      s.thumb_ext_arr[i] = i ? "png" : "jpg";
      s.thumb_jpg_q_arr[i] = 50 + i;
      s.thumb_first_p_arr[i] = i == 4;
    }
    const std::string f = path("lists.cfg");
    // The engine's turn uses the same path, and without the removal its write would merge into the
    // GUI's file and could pass on leftover keys.
    std::remove(f.c_str());
    s.write_ini_settings(f, kIniJob);
    TMainSettings r = fresh(b);
    r.read_ini_settings(f, kIniJob);
    EXPECT_EQ(r.save_places, s.save_places);
    EXPECT_EQ(r.svg_fonts, s.svg_fonts);
    EXPECT_EQ(r.plt_pens, s.plt_pens);
    EXPECT_EQ(r.create_thumb_arr, s.create_thumb_arr);
    EXPECT_EQ(r.thumb_folder_arr, s.thumb_folder_arr);
    EXPECT_EQ(r.thumb_width_arr, s.thumb_width_arr);
    EXPECT_EQ(r.thumb_height_arr, s.thumb_height_arr);
    EXPECT_EQ(r.thumb_resize_type_arr, s.thumb_resize_type_arr);
    EXPECT_EQ(r.thumb_not_resize_arr, s.thumb_not_resize_arr);
    EXPECT_EQ(r.thumb_mask_arr, s.thumb_mask_arr);
    EXPECT_EQ(r.thumb_counter_arr, s.thumb_counter_arr);
    EXPECT_EQ(r.thumb_ext_arr, s.thumb_ext_arr);
    EXPECT_EQ(r.thumb_jpg_q_arr, s.thumb_jpg_q_arr);
    EXPECT_EQ(r.thumb_first_p_arr, s.thumb_first_p_arr);
    // Set 0 is off and the odd sets are on, so this flag has to come from looking at all the sets.
    EXPECT_TRUE(r.create_any_thumb);
    EXPECT_EQ(r.thumb_folder, "/thumbs/0");  // the older single fields hold set 0
    EXPECT_EQ(r.thumb_width, 100);
  }
}

TEST_F(SettingsFile, ListReadingRules) {
  const TMainSettings s = read_text(
      "[SVG]\r\nCount=2\r\nFont1_1=A\r\nFont2_1=B\r\nFont1_2=C\r\n"
      "[Places]\r\nCount=2\r\nType1=local\r\nFolder1=/x\r\n"
      "[Thumbnails_3]\r\nCreate_thumbnails=1\r\n",
      SettingsBuild::Engine);
  // In FontX_Y the last number is the pair and the first the side of it: Font1_2=C opens the
  // second pair, whose missing Font2_2 reads as empty.
  EXPECT_EQ(s.svg_fonts, (std::vector<TSVGReplaceFonts>{{"A", "B"}, {"C", ""}}));
  EXPECT_TRUE(s.plt_pens.empty());  // no pen count: no pens, whatever the font count
  ASSERT_EQ(s.save_places.size(), 2u);
  // Option and the last number are both absent and both read as 2; the second place has no keys at
  // all and still takes its slot, because the count decides the length.
  EXPECT_EQ(s.save_places[0], (TSavePlace{"local", "/x", "", 2, 2}));
  EXPECT_EQ(s.save_places[1], (TSavePlace{"", "", "", 2, 2}));
  // Thumbnails_3 alone switches the common flag on; create_thumb follows set 0 and stays off.
  EXPECT_TRUE(s.create_any_thumb);
  EXPECT_FALSE(s.create_thumb);

  const TMainSettings pens = read_text("[PLT]\r\nPens_Count=2\r\nPen_num_2=4\r\n", SettingsBuild::Gui);
  // The first pen has no keys and gets 1, 0.4 and black; the second takes its number 4 from the
  // file and the rest from the same defaults.
  EXPECT_EQ(pens.plt_pens, (std::vector<TPLTPens>{{1, "0.4", "rgb(0,0,0)"}, {4, "0.4", "rgb(0,0,0)"}}));

  // A negative count gives an empty list and the rest of the file still counts; a huge one is bounded.
  const TMainSettings bad = read_text("[SVG]\r\nCount=-3\r\n[PLT]\r\nPens_Count=2000000000\r\n[TIF]\r\nCompression=99\r\n",
                                      SettingsBuild::Engine);
  EXPECT_TRUE(bad.svg_fonts.empty());
  // The two billion entries asked for are cut to 10000, which keeps a damaged count from using up
  // memory and time.
  EXPECT_EQ(bad.plt_pens.size(), 10000u);
  EXPECT_EQ(bad.tif_compr, 7);
}

TEST_F(SettingsFile, CustomPlacesAreReadInModeOneAndTheEngineDropsDeletedOnes) {
  const std::string text = "[CustomPlaces]\r\nCount=2\r\nName1=NAS\r\nFolder1=/mnt/nas\r\nName2=USB\r\nOption2=0\r\n";
  // The same text in mode 2 yields no custom places, so the list belongs to the user file.
  EXPECT_TRUE(read_text(text, SettingsBuild::Gui, kIniJob).custom_places.empty());
  TMainSettings s = read_text(text, SettingsBuild::Engine, kIniUserFile);
  ASSERT_EQ(s.custom_places.size(), 2u);
  EXPECT_EQ(s.custom_places[0].name, "NAS");
  EXPECT_EQ(s.custom_places[0].option, 2);
  EXPECT_EQ(s.custom_places[1].option, 0);
  // A deleted entry stays in the list in memory and is dropped when the engine writes, so the
  // reader below finds one place, the former second.
  s.custom_places[0].deleted = true;
  const std::string f = path("user.cfg");
  s.write_ini_settings(f, kIniUserFile);
  TMainSettings r = fresh(SettingsBuild::Gui);
  r.read_ini_settings(f, kIniUserFile);
  ASSERT_EQ(r.custom_places.size(), 1u);
  EXPECT_EQ(r.custom_places[0].name, "USB");
  EXPECT_EQ(r.custom_places[0].option, 0);
  IniFile ini;
  ini.load(f);
  EXPECT_EQ(ini.sections().front(), "CustomPlaces");  // engine order
}

TEST_F(SettingsFile, WritingIntoAnExistingFileKeepsWhatItDoesNotWrite) {
  const std::string f = path("settings2.cfg");
  const std::string custom = "[CustomPlaces]\r\nCount=1\r\nName1=NAS\r\nFolder1=/mnt\r\n\r\n";
  const std::string log = "[Log]\r\nLeft=1\r\nTop=2\r\nHeight=3\r\nWidth=4\r\nW1=5\r\n\r\n";
  // Holds things the GUI must leave alone: its custom places and log sections, an unknown key and
  // an engine key. Dest_ext is the one that has to change.
  write_file_atomic(f, utf16(custom + log + "[Main]\r\nUnknown=keep me\r\nDest_ext=old\r\n\r\n[SVG]\r\nRemove_fill=1\r\n\r\n"));
  TMainSettings s = fresh(SettingsBuild::Gui);
  s.read_ini_settings(f, kIniUserFile);
  EXPECT_EQ(s.log_width, 4);
  s.dest_ext = "PNG";
  s.write_ini_settings(f, kIniUserFile);
  const std::string bytes = read_file_bytes(f);
  // The comparison covers the start of the file byte for byte, so the two sections must keep their
  // position as well as their text; even an added Option1 for the custom place would break it.
  EXPECT_EQ(bytes.substr(0, utf16(custom + log).size()), utf16(custom + log));
  IniFile ini;
  ini.load(f);
  EXPECT_EQ(ini.get("Main", "Unknown"), "keep me");
  EXPECT_EQ(ini.get("Main", "Dest_ext"), "PNG");
  EXPECT_EQ(ini.get("SVG", "Remove_fill"), "1");  // an engine key survives the GUI's rewrite

  // A later write that skips keys keeps those of the earlier one (temp.cfg: mode 2, then mode 3).
  const std::string t = path("temp.cfg");
  TMainSettings p = fresh(SettingsBuild::Gui);
  p.tif_compr = 5;
  p.write_ini_settings(t, kIniJob);
  // Mode 3 leaves the TIF keys out of a GUI write, so the file must still show the 5 of the first
  // write and not this 1.
  p.tif_compr = 1;
  p.write_ini_settings(t, kIniPageExtract);
  ini.load(t);
  EXPECT_EQ(ini.get("TIF", "Compression"), "5");
}

// The option numbers in the file are worked out from the flags at writing time, so setting a
// number without its flag has no lasting effect.
TEST_F(SettingsFile, WritingTakesOptionNumbersFromFlags) {
  TMainSettings s = fresh(SettingsBuild::Gui);
  s.convert_one_to_one = true;
  // Two flags of the group are now true, and the later choice wins: separately gives 3, where one
  // to one alone would give 1.
  s.save_separately = true;
  // With no colour flag set, writing falls back to option 2.
  s.use_original_colors = s.use_optimum_colors = s.use_defined_colors = false;
  s.upper_case_name = false;
  s.lower_case_name = true;
  s.lang_file.clear();
  const std::string f = path("o.cfg");
  s.write_ini_settings(f, kIniJob);
  IniFile ini;
  ini.load(f);
  EXPECT_EQ(ini.get("Multipage", "Option"), "3");
  EXPECT_EQ(ini.get("Colors", "Option"), "2");
  EXPECT_EQ(ini.get("DPI", "Option"), "1");
  EXPECT_EQ(ini.get("File_name", "Case_option"), "2");
  EXPECT_EQ(ini.get("Main", "Language"), "english");
  // write_ini_settings also stores the number it worked out in the object itself, so it must not
  // run on an object that other threads are using.
  EXPECT_EQ(s.multipage_option, 3);

  // A worker's copy leaves the shared object as it was.
  TMainSettings shared = fresh(SettingsBuild::Engine);
  shared.save_all_to_one = true;
  shared.write_ini_copy(path("copy.cfg"), kIniCopy);
  // The file gets 2 for all to one while the object keeps its 1, which is the difference between
  // write_ini_copy and write_ini_settings.
  EXPECT_EQ(shared.multipage_option, 1);
  ini.load(path("copy.cfg"));
  EXPECT_EQ(ini.get("Multipage", "Option"), "2");
}

TEST_F(SettingsFile, ScaleKoefIsWrittenWithAPointAndReadWithEither) {
  TMainSettings s = fresh(SettingsBuild::Gui);
  s.scale_koef = 1.25f;
  const std::string f = path("s.cfg");
  s.write_ini_settings(f, kIniJob);
  IniFile ini;
  ini.load(f);
  EXPECT_EQ(ini.get("Main", "Scale_koef"), "1.25");
  // Text that is empty, not a number or too large for a float leaves the field as it was, which is
  // why these three cases expect the 1.25 set above.
  for (auto [text, expect] : {std::pair{"0,5", 0.5f}, {"2.5", 2.5f}, {"", 1.25f}, {"x", 1.25f}, {"1e999", 1.25f}}) {
    TMainSettings r = s;
    write_file_atomic(f, utf16(std::string("[Main]\r\nScale_koef=") + text + "\r\n"));
    r.read_ini_settings(f, kIniJob);
    EXPECT_FLOAT_EQ(r.scale_koef, expect) << text;
  }
}

TEST_F(SettingsFile, EngineQuotesSubstringsAndRemovesQuotesOnReading) {
  TMainSettings s = fresh(SettingsBuild::Engine);
  // Blanks around a value are trimmed on reading, so a substring made of blanks survives only
  // inside quotes.
  s.replace_file_name_str1 = "   ";
  s.replace_file_name_str2 = "a\"b";
  const std::string f = path("q.cfg");
  s.write_ini_settings(f, kIniJob);
  IniFile ini;
  ini.load(f);
  EXPECT_EQ(ini.get("File_name", "Substring_1"), "\"   \"");
  TMainSettings r = fresh(SettingsBuild::Engine);
  r.read_ini_settings(f, kIniJob);
  EXPECT_EQ(r.replace_file_name_str1, "   ");
  // Reading removes inner quotes along with the outer pair, so a\"b does not come back whole: it
  // ends as ab.
  EXPECT_EQ(r.replace_file_name_str2, "ab");
}

TEST_F(SettingsFile, PageExtractionNameOnlyFromTheEngineInModeThree) {
  TMainSettings s = fresh(SettingsBuild::Engine);
  s.dest_ext = "tif";
  s.write_ini_settings(path("e3.cfg"), kIniPageExtract);
  s.write_ini_settings(path("e2.cfg"), kIniJob);
  IniFile ini;
  ini.load(path("e3.cfg"));
  // The name is the destination extension in upper case, tif giving TIF.
  EXPECT_EQ(ini.get("Main", "Name"), "TIF");
  EXPECT_TRUE(ini.has_key("TIF", "Compression"));  // the engine writes everything in mode 3
  ini.load(path("e2.cfg"));
  EXPECT_FALSE(ini.has_key("Main", "Name"));
}

// Engine read then engine write: every key comes back except the ten the engine never writes.
TEST_F(SettingsFile, EngineModeTwoRoundTrip) {
  // Fields are moved away from their defaults so that a key the engine skipped would come back
  // with a different value and be noticed.
  TMainSettings gui = fresh(SettingsBuild::Gui);
  gui.dest_ext = "pdf";
  gui.pdf_user_password = "pw";
  gui.tif_compr = 5;
  gui.pages_limit = 12;
  gui.video_rate = "5.5";
  gui.jpg_improve = false;
  gui.svg_optimized = false;
  gui.save_places = {{"local", "/o", "s", 1, 0}};
  gui.svg_fonts = {{"A", "B"}};
  gui.plt_pens = {{2, "0.5", "rgb(1,2,3)"}};
  const std::string job = path("job.cfg");
  gui.write_ini_settings(job, kIniJob);

  TMainSettings eng = fresh(SettingsBuild::Engine);
  eng.read_ini_settings(job, kIniJob);
  const std::string copy = path("copy.cfg");
  eng.write_ini_settings(copy, kIniJob);

  IniFile a, b;
  a.load(job);
  b.load(copy);
  // Section and key are joined in lower case, to match the folded id built in the loop.
  const std::set<std::string> left_out = {"multipage_settings/pages_limit", "3d/extrusion", "stl_read/lod_3d",
                                          "stl_read/separate_shapes", "stl_read/2d_projection", "stl_read/2d_view",
                                          "stl_read/2d_show_hidden", "video/rate", "jpg/improve", "svg/optimized"};
  // Counts the keys really compared; without the check after the loop, an empty or unreadable job
  // file would let the test pass.
  int compared = 0;
  for (const std::string& sec : a.sections()) {
    for (const std::string& key : a.keys(sec)) {
      const std::string id = platform::fold_case(sec + "/" + key);
      if (left_out.count(id)) {
        EXPECT_FALSE(b.has_key(sec, key)) << id;
        continue;
      }
      if (id == "main/dest_color") continue;  // a GUI key: the engine neither reads nor writes it
      // The key was just listed by the same file object, so a value is there to be dereferenced.
      std::string expect = *a.get(sec, key);
      if (id.starts_with("file_name/substring_")) expect = '"' + expect + '"';  // the engine quotes them
      EXPECT_EQ(b.get(sec, key), expect) << id;
      ++compared;
    }
  }
  EXPECT_GT(compared, 300);
  // What the copy leaves out, a reader of the copy takes from its own defaults.
  TMainSettings again = fresh(SettingsBuild::Engine);
  again.read_ini_settings(copy, kIniJob);
  // The GUI's 12 pages were lost in the copy, so the engine default of 3000 applies; the video
  // rate of 5.5 goes back to 2 in the same way.
  EXPECT_EQ(again.pages_limit, 3000);
  EXPECT_EQ(again.video_rate, "2");
  EXPECT_EQ(again.pdf_user_password, "pw");
  EXPECT_EQ(again.tif_compr, 5);
}

TEST_F(SettingsFile, GuiModeOneRoundTripKeepsTheUserInterface) {
  TMainSettings s = fresh(SettingsBuild::Gui);
  s.window_left = 33;
  s.last_exts = "WEBP;";
  // Lies above 2147483647, the largest signed 32-bit number, so it comes back only if the whole
  // path treats it as unsigned.
  s.dest_color = 0x80112233;
  s.show_tips = false;
  s.ext33 = "JXL";
  s.view_width = 900;
  const std::string f = path("settings2.cfg");
  s.write_ini_settings(f, kIniUserFile);
  TMainSettings r = fresh(SettingsBuild::Gui);
  r.read_ini_settings(f, kIniUserFile);
  EXPECT_EQ(r.window_left, 33);
  EXPECT_EQ(r.last_exts, "WEBP;");
  EXPECT_EQ(r.dest_color, 0x80112233u);
  EXPECT_FALSE(r.show_tips);
  EXPECT_EQ(r.ext33, "JXL");
  EXPECT_EQ(r.view_width, 900);
  EXPECT_EQ(r.save_places, s.save_places);
}

// The size filter's unit is the index of Bytes, KB, MB, GB: each one comes back after a restart.
TEST_F(SettingsFile, EverySizeUnitSurvivesARestart) {
  const std::string f = path("settings2.cfg");
  for (int unit = 0; unit <= 3; ++unit) {
    TMainSettings s = fresh(SettingsBuild::Gui);
    s.more_bytes = unit;
    // Runs against the other unit, giving the pairs 0 and 3, 1 and 2, 2 and 1, 3 and 0. The two
    // are never equal, so swapped keys would be seen.
    s.less_bytes = 3 - unit;
    s.write_ini_settings(f, kIniUserFile);
    TMainSettings r = fresh(SettingsBuild::Gui);
    r.read_ini_settings(f, kIniUserFile);
    EXPECT_EQ(r.more_bytes, unit);
    EXPECT_EQ(r.less_bytes, 3 - unit);
  }
}

TEST_F(SettingsFile, DefaultLogLayout) {
  TMainSettings s = fresh(SettingsBuild::Gui);
  const std::string f = path("settings2.cfg");
  // Creates the [Log] section, which write_ini_settings of the GUI reads past and leaves as it
  // stands.
  s.write_default_log(f);
  IniFile ini;
  ini.load(f);
  EXPECT_EQ(ini.text(),
            "[Main]\r\nSource_folder=\r\n\r\n[Log]\r\nLeft=67\r\nTop=82\r\nHeight=455\r\nWidth=685\r\n"
            "W1=0\r\nW2=0\r\nW3=0\r\nW4=0\r\n\r\n");
}

TEST(InList, PageLists) {
  struct Case {
    const char* list;
    int page;
    bool named;
  };
  // 8- is open upwards and -3 starts at the first page. Blanks around a number are ignored, but 03
  // does not match page 3, the reversed 3-1 names nothing, and an empty item keeps the 7 in 1,,7
  // from counting.
  const Case cases[] = {
      {"1,3-5,8-", 5, true}, {"1,3-5,8-", 9, true}, {"1,3-5,8-", 6, false}, {"1,3-5,8-", 1, true},
      {"-3", 2, true},       {"-0", 0, false},      {"1,,7", 7, false},     {"a-", 1, false},
      {"", 1, false},        {" 2 , 4 ", 4, true},  {"03", 3, false},       {"3-1", 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TMainSettings::in_list(c.page, c.list), c.named) << c.list << " " << c.page;
}

}  // namespace
}  // namespace pav
