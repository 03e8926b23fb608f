/*
 * Assembles the format dialog's pages as data, in two passes: make_pages lays down the page
 * frames, then add_option_rows walks the option table, inserts the rows' controls beside their
 * anchors and appends the bindings that tie them to settings fields. build_page_set joins those
 * pages with the change rules and a correction hook for the PLT page, and page_set keeps one
 * result for the whole process. page_openers runs make_pages again just for the button texts and
 * panel sizes, while strip_tabs is derived from the finished pages. Controls, anchors and rules
 * refer to one another by name, so renaming a control means changing the option table and the
 * rules together.
 */
#include "gui/logic/format_pages.h"

#include <algorithm>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/option_table.h"

namespace pav::gui::format_pages {

namespace {

using E = Encoding;

using namespace settings_pages::build;
using settings_pages::enable;
using settings_pages::index_of;
using settings_pages::is_checked;
using settings_pages::Rule;

// The pages in index order, and the format texts whose output-format button opens each alone in
// the floating panel (exact text, case counts) with the page's size there.
std::vector<Page> make_pages(std::vector<PageOpener>* openers = nullptr) {
  // Nothing sorts this list afterwards, so the add calls below must stay in index order for index
  // i to sit at position i.
  std::vector<Page> v;
  struct Size {
    // Points at a string literal, so the pointer copied into an opener stays valid after this
    // table is gone.
    const char* text;
    int width, height;
  };
  auto add = [&](Page p, std::initializer_list<Size> opened_by) {
    // The openers read p.index, so they are written before p is moved away. A page with two texts
    // yields two openers: SVG and SVGZ both lead to index 4 at 444 by 276.
    if (openers)
      for (const Size& o : opened_by) openers->push_back({o.text, p.index, o.width, o.height});
    v.push_back(std::move(p));
  };
  // The controls come from the option rows (settings/option_table.cpp); a page holds only the
  // frames they are placed into.
  // 0 PCL
  add({0, "PCL", "Label_016", "TabItemPCL", {group("GroupBox1", "Image position on the page"), end_group()}, {}},
      {{"PCL", 392, 333}});
  // 1 AI
  add({1, "AI", "Label_001", "TabItemAI", {}, {}}, {{"AI", 401, 285}});
  // 2 DXF, 3 DWG
  add({2, "DXF", "Label_005", "TabItemDXF", {group("GroupBox5", "Output version"), end_group()}, {}},
      {{"DXF", 350, 347}});
  // A frame is a pair of entries. A row anchored to the group's name lands between them, inside
  // the frame, while a row without an anchor goes behind the closing entry.
  add({3, "DWG", "Label_006", "TabItemDWG", {group("GroupBox6", "Output version"), end_group()}, {}},
      {{"DWG", 350, 347}});
  // 4 SVG
  add({4, "SVG", "Label_022", "TabItemSVG", {}, {}}, {{"SVG", 444, 276}, {"SVGZ", 444, 276}});
  // 5 PLT
  add({5, "PLT", "Label_019", "TabItemPLT", {}, {}}, {{"PLT", 380, 228}});
  // 6 EPS/PS
  add({6, "EPS/PS", "Label_007", "TabItemEPS", {}, {}}, {{"EPS", 350, 67}, {"PS", 330, 176}});
  // 7 GBR
  add({7, "GBR", "Label_008", "TabItemGBR", {}, {}}, {{"GBR", 370, 69}});
  // 8 SWF (no tab)
  add({8, "SWF", "", "TabItemSWF", {}, {}}, {{"SWF", 366, 101}});
  // 9 ICO
  add({9, "ICO", "Label_010", "TabItemICO", {}, {}}, {{"ICO", 340, 237}});
  // 10 TIF
  add({10, "TIF", "Label_024", "TabItemTIF", {}, {}}, {{"TIF", 330, 175}});
  // 11 TGA
  add({11, "TGA", "Label_023", "TabItemTGA", {}, {}}, {{"TGA", 310, 37}});
  // 12 JP2
  add({12, "JP2", "Label_011", "TabItemJP2", {}, {}}, {{"JP2", 250, 37}});
  // 13 PCX
  add({13, "PCX", "Label_017", "TabItemPCX", {}, {}}, {{"PCX", 310, 37}});
  // 14 JXR
  add({14, "JXR", "Label_014", "TabItemJXR", {}, {}}, {{"JXR", 250, 37}});
  // 15 WebP
  add({15, "WebP", "Label_025", "TabItemWebP", {}, {}}, {{"WebP", 310, 69}});
  // 16 PDF
  add({16, "PDF", "Label_018", "TabItemPDF",
       {group("GroupBox2", " PDF security settings "), end_group(),
        group("GroupBox3", " PDF (raster) settings "), end_group()},
       {}},
      {{"PDF", 529, 383}});
  // 17 PNG
  add({17, "PNG", "Label_020", "TabItemPNG", {}, {}}, {{"PNG", 328, 237}, {"APNG", 328, 237}});
  // 18 JPG
  add({18, "JPG", "Label_012", "TabItemJPG", {}, {}}, {{"JPG", 245, 175}});
  // 19 GIF
  add({19, "GIF", "Label_009", "TabItemGIF", {}, {}}, {{"GIF", 330, 176}});
  // 20 BMP
  add({20, "BMP", "Label_004", "TabItemBMP", {}, {}}, {{"BMP", 310, 37}});
  // 21 BPG
  add({21, "BPG", "Label_003", "TabItemBPG", {}, {}}, {{"BPG", 250, 43}});
  // 22 JXL
  add({22, "JXL", "Label_013", "TabItemJXL", {}, {}}, {{"JXL", 245, 85}});
  // 23 X3D
  add({23, "X3D", "Label_026", "TabItemX3D", {}, {}}, {{"X3D", 245, 37}});
  // 24 SHP
  add({24, "SHP", "Label_021", "TabItemSHP", {group("GroupBox4", "Projection"), end_group()}, {}}, {{"SHP", 320, 69}});
  // 25 AVIF
  add({25, "AVIF", "Label_002", "TabItemAVIF", {}, {}}, {{"AVIF", 250, 43}});
  // 26 HPG
  add({26, "HPG", "Label_015", "TabItemHPG", {}, {}}, {{"HPG", 215, 93}, {"HPGL", 215, 93}});
  return v;
}

// The controls and bindings of the option rows (settings/option_table.cpp), each in its place on
// its page: after the control the row names, at the start, or at the end.
using Row = options::OptionRow;
using O = options::Control;

// Converts whichever alternative the key's variant holds to Field; a new alternative has to be
// convertible too, or this does not compile.
Field field_of(const Row& row) {
  return std::visit([](auto m) -> Field { return m; }, row.key.field);
}

// The three channel rows of the swatch `c` names, red first.
Binding swatch_binding(const O& c) {
  // Indexed by channel, so the three rows may stand in any order in the table, but a channel must
  // be 0, 1 or 2. Page and name both have to match, which keeps a swatch of the same name on
  // another page out.
  Field f[3];
  for (const Row& r : options::option_rows())
    if (r.control.kind == O::Swatch && std::string_view(r.control.page) == c.page &&
        std::string_view(r.control.name) == c.name)
      f[r.control.channel] = field_of(r);
  return b_swatch(c.name, f[0], f[1], f[2]);
}

// Chooses by control kind first and by encoding second. Bindings over two controls list check_name
// first and the control itself second. The names used here must be the ones option_controls gives
// to the controls it creates for the same row.
Binding option_binding(const Row& row) {
  const O& c = row.control;
  const Field f = field_of(row);
  switch (c.kind) {
    case O::Spin: return c.encoding == O::Signed ? b(E::SignedSpin, {c.check_name, c.name}, f) : b_spin(c.name, f);
    case O::Combo:
      switch (c.encoding) {
        case O::PlusOne: return b(E::IndexPlusOne, {c.name}, f);
        case O::LanguageCode: return b(E::LanguageCode, {c.name}, f);
        case O::Signed: return b(E::SignedIndexPlusOne, {c.check_name, c.name}, f);
        // A combo whose encoding has no case of its own stores its plain index.
        default: return b_index(c.name, f);
      }
    case O::Radio: {
      // A radio row without a button list is a single button and binds like a check box;
      // option_controls creates the one matching radio for it.
      if (c.buttons.empty()) return b_check(c.name, f);
      // Sorts a copy, because the table's own order is the display order that option_controls
      // follows. Buttons listed with the values 2, 0, 1 are bound as 0, 1, 2 yet still appear as
      // 2, 0, 1.
      std::vector<O::Button> by_value = c.buttons;
      std::stable_sort(by_value.begin(), by_value.end(),
                       [](const auto& x, const auto& y) { return x.value < y.value; });
      std::vector<const char*> names;
      std::vector<int> values;
      // Names and values are parallel lists: entry i of one belongs to entry i of the other.
      for (const O::Button& bt : by_value) {
        names.push_back(bt.name);
        values.push_back(bt.value);
      }
      return b_radio(names, values, f);
    }
    case O::Edit:
    case O::Password: return c.encoding == O::Epsg ? b(E::Epsg, {c.check_name, c.name}, f) : b_text(c.name, f);
    case O::Swatch: return swatch_binding(c);
    // An encoding other than AlwaysZero is taken as the quality derivation, which gets the name in
    // c.source to work from.
    case O::Derived:
      return derived(f, c.encoding == O::AlwaysZero ? Derivation::AlwaysZero : Derivation::LosslessAtFullQuality,
                     c.source);
    // Takes check boxes and whatever kind has no case above. Rows of kind None do not get here,
    // since add_option_rows skips them.
    default:
      if (c.encoding == O::Inverted) return b(E::InvertedCheck, {c.name}, f);
      if (c.encoding == O::ExactlyOne) return b(E::ExactlyOne, {c.name}, f);
      return b_check(c.name, f);
  }
}

// The row's controls in page order: its caption label or check box, the control, then the unit
// label or push button after it.
std::vector<Control> option_controls(const O& c) {
  std::vector<Control> v;
  bool beside = c.same_row;  // the next control stands right of the one before it
  // Names are tested by their first character, so an unused name must be an empty text and not
  // null. When both names are set, the check box wins and the label is left out.
  if (*c.check_name) v.push_back(check(c.check_name, c.caption, beside));
  else if (*c.label_name) v.push_back(label(c.label_name, c.caption, beside));
  // With a caption or check box in front, the control goes right of it; otherwise the row's own
  // same_row decides.
  if (!v.empty()) beside = true;
  switch (c.kind) {
    case O::Spin: v.push_back(spin(c.name, c.lo, c.hi, beside)); break;
    case O::Combo: v.push_back(combo(c.name, c.items, beside)); break;
    case O::Edit: v.push_back(edit(c.name, c.text, beside)); break;
    case O::Password: v.push_back(password(c.name)); break;
    case O::Swatch: v.push_back(swatch(c.name)); break;
    case O::Radio:
      if (c.buttons.empty()) v.push_back(radio(c.name, c.caption, c.group, beside));
      // Listed buttons ignore beside, as each carries its own same_row; the shared group is what
      // ties them together.
      for (const O::Button& bt : c.buttons) v.push_back(radio(bt.name, bt.caption, c.group, bt.same_row));
      break;
    default: v.push_back(check(c.name, c.caption, beside)); break;
  }
  if (*c.suffix_name) v.push_back(label(c.suffix_name, c.suffix, true));
  if (*c.button_name) v.push_back(button(c.button_name, c.button_caption));
  return v;
}

// Whether the row adds controls of its own: the green and blue rows of a swatch and derived
// fields only bind.
bool places_controls(const O& c) { return c.kind != O::Derived && !(c.kind == O::Swatch && c.channel != 0); }

// A row may follow a control another row adds: rows are placed while any anchor is found.
void add_option_rows(std::vector<Page>& pages) {
  // Rows name their page by its code, such as "EPS/PS", and the comparison is exact, case
  // included.
  auto page_of = [&](const O& c) {
    return std::find_if(pages.begin(), pages.end(), [&](const Page& p) { return std::string_view(p.code) == c.page; });
  };
  // Holds pointers into the option table that are used after the loop below has ended, so the
  // table must outlive this function.
  std::vector<const Row*> pending;
  for (const Row& row : options::option_rows()) {
    if (row.control.kind == O::None) continue;
    if (places_controls(row.control)) {
      pending.push_back(&row);
    } else if (row.control.kind == O::Derived) {
      // Derived rows are bound at once, so their bindings stand ahead of those of the placed rows
      // on the same page. Green and blue swatch rows match neither branch: the red row binds all
      // three channels through swatch_binding.
      const auto page = page_of(row.control);
      if (page != pages.end()) page->bindings.push_back(option_binding(row));
    }
  }
  // Returns false just when the named anchor is not on the page yet and anchors_only is set; the
  // caller then keeps the row for another pass.
  auto place = [&](const Row& row, bool anchors_only) {
    const auto page = page_of(row.control);
    if (page == pages.end()) return true;  // no such page: nothing to show
    auto& cs = page->controls;
    auto at = cs.end();
    // The anchor has three states: null means the end of the page, an empty text the start, and a
    // name the place right behind that control.
    if (row.control.after && !*row.control.after) {
      at = cs.begin();
    } else if (row.control.after) {
      at = std::find_if(cs.begin(), cs.end(), [&](const Control& c) { return std::string_view(c.name) == row.control.after; });
      if (at == cs.end() && anchors_only) return false;
      // Insertion happens before the iterator, hence the step past the anchor. When two rows name
      // the same anchor, the one placed later ends up nearer to it: after A, placing X and then Y
      // gives A, Y, X.
      if (at != cs.end()) ++at;
    }
    const std::vector<Control> add = option_controls(row.control);
    cs.insert(at, add.begin(), add.end());
    page->bindings.push_back(option_binding(row));
    return true;
  };
  // Repeats until a whole pass places nothing. If X follows Y, Y follows A, and X comes first in
  // the table, the first pass places Y and the second places X. Rows that name each other in a
  // circle make no progress, so the loop still ends.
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
  // Rows whose anchor did not turn up go to the end of their page instead of being lost. An
  // earlier leftover may supply the anchor of a later one, which is then honoured.
  for (const options::OptionRow* row : pending) place(*row, false);
}

// ---- Change rules ----
// Each rule sets the controls it governs from every control they depend on, so the result does
// not depend on which control changed last.
const std::vector<Rule>& rules() {
  // A rule pairs the controls whose change triggers it with the function to run. A control newly
  // read inside a function has to be added to its list as well, or changing that control leaves
  // the form stale.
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
      {{"ComboBox1"},
       [](FormState& s) {
         enable(s, {"Label17", "AdvSpinEdit1", "Label19"}, index_of(s, "ComboBox1") == options::kJpegCompression);
       }},
      {{"RadioButton10", "RadioButton11"},
       [](FormState& s) { enable(s, {"Edit2", "Button2"}, is_checked(s, "RadioButton11")); }},
      {{"RadioButton32", "RadioButton33", "CheckBox4"},
       [](FormState& s) {
         const bool hpgl = is_checked(s, "RadioButton33");
         enable(s, {"cbPLTOptimized", "ComboBox4", "CheckBox4", "CheckBox5", "CheckBox10"}, hpgl);
         // CheckBox4 is both an input and a control governed here. It can stay checked while
         // disabled, so its state counts only together with hpgl.
         enable(s, {"AdvSpinEdit3", "Label24"}, hpgl && is_checked(s, "CheckBox4"));
       }},
      {{"CheckBox2", "CheckBox16"},
       [](FormState& s) {
         const bool raster = is_checked(s, "CheckBox2");
         // The spin needs CheckBox2 on and CheckBox16 off, whereas CheckBox16 itself needs just
         // CheckBox2. With both checked, the spin is disabled and CheckBox16 can still be cleared.
         enable(s, {"Label21", "AdvSpinEdit2", "Label22"}, raster && !is_checked(s, "CheckBox16"));
         enable(s, {"CheckBox16"}, raster);
       }},
      {{"CheckBox12"}, [](FormState& s) { enable(s, {"Edit3"}, is_checked(s, "CheckBox12")); }},
      {{"CheckBox17"}, [](FormState& s) { enable(s, {"btnSVGColor", "pnlSVGColor"}, is_checked(s, "CheckBox17")); }},
      {{"RadioButton3", "RadioButton4", "RadioButton12", "RadioButton13"},
       [](FormState& s) {
         // Each offset group follows its own radio button, so choosing RadioButton3 or
         // RadioButton4 disables both groups.
         enable(s, {"Label31", "se4_x", "Label32", "se4_y", "Label33"}, is_checked(s, "RadioButton12"));
         enable(s, {"Label34", "se3_x", "Label35", "se3_y", "Label36"}, is_checked(s, "RadioButton13"));
       }},
      {{"cmbPDFCompressioin", "cbPdfCMYK", "RadioButton1", "RadioButton2", "CheckBox9"},
       [](FormState& s) {
         // The conditions are layered: searchable overrides cmyk, and cmyk overrides the
         // compression choice. With CheckBox9 off and cbPdfCMYK on, the quality controls are
         // disabled even if the combo still stands at JPEG, because its index is kept while it is
         // disabled.
         const bool searchable = is_checked(s, "CheckBox9");
         const bool cmyk = is_checked(s, "cbPdfCMYK");
         const bool jpeg = index_of(s, "cmbPDFCompressioin") == options::kJpegCompression;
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
    // Index 5 is the PLT page, so this test must follow if the pages are renumbered. The settings
    // themselves are changed: a plt_rotate of 7 becomes 2 and a plt_pw of 0 becomes -1.
    if (page != 5) return;
    if (s.plt_rotate > 2) s.plt_rotate = 2;
    if (s.plt_pw == 0) s.plt_pw = -1;
  });
}

// Built on first use; the language guarantees a single construction even when several threads
// arrive together, and the reference stays valid until the program exits.
const PageSet& page_set() {
  static const PageSet set = build_page_set();
  return set;
}

// A swatch has three rows in the table, one per channel; taking the red one alone lists it once.
// The name pointers are borrowed from the option table.
std::vector<SwatchButton> swatch_buttons() {
  std::vector<SwatchButton> v;
  for (const options::OptionRow& row : options::option_rows())
    if (row.control.kind == options::Control::Swatch && row.control.channel == 0)
      v.push_back({row.control.name, row.control.button_name});
  return v;
}

const std::vector<PageOpener>& page_openers() {
  static const std::vector<PageOpener> openers = [] {
    std::vector<PageOpener> o;
    // Called for the openers alone; the returned pages are dropped.
    make_pages(&o);
    return o;
  }();
  return openers;
}

const std::vector<TabEntry>& strip_tabs() {
  static const std::vector<TabEntry> tabs = [] {
    std::vector<TabEntry> t;
    // A page with an empty tab label, such as SWF, gets no entry in the strip.
    for (const Page& p : pages())
      if (*p.tab_label) t.push_back({p.tab_label, p.code, p.index});
    // Compares the text, not the pointers. The numbers are padded to three digits, so text order
    // is number order: Label_001 (AI, page 1) comes first and Label_002 (AVIF, page 25) second.
    std::sort(t.begin(), t.end(), [](const TabEntry& a, const TabEntry& b) { return std::string_view(a.label) < b.label; });
    return t;
  }();
  return tabs;
}

}  // namespace pav::gui::format_pages
