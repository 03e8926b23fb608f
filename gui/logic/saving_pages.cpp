/*
 * Describes the saving settings dialog as tables of pages, bindings and rules, and moves values
 * between TMainSettings, the control states in a FormState and a working copy of the thumbnail
 * definitions. read_all fills the form through the page set, then reads the thumbnail arrays and
 * puts the first definition into its controls; write_all goes the opposite way and finishes by
 * checking the temporary folder. Controls are found by name alone, so bindings, rules and the
 * thumbnail code must spell a name exactly as its page does. The thumbnail page has no bindings:
 * ThumbSets carries its values, and edits reach the settings only if store has put the controls
 * into the current definition before write_all.
 */
#include "gui/logic/saving_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "formats/format_sets.h"
#include "gui/logic/utilities.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace pav::gui::saving_pages {

namespace {

namespace fs = std::filesystem;
using namespace settings_pages::build;
using settings_pages::Binding;
using settings_pages::Encoding;
using settings_pages::Missing;
using settings_pages::Rule;
using settings_pages::enable;
using settings_pages::index_of;
using settings_pages::is_checked;
using T = TMainSettings;
using E = Encoding;

// Builds the pages in order of their number. That number is what before_read and after_write
// compare against and what categories() refers to, so renumbering a page means changing those
// places too. Because a FormState is keyed by control name without the page, a new control needs a
// name that no other page uses.
std::vector<Page> make_pages() {
  std::vector<Page> v;
  // The three radios share one setting, replace_ask_skip, with the values 1, 2 and 3 in the order
  // listed: choosing "Skip" stores 3. The date check and its combo likewise share the single
  // setting same_file_date, while the path check and its combo have a setting each.
  v.push_back({0, "File options", "Label_01", "TabItemFileOptions",
               {label("Label21", "Overwriting existing file"), radio("rbReplace", "Replace"),
                radio("RadioButton1", "Keep both files", 0, true), radio("rbSkip", "Skip", 0, true),
                check("cbDelete", "Delete files after conversion"), check("cbDelFolder", "Delete empty folders", true),
                check("CheckBox11", "Copy instead of converting if format remains the same"),
                check("cbMove", "Move original files to"), edit("edMove"), button("Button2", "..."),
                check("cbMoveUnprocessed", "Move unprocessed files to"), edit("edMoveUnProcessed"),
                button("Button3", "..."), check("cbSameDate1", "Set converted file date"),
                combo("cmbDate", {"same as original", "EXIF date and time"}, true),
                check("cbSavePath", "Convert with saving path info from"),
                combo("cmbSavePath1", {"root", "current"}, true), label("Label22", "folder", true),
                label("Label23", "Current folder"), edit("edCurrent"), button("Button1", "...")},
               {b_radio({"rbReplace", "RadioButton1", "rbSkip"}, {1, 2, 3}, &T::replace_ask_skip),
                b_check("cbDelete", &T::delete_after_conversion), b_check("cbDelFolder", &T::delete_empty_folders),
                b_check("CheckBox11", &T::copy_if_same), b_check("cbMove", &T::move_after_conversion),
                b_text("edMove", &T::move_after_conversion_folder),
                b_check("cbMoveUnprocessed", &T::move_after_conversion_unprocessed),
                b_text("edMoveUnProcessed", &T::move_after_conversion_unprocessed_folder),
                b(E::ZeroOrIndexPlusOne, {"cbSameDate1", "cmbDate"}, &T::same_file_date),
                b_check("cbSavePath", &T::save_path_info), b(E::IndexPlusOne, {"cmbSavePath1"}, &T::save_path_info_option),
                b_text("edCurrent", &T::current_folder)},
               "File options", "Actions that will be applied to saved files"});
  // Upper and lower case are two separate flags here, not one numbered choice, so each radio has
  // its own binding. The name is kept in three parts, prefix, radical and suffix, each bound to
  // its own mask field.
  v.push_back({1, "Modify filename", "Label_02", "TabItemFileName",
               {label("Label24", "prefix"), label("Label25", "radical", true), label("Label26", "suffix", true),
                edit("ePrefix", "", false), button("Button7", "+"), edit("reRadical", "<filename>"),
                button("Button8", "+"), edit("eSuffix"), button("Button9", "+"),
                label("Label27", "filename.jpg"), label("Label28", "Change counter start value to"),
                spin("AdvSpinEdit1", 1, 100000), check("cbChangeCase", "Change case:"),
                radio("rbUpper", "UPPER", 1, true), radio("rbLower", "lower", 1, true),
                check("cbLowerExt", "Use lower case extension"), check("cbReplaceName", "Replace in filename"),
                edit("edString1"), label("Label29", "by", true), edit("edString2")},
               {b_text("ePrefix", &T::mask_prefix), b_text("reRadical", &T::mask), b_text("eSuffix", &T::mask_suffix),
                b_spin("AdvSpinEdit1", &T::start_number), b_check("cbChangeCase", &T::change_case),
                b_check("rbUpper", &T::upper_case_name), b_check("rbLower", &T::lower_case_name),
                b_check("cbLowerExt", &T::lower_case_ext), b_check("cbReplaceName", &T::replace_file_name),
                b_text("edString1", &T::replace_file_name_str1), b_text("edString2", &T::replace_file_name_str2)},
               "Modify filename", "Rules for creating a file name"});
  // The binding stores whatever was typed. write_all tests the folder afterwards and may replace
  // both the setting and the text of Edit1.
  v.push_back({2, "Temporary folder", "Label_03", "TabItemTemp",
               {label("Label30", "Folder"), edit("Edit1"), button("Button4", "...")},
               {b_text("Edit1", &T::temp_folder)},
               "Temporary folder", "All temporary files will be stored in this folder"});
  // The precision spin runs from 1 to 100, and before_read clamps the stored value to the same
  // range; the two must change together.
  v.push_back({3, "Raster to vector", "Label_04", "TabItemRas2Vec",
               {radio("rbRas2Vec1", "Use centerline algorithm"), radio("rbRas2Vec2", "Use outline algorithm"),
                radio("rbRas2Vec3", "Use outline with fill algorithm"), label("Label31", "Precision"),
                spin("AdvSpinEdit2", 1, 100), label("Label32", "%", true),
                check("CheckBox1", "Ignore raster info when convert from vector formats")},
               {b_radio({"rbRas2Vec1", "rbRas2Vec2", "rbRas2Vec3"}, {1, 2, 3}, &T::ras2vec_option),
                b_spin("AdvSpinEdit2", &T::ras2vec_precision), b(E::ExactlyOne, {"CheckBox1"}, &T::ignore_raster)},
               "Raster to vector conversion", "Settings for conversion from raster to vector formats"});
  // The binding list is empty on purpose: these controls show one of several definitions, so
  // ThumbSets::load and ThumbSets::store move the values. The spin limits still matter, because
  // load looks them up to clamp what it shows. The file type items must stay in the order of
  // thumbnail_formats(), since the item index is turned into a code by position, and the four size
  // options match the 0 to 3 that load allows.
  v.push_back({4, "Thumbnails", "Label_05", "TabItemThumbnails",
               {combo("ComboBox3", {"Thumbnail #1", "Thumbnail #2", "Thumbnail #3", "Thumbnail #4", "Thumbnail #5"}),
                label("Label191", "0", true), label("Label34", "Thumbnail(s)", true),
                check("cbCreateThumbnail", "Create thumbnail copy of converted file"), label("Label35", "Folder"),
                edit("eThFolder"), button("btnThFolder", "..."), label("Label36", "Thumbnail width"),
                spin("eThWidth", 1, 99999), label("Label37", "pixels", true), label("Label38", "Thumbnail height"),
                spin("eThHeight", 1, 99999), label("Label39", "pixels", true),
                combo("cbThSizeOptions", {"Use height and width", "Use height (keep aspect)", "Use width (keep aspect)",
                                          "Use height and width (keep aspect)"}),
                check("cbThDoNotResize", "Do not resize if image is less"), label("Label40", "Thumbnail file type"),
                combo("ComboBox2", {"JPG", "GIF", "PNG", "BMP", "WebP"}, true), spin("eJPGQuality", 1, 100),
                label("Label41", "%", true), label("Label42", "Mask"), edit("eThMask", "<filename>_thumb"),
                button("Button6", "+"), label("Label43", "Change counter start value to"),
                spin("eThStartValue", 0, 99999), check("CheckBox10", "Create thumbnail for first page only")},
               {}, "Thumbnails", "Settings for creating thumbnails"});
  // The choice among the four radios is held twice in the settings: as the four flags bound here
  // and as the number multipage_option. before_read derives the flags from the number and
  // after_write derives the number from the radios, which keeps the two forms in step.
  v.push_back({5, "Multipage files", "Label_06", "TabItemMultipage",
               {radio("cbConvertOneToOne", "Convert each multipage file to another"),
                radio("cbSaveAllToOne", "Save all processed files to one file"), check("CheckBox9", "Merge to one image"),
                combo("ComboBox4", {"Vertically", "Horizontally"}, true),
                radio("cbSaveSeparately", "Save every page as a separate file"),
                radio("cbSaveGroup", "Save group of files to one file"), label("Label44", "Group by"),
                spin("eGroup", 1, 1000), label("Label45", "files", true)},
               {b_check("cbConvertOneToOne", &T::convert_one_to_one), b_check("cbSaveAllToOne", &T::save_all_to_one),
                b_check("cbSaveSeparately", &T::save_separately), b_check("cbSaveGroup", &T::save_group_to_one),
                [] {
                  Binding bd = b(E::SignedIndexPlusOne, {"CheckBox9", "ComboBox4"}, &T::merge_to_one);
                  // This field is changed after b() has built the binding, which is why a lambda
                  // sits in the middle of the list.
                  bd.missing = Missing::Keep;
                  return bd;
                }(),
                b_spin("eGroup", &T::multipage_group)},
               "Multipage files", "Settings for processing multipage files"});
  // The sample radios store the sample count itself, 1 or 3, rather than their position. The three
  // radios that pick the source of the values are separate flags, from which after_write works out
  // color_option.
  v.push_back({6, "Color resolution", "Label_07", "TabItemColors",
               {radio("rbUseOrifinal", "Use values of original file"), radio("rbUseDefined", "Use the following values"),
                label("Label46", "Bits per sample:"), spin("eBits", 1, 8), label("Label47", "Samples per pixel:"),
                radio("cbOneSample", "1", 1, true), radio("cbThreeSamples", "3", 1, true),
                radio("rbUseOptimum", "Use optimum values")},
               {b_check("rbUseOrifinal", &T::use_original_colors), b_check("rbUseDefined", &T::use_defined_colors),
                b_check("rbUseOptimum", &T::use_optimum_colors), b_spin("eBits", &T::bits_per_sample),
                b_radio({"cbOneSample", "cbThreeSamples"}, {1, 3}, &T::samples_per_pixel, Missing::First)},
               "Color resolution", "Output color resolution"});
  // Both radios are bound as flags; after_write also derives dpi_option from the second one.
  v.push_back({7, "DPI resolution", "Label_08", "TabItemDPI",
               {radio("rbUseOriginalDpi", "Use values of original file"), radio("rbUseDefinedDpi", "Use the following values"),
                label("Label48", "X:"), spin("eXdpi", 1, 99999), label("Label49", "dpi", true), label("Label50", "Y:", true),
                spin("eYdpi", 1, 99999), label("Label51", "dpi", true)},
               {b_check("rbUseOriginalDpi", &T::use_original_dpi), b_check("rbUseDefinedDpi", &T::use_defined_dpi),
                b_spin("eXdpi", &T::output_dpi_x), b_spin("eYdpi", &T::output_dpi_y)},
               "DPI resolution", "Output DPI resolution"});
  v.push_back({8, "Alpha channel", "Label_09", "TabItemAlpha",
               {check("cbCopyAlpha", "Copy alpha channel from original file")}, {b_check("cbCopyAlpha", &T::copy_alpha)},
               "Alpha channel", "Settings to preserve transparency"});
  v.push_back({9, "IPTC information", "Label_10", "TabItemIPTC",
               {check("cbCopyIPTC", "Copy IPTC information from original file")}, {b_check("cbCopyIPTC", &T::copy_iptc)},
               "IPTC information", "Settings to preserve IPTC information"});
  // Each text field has a tick box with the same number in its name, such as Edit7 and CheckBox7
  // for the author. The numbers do not follow the order on the page, so take care to pair them by
  // number when adding a binding or an exif_rule.
  v.push_back({10, "EXIF metadata", "Label_11", "TabItemEXIF",
               {check("cbCopyEXIF", "Copy EXIF information from original file"), label("Label52", "Set new value:"),
                check("CheckBox3", "Title"), edit("Edit3"), check("CheckBox7", "Author"), edit("Edit7"),
                check("CheckBox4", "Subject"), edit("Edit4"), check("CheckBox5", "Keywords"), edit("Edit5"),
                check("CheckBox6", "Comment"), edit("Edit6"), check("CheckBox8", "Copyright"), edit("Edit8"),
                check("CheckBox12", "Color space"), combo("ComboBox5", {"sRGB", "Uncalibrated"}, true)},
               {b_check("cbCopyEXIF", &T::copy_exif), b_check("CheckBox3", &T::set_exif_title),
                b_text("Edit3", &T::exif_title), b_check("CheckBox7", &T::set_exif_author),
                b_text("Edit7", &T::exif_author), b_check("CheckBox4", &T::set_exif_subject),
                b_text("Edit4", &T::exif_subject), b_check("CheckBox5", &T::set_exif_keywords),
                b_text("Edit5", &T::exif_keywords), b_check("CheckBox6", &T::set_exif_comment),
                b_text("Edit6", &T::exif_comment), b_check("CheckBox8", &T::set_exif_copyright),
                b_text("Edit8", &T::exif_copyright), b_check("CheckBox12", &T::set_exif_color),
                b_index("ComboBox5", &T::exif_color)},
               "EXIF metadata", "Settings to manage EXIF metadata"});
  // The choice is stored as 1, 2 or 3 in the order of the radios. The profile file is bound
  // whichever is chosen, although its edit is enabled only for the third.
  v.push_back({11, "ICC profiles", "Label_12", "TabItemICC",
               {radio("rbApplyICC", "Apply and remove ICC profile"), radio("rbCopyICC", "Copy and retain ICC profile"),
                radio("rbAssignICC", "Assign following ICC profile"), edit("Edit2", "", false), button("Button5", "...")},
               {b_radio({"rbApplyICC", "rbCopyICC", "rbAssignICC"}, {1, 2, 3}, &T::icc_option),
                b_text("Edit2", &T::icc_file)},
               "ICC profiles", "Settings to manage ICC profiles"});
  return v;
}

// The controls that are switched on and off with cbCreateThumbnail. The definition box ComboBox3
// and the create box itself are left out, so that the user can still move to another definition,
// or turn this one on, while the current one is off.
const char* const kThumbControls[] = {"Label35", "eThFolder",     "btnThFolder",     "Label36",   "eThWidth",
                                      "Label37", "Label38",       "eThHeight",       "Label39",   "cbThSizeOptions",
                                      "cbThDoNotResize", "Label40", "ComboBox2",     "eJPGQuality", "Label41",
                                      "Label42", "eThMask",       "Button6",         "Label43",   "eThStartValue",
                                      "CheckBox10"};

// Typing a text that is not blank into an EXIF edit ticks its box.
Rule exif_rule(const char* edit, const char* box) {
  // Both names are captured as bare pointers and used whenever the rule runs later, so callers
  // must pass strings that outlive the rule, as the literals in make_rules do.
  return {{edit},
          [edit, box](FormState& s) {
            // The rule only ever ticks. Emptying the edit again leaves the box ticked, and a text
            // of blanks alone does not tick it.
            if (!platform::trim_blanks(s[edit].text).empty()) s[box].checked = true;
          },
          false};
}

// Each rule lists the controls it belongs to and an action on the form. The enabling rules work
// out the state afresh from what is ticked now, so running one twice gives the same result, and
// they never alter a tick or a text. That is why a disabled control keeps its value when it is
// enabled again.
std::vector<Rule> make_rules() {
  return {
      {{"cbDelete", "CheckBox11"}, [](FormState& s) { enable(s, {"cbDelFolder"}, is_checked(s, "cbDelete")); }},
      {{"cbMove"}, [](FormState& s) { enable(s, {"edMove", "Button2"}, is_checked(s, "cbMove")); }},
      {{"cbMoveUnprocessed"},
       [](FormState& s) { enable(s, {"edMoveUnProcessed", "Button3"}, is_checked(s, "cbMoveUnprocessed")); }},
      {{"cbSameDate1"}, [](FormState& s) { enable(s, {"cmbDate"}, is_checked(s, "cbSameDate1")); }},
      {{"cbSavePath", "cmbSavePath1"},
       [](FormState& s) {
         const bool on = is_checked(s, "cbSavePath");
         enable(s, {"cmbSavePath1", "Label22"}, on);
         // Index 1 is the item "current", the one choice that needs a folder. With "root" (index
         // 0) the combo stays enabled but the folder edit and its button do not.
         enable(s, {"Label23", "edCurrent", "Button1"}, on && index_of(s, "cmbSavePath1") == 1);
       }},
      {{"cbChangeCase"}, [](FormState& s) { enable(s, {"rbUpper", "rbLower"}, is_checked(s, "cbChangeCase")); }},
      {{"cbReplaceName"},
       [](FormState& s) { enable(s, {"edString1", "Label29", "edString2"}, is_checked(s, "cbReplaceName")); }},
      {{"cbConvertOneToOne", "cbSaveAllToOne", "cbSaveSeparately", "cbSaveGroup", "CheckBox9"},
       [](FormState& s) {
         const bool all = is_checked(s, "cbSaveAllToOne");
         enable(s, {"Label44", "eGroup", "Label45"}, is_checked(s, "cbSaveGroup"));
         enable(s, {"CheckBox9"}, all);
         // Both conditions are needed: CheckBox9 keeps its tick while it is disabled, so testing
         // it alone would leave the direction combo enabled after the user moves to another radio.
         enable(s, {"ComboBox4"}, all && is_checked(s, "CheckBox9"));
       }},
      {{"rbUseOrifinal", "rbUseDefined", "rbUseOptimum"},
       [](FormState& s) {
         enable(s, {"Label46", "eBits", "Label47", "cbOneSample", "cbThreeSamples"}, is_checked(s, "rbUseDefined"));
       }},
      {{"rbUseOriginalDpi", "rbUseDefinedDpi"},
       [](FormState& s) {
         enable(s, {"Label48", "eXdpi", "Label49", "Label50", "eYdpi", "Label51"}, is_checked(s, "rbUseDefinedDpi"));
       }},
      {{"rbApplyICC", "rbCopyICC", "rbAssignICC"},
       [](FormState& s) { enable(s, {"Edit2", "Button5"}, is_checked(s, "rbAssignICC")); }},
      {{"cbCreateThumbnail"},
       [](FormState& s) {
         const bool on = is_checked(s, "cbCreateThumbnail");
         // Goes through the table rather than enable() because the list is shared data; load
         // relies on this rule to refresh these controls after it changes the create box.
         for (const char* c : kThumbControls) s[c].enabled = on;
       }},
      exif_rule("Edit3", "CheckBox3"),
      exif_rule("Edit7", "CheckBox7"),
      exif_rule("Edit4", "CheckBox4"),
      exif_rule("Edit5", "CheckBox5"),
      exif_rule("Edit6", "CheckBox6"),
      exif_rule("Edit8", "CheckBox8"),
  };
}

// Adjusts the settings themselves, not the form, before a page is read. This is why read_all takes
// its settings by non-const reference: reading can change them.
void before_read(const PageSet&, int page, TMainSettings& s) {
  if (page == 3) s.ras2vec_precision = std::clamp(s.ras2vec_precision, 1, 100);
  // A number from 1 to 4 overrides whatever the four flags held, so exactly one of them ends up
  // true: 3 gives save_separately and clears the rest. Any other number, such as 0, leaves the
  // flags as they were stored.
  if (page == 5 && s.multipage_option >= 1 && s.multipage_option <= 4) {
    s.convert_one_to_one = s.multipage_option == 1;
    s.save_all_to_one = s.multipage_option == 2;
    s.save_separately = s.multipage_option == 3;
    s.save_group_to_one = s.multipage_option == 4;
  }
}

// Derives the numbered options that no binding writes. For the colour and DPI pages it reads flags
// from the settings, so the bindings of the page must have been stored first.
void after_write(const PageSet&, int page, const FormState& st, TMainSettings& s) {
  if (page == 5) {
    // The order of this array defines the stored number: position 0 becomes 1 and position 3
    // becomes 4, the reverse of before_read. If no radio is checked, multipage_option keeps its
    // former value.
    const char* const radios[] = {"cbConvertOneToOne", "cbSaveAllToOne", "cbSaveSeparately", "cbSaveGroup"};
    for (int i = 0; i < 4; ++i)
      if (is_checked(st, radios[i])) s.multipage_option = i + 1;
  }
  if (page == 6) {
    // The codes do not follow the order of the radios on the page: "defined" is second there but
    // has code 3. Should more than one flag be set, the later test wins, and with none set
    // color_option is unchanged.
    if (s.use_original_colors) s.color_option = 1;
    if (s.use_optimum_colors) s.color_option = 2;
    if (s.use_defined_colors) s.color_option = 3;
  }
  // Unlike the colour option, this one is always assigned: anything but a set use_defined_dpi
  // gives 1.
  if (page == 7) s.dpi_option = s.use_defined_dpi ? 2 : 1;
}

// The thumbnail format combo's codes, in its order.
const std::vector<std::string>& thumbnail_formats() {
  // Built once, on first use, and kept until the program ends. ext_code hands out pointers into
  // these strings, so the vector must never be modified. ext_index and ext_code index it up to 4
  // without checking its size, so the set has to have at least five members.
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> v;
    for (std::string_view e : formats::set_members(formats::TFormatSet::ThumbnailFormats)) v.emplace_back(e);
    return v;
  }();
  return codes;
}

