// Text watermarks: what the text items read from a file (EXIF by exiftool, DICOM by dcmtk), the
// automatic sizes and line breaks, and the glyphs beside ImageMagick's. The suite limits
// fontconfig to DejaVu Sans, so sizes do not depend on the fonts of the machine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>

#include "engine/actions/tests/geometry_test_support.h"
#include "imagecore/container/color.h"
#include "engine/actions/text_watermarks.h"
#include "imagecore/proc/text_layout.h"
#include "tests/support/magick_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<TPxBitmap> white(int w, int h) {
  auto img = std::make_unique<TPxBitmap>(w, h, px24RGB);
  img->Fill(255);
  return img;
}

// Rows and columns holding any pixel darker than 250: "x0,y0 wxh", and the number of bands of
// consecutive inked rows.
struct TInk {
  int x0 = 0, y0 = 0, w = 0, h = 0, bands = 0;
};
TInk ink(TPxBitmap& b) {
  int x0 = b.GetWidth(), y0 = b.GetHeight(), x1 = -1, y1 = -1, bands = 0;
  bool previous = false;
  for (int y = 0; y < b.GetHeight(); ++y) {
    bool row = false;
    for (int x = 0; x < b.GetWidth(); ++x)
      if (b.GetPixels(x, y).r < 250) {
        row = true;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    bands += row && !previous;
    previous = row;
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1, bands};
}

class TextWatermarks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PxInitialize();
    dir_ = test::unique_temp_dir("pav_text_wm");
    fs::create_directories(dir_ / "fonts");
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir_ / "fonts" / "DejaVuSans.ttf");
    std::ofstream(dir_ / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir_ / "fonts").string()
                                       << "</dir><cachedir>" << (dir_ / "cache").string() << "</cachedir></fontconfig>\n";
    setenv("FONTCONFIG_FILE", (dir_ / "fonts.conf").c_str(), 1);
    fonts_limited = true;
    setenv("LC_TIME", "C", 1);
    unsetenv("LC_ALL");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static TTextStyle style(int size) { return TTextStyle{"DejaVu Sans", size, 0, false, false, false, false}; }
  static fs::path dir_;

 public:
  static bool fonts_limited;  // this process's fontconfig now knows the suite's font alone
};
fs::path TextWatermarks::dir_;
bool TextWatermarks::fonts_limited = false;

