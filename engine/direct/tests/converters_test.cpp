// The direct converter's own converters: HPGL to SVG, DC2 to HPGL, STL to VRML, the SVG
// optimiser, DXF scaling and PSD layers to SVG. Every SVG written is rendered by rsvg-convert.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/services/dc2_to_plt.h"
#include "engine/direct/dxf_plt_edits.h"
#include "engine/direct/plt_to_svg.h"
#include "engine/direct/psd_to_svg.h"
#include "engine/direct/stl_to_wrl.h"
#include "engine/services/svg_optimizer.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/services/base64.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/startup.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::crlf;
using test::get_file;
using test::have_program;
using test::program_output;
using test::put_file;
using Lines = std::vector<std::string>;

class Converters : public test::DirectFolder {
 protected:
  Converters() : DirectFolder("pav_conv") {}
  // Runs once before the first test of the suite, since the PSD test goes through the imagecore
  // library.
  static void SetUpTestSuite() { PxInitialize(); }
  // rsvg-convert draws the SVG into a PNG in which something is not transparent.
  void expect_renders(const std::string& svg) {
    // Without the programs the check is left out and the calling test goes on with its text
    // comparisons; it counts as a failure only where the tools are required.
    if (!have_program("rsvg-convert") || !have_program("convert")) {
      if (test::tools_required()) ADD_FAILURE() << "needs rsvg-convert and ImageMagick";
      return;
    }
    // The picture name is shared by all calls within a test, so the old file is removed: a
    // renderer that writes nothing cannot pass on the picture of an earlier case.
    const std::string png = path("render.png");
    fs::remove(png);
    ASSERT_EQ(test::run_argv({"rsvg-convert", "-w", "200", "-o", png, svg}), 0) << get_file(svg).substr(0, 400);
    // Extracting the alpha channel makes opacity the grey value, and its maximum runs from 0 to 1.
    // A result of 0 means that every pixel is transparent, so nothing was drawn.
    const std::string opaque = program_output({"convert", png, "-alpha", "extract", "-format", "%[fx:maxima]", "info:"}, dir);
    EXPECT_GT(std::atof(opaque.c_str()), 0.0) << "blank drawing";
  }
};

const std::string kHead =
    "<?xml version=\"1.0\" standalone=\"no\"?>\r\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"    \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\r\n";

