// The loading and saving settings pages as tables: the keys each page binds, that read then
// write keeps the user file byte for byte, the odd encodings, the thumbnail definitions, the
// temporary-folder check, the item lists, the frame rate and the 3D view; and the name tokens
// and the "Save to" record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "gui/logic/destination.h"
#include "gui/logic/file_name_tokens.h"
#include "gui/logic/loading_pages.h"
#include "gui/logic/saving_pages.h"
#include "gui/logic/tab_strip.h"
#include "gui/logic/tests/page_set_fixture.h"
#include "tests/support/temp_dir.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;
using namespace settings_pages::test;
using settings_pages::FormState;
using settings_pages::PageSet;
using Keys = std::vector<std::pair<int, std::set<std::string>>>;

// Page index and the "section/key" names that page owns in the settings file. Two tests use the
// table, one against the declared bindings and one against the keys that really change, so a new
// field on a page needs its key here. Page 11 binds no key and is listed so that its number is
// still checked.
const Keys kLoadingKeys = {
    {0, {"Skip_blank_settings/Skip_blank", "Skip_blank_settings/Skip_blank_accuracy"}},
    {1, {"Main/Show_transp", "Main/Transp_blue", "Main/Transp_green", "Main/Transp_red"}},
    {2, {"RAW_read/16bit", "RAW_read/Auto_color", "RAW_read/Brightness", "RAW_read/Denoise", "RAW_read/Half_Size",
         "RAW_read/Interpolation", "RAW_read/White_balance", "RAW_read/jpeg"}},
    {3, {"EMF/xps", "SVG/Remove_background", "SWF_read/Extract_images", "VEC/Rasterize_vector", "Vector/Zoom"}},
    {4, {"PDF_EPS_PS/AA", "PDF_EPS_PS/Alpha", "PDF_EPS_PS/Color_res", "PDF_EPS_PS/Extract_images",
         "PDF_EPS_PS/Font_path", "PDF_EPS_PS/Res"}},
    {5, {"PSD/Load_layers"}},
    {6, {"Raw_bmp/Bits_per_channel", "Raw_bmp/Header_size", "Raw_bmp/Height", "Raw_bmp/Order", "Raw_bmp/Row_align",
         "Raw_bmp/Width"}},
    {7, {"3d/extrusion", "STL_read/2d_projection", "STL_read/2d_view", "STL_read/Change_x", "STL_read/Change_y",
         "STL_read/Change_z", "STL_read/Frames", "STL_read/Multi_frames", "STL_read/Separate_shapes", "STL_read/X",
         "STL_read/X_from", "STL_read/X_to", "STL_read/Y", "STL_read/Y_from", "STL_read/Y_to", "STL_read/Z",
         "STL_read/Z_from", "STL_read/Z_to", "STL_read/lod_3d"}},
    {8, {"EXR_HDR/True_color"}},
    {9, {"SVG/Replace_fonts"}},
    {10, {"PLT/Apply_pens_settings", "PLT/Font_scale"}},
    {11, {}},
    {12, {"SCN/Level", "SVS/Level"}},
    {13, {"SID/Level"}},
    {14, {"FIT/Option"}},
    {15, {"TXT/Font_size", "TXT/Landscape", "TXT/Paper"}},
    {16, {"Multipage_settings/Actions_option", "Multipage_settings/Apply_actions_pages",
          "Multipage_settings/Loading_option", "Multipage_settings/Loading_pages", "Multipage_settings/Pages_limit"}},
    {17, {"v2r/Formats", "v2r/Height", "v2r/Improve", "v2r/Line_width", "v2r/Width"}},
    {18, {"DXF_DWG_read/Extract_layers", "DXF_DWG_read/Gray", "DXF_DWG_read/Layout", "DXF_DWG_read/Line",
          "DXF_DWG_read/Units"}},
    {19, {"Video/Rate"}},
};

// The radio flags of pages 1, 5, 6 and 7 reach the file as their option numbers.
const Keys kSavingKeys = {
    {0, {"Main/Current_folder", "Save/Copy_if_same", "Save/Delete_files", "Save/Delete_folders", "Save/Move_files",
         "Save/Move_files_folder", "Save/Move_unprocessed_files", "Save/Move_unprocessed_files_folder",
         "Save/OverWrite", "Save/Same_date", "Save/Save_path", "Save/Save_path_option"}},
    {1, {"File_name/Case_option", "File_name/Change_case", "File_name/Lower_case_ext", "File_name/Mask",
         "File_name/Mask_prefix", "File_name/Mask_suffix", "File_name/Replace", "File_name/Start_number",
         "File_name/Substring_1", "File_name/Substring_2"}},
    {2, {"Main/Temp_folder"}},
    {3, {"VEC/Ignore_raster", "VEC/Ras2Vec_option", "VEC/Ras2Vec_precision"}},
    {4, {}},
    {5, {"Multipage/Option", "Multipage/Group", "Multipage/Merge_to_one"}},
    {6, {"Colors/Option", "Colors/Bits_per_sample", "Colors/Samples_per_pixel"}},
    {7, {"DPI/Option", "DPI/X_dpi", "DPI/Y_dpi"}},
    {8, {"Save/Copy_alpha"}},
    {9, {"Save/Copy_iptc"}},
    {10, {"Save/Copy_exif", "Save/exif_author", "Save/exif_color", "Save/exif_comment", "Save/exif_copyright",
          "Save/exif_keywords", "Save/exif_subject", "Save/exif_title", "Save/set_exif_author", "Save/set_exif_color",
          "Save/set_exif_comment", "Save/set_exif_copyright", "Save/set_exif_keywords", "Save/set_exif_subject",
          "Save/set_exif_title"}},
    {11, {"Save/Icc_file", "Save/Icc_option"}},
};

