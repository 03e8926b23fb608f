// Office documents and XPS pages to PDF, read back by qpdf and pdftotext; XPS pages compared
// with the interpreter's own rendering of the PostScript they were made from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/direct/office_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/tests/office_fixtures.h"
#include "engine/services/tests/pdf_fixture.h"
#include "settings/main_settings.h"
#include "tests/support/magick_checks.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::page_texts;

// Returns -1 when qpdf prints no count, so a failed read cannot match an expected page number.
int qpdf_pages(const std::string& pdf) {
  const std::string n = test::shell_output("qpdf --show-npages " + test::quoted(pdf) + " 2>/dev/null");
  return n.empty() ? -1 : std::atoi(n.c_str());
}

class OfficeRoutes : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    // GTEST_MESSAGE_ records its result without returning, so every missing tool is named and the
    // settings below are still filled in; missing_tool_result() picks the kind of result.
    for (const char* t : {"soffice", "qpdf", "pdftotext"})
      if (!test::have_tool(t)) GTEST_MESSAGE_("needs LibreOffice, qpdf and poppler-utils", test::missing_tool_result());
    settings.SetDefault();
    d.pSettings = &settings;
  }
  // Declared before d, which keeps a pointer to it, so it is destroyed after d.
  TMainSettings settings;
  TPavDirect d;
};

// Structure, page count and text are checked apart, because the text alone would not show a lost
// page break: letter.odt gives HELLO|WORLD from one page, two pages.rtf gives the same form from
// two.
TEST_F(OfficeRoutes, DocumentsOfEachApplicationBecomePdf) {
  ASSERT_TRUE(test::write_odt(path("letter.odt"), {"HELLO", "WORLD"}));
  ASSERT_TRUE(test::write_odg(path("plan.odg"), "SHAPE"));
  test::write_rtf(path("two pages.rtf"), {"FIRSTPAGE", "SECONDPAGE"});
  ASSERT_TRUE(test::write_docx(path("really docx.doc"), {"WORDS"}));
  // If this name reached a shell unquoted, the command inside $(...) would create a file called
  // owned, which the end of the test looks for.
  ASSERT_TRUE(test::write_docx(path("-$(touch owned) 'q\".docx"), {"ODDNAME"}));
  struct {
    const char* name;
    int pages;
    const char* text;
  } cases[] = {{"letter.odt", 1, "HELLO|WORLD"},
               {"plan.odg", 1, "SHAPE"},
               {"two pages.rtf", 2, "FIRSTPAGE|SECONDPAGE"},
               // DOCX bytes under ".doc": handed over as ".docx", which the Word 97 filter would refuse.
               {"really docx.doc", 1, "WORDS"},
               {"-$(touch owned) 'q\".docx", 1, "ODDNAME"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path(std::string(c.name) + ".pdf");
    ASSERT_TRUE(test::succeeded(libre_office_to_pdf(d, path(c.name), out)));
    EXPECT_TRUE(test::qpdf_check(out));
    EXPECT_EQ(qpdf_pages(out), c.pages);
    EXPECT_EQ(page_texts(out), c.text);
  }
  // A shell would leave the file in its own working directory, so both the test folder and the
  // current one are searched.
  EXPECT_FALSE(fs::exists(root / "owned"));
  EXPECT_FALSE(fs::exists("owned"));
}

TEST_F(OfficeRoutes, BrokenDocumentsFailWithoutOutput) {
  // A DOCX cut in the middle of its central directory, a zip that is no document, a missing file.
  ASSERT_TRUE(test::write_docx(path("whole.docx"), {"WORDS"}));
  const std::string whole = test::get_file(path("whole.docx"));
  // A zip reader starts from the end record at the tail of the file, which the first half no
  // longer has.
  test::put_file(path("cut.docx"), whole.substr(0, whole.size() / 2));
  ASSERT_TRUE(test::write_zip(path("junk.odt"), {{"readme.txt", "nothing here"}}));
  for (const char* name : {"cut.docx", "junk.odt", "missing.docx"}) {
    SCOPED_TRACE(name);
    const std::string out = path(std::string(name) + ".pdf");
    const TResult r = libre_office_to_pdf(d, path(name), out);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(r.reason.empty());
  }
  EXPECT_FALSE(doc2pdf(d, path("missing.docx"), path("m.pdf")).ok());
}

TEST_F(OfficeRoutes, ConversionsAtTheSameTimeEachWriteTheirPdf) {
  // One profile shared by two running conversions makes the second write nothing.
  const std::vector<std::string> words = {"ALPHA", "BRAVO", "CHARLIE"};
  for (const std::string& w : words) ASSERT_TRUE(test::write_odt(path(w + ".odt"), {w}));
  // Results and converters get their full size before a thread starts, so the threads write to
  // separate elements and no element moves.
  std::vector<TResult> results(words.size());
  std::vector<std::thread> threads;
  std::vector<TPavDirect> converters(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    converters[i].pSettings = &settings;
    // i is captured by value because the loop changes it; the rest is captured by reference and
    // stays alive until the joins. Each thread has its own converter, while settings is shared.
    threads.emplace_back(
        [&, i] { results[i] = libre_office_to_pdf(converters[i], path(words[i] + ".odt"), path(words[i] + ".pdf")); });
  }
  // Results are read after the joins. No assertion that returns early may stand between the start
  // of the threads and here: destroying a thread that is still joinable ends the program.
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i]);
    EXPECT_TRUE(test::succeeded(results[i]));
    EXPECT_EQ(page_texts(path(words[i] + ".pdf")), words[i]);
  }
}

