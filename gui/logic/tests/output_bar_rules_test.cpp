// The output formats and their pages, the recent row, the extension set, the settings categories,
// the tips, the output bar's widths and the reopen guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "formats/format_catalog.h"
#include "gui/logic/bar_widths.h"
#include "gui/logic/ext_set.h"
#include "gui/logic/format_pages.h"
#include "gui/logic/output_formats.h"
#include "gui/logic/reopen_guard.h"
#include "gui/logic/settings_categories.h"
#include "gui/logic/tips_rules.h"

using namespace pav;
using namespace pav::gui;

namespace {

// The cast to unsigned char matters because std::tolower is undefined for negative values, which a
// plain char holds for non-ASCII bytes where char is signed. The tests use it to turn a button's
// spelling into the lower-case extension that the catalogue lookup is given.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The texts that open a format page alone: each is an output spelt as its button shows it (else
// its page never opens), opens one page, one of whose formats it names, at a size of its own.
TEST(OutputFormats, EachPageOpenerIsAnOutputAsItsButtonShowsIt) {
  std::set<std::string> texts;
  for (const format_pages::PageOpener& o : format_pages::page_openers()) {
    SCOPED_TRACE(o.text);
    // insert reports false in second when the text is already in the set, so a repeated opener
    // fails here while the loop goes on.
    EXPECT_TRUE(texts.insert(o.text).second) << "opens two pages";
    const std::string ext = lower(o.text);
    // A round trip: the lower-cased text must come back from display_code exactly as the opener
    // spells it, so a slip in case on either side fails.
    EXPECT_EQ(display_code(ext), o.text);
    const formats::TFormat* f = formats::find_format(ext);
    EXPECT_TRUE(f && f->writes());
    EXPECT_TRUE(has_format_settings(ext));
    const auto p = format_settings_page(o.text);
    // ASSERT rather than EXPECT, since p is dereferenced from here on; a failure leaves the whole
    // test and later openers go unchecked.
    ASSERT_TRUE(p);
    const format_pages::Page* page = format_pages::page(p->page);
    ASSERT_NE(page, nullptr);
    // "EPS/PS" for EPS and PS, "PNG" for APNG, "HPG" for HPGL.
    bool named = false;
    // Takes the page code apart at its slashes: "EPS/PS" gives "EPS", then "PS", then an empty
    // view that ends the loop. The search looks for the piece inside the opener's text, not the
    // other way round, so "APNG" matches "PNG". An empty code never enters the loop and leaves
    // named false.
    for (std::string_view code = page->code; !code.empty();) {
      const std::size_t slash = code.find('/');
      named |= std::string_view(o.text).find(code.substr(0, slash)) != std::string_view::npos;
      code = slash == std::string_view::npos ? std::string_view() : code.substr(slash + 1);
    }
    EXPECT_TRUE(named) << "opens " << page->code;
    EXPECT_GT(p->width, 0);
    EXPECT_GT(p->height, 0);
  }
  // The text is compared as it stands.
  for (const char* none : {"WEBP", "webp", "jpg", "EMF", "", "JPG "}) EXPECT_FALSE(format_settings_page(none)) << none;
}

// The two lookups are given different spellings: has_format_settings gets the lower-case
// extension, format_settings_page the tile's own code. Comparing the two booleans catches a page
// without the button enabled as well as an enabled button without a page.
TEST(OutputFormats, ExactlyTheTilesWithAPageEnableFormatSettings) {
  std::set<std::string> codes;
  for (const FormatTile& t : format_tiles()) {
    EXPECT_TRUE(codes.insert(t.code).second) << t.code << " has two tiles";
    EXPECT_EQ(has_format_settings(lower(t.code)), format_settings_page(t.code).has_value()) << t.code;
  }
  // Two entries joined by a semicolon are not one extension; a plain substring search in a joined
  // list could wrongly accept such text.
  EXPECT_FALSE(has_format_settings("jpg;png"));
  EXPECT_FALSE(has_format_settings("pn"));  // a piece of an entry is not an entry
}

// The picker's layout: no two tiles overlap, all stand above the separator, and every letter has
// one header, level with its first tile and left of it, in the order the tiles run.
TEST(OutputFormats, TilesDoNotOverlapAndEachLetterHasItsHeader) {
  const std::vector<FormatTile>& tiles = format_tiles();
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_GE(tiles[i].x, 0) << tiles[i].code;
    EXPECT_GE(tiles[i].y, 0) << tiles[i].code;
    EXPECT_LE(tiles[i].y + kTileHeight, kGridBottom) << tiles[i].code;
    // Starting at i + 1 checks each pair of tiles once and never a tile against itself.
    for (std::size_t j = i + 1; j < tiles.size(); ++j) {
      // Two tiles are apart when one ends at or before the start of the other on either axis. With
      // <=, tiles that share an edge pass; one unit of overlap on both axes fails.
      const bool apart = tiles[i].x + kTileWidth <= tiles[j].x || tiles[j].x + kTileWidth <= tiles[i].x ||
                         tiles[i].y + kTileHeight <= tiles[j].y || tiles[j].y + kTileHeight <= tiles[i].y;
      EXPECT_TRUE(apart) << tiles[i].code << " overlaps " << tiles[j].code;
    }
  }
  std::set<char> letters;
  // Upper-casing the first character files "glTF" under G, so mixed-case codes need no header of
  // their own.
  for (const FormatTile& t : tiles) letters.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(t.code[0]))));
  std::set<char> headed;
  for (const LetterHeader& h : letter_headers()) {
    EXPECT_TRUE(headed.insert(h.letter).second) << h.letter << " has two headers";
    // find_if returns the first match in list order, not the topmost tile on screen, so reordering
    // the tiles can move the place where a header is expected.
    const auto first = std::find_if(tiles.begin(), tiles.end(), [&](const FormatTile& t) {
      return std::toupper(static_cast<unsigned char>(t.code[0])) == h.letter;
    });
    ASSERT_NE(first, tiles.end()) << h.letter;
    EXPECT_EQ(h.y, first->y) << h.letter;
    EXPECT_LT(h.x, first->x) << h.letter;
    EXPECT_LE(first->x - h.x, 2 * kTileWidth) << h.letter << ": the header stands by its own column group";
  }
  // The loop above proves that each header has a tile; comparing the sets also catches a letter
  // that has tiles but no header.
  EXPECT_EQ(headed, letters);
  // The lookup takes lower case and still finds the tile spelt "WebP". The pointer is asserted
  // before its code is read.
  const FormatTile* webp = find_tile("webp");
  ASSERT_TRUE(webp);
  EXPECT_STREQ(webp->code, "WebP");
}