// Ties a page set to its key table. The set and the table are held by reference, so both must live
// as long as the case.
struct SetCase {
  const char* name;
  const PageSet& set;
  const Keys& keys;
  int count;
};
// The key tables stand above this array because objects of one file are initialised in order, and
// the array refers to them.
const SetCase kSets[] = {{"loading", loading_pages::page_set(), kLoadingKeys, loading_pages::kPageCount},
                         {"saving", saving_pages::page_set(), kSavingKeys, saving_pages::kPageCount}};

// Drops the "(unstored)" entry from a set of bound keys, as it is not a key of the file. The set
// is taken by value, so the caller's copy stays whole.
std::set<std::string> stored(std::set<std::string> keys) {
  std::erase_if(keys, [](const std::string& k) { return k == "(unstored)"; });
  return keys;
}

TEST(LoadingSavingPages, EveryPageBindsItsKeysAndNoFieldTwice) {
  for (const SetCase& c : kSets) {
    SCOPED_TRACE(c.name);
    // A fatal check, since the lookups by index below make sense only when the page count is
    // right.
    ASSERT_EQ(c.set.pages().size(), std::size_t(c.count));
    // Starts empty for each page set, so a key may occur once among the loading pages and once
    // among the saving pages, but not on two pages of one set.
    std::set<std::string> seen;
    for (const auto& [index, keys] : c.keys) {
      SCOPED_TRACE(index);
      const settings_pages::Page* p = c.set.page(index);
      ASSERT_NE(p, nullptr);
      std::set<std::string> want = keys;
      // These option numbers are worked out from flags by options_from_flags and are not bound to
      // a control, so they are taken out of the expected keys. Erasing a key that a page does not
      // have does nothing, which lets one loop serve all pages.
      for (const char* option : {"File_name/Case_option", "Multipage/Option", "Colors/Option", "DPI/Option"})
        want.erase(option);
      EXPECT_EQ(stored(bound_keys(*p)), want);
      for (const std::string& k : stored(bound_keys(*p))) EXPECT_TRUE(seen.insert(k).second) << k << " twice";
      // A binding may name several controls, and each must be on the binding's own page, because a
      // page is read and written by itself.
      for (const settings_pages::Binding& b : p->bindings)
        for (const char* name : b.controls) {
          bool on_page = false;
          for (const settings_pages::Control& ctl : p->controls) on_page |= std::string_view(ctl.name) == name;
          EXPECT_TRUE(on_page) << name;
        }
    }
  }
}

// A far object with the list pages filled, so their switches survive, and a usable temp folder.
TMainSettings far_for(const PageSet& set, const fs::path& temp) {
  TMainSettings s = far_object(set);
  // With no rows the font and pen switches are written back as off, so a far object without them
  // would not survive a round trip. The two pens share number 3 on purpose: rows with equal
  // numbers must both be kept.
  s.svg_fonts = {{"Arial", "DejaVu Sans"}, {"Times", "Liberation Serif"}};
  s.plt_pens = {{3, "0.25", "rgb(18, 52, 86)"}, {3, "1", "rgb(0, 0, 255)"}};
  s.temp_folder = temp.string();
  return s;
}

// Sends the settings through a form and back into the same object, as showing the pages and
// pressing OK would. The lists and the thumbnail definitions travel beside the form state, in
// objects of their own.
void read_then_write(const PageSet& set, TMainSettings& s) {
  FormState state = set.initial_state();
  // Comparing addresses works because page_set returns a reference to the same object at each
  // call; a copy would send the loading pages into the other branch.
  if (&set == &loading_pages::page_set()) {
    loading_pages::Lists lists;
    loading_pages::read_all(s, state, lists);
    loading_pages::write_all(state, lists, s);
  } else {
    saving_pages::ThumbSets thumbs;
    saving_pages::read_all(s, state, thumbs);
    // write_all of the saving pages returns an error text, and an empty one means success.
    EXPECT_EQ(saving_pages::write_all(state, thumbs, s), "");
  }
}

TEST(LoadingSavingPages, WritingOnePageChangesExactlyItsKeys) {
  const fs::path dir = test::unique_temp_dir("loading_saving");
  for (const SetCase& c : kSets) {
    // The far object differs from the defaults in the pages' keys, so a key that a page fails to
    // write shows up as unchanged.
    const TMainSettings far = far_for(c.set, dir);
    for (const auto& [index, keys] : c.keys) {
      SCOPED_TRACE(std::string(c.name) + " page " + std::to_string(index));
      TMainSettings source = far;
      FormState state = c.set.initial_state();
      // Only this page is read, so the rest of the form keeps its initial state and must not reach
      // the target.
      c.set.read_page(*c.set.page(index), source, state);
      TMainSettings target = defaults();
      target.svg_fonts = far.svg_fonts;  // the lists are written before the pages
      target.plt_pens = far.plt_pens;
      c.set.write_page(*c.set.page(index), state, target);
      // Turns the radio and check flags into option numbers; without this step keys such as
      // DPI/Option would not show as changed.
      target.options_from_flags();
      // Equality works both ways: a key the page forgot and a foreign key it touched both fail.
      EXPECT_EQ(changed_keys(defaults(), target), keys);
    }
  }
  fs::remove_all(dir);
}

