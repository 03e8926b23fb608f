// The format settings pages as tables: which settings keys each page binds, that writing a page
// touches exactly those, that read then write keeps a settings file byte for byte, the
// encodings of the odd fields and the change rules.
#include "gui/logic/format_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "settings/option_table.h"
#include "settings/settings_keys.h"
#include "gui/logic/tests/page_set_fixture.h"
#include "tests/support/temp_dir.h"

namespace pav::gui::format_pages {
namespace {

namespace fs = std::filesystem;
using namespace settings_pages::test;

// The page code's formats ("EPS/PS": EPS and PS), in upper case.
std::vector<std::string> page_formats(const Page& p) {
  std::vector<std::string> out;
  for (std::string_view code = p.code; !code.empty();) {
    const std::size_t slash = code.find('/');
    std::string f(code.substr(0, slash));
    for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(f);
    code = slash == std::string_view::npos ? std::string_view() : code.substr(slash + 1);
  }
  return out;
}

// The format a settings section belongs to: "PDF_write" -> PDF, "Jxr_write" -> JXR.
std::string section_format(const std::string& key) {
  std::string f = key.substr(0, std::min(key.find('_'), key.find('/')));
  for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return f;
}

TMainSettings far_object() {
  TMainSettings s = settings_pages::test::far_object(page_set());
  // The ICC choices are two radio buttons of one group: exactly one of each pair is on.
  EXPECT_NE(s.ai_default_icc, s.ai_the_icc);
  EXPECT_NE(s.pdf_default_icc, s.pdf_the_icc);
  s.webp_lossless = s.webp_quality == 100;
  s.jpg_use_quality = false;
  return s;
}

// Each page stands at its index and binds keys of its own format's section only, each field
// once; every option row that names a page is bound there (a misspelt page would drop it).
TEST(FormatPages, EveryPageBindsItsOwnFormatsKeysAndNoFieldTwice) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < pages().size(); ++i) {
    const Page& p = pages()[i];
    SCOPED_TRACE(p.code);
    EXPECT_EQ(p.index, int(i));
    const std::set<std::string> keys = bound_keys(p);
    EXPECT_FALSE(keys.empty()) << "a page with no option";
    const std::vector<std::string> formats = page_formats(p);
    for (const std::string& k : keys) {
      EXPECT_TRUE(seen.insert(k).second) << k << " twice";
      EXPECT_NE(std::find(formats.begin(), formats.end(), section_format(k)), formats.end()) << k;
    }
  }
  for (const options::OptionRow& row : options::option_rows()) {
    if (row.control.kind == options::Control::None) continue;
    const std::string key = std::string(row.key.section) + "/" + row.key.key;
    const auto p = std::find_if(pages().begin(), pages().end(),
                                [&](const Page& q) { return std::string_view(q.code) == row.control.page; });
    ASSERT_NE(p, pages().end()) << key << " names page " << row.control.page;
    EXPECT_TRUE(bound_keys(*p).count(key)) << key;
  }
  // Every control a binding names exists, on the binding's own page.
  for (const Page& p : pages())
    for (const Binding& b : p.bindings)
      for (const char* name : b.controls) {
        bool on_page = false;
        for (const Control& c : p.controls) on_page |= std::string_view(c.name) == name;
        EXPECT_TRUE(on_page) << name << " on " << p.code;
      }
}

TEST(FormatPages, WritingOnePageChangesExactlyItsKeys) {
  const TMainSettings far = far_object();
  for (const Page& p : pages()) {
    SCOPED_TRACE(p.code);
    TMainSettings source = far;
    FormState state = initial_state();
    read_page(p, source, state);
    TMainSettings target = defaults();
    write_page(p, state, target);
    std::set<std::string> want = bound_keys(p);
    if (p.index == 18) want.erase("JPG/Use_quality");  // always written as 0, its default
    EXPECT_EQ(changed_keys(defaults(), target), want);
  }
}

TEST(FormatPages, ReadThenWriteKeepsTheUserFileByteForByte) {
  const fs::path dir = test::unique_temp_dir("format_pages");
  for (const TMainSettings& start : {defaults(), far_object()}) {
    TMainSettings s = start;
    FormState state = initial_state();
    read_settings(s, state);
    write_settings(state, s);
    EXPECT_EQ(file_bytes(s, dir / "after.cfg"), file_bytes(start, dir / "before.cfg"));
  }
  fs::remove_all(dir);
}

