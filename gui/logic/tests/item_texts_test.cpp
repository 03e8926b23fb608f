/*
 * Checks the short texts shown for menu items and watched folders, and the spot where a submenu
 * opens beside its parent column. A format code is first turned into its display form, and that
 * form then appears inside descriptions, titles and result records. The editor test fills whole
 * choice structs and expects the same wording in the numbered record fields, so a changed phrase
 * in a description shows up there too. The placement test runs a table of rectangles against one
 * fixed work area.
 */
#include "gui/logic/item_texts.h"

#include <gtest/gtest.h>

#include "gui/logic/submenu_place.h"

namespace pav::gui {
namespace {

TEST(ItemTexts, FormatCodesAndSettingsPages) {
  const struct {
    const char* ext;
    const char* shown;
    bool page;
  } cases[] = {{"png", "PNG", true}, {"webp", "WebP", true}, {"WEBP", "WebP", true}, {"gltf", "glTF", false},
               {" jpg ", "JPG", true}, {"svgz", "SVGZ", true}, {"heic", "HEIC", false}, {"", "", false},
               {"p", "P", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(format_code_shown(c.ext), c.shown) << c.ext;
    // The settings lookup is asked with the display form, not the typed code, so both functions
    // must agree on spellings such as "WebP".
    EXPECT_EQ(has_format_settings(c.shown), c.page) << c.ext;
  }
}

TEST(ItemTexts, Descriptions) {
  EXPECT_EQ(context_description("JPG", 0, false, true, false), "Convert to JPG");
  EXPECT_EQ(context_description("PNG", 3, true, false, false), "Convert to PNG, 3 editing actions, show log");
  EXPECT_EQ(context_description("PNG", 1, true, true, false), "Convert to PNG, 1 editing action, show and close log");
  EXPECT_EQ(context_description("JPG", 0, true, true, true), "Convert to JPG, no editing actions, show and close log");
  EXPECT_EQ(watch_description("PNG", 0), "Convert to PNG, no editing actions");
  EXPECT_EQ(watch_description("TIF", 2), "Convert to TIF, 2 editing actions");
  // Only the two words that a count of zero needs are replaced; the other words keep their
  // defaults.
  DescriptionWords de;
  de.convert_to = "Umwandeln in";
  de.no_editing_actions = "keine Aktionen";
  EXPECT_EQ(watch_description("PNG", 0, de), "Umwandeln in PNG, keine Aktionen");
  EXPECT_EQ(watch_output_text(0, "x", "/y"), "Same folder");
  EXPECT_EQ(watch_output_text(1, " Converted ", "/y"), "Subfolder: Converted");
  EXPECT_EQ(watch_output_text(2, "x", " /out "), "/out");
}

TEST(ItemTexts, TitlesAndFileNames) {
  EXPECT_EQ(stored_title("  Tom & Jerry "), "Tom && Jerry");
  EXPECT_EQ(shown_title("Tom && Jerry"), "Tom & Jerry");
  // Storing doubles each ampersand and showing halves them again: "a&&b" is stored as "a&&&&b" and
  // comes back unchanged.
  EXPECT_EQ(shown_title(stored_title("a&&b")), "a&&b");
  EXPECT_EQ(replace_code_in_title("Convert JPG files", "JPG", "PNG"), "Convert PNG files");
  EXPECT_EQ(replace_code_in_title("jpg to jpg", "JPG", "WebP"), "WebP to WebP");
  EXPECT_EQ(replace_code_in_title("Web images", "JPG", "PNG"), "Web images");
  // The first six and the last seven characters stay around three dots, so 24 characters become
  // 16; the 14-character name below is left whole.
  EXPECT_EQ(button_file_name("my_long_actions_list.act"), "my_lon...ist.act");
  EXPECT_EQ(button_file_name("fifteen_ch.act"), "fifteen_ch.act");
  EXPECT_EQ(default_watch_log("/in"), "/in/WatchFolderLog.txt");
  EXPECT_EQ(default_watch_log("/in/"), "/in/WatchFolderLog.txt");
}

TEST(ItemTexts, EditorResults) {
  WatchChoices w;
  w.folder = "/In";
  w.cfg_file = "/u/wfolders/qvp1.cfg";
  w.log = default_watch_log("/In");
  w.option = 1;
  w.subfolder = "Converted";
  w.code = "PNG";
  w.mask = "  ";
  const WatchResult r = watch_result(w);
  EXPECT_EQ(r.s, "/In");
  EXPECT_EQ(r.s2, "");
  EXPECT_EQ(r.s3, "1");
  // An empty concatenation proves that all three fields are empty.
  EXPECT_EQ(r.s4 + r.s5 + r.s6, "");
  EXPECT_EQ(r.s7, "/In/WatchFolderLog.txt");
  EXPECT_EQ(r.s8, "0");
  EXPECT_EQ(r.s9, "Subfolder: Converted");
  EXPECT_EQ(r.s10, "Convert to PNG, no editing actions");

  ContextChoices c;
  c.title = " R&D ";
  c.cfg_file = "/c/qvp.cfg";
  c.code = "JPG";
  const ContextItemResult e = context_item_result(c);
  EXPECT_EQ(e.s, "R&&D");
  EXPECT_EQ(e.s3 + e.s9, "11");
  EXPECT_EQ(e.s10, "Convert to JPG, no editing actions, show and close log");
}

TEST(SubmenuPlace, BesideLeftOrAboveTheTaskbar) {
  // A 1920 x 1080 screen whose bottom 40 px are a taskbar; a 200 px column, items 26 high.
  const PlaceRect work{0, 0, 1920, 1040};
  // The wanted points are relative to the popup. To the right, x is 200 + 3; if 1600 + 203 + 250
  // passes 1920, x is -(250 + 1). At the bottom, y is 1040 - 1 - 200 - 800 = 39. With factor 2
  // only the screen distance is divided: (1040 - 400) / 2 - 1 - 400 = -81.
  const struct {
    PlaceRect popup;
    PlaceRect item;
    int w, h;
    double scale;
    PlacePoint want;
  } cases[] = {
      {{100, 100, 200, 300}, {0, 52, 200, 26}, 250, 200, 1, {203, 52}},     // room on the right and below
      {{1600, 100, 200, 300}, {0, 52, 200, 26}, 250, 200, 1, {-251, 52}},   // right edge: opens left
      {{100, 800, 200, 300}, {0, 182, 200, 26}, 250, 200, 1, {203, 39}},    // bottom: ends 1 px above the bar
      {{1600, 800, 200, 300}, {0, 182, 200, 26}, 250, 200, 1, {-251, 39}},  // both
      {{100, 400, 400, 600}, {0, 104, 400, 52}, 500, 400, 2, {403, -81}},    // placement factor 2
  };
  for (const auto& c : cases) {
    const PlacePoint p = submenu_place({c.popup, c.item, c.w, c.h, work, c.scale});
    EXPECT_EQ(p.x, c.want.x) << c.popup.x << "," << c.popup.y;
    EXPECT_EQ(p.y, c.want.y) << c.popup.x << "," << c.popup.y;
    // The sum mixes the popup's position with the submenu's offset and height, which share one
    // unit only at factor 1.
    if (c.scale == 1) EXPECT_LE(c.popup.y + p.y + c.h, work.bottom());
  }
}

}  // namespace
}  // namespace pav::gui