TEST_F(TextWatermarks, ItemsOfTheTextAndTheName) {
  struct Row {
    const char* text;
    int item, number;
    const char* expected;
  } rows[] = {
      {"IMG_###", 0, 7, "IMG_007"}, {"#-##", 0, 123, "123-123"}, {"  x  ", 0, 1, "x"}, {"t", 9, 12, "12"},
      {"t", 1, 1, "photo.v1.jpg"},  {"t", 10, 1, "photo.v1"},    {"keep", 77, 1, "keep"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(watermark_text(r.text, r.item, "/no/such/photo.v1.jpg", "", r.number, true), r.expected) << r.text;
}

TEST_F(TextWatermarks, ExifFieldsAndDates) {
  if (!test::have_tool("exiftool") || !test::have_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs exiftool";
  const fs::path dated = dir_ / "dated.jpg", latin = dir_ / "latin.jpg", bare = dir_ / "bare.jpg";
  for (const fs::path& p : {dated, latin, bare}) ASSERT_EQ(test::quiet("convert -size 8x8 xc:white " + test::quoted(p)), 0);
  ASSERT_EQ(test::quiet("exiftool -q -overwrite_original '-DateTimeOriginal=2020:01:05 13:45:10' '-Copyright=\xC3\x84rger' " +
                        test::quoted(dated)),
            0);
  ASSERT_EQ(test::quiet("exiftool -q -overwrite_original -charset exif=cp1252 '-Copyright=\xC3\x84rger' "
                        "'-ImageDescription=Stra\xC3\x9F" "e' " +
                        test::quoted(latin)),
            0);
  const auto item = [](const fs::path& f, int i) { return watermark_text("", i, f.string(), "", 1, false); };
  EXPECT_EQ(item(dated, 4), "January 5, 2020 13:45:10");
  EXPECT_EQ(item(dated, 5), "01/05");
  EXPECT_EQ(item(dated, 6), "05.01.2020");
  EXPECT_EQ(item(dated, 7), "13:45:10");
  EXPECT_EQ(item(dated, 2), "\xC3\x84rger");  // UTF-8 kept
  EXPECT_EQ(item(latin, 2), "\xC3\x84rger");  // CP1252 read as such
  EXPECT_EQ(item(latin, 3), "Stra\xC3\x9F" "e");
  // No date in the file: today.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char today[16];
  std::strftime(today, sizeof today, "%d.%m.%Y", &t);
  EXPECT_EQ(item(bare, 6), today);
}

TEST_F(TextWatermarks, DicomFields) {
  if (!test::have_tool("img2dcm") || !test::have_tool("dcmodify")) PAV_SKIP_WITHOUT_TOOL() << "needs dcmtk";
  const fs::path jpg = dir_ / "scan.jpg", dcm = dir_ / "scan.dcm";
  ASSERT_EQ(test::quiet("convert -size 16x16 xc:gray " + test::quoted(jpg)), 0);
  ASSERT_EQ(test::quiet("img2dcm " + test::quoted(jpg) + " " + test::quoted(dcm)), 0);
  ASSERT_EQ(test::quiet("dcmodify -nb -i '(0010,0010)=Doe^Jane' -i '(0010,0030)=19800102' -i '(0008,0022)=20240229' "
                        "-i '(0008,0032)=134510.250' " +
                        test::quoted(dcm)),
            0);
  const auto item = [&](int i) { return watermark_text("", i, dcm.string(), "", 1, true); };
  EXPECT_EQ(item(11), "Doe^Jane");
  EXPECT_EQ(item(12), "1980.01.02");
  EXPECT_EQ(item(13), "2024.02.29");
  EXPECT_EQ(item(14), "13:45:10");
  // The older form has no DICOM items: the text stays.
  EXPECT_EQ(watermark_text("plain", 11, dcm.string(), "", 1, false), "plain");
}

TEST_F(TextWatermarks, AutomaticSizesAndPreviews) {
  struct Row {
    int size, line_height;
  } rows[] = {{-1, 33}, {-2, 67}, {-3, 200}};
  for (const Row& r : rows) {
    const int points = text_watermark2_size(style(r.size), 1000);
    int w = 0, h = 0;
    PxMeasureTextLine("O", TPxTextFont{"DejaVu Sans", points}, 72, true, w, h);
    EXPECT_NEAR(h, r.line_height, 2) << r.size;
  }
  // A 250-pixel preview of a 1000-pixel picture draws the full picture's text at a quarter.
  auto full = white(1200, 1000), preview = white(300, 250);
  ASSERT_EQ(edit_text_watermark2(*full, "O", style(-3), 0, 0, 100, 0, true), 0);
  preview_source_height = 1000;
  ASSERT_EQ(edit_text_watermark2(*preview, "O", style(-3), 0, 0, 100, 0, true), 0);
  preview_source_height = 0;
  const TInk a = ink(*full), b = ink(*preview);
  EXPECT_NEAR(b.h, a.h * 0.25, 2);
  EXPECT_NEAR(b.w, a.w * 0.25, 2);
}

TEST_F(TextWatermarks, GlyphsBesideImageMagickAndLineLimit) {
  if (!test::have_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  auto img = white(200, 200);
  ASSERT_EQ(edit_text_watermark2(*img, "O", style(48), 10, 10, 100, 0, true), 0);
  const TInk ours = ink(*img);
  const std::string theirs = test::shell_output("convert -font DejaVu-Sans -pointsize 48 label:O -trim -format '%w %h' info:");
  int tw = 0, th = 0;
  ASSERT_EQ(std::sscanf(theirs.c_str(), "%d %d", &tw, &th), 2) << theirs;
  EXPECT_NEAR(ours.w, tw, 1);
  EXPECT_NEAR(ours.h, th, 1);
  // 40 separators: 30 lines drawn.
  std::string text = "X";
  for (int i = 0; i < 40; ++i) text += "\\nX";
  img = white(200, 1400);
  ASSERT_EQ(edit_text_watermark2(*img, text, style(20), 0, 0, 100, 0, true), 0);
  EXPECT_EQ(ink(*img).bands, 30);
  // Empty or blank texts draw nothing; a size past the gate fails before drawing.
  img = white(50, 50);
  ASSERT_TRUE(test::run_line("text_watermark2(   ;0;0;100;DejaVu Sans;20;0;0;0;0;0;0;0;0;0;0;0)", *img));
  EXPECT_EQ(ink(*img).w, 0);
  std::string why;
  EXPECT_EQ(edit_text_watermark2(*img, "wide", style(2000000), 0, 0, 100, 0, true, &why), 1);
  EXPECT_FALSE(why.empty());
}

TEST_F(TextWatermarks, OlderFormKeysTheBackgroundAndTurns) {
  // Dark text on a white label: only the glyphs reach the image, blended by the opacity.
  auto img = std::make_unique<TPxBitmap>(300, 100, px24RGB);
  img->Fill(0);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) img->SetPixels_px24RGB(x, y, PxCreateRGB(0, 0, 200));
  ASSERT_EQ(edit_text_watermark(*img, "HELLO", TTextStyle{"DejaVu Sans", 24, 0x0000FF, true}, 50, 50, 100, 0), 0);
  int red = 0, other = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) {
      const TRGB c = img->GetPixels(x, y);
      if (c == PxCreateRGB(255, 0, 0)) ++red;
      else if (!(c == PxCreateRGB(0, 0, 200))) ++other;
    }
  EXPECT_GT(red, 100);
  EXPECT_EQ(other, 0);
  // Turned by 90 degrees the text stands upright: taller than wide.
  auto tall = white(300, 300);
  ASSERT_EQ(edit_text_watermark(*tall, "HELLO", TTextStyle{"DejaVu Sans", 24, 0}, 50, 50, 100, 90), 0);
  const TInk t = ink(*tall);
  EXPECT_GT(t.h, 2 * t.w);
}

// Without the suite's font limit: Windows names resolve to their metric twins.
TEST(SystemFonts, ArialMeasuresAsLiberationSans) {
  if (TextWatermarks::fonts_limited) GTEST_SKIP() << "fontconfig was limited by a suite run earlier in this process";
  int aw = 0, ah = 0, lw = 0, lh = 0;
  PxMeasureTextLine("Measured text 123", TPxTextFont{"Arial", 30}, 72, true, aw, ah);
  PxMeasureTextLine("Measured text 123", TPxTextFont{"Liberation Sans", 30}, 72, true, lw, lh);
  EXPECT_EQ(aw, lw);
  EXPECT_EQ(ah, lh);
}

}  // namespace
}  // namespace pav
