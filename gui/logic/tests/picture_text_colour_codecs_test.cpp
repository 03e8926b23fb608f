// The watermark, background, canvas, shape and colour dialogs' codecs: defaults, lines they load
// and what they write back, the typed-text rules and the canvas handle's geometry.
#include <gtest/gtest.h>

#include "gui/logic/actions/canvas_codecs.h"
#include "gui/logic/actions/colour_codecs.h"
#include "gui/logic/actions/geometry_codecs.h"
#include "gui/logic/actions/picture_codecs.h"
#include "gui/logic/actions/shape_codec.h"
#include "gui/logic/actions/text_watermark_codec.h"
#include "gui/logic/tests/codec_rows.h"

namespace pav::gui {
namespace {

TEST(PictureCodecs, ImageWatermark) {
  // The older forms are written back as Watermark3: in the first one 100 is put in before the
  // angle 45. Numbers out of range are clamped, so 300 becomes 255, 5 becomes 10 and 400 becomes
  // 360. A field that is no number ends the reading: the file name before it stays and the rest
  // keeps its defaults.
  check("TfImageWatermark", "Watermark3(nonmame.jpg;50;50;100;100;0;0)",
        {{"Watermark3(C:\\wm\\logo.png;10;20;80;0;0;0;12;150;90;1)", "Watermark3(C:\\wm\\logo.png;10;20;80;0;0;0;12;150;90;1)"},
         {"Watermark3(a.png;5;5;50;200;45;1)", "Watermark3(a.png;5;5;50;200;45;1)"},
         {"watermark(a.png;1;2;30;45)", "Watermark3(a.png;1;2;30;100;45;0)"},
         {"watermark(a.png;1;2;30;9;8;7;12;45)", "Watermark3(a.png;1;2;30;9;8;7;12;100;45;0)"},
         {"watermark2(a.png;1;2;30;150;1)", "Watermark3(a.png;1;2;30;150;0;0)"},
         {"watermark2(a.png;1;2;30;9;8;7;12;150;1)", "Watermark3(a.png;1;2;30;9;8;7;12;150;0;0)"},
         {"Watermark3(a.png;1;2;30;300;-4;0;500;5;400;9)", "Watermark3(a.png;1;2;30;255;0;0;100;10;360;1)"},
         {"Watermark3(a.png;x;2;30;200;45;1)", "Watermark3(a.png;50;50;100;100;0;0)"},  // stops at X
         {"Watermark3(  ;1;2;30;200;45;1)", "Watermark3(nonmame.jpg;1;2;30;200;45;1)"},
         {"Watermark3(a.png;1;2", nullptr},
         {"Watermark4(a.png;1;2;30;200;45;1;0)", nullptr}});
  // A short watermark3 line keeps the transparent colour as it was.
  ImageWatermarkModel m;
  ASSERT_TRUE(decode("Watermark3(a.png;1;2;30;0;0;0;12;150;90;1)", m));
  // Decoding writes into the model it is given and leaves alone what the line does not mention.
  // Here 0;0;0;12 survives from the first line, so a reused model can give another result than a
  // fresh one.
  ASSERT_TRUE(decode("Watermark3(b.png;5;5;50;200;45;0)", m));
  EXPECT_EQ(encode(m, '.'), "Watermark3(b.png;5;5;50;0;0;0;12;200;45;0)");
  // 97 and 98 are close enough to be pulled to 100, while 104 is outside the snapping range and
  // stays.
  EXPECT_EQ(snapped_scale(98), 100);
  EXPECT_EQ(snapped_scale(97), 100);
  EXPECT_EQ(snapped_scale(104), 104);
}

TEST(PictureCodecs, BackgroundsAndReplace) {
  // A bad second field falls back to 2 and reading goes on, but a bad colour part drops the whole
  // colour and what follows it: 1;x;3;4 gives 255;255;255;10, although the 1 was readable.
  check("TfBackgroundChange", "Replace_background(;2;255;255;255;10)",
        {{"Replace_background(b.png;1;300;0;-4;5)", "Replace_background(b.png;1;255;0;0;5)"},
         {"Replace_background(C:\\bg (1).jpg;1;0;255;0;30)", "Replace_background(C:\\bg (1).jpg;1;0;255;0;30)"},
         {"Replace_background(b.png;x;1;2;3;4)", "Replace_background(b.png;2;1;2;3;4)"},
         {"Replace_background(b.png;1;1;x;3;4)", "Replace_background(b.png;1;255;255;255;10)"}});
  // The four numbers between the scale and the last flag are optional, and the written line has
  // them just when the loaded one did. A blank name turns into the default name.
  check("TfStaticBackground", "Static_background(nonmame.jpg;50;50;100;0)",
        {{"Static_background(s.png;1;2;30;1)", "Static_background(s.png;1;2;30;1)"},
         {"static_background(s.png;1;2;30;4;5;6;7;1)", "Static_background(s.png;1;2;30;4;5;6;7;1)"},
         {"Static_background( ;1;2;30;0)", "Static_background(nonmame.jpg;1;2;30;0)"},
         {"Backdrop(s.png;1;2;30;1)", nullptr}});
  // A line with one name loads with an empty second name, and its semicolon is still written.
  // Without the closing bracket the line is refused.
  check("TfImageReplace", "Image_replace(;)",
        {{"Image_replace(a.png;b.png)", "Image_replace(a.png;b.png)"},
         {"image_replace(a.png)", "Image_replace(a.png;)"},
         {"Image_replace(a;b", nullptr}});
}

// ";" is escaped and ")" needs no escape: every picture name comes back whole.
TEST(PictureCodecs, FileNamesSurviveTheirLine) {
  // The names hold what could break a line: brackets, the separator, backslashes, spaces and
  // characters beyond ASCII. Each one is read into a fresh model, so a name that was not decoded
  // would show up as a mismatch.
  for (const std::string name : {"/p/x (1)/logo).png", "/p/a;b.png", "C:\\w m\\© Zoë 😀.png"}) {
    ImageWatermarkModel w;
    w.file = name;
    ImageWatermarkModel w2;
    ASSERT_TRUE(decode(encode(w, '.'), w2));
    EXPECT_EQ(w2.file, name);
    BackgroundChangeModel b;
    b.file = name;
    BackgroundChangeModel b2;
    ASSERT_TRUE(decode(encode(b, '.'), b2));
    EXPECT_EQ(b2.file, name);
    StaticBackgroundModel s;
    s.file = name;
    StaticBackgroundModel s2;
    ASSERT_TRUE(decode(encode(s, '.'), s2));
    EXPECT_EQ(s2.file, name);
    ImageReplaceModel r{name, name + "2"};
    ImageReplaceModel r2;
    ASSERT_TRUE(decode(encode(r, '.'), r2));
    EXPECT_EQ(r2.find, name);
    EXPECT_EQ(r2.replacement, name + "2");
  }
  BackgroundChangeModel b;
  b.file = "a;b";
  // 59 is the character code of the semicolon. Written raw, it would end the name after the a and
  // shift the later fields by one.
  EXPECT_EQ(encode(b, '.'), "Replace_background(a\\chr59\\b;2;255;255;255;10)");
  EXPECT_TRUE(has_line_break("a\nb") && has_line_break("a\rb") && !has_line_break("a b"));
}

TEST(TextWatermarkCodec, Lines) {
  // The older text_watermark form may leave out the angle, which then becomes 0, and two more
  // zeros are added on writing. In the row with size x the text, position and font before it are
  // kept, and the size and the rest take their defaults. On/off fields holding 0 are written as 2.
  check("TfTextWatermark", "Text_watermark2(copyright;50;50;100;Arial;-2;0;0;0;2;2;2;2;0;0;0;0)",
        {{"text_watermark(Hi;1;2;30;Sans;12;1;2;3;1;1;2;2;3;90)", "Text_watermark2(Hi;1;2;30;Sans;12;1;2;3;1;1;2;2;3;90;0;0)"},
         {"text_watermark(Hi;1;2;30;Sans;12;1;2;3;1;1;2;2;3)", "Text_watermark2(Hi;1;2;30;Sans;12;1;2;3;1;1;2;2;3;0;0;0)"},
         {"Text_watermark2(Hi;1;2;30;Sans;-3;1;2;3;2;2;1;1;0;45;7;1)", "Text_watermark2(Hi;1;2;30;Sans;-3;1;2;3;2;2;1;1;0;45;7;1)"},
         {"Text_watermark2(Hi;1;2;30;Sans;-1;1;2;3;2;2;2;2;99;400;0;5)", "Text_watermark2(Hi;1;2;30;Sans;-1;1;2;3;2;2;2;2;14;360;0;1)"},
         {"Text_watermark2(Hi;1;2;30;Sans;x;1;2;3;1;1;1;1;0;45;7;1)",  // stops at the size
          "Text_watermark2(Hi;1;2;30;Sans;-2;0;0;0;2;2;2;2;0;0;0;0)"},
         {"Text_watermark2(a (b));1;2;30;Sans;8;300;0;-1;0;0;0;0;0;0;0;0)", "Text_watermark2(a (b));1;2;30;Sans;8;255;0;0;2;2;2;2;0;0;0;0)"},
         {"Text_watermark2(Hi", nullptr}});
  TextWatermarkModel m;
  for (const auto& [text, written] : std::vector<std::pair<std::string, std::string>>{
           {"", "copyright"}, {"   ", "copyright"}, {" a ", " a "}, {"a;b", "a\\chr59\\b"}, {"a\nb", "a\\nb"},
           {"a\r\nb", "a\\nb"}, {"http://x/y", "http://x/y"}}) {
    m.text = text;
    const std::string line = encode(m, '.');
    // The text starts at 16, the length of "Text_watermark2(", and ends where the default position
    // 50;50 begins. A semicolon in the text cannot confuse this, as it is escaped.
    EXPECT_EQ(line.substr(16, line.find(";50;50;") - 16), written) << text;
    TextWatermarkModel back;
    ASSERT_TRUE(decode(line, back));
    // Blank texts were replaced by the default, and CR LF is written like a lone LF, so these
    // cases are not expected to come back unchanged.
    if (text.find('\n') == std::string::npos && !written.starts_with("copyright")) {
      EXPECT_EQ(back.text, text);
    }
  }
}

TEST(TextWatermarkCodec, TypedTextsAndTheFontDialog) {
  const std::array<std::string, 3> captions = {"Small", "Medium", "Large"};
  // Captions match in either letter case and give a named size code, and a number stands for
  // itself. Other text, the empty one included, gives 14.
  EXPECT_EQ(typed_size_code("LARGE", captions), kSizeLarge);
  EXPECT_EQ(typed_size_code("small", captions), kSizeSmall);
  EXPECT_EQ(typed_size_code("abc", captions), 14);
  EXPECT_EQ(typed_size_code("30", captions), 30);
  EXPECT_EQ(typed_size_code("", captions), 14);
  // Angles are clamped to 0 to 360 and unreadable text becomes 0, but a blank entry stays blank.
  // left_angle is what turns the empty text into 0.
  for (const auto& [typed, shown] : std::vector<std::pair<std::string, std::string>>{
           {"400", "360"}, {"-5", "0"}, {"x", "0"}, {" 45 ", "45"}, {"", ""}, {"  ", ""}})
    EXPECT_EQ(typed_angle(typed), shown) << typed;
  EXPECT_EQ(left_angle(""), "0");
  // 300 per inch divided by 2.54 is 118.11 per centimetre, shown with one decimal.
  EXPECT_EQ(resolution_for_unit("300", 1, '.'), "118.1");

  TextWatermarkModel m;
  EXPECT_EQ(font_start(m).points, kNamedSizePoints);
  apply_font_choice(m, {"DejaVu Serif", true, true, true, false, 24});  // size left at its start
  EXPECT_EQ(m.size, kSizeMedium);
  // Another point size than the one the dialog started with replaces the named size by that
  // number. In the line below, a style that is on is written as 1 and one that is off as 2.
  apply_font_choice(m, {"DejaVu Serif", true, true, true, false, 30});
  EXPECT_EQ(encode(m, '.'), "Text_watermark2(copyright;50;50;100;DejaVu Serif;30;0;0;0;1;1;1;2;0;0;0;0)");
  apply_font_choice(m, {"Sans", false, false, false, true, 30});
  EXPECT_EQ(m.size, 30);
  EXPECT_TRUE(m.strike && !m.bold);
}

TEST(CanvasCodecs, Lines) {
  // A Canvas_size4 position that falls on one of the nine anchors is written in the shorter form:
  // 100;50 becomes anchor 6. 68;30 is on none and keeps both numbers. Lengths stay text, so 5,5
  // comes back with its comma, and an anchor out of range, such as 12 or 0, becomes 5, the centre.
  check("TfCanvasSize", "Canvas_size2(100;100;300;1;1;5;255;255;255)",
        {{"Canvas_size4(100;100;300;1;1;100;50;0;0;0)", "Canvas_size2(100;100;300;1;1;6;0;0;0)"},
         {"Canvas_size4(100;100;300;1;1;68;30;255;255;255)", "Canvas_size4(100;100;300;1;1;68;30;255;255;255)"},
         {"canvas_size(100;100;2;0;0;0)", "Canvas_size2(100;100;300;1;1;2;0;0;0)"},
         {"canvas_size(7;8;12;0;0;0)", "Canvas_size2(7;8;300;1;1;5;0;0;0)"},
         {"Canvas_size2(5,5;7;118,1;3;2;9;1;2;3)", "Canvas_size2(5,5;7;118,1;3;2;9;1;2;3)"},
         {"Canvas_size2(1;2;3;9;0;0;1;2;3)", "Canvas_size2(1;2;3;3;1;5;1;2;3)"},
         {"Canvas_size2(1;2;3;2;x;3;1;2;3)", "Canvas_size2(1;2;3;2;1;5;255;255;255)"},
         {"Canvas_size2(1;2;3;2;1;3;1;2;3))", nullptr},
         {"Canvas(1;2;3;2;1;3;1;2;3)", nullptr}});
  CanvasModel m;
  ASSERT_TRUE(decode("canvas_size(100;100;2;0;0;0)", m));
  EXPECT_EQ(m.pos_x, 50);
  EXPECT_EQ(m.pos_y, 0);
  EXPECT_EQ(canvas_place(m.pos_x, m.pos_y), (CanvasOffset{41, 0}));
}

TEST(CanvasCodecs, HandleDragsSnapsAndSteps) {
  struct Drag {
    CanvasOffset to;
    CanvasOffset at;
    int pos_x, pos_y, anchor;
  };
  // The handle moves from 0 to 82 on both axes, with stops at 0, 41 and 82. Less than 3 away it
  // snaps, so 43.9 goes to 41, but 38 is exactly 3 away and stays. An anchor of -1 means that the
  // place is on no anchor.
  for (const Drag& d : {Drag{{1, 40}, {0, 41}, 0, 50, 3}, Drag{{60, 20}, {60, 20}, 68, 30, -1},
                        Drag{{82, 82}, {82, 82}, 100, 100, 8}, Drag{{80, 2.9f}, {82, 0}, 100, 0, 2},
                        Drag{{-50, 500}, {0, 82}, 0, 100, 6}, Drag{{39, 43.9f}, {41, 41}, 50, 50, 4},
                        Drag{{38, 3}, {38, 3}, 47, 14, -1}}) {
    const CanvasDrag got = canvas_drag(d.to);
    EXPECT_EQ(got.offset, d.at) << d.to.x << "," << d.to.y;
    EXPECT_EQ(got.pos_x, d.pos_x) << d.to.x << "," << d.to.y;
    EXPECT_EQ(got.pos_y, d.pos_y) << d.to.x << "," << d.to.y;
    EXPECT_EQ(got.anchor, d.anchor) << d.to.x << "," << d.to.y;
  }
  CanvasModel m;
  apply_drag(m, canvas_drag({1, 40}));
  // Anchors count from 0 in a drag and from 1 in the file, so anchor 3 is written as 4. The free
  // drop that follows switches the same model to the longer form.
  EXPECT_EQ(encode(m, '.'), "Canvas_size2(100;100;300;1;1;4;255;255;255)");
  apply_drag(m, canvas_drag({60, 20}));
  EXPECT_EQ(encode(m, '.'), "Canvas_size4(100;100;300;1;1;68;30;255;255;255)");

  EXPECT_EQ(canvas_place(50, 50), (CanvasOffset{41, 41}));
  EXPECT_EQ(canvas_place(0, 100), (CanvasOffset{0, 82}));
  const CanvasOffset free = canvas_place(68, 30);
  // The free places fit position * 1.06 - 12: 68 gives 60.08 and 30 gives 19.8. Floats need the
  // tolerance.
  EXPECT_NEAR(free.x, 60.08f, 1e-3);
  EXPECT_NEAR(free.y, 19.8f, 1e-3);
  // Dropping the handle where it was placed gives the position back.
  for (int x : {0, 13, 50, 68, 99, 100})
    for (int y : {0, 30, 50, 100}) {
      const CanvasDrag back = canvas_drag(canvas_place(x, y));
      // Close to a stop the drop snaps, so the position cannot come back: 13 is placed at 1.78 and
      // snaps to 0. Of the x values listed, 68 passes this condition.
      if (x > 13 && x < 88 && std::abs(x - 50) > 3) {
        EXPECT_EQ(back.pos_x, x) << x;
      }
      if (y == 0 || y == 50 || y == 100) {
        EXPECT_EQ(back.pos_y, y) << y;
      }
    }

  // Anchors run row by row, three to a row: a step right adds 1 and a step down adds 3, so 5
  // becomes 8.
  EXPECT_EQ(canvas_step(50, 50, 1, 0).anchor, 5);
  EXPECT_EQ(canvas_step(100, 50, 0, 1).anchor, 8);
  EXPECT_EQ(canvas_step(100, 100, 1, 1).anchor, 8);  // stays in the corner
  const CanvasDrag from_free = canvas_step(68, 30, -1, 0);
  EXPECT_EQ(from_free.anchor, 4);
  EXPECT_EQ(from_free.offset, canvas_place(50, 50));
}

TEST(CanvasCodecs, Clone) {
  // Values are clamped here too: 0 copies become 1 and 400 becomes 100. A line one field short is
  // refused, unlike a field that is present but unreadable, which gives defaults from there on.
  check("TfClone", "Clone(100;100;300;1;1;2;2;255;255;255;1)",
        {{"Clone(5;6;72;2;2;3;4;1;2;3;0)", "Clone(5;6;72;2;2;3;4;1;2;3;0)"},
         {"clone(5;6;72;2;2;0;400;1;2;3;x)", "Clone(5;6;72;2;2;1;100;1;2;3;1)"},
         {"Clone(5;6;72;2;2;3;4;1;2;3)", nullptr},
         {"Clone(5;6;72;2;2;3;4;1;x;3;0)", "Clone(5;6;72;2;2;3;4;255;255;255;1)"}});
}

TEST(ShapeCodec, Lines) {
  // The rectangle that lacks its last number keeps its shape name but loses its readable numbers
  // too, whereas the point with an x keeps the 1;2 in front of it.
  check("TfPrimitives", "Point(100;100;0;255;255;255;5;0)",
        {{"Point(1;2;1;3;4;5;0;1)", "Point(1;2;1;3;4;5;0;1)"},
         {"Line(1;2;3;4;5;6;7;8;1)", "Line(1;2;3;4;5;6;7;8;1)"},
         {"rectangle(1;2;3;4;5;6;7;8;1;0;9;9;9)", "Rectangle(1;2;3;4;5;6;7;8;1;0;9;9;9)"},
         {"Ellipse(1;2;3;4;300;6;7;8;0;1;-9;9;9)", "Ellipse(1;2;3;4;255;6;7;8;0;1;0;9;9)"},
         {"rectangle(1;2;3;4;5;6;7;8;1;0;9;9)", "Rectangle(100;100;100;100;255;255;255;5;0;0;255;255;255)"},
         {"Point(1;2;x;3;4;5;0;1)", "Point(1;2;0;255;255;255;5;0)"},
         {"Point()", nullptr}});
}

TEST(ColourCodecs, Lines) {
  check("TfRotate", "Rotate(90;255;255;255;-1)",
        {{"Rotate(45;0;0;0;0)", "Rotate(45;0;0;0;1)"},
         {"Rotate(45;0;0;0;1)", "Rotate(45;0;0;0;1)"},
         {"rotate(720;1;2;3;-1)", "Rotate(360;1;2;3;-1)"},
         {"Rotate(45;x;0;0;1)", "Rotate(45;255;255;255;-1)"}});
  check("TfSquare", "Square(1;255;255;255;0)",
        {{"Square(1;0;0;0;7)", "Square(1;0;0;0;7)"}, {"Square(2;1;2;3;4)", "Square(2;1;2;3;4)"}});
  // The 7 is shown as choice 3, yet the check above writes 7 back, so the model keeps the number
  // it loaded.
  EXPECT_EQ(square_radio(7), 3);
  EXPECT_EQ(square_radio(4), 4);
  // The leading 1 holds only if the colour is one of the presets: 1;2;3 is none, so the flag is
  // written as 0. A preset colour with flag 0 keeps its 0.
  check("TfPhotoFilter", "Photo_filter(1;236;138;0;25;1)",
        {{"Photo_filter(1;255;213;0;40;0)", "Photo_filter(1;255;213;0;40;0)"},
         {"Photo_filter(1;1;2;3;40;1)", "Photo_filter(0;1;2;3;40;1)"},
         {"Photo_filter(0;255;213;0;40;1)", "Photo_filter(0;255;213;0;40;1)"},
         {"Photo_filter(1;300;-2;0;0;1)", "Photo_filter(1;255;0;0;1;1)"}});
  PhotoFilterModel p;
  ASSERT_TRUE(decode("Photo_filter(1;255;213;0;40;0)", p));
  EXPECT_EQ(photo_presets()[size_t(p.preset)].caption, "Deep yellow");
  EXPECT_EQ(photo_presets()[0].caption, "Warming filter 1");
  check("TfSelectiveColorChange", "Color_replace(255;0;0;0;255;0;10)",
        {{"Color_replace(1;2;3;4;5;6;7)", "Color_replace(1;2;3;4;5;6;7)"},
         {"color_replace(256;2;3;4;5;-6;700)", "Color_replace(255;2;3;4;5;0;100)"}});
  check("TfShadow", "Add_shadow(10;20;128;128;128;255;255;255)",
        {{"Add_shadow(1;2;3;4;5;6;7;8)", "Add_shadow(1;2;3;4;5;6;7;8)"},
         {"add_shadow(5000;2;3;4;5;6;7;800)", "Add_shadow(1000;2;3;4;5;6;7;255)"}});
  // By default the line is a bare Auto_white without numbers; loading three numbers switches to
  // White_balance.
  check("TfWhiteBalance", "Auto_white",
        {{"White_balance(1;2;3)", "White_balance(1;2;3)"}, {"white_balance(300;0;0)", "White_balance(255;0;0)"}});
}

}  // namespace
}  // namespace pav::gui
