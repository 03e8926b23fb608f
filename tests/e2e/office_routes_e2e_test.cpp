// Office documents and XPS pages to PDF as a user meets them: a job through the built
// pavengine8, the PDFs read back by qpdf and poppler's tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/direct/tests/office_fixtures.h"
#include "engine/services/tests/pdf_fixture.h"
#include "tests/support/zip_file.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"

namespace office_routes_e2e_test {

namespace fs = std::filesystem;
using pav::test::have_program;
using pav::test::program_output;

// Each test writes small documents into root/in, runs them through one job and inspects the PDFs
// in root/out by page count, page size, text or colour. Where a test includes a damaged input, it
// goes into the same job as the good ones, which shows that one failure does not stop the rest.
// The settings start from base() and gain the options of the route under test. SetUp checks the
// tools common to all tests; routes with further needs check for those themselves.
class OfficeRoutesJob : public pav::test::EngineJobTest {
 protected:
  void SetUp() override {
    for (const char* t : {"soffice", "mutool", "gs", "qpdf", "pdftotext", "pdfinfo"})
      if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
    EngineJobTest::SetUp();
  }
  // Keeping the pages' own size is what lets the tests expect exact measures, such as 480 x 240
  // points for the XPS and 144 x 72 for the DjVu page. Each call returns a fresh copy that a test
  // may change.
  pav::TMainSettings base() {
    pav::TMainSettings s = job_settings("pdf");
    s.orig_dest_ext = "pdf";
    s.pdf_paper = 12;  // the pages keep their own size
    return s;
  }
  std::string in(const std::string& name) const { return (root / "in" / name).string(); }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  // Empty output from qpdf becomes -1, which no expected count can equal. Otherwise atoi reads the
  // number and stops at the line end.
  int pages(const fs::path& pdf) {
    const std::string n = program_output({"qpdf", "--show-npages", pdf.string()}, root);
    return n.empty() ? -1 : std::atoi(n.c_str());
  }
};

TEST_F(OfficeRoutesJob, WordDocumentsBecomePdfPages) {
  // Each string given to the writer is expected on a page of its own, and page_texts joins the
  // pages with a bar, hence "INTRODUCTION|SUMMARY" and a count of 2.
  ASSERT_TRUE(pav::test::write_docx(in("report.docx"), {"INTRODUCTION", "SUMMARY"}));
  pav::test::write_rtf(in("two pages.rtf"), {"FIRSTPAGE", "SECONDPAGE"});
  // DOCX content under a .doc name: the job has to cope with an extension that does not match the
  // content.
  ASSERT_TRUE(pav::test::write_docx(in("renamed.doc"), {"MISNAMED"}));
  // Cut short: no PDF, the other files still convert.
  ASSERT_TRUE(pav::test::write_docx(root / "whole.docx", {"WORDS"}));
  const std::string whole = pav::test::get_file(root / "whole.docx");
  // A DOCX is a ZIP archive with its directory at the end, so keeping only the first half loses
  // the list of members.
  pav::test::put_file(in("cut.docx"), whole.substr(0, whole.size() / 2));

  const std::string log = run_job(base(), {in("report.docx"), in("two pages.rtf"), in("renamed.doc"), in("cut.docx")}, 300000);
  struct {
    const char* pdf;
    int pages;
    const char* text;
  } cases[] = {{"report.pdf", 2, "INTRODUCTION|SUMMARY"},
               {"two pages.pdf", 2, "FIRSTPAGE|SECONDPAGE"},
               {"renamed.pdf", 1, "MISNAMED"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdf);
    ASSERT_TRUE(fs::exists(out(c.pdf))) << log;
    EXPECT_TRUE(pav::test::qpdf_check(out(c.pdf).string()));
    EXPECT_EQ(pages(out(c.pdf)), c.pages);
    EXPECT_EQ(pav::test::page_texts(out(c.pdf).string()), c.text);
  }
  EXPECT_FALSE(fs::exists(out("cut.pdf")));
  const std::string cut = pav::test::log_entry(log, in("cut.docx"));
  EXPECT_NE(cut.find("_fail"), std::string::npos) << cut;
}

TEST_F(OfficeRoutesJob, XpsBecomesPdf) {
  // The interpreter's XPS device draws text as filled shapes: the check is the page itself.
  const std::string ps = (root / "page.ps").string();
  // The two rectangles lie side by side: page 1 fills x from 48 to 240 in blue, page 2 fills x
  // from 240 to 432 in red, both with y from 48 to 144. A point inside the first is therefore
  // blank on the second page.
  pav::test::put_file(ps, "%!PS\n<< /PageSize [480 240] >> setpagedevice 0 0 1 setrgbcolor 48 48 192 96 rectfill showpage\n"
                          "1 0 0 setrgbcolor 240 48 192 96 rectfill showpage\n");
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=xpswrite",
                                 "-sOutputFile=" + in("pages.xps"), ps}),
            0);
  // Starts with the ZIP signature that an XPS file has, but no archive follows, so a look at the
  // first bytes is not enough to reject it.
  pav::test::put_file(in("broken.xps"), "PK\x03\x04 not really");
  const std::string log = run_job(base(), {in("pages.xps"), in("broken.xps")});
  const fs::path pdf = out("pages.pdf");
  ASSERT_TRUE(fs::exists(pdf)) << log;
  EXPECT_TRUE(pav::test::qpdf_check(pdf.string()));
  EXPECT_EQ(pages(pdf), 2);
  EXPECT_NE(program_output({"pdfinfo", pdf.string()}, root).find("480 x 240 pts"), std::string::npos);
  // Page 1's rectangle is blue where page 2 is white (pages drawn by poppler, read by ImageMagick).
  std::string colours;
  for (const char* n : {"1", "2"}) {
    const std::string png = (root / (std::string("page") + n)).string();
    // -singlefile makes pdftoppm write exactly png + ".png" without adding a page number, which is
    // the name read next.
    ASSERT_EQ(pav::test::run_argv({"pdftoppm", "-r", "24", "-png", "-singlefile", "-f", n, "-l", n, pdf.string(), png}), 0);
    // At 24 dpi a pixel covers 3 points. Pixel 40,48 is thus about 120 points from the left and
    // 144 from the top, or y = 96 counted from the bottom of the 240 point page: inside the blue
    // rectangle and left of the red one.
    colours += program_output({"convert", png + ".png", "-crop", "1x1+40+48", "+repage", "-format",
                               "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)];", "info:"},
                              root);
  }
  EXPECT_EQ(colours, "0,0,255;255,255,255;");
  EXPECT_FALSE(fs::exists(out("broken.pdf")));
}


