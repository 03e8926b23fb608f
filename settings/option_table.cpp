/*
 * Builds the table that ties each option to its section and key, its field in TMainSettings, the
 * image library parameters it sets and the dialog control that edits it, where it has them. Small
 * factory functions make the controls, make_rows lists the rows and rows() keeps the one shared
 * copy. option_rows hands out a read-only view of that copy, and value reads a row's field from a
 * settings object as an int. ScopedTestRow adds a row at the end for its own lifetime and raises
 * the generation counter on both changes, so a view taken earlier must be fetched again.
 */
#include "settings/option_table.h"

#include <atomic>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <variant>

#include "imagecore/io/format_ids.h"
#include "imagecore/io/io_params.h"

namespace pav::options {
namespace {

using T = TMainSettings;
using namespace settings_keys::make;
using P = TPxIOParams;
using settings_keys::Range;
// Every row carries this flag except SVG Remove_fill, which has kEngineOnly instead. It is a bit
// value: JPG Improve and SVG Optimized join it to kEngineNoWrite with |.
constexpr unsigned N3 = settings_keys::kNot3;

// The case numbers are positions in the JPG colour model list, counted from 0: YCbCr, CMYK, RGB,
// YCbCrK, GRAY. Position 2 thus gives ioJPEG_RGB. The list and this switch have to change
// together, or the dialog shows one model and the writer gets another.
TPxIOJPEGColorspace jpeg_space(int v) {
  switch (v) {
    case 1: return ioJPEG_CMYK;
    case 2: return ioJPEG_RGB;
    case 3: return ioJPEG_YCbCrK;
    case 4: return ioJPEG_GRAYLEV;
    // Takes position 0, the first entry of the list, along with anything outside 1 to 4, so the
    // result is a valid constant for whatever number comes in.
    default: return ioJPEG_YCbCr;
  }
}

// The case numbers are positions in the TIF compression list, whose captions are worded
// differently from the constants: "Huffman" at 1 is ioTIFF_CCITT1D, and "CCITT Group 4, 2D" at 5
// is ioTIFF_G4FAX. Moving an entry of that list without moving its case would make a stored number
// select a different compression.
TPxIOTIFFCompression tiff_compression(int v) {
  switch (v) {
    case 1: return ioTIFF_CCITT1D;
    case 2: return ioTIFF_PACKBITS;
    case 3: return ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G3FAX2D;
    case 5: return ioTIFF_G4FAX;
    case 6: return ioTIFF_JPEG;
    case 7: return ioTIFF_LZW;
    // Position 0, "No compression", ends here, and so does a number below 0 or above 7: an unknown
    // value selects uncompressed output instead of failing.
    default: return ioTIFF_UNCOMPRESSED;
  }
}

// `after` names the widget that this one follows in the dialog, so the order on screen is separate
// from the order of the rows. In the TIF section Save_in_cmyk is listed before JPG_Quality, yet
// the quality spin follows cmbTIFCompressioin and the CMYK check box follows Label9, the spin's
// own suffix. A widget name is therefore also an anchor: when one is renamed, the rows that point
// to it must be changed too.
Control spin(const char* page, const char* name, const char* label_name, const char* caption, int lo, int hi,
             const char* after, const char* suffix_name = "", const char* suffix = "") {
  // Control is filled by position, so the sequence here has to match the order of its members. The
  // empty braces stand where combo() puts its list items.
  return Control{Control::Spin, page, name, label_name, caption, suffix_name, suffix, lo, hi, {}, after};
}
// A check box shows its caption itself, so the label name stays empty, and the suffix and the
// limits are blank fillers that keep `after` in its place.
Control check(const char* page, const char* name, const char* caption, const char* after) {
  return Control{Control::Check, page, name, "", caption, "", "", 0, 0, {}, after};
}
// The items arrive by value and are moved into the control, so a shared list such as kCompressions
// is copied for the call and stays unchanged. Without an encoding the position in the list is the
// stored number, counted from 0, which is what jpeg_space and tiff_compression rely on.
Control combo(const char* page, const char* name, const char* label_name, const char* caption,
              std::vector<const char*> items, const char* after) {
  return Control{Control::Combo, page, name, label_name, caption, "", "", 0, 0, std::move(items), after};
}
// A group of radio buttons, one per value, with its caption label in front ("" for none).
Control radios(const char* page, const char* label_name, const char* caption, std::vector<Control::Button> buttons,
               const char* after, int group = 0) {
  // The control's own name is empty because each button brings a widget name, a caption and the
  // number it stands for. That number need not follow the order on screen: in the GIF row
  // rbGIFAuto comes first with 1 and rbGIFColor second with 0.
  Control c{Control::Radio, page, "", label_name, caption, "", "", 0, 0, {}, after};
  c.buttons = std::move(buttons);
  // Separates independent choices on one page. PCL Position passes 1 for its five buttons, while
  // the four Monochrome buttons on the same page stay in group 0.
  c.group = group;
  return c;
}
// One radio button of a group bound as a check box.
Control radio(const char* page, const char* name, const char* caption, int group, const char* after) {
  // Unlike radios(), where one field holds the number of the chosen button, each button made here
  // has an option and a field of its own. PDF Default_icc and The_icc are two such flags, true and
  // false by default, and the shared group 2 makes them one choice.
  Control c{Control::Radio, page, name, "", caption, "", "", 0, 0, {}, after};
  c.group = group;
  return c;
}
// A line edit on a row of its own, with a browse button after it.
Control edit(const char* page, const char* name, const char* after, const char* button_name,
             const char* button_caption) {
  // The label name and caption stay empty, since the text beside an edit comes from the radio
  // button or check box it follows. Rows that need no browse button, SVG Stroke_width and
  // Shp_write Prj, pass "" for both button arguments.
  Control c{Control::Edit, page, name, "", "", "", "", 0, 0, {}, after};
  c.button_name = button_name;
  c.button_caption = button_caption;
  return c;
}
Control password(const char* page, const char* name, const char* after) {
  Control c{Control::Password, page, name, "", "", "", "", 0, 0, {}, after};
  // Puts the field beside the check box named in `after`: EditPDFuser stands next to cbPDFuser.
  // The check box is an option of its own here, set_user_password, so the password text and its
  // switch are stored in two separate fields.
  c.same_row = true;
  return c;
}
// A channel of a colour swatch: the red row places the swatch and its button.
Control swatch(const char* page, const char* name, int channel, const char* after = nullptr,
               const char* button_name = "", const char* button_caption = "") {
  // Three rows share one widget name, with channel 0 for red, 1 for green and 2 for blue, so a
  // single panel stands for three stored numbers. Green and blue leave `after` null and the button
  // empty; giving them an anchor as well would place the same panel more than once.
  Control c{Control::Swatch, page, name, "", "", "", "", 0, 0, {}, after};
  c.channel = channel;
  c.same_row = true;
  c.button_name = button_name;
  c.button_caption = button_caption;
  return c;
}
// A check box with the control that holds the value beside it: `control` with `check_name` set.
Control checked(const char* check_name, const char* caption, Control control, Control::Encoding e) {
  // `control` is a private copy that is changed and returned, which lets a row wrap a combo, a
  // spin or an edit in the same way.
  control.check_name = check_name;
  // Replaces any caption the inner control was given, because the text belongs to the check box.
  // The rows that use this helper pass "" to the inner call for that reason.
  control.caption = caption;
  // One stored number covers both widgets, and the encoding says how they share it. PLT PW shows
  // why it is needed: its default is -1, although the spin only runs from 1 to 1000.
  control.encoding = e;
  return control;
}
// For an option that has a key and a field but no widget: the name stays empty, and the encoding
// tells where the number comes from. WebP Lossless names eWebpQuality as its source and uses
// LosslessAtFullQuality, while JPG Use_quality is AlwaysZero and so needs no source.
Control derived(const char* page, Control::Encoding how, const char* source = "") {
  Control c{Control::Derived, page, "", "", "", "", "", 0, 0, {}, nullptr};
  c.encoding = how;
  c.source = source;
  return c;
}
// Needed where the state of the widget and the stored number differ. DXF Units uses PlusOne over
// the list mm, inches: position 0 is stored as 1, so the default N(1) means mm. It replaces an
// encoding set earlier, so it should not be wrapped around checked().
Control encoded(Control c, Control::Encoding e) {
  c.encoding = e;
  return c;
}
// Works on a copy, like the other wrappers, so calls can be nested in a row. The control is put
// beside the one its `after` names, as se4_y is put next to se4_x.
Control same_row(Control c) {
  c.same_row = true;
  return c;
}
// Gives an edit its text. For SVG Stroke_width this is "1", the same as the option's default
// S("1"); for Shp_write Prj it is "3857", the digits of the default -3857 without the sign, which
// the Epsg encoding has to account for.
Control with_text(Control c, const char* text) {
  c.text = text;
  return c;
}

// The position is what gets stored, counted from 0, so A4 is 4. The twelve entries take up 0 to
// 11, and a list that adds "Custom size" has it at 12, the default of both PDF and AI Paper.
// Inserting or reordering an entry would change the meaning of numbers already saved.
const std::vector<const char*> kPaperSizes = {"A0",
                                              "A1",
                                              "A2",
                                              "A3",
                                              "A4",
                                              "A5",
                                              "A6",
                                              "B5",
                                              "Letter (8.5\"x11\")",
                                              "Legal (8.5\"x14\")",
                                              "Ledger (17\"x11\")",
                                              "11\"x17\""};
// `a` is a copy, so the shared list keeps its twelve entries. Adding at the end leaves the earlier
// positions alone: for PDF, 12 is the custom size and 13 to 15 are the three large sheets, while
// AI stops at 12.
std::vector<const char*> with(std::vector<const char*> a, std::initializer_list<const char*> more) {
  a.insert(a.end(), more);
  return a;
}
// Used by both the PDF and the AI page, so a change here affects two options. Both have the
// default 6, which is the last entry, "Optimal compression"; a new entry placed before it would
// shift that default to another method.
const std::vector<const char*> kCompressions = {"No compression",
                                                "RLE compression",
                                                "G4Fax (only black/white images)",
                                                "G3Fax (only black/white images)",
                                                "JPEG (only color images)",
                                                "LZW compression",
                                                "Optimal compression"};

// The languages of a searchable PDF: the name, 30 blanks, the code.
std::vector<const char*> language_items() {
  // Static because the function hands out raw pointers into these strings: they have to outlive
  // every control that shows them, and the vector must not be changed once it is built. The lambda
  // fills it on the first call only.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    // The setting holds the code and not the position, as the row's default S("eng") and its
    // LanguageCode encoding show. Languages can thus be reordered or added without disturbing
    // saved settings, as long as the codes stay as they are.
    const char* const names[][2] = {{"English", "eng"},    {"Deutsch", "deu"},    {"French", "fra"},
                                    {"Nederlands", "nld"}, {"Portuguese", "por"}, {"Spanish", "spa"},
                                    {"Swedish", "swe"},    {"Russian", "rus"}};
    // The round brackets matter: with braces, std::string would take 30 and the blank as two
    // single characters. "Russian" becomes 7 + 30 + 3 = 40 characters, with the code in the last
    // three, so a new code should have three letters as well.
    for (const auto& n : names) t.push_back(std::string(n[0]) + std::string(30, ' ') + n[1]);
    return t;
  }();
  // The pointers are taken only from the finished vector. Taken while it was still growing, they
  // could be left dangling when the strings moved to new storage.
  std::vector<const char*> items;
  for (const std::string& s : texts) items.push_back(s.c_str());
  return items;
}

// The four options of a CAD format (DXF or DWG): one layout, names of their own.
std::vector<OptionRow> cad_rows(const char* sec, const char* page, bool dxf) {
  // Index i in these four arrays means the same version, so they must stay equal in length and
  // order. The widget numbers are no guide to that order: the last DXF name is RadioButton14 and
  // the last DWG name RadioButton22, both lower than the names before them.
  const char* const dxf_radios[] = {"RadioButton15", "RadioButton16", "RadioButton17", "RadioButton18",
                                    "RadioButton19", "RadioButton20", "RadioButton21", "RadioButton14"};
  const char* const dwg_radios[] = {"RadioButton24", "RadioButton25", "RadioButton26", "RadioButton27",
                                    "RadioButton28", "RadioButton29", "RadioButton30", "RadioButton22"};
  const char* const dxf_captions[] = {"DXF R12",
                                      "DXF R13",
                                      "DXF R14",
                                      "DXF 2000\u20132002",
                                      "DXF 2004\u20132006",
                                      "DXF 2007\u20132009",
                                      "DXF 2010\u20132012",
                                      "DXF 2013\u20132015"};
  const char* const dwg_captions[] = {"DWG R12",
                                      "DWG R13",
                                      "DWG R14",
                                      "DWG 2000\u20132002",
                                      "DWG 2004\u20132006",
                                      "DWG 2007\u20132009",
                                      "DWG 2010\u20132012",
                                      "DWG 2013\u20132015"};
  std::vector<Control::Button> versions;
  // Versions are stored from 1 to 8, one more than the index. The default N(5) is therefore index
  // 4, the 2004 to 2006 format. The last member is true for odd indexes, that is for the second
  // button of each pair, such as R13 after R12.
  for (int i = 0; i < 8; ++i)
    versions.push_back(
        {dxf ? dxf_radios[i] : dwg_radios[i], dxf ? dxf_captions[i] : dwg_captions[i], i + 1, i % 2 == 1});
  // Both names are kept in variables because they serve twice, as a widget name and as an anchor:
  // the spline check box follows `text`, and the units list follows `spline`. The text check box
  // itself has a null anchor.
  const char* text = dxf ? "CheckBox7" : "CheckBox8";
  const char* spline = dxf ? "CheckBox13" : "CheckBox14";
  // clang-format off
  return {
      {k(sec, "Version", dxf ? &T::dxf_version : &T::dwg_version, N(5), N3, kSame, replace(1, 8, 8)), {},
       radios(page, "", "", std::move(versions), dxf ? "GroupBox5" : "GroupBox6")},
      {k(sec, "Text", dxf ? &T::dxf_text : &T::dwg_text, N(0), N3, N(1), replace(0, 1, 0)), {},
       encoded(check(page, text, "Convert text to polygons", nullptr), Control::Inverted)},
      {k(sec, "Spline", dxf ? &T::dxf_spline : &T::dwg_spline, N(1), N3, kSame, replace(0, 1, 1)), {},
       encoded(check(page, spline, dxf ? "Create DXF with splines" : "Create DWG with splines", text), Control::ExactlyOne)},
      {k(sec, "Units", dxf ? &T::dxf_units : &T::dwg_units, N(1), N3), {},
       encoded(combo(page, dxf ? "ComboBox11" : "ComboBox12", dxf ? "Label40" : "Label41", dxf ? "DXF units" : "DWG units",
                     {"mm", "inches"}, spline), Control::PlusOne)},
  };
  // clang-format on
}

// A section's rows stand in the order the file writes them.
std::vector<OptionRow> make_rows() {
  // A row is a key, a list of library parameters and a control. An empty list means that the
  // option sets no field of TPxIOParams here; an empty control, as for JPG Improve, JPG Size and
  // SVG Remove_fill, means that the dialog has no widget for it. Each lambda turns the stored int
  // into the type its field needs: flags become v != 0, lists go through a switch, and a JPEG 2000
  // quality of 80 becomes a rate of 0.8. One option may serve several formats, as that rate does
  // for iofJP2 and iofJ2K.
  const char* const pct = "%";
  // One option a row (two lines where it is long), as a table reads best.
  // clang-format off
  std::vector<OptionRow> rows = {
      // ---- Writers run as outside tools: no hub parameter ----
      {k("Jxl_write", "Quality", &T::jxl_quality, N(80), N3), {},
       spin("JXL", "SpinBox1", "Label49", "JXL quality", 1, 100, "")},
      {k("Jxl_write", "Progressive", &T::jxl_progressive, kFalse, N3), {},
       check("JXL", "CheckBox18", "Create a progressive JXL", nullptr)},
      {k("Avif_write", "Quality", &T::avif_quality, N(85), N3, N(80)), {},
       spin("AVIF", "eAvifQuality", "Label50", "AVIF quality", 1, 100, "")},
      {k("Bpg_write", "Quality", &T::bpg_quality, N(80), N3), {},
       spin("BPG", "eBPGQuality", "Label48", "BPG quality", 1, 100, "")},
      {k("Jxr_write", "Quality", &T::jxr_quality, N(80), N3), {},
       spin("JXR", "eJXRQuality", "Label12", "JPEG XR quality", 1, 100, "")},
      {k("WebP_write", "Quality", &T::webp_quality, N(80), N3), {},
       spin("WebP", "eWebpQuality", "Label13", "WebP quality", 1, 100, "", "Label14", pct)},
      {k("WebP_write", "Delay", &T::webp_delay, N(50), N3, N(1)), {},
       spin("WebP", "eWebpDelay", "Label38", "Animation delay time (1/100 s)", 1, 9999, "Label14")},
      {k("WebP_write", "Lossless", &T::webp_lossless, kFalse, N3), {},
       derived("WebP", Control::LosslessAtFullQuality, "eWebpQuality")},

      // ---- GIF ----
      {k("GIF", "Transparent", &T::gif_transpar, kFalse, N3), {},
       check("GIF", "cbGIFTrans", "Make a transparent GIF", "")},
      {k("GIF", "Auto_transp", &T::gif_auto, kTrue, N3), {},
       radios("GIF", "", "", {{"rbGIFAuto", "Auto", 1}, {"rbGIFColor", "Use this color", 0}}, "cbGIFTrans")},
      {k("GIF", "Color_red", &T::gif_color_red, N(255), N3), {},
       swatch("GIF", "pnlGIFColor", 0, "rbGIFColor", "btnGIFColor", "Color...")},
      {k("GIF", "Color_green", &T::gif_color_green, N(255), N3), {}, swatch("GIF", "pnlGIFColor", 1)},
      {k("GIF", "Color_blue", &T::gif_color_blue, N(255), N3), {}, swatch("GIF", "pnlGIFColor", 2)},
      {k("GIF", "Interlaced", &T::gif_interlaced, kFalse, N3), {{iofGIF, [](P& p, int v) { p.GIF_Interlaced = v != 0; }}},
       check("GIF", "cbGIFInter", "Create an interlaced GIF", "btnGIFColor")},
      {k("GIF", "Delay_time", &T::gif_delay, N(50), N3, N(1)), {{iofGIF, [](P& p, int v) { p.GIF_DelayTime = v; }}},
       spin("GIF", "eGIFDelay", "Label47", "Animation delay time (1/100 s)", 1, 9999, "cbGIFInter")},
      {k("GIF", "Loop", &T::gif_loop, kTrue, N3), {}, check("GIF", "cbGIFLoop", "Loop forever", "eGIFDelay")},

      // ---- JPG ----
      {k("JPG", "Improve", &T::jpg_improve, kTrue, N3 | settings_keys::kEngineNoWrite, kFalse), {}, {}},
      {k("JPG", "Use_quality", &T::jpg_use_quality, kFalse, N3), {}, derived("JPG", Control::AlwaysZero)},
      {k("JPG", "Quality", &T::jpg_quality, N(80), N3), {{iofJPEG, [](P& p, int v) { p.JPEG_Quality = v; }}},
       spin("JPG", "eJPGQuality", "Label3", "JPG quality", 1, 100, "", "Label4", pct)},
      {k("JPG", "Size", &T::jpg_size, N(50), N3), {}, {}},
      {k("JPG", "Progressive", &T::jpg_progressive, kFalse, N3),
       {{iofJPEG, [](P& p, int v) { p.JPEG_Progressive = v != 0; }}},
       check("JPG", "cbJPGProgress", "Create a progressive JPG", "cmbJPGColor")},
      // The colour model also gives the JPEG inside a TIFF its colour space.
      {k("JPG", "Color_space", &T::jpg_color_space, N(0), N3, kSame, clamp(0, 4)),
       {{iofJPEG, [](P& p, int v) { p.JPEG_ColorSpace = jpeg_space(v); }},
        {iofTIFF, [](P& p, int v) { p.TIFF_JPEGColorSpace = jpeg_space(v); }}},
       combo("JPG", "cmbJPGColor", "Label5", "Color model", {"YCbCr", "CMYK", "RGB", "YCbCrK", "GRAY"}, "Label4")},
      {k("JPG", "Save_jpeg", &T::jpg_save_jpeg, kFalse, N3), {},
       radios("JPG", "Label6", "Filename extension", {{"rbJPG", ".jpg", 0, true}, {"rbJPEG", ".jpeg", 1, true}},
              "cbJPGProgress")},

      // ---- TIF ----
      {k("TIF", "Compression", &T::tif_compr, N(0), N3, N(7), clamp(0, 7)),
       {{iofTIFF, [](P& p, int v) { p.TIFF_Compression = tiff_compression(v); }}},
       combo("TIF", "cmbTIFCompressioin", "Label7", "Compression type",
             {"No compression", "Huffman", "PackBits (RLE)", "CCITT Group 3, 1D", "CCITT Group 3, 2D",
              "CCITT Group 4, 2D", "JPEG", "LZW"},
             "")},
      {k("TIF", "Save_in_cmyk", &T::tif_cmyk, kFalse, N3), {},
       check("TIF", "cbTifCMYK", "Save TIF file in CMYK color space", "Label9")},
      {k("TIF", "JPG_Quality", &T::tif_jpg_quality, N(80), N3), {{iofTIFF, [](P& p, int v) { p.TIFF_JPEGQuality = v; }}},
       spin("TIF", "eTIFJPGQuality", "Label8", "JPEG quality", 1, 100, "cmbTIFCompressioin", "Label9", pct)},
      {k("TIF", "Save_tiff", &T::tif_save_tiff, kFalse, N3), {},
       radios("TIF", "Label10", "Filename extension", {{"rbTIF", ".tif", 0, true}, {"rbTIFF", ".tiff", 1, true}},
              "cbTifCMYK")},

      // ---- PNG ----
      {k("PNG", "Transparent", &T::png_transpar, kFalse, N3), {},
       check("PNG", "cbPNGTrans", "Make a transparent PNG", "")},
      {k("PNG", "Auto_transp", &T::png_auto, kTrue, N3), {},
       radios("PNG", "", "", {{"rbPNGAuto", "Auto", 1}, {"rbPNGColor", "Use this color:", 0}}, "cbPNGTrans")},
      {k("PNG", "Color_red", &T::png_color_red, N(255), N3), {},
       swatch("PNG", "pnlPNGColor", 0, "rbPNGColor", "btnPNGColor", "Color...")},
      {k("PNG", "Color_green", &T::png_color_green, N(255), N3), {}, swatch("PNG", "pnlPNGColor", 1)},
      {k("PNG", "Color_blue", &T::png_color_blue, N(255), N3), {}, swatch("PNG", "pnlPNGColor", 2)},
      {k("PNG", "Interlaced", &T::png_interlaced, kFalse, N3), {{iofPNG, [](P& p, int v) { p.PNG_Interlaced = v != 0; }}},
       check("PNG", "cbPNGInter", "Create an interlaced PNG", "cbPNGOptimized")},
      {k("PNG", "Compression", &T::png_compression, N(9), N3), {{iofPNG, [](P& p, int v) { p.PNG_Compression = v; }}},
       spin("PNG", "ePNGLevel", "Label1", "PNG compression level", 0, 9, "btnPNGColor")},
      {k("PNG", "Animated", &T::png_animated, kFalse, N3), {},
       check("PNG", "cbPNGAnimated", "Create animated PNG", "cbPNGInter")},
      {k("PNG", "Delay", &T::png_delay, N(50), N3, N(1)), {},
       spin("PNG", "ePNGDelay", "Label2", "Animation delay time (1/100 s)", 1, 9999, "cbPNGAnimated")},
      {k("PNG", "Optimized", &T::png_optimized, kFalse, N3), {},
       check("PNG", "cbPNGOptimized", "Create optimized PNG", "ePNGLevel")},

      // ---- One-option formats ----
      {k("BMP", "Compression", &T::bmp_compressed, kFalse, N3),
       {{iofBMP, [](P& p, int v) { p.BMP_Compression = v ? ioBMP_RLE : ioBMP_UNCOMPRESSED; }}},
       check("BMP", "cbBMPCompressed", "Create a compressed BMP", "")},
      {k("PCX", "Compression", &T::pcx_compressed, kFalse, N3),
       {{iofPCX, [](P& p, int v) { p.PCX_Compression = v ? ioPCX_RLE : ioPCX_UNCOMPRESSED; }}},
       check("PCX", "cbPCXCompressed", "Create a compressed PCX", "")},
      {k("TGA", "Compression", &T::tga_compressed, kFalse, N3), {{iofTGA, [](P& p, int v) { p.TGA_Compressed = v != 0; }}},
       check("TGA", "cbTGACompressed", "Create a compressed TGA", "")},
      // The dialog's percentage is the codec's rate.
      {k("JP2", "Quality", &T::j2000_rate, N(80), N3),
       {{iofJP2, [](P& p, int v) { p.J2000_Rate = v / 100.0; }}, {iofJ2K, [](P& p, int v) { p.J2000_Rate = v / 100.0; }}},
       spin("JP2", "eJP2Quality", "Label11", "JPEG 2000 quality", 1, 100, "")},

      // ---- Vector and special writers ----
      {k("EPS_write", "Save_in_cmyk", &T::eps_cmyk, kFalse, N3), {},
       check("EPS/PS", "cbEPSCMYK", "Save EPS/PS file in CMYK color space", "")},
      {k("EPS_write", "Create_preview", &T::eps_preview, kFalse, N3), {},
       check("EPS/PS", "cbEPSPreview", "Create EPS with preview", "cbEPSCMYK")},
      {k("SWF", "Quality", &T::swf_quality, N(85), N3), {},
       spin("SWF", "AdvSpinEdit4", "Label29", "Quality of embedded images", 1, 100, "AdvSpinEdit5", "Label37", pct)},
      {k("SWF", "Animated", &T::swf_animated, kTrue, N3), {}, check("SWF", "CheckBox6", "Create animated SWF", "")},
      {k("SWF", "Frame_rate", &T::swf_frame_rate, N(1), N3), {},
       spin("SWF", "AdvSpinEdit5", "Label27", "Animation frame rate (frames/sec)", 1, 100, "CheckBox6")},
      {k("X3D", "Html", &T::x3d_html, kFalse, N3), {}, check("X3D", "CheckBox19", "Save as HTML", "")},
      {k("GBR", "Raster", &T::gbr_raster, kFalse, N3), {},
       check("GBR", "cbGBRRaster", "Create GBR using raster to vector conversion", "ComboBox10")},
      {k("GBR", "type", &T::gbr_type, N(0), N3), {},
       combo("GBR", "ComboBox10", "Label26", "GBR type", {"Gerber", "Gimp brush"}, "")},

      // ---- PDF_write: the security group, the raster group, then the document options ----
      {k("PDF_write", "Compression", &T::pdf_compression, N(6), N3), {},
       combo("PDF", "cmbPDFCompressioin", "Label42", "Compression type", kCompressions, "ComboBox6")},
      {k("PDF_write", "Paper", &T::pdf_paper, N(12), N3), {},
       combo("PDF", "cmbPageSize", "Label39", "Page size",
             with(kPaperSizes, {"Custom size", "17\"x22\"", "22\"x34\"", "34\"x44\""}), "GroupBox3")},
      {k("PDF_write", "Orientation", &T::pdf_orientation, N(0), N3, kSame, clamp(0, 1)), {},
       same_row(combo("PDF", "ComboBox6", "", "", {"Portrait", "Landscape"}, "cmbPageSize"))},
      {k("PDF_write", "Jpg_Quality", &T::pdf_jpg_quality, N(85), N3, N(80)), {},
       same_row(spin("PDF", "ePDFJPGQuality", "Label43", "Quality", 1, 100, "cmbPDFCompressioin", "Label44", pct))},
      {k("PDF_write", "Save_in_cmyk", &T::pdf_cmyk, kFalse, N3), {},
       check("PDF", "cbPdfCMYK", "Save PDF file in CMYK color space", "Label44")},
      {k("PDF_write", "Default_icc", &T::pdf_default_icc, kTrue, N3), {},
       radio("PDF", "RadioButton1", "Apply default ICC profile", 2, "cbPdfCMYK")},
      {k("PDF_write", "The_icc", &T::pdf_the_icc, kFalse, N3), {},
       radio("PDF", "RadioButton2", "Apply the following ICC profile", 2, "RadioButton1")},
      {k("PDF_write", "Icc", &T::pdf_icc, kEmpty, N3), {}, edit("PDF", "Edit1", "RadioButton2", "Button1", "...")},
      {k("PDF_write", "set_user_password", &T::pdf_set_user_password, kFalse, N3), {},
       check("PDF", "cbPDFuser", "Document Open password", "GroupBox2")},
      {k("PDF_write", "user_password", &T::pdf_user_password, kEmpty, N3), {}, password("PDF", "EditPDFuser", "cbPDFuser")},
      {k("PDF_write", "set_owner_password", &T::pdf_set_owner_password, kFalse, N3), {},
       check("PDF", "cbPDFowner", "Permissions password", "EditPDFuser")},
      {k("PDF_write", "owner_password", &T::pdf_owner_password, kEmpty, N3), {},
       password("PDF", "EditPDFowner", "cbPDFowner")},
      {k("PDF_write", "allow_printing", &T::pdf_allow_printing, kFalse, N3), {},
       same_row(check("PDF", "cbPDFprint", "Allow printing", "cbPDFedit"))},
      {k("PDF_write", "allow_editing", &T::pdf_allow_editing, kFalse, N3), {},
       check("PDF", "cbPDFedit", "Allow editing", "EditPDFowner")},
      {k("PDF_write", "allow_copying", &T::pdf_allow_copying, kFalse, N3), {},
       same_row(check("PDF", "cbPDFcopy", "Allow copying", "cbPDFprint"))},
      {k("PDF_write", "create_pdf_a", &T::create_pdf_a, kFalse, N3), {},
       same_row(check("PDF", "cbPDFA", "Create PDF/A document", "cbLPDF"))},
      {k("PDF_write", "create_searchable_pdf", &T::create_searchable_pdf, kFalse, N3), {},
       check("PDF", "CheckBox9", "Create searchable PDF in language", "cbPDFA")},
      {k("PDF_write", "searchable_pdf_lang", &T::searchable_pdf_lang, S("eng"), N3), {},
       encoded(same_row(combo("PDF", "ComboBox5", "", "", language_items(), "CheckBox9")), Control::LanguageCode)},
      {k("PDF_write", "create_linearized_pdf", &T::create_linearized_pdf, kFalse, N3), {},
       check("PDF", "cbLPDF", "Create linearized PDF file", nullptr)},
      {k("PDF_write", "rotate_pdf", &T::rotate_pdf, N(-1), N3), {},
       checked("CheckBox15", "Rotate PDF",
               combo("PDF", "ComboBox7", "", "", {"90 degrees", "-90 degrees", "180 degrees", "to portrait", "to landscape"},
                     "ComboBox5"),
               Control::Signed)},
      {k("PDF_write", "curves_pdf", &T::curves_pdf, kFalse, N3), {},
       check("PDF", "CheckBox181", "Convert text to curves", "ComboBox7")},
      {k("PDF_write", "image_res_pdf", &T::image_res_pdf, N(-1), N3), {},
       checked("CheckBox191", "Change resolution to",
               combo("PDF", "ComboBox81", "", "", {"72 dpi", "150 dpi", "300 dpi"}, "Button1"), Control::Signed)},

      // ---- AI_write ----
      {k("AI_write", "Compression", &T::ai_compression, N(6), N3), {},
       combo("AI", "ComboBox1", "Label16", "Compression type", kCompressions, "ComboBox3")},
      {k("AI_write", "Paper", &T::ai_paper, N(12), N3), {},
       combo("AI", "ComboBox3", "Label15", "Page size", with(kPaperSizes, {"Custom size"}), "")},
      {k("AI_write", "Jpg_Quality", &T::ai_jpg_quality, N(85), N3), {},
       spin("AI", "AdvSpinEdit1", "Label17", "JPEG quality", 1, 100, "ComboBox1", "Label19", pct)},
      {k("AI_write", "Save_in_cmyk", &T::ai_cmyk, kFalse, N3), {},
       check("AI", "CheckBox1", "Save AI file in CMYK color space", "Label19")},
      {k("AI_write", "Default_icc", &T::ai_default_icc, kTrue, N3), {},
       radio("AI", "RadioButton10", "Apply default ICC profile", 0, "CheckBox1")},
      {k("AI_write", "The_icc", &T::ai_the_icc, kFalse, N3), {},
       radio("AI", "RadioButton11", "Apply the following ICC profile", 0, "RadioButton10")},
      {k("AI_write", "Icc", &T::ai_icc, kEmpty, N3), {}, edit("AI", "Edit2", "RadioButton11", "Button2", "...")},
      {k("AI_write", "Create_preview", &T::ai_preview, kFalse, N3), {},
       check("AI", "cbAIPreview", "Create AI with preview", "Button2")},
      {k("AI_write", "Ver", &T::ai_ver, N(3), N3), {},
       combo("AI", "ComboBox9", "Label20", "PDF compatible version", {"1.2", "1.3", "1.4", "1.5"}, "cbAIPreview")},

      // ---- PCL_write: the offsets follow the monochrome choice they belong to ----
      {k("PCL_write", "Paper", &T::pcl_paper, N(4), N3, N(12)), {},
       combo("PCL", "ComboBox2", "Label30", "Page size", kPaperSizes, "")},
      {k("PCL_write", "Position", &T::pcl_pos, N(3), N3), {},
       radios("PCL", "", "",
              {{"RadioButton5", "", 1}, {"RadioButton6", "", 2, true}, {"RadioButton7", "", 3},
               {"RadioButton8", "", 4}, {"RadioButton9", "", 5, true}},
              "GroupBox1", 1)},
      {k("PCL_write", "Monochrome", &T::pcl_mono, N(2), N3), {},
       radios("PCL", "", "",
              {{"RadioButton3", "Create PCL file for color printers", 0},
               {"RadioButton4", "Create PCL file for monochrome printers (PCL 5/6)", 1},
               {"RadioButton12", "Create PCL file for monochrome printers (PCL 4)", 2},
               {"RadioButton13", "Create PCL file for monochrome printers (PCL 3)", 3}},
              nullptr)},
      {k("PCL_write", "Pcl3_x", &T::pcl3_x, N(-36), N3), {},
       spin("PCL", "se3_x", "Label34", "Left offset", -999, 999, "RadioButton13")},
      {k("PCL_write", "Pcl3_y", &T::pcl3_y, N(180), N3), {},
       same_row(spin("PCL", "se3_y", "Label35", "Top offset", -999, 999, "se3_x", "Label36", "1/720'"))},
      {k("PCL_write", "Pcl4_x", &T::pcl4_x, N(-180), N3), {},
       spin("PCL", "se4_x", "Label31", "Left offset", -999, 999, "RadioButton12")},
      {k("PCL_write", "Pcl4_y", &T::pcl4_y, N(0), N3), {},
       same_row(spin("PCL", "se4_y", "Label32", "Top offset", -999, 999, "se4_x", "Label33", "1/720'"))},

      // ---- SVG written (the section's first keys are reading options) ----
      {k("SVG", "Raster", &T::svg_raster, kFalse, N3), {}, check("SVG", "CheckBox2", "Create raster SVG", "")},
      {k("SVG", "Raster_lossless", &T::svg_raster_lossless, kFalse, N3), {},
       check("SVG", "CheckBox16", "Apply lossless compression", "Label22")},
      {k("SVG", "Quality", &T::svg_quality, N(80), N3), {},
       spin("SVG", "AdvSpinEdit2", "Label21", "Quality", 1, 100, "CheckBox2", "Label22", pct)},
      {k("SVG", "Units", &T::svg_units, N(0), N3, kSame, Range{Range::Clamp, 0, 1, 0, true}), {},
       combo("SVG", "ComboBox8", "Label23", "SVG units", {"pt", "mm"}, "btnSVGColor")},
      {k("SVG", "Compressed", &T::svg_compressed, kFalse, N3), {},
       check("SVG", "CheckBox3", "Create compressed SVG", "CheckBox16")},
      {k("SVG", "Optimized", &T::svg_optimized, kTrue, N3 | settings_keys::kEngineNoWrite), {},
       check("SVG", "CheckBox21", "Create optimized SVG", "ComboBox8")},
      {k("SVG", "Linked_images", &T::svg_linked_images, kFalse, N3), {},
       check("SVG", "CheckBox11", "Create SVG with linked image files", "CheckBox3")},
      {k("SVG", "Stroke_width", &T::svg_sw, S("1"), N3), {},
       with_text(same_row(edit("SVG", "Edit3", "CheckBox12", "", "")), "1")},
      {k("SVG", "Set_stroke_width", &T::svg_set_sw, kFalse, N3), {},
       check("SVG", "CheckBox12", "Set stroke width to", "CheckBox11")},
      {k("SVG", "Color_red", &T::svg_color_r, N(255), N3), {},
       swatch("SVG", "pnlSVGColor", 0, "CheckBox17", "btnSVGColor", "Color...")},
      {k("SVG", "Color_green", &T::svg_color_g, N(255), N3), {}, swatch("SVG", "pnlSVGColor", 1)},
      {k("SVG", "Color_blue", &T::svg_color_b, N(255), N3), {}, swatch("SVG", "pnlSVGColor", 2)},
      {k("SVG", "Set_color", &T::svg_set_color, kFalse, N3), {},
       check("SVG", "CheckBox17", "Set background color", "Edit3")},
      {k("SVG", "Remove_fill", &T::svg_remove_fill, kFalse, settings_keys::kEngineOnly), {}, {}},

      // ---- PLT written (the section's first keys are reading options) ----
      {k("PLT", "Hpgl2", &T::plt_hpgl2, kFalse, N3), {},
       radios("PLT", "", "", {{"RadioButton32", "Create HPGL/2 file", 1}, {"RadioButton33", "Create HPGL file", 0}}, "")},
      {k("PLT", "Optimized", &T::plt_optimized, kFalse, N3), {},
       check("PLT", "cbPLTOptimized", "Create an optimized PLT", "RadioButton33")},
      {k("PLT", "Remove_dup", &T::plt_remove_dup, kFalse, N3), {},
       check("PLT", "CheckBox5", "Remove duplicated lines", "Label24")},
      {k("PLT", "Rotate", &T::plt_rotate, N(0), N3), {},
       combo("PLT", "ComboBox4", "", "", {"Do not rotate PLT image", "Rotate 90 degrees right", "Rotate 90 degrees left"},
             "cbPLTOptimized")},
      {k("PLT", "PW", &T::plt_pw, N(-1), N3), {},
       checked("CheckBox4", "Set pen width to",
               spin("PLT", "AdvSpinEdit3", "", "", 1, 1000, "ComboBox4", "Label24", "plotter units"), Control::Signed)},
      {k("PLT", "Save_size", &T::plt_save_size, kTrue, N3), {}, check("PLT", "CheckBox10", "Save image size", "CheckBox5")},

      {k("Shp_write", "Prj", &T::shp_prj, N(-3857), N3), {},
       checked("CheckBox20", "Set EPSG code:", with_text(edit("SHP", "Edit4", "GroupBox4", "", ""), "3857"),
               Control::Epsg)},
      {k("HPG", "Save_hpgl", &T::hpg_save_hpgl, kFalse, N3), {},
       radios("HPG", "Label51", "Filename extension", {{"rbHpg", ".hpg", 0, true}, {"rbHpgl", ".hpgl", 1, true}}, "")},

      // ---- ICO: the sizes of a multiple size icon ----
      {k("ICO", "create_multi_size", &T::ico_create_multi_size, kTrue, N3), {},
       check("ICO", "cbICO", "Create multiple size icon", "")},
      {k("ICO", "256p", &T::ico_256p, kTrue, N3), {}, check("ICO", "cbICO256p", "256 x 256 pixels", "cbICO")},
      {k("ICO", "128p", &T::ico_128p, kTrue, N3), {}, check("ICO", "cbICO128p", "128 x 128 pixels", "cbICO256p")},
      {k("ICO", "64p", &T::ico_64p, kTrue, N3), {}, check("ICO", "cbICO64p", "64 x 64 pixels", "cbICO128p")},
      {k("ICO", "48p", &T::ico_48p, kTrue, N3), {}, check("ICO", "cbICO48p", "48 x 48 pixels", "cbICO64p")},
      {k("ICO", "32p", &T::ico_32p, kTrue, N3), {}, check("ICO", "cbICO32p", "32 x 32 pixels", "cbICO48p")},
      {k("ICO", "24p", &T::ico_24p, kTrue, N3), {}, check("ICO", "cbICO24p", "24 x 24 pixels", "cbICO32p")},
      {k("ICO", "16p", &T::ico_16p, kTrue, N3), {}, check("ICO", "cbICO16p", "16 x 16 pixels", "cbICO24p")},
  };
  // clang-format on
  for (bool dxf : {true, false})
    for (OptionRow& row : cad_rows(dxf ? "DXF_write" : "DWG_write", dxf ? "DXF" : "DWG", dxf))
      rows.push_back(std::move(row));
  // The list now ends with the four DXF rows and then the four DWG rows. They could be moved out
  // one by one because the range loop keeps the vector returned by cad_rows alive until it ends.
  return rows;
}

// The table is built on the first call, and the language guarantees that this happens once even if
// several threads arrive together. That first call has to come after kPaperSizes and kCompressions
// are constructed, since make_rows copies them. The reference is not const so that ScopedTestRow
// can change the table; other code gets the const view.
std::vector<OptionRow>& rows() {
  static std::vector<OptionRow> r = make_rows();
  return r;
}

// Counts changes to the table, not rows. It starts at 0 and only goes up, so equal numbers mean
// that the table has not been altered in between.
std::atomic<unsigned> gen{0};

}  // namespace

