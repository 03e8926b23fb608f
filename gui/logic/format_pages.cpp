#include "gui/logic/format_pages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <variant>

#include "settings/option_table.h"


namespace pav::gui::format_pages {

namespace {

using T = TMainSettings;
using E = Encoding;
using K = Kind;

using namespace settings_pages::build;
using settings_pages::enable;
using settings_pages::index_of;
using settings_pages::is_checked;
using settings_pages::Rule;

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
std::vector<const char*> with(std::vector<const char*> a, std::initializer_list<const char*> more) {
  a.insert(a.end(), more);
  return a;
}
const std::vector<const char*> kCompressions = {"No compression",
                                                "RLE compression",
                                                "G4Fax (only black/white images)",
                                                "G3Fax (only black/white images)",
                                                "JPEG (only color images)",
                                                "LZW compression",
                                                "Optimal compression"};

// Language items: the name, 30 blanks, the code.
const std::vector<const char*>& language_items() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    const char* const names[][2] = {{"English", "eng"},    {"Deutsch", "deu"}, {"French", "fra"},
                                    {"Nederlands", "nld"}, {"Portuguese", "por"}, {"Spanish", "spa"},
                                    {"Swedish", "swe"},    {"Russian", "rus"}};
    for (const auto& n : names) t.push_back(std::string(n[0]) + std::string(30, ' ') + n[1]);
    return t;
  }();
  static const std::vector<const char*> items = [] {
    std::vector<const char*> v;
    for (const std::string& s : texts) v.push_back(s.c_str());
    return v;
  }();
  return items;
}

// One CAD page (DXF or DWG): the same layout, its own names and fields.
Page cad_page(int index, const char* code, const char* tab, bool dxf) {
  const char* const dxf_radios[] = {"RadioButton15", "RadioButton16", "RadioButton17", "RadioButton18",
                                    "RadioButton19", "RadioButton20", "RadioButton21", "RadioButton14"};
  const char* const dwg_radios[] = {"RadioButton24", "RadioButton25", "RadioButton26", "RadioButton27",
                                    "RadioButton28", "RadioButton29", "RadioButton30", "RadioButton22"};
  const char* const dxf_captions[] = {"DXF R12",        "DXF R13",           "DXF R14",
                                      "DXF 2000\u20132002", "DXF 2004\u20132006", "DXF 2007\u20132009",
                                      "DXF 2010\u20132012", "DXF 2013\u20132015"};
  const char* const dwg_captions[] = {"DWG R12",        "DWG R13",           "DWG R14",
                                      "DWG 2000\u20132002", "DWG 2004\u20132006", "DWG 2007\u20132009",
                                      "DWG 2010\u20132012", "DWG 2013\u20132015"};
  Page p{index, code, tab, dxf ? "TabItemDXF" : "TabItemDWG", {}, {}};
  p.controls.push_back(group(dxf ? "GroupBox5" : "GroupBox6", "Output version"));
  std::vector<const char*> radios;
  for (int i = 0; i < 8; ++i) {
    const char* name = dxf ? dxf_radios[i] : dwg_radios[i];
    p.controls.push_back(radio(name, dxf ? dxf_captions[i] : dwg_captions[i], 0, i % 2 == 1));
    radios.push_back(name);
  }
  p.controls.push_back(end_group());
  const char* text = dxf ? "CheckBox7" : "CheckBox8";
  const char* spline = dxf ? "CheckBox13" : "CheckBox14";
  const char* units = dxf ? "ComboBox11" : "ComboBox12";
  p.controls.push_back(check(text, "Convert text to polygons"));
  p.controls.push_back(check(spline, dxf ? "Create DXF with splines" : "Create DWG with splines"));
  p.controls.push_back(label(dxf ? "Label40" : "Label41", dxf ? "DXF units" : "DWG units"));
  p.controls.push_back(combo(units, {"mm", "inches"}, true));
  p.bindings = {
      b_radio(radios, {1, 2, 3, 4, 5, 6, 7, 8}, dxf ? &T::dxf_version : &T::dwg_version),
      b(E::InvertedCheck, {text}, dxf ? &T::dxf_text : &T::dwg_text),
      b(E::ExactlyOne, {spline}, dxf ? &T::dxf_spline : &T::dwg_spline),
      b(E::IndexPlusOne, {units}, dxf ? &T::dxf_units : &T::dwg_units),
  };
  return p;
}