TEST(OutputFormats, ColoursAndDisplayCodes) {
  EXPECT_EQ(get_ext_color("dng"), 0xFF59939Eu);
  EXPECT_EQ(get_ext_color("JXL"), 0xFF6FB5B4u);
  EXPECT_EQ(get_ext_color("webp"), 0xFF017CDBu);
  // The two colour lookups have different fallbacks: "emf" gives kPlainButton here but kWhite from
  // tile_fill below, so one cannot stand in for the other.
  EXPECT_EQ(get_ext_color("emf"), kPlainButton);
  EXPECT_EQ(get_ext_color("nothing"), kPlainButton);
  EXPECT_EQ(tile_fill("emf"), kWhite);
  EXPECT_EQ(tile_fill("Png"), 0xFFF44D00u);
  // Surrounding spaces are dropped, an empty code becomes JPG, a code with its own mixed-case
  // spelling gets it whatever the input's case, and "emf" is simply upper-cased.
  for (auto [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
           {"webp", "WebP"}, {"WEBP", "WebP"}, {"gltf", "glTF"}, {"", "JPG"}, {" tif ", "TIF"}, {"emf", "EMF"}})
    EXPECT_EQ(display_code(in), out) << in;
}

TEST(OutputFormats, TilesAreTheCataloguesOfferedFormats) {
  std::set<std::string> tiles, offered;
  for (const FormatTile& t : format_tiles()) {
    std::string code = t.code;
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    tiles.insert(code);
  }
  // Only the tile codes were lower-cased; f.ext goes in unchanged, so the sets can match only if
  // offered catalogue extensions are in lower case. Equality catches a missing tile as well as an
  // extra one.
  for (const formats::TFormat& f : formats::catalogue())
    if (f.offered) offered.insert(std::string(f.ext));
  EXPECT_EQ(tiles, offered);
  // A format whose writer cannot work is shown with its reason; direct-only formats are offered.
  EXPECT_EQ(format_unavailable("PNG"), "");
  EXPECT_EQ(format_unavailable("glTF"), "");
  // Only the program's name is looked for, so the wording of the reason can change without
  // breaking the test.
  EXPECT_NE(format_unavailable("BPG").find("bpgenc"), std::string::npos);
  EXPECT_NE(format_unavailable(" flif ").find("flif"), std::string::npos);
}