// Plotter units are 0.025 mm: 1016 of them are 25.4 mm, an inch or 72 points, and 400 are 10 mm.
// With y turned over, the plot's lowest line lands at the full height, so 0,0 becomes
// 0.0000,72.0000. In the offset case 4000,8000 is the corner of the extent and 4400,8400 becomes
// 10.0000,0.0000. Its last pen-up goes elsewhere than the stroke's end and so opens a polyline of
// a single point.
TEST_F(Converters, PltToSvgGoldenFiles) {
  struct Case {
    const char* name;
    int units;
    std::string plt, svg;
  } cases[] = {
      {"an inch in points", 0, "PU0,0;\r\nPD1016,0;\r\nPD1016,1016;\r\n",
       kHead +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"72pt\" "
           "height=\"72pt\" viewBox=\"0 0 72.0000 72.0000\" version=\"1.1\">\r\n"
           "<g stroke-linejoin=\"round\" fill-rule=\"evenodd\">\r\n"
           "<polyline stroke=\"black\" stroke-width=\"0.5\" fill=\"none\" points=\" 0.0000,72.0000 72.0000,72.0000 "
           "72.0000,0.0000\" />\r\n</g>\r\n</svg>\r\n"},
      {"ten millimetres", 1, "PU0,0;\r\nPD400,0;\r\nPD400,400;\r\n",
       kHead +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10mm\" "
           "height=\"10mm\" viewBox=\"0 0 10.0000 10.0000\" version=\"1.1\">\r\n"
           "<g stroke-linejoin=\"round\" fill-rule=\"evenodd\">\r\n"
           "<polyline stroke=\"black\" stroke-width=\"0.5\" fill=\"none\" points=\" 0.0000,10.0000 10.0000,10.0000 "
           "10.0000,0.0000\" />\r\n</g>\r\n</svg>\r\n"},
      {"an offset plot stays in its view box, pen-up at the stroke's end continues it", 1,
       "SP1;\r\nPU4000,8000;\r\nPD4400,8000;\r\nPU4400,8000;\r\nPD4400,8400,4000,8400;\r\nPU4000,8000;\r\n",
       kHead +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10mm\" "
           "height=\"10mm\" viewBox=\"0 0 10.0000 10.0000\" version=\"1.1\">\r\n"
           "<g stroke-linejoin=\"round\" fill-rule=\"evenodd\">\r\n"
           "<polyline stroke=\"black\" stroke-width=\"0.5\" fill=\"none\" points=\" 0.0000,10.0000 10.0000,10.0000 "
           "10.0000,0.0000 0.0000,0.0000\" />\r\n"
           "<polyline stroke=\"black\" stroke-width=\"0.5\" fill=\"none\" points=\" 0.0000,10.0000\" />\r\n"
           "</g>\r\n</svg>\r\n"},
  };
  // The comparison is byte for byte, including the line ends and the leading blank in the points
  // attribute. Rendering the same file then shows that the expected text is a drawing and not
  // merely stable output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.svg_units = c.units;
    put_file(path("a.plt"), c.plt);
    ASSERT_TRUE(test::succeeded(convert_plt2svg(path("a.plt"), path("a.svg"), s)));
    EXPECT_EQ(get_file(path("a.svg")), c.svg);
    expect_renders(path("a.svg"));
  }
  // Background and stroke from the job.
  s.svg_set_color = true;
  // The source is still the offset plot left by the last case; only the job settings differ from
  // here on.
  s.svg_color_r = 255;
  s.svg_color_g = s.svg_color_b = 0;
  s.svg_set_sw = true;
  // The quote mark in the width must be escaped, or it would close the stroke-width attribute
  // early and break the document.
  s.svg_sw = "2\"";
  ASSERT_TRUE(test::succeeded(convert_plt2svg(path("a.plt"), path("b.svg"), s)));
  const std::string b = get_file(path("b.svg"));
  // The background has to come before the group, because SVG paints in document order and a later
  // rectangle would cover the plot.
  EXPECT_NE(b.find("<rect width=\"100%\" height=\"100%\" fill=\"rgb(255,0,0)\"/>\r\n<g "), std::string::npos) << b;
  EXPECT_NE(b.find("stroke-width=\"2&quot;\""), std::string::npos);
  // Nothing to draw: an empty group and a zero view box.
  put_file(path("e.plt"), "IN;\r\nSP1;\r\n");
  // A plot without any drawing command is still a success: an empty extent gives a drawing of size
  // zero, not a failure.
  ASSERT_TRUE(test::succeeded(convert_plt2svg(path("e.plt"), path("e.svg"), s)));
  EXPECT_NE(get_file(path("e.svg")).find("viewBox=\"0 0 0.0000 0.0000\""), std::string::npos);
}

// 0.03125 tells cutting from rounding halves up, which would give 0.0313. The last value is cut to
// zero and must lose its minus sign, so that no "-0.0000" gets into a drawing.
TEST(FormatFixed4, CutsAfterFourDecimals) {
  EXPECT_EQ(format_fixed4(12.5), "12.5000");
  EXPECT_EQ(format_fixed4(0.03125), "0.0312");
  EXPECT_EQ(format_fixed4(70.86614), "70.8661");
  EXPECT_EQ(format_fixed4(-0.5), "-0.5000");
  EXPECT_EQ(format_fixed4(1016 * 0.025), "25.4000");
  EXPECT_EQ(format_fixed4(-0.00001), "0.0000");
}

