/*
 * Runs gallery action lines through decode_stylize and encode_stylize and compares both results
 * with a table. Decoding fills a StylizeModel with selection, intensity and highlight, and
 * encoding turns that same model into a line again. The written line can differ from the one read,
 * because defaults, limits and spelling are settled on the way. A malformed line and the captions
 * are checked separately.
 */
#include <gtest/gtest.h>

#include "gui/logic/preview/stylize_codec.h"

namespace pav::gui {
namespace {

TEST(StylizeCodec, LinesReadAndWrittenBack) {
  struct Case {
    // Stylize(n) lands at index 29 + n, so 5 gives 34 and 13 gives 42; it is written back without
    // an intensity although the model holds 20.
    const char* line;
    int sel, intensity, highlighted;
    bool slider;
    const char* written;
  } cases[] = {
      {"Stylize2(19;20)", 19, 20, 19, true, "Stylize2(19;20)"},
      {"Stylize2(19;35)", 19, 35, 19, true, "Stylize2(19;35)"},
      {"Stylize(5)", 34, 20, 34, false, "Stylize(5)"},
      {"Mosaic(60)", 45, 60, 45, true, "Mosaic(60)"},
      {"Stylize(13)", 42, 20, 42, false, "Stylize(13)"},
      {"Stylize2(7)", 7, 20, 7, true, "Stylize2(7;20)"},
      {"Fisheye(15)", 44, 15, 44, true, "Fisheye(15)"},
      {"Stylize2(29;80)", 29, 80, 29, false, "Stylize2(29;80)"},
      {"solorize(70)", 49, 70, 49, true, "Solorize(70)"},
      {"ripple_triangle(3)", 53, 3, 53, true, "Ripple_triangle(3)"},
      // An unreadable intensity keeps the look at the default strength.
      {"Stylize2(12;x)", 12, 20, 12, true, "Stylize2(12;20)"},
      // No readable first argument: "None", nothing highlighted.
      {"Stylize2(x;30)", 0, 20, -1, false, "Stylize2(0;20)"},
      {"Stylize(99)", 0, 20, -1, false, "Stylize2(0;20)"},
      {"Mosaic(250)", 45, 100, 45, true, "Mosaic(100)"},
  };
  for (const Case& c : cases) {
    StylizeModel m;
    ASSERT_TRUE(decode_stylize(c.line, m)) << c.line;
    EXPECT_EQ(m.sel_ind, c.sel) << c.line;
    EXPECT_EQ(m.intensity, c.intensity) << c.line;
    EXPECT_EQ(m.highlighted, c.highlighted) << c.line;
    EXPECT_EQ(stylize_has_intensity(m.sel_ind), c.slider) << c.line;
    EXPECT_EQ(encode_stylize(m), c.written) << c.line;
  }
}

TEST(StylizeCodec, MalformedLineChangesNothing) {
  // Values other than the defaults, so that a reset or a half-finished decode would show up in the
  // comparison.
  StylizeModel m{19, 35, 19};
  EXPECT_FALSE(decode_stylize("Stylize2(19;35", m));
  EXPECT_EQ(m, (StylizeModel{19, 35, 19}));
  EXPECT_EQ(encode_stylize(StylizeModel{}), "Stylize2(0;20)");
}

TEST(StylizeCodec, CaptionsOfTheGallery) {
  EXPECT_STREQ(stylize_caption(0), "None");
  EXPECT_STREQ(stylize_caption(19), "Sepia");
  EXPECT_STREQ(stylize_caption(49), "Solarize");
  EXPECT_STREQ(stylize_caption(53), "Ripple Triangle");
  EXPECT_STREQ(stylize_caption(54), "");
  // Index 54 above is past the last look and gives an empty caption, so an empty caption below
  // kStylizeLooks means a missing table entry.
  for (int i = 0; i < kStylizeLooks; ++i) EXPECT_STRNE(stylize_caption(i), "") << i;
}

}  // namespace
}  // namespace pav::gui
