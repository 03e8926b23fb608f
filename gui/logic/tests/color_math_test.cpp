#include "gui/logic/color/color_math.h"

#include <gtest/gtest.h>

#include "gui/logic/color/picker_state.h"

namespace pav::gui {
namespace {

TEST(ColorMath, HexTextAsTheColourFieldReadsIt) {
  struct Row {
    const char* text;
    Rgb rgb;
  };
  const Row rows[] = {
      {"FF", {255, 255, 255}},      {"0000", {0, 0, 255}},       {"zz0000", {255, 0, 0}},
      {"ab", {0xAB, 255, 255}},     {"#00ff00", {0, 255, 0}},    {" 00FF00", {0, 255, 0}},
      {"$0A141E", {10, 20, 30}},    {"", {255, 255, 255}},       {"0a1", {10, 255, 255}},
      {"12345678", {0x12, 0x34, 0x56}}, {"1 2345", {255, 0x23, 0x45}}, {"+1ff00", {255, 0xFF, 0}},
  };
  for (const Row& r : rows) EXPECT_EQ(hex_to_rgb(r.text), r.rgb) << r.text;
  EXPECT_EQ(rgb_to_hex({0xAB, 255, 255}), "ABFFFF");
  EXPECT_EQ(rgb_to_hex(hex_to_rgb("ab")), "ABFFFF");
  EXPECT_EQ(rgb_to_hex({0, 10, 255}), "000AFF");
}

TEST(ColorMath, ComponentsClampInsteadOfWrapping) {
  EXPECT_EQ(clamp_byte(300), 255);
  EXPECT_EQ(clamp_byte(-4), 0);
  EXPECT_EQ(clamp_byte(256), 255);
  EXPECT_EQ(clamp_byte(44), 44);
}

TEST(ColorMath, HsvOfPrimariesAndTies) {
  const Hsv yellow = rgb_to_hsv(255, 255, 0);  // red and green tie: the red formula
  EXPECT_FLOAT_EQ(yellow.h, 1.0f / 6);
  EXPECT_FLOAT_EQ(yellow.s, 1);
  EXPECT_FLOAT_EQ(yellow.v, 1);
  EXPECT_FLOAT_EQ(rgb_to_hsv(0, 0, 255).h, 2.0f / 3);
  EXPECT_FLOAT_EQ(rgb_to_hsv(255, 0, 128).h, 1 - 128.0f / 255 / 6);
  const Hsv grey = rgb_to_hsv(128, 128, 128);
  EXPECT_EQ(grey.s, 0);
  EXPECT_EQ(grey.h, 0);
  EXPECT_EQ(rgb_to_hsv(0, 0, 0).v, 0);
  EXPECT_EQ(hsv_to_rgb(1, 1, 120.0f / 360), (Rgb{0, 255, 0}));
  EXPECT_EQ(hsv_to_rgb(0.5f, 0, 0.3f), (Rgb{128, 128, 128}));  // 127.5 rounds to even
}

// Every colour survives the round trip the picker makes when it opens on a colour.
TEST(ColorMath, EveryColourSurvivesHsvAndBack) {
  int wrong = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const Hsv c = rgb_to_hsv(r, g, b);
        const Rgb back = hsv_to_rgb(c.v, c.s, c.h);
        if (back.r != r || back.g != g || back.b != b) {
          if (++wrong < 5) ADD_FAILURE() << r << "," << g << "," << b;
        }
      }
  EXPECT_EQ(wrong, 0);
}

TEST(PickerState, TypedValuesPerMode) {
  PickerState p;
  p.open({10, 20, 30});
  EXPECT_EQ(p.result_hex(), "0A141E");  // opened and applied unchanged
  struct Row {
    int edit;
    const char* text;
    bool taken;
    int red;
  };
  const Row rows[] = {{0, "400", true, 255}, {0, "-3", true, 0}, {0, "x", false, 0}, {0, " 17 ", true, 17}};
  for (const Row& r : rows) {
    EXPECT_EQ(p.typed(r.edit, r.text), r.taken) << r.text;
    EXPECT_EQ(p.rr1, r.red) << r.text;
  }
  EXPECT_EQ(p.hex1, "11141E");

  p.next_mode();
  ASSERT_EQ(p.type1, PickerMode::hsv);
  EXPECT_TRUE(p.typed(0, "120"));
  EXPECT_TRUE(p.typed(1, "100%"));
  EXPECT_TRUE(p.typed(2, "100"));
  EXPECT_EQ(p.result_hex(), "00FF00");
  EXPECT_TRUE(p.typed(0, "999"));
  EXPECT_EQ(p.hh1, 360);
  EXPECT_EQ(p.edits().texts[1], "100%");

  p.next_mode();
  ASSERT_EQ(p.type1, PickerMode::hex);
  const PickerEdits e = p.edits();
  EXPECT_EQ(e.captions[1], "HEX");
  EXPECT_EQ(e.texts[1], "#FF0000");
  EXPECT_FALSE(e.visible[0] || e.visible[2]);
  EXPECT_FALSE(p.typed(0, "00FF00"));  // only the middle edit exists here
  EXPECT_TRUE(p.typed(1, "#zz8000"));
  EXPECT_EQ(p.result_hex(), "FF8000");  // what Apply writes: the colour, not the raw text
  p.next_mode();
  EXPECT_EQ(p.type1, PickerMode::rgb);
  EXPECT_EQ(p.edits().texts[0], "255");
}

TEST(PickerState, MarkersDeriveAColourAndSnapTheEnds) {
  PickerState p;
  p.marker_moved(1, 1, 1.0f / 3);
  EXPECT_EQ(p.result_hex(), "00FF00");
  EXPECT_EQ(p.hh1, 120);
  // v = 2/255 gives a channel of 2, v = 254/255 one of 254: both snap.
  p.marker_moved(0, 2.0f / 255, 0);
  EXPECT_EQ(p.colour(), (Rgb{0, 0, 0}));
  p.marker_moved(0, 254.0f / 255, 0);
  EXPECT_EQ(p.colour(), (Rgb{255, 255, 255}));
  p.marker_moved(0, 128.0f / 255, 0);
  EXPECT_EQ(p.colour(), (Rgb{128, 128, 128}));
  // A picked colour stays exact, even near the ends.
  p.picked({2, 254, 1});
  EXPECT_EQ(p.result_hex(), "02FE01");
  EXPECT_NEAR(p.hue_bar_value(), 100 - p.hh1 * 100.0 / 360, 1e-4);
}

}  // namespace
}  // namespace pav::gui
