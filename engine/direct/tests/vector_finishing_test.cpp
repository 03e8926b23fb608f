// Metafiles to PDF, Inkscape exports and the PDF finishing steps, judged by poppler's tools,
// librsvg's renderer and ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "engine/direct/emf_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/vector_routes.h"
#include "engine/services/tests/pdf_fixture.h"
#include "settings/main_settings.h"
#include "tests/support/magick_checks.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// 400 x 200 pixels of shapes in several colours.
constexpr const char* kDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"200\" viewBox=\"0 0 400 200\">"
    "<rect width=\"400\" height=\"200\" fill=\"white\"/>"
    "<rect x=\"20\" y=\"20\" width=\"160\" height=\"100\" fill=\"#1060c0\"/>"
    "<circle cx=\"290\" cy=\"100\" r=\"70\" fill=\"#e0a000\"/>"
    "<rect x=\"40\" y=\"140\" width=\"320\" height=\"40\" fill=\"#208020\"/></svg>";

// Each test gets its own folder, default settings and a TPavDirect that points at them. The
// settings are declared before d, so they are destroyed after it.
class VectorFinishing : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    for (const char* t : {"inkscape", "rsvg-convert", "pdftoppm", "pdfinfo", "pdffonts", "gs", "compare"})
      if (!test::have_tool(t)) GTEST_MESSAGE_("needs Inkscape, librsvg, poppler, Ghostscript and ImageMagick",
                                              test::missing_tool_result());
    settings.SetDefault();
    d.pSettings = &settings;
  }
  // The size must match as a whole. When pdfinfo gave none, page_size returns an empty string and
  // this returns 0 x 0, so the caller's size check fails instead of std::stod throwing.
  std::pair<double, double> page_points(const std::string& pdf) {
    std::smatch m;
    const std::string size = page_size(pdf);
    if (!std::regex_match(size, m, std::regex(R"(([0-9.]+) x ([0-9.]+))"))) return {0, 0};
    return {std::stod(m[1]), std::stod(m[2])};
  }
  // Keeps only the two numbers, so "Page size: 300 x 150 pts" becomes "300 x 150" and a paper name
  // after it does not matter. An empty string means pdfinfo printed no size.
  std::string page_size(const std::string& pdf) {
    const std::string info = test::shell_output("pdfinfo " + test::quoted(pdf));
    std::smatch m;
    return std::regex_search(info, m, std::regex(R"(Page size: +([0-9.]+ x [0-9.]+))")) ? m[1].str() : std::string();
  }
  TMainSettings settings;
  TPavDirect d;
};