TEST(LoadingSavingPages, ReadThenWriteKeepsTheUserFileByteForByte) {
  const fs::path dir = test::unique_temp_dir("loading_saving");
  for (const SetCase& c : kSets) {
    SCOPED_TRACE(c.name);
    TMainSettings plain = defaults();
    // The folder must be usable, or the saving pages could not write the same path back.
    plain.temp_folder = dir.string();
    // The defaults alone would hide a field that is reset on the way, and the far object alone
    // would hide one that is wrongly filled, so both are tried.
    for (const TMainSettings& start : {plain, far_for(c.set, dir)}) {
      TMainSettings s = start;
      read_then_write(c.set, s);
      // Only the copy went through the form; start is untouched and gives the reference bytes.
      EXPECT_EQ(file_bytes(s, dir / "after.cfg"), file_bytes(start, dir / "before.cfg"));
    }
  }
  fs::remove_all(dir);
}

// One encoding check, run in the order of its members. The store, shown and typed steps may be
// null and are then skipped, while after is called without a test and must be set.
struct Case {
  const char* what;
  std::function<void(TMainSettings&)> store;
  std::function<void(const FormState&)> shown;
  std::function<void(FormState&)> typed;
  std::function<void(const TMainSettings&)> after;
};

// A first show, the stored value, a second show, what the user does, OK.
void run_cases(const PageSet& set, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMainSettings s = defaults();
    s.temp_folder = saving_pages::default_temp_folder();
    FormState state = set.initial_state();
    // The first read gives the controls the default values. A stored value that matches no item
    // then leaves them as they are, and the cases named "keeps" depend on that.
    set.read_settings(s, state);
    if (c.store) c.store(s);
    set.read_settings(s, state);
    if (c.shown) c.shown(state);
    if (c.typed) c.typed(state);
    set.write_settings(state, s);
    c.after(s);
  }
}

// Settings values and control positions do not map one to one, so these cases go through the odd
// ones. For the Adobe colours, 2 is item 1 and 8 is item 3, while 4 has no item: the list stays at
// item 0 from the first show and 0 is written. An unknown white balance of 7 likewise leaves the
// camera button on, which writes 3.
TEST(LoadingSavingPages, LoadingEncodings) {
  run_cases(loading_pages::page_set(),
            {
                {"pages_limit 0", [](TMainSettings& s) { s.pages_limit = 0; },
                 [](const FormState& f) {
                   // Zero counts as no limit: the box is off and the disabled field shows its
                   // minimum of 1. Writing with the box off gives -1, so a stored 0 does not come
                   // back as 0.
                   EXPECT_FALSE(f.at("cbPagesLimit").checked);
                   EXPECT_EQ(f.at("sePagesLimit").value, 1);
                   EXPECT_FALSE(f.at("sePagesLimit").enabled);
                 },
                 nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.pages_limit, -1); }},
                {"plt_font_scale 0", [](TMainSettings& s) { s.plt_font_scale = 0; },
                 [](const FormState& f) {
                   // The font scale follows the same pattern as the page limit: an unticked box is
                   // stored as -1, not as the 1 in the field.
                   EXPECT_FALSE(f.at("cbFontScale").checked);
                   EXPECT_EQ(f.at("seFontScale").value, 1);
                 },
                 nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.plt_font_scale, -1); }},
                {"dxf units 0", [](TMainSettings& s) { s.dxf_dwg_loading_units = 0; },
                 [](const FormState& f) {
                   // Zero is not a unit, so the box is off, the list rests on its first item and
                   // -1 is written.
                   EXPECT_FALSE(f.at("cbDxfUnits").checked);
                   EXPECT_EQ(f.at("cmbDxfUnits").index, 0);  // mm
                 },
                 nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.dxf_dwg_loading_units, -1); }},
                {"dxf units 4", [](TMainSettings& s) { s.dxf_dwg_loading_units = 4; },
                 [](const FormState& f) {
                   // A stored unit is the list index plus one, so 4 shows item 3 and is written as
                   // 4 again.
                   EXPECT_TRUE(f.at("cbDxfUnits").checked);
                   EXPECT_EQ(f.at("cmbDxfUnits").index, 3);  // meters
                 },
                 nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.dxf_dwg_loading_units, 4); }},
                {"raw_bmp_order 0", [](TMainSettings& s) { s.raw_bmp_order = 0; },
                 [](const FormState& f) { EXPECT_TRUE(f.at("rbInterleaved").checked); }, nullptr,
                 [](const TMainSettings& s) { EXPECT_EQ(s.raw_bmp_order, 2); }},
                {"adobe_color_res 4 keeps the item shown", [](TMainSettings& s) { s.adobe_color_res = 4; },
                 [](const FormState& f) { EXPECT_EQ(f.at("cmbAdobeColor").index, 0); }, nullptr,
                 [](const TMainSettings& s) { EXPECT_EQ(s.adobe_color_res, 0); }},
                {"adobe_color_res 8", [](TMainSettings& s) { s.adobe_color_res = 8; },
                 [](const FormState& f) { EXPECT_EQ(f.at("cmbAdobeColor").index, 3); },
                 [](FormState& f) { f["cmbAdobeColor"].index = 1; },
                 [](const TMainSettings& s) { EXPECT_EQ(s.adobe_color_res, 2); }},
                {"level 5 serves SCN and SVS", nullptr, nullptr, [](FormState& f) { f["cmbSvsLevel"].index = 5; },
                 [](const TMainSettings& s) {
                   // One list on the page feeds two keys, so a single choice has to arrive in
                   // both.
                   EXPECT_EQ(s.scn_level, 5);
                   EXPECT_EQ(s.svs_level, 5);
                 }},
                {"v2r all six", nullptr, nullptr,
                 [](FormState& f) {
                   // A box can stand for several extensions, so six boxes give twelve codes. They
                   // are written in a fixed order with a semicolon before and after each.
                   for (const char* c : {"cbV2rDxf", "cbV2rDwf", "cbV2rPlt", "cbV2rGbr", "cbV2rPdf", "cbV2rSvg"})
                     f[c].checked = true;
                 },
                 [](const TMainSettings& s) { EXPECT_EQ(s.v2r_formats, ";dxf;dwg;dwf;cgm;plt;hpg;hpgl;gbr;pdf;eps;ps;svg;"); }},
                {"v2r none", nullptr, nullptr,
                 [](FormState& f) {
                   // With nothing ticked a single semicolon is left, not an empty text.
                   for (const char* c : {"cbV2rDxf", "cbV2rDwf", "cbV2rPlt", "cbV2rGbr", "cbV2rPdf", "cbV2rSvg"})
                     f[c].checked = false;
                 },
                 [](const TMainSettings& s) { EXPECT_EQ(s.v2r_formats, ";"); }},
                {"v2r ;hpg;plt;", [](TMainSettings& s) { s.v2r_formats = ";hpg;plt;"; },
                 [](const FormState& f) {
                   // The Plt box covers plt, hpg and hpgl. Two of the three, in another order, are
                   // enough to tick it, and writing then puts out the full group in its fixed
                   // order.
                   for (const char* c : {"cbV2rDxf", "cbV2rDwf", "cbV2rGbr", "cbV2rPdf", "cbV2rSvg"})
                     EXPECT_FALSE(f.at(c).checked) << c;
                   EXPECT_TRUE(f.at("cbV2rPlt").checked);
                 },
                 nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.v2r_formats, ";plt;hpg;hpgl;"); }},
                {"replace fonts without rows", nullptr, nullptr, [](FormState& f) { f["cbReplaceFonts"].checked = true; },
                 [](const TMainSettings& s) { EXPECT_FALSE(s.svg_replace_fonts); }},
                {"pens without rows", nullptr, nullptr, [](FormState& f) { f["cbApplyPens"].checked = true; },
                 [](const TMainSettings& s) { EXPECT_FALSE(s.plt_apply_pens); }},
                {"white balance 7 keeps the group", [](TMainSettings& s) { s.raw_white_balance = 7; },
                 [](const FormState& f) { EXPECT_TRUE(f.at("rbWBCamera").checked); }, nullptr,
                 [](const TMainSettings& s) { EXPECT_EQ(s.raw_white_balance, 3); }},
                {"the XPS box is off and keeps its value", [](TMainSettings& s) { s.emf_xps = true; },
                 [](const FormState& f) {
                   // A disabled control still shows and writes its stored value, so a setting the
                   // user cannot change here is not lost.
                   EXPECT_TRUE(f.at("cbEmfXps").checked);
                   EXPECT_FALSE(f.at("cbEmfXps").enabled);
                 },
                 nullptr, [](const TMainSettings& s) { EXPECT_TRUE(s.emf_xps); }},
            });
}