// Coordinates are multiplied by 5 and written as whole numbers, so 1.25 and 2.5 give 6 and 12. The
// first point of a polyline is a PU, the following ones PD. A line led by the integer 1 is a
// record, not a point, which is why the points here are written 1.0: "1 0" ends the polyline
// before it. After a 24 the next two lines are the segment's ends and the two after those are
// passed over.
TEST_F(Converters, Dc2ToHpgl) {
  struct Case {
    const char* name;
    std::string dc2;
    Lines plt;
  } cases[] = {
      {"a point at scale 5", "1 1\n1.25 2.5\n", {"IN;", "SP1;", "PU6,12;", "PU;", "SP0;"}},
      {"empty", "", {"IN;", "SP1;", "PU;", "SP0;"}},
      {"surplus points are ignored", "1 3\n0.0 0\n1.0 0\n1.0 1\n0.0 1\n10 20\n",
       {"IN;", "SP1;", "PU0,0;", "PD5,0;", "PD5,5;", "PU;", "SP0;"}},
      {"a record ends the polyline and is read itself", "1 2\n0.2 0.2\n1 1\n0.4 0.4\n",
       {"IN;", "SP1;", "PU1,1;", "PU2,2;", "PU;", "SP0;"}},
      {"a point line led by the integer 1 ends a polyline", "1 3\n0.0 0\n1 0\n", {"IN;", "SP1;", "PU0,0;", "PU;", "SP0;"}},
      {"a count alone is no polyline", "1\n2.0 2.0\n", {"IN;", "SP1;", "PU;", "SP0;"}},
      {"a segment on the last line", "24", {"IN;", "SP1;", "PU0,0;", "PD0,0;", "PU;", "SP0;"}},
      {"a segment and its skipped lines", "24\n1.0 1.0\n2.0 2.0\n9 9\n9 9\n1 1\n3.0 3.0\n",
       {"IN;", "SP1;", "PU5,5;", "PD10,10;", "PU15,15;", "PU;", "SP0;"}},
      {"decimal commas are no points", "1 2\n1,5 2,5\n\t0.4 \t 0.6 extra\n", {"IN;", "SP1;", "PU2,3;", "PU;", "SP0;"}},
      {"a huge count takes what there is", "$1 1e300\n1.0 1.0\n2.0 2.0\n", {"IN;", "SP1;", "PU5,5;", "PD10,10;", "PU;", "SP0;"}},
      {"coordinates beyond the plotter's range are clamped", "1 1\n1e300 -1e300\n",
       {"IN;", "SP1;", "PU2147483647,-2147483648;", "PU;", "SP0;"}},
  };
  // The cases reuse both file names, so each conversion has to replace the previous plot
  // completely; a leftover tail would show in the comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(path("a.dc2"), c.dc2);
    ASSERT_EQ(dc2_to_plt(path("a.dc2"), path("a.plt")), 0);
    EXPECT_EQ(get_file(path("a.plt")), crlf(c.plt));
  }
  // A missing source returns 1 and must not leave an empty plot behind, which a caller could take
  // for a result.
  EXPECT_EQ(dc2_to_plt(path("missing.dc2"), path("b.plt")), 1);
  EXPECT_FALSE(fs::exists(path("b.plt")));
}

// Builds an 80-byte header, a 4-byte count and at most one facet: twelve floats are 48 bytes, and
// the two attribute bytes make it 50, so a good file has 134 bytes. The count is passed separately
// so that a test can make it disagree with the data. The head text must fit into the 80 bytes.
std::string binary_stl(const std::vector<float>& facet, std::uint32_t count, const char* head = "binary") {
  std::string b(80, '\0');
  std::memcpy(b.data(), head, std::strlen(head));
  b.append(reinterpret_cast<const char*>(&count), 4);
  b.append(reinterpret_cast<const char*>(facet.data()), facet.size() * 4);
  // With no facet the attribute bytes are left out too, which leaves exactly the 84 bytes of an
  // empty mesh.
  if (!facet.empty()) b.append(2, '\0');
  return b;
}

// The expected world for a single triangle, spelled out here instead of calling wrl_lines, so that
// a change in the converter's text shows up. The index lines are fixed at 0, 1, 2, so callers pass
// three points and three normals.
Lines wrl_of(const std::string& name, const Lines& points, const Lines& normals) {
  Lines l = {"#VRML V2.0 utf8", "# Converted from STL: " + name, "", "Group {", "  children [", "    Shape {",
             "      appearance Appearance {", "        material Material {", "          diffuseColor 0.8 0.8 0.8",
             "          specularColor 0.5 0.5 0.5", "          shininess 0.5", "        }", "      }",
             "      geometry IndexedFaceSet {", "        coord Coordinate {", "          point ["};
  for (const auto& p : points) l.push_back("            " + p + ",");
  l.insert(l.end(), {"          ]", "        }", "        coordIndex [", "          0, 1, 2, -1,", "        ]",
                     "        normal Normal {", "          vector ["});
  for (const auto& n : normals) l.push_back("            " + n + ",");
  l.insert(l.end(), {"          ]", "        }", "        normalIndex [", "          0, 1, 2, -1,", "        ]",
                     "        solid FALSE", "        creaseAngle 0.5", "      }", "    }", "  ]", "}"});
  return l;
}

