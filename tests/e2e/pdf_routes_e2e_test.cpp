// PDF and PostScript conversions as a user meets them: a job through the built pavengine8, the
// outputs read back by qpdf, poppler's tools and Ghostscript.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/services/tests/pdf_fixture.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/magick_checks.h"
#include "tests/support/temp_dir.h"

namespace pdf_routes_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

// The tests share one pattern: a helper writes a source into "in", run() hands it to one engine
// job, and the results in "out" are read back with outside tools. The sources are built on the
// spot, either as PostScript text or by distilling that text with Ghostscript, so the expected
// words, page counts and page sizes are known exactly. The base class supplies the folders and the
// job settings, so its SetUp has to run before any helper here touches root.
class PdfRoutesJob : public pav::test::EngineJobTest {
 protected:
  void SetUp() override {
    // These four serve the shared helpers and checks. Tools that a single test needs, such as
    // Inkscape or rsvg-convert, are looked for in that test, so their absence costs just that
    // test.
    for (const char* t : {"gs", "qpdf", "pdftotext", "pdfinfo"})
      if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
    EngineJobTest::SetUp();
  }
  pav::TMainSettings base(const std::string& dest) {
    pav::TMainSettings s = job_settings(dest);
    s.orig_dest_ext = dest;
    // The checks for "400 x 300 pts" and "300 x 150 pts" count on this setting.
    s.pdf_paper = 12;  // the pages keep their own size
    return s;
  }
  // The returned text is the job's log. Tests cut one source's part out of it with log_entry, or
  // print it when a check fails.
  std::string run(const pav::TMainSettings& s, const std::vector<std::string>& sources) {
    return run_job(s, sources, 180000);
  }
  // A directory iterator gives no fixed order. Sorting by path makes index i the i-th page file,
  // as the page number in names like one_page_01.eps is padded.
  std::vector<fs::path> outputs() {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(root / "out")) r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
  }
  // A PostScript document of one page per word, each word large in the page's middle.
  std::string postscript(const std::string& name, const std::vector<std::string>& words) {
    // The font is set once because neither setpagedevice nor showpage resets it. Words go into the
    // PostScript string unescaped, so a backslash or an unpaired parenthesis in a word would
    // change the program.
    std::string ps = "%!PS\n/Helvetica findfont 48 scalefont setfont\n";
    for (const std::string& w : words) ps += "<< /PageSize [400 300] >> setpagedevice 60 130 moveto (" + w + ") show showpage\n";
    const std::string path = (root / "in" / name).string();
    put_file(path, ps);
    return path;
  }
  // Distils the words into "in/<name>" by way of a temporary "<name>.ps". A Ghostscript failure is
  // recorded with EXPECT, since ASSERT cannot be used in a function that returns a value; the path
  // comes back either way and the test goes on.
  std::string pdf(const std::string& name, const std::vector<std::string>& words) {
    const std::string ps = postscript(name + ".ps", words), out = (root / "in" / name).string();
    EXPECT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", out, ps}), 0);
    fs::remove(ps);
    return out;
  }
};

TEST_F(PdfRoutesJob, PostScriptToPdfKeepsEveryPageAndItsText) {
  // The space in the name has to survive the file list, the conversion commands and the naming of
  // the output.
  const std::string ps = postscript("three pages.ps", {"ONE", "TWO", "THREE"});
  const std::string log = run(base("pdf"), {ps});
  const std::string entry = pav::test::log_entry(log, ps);
  EXPECT_NE(entry.find("Converting from PS to PDF...Done"), std::string::npos) << entry;
  const fs::path out = root / "out" / "three pages.pdf";
  ASSERT_TRUE(fs::exists(out)) << log;
  EXPECT_TRUE(pav::test::qpdf_check(out.string()));
  // page_texts joins the pages with "|", so this one comparison covers the page count, the order
  // and the words.
  EXPECT_EQ(pav::test::page_texts(out), "ONE|TWO|THREE");
  EXPECT_NE(program_output({"pdfinfo", out.string()}, root).find("400 x 300 pts"), std::string::npos);
}