std::vector<Page> make_pages() {
  std::vector<Page> v;
  // 0 PCL
  v.push_back({0, "PCL", "Label_016", "TabItemPCL",
               {label("Label30", "Page size"), combo("ComboBox2", kPaperSizes, true),
                group("GroupBox1", "Image position on the page"), radio("RadioButton5", "", 1),
                radio("RadioButton6", "", 1, true), radio("RadioButton7", "", 1), radio("RadioButton8", "", 1),
                radio("RadioButton9", "", 1, true), end_group(),
                radio("RadioButton3", "Create PCL file for color printers"),
                radio("RadioButton4", "Create PCL file for monochrome printers (PCL 5/6)"),
                radio("RadioButton12", "Create PCL file for monochrome printers (PCL 4)"),
                label("Label31", "Left offset"), spin("se4_x", -999, 999), label("Label32", "Top offset", true),
                spin("se4_y", -999, 999), label("Label33", "1/720'", true),
                radio("RadioButton13", "Create PCL file for monochrome printers (PCL 3)"),
                label("Label34", "Left offset"), spin("se3_x", -999, 999), label("Label35", "Top offset", true),
                spin("se3_y", -999, 999), label("Label36", "1/720'", true)},
               {b_index("ComboBox2", &T::pcl_paper),
                b_radio({"RadioButton5", "RadioButton6", "RadioButton7", "RadioButton8", "RadioButton9"},
                        {1, 2, 3, 4, 5}, &T::pcl_pos),
                b_radio({"RadioButton3", "RadioButton4", "RadioButton12", "RadioButton13"}, {0, 1, 2, 3},
                        &T::pcl_mono),
                b_spin("se4_x", &T::pcl4_x), b_spin("se4_y", &T::pcl4_y), b_spin("se3_x", &T::pcl3_x),
                b_spin("se3_y", &T::pcl3_y)}});
  // 1 AI
  v.push_back({1, "AI", "Label_001", "TabItemAI",
               {label("Label15", "Page size"), combo("ComboBox3", with(kPaperSizes, {"Custom size"}), true),
                label("Label16", "Compression type"), combo("ComboBox1", kCompressions, true),
                label("Label17", "JPEG quality"), spin("AdvSpinEdit1", 1, 100), label("Label19", "%", true),
                check("CheckBox1", "Save AI file in CMYK color space"),
                radio("RadioButton10", "Apply default ICC profile"),
                radio("RadioButton11", "Apply the following ICC profile"), edit("Edit2", "", false),
                button("Button2", "..."), check("cbAIPreview", "Create AI with preview"),
                label("Label20", "PDF compatible version"), combo("ComboBox9", {"1.2", "1.3", "1.4", "1.5"}, true)},
               {b_index("ComboBox3", &T::ai_paper), b_index("ComboBox1", &T::ai_compression),
                b_spin("AdvSpinEdit1", &T::ai_jpg_quality), b_check("CheckBox1", &T::ai_cmyk),
                b_check("RadioButton10", &T::ai_default_icc), b_check("RadioButton11", &T::ai_the_icc),
                b(E::Text, {"Edit2"}, &T::ai_icc), b_check("cbAIPreview", &T::ai_preview),
                b_index("ComboBox9", &T::ai_ver)}});
  // 2 DXF, 3 DWG
  v.push_back(cad_page(2, "DXF", "Label_005", true));
  v.push_back(cad_page(3, "DWG", "Label_006", false));
  // 4 SVG
  v.push_back({4, "SVG", "Label_022", "TabItemSVG",
               {check("CheckBox2", "Create raster SVG"), label("Label21", "Quality"), spin("AdvSpinEdit2", 1, 100),
                label("Label22", "%", true), check("CheckBox16", "Apply lossless compression"),
                check("CheckBox3", "Create compressed SVG"), check("CheckBox11", "Create SVG with linked image files"),
                check("CheckBox12", "Set stroke width to"), edit("Edit3", "1"),
                check("CheckBox17", "Set background color"), swatch("pnlSVGColor"), button("btnSVGColor", "Color..."),
                label("Label23", "SVG units"), combo("ComboBox8", {"pt", "mm"}, true),
                check("CheckBox21", "Create optimized SVG")},
               {b_check("CheckBox2", &T::svg_raster), b_spin("AdvSpinEdit2", &T::svg_quality),
                b_check("CheckBox16", &T::svg_raster_lossless), b_check("CheckBox3", &T::svg_compressed),
                b_check("CheckBox11", &T::svg_linked_images), b_check("CheckBox12", &T::svg_set_sw),
                b(E::Text, {"Edit3"}, &T::svg_sw), b_check("CheckBox17", &T::svg_set_color),
                b_swatch("pnlSVGColor", &T::svg_color_r, &T::svg_color_g, &T::svg_color_b),
                b_index("ComboBox8", &T::svg_units), b_check("CheckBox21", &T::svg_optimized)}});
  // 5 PLT
  v.push_back({5, "PLT", "Label_019", "TabItemPLT",
               {radio("RadioButton32", "Create HPGL/2 file"), radio("RadioButton33", "Create HPGL file"),
                check("cbPLTOptimized", "Create an optimized PLT"),
                combo("ComboBox4", {"Do not rotate PLT image", "Rotate 90 degrees right", "Rotate 90 degrees left"}),
                check("CheckBox4", "Set pen width to"), spin("AdvSpinEdit3", 1, 1000),
                label("Label24", "plotter units", true), check("CheckBox5", "Remove duplicated lines"),
                check("CheckBox10", "Save image size")},
               {b_radio({"RadioButton33", "RadioButton32"}, {0, 1}, &T::plt_hpgl2),
                b_check("cbPLTOptimized", &T::plt_optimized), b_index("ComboBox4", &T::plt_rotate),
                b(E::SignedSpin, {"CheckBox4", "AdvSpinEdit3"}, &T::plt_pw), b_check("CheckBox5", &T::plt_remove_dup),
                b_check("CheckBox10", &T::plt_save_size)}});
  // 6 EPS/PS (this page's controls and those of several below come from the option rows)
  v.push_back({6, "EPS/PS", "Label_007", "TabItemEPS", {}, {}});
  // 7 GBR
  v.push_back({7, "GBR", "Label_008", "TabItemGBR", {}, {}});
  // 8 SWF (no tab)
  v.push_back({8, "SWF", "", "TabItemSWF", {}, {}});
  // 9 ICO
  v.push_back({9, "ICO", "Label_010", "TabItemICO", {}, {}});
  // 10 TIF
  v.push_back({10, "TIF", "Label_024", "TabItemTIF",
               {label("Label10", "Filename extension"), radio("rbTIF", ".tif", 0, true),
                radio("rbTIFF", ".tiff", 0, true)},
               {b_radio({"rbTIF", "rbTIFF"}, {0, 1}, &T::tif_save_tiff)}});
  // 11 TGA
  v.push_back({11, "TGA", "Label_023", "TabItemTGA", {}, {}});
  // 12 JP2
  v.push_back({12, "JP2", "Label_011", "TabItemJP2", {}, {}});
  // 13 PCX
  v.push_back({13, "PCX", "Label_017", "TabItemPCX", {}, {}});
  // 14 JXR
  v.push_back({14, "JXR", "Label_014", "TabItemJXR", {}, {}});
  // 15 WebP
  v.push_back({15, "WebP", "Label_025", "TabItemWebP", {},
               {derived(&T::webp_lossless, Derivation::LosslessAtFullQuality, "eWebpQuality")}});
  // 16 PDF
  v.push_back(
      {16, "PDF", "Label_018", "TabItemPDF",
       {group("GroupBox2", " PDF security settings "), check("cbPDFuser", "Document Open password"),
        password("EditPDFuser"), check("cbPDFowner", "Permissions password"), password("EditPDFowner"),
        check("cbPDFedit", "Allow editing"), check("cbPDFprint", "Allow printing", true),
        check("cbPDFcopy", "Allow copying", true), end_group(),
        group("GroupBox3", " PDF (raster) settings "), label("Label39", "Page size"),
        combo("cmbPageSize", with(kPaperSizes, {"Custom size", "17\"x22\"", "22\"x34\"", "34\"x44\""}), true),
        combo("ComboBox6", {"Portrait", "Landscape"}, true), label("Label42", "Compression type"),
        combo("cmbPDFCompressioin", kCompressions, true), label("Label43", "Quality", true),
        spin("ePDFJPGQuality", 1, 100), label("Label44", "%", true), check("cbPdfCMYK", "Save PDF file in CMYK color space"),
        radio("RadioButton1", "Apply default ICC profile", 2), radio("RadioButton2", "Apply the following ICC profile", 2),
        edit("Edit1", "", false), button("Button1", "..."), check("CheckBox191", "Change resolution to"),
        combo("ComboBox81", {"72 dpi", "150 dpi", "300 dpi"}, true), end_group(),
        check("cbLPDF", "Create linearized PDF file"), check("cbPDFA", "Create PDF/A document", true),
        check("CheckBox9", "Create searchable PDF in language"), combo("ComboBox5", language_items(), true),
        check("CheckBox15", "Rotate PDF"),
        combo("ComboBox7", {"90 degrees", "-90 degrees", "180 degrees", "to portrait", "to landscape"}, true),
        check("CheckBox181", "Convert text to curves")},
       {b_check("cbPDFuser", &T::pdf_set_user_password), b(E::Text, {"EditPDFuser"}, &T::pdf_user_password),
        b_check("cbPDFowner", &T::pdf_set_owner_password), b(E::Text, {"EditPDFowner"}, &T::pdf_owner_password),
        b_check("cbPDFedit", &T::pdf_allow_editing), b_check("cbPDFprint", &T::pdf_allow_printing),
        b_check("cbPDFcopy", &T::pdf_allow_copying), b_index("cmbPageSize", &T::pdf_paper),
        b_index("ComboBox6", &T::pdf_orientation), b_index("cmbPDFCompressioin", &T::pdf_compression),
        b_spin("ePDFJPGQuality", &T::pdf_jpg_quality), b_check("cbPdfCMYK", &T::pdf_cmyk),
        b_check("RadioButton1", &T::pdf_default_icc), b_check("RadioButton2", &T::pdf_the_icc),
        b(E::Text, {"Edit1"}, &T::pdf_icc), b(E::SignedIndexPlusOne, {"CheckBox191", "ComboBox81"}, &T::image_res_pdf),
        b_check("cbLPDF", &T::create_linearized_pdf), b_check("cbPDFA", &T::create_pdf_a),
        b_check("CheckBox9", &T::create_searchable_pdf), b(E::LanguageCode, {"ComboBox5"}, &T::searchable_pdf_lang),
        b(E::SignedIndexPlusOne, {"CheckBox15", "ComboBox7"}, &T::rotate_pdf),
        b_check("CheckBox181", &T::curves_pdf)}});
  // 17 PNG
  v.push_back({17, "PNG", "Label_020", "TabItemPNG",
               {radio("rbPNGAuto", "Auto"), radio("rbPNGColor", "Use this color:"), swatch("pnlPNGColor"),
                button("btnPNGColor", "Color...")},
               {b_radio({"rbPNGColor", "rbPNGAuto"}, {0, 1}, &T::png_auto),
                b_swatch("pnlPNGColor", &T::png_color_red, &T::png_color_green, &T::png_color_blue)}});
  // 18 JPG
  v.push_back({18, "JPG", "Label_012", "TabItemJPG",
               {label("Label6", "Filename extension"), radio("rbJPG", ".jpg", 0, true),
                radio("rbJPEG", ".jpeg", 0, true)},
               {b_radio({"rbJPG", "rbJPEG"}, {0, 1}, &T::jpg_save_jpeg),
                derived(&T::jpg_use_quality, Derivation::AlwaysZero)}});
  // 19 GIF
  v.push_back({19, "GIF", "Label_009", "TabItemGIF",
               {radio("rbGIFAuto", "Auto"), radio("rbGIFColor", "Use this color"), swatch("pnlGIFColor"),
                button("btnGIFColor", "Color...")},
               {b_radio({"rbGIFColor", "rbGIFAuto"}, {0, 1}, &T::gif_auto),
                b_swatch("pnlGIFColor", &T::gif_color_red, &T::gif_color_green, &T::gif_color_blue)}});
  // 20 BMP
  v.push_back({20, "BMP", "Label_004", "TabItemBMP", {}, {}});
  // 21 BPG
  v.push_back({21, "BPG", "Label_003", "TabItemBPG", {}, {}});
  // 22 JXL
  v.push_back({22, "JXL", "Label_013", "TabItemJXL", {}, {}});
  // 23 X3D
  v.push_back({23, "X3D", "Label_026", "TabItemX3D", {}, {}});
  // 24 SHP
  v.push_back({24, "SHP", "Label_021", "TabItemSHP",
               {group("GroupBox4", "Projection"), check("CheckBox20", "Set EPSG code:"), edit("Edit4", "3857"),
                end_group()},
               {b(E::Epsg, {"CheckBox20", "Edit4"}, &T::shp_prj)}});
  // 25 AVIF
  v.push_back({25, "AVIF", "Label_002", "TabItemAVIF", {}, {}});
  // 26 HPG
  v.push_back({26, "HPG", "Label_015", "TabItemHPG",
               {label("Label51", "Filename extension"), radio("rbHpg", ".hpg", 0, true), radio("rbHpgl", ".hpgl", 0, true)},
               {b_radio({"rbHpg", "rbHpgl"}, {0, 1}, &T::hpg_save_hpgl)}});
  return v;
}