TEST_F(Converters, StlToWrlGoldenFilesAndHostileInput) {
  // Two decimals at most, halves away from zero; -0 and trailing zeros go.
  const std::vector<float> facet = {0, 0, 1, 0, 0, 0, 2.5f, 0, 0, 0.125f, 0.001234f, -0.001f};
  // The header starts with "solid" as a text file does, so detection has to rely on the count
  // matching the size: 84 + 50 * 1 is 134 bytes.
  put_file(path("bin.stl"), binary_stl(facet, 1, "solid but binary"));
  // The same facet as text, with a tab, a double blank and exponents between the numbers, so both
  // files must give the same world apart from the name in the comment line.
  put_file(path("text.stl"),
           "solid t\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n      vertex 2.50\t0  0\n"
           "      vertex 0.125 1.234e-3 -1e-3\n    endloop\n  endfacet\nendsolid t\n");
  const Lines points = {"0 0 0", "2.5 0 0", "0.13 0 0"}, normals = {"0 0 1", "0 0 1", "0 0 1"};
  for (const char* name : {"bin.stl", "text.stl"}) {
    SCOPED_TRACE(name);
    // No source name is given, so the comment line falls back to the input's file name without its
    // folder.
    ASSERT_TRUE(test::succeeded(convert_stl_to_wrl(path(name), path("out.wrl"))));
    EXPECT_EQ(get_file(path("out.wrl")), crlf(wrl_of(name, points, normals)));
  }
  EXPECT_EQ(detect_stl_format(path("bin.stl")), sfBinary);
  EXPECT_EQ(detect_stl_format(path("text.stl")), sfASCII);

  // Each input yields no usable triangle. The largest count asks for far more than the 84 bytes
  // present, and the cut facet has 100 bytes where 134 are needed. The capitals case shows that
  // the text keywords are matched in lower case only.
  struct Bad {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"a count far beyond the file", binary_stl({}, 0xFFFFFFFFu)},
      {"a truncated facet", binary_stl(facet, 1).substr(0, 100)},
      {"no facets", binary_stl({}, 0)},
      {"keywords in capitals", "SOLID\nFACET NORMAL 0 0 1\nVERTEX 1 2 3\n"},
      {"a facet without its vertices", "solid\nfacet normal 0 0 1\nvertex 1 2 3\n"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    fs::remove(path("bad.wrl"));
    put_file(path("bad.stl"), b.bytes);
    // The failure has to come back as a result: an exception from the reader would fail this test
    // as well.
    EXPECT_FALSE(convert_stl_to_wrl(path("bad.stl"), path("bad.wrl")).ok());
    EXPECT_FALSE(fs::exists(path("bad.wrl")));
    // A file left at the output name from before does not turn the failure into a success.
    put_file(path("old.wrl"), "#VRML V2.0 utf8\r\n");
    // The old file does exist after the call, so existence alone cannot decide success; SaveToFile
    // must have reported a write too.
    EXPECT_FALSE(convert_stl_to_wrl(path("bad.stl"), path("old.wrl")).ok());
  }
  // One whole facet and a cut one: the whole one stays, with a normal from its vertices.
  put_file(path("cut.stl"),
           "solid\nfacet normal 9 9 9\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nfacet normal 0 0 1\nvertex 5 5 5\n");
  // The stored normal 9 9 9 is not kept: the edges (1,0,0) and (0,1,0) have the cross product
  // (0,0,1), so Z is 1.
  const std::vector<TTriangle> t = read_stl(path("cut.stl"));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_FLOAT_EQ(t[0].Normal.Z, 1.0f);
}