// Several of these settings pack a switch and a choice into one number, so the cases check that
// switching off or on keeps or drops the choice as intended.
TEST(LoadingSavingPages, SavingEncodings) {
  run_cases(saving_pages::page_set(),
            {
                {"merge_to_one -2, then ticked", [](TMainSettings& s) { s.merge_to_one = -2; },
                 [](const FormState& f) {
                   // The sign holds the tick and the size holds the direction, counted from one:
                   // -2 is unticked with item 1 shown, and ticking the box turns it into 2. The
                   // direction is therefore remembered while merging is off.
                   EXPECT_FALSE(f.at("CheckBox9").checked);
                   EXPECT_EQ(f.at("ComboBox4").index, 1);  // Horizontally
                 },
                 [](FormState& f) { f["CheckBox9"].checked = true; },
                 [](const TMainSettings& s) { EXPECT_EQ(s.merge_to_one, 2); }},
                {"merge_to_one -2 unticked", [](TMainSettings& s) { s.merge_to_one = -2; }, nullptr, nullptr,
                 [](const TMainSettings& s) { EXPECT_EQ(s.merge_to_one, -2); }},
                {"multipage_option 3",
                 [](TMainSettings& s) {
                   // The option number and the flags can disagree in the object; the number
                   // decides what the form shows, and writing brings the flags into line with it.
                   s.multipage_option = 3;
                   s.convert_one_to_one = true;  // a stale flag the option overrides
                 },
                 [](const FormState& f) {
                   EXPECT_TRUE(f.at("cbSaveSeparately").checked);
                   EXPECT_FALSE(f.at("cbConvertOneToOne").checked);
                 },
                 nullptr,
                 [](const TMainSettings& s) {
                   // After writing, the number and the flags must name the same mode, with the
                   // other three flags cleared.
                   EXPECT_EQ(s.multipage_option, 3);
                   EXPECT_TRUE(s.save_separately);
                   EXPECT_FALSE(s.convert_one_to_one || s.save_all_to_one || s.save_group_to_one);
                 }},
                {"samples_per_pixel 2", [](TMainSettings& s) { s.samples_per_pixel = 2; },
                 [](const FormState& f) {
                   // There are boxes for one and three samples only; 2 falls to the one-sample box
                   // and is written as 1.
                   EXPECT_TRUE(f.at("cbOneSample").checked);
                   EXPECT_FALSE(f.at("cbThreeSamples").checked);
                 },
                 nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.samples_per_pixel, 1); }},
                {"same_file_date 2, then unticked", [](TMainSettings& s) { s.same_file_date = 2; },
                 [](const FormState& f) {
                   // Zero means off, and other values are the list index plus one: 2 shows item 1.
                   // Unticking writes 0, so unlike the merge direction the choice is not kept.
                   EXPECT_TRUE(f.at("cbSameDate1").checked);
                   EXPECT_EQ(f.at("cmbDate").index, 1);  // EXIF date and time
                 },
                 [](FormState& f) { f["cbSameDate1"].checked = false; },
                 [](const TMainSettings& s) { EXPECT_EQ(s.same_file_date, 0); }},
                {"same_file_date 2 kept", [](TMainSettings& s) { s.same_file_date = 2; }, nullptr, nullptr,
                 [](const TMainSettings& s) { EXPECT_EQ(s.same_file_date, 2); }},
                {"ras2vec precision 300 clamped", [](TMainSettings& s) { s.ras2vec_precision = 300; },
                 [](const FormState& f) { EXPECT_EQ(f.at("AdvSpinEdit2").value, 100); }, nullptr,
                 [](const TMainSettings& s) { EXPECT_EQ(s.ras2vec_precision, 100); }},
                {"defined DPI", nullptr, nullptr,
                 [](FormState& f) {
                   // The form state does not link radio buttons, so the old button has to be
                   // cleared by hand before the new one is set.
                   f["rbUseOriginalDpi"].checked = false;
                   f["rbUseDefinedDpi"].checked = true;
                 },
                 [](const TMainSettings& s) { EXPECT_EQ(s.dpi_option, 2); }},
            });
}