TEST_F(OfficeRoutesJob, TextAndListingsBecomePdf) {
  // Western text without a mark, and a listing whose first line is a form feed.
  pav::test::put_file(in("notes.txt"), "Caf\xe9 cr\xe8me \x80 5\r\nsecond line\r\n");
  // The opening form feed must not produce an empty first page. Only the second one separates
  // pages, so two are expected, TOTALS and PAGE2.
  pav::test::put_file(in("report.prt"), "\f\r\nTOTALS\r\n\fPAGE2\r\n");
  // A WordPerfect 5 document: the file header, then the text with a hard return.
  if (!have_program("wpd2text")) PAV_SKIP_WITHOUT_TOOL() << "needs wpd2text";
  // The length 12 is given because the literal contains zero bytes; without it the string would
  // end after the first five. Four more zeros bring the part before the text to 16 bytes.
  pav::test::put_file(in("letter.wpd"), std::string("\xffWPC\x10\0\0\0\x01\x0a\0\x01", 12) + std::string(4, '\0') +
                                            "Dear PICTAVO reader\x0aWORDPERFECT text");
  pav::test::put_file(in("junk.wpd"), "not a word processor file at all\r\n");
  pav::TMainSettings s = base();
  s.txt_paper = 0;
  s.txt_font_size = 10;
  // Landscape puts the longer side first, hence the 842 x 595 points expected for notes.pdf.
  s.txt_landscape = 1;
  const std::string log = run_job(s, {in("notes.txt"), in("report.prt"), in("letter.wpd"), in("junk.wpd")});
  ASSERT_TRUE(fs::exists(out("notes.pdf"))) << log;
  ASSERT_TRUE(fs::exists(out("report.pdf"))) << log;
  EXPECT_NE(program_output({"pdfinfo", out("notes.pdf").string()}, root).find("842 x 595 pts"), std::string::npos);
  const std::string text = program_output({"pdftotext", out("notes.pdf").string(), "-"}, root);
  // The single bytes e9, e8 and 80 are é, è and the euro sign in Windows-1252, and have to come
  // back as UTF-8. rfind with position 0 tests the beginning only, so whatever pdftotext adds
  // after the last line is ignored.
  EXPECT_EQ(text.rfind("Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac 5\nsecond line\n", 0), 0u) << text;
  EXPECT_EQ(pages(out("report.pdf")), 2);
  EXPECT_EQ(pav::test::page_texts(out("report.pdf").string()), "TOTALS|PAGE2");
  ASSERT_TRUE(fs::exists(out("letter.pdf"))) << log;
  EXPECT_EQ(program_output({"pdftotext", out("letter.pdf").string(), "-"}, root).rfind("Dear PICTAVO reader\nWORDPERFECT text\n", 0), 0u);
  EXPECT_FALSE(fs::exists(out("junk.pdf")));
  // Plain text under a .wpd name has to be reported as a failure and not turned into a PDF of its
  // text.
  EXPECT_NE(pav::test::log_entry(log, in("junk.wpd")).find("_fail"), std::string::npos);
}