// The optimiser picks the shorter of the absolute and relative forms and takes the relative one on
// a tie: H30 and h20 are equally long, so h20 is written. From 7,3 a move to 100,100 becomes m93
// 97, two characters shorter. A translate is added to the coordinates, so M0 0 under translate(5)
// starts at M5 0. The last five cases hold constructs it does not rewrite, and one of them is
// enough to leave the document as it was.
TEST(SvgOptimizer, ShortestPathsAndUnchangedDocuments) {
  const std::string ns = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  // Wraps the paths in what a tracing program might write: a declaration, a comment with a ">"
  // inside, an id and a group. The expected results hold none of these, so every rewritten case
  // also checks that they are dropped. The second parameter lets a case leave out the closing tag.
  auto doc = [](const std::string& paths, const std::string& end = "</svg>") {
    return "<?xml version=\"1.0\"?>\r\n<!-- traced > -->\r\n<svg width=\"10\" height=\"20\" viewBox=\"0 0 10 20\" "
           "id=\"x\">\r\n<g>" + paths + "</g>\r\n" + end;
  };
  struct Case {
    const char* name;
    std::string in, out;  // out empty: the input comes back unchanged
  } cases[] = {
      {"equal lengths take the relative form", doc("<path d=\"M 10 20 L 30 20\"/>"),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M10 20h20\"/></svg>"},
      {"halves", doc("<path d=\"M 0 0 L 0.5 0.5\"/>"), ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M0 0l.5.5\"/></svg>"},
      {"a fraction after a whole number stays apart", doc("<path d=\"M0 0L10 0 4 0.01 4.5 0.5\"/>"),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M0 0h10L4 .01l.5.49\"/></svg>"},
      {"pairs after a move are lines", doc("<path d=\"M0 0 10 0 10 10 z\"/>"),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M0 0h10v10Z\"/></svg>"},
      {"repeated line pairs and a second move", doc("<path d=\"M0,0L5,5 7,3M100,100l1-1\"/>"),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M0 0l5 5L7 3m93 97l1-1\"/></svg>"},
      {"curves are written relative", doc("<path d=\"M1 1C2 2 3 3 4 4 5 5 6 6 7 7\"/>"),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M1 1c1 1 2 2 3 3 1 1 2 2 3 3\"/></svg>"},
      {"a translate folds in", doc("<path transform=\"translate(5)\" d=\"M0 0L10 0\"/>"),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M5 0h10\"/></svg>"},
      {"fills merge without regard to case, black is no fill",
       doc("<path fill=\"#ABCDEF\" d=\"M0 0h1\"/><path fill=\"#abcdef\" d=\"M2 2h1\"/><path fill=\"black\" d=\"M0 0v1\"/>"
           "<path d=\"M3 3v1\"/>"),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M0 0h1M2 2h1\" fill=\"#abcdef\"/><path "
            "d=\"M0 0v1M3 3v1\"/></svg>"},
      {"even-odd paths keep their rule and are not joined",
       doc("<path fill=\"#abcdef\" fill-rule=\"evenodd\" d=\"M0 0h1\"/><path fill=\"#abcdef\" fill-rule=\"evenodd\" "
           "d=\"M2 2h1\"/><path fill=\"#abcdef\" d=\"M3 3h1\"/>"),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M0 0h1\" fill=\"#abcdef\" fill-rule=\"evenodd\"/>"
            "<path d=\"M2 2h1\" fill=\"#abcdef\" fill-rule=\"evenodd\"/><path d=\"M3 3h1\" fill=\"#abcdef\"/></svg>"},
      {"a document without its end keeps its paths", doc("<path d=\"M1 1h1\"/>", ""),
       ns + " width=\"10\" height=\"20\" viewBox=\"0 0 10 20\"><path d=\"M1 1h1\"/>"},
      {"quadratic curves", doc("<path d=\"M0 0Q1 1 2 2\"/>"), ""},
      {"arcs", doc("<path d=\"M0 0A1 1 0 0 1 2 2\"/>"), ""},
      {"exponents", doc("<path d=\"M0 0L1e-5 1\"/>"), ""},
      {"a scale", doc("<path transform=\"scale(2)\" d=\"M0 0L1 1\"/>"), ""},
      {"a moved group", "<svg><g transform=\"translate(3,3)\"><path d=\"M0 0L1 1\"/></g></svg>", ""},
  };
  // One const optimiser serves all cases, so no path or fill of one document may carry over into
  // the next.
  const TSVGOptimizer o(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the unchanged cases the whole input is compared, including the declaration and comment
    // that a rewrite would have removed.
    EXPECT_EQ(o.Optimize(c.in), c.out.empty() ? c.in : c.out);
  }
}