TEST_F(PdfRoutesJob, PdfToEpsGivesAFilePerPage) {
  const std::string src = pdf("doc.pdf", {"ALPHA", "BETA", "GAMMA"});
  const std::string log = run(base("eps"), {src});
  const std::vector<fs::path> out = outputs();
  // The loop below indexes expect[], which has three entries, by the number of outputs, so any
  // other count must end the test here.
  ASSERT_EQ(out.size(), 3u) << log;
  const char* expect[] = {"ALPHA", "BETA", "GAMMA"};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The EPS signature line is exactly 23 characters long.
    EXPECT_EQ(get_file(out[i]).substr(0, 23), "%!PS-Adobe-3.0 EPSF-3.0") << out[i];
    // Each page file, distilled again by Ghostscript, holds its own page's word.
    const std::string back = (root / ("back" + std::to_string(i) + ".pdf")).string();
    // -dEPSCrop makes the page as large as the EPS bounding box instead of Ghostscript's default
    // paper.
    ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=pdfwrite", "-o",
                                   back, out[i].string()}),
              0);
    EXPECT_EQ(pav::test::page_texts(back), expect[i]) << out[i];
  }
  // One page: one file, named as every page file of a job to EPS is.
  for (const auto& f : out) fs::remove(f);
  const std::string one = pdf("one.pdf", {"SOLO"});
  run(base("eps"), {one});
  // Must be an ASSERT: the next line reads element 0, which an empty list does not have.
  ASSERT_EQ(outputs().size(), 1u);
  EXPECT_EQ(outputs()[0].filename(), "one_page_01.eps");
}

TEST_F(PdfRoutesJob, BrokenAndHostileDocumentsFailWithoutOutput) {
  const std::string garbage = (root / "in" / "garbage.pdf").string();
  put_file(garbage, "%PDF-1.4\nthis is no PDF at all\n%%EOF\n");
  const fs::path planted = root / "planted.txt";
  const std::string evil = (root / "in" / "evil.ps").string();
  // Each file operation sits in "{ ... } stopped pop", which catches the error of a refused
  // operation and drops the flag. The program therefore carries on to its SAFE page whether or not
  // the writes were allowed.
  put_file(evil, "%!PS\n{ (" + planted.string() + ") (w) file dup (owned) writestring closefile } stopped pop\n"
                 "{ (%pipe%touch " + (root / "piped").string() + ") (w) file closefile } stopped pop\n"
                 "/Helvetica findfont 20 scalefont setfont 20 100 moveto (SAFE) show showpage\n");
  const std::string log = run(base("pdf"), {garbage, evil});
  EXPECT_NE(pav::test::log_entry(log, garbage).find("Fail"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(root / "out" / "garbage.pdf"));
  // Either file would exist had the document's write or its piped command been carried out.
  EXPECT_FALSE(fs::exists(planted));
  EXPECT_FALSE(fs::exists(root / "piped"));
  // The hostile document's own page is still converted.
  EXPECT_EQ(pav::test::page_texts(root / "out" / "evil.pdf"), "SAFE");
}

TEST_F(PdfRoutesJob, TextToCurvesLeavesNoFontsAndTheSamePicture) {
  if (!have_program("pdf2svg") || !have_program("inkscape") || !have_program("pdffonts") || !have_program("pdftoppm") ||
      !have_program("compare"))
    PAV_SKIP_WITHOUT_TOOL() << "needs pdf2svg, Inkscape, poppler-utils and ImageMagick";
  const std::string src = pdf("text.pdf", {"CURVES", "PAGE"});
  pav::TMainSettings s = base("pdf");
  s.curves_pdf = true;
  const std::string log = run(s, {src});
  const fs::path out = root / "out" / "text.pdf";
  ASSERT_TRUE(fs::exists(out)) << log;
  EXPECT_TRUE(pav::test::qpdf_check(out.string()));
  // qpdf's line ending is part of the captured text, hence the "\n".
  EXPECT_EQ(program_output({"qpdf", "--show-npages", out.string()}, root), "2\n");
  EXPECT_EQ(pav::test::page_texts(out), "");  // no text left, only outlines
  const std::string fonts = program_output({"pdffonts", out.string()}, root);
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 2) << fonts;  // the heading lines only
  // The pages still show the words: renders of source and result agree.
  for (const auto& [f, name] : {std::pair{fs::path(src), "a"}, std::pair{out, "b"}})
    ASSERT_EQ(pav::test::run_argv({"pdftoppm", "-r", "36", "-f", "1", "-l", "1", "-singlefile", "-gray", f.string(),
                                   (root / name).string()}),
              0);
  // compare reports its metric on standard error. Text that does not begin with a number becomes 0
  // in atof and fails the check below.
  const double db = std::atof(
      program_output({"compare", "-metric", "PSNR", (root / "a.pgm").string(), (root / "b.pgm").string(), "null:"}, root, true)
          .c_str());
  // 20 dB stands for a root-mean-square error of a tenth of the full range, about 25 of 255
  // levels. That leaves room for glyph edges that are smoothed differently once they are outlines.
  EXPECT_GE(db, 20) << "PSNR";
}