// Rules run when control_changed is called with a control's name; setting a value in the form
// state alone enables and ticks nothing. Each step below therefore changes the state first and
// then reports one control.
TEST(LoadingSavingPages, SavingRules) {
  const PageSet& set = saving_pages::page_set();
  TMainSettings s = defaults();
  FormState f = set.initial_state();
  set.read_settings(s, f);
  // Blanks do not tick an EXIF box, a name does.
  f["Edit7"].text = "   ";
  set.control_changed(f, "Edit7");
  EXPECT_FALSE(f["CheckBox7"].checked);
  f["Edit7"].text = "Ann";
  set.control_changed(f, "Edit7");
  EXPECT_TRUE(f["CheckBox7"].checked);
  // The merge direction only with "all to one" and "merge" ticked.
  f["cbConvertOneToOne"].checked = false;
  // The three boxes are put into a known state before a single report, so the rule must look at
  // all of them and not just at the one named.
  f["cbSaveAllToOne"].checked = true;
  f["CheckBox9"].checked = false;
  set.control_changed(f, "cbSaveAllToOne");
  EXPECT_TRUE(f["CheckBox9"].enabled);
  EXPECT_FALSE(f["ComboBox4"].enabled);
  f["CheckBox9"].checked = true;
  set.control_changed(f, "CheckBox9");
  EXPECT_TRUE(f["ComboBox4"].enabled);
  // The group size belongs to another mode than "all to one", so it stays disabled even with
  // merging on.
  EXPECT_FALSE(f["eGroup"].enabled);
  // The current folder only with path info from "current".
  f["cbSavePath"].checked = true;
  f["cmbSavePath1"].index = 0;
  set.control_changed(f, "cbSavePath");
  // The list itself needs only the box; the folder field needs the box and the second list item.
  EXPECT_TRUE(f["cmbSavePath1"].enabled);
  EXPECT_FALSE(f["edCurrent"].enabled);
  f["cmbSavePath1"].index = 1;
  set.control_changed(f, "cmbSavePath1");
  EXPECT_TRUE(f["edCurrent"].enabled);
}