TEST_F(Converters, SvgOptimizerFileRendersLikeItsSource) {
  const std::string svg =
      "\xEF\xBB\xBF<svg width=\"40\" height=\"40\" viewBox=\"0 0 40 40\">\n<path fill=\"#ff0000\" "
      "d=\"M 0 0 L 40 0 L 40 40 L 0 40 Z\"/>\n<path transform=\"translate(10,10)\" d=\"M0 0 C 5 0 10 5 10 10 L 0 10 Z\"/>\n</svg>\n";
  put_file(path("in.svg"), svg);
  TSVGOptimizer(0).OptimizeFile(path("in.svg"), path("out.svg"));
  const std::string out = get_file(path("out.svg"));
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // byte order mark is gone.
  EXPECT_EQ(out.rfind("\xEF\xBB\xBF", 0), std::string::npos);
  EXPECT_LT(out.size(), svg.size());
  expect_renders(path("out.svg"));
  if (!have_program("rsvg-convert") || !have_program("compare")) return;
  ASSERT_EQ(test::run_argv({"rsvg-convert", "-o", path("a.png"), path("in.svg")}), 0);
  ASSERT_EQ(test::run_argv({"rsvg-convert", "-o", path("b.png"), path("out.svg")}), 0);
  // The AE metric counts differing pixels, so 0 means the folded translate and the shortened path
  // data draw the same picture as the source.
  const std::string ae =
      program_output({"compare", "-metric", "AE", path("a.png"), path("b.png"), "null:"}, dir, true);
  EXPECT_EQ(std::atoi(ae.c_str()), 0) << ae;
}

// The extent is 200 wide and the target 100, so every length is halved. In the lists even indexes
// are group codes and odd ones their values. The colour 30 and the insert's factors 2.0 are not
// lengths: they stay, since scaling the factors as well as the block would shrink it twice.
TEST_F(Converters, DxfScaledToAWidthAndDeclaredInMillimetres) {
  const Lines in = {"0",  "SECTION", "2",  "HEADER", "9",  "$ACADVER", "1",  "AC1009", "9",  "$EXTMIN", "10",
                    "0.0", "20",     "0.0", "9",     "$EXTMAX", "10",   "200.0", "20",    "100.0", "0",  "ENDSEC",
                    "0",  "SECTION", "2",  "ENTITIES", "0", "LINE",    "8",  "0",      "10", "20.0",  "20", "40.0",
                    "11", "200",     "21", "100",    "62", "30",       "0",  "INSERT", "2",  "B",     "10", "10",
                    "20", "10",      "41", "2.0",    "42", "2.0",      "43", "2.0",    "0",  "ARC",   "10", "0",
                    "20", "0",       "40", "50",     "0",  "ENDSEC",   "0",  "EOF"};
  Lines out = in;
  auto set = [&](std::size_t i, const char* v) { out[i] = v; };
  set(11, "0.000000");
  set(13, "0.000000");
  set(17, "100.000000");
  set(19, "50.000000");
  set(31, "10.000000");
  set(33, "20.000000");
  set(35, "100.000000");
  set(37, "50.000000");
  set(45, "5.000000");
  set(47, "5.000000");
  set(57, "0.000000");
  set(59, "0.000000");
  set(61, "25.000000");
  // Inserted last, because it moves all later entries by four and would put the indexes used above
  // out of step. The entry follows the version value, and unit code 4 is millimetres in DXF.
  out.insert(out.begin() + 8, {"9", "$INSUNITS", "70", "4"});
  put_file(path("a.dxf"), crlf(in));
  EXPECT_EQ(scale_dxf(path("a.dxf"), 100), 0);
  EXPECT_EQ(get_file(path("a.dxf")), crlf(out));

  // Without an R12 version entry no unit is declared.
  put_file(path("b.dxf"), crlf({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "0", "ENDSEC", "0", "EOF", "999"}));
  // The file also ends in a group code without a value, which has to come through the call
  // unchanged.
  set_dxf_mm(path("b.dxf"));
  EXPECT_EQ(get_file(path("b.dxf")),
            crlf({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "0", "ENDSEC", "0", "EOF", "999"}));
}