TEST_F(VectorFinishing, MetafilesMadeByInkscapeLookLikeTheirDrawing) {
  test::put_file(path("drawing.svg"), kDrawing);
  // The drawing at 72 dpi: 300 x 150.
  ASSERT_EQ(test::run_argv({"rsvg-convert", "-z", "0.75", "-o", path("want.png"), path("drawing.svg")}), 0);
  for (const char* ext : {".emf", ".wmf"}) {
    SCOPED_TRACE(ext);
    const std::string meta = path(std::string("drawing") + ext), pdf = meta + ".pdf";
    // ext + 1 steps over the dot, so ".emf" asks Inkscape for the type "emf".
    ASSERT_EQ(test::run_argv({"inkscape", "--export-area-page", "--export-type=" + std::string(ext + 1),
                              "--export-filename=" + meta, path("drawing.svg")}),
              0);
    ASSERT_TRUE(test::succeeded(convert_emf2pdf(d, meta, pdf)));
    // The frame is kept to the pixel: within a point of the drawing's 300 x 150.
    const auto [w, h] = page_points(pdf);
    // 400 x 200 pixels at 96 per inch are 300 x 150 points, which is a factor of 0.75.
    EXPECT_NEAR(w, 300, 1);
    EXPECT_NEAR(h, 150, 1);
    // At 72 dpi one point is one pixel, so the picture has the size of want.png and the two can be
    // compared. With -singlefile the name gets .png but no page number.
    ASSERT_EQ(test::run_argv({"pdftoppm", "-r", "72", "-png", "-singlefile", pdf, meta + ".got"}), 0);
    // A higher PSNR means a closer match; 30 dB leaves room for the two renderers smoothing edges
    // differently.
    EXPECT_GE(test::magick_metric("PSNR", path("want.png"), meta + ".got.png"), 30.0);
  }
  // No metafile, or one whose frame has no size: a failure, no output.
  test::put_file(path("junk.emf"), std::string(200, 'x'));
  std::string flat = test::get_file(path("drawing.emf"));
  // Bytes 24 to 39 of an EMF header are the frame's four 32-bit edges. Zeroing them leaves a file
  // that still has the metafile signature but whose picture has no width or height.
  for (int at : {24, 28, 32, 36}) flat.replace(at, 4, std::string(4, '\0'));
  test::put_file(path("flat.emf"), flat);
  // The three cases share one output name. That works only because none of them may create it, so
  // the check holds for each in turn.
  for (const char* name : {"junk.emf", "flat.emf", "missing.emf"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(convert_emf2pdf(d, path(name), path("out.pdf")).ok());
    EXPECT_FALSE(fs::exists(path("out.pdf")));
  }
}

TEST_F(VectorFinishing, CropAndCurvesRewriteThePdfInPlace) {
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before Ghostscript reads it. The page is 600 x 400 with a blue 200 x 100 rectangle and
  // white text inside it.
  std::ofstream(path("page.ps")) << "%!PS\n<< /PageSize [600 400] >> setpagedevice\n"
                                    "0 0 1 setrgbcolor 100 100 200 100 rectfill\n"
                                    "/Helvetica findfont 40 scalefont setfont 1 setgray 110 130 moveto (CURVES) show showpage\n";
  ASSERT_EQ(test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", path("page.pdf"),
                            path("page.ps")}),
            0);
  // The finishing steps overwrite their file, so each one works on a copy and page.pdf stays as
  // the common start.
  fs::copy_file(path("page.pdf"), path("crop.pdf"));
  ASSERT_TRUE(test::succeeded(crop_pdf(d, path("crop.pdf"))));
  // The page is now the drawing's bounding box: the rectangle with the word in it.
  const auto [w, h] = page_points(path("crop.pdf"));
  EXPECT_NEAR(w, 200, 2);
  EXPECT_NEAR(h, 100, 2);
  EXPECT_EQ(test::page_texts(path("crop.pdf")), "CURVES");

  fs::copy_file(path("page.pdf"), path("curves.pdf"));
  ASSERT_TRUE(test::succeeded(curve_pdf(d, path("curves.pdf"))));
  // Letters turned into curves are no longer text, so pdftotext finds nothing.
  EXPECT_EQ(test::page_texts(path("curves.pdf")), "");
  const std::string fonts = test::shell_output("pdffonts " + test::quoted(path("curves.pdf")));
  // Ghostscript may embed its Nimbus font in place of Helvetica, so both names have to be gone.
  EXPECT_EQ(fonts.find("Helvetica"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("Nimbus"), std::string::npos) << fonts;

  // A file that is no PDF stays as it was.
  test::put_file(path("junk.pdf"), "%PDF-1.4 nothing");
  EXPECT_FALSE(crop_pdf(d, path("junk.pdf")).ok());
  EXPECT_EQ(test::get_file(path("junk.pdf")), "%PDF-1.4 nothing");
}

TEST_F(VectorFinishing, InkscapeOneDrawingsPassTwiceAndStillLookTheSame) {
  std::string svg = kDrawing;
  // Replaces the five characters "<svg " with the same tag start plus the inkscape namespace and a
  // version attribute, which mark the drawing as Inkscape's own. The shapes stay those of
  // kDrawing.
  svg.replace(svg.find("<svg "), 5,
              "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" inkscape:version=\"1.2.2\" ");
  test::put_file(path("ink.svg"), svg);
  ASSERT_TRUE(test::succeeded(convert_svg2pdf(d, path("ink.svg"), path("ink.pdf"))));
  // Compared as text, so the page must be exactly 300 x 150, with no rounding allowed as in the
  // metafile tests.
  EXPECT_EQ(page_size(path("ink.pdf")), "300 x 150");
  ASSERT_EQ(test::run_argv({"rsvg-convert", "-z", "0.75", "-o", path("want.png"), path("ink.svg")}), 0);
  ASSERT_EQ(test::run_argv({"pdftoppm", "-r", "72", "-png", "-singlefile", path("ink.pdf"), path("got")}), 0);
  EXPECT_GE(test::magick_metric("PSNR", path("want.png"), path("got.png")), 30.0);
}