TEST(LoadingSavingPages, ThumbnailDefinitions) {
  TMainSettings s = defaults();
  s.temp_folder = saving_pages::default_temp_folder();
  FormState f = saving_pages::page_set().initial_state();
  saving_pages::ThumbSets t;
  saving_pages::read_all(s, f, t);
  // The five definitions start out equal, so a later difference can come only from the steps of
  // this test.
  for (const saving_pages::ThumbDef& d : t.defs) {
    EXPECT_EQ(d.mask, "<filename>_thumb");
    EXPECT_EQ(d.width, 100);
    EXPECT_EQ(d.height, 100);
    EXPECT_EQ(d.ext, "jpg");
    EXPECT_EQ(d.quality, 80);
  }
  EXPECT_EQ(f["ComboBox3"].index, 0);
  EXPECT_FALSE(f["eThFolder"].enabled);  // create unticked

  // Tick create on #1 and #3: two definitions count.
  f["cbCreateThumbnail"].checked = true;
  // The form shows one definition at a time: store puts the form into the one loaded last, and
  // load fills the form from another. Edits not stored before a load would be lost.
  t.store(f);
  t.load(2, f);
  f["cbCreateThumbnail"].checked = true;
  // Item 4 becomes the extension "webp" in the stored definition, not the caption or the index.
  f["ComboBox2"].index = 4;  // WebP
  f["eJPGQuality"].value = 55;
  t.store(f);
  // Only definitions with create ticked are counted, here #1 and #3.
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(t.defs[2].ext, "webp");
  // Switching definitions stores nothing.
  const auto before = t.defs;
  // The round visits all five definitions and returns to #1, so the form ends on the ticked one
  // that the next check needs.
  for (int k : {0, 1, 2, 3, 4, 2, 0}) t.load(k, f);
  EXPECT_EQ(t.defs, before);
  // Loading also runs the enabling rule: the folder field follows the create box of the definition
  // just shown.
  EXPECT_TRUE(f["eThFolder"].enabled);  // #1 has create ticked
  t.load(1, f);
  EXPECT_FALSE(f["eThFolder"].enabled);

  EXPECT_FALSE(saving_pages::quality_visible("gif"));
  // The extension is compared without regard to case, as stored settings may hold either form.
  EXPECT_TRUE(saving_pages::quality_visible("WEBP"));
  EXPECT_TRUE(saving_pages::quality_visible("jpg"));
  EXPECT_EQ(saving_pages::ext_index("TIFF"), 0);  // unknown shows JPG

  // Stored qualities out of range come to 1 and 100.
  t.defs[3].quality = 0;
  t.defs[4].quality = 101;
  t.load(3, f);
  // The limits are applied as the definition is loaded into the form, so 0 shows as 1 and 101 as
  // 100.
  EXPECT_EQ(f["eJPGQuality"].value, 1);
  t.load(4, f);
  EXPECT_EQ(f["eJPGQuality"].value, 100);

  // OK writes all five sets and #1's single fields; the file holds them as five sections.
  t.load(2, f);
  EXPECT_EQ(saving_pages::write_all(f, t, s), "");
  // The single field comes from #1 although the form shows #3 at this moment, so it must not be
  // taken from the controls.
  EXPECT_TRUE(s.create_thumb);
  EXPECT_TRUE(s.create_thumb_arr[0]);
  EXPECT_TRUE(s.create_thumb_arr[2]);
  EXPECT_EQ(s.thumb_ext_arr[2], "webp");
  EXPECT_EQ(s.thumb_jpg_q_arr[2], 55);
  const fs::path dir = test::unique_temp_dir("thumb_sets");
  s.write_ini_settings((dir / "s.cfg").string(), kIniUserFile);
  // Read into fresh defaults, so values that were never written to the file cannot pass the
  // comparisons below.
  TMainSettings back = defaults();
  ASSERT_TRUE(back.read_ini_settings((dir / "s.cfg").string(), kIniUserFile));
  EXPECT_EQ(back.create_thumb_arr, s.create_thumb_arr);
  EXPECT_EQ(back.thumb_ext_arr, s.thumb_ext_arr);
  EXPECT_EQ(back.thumb_jpg_q_arr, s.thumb_jpg_q_arr);
  fs::remove_all(dir);
}

// The three arguments are the wanted folder, a fallback, and the old value to keep when neither
// can be used. The result carries the folder to store and an error text that is empty on success.
TEST(LoadingSavingPages, TemporaryFolderCheck) {
  const fs::path dir = test::unique_temp_dir("temp_check");
  // Missing: made, private.
  const fs::path made = dir / "new" / "temp";
  // Two levels are missing, new and new/temp, and both have to be made.
  auto r = saving_pages::check_temp_folder(made.string(), "", "/old");
  EXPECT_EQ(r.folder, made.string());
  EXPECT_EQ(r.error, "");
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An empty folder also shows that testing whether files can be created leaves nothing behind.
  EXPECT_TRUE(fs::is_empty(made));  // the probe is gone

  // A folder that refuses new files gives way to the fallback.
  const fs::path fallback = dir / "fallback";
  fs::create_directory(fallback);
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  // Permission bits do not hold back the superuser, so under root the locked folder would accept
  // files. /proc/self exists but takes no new files from anyone.
  const std::string refusing = ::geteuid() == 0 ? "/proc/self" : locked.string();
  r = saving_pages::check_temp_folder(refusing, fallback.string(), "/old");
  EXPECT_EQ(r.folder, fallback.string());
  EXPECT_EQ(r.error, "");

  // Neither usable: the old value stays and the error names the folder.
  const fs::path file = dir / "a-file";
  std::ofstream(file) << "x";
  // The fallback lies below a plain file, so it cannot be created by any user, root included.
  r = saving_pages::check_temp_folder(refusing, (file / "sub").string(), "/old");
  EXPECT_EQ(r.folder, "/old");
  EXPECT_NE(r.error.find(refusing), std::string::npos);

  // TMPDIR a file: the per-user folder cannot be made either.
  const char* was = ::getenv("TMPDIR");
  // The text is copied before the variable is changed, because setenv may invalidate the pointer;
  // later the pointer is only tested for null.
  const std::string saved = was ? was : "";
  ::setenv("TMPDIR", file.c_str(), 1);
  // An empty result stands for "no folder", and the check below must treat such a fallback as
  // unusable.
  EXPECT_EQ(saving_pages::default_temp_folder(), "");
  r = saving_pages::check_temp_folder(refusing, saving_pages::default_temp_folder(), "/old");
  EXPECT_EQ(r.folder, "/old");
  EXPECT_FALSE(r.error.empty());
  // The environment belongs to the whole process, so a variable that was set is restored and one
  // that was not is removed again.
  if (was) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");

  ::chmod(locked.c_str(), 0700);
  fs::remove_all(dir);
}