// Stored values through the controls and back, and what the controls show.
TEST(FormatPages, SignedAndDerivedEncodings) {
  struct Case {
    const char* what;
    std::function<void(TMainSettings&)> store;
    std::function<void(const FormState&)> shown;
    std::function<void(FormState&)> typed;
    std::function<void(const TMainSettings&)> after;
  };
  const Case cases[] = {
      {"image_res_pdf -2, then ticked", [](TMainSettings& s) { s.image_res_pdf = -2; },
       [](const FormState& f) {
         EXPECT_FALSE(f.at("CheckBox191").checked);
         EXPECT_EQ(f.at("ComboBox81").index, 1);  // "150 dpi"
       },
       [](FormState& f) { f["CheckBox191"].checked = true; },
       [](const TMainSettings& s) { EXPECT_EQ(s.image_res_pdf, 2); }},
      {"rotate_pdf -1", [](TMainSettings& s) { s.rotate_pdf = -1; },
       [](const FormState& f) {
         EXPECT_FALSE(f.at("CheckBox15").checked);
         EXPECT_EQ(f.at("ComboBox7").index, 0);  // "90 degrees"
       },
       nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.rotate_pdf, -1); }},
      {"plt_pw 0", [](TMainSettings& s) { s.plt_pw = 0; },
       [](const FormState& f) {
         EXPECT_FALSE(f.at("CheckBox4").checked);
         EXPECT_EQ(f.at("AdvSpinEdit3").value, 1);
       },
       nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.plt_pw, -1); }},
      {"plt_pw -5", [](TMainSettings& s) { s.plt_pw = -5; },
       [](const FormState& f) {
         EXPECT_FALSE(f.at("CheckBox4").checked);
         EXPECT_EQ(f.at("AdvSpinEdit3").value, 5);
       },
       nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.plt_pw, -5); }},
      {"plt_rotate 7", [](TMainSettings& s) { s.plt_rotate = 7; },
       [](const FormState& f) { EXPECT_EQ(f.at("ComboBox4").index, 2); },  // "Rotate 90 degrees left"
       nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.plt_rotate, 2); }},
      {"EPSG 3857 unticked", nullptr, nullptr,
       [](FormState& f) {
         f["CheckBox20"].checked = false;
         f["Edit4"].text = "3857";
       },
       [](const TMainSettings& s) { EXPECT_EQ(s.shp_prj, -3857); }},
      {"EPSG 32633 ticked", nullptr, nullptr,
       [](FormState& f) {
         f["CheckBox20"].checked = true;
         f["Edit4"].text = "32633";
       },
       [](const TMainSettings& s) { EXPECT_EQ(s.shp_prj, 32633); }},
      {"EPSG letters ticked", nullptr, nullptr,
       [](FormState& f) {
         f["CheckBox20"].checked = true;
         f["Edit4"].text = "abc";
       },
       [](const TMainSettings& s) { EXPECT_EQ(s.shp_prj, -3857); }},
      {"DXF units 3, spline 2, text 1",
       [](TMainSettings& s) {
         s.dxf_units = 3;
         s.dxf_spline = 2;
         s.dxf_text = 1;
       },
       [](const FormState& f) {
         EXPECT_EQ(f.at("ComboBox11").index, 1);  // "inches"
         EXPECT_FALSE(f.at("CheckBox13").checked);
         EXPECT_FALSE(f.at("CheckBox7").checked);
       },
       nullptr,
       [](const TMainSettings& s) {
         EXPECT_EQ(s.dxf_units, 2);
         EXPECT_EQ(s.dxf_spline, 0);
         EXPECT_EQ(s.dxf_text, 1);
       }},
      {"dxf_version 6", [](TMainSettings& s) { s.dxf_version = 6; },
       [](const FormState& f) {
         EXPECT_TRUE(f.at("RadioButton20").checked);
         EXPECT_STREQ(find_control("RadioButton20")->caption, "DXF 2007\u20132009");
       },
       nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.dxf_version, 6); }},
      {"dxf_version out of range keeps the group",
       [](TMainSettings& s) { s.dxf_version = 12; },
       [](const FormState& f) { EXPECT_TRUE(f.at("RadioButton19").checked); },  // the default, 5, shown before
       nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.dxf_version, 5); }},
      {"language nld", [](TMainSettings& s) { s.searchable_pdf_lang = "nld"; },
       [](const FormState& f) {
         EXPECT_EQ(language_code(find_control("ComboBox5")->items[f.at("ComboBox5").index]), "nld");
         EXPECT_EQ(std::string(find_control("ComboBox5")->items[f.at("ComboBox5").index]).substr(0, 10), "Nederlands");
       },
       nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.searchable_pdf_lang, "nld"); }},
      {"language xx", [](TMainSettings& s) { s.searchable_pdf_lang = "xx"; },
       [](const FormState& f) { EXPECT_EQ(f.at("ComboBox5").index, 0); },  // English
       nullptr, [](const TMainSettings& s) { EXPECT_EQ(s.searchable_pdf_lang, "eng"); }},
      {"WebP 100", nullptr, nullptr, [](FormState& f) { f["eWebpQuality"].value = 100; },
       [](const TMainSettings& s) { EXPECT_TRUE(s.webp_lossless); }},
      {"WebP 99", [](TMainSettings& s) { s.webp_lossless = true; }, nullptr,
       [](FormState& f) { f["eWebpQuality"].value = 99; },
       [](const TMainSettings& s) { EXPECT_FALSE(s.webp_lossless); }},
      {"spin rounds to nearest", nullptr, nullptr, [](FormState& f) { f["eGIFDelay"].value = 41.6; },
       [](const TMainSettings& s) { EXPECT_EQ(s.gif_delay, 42); }},
      {"swatch 18, 52, 86",
       [](TMainSettings& s) {
         s.png_color_red = 18;
         s.png_color_green = 52;
         s.png_color_blue = 86;
       },
       [](const FormState& f) { EXPECT_EQ(f.at("pnlPNGColor").color, 0xFF123456u); }, nullptr,
       [](const TMainSettings& s) {
         EXPECT_EQ(s.png_color_red, 18);
         EXPECT_EQ(s.png_color_green, 52);
         EXPECT_EQ(s.png_color_blue, 86);
       }},
      {"jpg_use_quality is always written as 0", [](TMainSettings& s) { s.jpg_use_quality = true; }, nullptr,
       nullptr, [](const TMainSettings& s) { EXPECT_FALSE(s.jpg_use_quality); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMainSettings s = defaults();
    FormState state = initial_state();
    read_settings(s, state);  // the controls as a first show leaves them
    if (c.store) c.store(s);
    read_settings(s, state);
    if (c.shown) c.shown(state);
    if (c.typed) c.typed(state);
    write_settings(state, s);
    c.after(s);
  }
}