std::string lower(std::string_view t) {
  std::string s(t);
  // The cast matters: std::tolower is undefined for a negative value other than EOF, which a plain
  // char can be for bytes above 127.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A folder we may use: made 0700 when missing, and a file can be created in it and removed.
bool usable_folder(const std::string& dir) {
  // An empty name fails here before anything is created. check_temp_folder depends on that,
  // because default_temp_folder returns an empty string when it has no folder to offer.
  if (dir.empty()) return false;
  std::error_code ec;
  if (!fs::exists(dir, ec) && !platform::make_private_dir(dir, 0700)) return false;
  // Needed even after the step above, since a path that exists may be an ordinary file.
  if (!fs::is_directory(dir, ec)) return false;
  static std::atomic<unsigned> serial{0};
  // The process id keeps two running copies of the program apart, and the atomic counter keeps
  // apart two checks within one process, even on different threads.
  const fs::path probe =
      fs::path(dir) / ("qvp_probe_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".tmp");
  // Permission bits alone do not tell whether a write will work, for instance on a read-only
  // mount, so a real file is created. O_EXCL makes the call fail if the name already exists, so no
  // existing file is opened or removed by the probe.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  // Removing the file is part of the test: a folder where files can be made but not deleted is
  // refused.
  return ::unlink(probe.c_str()) == 0;
}

}  // namespace

// Built on the first call and shared by all callers afterwards. It is const, so values live in the
// FormState passed in, not here.
const PageSet& page_set() {
  static const PageSet set(make_pages(), make_rules(), before_read, after_write);
  return set;
}

// The order here is the order shown and differs from the page numbers. The first field is what
// links an entry to its page: the second entry opens page 3, whatever the number in its button
// name.
const std::vector<Category>& categories() {
  static const std::vector<Category> c = {
      {5, "RadioButton_01", "Multipage files"},  {3, "RadioButton_12", "Raster to vector"},
      {6, "RadioButton_02", "Color resolution"}, {7, "RadioButton_03", "DPI resolution"},
      {8, "RadioButton_04", "Alpha channel"},    {9, "RadioButton_05", "IPTC information"},
      {10, "RadioButton_06", "EXIF metadata"},   {4, "RadioButton_07", "Thumbnails"},
      {11, "RadioButton_08", "ICC profiles"},    {0, "RadioButton_09", "File options"},
      {1, "RadioButton_10", "Modify filename"},  {2, "RadioButton_11", "Temporary folder"},
  };
  return c;
}

// Compares without regard to case, so "JPG" counts. The match is on these exact codes: "jpeg"
// gives false.
bool quality_visible(std::string_view ext) {
  const std::string e = lower(ext);
  return e == "jpg" || e == "webp";
}

// The input is lowered before the comparison, so "PNG" and "png" find the same item. An unknown or
// empty type gives 0, the first item.
int ext_index(std::string_view ext) {
  const std::string e = lower(ext);
  for (int i = 0; i < 5; ++i)
    if (e == thumbnail_formats()[i]) return i;
  return 0;
}

// An index outside 0 to 4, such as -1 for a combo with nothing selected, is treated as 0. The
// pointer stays valid for the life of the program.
const char* ext_code(int index) { return thumbnail_formats()[index >= 0 && index < 5 ? index : 0].c_str(); }

void ThumbSets::read(const TMainSettings& s) {
  // The stored count is clamped so that a damaged or larger value cannot run past defs.
  // Definitions from n upwards are not reset: with a count of 2, the third and later ones keep
  // what they held before the call.
  const int n = std::clamp(s.count_thumb, 0, kThumbSets);
  for (int i = 0; i < n; ++i) {
    ThumbDef& d = defs[i];
    d.create = s.create_thumb_arr[i];
    d.folder = s.thumb_folder_arr[i];
    d.width = s.thumb_width_arr[i];
    d.height = s.thumb_height_arr[i];
    d.resize_type = s.thumb_resize_type_arr[i];
    d.not_resize = s.thumb_not_resize_arr[i];
    d.mask = s.thumb_mask_arr[i];
    d.counter = s.thumb_counter_arr[i];
    d.ext = s.thumb_ext_arr[i];
    d.quality = s.thumb_jpg_q_arr[i];
    d.first_page = s.thumb_first_p_arr[i];
  }
  // Only the index is reset; the controls still show the old values until load(0, ...) is called,
  // as read_all does next.
  current = 0;
}

void ThumbSets::write(TMainSettings& s) const {
  // The single fields are written even if count_thumb is 0, in which case the loop below stores
  // nothing.
  const ThumbDef& one = defs[0];
  s.create_thumb = one.create;
  s.thumb_folder = one.folder;
  s.thumb_width = one.width;
  s.thumb_height = one.height;
  s.thumb_resize_type = one.resize_type;
  s.thumb_not_resize = one.not_resize;
  s.thumb_mask = one.mask;
  s.thumb_counter = one.counter;
  s.thumb_ext = one.ext;
  // Uses the count already in the target settings and does not change it, so definitions beyond
  // that count are not stored.
  const int n = std::clamp(s.count_thumb, 0, kThumbSets);
  for (int i = 0; i < n; ++i) {
    const ThumbDef& d = defs[i];
    s.create_thumb_arr[i] = d.create;
    s.thumb_folder_arr[i] = d.folder;
    s.thumb_width_arr[i] = d.width;
    s.thumb_height_arr[i] = d.height;
    s.thumb_resize_type_arr[i] = d.resize_type;
    s.thumb_not_resize_arr[i] = d.not_resize;
    s.thumb_mask_arr[i] = d.mask;
    s.thumb_counter_arr[i] = d.counter;
    s.thumb_ext_arr[i] = d.ext;
    s.thumb_jpg_q_arr[i] = d.quality;
    s.thumb_first_p_arr[i] = d.first_page;
  }
}

void ThumbSets::load(int k, FormState& st) {
  // A bad index is ignored entirely: current and the controls stay as they were.
  if (k < 0 || k >= kThumbSets) return;
  // While this is set, store returns at once. Without it, a change signal raised by filling the
  // controls could save a half-loaded mixture over definition k, because current already points to
  // it.
  loading = true;
  current = k;
  const ThumbDef& d = defs[k];
  auto spin = [&](const char* name, int v) {
    // Takes the limits from the page table so that the spin never gets a value it cannot show: a
    // stored width of 0 appears as 1. The definition keeps its 0 until the next store copies the
    // control back.
    const settings_pages::Control* c = page_set().find_control(name);
    st[name].value = c ? std::clamp(v, c->lo, c->hi) : v;
  };
  st["ComboBox3"].index = k;
  st["cbCreateThumbnail"].checked = d.create;
  st["eThFolder"].text = d.folder;
  spin("eThWidth", d.width);
  spin("eThHeight", d.height);
  st["cbThSizeOptions"].index = std::clamp(d.resize_type, 0, 3);
  st["cbThDoNotResize"].checked = d.not_resize;
  st["ComboBox2"].index = ext_index(d.ext);
  spin("eJPGQuality", d.quality);
  st["eThMask"].text = d.mask;
  spin("eThStartValue", d.counter);
  st["CheckBox10"].checked = d.first_page;
  // Setting the tick directly in the state runs no rule, so the change is announced here to bring
  // the enabled state of the other thumbnail controls in line with this definition. It has to come
  // before loading is cleared.
  page_set().control_changed(st, "cbCreateThumbnail");
  loading = false;
}

void ThumbSets::store(const FormState& st) {
  // Besides the loading flag, current is checked because it is a public member and is used as an
  // index below.
  if (loading || current < 0 || current >= kThumbSets) return;
  auto get = [&](const char* name) {
    // The state is const, so a lookup must not insert; a control that is absent reads as a default
    // ControlState.
    const auto it = st.find(name);
    return it == st.end() ? ControlState{} : it->second;
  };
  // Spin values are rounded to a whole number, not cut off: 99.7 becomes 100. In the default
  // rounding mode an exact half goes to the even neighbour, so 100.5 becomes 100.
  auto whole = [&](const char* name) { return int(std::nearbyint(get(name).value)); };
  ThumbDef& d = defs[current];
  d.create = get("cbCreateThumbnail").checked;
  d.folder = get("eThFolder").text;
  d.width = whole("eThWidth");
  d.height = whole("eThHeight");
  // A combo with no selection, index -1, is stored as 0.
  d.resize_type = std::max(get("cbThSizeOptions").index, 0);
  d.not_resize = get("cbThDoNotResize").checked;
  d.ext = ext_code(get("ComboBox2").index);
  d.quality = whole("eJPGQuality");
  d.mask = get("eThMask").text;
  d.counter = whole("eThStartValue");
  d.first_page = get("CheckBox10").checked;
}

int ThumbSets::count() const {
  // Looks at the whole array, including definitions beyond count_thumb.
  return int(std::count_if(defs.begin(), defs.end(), [](const ThumbDef& d) { return d.create; }));
}

std::string default_temp_folder() {
  try {
    return platform::user_temp_dir().string();
  } catch (const std::exception&) {
    // Turns the exception into an empty string, which usable_folder rejects, so the caller falls
    // through to the old folder instead of failing.
    return {};
  }
}

// The candidates are tried in order and the first usable one is returned with an empty error, so
// falling back from a bad wanted folder is silent. The error appears only when both fail; old is
// then returned without being tested.
TempFolder check_temp_folder(const std::string& wanted, const std::string& fallback, const std::string& old) {
  if (usable_folder(wanted)) return {wanted, {}};
  if (usable_folder(fallback)) return {fallback, {}};
  // With no wanted folder the message names the fallback, as that is the one that was actually
  // tried.
  const std::string named = wanted.empty() ? fallback : wanted;
  return {old, "The temporary folder \"" + named + "\" cannot be used: no file can be created in it."};
}

void read_all(TMainSettings& settings, FormState& state, ThumbSets& thumbs) {
  page_set().read_settings(settings, state);
  // The replacement text is shown without the characters a file name may not hold.
  state["edString2"].text = strip_file_name_chars(settings.replace_file_name_str2);
  thumbs.read(settings);
  // Needs the definitions that read has just filled in; the other order would show stale values.
  thumbs.load(0, state);
}

std::string write_all(FormState& state, ThumbSets& thumbs, TMainSettings& settings) {
  // Copied before write_settings, which overwrites temp_folder with the text of Edit1. Taken any
  // later, the folder to return to would already be lost.
  const std::string old = settings.temp_folder;
  page_set().write_settings(state, settings);
  thumbs.write(settings);
  // By now the setting holds the typed folder, which makes it the wanted one. A refusal does not
  // undo the rest: the other settings are already stored when the error is returned.
  const TempFolder t = check_temp_folder(settings.temp_folder, default_temp_folder(), old);
  settings.temp_folder = t.folder;
  state["Edit1"].text = t.folder;
  return t.error;
}

}  // namespace pav::gui::saving_pages