TEST_F(OfficeRoutes, WordDocumentsToPostScript) {
  test::write_rtf(path("memo.rtf"), {"MEMO"});
  ASSERT_TRUE(test::succeeded(doc2eps_ps(d, path("memo.rtf"), path("memo.ps"))));
  const std::string ps = test::get_file(path("memo.ps"));
  // With position 0, rfind can match only at the start, so this is a starts-with test.
  EXPECT_EQ(ps.rfind("%!PS", 0), 0u);
  // Distilled again by the interpreter, the text is still there.
  ASSERT_EQ(test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", path("back.pdf"),
                            path("memo.ps")}),
            0);
  EXPECT_EQ(page_texts(path("back.pdf")), "MEMO");
}

class XpsRoute : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    for (const char* t : {"mutool", "gs", "pdftotext", "compare"})
      if (!test::have_tool(t)) GTEST_MESSAGE_("needs mutool, Ghostscript, poppler-utils and ImageMagick", test::missing_tool_result());
    settings.SetDefault();
    d.pSettings = &settings;
  }
  TMainSettings settings;
  TPavDirect d;
};

// One PostScript source goes through XPS to PDF, and each page is compared with a direct rendering
// of that source. Coordinates are multiples of 3 points, so 36 points fall on pixel 48 at 96 dpi
// and on pixel 36 at 72 dpi.
TEST_F(XpsRoute, XpsPagesKeepTheirLook) {
  // Two pages written as XPS by the interpreter's XPS device, which draws text as filled
  // shapes. Edges lie on whole pixels of both the 96-dpi XPS grid and the 72-dpi check.
  std::ofstream(path("src.ps")) << "%!PS\n<< /PageSize [480 240] >> setpagedevice /Helvetica findfont 36 scalefont setfont\n"
                                   "0 0.4 0.8 setrgbcolor 36 36 324 60 rectfill 0.9 0.7 0 setrgbcolor 396 120 48 0 360 arc fill\n"
                                   "0 setgray 60 150 moveto (NORTH) show showpage\n"
                                   "1 0 0 setrgbcolor 24 24 192 192 rectfill 0 0.6 0 setrgbcolor 336 120 72 0 360 arc fill\n"
                                   "0 setgray 252 24 moveto (SOUTH) show showpage\n";
  ASSERT_EQ(test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=xpswrite",
                            "-sOutputFile=" + path("two pages.xps"), path("src.ps")}),
            0);
  ASSERT_TRUE(test::succeeded(convert_xps_pdf(d, path("two pages.xps"), path("out.pdf"))));
  EXPECT_TRUE(test::qpdf_check(path("out.pdf")));
  EXPECT_EQ(qpdf_pages(path("out.pdf")), 2);
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    const std::string n = std::to_string(page);
    // pdftoppm smooths edges by default, so Ghostscript is told to smooth text and graphics too;
    // otherwise the edges would differ.
    ASSERT_EQ(test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72",
                              "-dFirstPage=" + n, "-dLastPage=" + n, "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                              "-sOutputFile=" + path("want" + n + ".png"), path("src.ps")}),
              0);
    // -singlefile drops the page number pdftoppm would append, so the name is got1.png as the
    // comparison expects.
    ASSERT_EQ(test::run_argv({"pdftoppm", "-r", "72", "-png", "-singlefile", "-f", n, "-l", n, path("out.pdf"),
                              path("got" + n)}),
              0);
    // 30 dB is a root-mean-square difference of about 3% of full scale, some 8 of 255 levels,
    // which leaves room for differently smoothed edges.
    EXPECT_GE(test::magick_metric("PSNR", path("want" + n + ".png"), path("got" + n + ".png")), 30.0);
  }
}

TEST_F(XpsRoute, GarbageXpsFailsWithoutOutput) {
  // One input is a zip with a broken XML part, the other no zip at all. Both aim at out.pdf, so a
  // file left by the first also shows in the second round.
  ASSERT_TRUE(test::write_zip(path("junk.xps"), {{"FixedDocSeq.fdseq", "<not xml"}}));
  test::put_file(path("text.oxps"), "plain text, no package");
  for (const char* name : {"junk.xps", "text.oxps"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(convert_xps_pdf(d, path(name), path("out.pdf")).ok());
    EXPECT_FALSE(fs::exists(path("out.pdf")));
  }
}

}  // namespace
}  // namespace pav