// The span points into the vector's storage. Adding a row can move that storage, and adding or
// removing one makes the span's length wrong, so a span must not be kept across the start or end
// of a ScopedTestRow.
std::span<const OptionRow> option_rows() { return rows(); }

// Lets code that has stored something built from the rows notice a change: remember this number
// with the result, and rebuild when it differs.
unsigned generation() { return gen.load(); }

// Gives a bool as 0 or 1 and an int as it is, so the result can be passed to the row's parameter
// lambdas. A text option such as PDF user_password gives 0, as does a row without a field, so 0
// alone does not show that a numeric option is off.
int value(const TMainSettings& s, const OptionRow& row) {
  // The field is a variant of pointers to members, and visit calls the lambda with the one the row
  // holds. `s.*f` then reads that member from the settings passed in, so the same row works for
  // any TMainSettings object.
  return std::visit(
      [&](auto f) -> int {
        using F = decltype(f);
        // The test must be `if constexpr`: for std::monostate or a string member the other branch
        // would not compile, and only this form drops it. A new field type that cannot be cast to
        // int has to be added to this condition.
        if constexpr (std::is_same_v<F, std::monostate> || std::is_same_v<F, std::string T::*>) return 0;
        else return static_cast<int>(s.*f);
      },
      row.key.field);
}

// Returns the number behind the JPG Quality row unchanged. It looks neither at jpg_use_quality nor
// at the limits 1 to 100, which belong to the dialog's spin.
int jpeg_quality(const TMainSettings& s) { return s.jpg_quality; }

// Calling rows() first builds the regular table if nothing has used it yet, so the extra row still
// lands behind the regular ones. No other thread may be reading the table meanwhile, because only
// the counter is atomic.
ScopedTestRow::ScopedTestRow(OptionRow row) {
  rows().push_back(std::move(row));
  // Raised after the row is in place, so code that sees the new number and then asks for the rows
  // finds the added one.
  ++gen;
}

ScopedTestRow::~ScopedTestRow() {
  // Removes whatever row is last, without checking that it is the one this object added. Objects
  // must therefore end in the reverse order of their creation, as nested scopes do: with A and
  // then B alive, ending A first would take away B's row.
  rows().pop_back();
  // Counts up again and does not return to the earlier number. From 0, one object leaves the
  // counter at 2, so results built while the extra row existed are seen as outdated even though
  // the table is back to its former content.
  ++gen;
}

}  // namespace pav::options
