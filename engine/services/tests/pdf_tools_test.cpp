// Interpreter routines (always safe mode, names as single arguments), the blank-page test and
// blank removal, judged by pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/tests/pdf_fixture.h"
#include "imagecore/container/bitmap.h"
#include "platform/text.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::page_texts;

// Checks the routines that drive the PostScript interpreter, the blank-page score and the cutting
// of embedded documents out of other files. The command line and page list are tested as plain
// values without running anything, and the score is tested on bitmaps in memory. The fixture tests
// then run whole conversions in a test folder and read the results back with qpdf and poppler.
// Blank removal builds on the score and changes the given file in place, or deletes it when no
// page remains.
class PdfTools : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    if (!test::have_tool("gs") || !test::have_tool("pdftotext") || !test::have_tool("qpdf"))
      GTEST_MESSAGE_("needs Ghostscript, poppler-utils and qpdf", test::missing_tool_result());
  }
};

TEST(PsInterpreter, AlwaysSafeModeAndTheInputLast) {
  TPsRun run;
  run.device = "tiff24nc";
  run.resolution = 150;
  run.output = "/tmp/out_%05d.tif";
  // Both options that would undo safe mode must be dropped from the caller's list, while the
  // harmless -dEPSCrop is passed on.
  run.options = {"-dNOSAFER", "-dEPSCrop", "-dDELAYSAFER"};
  run.input = "-dangerous.ps";
  ToolCommand c = ps_interpreter_command(run);
  EXPECT_EQ(c.program, "pdfpsai.exe");
  // "--" makes the interpreter take the next argument as the file name, so an input that begins
  // with "-" is not read as an option. It must therefore stay directly before the input, at the
  // end.
  const std::vector<std::string> want = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiff24nc", "-r150", "-dEPSCrop",
                                         "-sOutputFile=/tmp/out_%05d.tif", "--", "-dangerous.ps"};
  EXPECT_EQ(c.args, want);
  run.output = "|rm -rf ~";
  // Index 6 is the output argument in the order checked above. Ghostscript treats an output name
  // beginning with "|" as a command to pipe into, and the "./" in front turns it into a plain file
  // name.
  EXPECT_EQ(ps_interpreter_command(run).args[6], "-sOutputFile=./|rm -rf ~");
}

// A range is written for three or more rising neighbours: 3,4,5 becomes 3-5, but 9,10 stays a
// pair. Falling pages are listed one by one, because their order must be kept, and an empty list
// gives an empty string.
TEST(PsInterpreter, PageListsWriteRunsAsRanges) {
  const struct {
    std::vector<int> pages;
    const char* list;
  } cases[] = {{{}, ""}, {{7}, "7"}, {{1, 2}, "1,2"}, {{1, 2, 3}, "1-3"}, {{1, 3, 4, 5, 9, 10}, "1,3-5,9,10"},
               {{5, 4, 3}, "5,4,3"}};
  for (const auto& c : cases) EXPECT_EQ(ps_page_list(c.pages), c.list);
  std::vector<int> all(10000);
  for (int i = 0; i < 10000; ++i) all[i] = i + 1;
  EXPECT_EQ(ps_page_list(all), "1-10000");
}

TEST(BlankPages, ScoresOfTheRarerShade) {
  struct Case {
    int black;  // black pixels of 10000
    int score;
  };
  // The score depends on the rarer shade, so an all-black page scores 100 just like an all-white
  // one. It falls quickly and can go below zero: 1% black gives 27 and 2% gives -34.
  for (const Case c : {Case{0, 100}, Case{100, 27}, Case{200, -34}, Case{10000, 100}}) {
    TPxBitmap page(100, 100, px24RGB);
    for (int y = 0; y < 100; ++y) {
      auto* row = reinterpret_cast<TRGB*>(page.GetScanLine(y));
      // Fills the first c.black pixels in reading order, so 200 blackens exactly rows 0 and 1.
      for (int x = 0; x < 100; ++x) row[x] = y * 100 + x < c.black ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
    }
    const double pb = c.black / 100.0;
    EXPECT_EQ(blank_score(pb, 100 - pb), c.score) << c.black;
    // The threshold is inclusive: a page that scores 27 is blank at 27 and no longer at 28.
    EXPECT_TRUE(is_blank_page(page, c.score)) << c.black;
    EXPECT_FALSE(is_blank_page(page, c.score + 1)) << c.black;
    // The test leaves the page as it was.
    EXPECT_EQ(page.GetPixelFormat(), px24RGB);
    const std::uint8_t v = c.black == 10000 ? 0 : 255;
    EXPECT_EQ(page.GetPixels_px24RGB(99, 99), (TRGB{v, v, v}));
  }
  // A bitmap without pixels is never called blank, even at a threshold that the other pages here
  // would pass.
  TPxBitmap empty;
  EXPECT_FALSE(is_blank_page(empty, -1000));
}

