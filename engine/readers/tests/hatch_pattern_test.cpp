// Hatch patterns from texts the test writes: spacing of the families, inch and millimetre
// files, dashes, families whose origin line misses the tile, and the texts that are no pattern.
#include "engine/readers/hatch_pattern.h"

#include <cstring>
#include <locale>

#include "engine/readers/line_canvas.h"
#include "engine/readers/tests/own_reader_fixture.h"
#include "imagecore/container/bitmap.h"

namespace pav {
namespace {

using namespace pav::testing;

class HatchPattern : public OwnReader {
 protected:
  // Runs pat_read on the text; the tile's black pixels as ImageMagick decodes them.
  std::vector<bool> tile(const std::string& text) {
    EXPECT_EQ(run(pat_read, "h.pat", Bytes(text.begin(), text.end())), 0) << r.error_text;
    const Rgba d = decoded();
    std::vector<bool> black(256 * 256);
    if (d.px.size() != black.size() * 4) {
      ADD_FAILURE() << "tile of " << d.px.size() / 4 << " pixels";
      return black;
    }
    for (std::size_t i = 0; i < black.size(); ++i) black[i] = d.px[4 * i] < 128;
    return black;
  }
  // Starts of the black runs along row y (or column x when `column`).
  static std::vector<int> runs(const std::vector<bool>& b, int at, bool column = false) {
    std::vector<int> starts;
    for (int i = 0; i < 256; ++i) {
      const bool on = column ? b[std::size_t(i) * 256 + at] : b[std::size_t(at) * 256 + i];
      const bool before = i > 0 && (column ? b[std::size_t(i - 1) * 256 + at] : b[std::size_t(at) * 256 + i - 1]);
      if (on && !before) starts.push_back(i);
    }
    return starts;
  }
  static void expect_spacing(const std::vector<int>& starts, double step, double tol, const std::string& what) {
    ASSERT_GE(starts.size(), 3u) << what;
    const double mean = double(starts.back() - starts.front()) / double(starts.size() - 1);
    EXPECT_NEAR(mean, step, tol) << what;
    for (std::size_t i = 1; i < starts.size(); ++i)
      EXPECT_NEAR(starts[i] - starts[i - 1], step, 1.5) << what << " at " << starts[i];
  }
};

TEST_F(HatchPattern, FamiliesSpacingUnitsAndDashes) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  // 45 degrees, 3.175 mm across: 9 px between lines, 9 x sqrt 2 along a row.
  auto b = tile("*ANSI31, 45 degree lines\n45, 0,0, 0,3.175\n");
  EXPECT_NE(tiffinfo().find("Image Width: 256 Image Length: 256"), std::string::npos);
  expect_spacing(runs(b, 128), 12.73, 0.3, "45 degrees");
  expect_spacing(runs(b, 40, true), 12.73, 0.3, "45 degrees, a column");

  // An origin inside the first unit: an inch file, 3.175 x 72 = 228.6 px between lines.
  b = tile("*INCH\n0, 0,0.1, 0,3.175\n");
  EXPECT_EQ(runs(b, 100, true), (std::vector<int>{20, 249}));  // y = 7.2 px and 235.8 px, pattern y up
  // Dashes of 0.125 in and gaps of 0.125 in: 9 px each.
  b = tile("*DASH\n0, 0,0.5, 0,0.125, 0.125,-0.125\n");
  const std::vector<int> starts = runs(b, 220);
  expect_spacing(starts, 18, 0.01, "dashes");
  for (int x = starts[1]; x < starts[1] + 18; ++x) EXPECT_EQ(b[220 * 256 + std::size_t(x)], x < starts[1] + 9) << x;
  // A horizontal family through y = 0 (along the bottom edge): its lines at f, 2f, ...
  b = tile("*EDGE\n0, 0,0, 0,10\n");
  const std::vector<int> edge = runs(b, 100, true);
  ASSERT_EQ(edge.size(), 9u);
  EXPECT_EQ(edge.back(), 256 - 28);  // 10 mm = 28.35 px up
  expect_spacing(edge, 28.35, 0.2, "edge family");
}

TEST_F(HatchPattern, NoStepAcrossDrawsTheOriginsLineOnce) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  for (const char* text : {"*A\n90, 50,0, 5,0\n", "*A\n90, 50,0, 0,0\n", "*A\n90, 50,0, 0,0, 2,-1\n"}) {
    SCOPED_TRACE(text);
    const auto b = tile(text);
    // 50 mm = 141.7 px: one vertical line, drawn or dashed, in column 142 only.
    int other = 0, on = 0;
    for (std::size_t i = 0; i < b.size(); ++i)
      if (b[i]) (i % 256 == 142 ? on : other) += 1;
    EXPECT_EQ(other, 0);
    EXPECT_GT(on, 100);
  }
}

TEST_F(HatchPattern, TextsThatAreNoPattern) {
  struct Case { const char* text; int zoom; };
  for (const Case& c : {Case{"", 100}, Case{"ANSI31\n45, 0,0, 0,3.175\n", 100}, Case{"*HEAD ONLY\n", 100},
                        Case{"*Z\n45, 0,0, 0,3.175\n", 0}}) {
    settings.vector_zoom = c.zoom;
    EXPECT_EQ(run(pat_read, "h.pat", Bytes(c.text, c.text + std::strlen(c.text))), 1) << c.text;
    EXPECT_FALSE(r.error_text.empty());
    EXPECT_FALSE(std::filesystem::exists(out)) << c.text;
  }
}

// A process whose number format has a decimal comma parses the same numbers.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(HatchPatternParse, FieldsUnitsAndLocale) {
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  TPat_lines l;
  const int rc = pat_parse_text("*X, text\r\n45, 1.5,2, -3,3.175, 0.5,-0.25, 0\r\n\r\n0,0,0,0\r\n", l, 50);
  std::locale::global(before);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(l.size(), 3u);  // the blank line is a family of zeros
  EXPECT_FLOAT_EQ(l[0].angle, 45);
  EXPECT_FLOAT_EQ(l[0].x, 1.5f);
  EXPECT_FLOAT_EQ(l[0].dx, -3);
  EXPECT_FLOAT_EQ(l[0].dy, 3.175f);
  EXPECT_EQ(l[0].ds, (std::vector<float>{0.5f, -0.25f, 0}));
  EXPECT_FLOAT_EQ(l[0].kk, 25.4f * 100 / 50);
  EXPECT_FLOAT_EQ(pat_str_to_float("3,5"), 3.5f);
  EXPECT_FLOAT_EQ(pat_str_to_float("x"), 0);
  // Hostile numbers draw nothing forever: huge, tiny and not-a-number steps end.
  PxInitialize();
  for (const char* text : {"*H\n0, 0,0, 1e30,1e-30\n", "*H\n33, 1e38,1e38, 1,1, 1e-30,-1e-30\n", "*H\n0, 0,0, 0,1e-7\n",
                           "*H\n10, 0,0, 0,5, 1e-20\n"}) {
    ASSERT_EQ(pat_parse_text(text, l, 100), 0) << text;
    TLineCanvas canvas(256, 256);
    pat_render_line(l, 0, canvas);
  }
}

}  // namespace
}  // namespace pav