// The picker asks the routing table for each file of the list: a format no file reaches is
// unavailable with the refusals; one file that reaches it keeps it offered.
TEST(OutputFormats, AFormatNoFileOfTheListReachesIsUnavailableWithItsRefusals) {
  const formats::TRoadSwitches plain;
  struct Case {
    const char* code;
    const char* sources;
    std::string why;  // "" : offered
  } cases[] = {
      {"glTF", "", ""},
      {"glTF", ";dxf;", ""},
      {"glTF", ";jpg;dxf;", ""},
      {"glTF", ";jpg;",
       "no direct route from .jpg to .gltf: GLTF is written only from drawings, documents and 3D models"},
      {"SVG", ";doc;", "no direct route from .doc to .svg"},
      {"SVG", ";doc;png;", ""},  // the picture goes the raster road
      {"SVG", ";doc;rtf;", "no direct route from .doc to .svg; no direct route from .rtf to .svg"},
      {"HPG", ";pdf;", ""},  // written as a PLT plot, which a PDF reaches
      {"PCL", ";doc;", ""},  // PCL is written from pictures, never direct
      {"PNG", ";doc;pdf;", ""},
  };
  // The reason is compared in full. For ";doc;rtf;" both refusals appear in list order, joined by
  // "; ", while ";doc;png;" gives an empty reason because one file that gets through is enough.
  for (const Case& c : cases) EXPECT_EQ(format_unavailable(c.code, c.sources, plain), c.why) << c.code << " " << c.sources;
  // With actions every file goes the raster road: a document reaches SVG, nothing reaches glTF.
  formats::TRoadSwitches actions;
  // The same ";doc;" to SVG was refused in the table above with the default switches, so this flag
  // alone turns the answer round.
  actions.actions = true;
  EXPECT_EQ(format_unavailable("SVG", ";doc;", actions), "");
  EXPECT_NE(format_unavailable("glTF", ";pdf;", actions), "");
  // The format's own reason comes first.
  EXPECT_NE(format_unavailable("BPG", ";png;", plain).find("bpgenc"), std::string::npos);
}

// A space follows each code, the last included, which is why the expected strings end in one.
std::string codes(const RecentRow& row) {
  std::string s;
  for (const RecentSlot& slot : row) s += slot.code + " ";
  return s;
}
// Gives the one-based position of the first lit slot, or 0 when none is lit. It stops at the
// first, so a second lit slot would go unnoticed.
int lit(const RecentRow& row) {
  for (int i = 0; i < 5; ++i)
    if (row[i].lit) return i + 1;
  return 0;
}

TEST(RecentRow, BuiltFromLastExts) {
  // Four stored entries leave the fifth slot free, and it is filled with BMP. The current
  // extension is matched without regard to case: "jpg" lights the slot spelt "JPG".
  RecentRow row = recent_row("JPG;PNG;TIF;GIF;", "jpg");
  EXPECT_EQ(codes(row), "JPG PNG TIF GIF BMP ");
  EXPECT_EQ(lit(row), 1);

  // Codes keep the case they were stored in, and lower-case ones still get their colours.
  row = recent_row("jpg;png;tif;gif;bmp;", "jpg");
  EXPECT_EQ(codes(row), "jpg png tif gif bmp ");
  EXPECT_EQ(row[0].fill, 0xFFF6A511u);
  EXPECT_EQ(row[4].fill, 0xFFFF0064u);
  EXPECT_EQ(lit(row), 1);

  row = recent_row("JPG;WebP;TIF;GIF;BMP;", "webp");
  EXPECT_EQ(lit(row), 2);

  row = recent_row("JPG;;EMF;GIF;BMP;PNG;tail", "emf");  // empty entries skipped, tail ignored
  EXPECT_EQ(codes(row), "JPG EMF GIF BMP PNG ");
  EXPECT_EQ(row[1].fill, kWhite);
  EXPECT_EQ(lit(row), 2);
  // A sixth entry does not fit: the first five are kept and EMF is dropped.
  EXPECT_EQ(codes(recent_row("JPG;PNG;TIF;GIF;BMP;EMF;", "jpg")), "JPG PNG TIF GIF BMP ");
}