TEST_F(PdfTools, BlankRemovalKeepsTheOtherPagesInOrder) {
  const std::string pdf = path("five.pdf");
  ASSERT_TRUE(test::make_pdf(pdf, {{612, 792, "ONE"}, {612, 792, ""}, {612, 792, "THREE"}, {612, 792, ""}, {612, 792, "FIVE"}}));
  EXPECT_FALSE(pdf_page_is_blank(pdf, 100));
  EXPECT_EQ(pdf_page_count_by_render(pdf), 5);
  // At threshold 100 only pages scoring 100 go, as a page of a single shade does.
  remove_blank_pdf_pages(pdf, 100);
  EXPECT_TRUE(test::qpdf_check(pdf));
  EXPECT_EQ(pdf_page_count(pdf), 3);
  EXPECT_EQ(page_texts(pdf), "ONE|THREE|FIVE");

  const std::string blank = path("blank.pdf");
  ASSERT_TRUE(test::make_pdf(blank, {{612, 792, ""}, {300, 300, ""}}));
  EXPECT_TRUE(pdf_page_is_blank(blank, 100));
  remove_blank_pdf_pages(blank, 100);
  // When every page is blank the file itself is removed, so callers must expect the path to be
  // gone.
  EXPECT_FALSE(fs::exists(blank));
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

TEST_F(PdfTools, BlankRemovalLeavesTheFileWhenNothingCanBeJudged) {
  const std::string broken = path("broken.pdf");
  // The catalog names no page tree, so there is no page to render or judge.
  std::ofstream(broken, std::ios::binary) << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";
  const std::string before = platform::read_file_bytes(broken);
  remove_blank_pdf_pages(broken, 100);
  EXPECT_EQ(platform::read_file_bytes(broken), before);

  // Without the interpreter every page stays, the file byte for byte.
  const std::string pdf = path("two.pdf");
  ASSERT_TRUE(test::make_pdf(pdf, {{612, 792, "ONE"}, {612, 792, ""}}));
  const std::string kept = platform::read_file_bytes(pdf);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The folder is empty, so no program can be found by name. Only EXPECT checks stand between here
  // and the restoring call, because an ASSERT would return early and leave this PATH to later
  // tests.
  setenv("PATH", (root / "tmp").c_str(), 1);
  remove_blank_pdf_pages(pdf, 100);
  // Without the interpreter the count falls back to 1, although the file has two pages.
  EXPECT_EQ(pdf_page_count_by_render(pdf), 1);
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(platform::read_file_bytes(pdf), kept);
}

TEST_F(PdfTools, PaperSizesAndPointFits) {
  const std::string src = path("src.pdf");
  ASSERT_TRUE(test::make_pdf(src, {{612, 792, "ONE"}, {792, 612, "TWO"}}));
  struct Case {
    int code;
    const char* size;
  };
  // Code 12 names no paper: the pages take the interpreter's default one, whatever it is here.
  for (const Case c : {Case{4, "595 x 842"}, Case{9, "612 x 1008"}, Case{12, ""}}) {
    const std::string out = path("paper" + std::to_string(c.code) + ".pdf");
    ASSERT_EQ(pdf_set_paper_size(src, out, c.code), 0) << c.code;
    EXPECT_TRUE(test::qpdf_check(out));
    if (*c.size)
      EXPECT_TRUE(std::regex_search(test::shell_output("pdfinfo " + out), std::regex(std::string("size: +") + c.size + " pts")))
          << c.code;
    EXPECT_EQ(page_texts(out), "ONE|TWO");
  }
  const std::string pts = path("pts.pdf");
  ASSERT_EQ(pdf_fit_to_points(src, pts, 300, 200), 0);
  EXPECT_TRUE(std::regex_search(test::shell_output("pdfinfo " + pts), std::regex("size: +300 x 200 pts")));
  // The output of the successful call above still exists at this point. A failed fit removes it,
  // so no stale result can be taken for a new one.
  EXPECT_EQ(pdf_fit_to_points(path("none.pdf"), pts, 300, 200), 1);
  EXPECT_FALSE(fs::exists(pts));
}

TEST_F(PdfTools, PostScriptToPdfVersionsAndHostileNames) {
  // Blanks, quotes, ";", "$(...)" and a leading "-" reach the interpreter as one name.
  const std::string name = path("-a b'\";$(touch hit).ps");
  std::ofstream(name) << "%!PS\n/Helvetica findfont 30 scalefont setfont 100 400 moveto (HELLO) show showpage\n";
  ASSERT_TRUE(fs::exists(name));
  for (const char* v : {"1.2", "1.3", "1.4", "1.5"}) {
    const std::string out = path(std::string("out ") + v + ".pdf");
    ASSERT_EQ(ps_to_pdf(name, out, v), 0) << v;
    EXPECT_TRUE(test::qpdf_check(out));
    // The newline in the pattern ends the version, so a longer number would not match.
    EXPECT_TRUE(std::regex_search(test::shell_output("pdfinfo " + test::quoted(out)),
                                  std::regex(std::string("PDF version: +") + v + "\n")))
        << v;
    EXPECT_EQ(page_texts(out), "HELLO");
  }
  // A command run from the name would create the file in its working directory, so both the test
  // folder and the current one are checked.
  EXPECT_FALSE(fs::exists(path("hit")));
  EXPECT_FALSE(fs::exists("hit"));
}

TEST_F(PdfTools, HostilePostScriptGetsNothingDone) {
  // A document that reads a system file onto its page and writes a file of its own.
  const std::string ps = path("evil.ps"), out = path("evil.pdf"), planted = path("planted.txt");
  // Each "stopped" catches the error of a refused file operation, so the program carries on to the
  // next attempt and to showpage.
  std::ofstream(ps) << "%!PS\n/Helvetica findfont 12 scalefont setfont 20 400 moveto\n"
                    << "{ (/etc/passwd) (r) file 200 string readline pop show } stopped pop\n"
                    << "{ (" << planted << ") (w) file dup (owned) writestring closefile } stopped pop\n"
                    << "(DONE) show showpage\n";
  // The result is ignored on purpose: the interpreter may fail or make a page, and both are
  // accepted as long as the checks below hold.
  ps_to_pdf(ps, out, "1.4");
  EXPECT_FALSE(fs::exists(planted));
  if (fs::exists(out)) EXPECT_EQ(test::shell_output("pdftotext " + out + " - | grep -c root"), "0\n");
}

TEST_F(PdfTools, SignatureCutsStopAtTheEnd) {
  auto file = [&](const std::string& n, const std::string& bytes) {
    std::ofstream(path(n), std::ios::binary) << bytes;
    return path(n);
  };
  const std::string pdf = "%PDF-1.4 body %%EOF\n";
  // The cut runs from "%PDF-" through "%%EOF"; the bytes around it and the newline after the end
  // mark are dropped.
  EXPECT_EQ(extract_pdf_part(file("a.dcm", "DICM junk " + pdf + "\x01\x02 trailing DICOM data"), path("a.pdf")), 0);
  EXPECT_EQ(platform::read_file_bytes(path("a.pdf")), "%PDF-1.4 body %%EOF");
  EXPECT_EQ(extract_pdf_part(file("b.pdf", pdf), path("b.out")), 0);
  EXPECT_EQ(platform::read_file_bytes(path("b.out")), "%PDF-1.4 body %%EOF");
  // A start mark with no end mark after it gives 1 and no file.
  EXPECT_EQ(extract_pdf_part(file("c.bin", "abc%PDF-"), path("c.out")), 1);
  EXPECT_FALSE(fs::exists(path("c.out")));
  // This cut needs no end mark and runs to the end of the file, so a signature in the last eight
  // bytes is still copied.
  EXPECT_EQ(extract_ole_part(file("d.bin", "xx\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), path("d.out")), 0);
  EXPECT_EQ(platform::read_file_bytes(path("d.out")), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  EXPECT_EQ(extract_srcdocid_part(file("e.bin", "..srcdocid=7"), path("e.out")), 0);
  EXPECT_EQ(platform::read_file_bytes(path("e.out")), "srcdocid=7");
  // A source that cannot be opened throws instead of returning 1, so callers must handle both ways
  // of failing.
  EXPECT_ANY_THROW(extract_pdf_part(path("missing.bin"), path("f.out")));
}

}  // namespace
}  // namespace pav