TEST(LoadingSavingPages, ItemLists) {
  TMainSettings s = defaults();
  // The blanks around the names and numbers show that filling trims them.
  s.svg_fonts = {{" Arial ", "Sans"}, {"B", "b"}, {"C", "c"}};
  s.plt_pens = {{2, " 0.3 ", "rgb(1, 2, 3)"}, {5, "", "purple"}};
  loading_pages::Lists l;
  l.read(s);
  // Filling highlights the first row when there is one; -1 means no row.
  EXPECT_EQ(l.fonts.sel, 0);
  EXPECT_EQ(l.fonts.rows[0].font1, "Arial");
  // Colours are held as opaque ARGB: 1, 2 and 3 become 0xFF010203.
  EXPECT_EQ(l.pens.rows[0].color, 0xFF010203u);
  EXPECT_EQ(l.pens.rows[1].color, 0xFF000000u);  // unreadable colour shows black
  // Removing a middle row highlights the row that moved into its place; the last, the new last.
  l.fonts.select(1);
  l.fonts.remove();
  EXPECT_EQ(l.fonts.rows.size(), 2u);
  // Of the rows 0, 1 and 2 the middle one goes, and C moves from 2 to 1, so the highlight keeps
  // its number. Removing C then leaves only row 0 to highlight.
  EXPECT_EQ(l.fonts.sel, 1);
  EXPECT_EQ(l.fonts.rows[1].font1, "C");
  l.fonts.remove();
  EXPECT_EQ(l.fonts.sel, 0);
  l.fonts.remove();
  EXPECT_EQ(l.fonts.sel, -1);
  l.fonts.remove();  // nothing left: nothing happens
  // Pens are stored as "rgb(r, g, b)"; a number that is not one becomes 0.
  l.pens.add({"x1", "0.4", 0xFFFF8000u});
  l.write(s);
  // Writing replaces the stored lists as a whole: two pens read and one added make three, and the
  // emptied fonts come out empty.
  ASSERT_EQ(s.plt_pens.size(), 3u);
  EXPECT_EQ(s.plt_pens[0].color, "rgb(1, 2, 3)");
  EXPECT_EQ(s.plt_pens[2].num, 0);
  // 0xFFFF8000 splits into 255, 128 and 0; the alpha part is not stored.
  EXPECT_EQ(s.plt_pens[2].color, "rgb(255, 128, 0)");
  EXPECT_TRUE(s.svg_fonts.empty());
  // A new fill drops rows a cancelled show added.
  l.read(defaults());
  EXPECT_TRUE(l.fonts.rows.empty());
  EXPECT_TRUE(l.pens.rows.empty());
}

TEST(LoadingSavingPages, FrameRateAndSliders) {
  struct Rate {
    const char* typed;
    int caret;
    const char* text;
    int caret_after;
    const char* label;
  };
  // XX is replaced by the period, one divided by the rate. When there is no usable rate, the
  // bracketed part is left out and only the unit remains.
  const char* tmpl = "Hz (1 frame every XX seconds)";
  const Rate rates[] = {
      {"1.2.3", 5, "1.23", 4, "Hz (1 frame every 0.813 seconds)"},
      {"2,5", 3, "2,5", 3, "Hz (1 frame every 0.4 seconds)"},
      {"3", 1, "3", 1, "Hz (1 frame every 0.3333 seconds)"},
      {"0", 1, "0", 1, "Hz"},
      {"ab", 2, "", 0, "Hz"},
      {"2.0", 3, "2.0", 3, "Hz (1 frame every 0.5 seconds)"},
  };
  // In "1.2.3" the second point is dropped, so the caret moves from 5 to 4, and 1 / 1.23 is shown
  // as 0.813. A comma stays as typed but counts as a decimal point: 1 / 2.5 is 0.4. Letters
  // vanish, and both an empty text and a zero rate give no period.
  for (const Rate& r : rates) {
    SCOPED_TRACE(r.typed);
    const auto f = loading_pages::filter_rate(r.typed, r.caret);
    EXPECT_EQ(f.text, r.text);
    EXPECT_EQ(f.caret, r.caret_after);
    // Starts at -1, so a period of 0 in the checks below must have been set by the call.
    double period = -1;
    EXPECT_EQ(loading_pages::rate_label(f.text, tmpl, period), r.label);
    // The period is 0 exactly when the label shows the bare unit, so a caller can use either sign
    // of a missing rate.
    EXPECT_EQ(period == 0, std::string(r.label) == "Hz");
  }
  // Sliders hold whole numbers: brightness is shown as hundredths with two decimals, accuracy as a
  // percentage.
  EXPECT_EQ(loading_pages::slider_text("tbBrightness", 125), "1.25");
  EXPECT_EQ(loading_pages::slider_text("tbBrightness", 100), "1.00");
  EXPECT_EQ(loading_pages::slider_text("tbAccuracy", 80), "80%");
}

TEST(LoadingSavingPages, ViewFollowsTheAngles) {
  const PageSet& set = loading_pages::page_set();
  FormState f = set.initial_state();
  // Sets the three angles but reports only the last one, so the rule has to compare all three with
  // the known views.
  auto angles = [&](int x, int y, int z) {
    f["seX"].value = x;
    f["seY"].value = y;
    f["seZ"].value = z;
    set.control_changed(f, "seZ");
    return f["cmbView"].index;
  };
  EXPECT_EQ(angles(0, 90, 0), 3);  // side
  // One degree off is enough for custom; the match is exact, not the nearest view.
  EXPECT_EQ(angles(0, 90, 1), 4);  // custom
  EXPECT_EQ(angles(35, 45, 0), 0);
  f["cmbView"].index = 1;  // top
  // The link works in the other direction too: choosing a view fills in its three angles, and top
  // is 90, 0, 0.
  set.control_changed(f, "cmbView");
  EXPECT_EQ(f["seX"].value, 90);
  EXPECT_EQ(f["seY"].value, 0);
  EXPECT_EQ(f["seZ"].value, 0);
  f["seX"].value = 12;
  f["cmbView"].index = 4;  // custom leaves the angles
  set.control_changed(f, "cmbView");
  EXPECT_EQ(f["seX"].value, 12);
  // Filling shows the stored view, whatever the angles say.
  TMainSettings s = defaults();
  s.stl_x = 0, s.stl_y = 90, s.stl_z = 0, s.stp_view = 1;
  set.read_settings(s, f);
  // The stored view counts from one, so 1 is item 0. The angles 0, 90, 0 alone would have given
  // item 3, which shows that filling does not run the angle rule.
  EXPECT_EQ(f["cmbView"].index, 0);
  EXPECT_EQ(f["seY"].value, 90);
  // The frame controls need multiple frames and no 2D projection.
  f["cbMultiFrames"].checked = true;
  f["cbStp2d"].checked = false;
  set.control_changed(f, "cbMultiFrames");
  EXPECT_TRUE(f["seXTo"].enabled);
  f["cbStp2d"].checked = true;
  // The multiple-frames box is still ticked here, so the 2D box alone switches the range fields
  // off.
  set.control_changed(f, "cbStp2d");
  EXPECT_FALSE(f["seXTo"].enabled);
}

