// Each dialog's codec: what a new dialog writes, and what it writes after loading a line.
#include "gui/logic/actions/dialog_codecs.h"
#include "settings/action_line.h"

#include <gtest/gtest.h>

#include <optional>

#include "gui/logic/actions/geometry_codecs.h"
#include "gui/logic/actions/slider_codecs.h"
#include "gui/logic/actions/tone_codecs.h"
#include "gui/logic/action_kinds.h"
#include "gui/logic/tests/codec_rows.h"

namespace pav::gui {
namespace {

TEST(DialogCodecs, Crop) {
  // Two or four values are taken, but three are not, so that row has nullptr as its result.
  // Numbers are held to 0..100000: -5 comes back as 0 and 200000 as 100000. Reading stops at the
  // first value that is no number, so Crop(1;x;3;4) keeps the 1, and the 3 and 4 after the x give
  // way to the default 10.
  check("TfCrop", "Crop(10;10;10;10)",
        {{"Crop(1;2;3;4)", "Crop(1;2;3;4)"},
         {"Crop(5;5)", "Crop(5;5)"},
         {"crop(-5;200000)", "Crop(0;100000)"},
         {"Crop()", nullptr},
         {"Crop(1;2", nullptr},
         {"Crop(1;2;3)", nullptr},
         {"Crop", nullptr},
         {"Crop(1;x;3;4)", "Crop(1;10;10;10)"}});
}

TEST(DialogCodecs, Resize) {
  // The older resize line does not fill the third text, which stays 100, and its fourth, fifth and
  // sixth values move to places six, seven and eight. So resize(640;480;3;3;2;0) ends in 3;2;0,
  // and without a sixth value the last one is the default 1. A Resize2 line cut after two values
  // writes an empty third text but default indexes.
  check("TfResize", "Resize2(100;100;100;4;1;4;2;1)",
        {{"resize(640;480;1;2;1)", "Resize2(640;480;100;1;1;2;1;1)"},
         {"resize(640;480;3;3;2;0)", "Resize2(640;480;100;1;1;3;2;0)"},
         {"Resize2(100;100;300;4;1;4;2;1)", "Resize2(100;100;300;4;1;4;2;1)"},
         {"RESIZE2(12,5;7;72;2;2;1;1;2)", "Resize2(12,5;7;72;2;2;1;1;2)"},
         {"Resize2(1;1;1;9;0;7;1;5)", "Resize2(1;1;1;4;1;4;1;2)"},  // indexes clamp to the lists
         {"resize(640;480;x;2;1)", "Resize2(640;480;100;4;1;4;2;1)"},  // texts stay, the rest stops
         {"Resize2(1;2)", "Resize2(1;2;;4;1;4;2;1)"}});
}

TEST(DialogCodecs, AutoCrop) {
  // Each place has its own upper limit: 9 becomes 3 in the second, 256 becomes 255 in a colour and
  // 500 becomes 100 in the last. After the x the zeros are not read, so the colour goes back to
  // 255;255;255.
  check("TfAutoCrop", "Auto_crop(1;0;255;255;255;1)",
        {{"Auto_crop(2;3;300;0;0;5)", "Auto_crop(2;3;255;0;0;5)"},
         {"Auto_crop(1;9;-4;12;256;500)", "Auto_crop(1;3;0;12;255;100)"},
         {"auto_crop(2;x;0;0;0;5)", "Auto_crop(2;0;255;255;255;1)"}});
}

TEST(DialogCodecs, AutoRotate) {
  // The last value is a code from a set, not a range, so it is not clamped: 42 is unknown and
  // falls back to 1, while 3 is rewritten as 31. A line without it is still taken and gets 1.
  check("TfAutoRotate", "Auto_rotate(255;255;255;2;1;1)",
        {{"Auto_rotate(0;0;0;1;2;32)", "Auto_rotate(0;0;0;1;2;32)"},
         {"Auto_rotate(1;2;3;2;0;21)", "Auto_rotate(1;2;3;2;0;21)"},
         {"Auto_rotate(1;2;3;2;0;4)", "Auto_rotate(1;2;3;2;0;4)"},
         {"Auto_rotate(1;2;3;2;0;42)", "Auto_rotate(1;2;3;2;0;1)"},
         {"Auto_rotate(1;2;3;2;0)", "Auto_rotate(1;2;3;2;0;1)"},
         {"Auto_rotate(999;2;3;1;7;3)", "Auto_rotate(255;2;3;1;2;31)"}});
}

TEST(DialogCodecs, MirrorAndSplit) {
  check("TfMirror", "Mirror(2)", {{"Mirror(1)", "Mirror(1)"}, {"mirror(2)", "Mirror(2)"}, {"Mirror(", nullptr}});
  // Exactly two values are needed, and each is held to 1..100.
  check("TfSplit", "Split(2;2)",
        {{"Split(0;200)", "Split(1;100)"}, {"Split(3;4)", "Split(3;4)"}, {"Split(3)", nullptr}, {"Split(3;4;5)", nullptr}});
}

TEST(DialogCodecs, SliderPairs) {
  // An unreadable value here keeps its default: the x in bc(500;x) gives 0 while 500 is clamped to
  // 100. A bare BC has nothing to load.
  check("TfBC", "BC(0;0)", {{"BC(5;-7)", "BC(5;-7)"}, {"bc(500;x)", "BC(100;0)"}, {"BC", nullptr}});
  check("TfColorBalance", "RGB(0;0;0)", {{"RGB(1;2;-300)", "RGB(1;2;-100)"}});
  // The hls name carries three values and the middle one is dropped, so 30;10;-20 is written as
  // 30;-20. The first value stops at -180, not at -100 as in the pairs above.
  check("TfHueSaturation", "Hue_Sat(0;0)",
        {{"hls(30;10;-20)", "Hue_Sat(30;-20)"}, {"Hue_Sat(-200;50)", "Hue_Sat(-180;50)"}});
}

TEST(DialogCodecs, Gamma) {
  // What is written comes from the slider position, not from the loaded text, so 2.2 comes back as
  // 2.21. Unlike most unreadable values here, abc does not keep the default 1.00 but lands on the
  // lowest position, 0.20.
  check("TfGammaCorrection", "Gamma(1.00)",
        {{"Gamma(2.2)", "Gamma(2.21)"}, {"Gamma(9)", "Gamma(5.00)"}, {"Gamma(0)", "Gamma(0.20)"},
         {"Gamma(2,2)", "Gamma(2.21)"}, {"Gamma(abc)", "Gamma(0.20)"}});
  // Positions run from 0 to 182 with 1.00 at 100, and 2.2 is held as 136, whose label is the 2.21
  // written above.
  GammaModel g;
  EXPECT_EQ(gamma_label(100), "1.00");
  EXPECT_EQ(gamma_label(0), "0.20");
  EXPECT_EQ(gamma_label(182), "5.00");
  ASSERT_TRUE(decode("Gamma(2.2)", g));
  EXPECT_EQ(g.slider, 136);
}

TEST(DialogCodecs, ColorDepth) {
  // A count that is no power of two is moved to one within 2..256: 100 gives 128, 1 gives 2 and
  // 9999 gives 256. The kinds without a count are told apart by name alone, and CHANGE_TO_16 is
  // read as a count of 16.
  check("TfColorDepth", "Change_to(256)",
        {{"Change_to(100)", "Change_to(128)"},
         {"CHANGE_TO_16", "Change_to(16)"},
         {"change_to(1)", "Change_to(2)"},
         {"Change_to(9999)", "Change_to(256)"},
         {"Change_to_Gray24", "Change_to_Gray24"},
         {"change_to_true", "Change_to_True"},
         {"Change_to_Negative", "Change_to_Negative"},
         {"Change_to(x)", nullptr}});
  // Typing in the count box: shown text, then what is written.
  struct Typed {
    const char* text;
    const char* shown;
    const char* written;
  };
  ColorDepthModel m;
  // Starting from gray shows that typing a count also switches the kind, since the first row must
  // already write Change_to(256).
  m.kind = DepthKind::gray;
  // The rows share one model, so their order matters: the two blank texts write 128 only because
  // the row before them typed 100. That row also shows that the box keeps the typed 100 while 128
  // is written.
  for (const Typed& t : {Typed{"300", "256", "Change_to(256)"}, Typed{"1", "2", "Change_to(2)"},
                         Typed{"100", "100", "Change_to(128)"}, Typed{"", "", "Change_to(128)"},
                         Typed{"  ", "", "Change_to(128)"}, Typed{"abc", "256", "Change_to(256)"}}) {
    EXPECT_EQ(typed_color_count(t.text, m), t.shown) << t.text;
    EXPECT_EQ(encode(m, '.'), t.written) << t.text;
  }
}

TEST(DialogCodecs, BlackWhiteInvertAntialiasBlur) {
  // A second value goes with 4: on its own 4 is not accepted, and 0;300 comes back as 4;255.
  check("TfBlackWhite", "Convert_to_black_white(5)",
        {{"Convert_to_black_white(4;90)", "Convert_to_black_white(4;90)"},
         {"Convert_to_black_white(4)", nullptr},
         {"Convert_to_black_white(1)", "Convert_to_black_white(1)"},
         {"Convert_to_black_white(0;300)", "Convert_to_black_white(4;255)"}});
  check("TfInvert", "Invert", {{"Invert", nullptr}, {"invert(1)", nullptr}});
  check("TfAntiAliasing", "Antialias(20)", {{"Antialias(30)", "Antialias(30)"}, {"Antialias(30;1)", nullptr},
                                            {"Antialias(0)", "Antialias(1)"}});
  // Three names share this dialog. Blur carries a fraction, with 0.1 and 5.0 as its ends, while
  // the other two carry whole numbers, so 300 is cut to 100 there.
  check("TfBlur", "Blur(1.0)",
        {{"Blur(2.5)", "Blur(2.5)"}, {"Blur(2,5)", "Blur(2.5)"}, {"Blur(x)", "Blur(0.1)"},
         {"Split_blur(30)", "Split_blur(30)"}, {"gaussian_blur(300)", "Gaussian_blur(100)"}, {"Blur(9)", "Blur(5.0)"}});
  BlurModel b;
  ASSERT_TRUE(decode("Blur(2,5)", b));
  // The model holds the fraction as a whole slider value, so 2.5 is kept as 50.
  EXPECT_EQ(b.intensity, 50);
}

TEST(DialogCodecs, Border) {
  // A bad colour part ends the reading, so the final 2 is lost as well and the default 1 is
  // written. A nested call such as f(1) makes the whole line unusable, where a plain x does not.
  check("TfBorder", "Add_border(20;255;255;255;1)",
        {{"Add_border(5;0;0;0;2)", "Add_border(5;0;0;0;2)"},
         {"Add_border(5;x;0;0;2)", "Add_border(5;255;255;255;1)"},
         {"Add_border(3;300;-4;7;1)", "Add_border(3;255;0;7;1)"},
         {"add_border(f(1);1;1;1;1)", nullptr}});
}

TEST(DialogCodecs, SlidersAndSwitches) {
  check("TfNoise", "Color_noise(20)", {{"Mono_noise(30)", "Mono_noise(30)"}, {"color_noise(0)", "Color_noise(1)"}});
  // Whether the last value may be missing depends on the command: here it falls back to 10, and
  // Upscale below falls back to 1, but remove_noise and Jpeg_Resize need both of theirs.
  check("TfJpeg", "Jpeg_repair(50;10)", {{"Jpeg_repair(70;5)", "Jpeg_repair(70;5)"}, {"Jpeg_repair(70)", "Jpeg_repair(70;10)"}});
  check("TfLens", "Remove_distortion(0)", {{"Remove_distortion(-150)", "Remove_distortion(-100)"}});
  check("TfAutoContrast", "Auto_contrast", {{"Auto_contrast", nullptr}});
  check("TfBlackWhiteNoiseRemove", "remove_noise(2;1)",
        {{"remove_noise(7;2)", "remove_noise(7;2)"}, {"remove_noise(7)", nullptr}, {"remove_noise(0;1)", "remove_noise(1;1)"}});
  check("TfUpscale", "Upscale(2;1)",
        {{"Upscale(4)", "Upscale(4;1)"}, {"Upscale(4;2)", "Upscale(4;2)"}, {"Upscale(2;3)", "Upscale(2;3)"},
         {"Upscale(4;9)", "Upscale(4;3)"}});
  check("TfSharp", "Auto_sharp",
        {{"Sharpen(30)", "Sharpen(30)"}, {"Unsharp_mask(40)", "Unsharp_mask(40)"}, {"auto_sharp", nullptr}});
  check("TfJpegResize", "Jpeg_Resize(500;80)", {{"Jpeg_Resize(100;0)", "Jpeg_Resize(100;1)"}, {"Jpeg_Resize(100)", nullptr}});
  check("TfExposure", "Exposure(0)", {{"Exposure(12)", "Exposure(12)"}});
  // The number of values must match the name, three for rgb and four for cmyk.
  check("TfSeparate", "Separate_rgb(1;1;1)",
        {{"Separate_rgb(1;0)", nullptr}, {"Separate_rgb(1;0;1)", "Separate_rgb(1;0;1)"},
         {"Separate_cmyk(0;1;0;1)", "Separate_cmyk(0;1;0;1)"}, {"Separate_cmyk(1;1;1)", nullptr}});
  check("TfAutoEnhance", "Auto_enhance(50)", {{"Auto_enhance(101)", "Auto_enhance(100)"}});
}

// Upscale's list shows "Auto detection", "Clipart", "Photo"; the engine's codes are 1, 3, 2.
TEST(DialogCodecs, UpscaleKindsAreTheEngineCodes) {
  // The second list entry has to write 3 and the third 2, so using the list position as the code
  // would swap Clipart and Photo.
  UpscaleModel m;
  m.kind = upscale_photo;
  EXPECT_EQ(encode(m, '.'), "Upscale(2;2)");
  m.kind = upscale_clipart;
  EXPECT_EQ(encode(m, '.'), "Upscale(2;3)");
  // Loading into the used model must replace both the kind and the factor, which was 2 until now.
  ASSERT_TRUE(decode("Upscale(4;3)", m));
  EXPECT_EQ(m.kind, upscale_clipart);
  EXPECT_TRUE(m.x4);
}

// A comma as decimal separator reaches only fractions.
TEST(DialogCodecs, CommaSeparatorOnlyInFractions) {
  // Going through the whole table makes a newly added codec face the same rule. Values are parted
  // by semicolons, so a decimal comma cannot be taken for a separator.
  for (const DialogCodec& c : dialog_codecs()) {
    const std::string d = c.default_command(',');
    if (c.form_class == "TfBlur") EXPECT_EQ(d, "Blur(1,0)");
    else if (c.form_class == "TfGammaCorrection") EXPECT_EQ(d, "Gamma(1,00)");
    else EXPECT_EQ(d, c.default_command('.')) << c.form_class;
  }
  EXPECT_EQ(resolution_for_unit("100", 1, ','), "39,4");
}

TEST(DialogCodecs, ResizeTextRules) {
  int caret = 7;
  // The letter and the second point are removed. Both stood before the caret, so it moves back by
  // two, from 7 to 5.
  EXPECT_EQ(filter_size_text("12a.5.0", caret), "12.50");
  EXPECT_EQ(caret, 5);
  caret = 3;
  // The second comma sits just after the caret, so removing it leaves the caret at 3.
  EXPECT_EQ(filter_size_text("1,2,3", caret), "1,23");
  EXPECT_EQ(caret, 3);
  // Only a whole number is kept; a fraction or an empty text gives way to the second argument.
  EXPECT_EQ(left_number_text("12.50", "100"), "100");
  EXPECT_EQ(left_number_text("640", "100"), "640");
  EXPECT_EQ(left_number_text("", "300"), "300");
  EXPECT_EQ(resolution_for_unit("100", 1, '.'), "39.4");
  // Going back does not restore 100: 100 / 2.54 was rounded to 39.4, and 39.4 * 2.54 is 100.076,
  // shown as 100.1.
  EXPECT_EQ(resolution_for_unit("39.4", 0, '.'), "100.1");
  EXPECT_EQ(resolution_for_unit("39,4", 0, '.'), "100.1");
  EXPECT_TRUE(mode_uses_height(use_both) && mode_uses_height(use_height) && !mode_uses_height(use_width));
  EXPECT_TRUE(mode_uses_width(use_both_keep) && !mode_uses_width(use_height));
}

// A unit change re-expresses the same length; the source size is what percents are of.
TEST(DialogCodecs, SizeFollowsItsUnit) {
  struct Case {
    const char* text;
    // The source is the size in pixels that 100 percent stands for; 0 and 1 both count as unknown.
    int from, to, source;
    const char* res;
    // Resolution unit 0 is per inch and 1 is per centimetre.
    int res_unit, decimals;
    char sep;
    // Without a value there is no conversion to show, which is also the result when both units are
    // the same.
    std::optional<std::string> shown;
  };
  // Lengths go through pixels: 50 percent of 1920 is 960, and at 96 per inch that is 10.0 inches.
  // In the same way 1920 / 300 * 2.54 gives 16.256 cm. At 39.37 per cm the resolution is about 100
  // per inch, so 1000 pixels are 10.000 inches. Only conversions to or from a length need the
  // resolution.
  const Case cases[] = {
      {"100", unit_percents, unit_pixels, 1920, "100", 0, 1, '.', "1920"},
      {"50", unit_percents, unit_inches, 1920, "96", 0, 1, '.', "10.0"},
      {"1920", unit_pixels, unit_cm, 1920, "300", 0, 3, ',', "16,256"},
      {"16,256", unit_cm, unit_pixels, 1920, "300", 0, 3, ',', "1920"},
      {"480", unit_pixels, unit_percents, 1920, "100", 0, 1, '.', "25.0"},
      {"2", unit_inches, unit_cm, 1000, "100", 0, 1, '.', "5.1"},
      {"1000", unit_pixels, unit_inches, 1000, "39.37", 1, 3, '.', "10.000"},  // pixels/cm
      {"100", unit_percents, unit_pixels, 1, "100", 0, 1, '.', std::nullopt},  // size unknown
      {"100", unit_percents, unit_pixels, 0, "100", 0, 1, '.', std::nullopt},
      {"100", unit_pixels, unit_inches, 1920, "0", 0, 1, '.', std::nullopt},   // no resolution
      {"100", unit_pixels, unit_inches, 1920, "abc", 0, 1, '.', std::nullopt},
      {"100", unit_percents, unit_pixels, 1920, "0", 0, 1, '.', "1920"},       // needs none
      {"abc", unit_pixels, unit_percents, 1920, "100", 0, 1, '.', std::nullopt},
      {"0", unit_pixels, unit_percents, 1920, "100", 0, 1, '.', std::nullopt},
      {"1e30", unit_pixels, unit_percents, 1920, "100", 0, 1, '.', std::nullopt},
      {"100", unit_pixels, unit_pixels, 1920, "100", 0, 1, '.', std::nullopt},
      {"0.1", unit_percents, unit_pixels, 100, "100", 0, 1, '.', "1"},  // never 0 pixels
  };
  for (const Case& c : cases)
    EXPECT_EQ(size_for_unit(c.text, c.from, c.to, c.source, c.res, c.res_unit, c.decimals, c.sep), c.shown)
        << c.text << " " << c.from << "->" << c.to;
}

// Every name a dialog reads opens that dialog, and each dialog has one codec.
TEST(DialogCodecs, NamesOpenTheirDialog) {
  for (const DialogCodec& c : dialog_codecs()) {
    // Addresses are compared, so the lookups must return the table's own entries and not copies.
    EXPECT_EQ(dialog_codec_of_class(c.form_class), &c);
    for (std::string_view n : c.reads) {
      EXPECT_EQ(action_form_class(n), c.form_class) << n;
      EXPECT_EQ(dialog_codec_for(n), &c) << n;
    }
    // A written name must lead back to the same codec, or a saved line could not be opened in the
    // dialog that made it.
    for (std::string_view w : c.written) EXPECT_EQ(dialog_codec_for(w), &c) << w;
  }
  EXPECT_EQ(dialog_codec_for("CHANGE_TO_GRAY24")->form_class, "TfColorDepth");
  EXPECT_EQ(dialog_codec_for("Watermark4"), nullptr);  // the engine reads it; no dialog does
}

}  // namespace
}  // namespace pav::gui