TEST(RecentRow, ChoosingATile) {
  RecentRow row = recent_row("JPG;PNG;TIF;GIF;BMP;", "jpg");
  // choose_tile returns a zero-based slot index while lit counts from one, so 2 here and 3 below
  // mean the same slot. A code already in the row is lit where it stands and nothing moves.
  EXPECT_EQ(choose_tile(row, "TIF", 0xFF00A5C2), 2);
  EXPECT_EQ(codes(row), "JPG PNG TIF GIF BMP ");
  EXPECT_EQ(lit(row), 3);

  row = recent_row("JPG;PNG;TIF;GIF;BMP;", "jpg");
  // A code not in the row goes in at the front, the others shift right and the last, BMP, drops
  // out. Fills travel with their codes: JPG's colour is now in slot 1.
  EXPECT_EQ(choose_tile(row, "EMF", kWhite), 0);
  EXPECT_EQ(codes(row), "EMF JPG PNG TIF GIF ");
  EXPECT_EQ(row[0].fill, kWhite);
  EXPECT_EQ(row[1].fill, 0xFFF6A511u);
  EXPECT_EQ(lit(row), 1);
  // The list ends with a semicolon, which matters when it is read back, since recent_row ignores
  // text after the last one.
  EXPECT_EQ(last_exts_of(row), "EMF;JPG;PNG;TIF;GIF;");

  row = recent_row("JPG;webp;TIF;GIF;BMP;", "jpg");  // the tile compares with case
  EXPECT_EQ(choose_tile(row, "WebP", 0xFF017CDB), 0);
  // "webp" does not count as the chosen "WebP", so both stay in the row and BMP is pushed out.
  EXPECT_EQ(codes(row), "WebP JPG webp TIF GIF ");
  EXPECT_EQ(lit(row), 1);

  // Choosing a slot takes a zero-based index and moves only the light; the order of the codes
  // stays.
  choose_slot(row, 3);
  EXPECT_EQ(lit(row), 4);
  EXPECT_EQ(codes(row), "WebP JPG webp TIF GIF ");
}

// A set is written with a semicolon on both sides of each element, so whole extensions can be told
// from parts. Adding lower-cases the text and skips what is already there: "TIFF" gives ";tiff;",
// "tif" is new, and the second "tiff" changes nothing.
TEST(ExtSet, ElementsAreWholeExtensions) {
  std::string list;
  add_to_ext_list(list, "TIFF");
  add_to_ext_list(list, "tif");
  add_to_ext_list(list, "tiff");
  EXPECT_EQ(list, ";tiff;tif;");
  std::string ps;
  add_to_ext_list(ps, "eps");
  add_to_ext_list(ps, "ps");
  EXPECT_EQ(ps, ";eps;ps;");
  EXPECT_TRUE(in1(ps, "ps"));
  EXPECT_FALSE(in1(";eps;", "ps"));
  EXPECT_FALSE(in1(ps, ""));
  // in2 asks whether the lists share an element: "ps" is in both here, while "eps" in the next
  // check does not count as "ps".
  EXPECT_TRUE(in2(ps, ";pdf;ps;"));
  EXPECT_FALSE(in2(";eps;", ";pdf;ps;"));
  // in3 asks whether the first list has an element that the second lacks: "dwg" is one here. In
  // the next check both elements are covered, and blank entries do not count as elements.
  EXPECT_TRUE(in3(";jpg;dwg;", ";jpg;png;"));
  EXPECT_FALSE(in3(";jpg;png;", ";jpg;png;gif;"));
  EXPECT_FALSE(in3(";; ;", ";jpg;"));
}

// Keeps the order of the labels, so the comparisons below check the order of the categories as
// well as their presence.
std::vector<std::string> names(const std::vector<int>& labels, std::string (*name)(int)) {
  std::vector<std::string> out;
  for (int l : labels) out.push_back(name(l));
  return out;
}