// The controls and bindings of the option rows (settings/option_table.cpp), each in its place on
// its page: after the control the row names, at the start, or at the end.
Binding option_binding(const options::OptionRow& row) {
  const Field f = std::visit([](auto m) -> Field { return m; }, row.key.field);
  switch (row.control.kind) {
    case options::Control::Spin: return b_spin(row.control.name, f);
    case options::Control::Combo: return b_index(row.control.name, f);
    default: return b_check(row.control.name, f);
  }
}

std::vector<Control> option_controls(const options::Control& c) {
  std::vector<Control> v;
  const bool labelled = *c.label_name != 0;
  if (labelled) v.push_back(label(c.label_name, c.caption));
  if (c.kind == options::Control::Spin) v.push_back(spin(c.name, c.lo, c.hi, labelled));
  else if (c.kind == options::Control::Combo) v.push_back(combo(c.name, c.items, labelled));
  else v.push_back(check(c.name, c.caption));
  if (*c.suffix_name) v.push_back(label(c.suffix_name, c.suffix, true));
  return v;
}

// A row may follow a control another row adds: rows are placed while any anchor is found.
void add_option_rows(std::vector<Page>& pages) {
  std::vector<const options::OptionRow*> pending;
  for (const options::OptionRow& row : options::option_rows())
    if (row.control.kind != options::Control::None) pending.push_back(&row);
  auto place = [&](const options::OptionRow& row, bool anchors_only) {
    const auto page = std::find_if(pages.begin(), pages.end(),
                                   [&](const Page& p) { return std::string_view(p.code) == row.control.page; });
    if (page == pages.end()) return true;  // no such page: nothing to show
    auto& cs = page->controls;
    auto at = cs.end();
    if (row.control.after && !*row.control.after) {
      at = cs.begin();
    } else if (row.control.after) {
      at = std::find_if(cs.begin(), cs.end(), [&](const Control& c) { return std::string_view(c.name) == row.control.after; });
      if (at == cs.end() && anchors_only) return false;
      if (at != cs.end()) ++at;
    }
    const std::vector<Control> add = option_controls(row.control);
    cs.insert(at, add.begin(), add.end());
    page->bindings.push_back(option_binding(row));
    return true;
  };
  for (bool progress = true; progress && !pending.empty();) {
    progress = false;
    for (auto it = pending.begin(); it != pending.end();) {
      if (place(**it, true)) {
        it = pending.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
  }
  for (const options::OptionRow* row : pending) place(*row, false);
}

// ---- Change rules ----
// Each rule sets the controls it governs from every control they depend on, so the result does
// not depend on which control changed last.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> r = {
      {{"cmbTIFCompressioin"},
       [](FormState& s) { enable(s, {"Label8", "eTIFJPGQuality", "Label9"}, index_of(s, "cmbTIFCompressioin") == 6); }},
      {{"cbPNGTrans"},
       [](FormState& s) {
         enable(s, {"rbPNGAuto", "rbPNGColor", "btnPNGColor", "pnlPNGColor"}, is_checked(s, "cbPNGTrans"));
       }},
      {{"cbGIFTrans"},
       [](FormState& s) {
         enable(s, {"rbGIFAuto", "rbGIFColor", "btnGIFColor", "pnlGIFColor"}, is_checked(s, "cbGIFTrans"));
       }},
      {{"cbICO"},
       [](FormState& s) {
         enable(s, {"cbICO256p", "cbICO128p", "cbICO64p", "cbICO48p", "cbICO32p", "cbICO24p", "cbICO16p"},
                is_checked(s, "cbICO"));
       }},
      {{"ComboBox1"}, [](FormState& s) { enable(s, {"Label17", "AdvSpinEdit1", "Label19"}, index_of(s, "ComboBox1") == 4); }},
      {{"RadioButton10", "RadioButton11"},
       [](FormState& s) { enable(s, {"Edit2", "Button2"}, is_checked(s, "RadioButton11")); }},
      {{"RadioButton32", "RadioButton33", "CheckBox4"},
       [](FormState& s) {
         const bool hpgl = is_checked(s, "RadioButton33");
         enable(s, {"cbPLTOptimized", "ComboBox4", "CheckBox4", "CheckBox5", "CheckBox10"}, hpgl);
         enable(s, {"AdvSpinEdit3", "Label24"}, hpgl && is_checked(s, "CheckBox4"));
       }},
      {{"CheckBox2", "CheckBox16"},
       [](FormState& s) {
         const bool raster = is_checked(s, "CheckBox2");
         enable(s, {"Label21", "AdvSpinEdit2", "Label22"}, raster && !is_checked(s, "CheckBox16"));
         enable(s, {"CheckBox16"}, raster);
       }},
      {{"CheckBox12"}, [](FormState& s) { enable(s, {"Edit3"}, is_checked(s, "CheckBox12")); }},
      {{"CheckBox17"}, [](FormState& s) { enable(s, {"btnSVGColor", "pnlSVGColor"}, is_checked(s, "CheckBox17")); }},
      {{"RadioButton3", "RadioButton4", "RadioButton12", "RadioButton13"},
       [](FormState& s) {
         enable(s, {"Label31", "se4_x", "Label32", "se4_y", "Label33"}, is_checked(s, "RadioButton12"));
         enable(s, {"Label34", "se3_x", "Label35", "se3_y", "Label36"}, is_checked(s, "RadioButton13"));
       }},
      {{"cmbPDFCompressioin", "cbPdfCMYK", "RadioButton1", "RadioButton2", "CheckBox9"},
       [](FormState& s) {
         const bool searchable = is_checked(s, "CheckBox9");
         const bool cmyk = is_checked(s, "cbPdfCMYK");
         const bool jpeg = index_of(s, "cmbPDFCompressioin") == 4;
         enable(s, {"Label39", "cmbPageSize", "ComboBox6", "cbPdfCMYK", "RadioButton1", "RadioButton2"}, !searchable);
         enable(s, {"Label42", "cmbPDFCompressioin"}, !searchable && !cmyk);
         enable(s, {"Label43", "ePDFJPGQuality", "Label44"}, !searchable && !cmyk && jpeg);
         enable(s, {"Edit1", "Button1"}, !searchable && is_checked(s, "RadioButton2"));
         enable(s, {"ComboBox5"}, searchable);
       }},
      {{"CheckBox15"}, [](FormState& s) { enable(s, {"ComboBox7"}, is_checked(s, "CheckBox15")); }},
      {{"CheckBox191"}, [](FormState& s) { enable(s, {"ComboBox81"}, is_checked(s, "CheckBox191")); }},
      {{"cbPDFuser"}, [](FormState& s) { enable(s, {"EditPDFuser"}, is_checked(s, "cbPDFuser")); }},
      {{"cbPDFowner"},
       [](FormState& s) {
         enable(s, {"EditPDFowner", "cbPDFedit", "cbPDFprint", "cbPDFcopy"}, is_checked(s, "cbPDFowner"));
       }},
      {{"CheckBox20"}, [](FormState& s) { enable(s, {"Edit4"}, is_checked(s, "CheckBox20")); }},
  };
  return r;
}

}  // namespace

PageSet build_page_set() {
  std::vector<Page> pages = make_pages();
  add_option_rows(pages);
  return PageSet(std::move(pages), rules(), [](const PageSet&, int page, TMainSettings& s) {
    if (page != 5) return;
    if (s.plt_rotate > 2) s.plt_rotate = 2;
    if (s.plt_pw == 0) s.plt_pw = -1;
  });
}

const PageSet& page_set() {
  static const PageSet set = build_page_set();
  return set;
}

const std::vector<TabEntry>& strip_tabs() {
  static const std::vector<TabEntry> tabs = [] {
    std::vector<TabEntry> t;
    for (const Page& p : pages())
      if (*p.tab_label) t.push_back({p.tab_label, p.code, p.index});
    std::sort(t.begin(), t.end(), [](const TabEntry& a, const TabEntry& b) { return std::string_view(a.label) < b.label; });
    return t;
  }();
  return tabs;
}

}  // namespace pav::gui::format_pages