TEST_F(VectorFinishing, InkscapeExportsTheDrawingArea) {
  // The leading dash, the blank and the quotes would break an unquoted shell command or pass for
  // an option, so the same name is used for all three exports.
  test::put_file(path("-drawing 'x'.svg"), kDrawing);
  ASSERT_TRUE(test::succeeded(inkscape2pdf(path("-drawing 'x'.svg"), path("d.pdf"))));
  EXPECT_EQ(page_size(path("d.pdf")), "300 x 150");
  ASSERT_TRUE(test::succeeded(inkscape2svg(path("-drawing 'x'.svg"), path("plain.svg"))));
  const std::string svg = test::get_file(path("plain.svg"));
  // Inkscape's editor data is gone from the plain SVG, while the circle is still a circle element
  // and not a path or a picture.
  EXPECT_EQ(svg.find("sodipodi:"), std::string::npos);
  EXPECT_NE(svg.find("<circle"), std::string::npos);
  EXPECT_TRUE(test::succeeded(inkscape2eps(path("-drawing 'x'.svg"), path("d.eps"))));
  // Searching backwards from position 0 can match only at the start, so this checks that the file
  // begins with the PostScript header.
  EXPECT_EQ(test::get_file(path("d.eps")).rfind("%!PS-Adobe", 0), 0u);
}

TEST_F(VectorFinishing, TracedMetafileIsOutlinesOfItsDrawing) {
  test::put_file(path("drawing.svg"), kDrawing);
  ASSERT_EQ(test::run_argv({"inkscape", "--export-area-page", "--export-type=emf", "--export-filename=" + path("drawing.emf"),
                            path("drawing.svg")}),
            0);
  ASSERT_TRUE(test::succeeded(emf_raster_pdf(d, path("drawing.emf"), path("traced.pdf"))));
  const auto [w, h] = page_points(path("traced.pdf"));
  // The page size comes by way of a raster picture here, so the tolerance is 1.5 points instead of
  // 1.
  EXPECT_NEAR(w, 300, 1.5);
  EXPECT_NEAR(h, 150, 1.5);
  // Outlines only: no picture in the PDF.
  EXPECT_EQ(test::shell_output("pdfimages -list " + test::quoted(path("traced.pdf")) + " | tail -n +3"), "");
  // Drawn back, the shapes are black and the page around them white, as the drawing is in black
  // and white at a light grey.
  ASSERT_EQ(test::run_argv({"pdftoppm", "-scale-to-x", "300", "-scale-to-y", "150", "-png", "-singlefile",
                            path("traced.pdf"), path("got")}),
            0);
  ASSERT_EQ(test::run_argv({"rsvg-convert", "-z", "0.75", "-o", path("want.png"), path("drawing.svg")}), 0);
  // The lightest shape, the orange #e0a000, is about 64% grey. A threshold of 70% therefore turns
  // all three shapes black and leaves the background white.
  ASSERT_EQ(test::run_argv({"convert", path("want.png"), "-colorspace", "gray", "-threshold", "70%", path("want_bw.png")}), 0);
  // Tracing shifts the edges, so the limit is lower than for a direct conversion. In a black and
  // white picture 15 dB allows about 3% of the pixels to differ.
  EXPECT_GE(test::magick_metric("PSNR", path("want_bw.png"), path("got.png")), 15.0);
  std::string flat = test::get_file(path("drawing.emf"));
  // Bytes 8 to 23 are the bounds and 24 to 39 the frame. Both are cleared here, so neither
  // rectangle can supply a size.
  for (int at : {8, 12, 16, 20, 24, 28, 32, 36}) flat.replace(at, 4, std::string(4, '\0'));
  test::put_file(path("flat.emf"), flat);
  test::put_file(path("junk.emf"), std::string(200, 'x'));
  for (const char* name : {"flat.emf", "junk.emf"}) {
    SCOPED_TRACE(name);
    const TResult r = emf_raster_pdf(d, path(name), path("out.pdf"));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.reason.empty());
    EXPECT_FALSE(fs::exists(path("out.pdf")));
  }
}