// Drawn at 72 dpi, what the routes write looks as their sources do: a PDF rewritten page by page,
// PostScript distilled, and an SVG laid out as a PDF page.
TEST_F(PdfRoutesJob, PagesDrawnBackMatchTheirSources) {
  for (const char* t : {"pdftoppm", "pdftocairo", "rsvg-convert", "compare"})
    if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  // A page of text, then one of many colours.
  const std::string ps = (root / "in" / "drawn.ps").string(), src = (root / "in" / "mixed.pdf").string();
  // The second page is 30 by 20 squares of 10 points, which fill 300 x 200 exactly. Blue is 1 - (i
  // + j) / 48, and as i + j reaches 29 + 19 = 48 it runs from 1 down to 0 without leaving the
  // range.
  put_file(ps, "%!PS\n<< /PageSize [300 200] >> setpagedevice\n"
               "/Helvetica findfont 40 scalefont setfont 20 90 moveto (PICTAVO) show showpage\n"
               "0 1 29 { /i exch def 0 1 19 { /j exch def\n"
               "  i 29 div j 19 div 1 i j add 48 div sub setrgbcolor i 10 mul j 10 mul 10 10 rectfill } for } for\n"
               "showpage\n");
  // The same PostScript is distilled here and also given to the job as a source. mixed.pdf is thus
  // the reference for both results: its own rewrite and the engine's distillation of drawn.ps.
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", src, ps}), 0);
  // An SVG measured in points, so that the SVG renderer at 72 dpi and the page agree in size.
  const std::string svg = (root / "in" / "drawing.svg").string();
  // 300pt over 400 units and 150pt over 200 units both give a scale of 0.75, so the drawing fills
  // the page without margins.
  put_file(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300pt\" height=\"150pt\" viewBox=\"0 0 400 200\">"
                "<rect width=\"400\" height=\"200\" fill=\"white\"/>"
                "<rect x=\"20\" y=\"20\" width=\"160\" height=\"100\" fill=\"#1060c0\"/>"
                "<circle cx=\"290\" cy=\"100\" r=\"70\" fill=\"#e0a000\" stroke=\"black\" stroke-width=\"3\"/>"
                "<path d=\"M40 150 L360 170 L40 190 Z\" fill=\"#208020\"/></svg>");
  const std::string log = run(base("pdf"), {src, ps, svg});
  // pdftoppm adds ".png" to the name it is given, so the name is passed without it and returned
  // with it. Later pages overwrite the pictures of earlier ones.
  auto draw = [&](const std::string& pdf, int page, const std::string& name) {
    const std::string png = (root / name).string();
    EXPECT_EQ(pav::test::run_argv({"pdftoppm", "-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                                   "-singlefile", "-png", pdf, png}),
              0);
    return png + ".png";
  };
  for (const char* out : {"mixed.pdf", "drawn.pdf"}) {
    const fs::path result = root / "out" / out;
    ASSERT_TRUE(fs::exists(result)) << log;
    ASSERT_EQ(program_output({"qpdf", "--show-npages", result.string()}, root), "2\n");
    for (int page = 1; page <= 2; ++page) {
      SCOPED_TRACE(std::string(out) + " page " + std::to_string(page));
      const std::string want = draw(src, page, "want"), got = draw(result.string(), page, "got");
      // 40 dB is a root-mean-square error of one hundredth of the range, about 2.5 of 255 levels.
      EXPECT_GE(pav::test::magick_metric("PSNR", want, got), 40.0);
    }
  }
  const fs::path drawing = root / "out" / "drawing.pdf";
  ASSERT_TRUE(fs::exists(drawing)) << log;
  EXPECT_NE(program_output({"pdfinfo", drawing.string()}, root).find("300 x 150 pts"), std::string::npos);
  // want is a complete file name, while got lacks its extension because pdftocairo adds ".png"
  // itself.
  const std::string want = (root / "rsvg.png").string(), got = (root / "cairo").string();
  ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-d", "72", "-p", "72", "-b", "white", "-o", want, svg}), 0);
  ASSERT_EQ(pav::test::run_argv({"pdftocairo", "-png", "-r", "72", "-singlefile", drawing.string(), got}), 0);
  EXPECT_GE(pav::test::magick_metric("PSNR", want, got + ".png"), 40.0);
}

}  // namespace pdf_routes_e2e_test