TEST(FileNameTokens, InsertAtTheCaret) {
  using file_name_tokens::insert_token;
  using file_name_tokens::token_of;
  // The start and the caret count UTF-16 units. The new caret is the start plus the token's
  // length, so 2 + 16 = 18 for the EXIF date; a start past the end is pulled back first, so 9 in
  // "ab" acts as 2 and gives 3.
  struct Case {
    std::u16string text;
    int start;
    const char* item;
    std::u16string result;
    int caret;
  };
  const Case cases[] = {
      {u"abcdef", 3, "miCounter", u"abc#def", 4},
      {u"", 0, "miFilename", u"<filename>", 10},
      {u"abcdef", 2, "miExifDateTime", u"ab<EXIF_DATE_TIME>cdef", 18},  // "cd" selected: it follows
      {u"äöü", 1, "miExt", u"ä<EXT>öü", 6},
      {u"ab", 9, "miCounter", u"ab#", 3},
  };
  for (const Case& c : cases) {
    const std::string token = token_of(c.item);
    // Tokens are plain ASCII, so widening them character by character gives correct UTF-16.
    const auto r = insert_token(c.text, c.start, std::u16string(token.begin(), token.end()));
    EXPECT_EQ(r.text, c.result) << c.item;
    EXPECT_EQ(r.caret, c.caret) << c.item;
  }
  EXPECT_FALSE(file_name_tokens::valid_target(7));
  EXPECT_TRUE(file_name_tokens::valid_target(4));
}

TEST(FileNameTokens, EveryItemHasItsOwnToken) {
  // Tokens come from the table, by object name: a translated caption changes nothing.
  EXPECT_EQ(file_name_tokens::token_of("miDate2"), "<DATE:DD-MM-YYYY>");
  EXPECT_EQ(file_name_tokens::token_of("miDateO2"), "<O_DATE:DD-MM-YYYY>");
  EXPECT_EQ(file_name_tokens::token_of("miTimeO4"), "<O_TIME:hhmmsszzz>");
  // A name without a token gives an empty text, so choosing a submenu inserts nothing.
  EXPECT_EQ(file_name_tokens::token_of("miDate"), "");  // a submenu
  std::set<std::string> names, original_dates;
  for (const auto& t : file_name_tokens::tokens()) {
    EXPECT_TRUE(names.insert(t.item).second) << t.item;
    const std::string token = t.token;
    if (token.starts_with("<O_DATE:")) {
      // The caption must repeat the date format in its token. The prefix has 8 characters and the
      // closing bracket one, so "<O_DATE:DD-MM-YYYY>" with 19 leaves 10: "DD-MM-YYYY".
      EXPECT_EQ(std::string(t.caption), token.substr(8, token.size() - 9) + " (original file)");
      original_dates.insert(token);
    }
  }
  // The set ignores repeats, so this counts different formats and would catch an item that reuses
  // another's token.
  EXPECT_EQ(original_dates.size(), 8u);
}

TEST(FileNameTokens, SaveToRecord) {
  const Destination sub{1, "/home/u/Pictures", "Out"};
  // The record keeps the folder even for option 1, where only the subfolder appears in the text.
  EXPECT_EQ(save_place(sub), (TSavePlace{"local", "/home/u/Pictures", "Out", 1, 0}));
  EXPECT_EQ(destination_text(sub, "Same as source folder", "Subfolder:"), "Subfolder: Out");
  EXPECT_EQ(destination_problem(sub), "");
  // Option 2 needs a folder, and blanks alone do not count as one.
  EXPECT_NE(destination_problem({2, "  ", "Converted"}), "");
  EXPECT_EQ(destination_problem({2, "/srv/out", "Converted"}), "");
}

TEST(LoadingSavingPages, PanelStripOfFourTabs) {
  std::vector<StripTab> tabs;
  // The second member is the size before the push, so the tabs are numbered 0 to 3.
  for (double w : {50.0, 200.0, 150.0, 100.0}) tabs.push_back({"t", int(tabs.size()), w});
  TabStrip strip;
  strip.layout(tabs, 484, 60);
  ASSERT_EQ(strip.rows(), 2);
  // The four widths add up to 500 and do not fit into 484, so the last tab wraps. Each row is then
  // stretched to the full width: 83.76 + 223.76 + 176.48 = 484, and the tab alone in its row takes
  // all of it.
  const double want[] = {83.76, 223.76, 176.48, 484};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(strip.tabs()[i].width, want[i], 1e-9) << i;
}

}  // namespace
}  // namespace pav::gui