TEST(FormatPages, LanguageCodeIsTheTextFromCharacterTwenty) {
  EXPECT_EQ(language_code("Deutsch" + std::string(30, ' ') + "deu"), "deu");
  EXPECT_EQ(language_code("Deutsch"), "");
  for (const char* item : find_control("ComboBox5")->items) EXPECT_EQ(language_code(item).size(), 3u) << item;
}

bool enabled(const FormState& f, const char* name) { return f.at(name).enabled; }

TEST(FormatPages, ChangeRules) {
  TMainSettings s = defaults();
  FormState f = initial_state();
  read_settings(s, f);

  // AI "JPEG" enables the AI quality, not the PDF one.
  f["ComboBox1"].index = 4;
  control_changed(f, "ComboBox1");
  EXPECT_TRUE(enabled(f, "AdvSpinEdit1"));
  EXPECT_TRUE(enabled(f, "Label17"));
  EXPECT_FALSE(enabled(f, "ePDFJPGQuality"));

  // PDF JPEG enables its quality; CMYK then disables compression and quality.
  f["cmbPDFCompressioin"].index = 4;
  control_changed(f, "cmbPDFCompressioin");
  EXPECT_TRUE(enabled(f, "ePDFJPGQuality"));
  f["cbPdfCMYK"].checked = true;
  control_changed(f, "cbPdfCMYK");
  EXPECT_FALSE(enabled(f, "cmbPDFCompressioin"));
  EXPECT_FALSE(enabled(f, "ePDFJPGQuality"));
  f["cbPdfCMYK"].checked = false;
  control_changed(f, "cbPdfCMYK");
  EXPECT_TRUE(enabled(f, "ePDFJPGQuality"));

  // Searchable PDF: size, orientation, compression, CMYK and ICC off, the language on; and the
  // quality stays off whichever PDF control changes next.
  f["RadioButton2"].checked = true;
  f["RadioButton1"].checked = false;
  control_changed(f, "RadioButton2");
  EXPECT_TRUE(enabled(f, "Edit1"));
  EXPECT_FALSE(enabled(f, "ComboBox5"));
  f["CheckBox9"].checked = true;
  control_changed(f, "CheckBox9");
  for (const char* off : {"cmbPageSize", "ComboBox6", "cmbPDFCompressioin", "ePDFJPGQuality", "cbPdfCMYK",
                          "RadioButton1", "RadioButton2", "Edit1", "Button1"})
    EXPECT_FALSE(enabled(f, off)) << off;
  EXPECT_TRUE(enabled(f, "ComboBox5"));
  control_changed(f, "cmbPDFCompressioin");
  EXPECT_FALSE(enabled(f, "ePDFJPGQuality"));

  // PCL 4 and PCL 3 offsets follow the kind.
  f["RadioButton12"].checked = false;
  f["RadioButton13"].checked = true;
  control_changed(f, "RadioButton13");
  EXPECT_TRUE(enabled(f, "se3_x"));
  EXPECT_FALSE(enabled(f, "se4_x"));
  f["RadioButton13"].checked = false;
  f["RadioButton12"].checked = true;
  control_changed(f, "RadioButton12");
  EXPECT_TRUE(enabled(f, "se4_y"));
  EXPECT_FALSE(enabled(f, "se3_y"));

  // HPGL/2 disables the PLT options, the pen width included.
  f["CheckBox4"].checked = true;
  control_changed(f, "CheckBox4");
  EXPECT_TRUE(enabled(f, "AdvSpinEdit3"));
  f["RadioButton33"].checked = false;
  f["RadioButton32"].checked = true;
  control_changed(f, "RadioButton32");
  for (const char* off : {"cbPLTOptimized", "ComboBox4", "CheckBox4", "CheckBox5", "CheckBox10", "AdvSpinEdit3"})
    EXPECT_FALSE(enabled(f, off)) << off;
  control_changed(f, "CheckBox4");
  EXPECT_FALSE(enabled(f, "AdvSpinEdit3"));
}