TEST_F(OfficeRoutesJob, ScannedPagesBecomeSearchable) {
  if (!have_program("tesseract") || !have_program("pdffonts")) PAV_SKIP_WITHOUT_TOOL() << "needs tesseract and pdffonts";
  const std::string ps = (root / "scan.ps").string();
  // The source holds real text in a real font, not a picture of it. Finding the words in the
  // result would therefore prove little without the font checks at the end.
  pav::test::put_file(ps, "%!PS\n/Helvetica-Bold findfont 60 scalefont setfont\n"
                          "<< /PageSize [600 300] >> setpagedevice 60 120 moveto (PICTAVO) show showpage\n"
                          "<< /PageSize [600 300] >> setpagedevice 60 120 moveto (SEARCH) show showpage\n");
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", in("scan.pdf"), ps}), 0);
  pav::TMainSettings s = base();
  s.create_searchable_pdf = true;
  s.searchable_pdf_lang = "eng";
  s.adobe_res = 150;
  const std::string log = run_job(s, {in("scan.pdf")});
  const fs::path pdf = out("scan.pdf");
  ASSERT_TRUE(fs::exists(pdf)) << log;
  EXPECT_EQ(pages(pdf), 2);
  EXPECT_EQ(pav::test::page_texts(pdf.string()), "PICTAVO|SEARCH");
  // The words are the recogniser's invisible text, not the source's font.
  const std::string fonts = program_output({"pdffonts", pdf.string()}, root);
  // GlyphLessFont is the font tesseract uses for its invisible text layer, so its presence shows
  // that the words were recognised.
  EXPECT_NE(fonts.find("GlyphLessFont"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("Helvetica"), std::string::npos) << fonts;
  // Ghostscript usually puts NimbusSans in place of Helvetica, so the source's text could survive
  // under either name, and both have to be absent.
  EXPECT_EQ(fonts.find("NimbusSans"), std::string::npos) << fonts;
}

TEST_F(OfficeRoutesJob, ComicBooksAndDjvuBecomePdf) {
  if (!have_program("c44") || !have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs DjVuLibre and ImageMagick";
  pav::test::ZipMembers pictures;
  // The widths are deliberately out of order: the archive lists 900, 300, 600, so pages that
  // simply followed the archive would fail the order check below.
  for (int w : {900, 300, 600}) {
    const std::string p = (root / (std::to_string(w) + ".png")).string();
    ASSERT_EQ(pav::test::run_argv({"convert", "-size", std::to_string(w) + "x300", "xc:orange", p}), 0);
    pictures.push_back({"pages/" + std::to_string(w) + ".png", pav::test::get_file(p)});
  }
  ASSERT_TRUE(pav::test::write_zip(in("book.cbz"), pictures));
  const std::string ppm = (root / "page.ppm").string();
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "300x150", "xc:teal", ppm}), 0);
  // 300 x 150 pixels at 150 dpi are 2 x 1 inches, which gives the 144 x 72 points checked at the
  // end.
  ASSERT_EQ(pav::test::run_argv({"c44", "-dpi", "150", ppm, in("scan.djvu")}), 0);
  pav::TMainSettings s = base();
  const std::string log = run_job(s, {in("book.cbz"), in("scan.djvu")});
  ASSERT_TRUE(fs::exists(out("book.pdf"))) << log;
  ASSERT_TRUE(fs::exists(out("scan.pdf"))) << log;
  // Pages by member path: 300, 600, 900 pixels wide at 300 dpi.
  const std::string info = program_output({"pdfinfo", "-f", "1", "-l", "3", out("book.pdf").string()}, root);
  // At 300 dpi, 300 pixels are one inch or 72 points, so the widths become 72, 144 and 216. The
  // leading space keeps a longer number with the same last digits from matching, and rising
  // positions in the text prove the page order.
  const std::size_t p1 = info.find(" 72 x 72 pts"), p2 = info.find(" 144 x 72 pts"), p3 = info.find(" 216 x 72 pts");
  EXPECT_TRUE(p1 != std::string::npos && p2 != std::string::npos && p3 != std::string::npos && p1 < p2 && p2 < p3) << info;
  // A comic book's pages are stored as JPEG.
  const std::string list = program_output({"pdfimages", "-list", out("book.pdf").string()}, root);
  // pdfimages prints two heading lines and then one line for each image, so three pages with one
  // image apiece make five.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2 + 3) << list;
  std::size_t jpegs = 0;
  // Stepping at forward by one after each hit keeps find from returning the same place for ever.
  for (std::size_t at = 0; (at = list.find(" jpeg ", at)) != std::string::npos; ++at) ++jpegs;
  EXPECT_EQ(jpegs, 3u) << list;
  EXPECT_NE(program_output({"pdfinfo", out("scan.pdf").string()}, root).find("144 x 72 pts"), std::string::npos);
}

}  // namespace office_routes_e2e_test