TEST(SettingsCategories, ByOutputAndListedFormats) {
  using V = std::vector<std::string>;
  struct Row {
    const char *list, *f;
    V saving, loading;
  };
  const V base = {"File options", "Modify filename", "Thumbnail", "Color"};
  // The saving side depends on the listed files as well as on the output: PNG from ";png;gif;"
  // gets Multipage, DPI and Alpha, while PNG from ";dxf;" gets none of them. The output may be in
  // either case, as "PNG" and "png" show.
  const Row rows[] = {
      {";eps;", "jpg", {"File options", "Modify filename", "Thumbnail", "Color", "EXIF"},
       {"Blank files/pages", "PDF/EPS/PS/AI/XPS/WPG", "Vector to raster"}},
      {";dxf;", "svg", base, {"Blank files/pages", "Vector formats", "Vector to raster", "DWG/DXF/DGN/PLT"}},
      {";png;gif;", "PNG", {"File options", "Modify filename", "Thumbnail", "Multipage", "Color", "DPI", "Alpha"},
       {"Blank files/pages", "Transparency color", "Multipage"}},
      {";png;", "dxf", {"File options", "Modify filename", "Raster to vector", "Thumbnail", "Color", "DPI"},
       {"Blank files/pages", "Transparency color"}},
      {";dxf;", "png", {"File options", "Modify filename", "Thumbnail", "Color"},
       {"Blank files/pages", "Vector formats", "Vector to raster", "DWG/DXF/DGN/PLT"}},
      {";eps;", "tif", {"File options", "Modify filename", "Thumbnail", "Color"},
       {"Blank files/pages", "PDF/EPS/PS/AI/XPS/WPG", "Vector to raster"}},
      {";nef;psd;mp4;", "jpg", {"File options", "Modify filename", "Thumbnail", "Color", "EXIF"},
       {"Blank files/pages", "RAW formats", "PSD", "Video"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.list) + " -> " + r.f);
    EXPECT_EQ(names(saving_categories(r.f, r.list), saving_category_name), r.saving);
    EXPECT_EQ(names(loading_categories(r.f, r.list), loading_category_name), r.loading);
  }
}

TEST(Tips, RulesFromFormatListAndSettings) {
  struct Row {
    const char *dest, *list;
    // A plain function pointer is enough because the lambdas capture nothing; nullptr leaves the
    // prepared settings as they are.
    void (*set)(TMainSettings&);
    int tabs;
    std::vector<int> rules;
  };
  // Several rows differ in one condition to pin it down. Multipage alone brings rule 4 for TIF,
  // but PNG also needs png_animated. A list of ";obj;" alone brings rule 5, and adding "shp"
  // removes it. With tabs at 2, PDF to SVG brings rule 3 and PDF to JPG brings nothing.
  const Row rows[] = {
      {"jpg", "", nullptr, 0, {}},
      {"jpg", ";dwg;", [](TMainSettings& s) { s.v2r_formats = ";dxf;dwg;"; }, 0, {6}},
      {"svg", ";png;", nullptr, 0, {}},
      {"dxf", ";png;", [](TMainSettings& s) { s.ras2vec_option = 3; }, 0, {7}},
      {"tif", ";pdf;", [](TMainSettings& s) { s.multipage_option = 1; }, 0, {4}},
      {"png", ";gif;", [](TMainSettings& s) { s.multipage_option = 1; }, 0, {}},
      {"png", ";gif;", [](TMainSettings& s) { s.multipage_option = 1, s.png_animated = true; }, 0, {4}},
      {"jpg", ";obj;shp;", nullptr, 0, {}},
      {"jpg", ";obj;", nullptr, 0, {5}},
      {"jpg", ";pdf;", [](TMainSettings& s) { s.delete_after_conversion = true, s.adobe_res = 1200; }, 0, {1, 2}},
      {"svg", ";pdf;", nullptr, 2, {3}},
      {"jpg", ";pdf;", nullptr, 2, {}},
      {" PDF ", ";ps;", [](TMainSettings& s) { s.multipage_option = 1; }, 0, {4}},
      // Raster outputs are the catalogue's: DNG holds pixels, MIF is a vector GIS format.
      {"dng", ";pdf;", [](TMainSettings& s) { s.adobe_res = 1200; }, 0, {2}},
      {"mif", ";pdf;", [](TMainSettings& s) { s.adobe_res = 1200; }, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.dest) + " " + r.list);
    TMainSettings s{SettingsBuild::Gui};
    s.SetDefault();
    s.dest_ext = r.dest;
    // Switched off before the row's own function runs, so rule 4 can come only from a row that
    // turns it on. The function must run last or its values would be overwritten.
    s.multipage_option = 0;
    if (r.set) r.set(s);
    const TipsPlan plan = plan_tips(s, r.list, r.tabs);
    EXPECT_EQ(plan.rules, r.rules);
    EXPECT_EQ(plan.layouts.size(), plan.rules.size());
  }
  // One settings object serves the remaining checks and its changes add up: v2r_formats and
  // ras2vec_option stay set while dest_ext moves on.
  TMainSettings s{SettingsBuild::Gui};
  s.SetDefault();
  s.dest_ext = "jpg";
  s.v2r_formats = ";dxf;dwg;";
  EXPECT_EQ(plan_tips(s, ";dwg;", 0).v2r_size, "1000x1000");
  s.dest_ext = "dxf";
  s.ras2vec_option = 3;
  EXPECT_EQ(plan_tips(s, ";png;", 0).ras2vec_method, 3);
  s.dest_ext = "jpg";
  s.delete_after_conversion = true;
  s.adobe_res = 1200;
  const TipsPlan plan = plan_tips(s, ";pdf;", 0);
  EXPECT_TRUE(plan.warning);
  EXPECT_EQ(plan.layouts, (std::vector<std::string>{"FlowLayout4", "FlowLayout5"}));
  // Both causes of the earlier tips are undone, leaving the ";obj;" list, whose tip carries no
  // warning.
  s.delete_after_conversion = false;
  s.adobe_res = 300;
  EXPECT_FALSE(plan_tips(s, ";obj;", 0).warning);
}