TEST_F(VectorFinishing, FirstPageOfADocumentAsMetafile) {
  // Three pages told apart by width and colour; the PostScript is distilled first.
  test::put_file(path("three.ps"),
                 "%!PS\n<< /PageSize [200 100] >> setpagedevice 0 0 1 setrgbcolor 0 0 200 100 rectfill showpage\n"
                 "<< /PageSize [300 100] >> setpagedevice 1 0 0 setrgbcolor 0 0 300 100 rectfill showpage\n"
                 "<< /PageSize [400 100] >> setpagedevice 0 1 0 setrgbcolor 0 0 400 100 rectfill showpage\n");
  ASSERT_EQ(test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sOutputFile=" + path("three.pdf"), path("three.ps")}),
            0);
  // Both sources show the same three pages, so the PostScript run must end in the same picture as
  // the PDF run.
  for (const char* source : {"three.pdf", "three.ps"}) {
    for (const char* ext : {".emf", ".wmf"}) {
      SCOPED_TRACE(std::string(source) + ext);
      const std::string meta = path(std::string(source) + ext);
      ASSERT_TRUE(test::succeeded(convert_pdf2emfwmf(d, path(source), meta)));
      // Inkscape reads the metafile back: page 1's 200 x 100 points (267 x 133 px, give or take
      // Inkscape's rounding) in blue.
      ASSERT_EQ(test::run_argv({"inkscape", "--export-type=png", "--export-dpi=96", "--export-filename=" + meta + ".png", meta}), 0);
      // Dividing by 20 absorbs the rounding: 267 / 20 gives 13 and 133 / 20 gives 7. The channel
      // means 0, 0, 1 are blue. Page 2 would give "20 7 100" and page 3 "27 7 010", so a wrong
      // page cannot pass.
      EXPECT_EQ(test::shell_output("identify -format '%[fx:round(w/20)] %[fx:round(h/20)] %[fx:round(mean.r)]"
                                   "%[fx:round(mean.g)]%[fx:round(mean.b)]' " + test::quoted(meta + ".png")),
                "13 7 001");
    }
  }
  // The header is a PDF's but nothing after it is, so a check of the first bytes alone would let
  // it through.
  test::put_file(path("garbage.pdf"), "%PDF-1.4\nnothing here\n");
  EXPECT_FALSE(convert_pdf2emfwmf(d, path("garbage.pdf"), path("g.emf")).ok());
  EXPECT_FALSE(fs::exists(path("g.emf")));
}

}  // namespace
}  // namespace pav

namespace pav {
namespace {

// A CorelDRAW drawing the office suite makes nothing of takes its last way, libcdr's pages drawn
// by librsvg; for a PDF destination that PDF is the output itself. A stand-in cdr2xhtml first on
// the PATH gives the pages, so no CorelDRAW file has to be written here.
TEST_F(VectorFinishing, CorelDrawingsTheOfficeSuiteCannotReadReachThePdfThroughLibcdr) {
  const fs::path bin = fs::path(path("bin"));
  fs::create_directories(bin);
  // The script ignores its arguments and prints two svg elements of 200 x 100 points inside one
  // XHTML page, each with a different shape.
  test::put_file((bin / "cdr2xhtml").string(),
                 "#!/bin/sh\nprintf '<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
                 "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"200pt\" height=\"100pt\">"
                 "<svg:rect width=\"100\" height=\"50\"/></svg:svg>"
                 "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"200pt\" height=\"100pt\">"
                 "<svg:circle cx=\"50\" cy=\"50\" r=\"20\"/></svg:svg></body></html>'\n");
  // Without the execute permission the PATH lookup would pass over the script.
  fs::permissions(bin / "cdr2xhtml", fs::perms::owner_all);
  // Copied into a string because setenv may invalidate the pointer that getenv returned. An unset
  // PATH is taken as empty.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  int office_calls = 0;
  // The table replaces the office conversion with one that counts its calls and fails. d.routines
  // holds only its address, so the table and the counter must outlive the vec2adobe call.
  const TDirectRoutines office_fails = {
      {"libre_office_to_pdf", [&](TPavDirect&, const std::string&, const std::string&, int) { return ++office_calls, TResult::fail(""); }}};
  d.routines = &office_fails;
  test::put_file(path("plan.cdr"), "RIFF CDRX");
  settings.dest_ext = "pdf";
  const TResult r = vec2adobe(d, path("plan.cdr"), path("plan.pdf"), false);
  // Restored before the checks, because a failing ASSERT leaves the test at once and the changed
  // PATH would then reach later tests.
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(test::succeeded(r));
  // The office suite has to be tried exactly once; a count of 0 would mean the fallback was taken
  // without asking it.
  EXPECT_EQ(office_calls, 1);
  ASSERT_TRUE(fs::exists(path("plan.pdf")));
  const std::string info = test::shell_output("pdfinfo " + test::quoted(path("plan.pdf")));
  // Each svg element becomes a page of its own, so two are expected.
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\\n"))) << info;
  EXPECT_EQ(page_size(path("plan.pdf")), "200 x 100") << info;
  // No temporary file may still be listed once the conversion has returned.
  EXPECT_TRUE(d.TempFiles.empty());
}

}  // namespace
}  // namespace pav