TEST(FormatPages, ReadingRunsTheRulesOnTheStoredState) {
  TMainSettings s = defaults();
  s.tif_compr = 6;
  s.png_transpar = false;
  s.gif_transpar = true;
  s.svg_raster = true;
  s.svg_raster_lossless = true;
  FormState f = initial_state();
  read_settings(s, f);
  EXPECT_TRUE(enabled(f, "eTIFJPGQuality"));
  EXPECT_FALSE(enabled(f, "rbPNGAuto"));
  EXPECT_TRUE(enabled(f, "pnlGIFColor"));
  EXPECT_TRUE(enabled(f, "CheckBox16"));
  EXPECT_FALSE(enabled(f, "AdvSpinEdit2"));
}

// The strip labels are numbered from Label_001 on without a gap, in strip order, each showing its
// page's code; a page without a label is still opened, by its format's button.
TEST(FormatPages, StripTabsAreNumberedAndEveryPageIsReachable) {
  const auto& tabs = strip_tabs();
  std::set<int> reached;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    char want[16];
    std::snprintf(want, sizeof want, "Label_%03zu", i + 1);
    EXPECT_STREQ(tabs[i].label, want);
    ASSERT_NE(page(tabs[i].page), nullptr);
    EXPECT_STREQ(tabs[i].caption, page(tabs[i].page)->code);
    EXPECT_TRUE(reached.insert(tabs[i].page).second) << tabs[i].caption << " has two labels";
  }
  for (const PageOpener& o : page_openers()) reached.insert(o.page);
  for (const Page& p : pages()) EXPECT_TRUE(reached.count(p.index)) << p.code << " cannot be opened";
  EXPECT_STREQ(find_control("cmbTIFCompressioin")->items[6], "JPEG");
}

// The writers and routes act on items by their index: the picture's own size as the paper, A4,
// JPEG compression. An item added in front of them would change what a stored file asks for.
TEST(FormatPages, ItemsTheEngineActsOnStandAtTheirIndexes) {
  for (const char* paper : {"cmbPageSize", "ComboBox3"}) {
    SCOPED_TRACE(paper);
    EXPECT_STREQ(find_control(paper)->items.at(options::kOwnSizePaper), "Custom size");
    EXPECT_STREQ(find_control(paper)->items.at(options::kA4Paper), "A4");
  }
  for (const char* compression : {"cmbPDFCompressioin", "ComboBox1"})
    EXPECT_STREQ(find_control(compression)->items.at(options::kJpegCompression), "JPEG (only color images)");
}

// Each option row's controls stand where the row places them: right after the control it names
// (a misspelt name would drop them at the end of the page), or first when it names none.
TEST(FormatPages, OptionRowsStandWhereTheyArePlaced) {
  for (const options::OptionRow& row : options::option_rows()) {
    const options::Control& c = row.control;
    // Derived fields and the green and blue rows of a swatch bind controls other rows place.
    if (c.kind == options::Control::None || c.kind == options::Control::Derived ||
        (c.kind == options::Control::Swatch && c.channel != 0))
      continue;
    SCOPED_TRACE(row.key.key);
    const Page* p = nullptr;
    for (const Page& q : pages())
      if (std::string_view(q.code) == c.page) p = &q;
    ASSERT_NE(p, nullptr);
    const char* first = *c.check_name   ? c.check_name
                        : *c.label_name ? c.label_name
                        : !c.buttons.empty() ? c.buttons.front().name
                                             : c.name;
    const auto at = std::find_if(p->controls.begin(), p->controls.end(),
                                 [&](const Control& c) { return std::string_view(c.name) == first; });
    ASSERT_NE(at, p->controls.end());
    if (!c.after) continue;
    if (!*c.after) {
      EXPECT_EQ(at, p->controls.begin());
    } else {
      ASSERT_NE(at, p->controls.begin());
      EXPECT_STREQ(std::prev(at)->name, c.after);
    }
  }
}

}  // namespace
}  // namespace pav::gui::format_pages