TEST(OutputBar, WidthsGiveWayBelowTheFolderMinimum) {
  struct Row {
    int bar, folder, save_as, to;
  };
  // The folder field shrinks first. At 700 both labels have their full 60 and 21; at 580 the
  // folder has stopped at 259 and the labels give up 3 and 1. At 400 save_as is down to 0 while to
  // keeps 13.
  for (const Row& r : {Row{700, 375, 60, 21}, Row{580, 259, 57, 20}, Row{560, 259, 36, 13}, Row{400, 259, 0, 13}}) {
    SCOPED_TRACE(r.bar);
    const BarWidths w = bar_widths(r.bar, 60, 21, 200, 4);
    EXPECT_EQ(w.folder, r.folder);
    EXPECT_EQ(w.save_as, r.save_as);
    EXPECT_EQ(w.to, r.to);
    // A label is elided as soon as it gets less than its full width, even by one unit, as to does
    // at 580 with 20 of 21.
    EXPECT_EQ(w.elide_save_as, r.save_as < 60);
    EXPECT_EQ(w.elide_to, r.to < 21);
  }
}

TEST(ReopenGuard, RefusesWithin200msOfTheClose) {
  using namespace std::chrono_literals;
  // Times are passed in, so the test needs no sleeping and its limits are exact. Ten seconds past
  // the clock's epoch keeps t - 1s positive.
  const auto t = ReopenGuard::Clock::time_point{} + 10s;
  ReopenGuard a(t - 1s), b(t - 1s);
  a.closed(t);
  EXPECT_FALSE(a.may_open(t));
  // The limit itself is allowed: 199 ms after the close is refused, 200 ms is not.
  EXPECT_FALSE(a.may_open(t + 199ms));
  EXPECT_TRUE(a.may_open(t + 200ms));
  EXPECT_TRUE(b.may_open(t));  // each panel has its own
}

}  // namespace

#include "gui/logic/destination.h"

namespace {

TEST(Destination, FirstPlaceWithFallbacks) {
  TMainSettings s{SettingsBuild::Gui};
  s.SetDefault();
  // With no saved places the result falls back to option 1, and the subfolder name comes from the
  // third argument. The text joins label and name with a space.
  s.save_places.clear();
  Destination d = current_destination(s, "/home/u/Pictures/", "Converted");
  EXPECT_EQ(d.option, 1);
  EXPECT_EQ(destination_text(d, "Same as source folder", "Subfolder:"), "Subfolder: Converted");
  // Only the first place counts, so "/x/" and "y" must not show up. Its folder and subfolder are
  // blank and are filled from the arguments; with option 2 the text is the folder path itself.
  s.save_places = {{"local", "", "", 2, 0}, {"local", "/x/", "y", 1, 0}};
  d = current_destination(s, "/home/u/Pictures/", "Converted");
  EXPECT_EQ(d.folder, "/home/u/Pictures/");
  EXPECT_EQ(d.subfolder, "Converted");
  EXPECT_EQ(destination_text(d, "Same", "Subfolder:"), "/home/u/Pictures/");
  // Option 0 shows the first label alone, whatever folder was filled in.
  s.save_places[0].option = 0;
  EXPECT_EQ(destination_text(current_destination(s, "/p/", "C"), "Same", "Subfolder:"), "Same");
}

}  // namespace