TEST_F(Converters, PsdLayersBecomeImagesAtTheirOffsets) {
  if (!have_program("convert") || !have_program("compare")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const std::string psd = path("lay.psd");
  // The canvas is 30x20. The red layer is half transparent, so lost alpha would show in the
  // comparison. The blue one, 12x6 at 25,17, reaches to 37,23 and so past the canvas: it must be
  // kept whole rather than cropped.
  ASSERT_EQ(test::run_argv({"convert", "-size", "30x20", "gradient:yellow-navy", "(", "-size", "10x8", "xc:red", "-alpha", "set",
                            "-channel", "A", "-evaluate", "set", "50%", "+channel", "-repage", "+3+4", ")", "(", "-size",
                            "12x6", "xc:blue", "-repage", "+25+17", ")", "-depth", "8", psd}),
            0);
  ASSERT_TRUE(test::succeeded(convert_psd2svg(psd, path("lay.svg"))));
  const std::string svg = get_file(path("lay.svg"));
  // The view box is the canvas size, not the extent of the layers, although the blue layer sticks
  // out of it.
  EXPECT_EQ(svg.rfind("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"\r\n  viewBox=\"0 0 30 20\" width=\"30\" "
                      "height=\"20\"\r\n  xmlns=\"http://www.w3.org/2000/svg\">\r\n", 0), 0u)
      << svg.substr(0, 200);
  EXPECT_EQ(svg.substr(svg.size() - 8), "</svg>\r\n");
  // The groups are the data, x, y, height and width, in the order of the attributes; height comes
  // before width.
  const std::regex image("<image xlink:href=\"data:image/png;base64,([A-Za-z0-9+/=]+)\"\r\n   x=\"(-?\\d+)\" "
                         "y=\"(-?\\d+)\" height=\"(\\d+)\" width=\"(\\d+)\"/>");
  // The matches hold iterators into the svg string, so it must stay alive and unchanged while they
  // are used.
  std::vector<std::smatch> found;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), image); it != std::sregex_iterator(); ++it)
    found.push_back(*it);
  // ImageMagick's images 1.. are the layers (0 is the merged picture).
  const int first = found.size() == 2 ? 1 : 0;
  ASSERT_GE(found.size(), 2u);
  for (std::size_t n = 0; n < found.size(); ++n) {
    SCOPED_TRACE("layer " + std::to_string(n));
    const std::string png = path("layer" + std::to_string(n) + ".png");
    ASSERT_TRUE(save_base64_to_file(found[n][1].str(), png));
    const std::string ref = psd + "[" + std::to_string(n + first) + "]";
    const std::string page = program_output({"identify", "-format", "%X %Y %w %h", ref}, dir);
    // The reference prints width before height, so group 5 is put before group 4.
    EXPECT_EQ(page, "+" + found[n][2].str() + " +" + found[n][3].str() + " " + found[n][5].str() + " " + found[n][4].str());
    // Comparing the decoded picture with the layer in the source shows that neither its pixels nor
    // its transparency changed on the way through PNG and base64.
    const std::string ae =
        program_output({"compare", "-metric", "AE", png, ref, "null:"}, dir, true);
    EXPECT_EQ(ae, "0") << ae;
  }
  expect_renders(path("lay.svg"));
  // No layers to write: no document.
  put_file(path("bad.psd"), "8BPS broken");
  // The signature is right but the rest is not a PSD; the call must return a failure here, since a
  // raised error would fail the test.
  EXPECT_FALSE(convert_psd2svg(path("bad.psd"), path("bad.svg")).ok());
  EXPECT_FALSE(fs::exists(path("bad.svg")));
}

}  // namespace
}  // namespace pav
