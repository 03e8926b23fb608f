// In-process PDF page work, judged by qpdf and poppler's pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "engine/services/pdf_pages.h"
#include "engine/services/tests/pdf_fixture.h"
#include "platform/text.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::page_texts;
using test::qpdf_check;
using test::shell_output;

// Runs the PDF page routines on small files made in a test folder and lets outside programs judge
// what they wrote. A test builds its input, calls a routine, then reads the result back through
// sizes() for the geometry and page_texts() for page order and content. The rotating, scaling,
// widening and merging routines answer 0 for success and 1 for failure. pdf_fit_to_paper takes no
// output path and rewrites the file it is given, so its checks look at the same path again
// afterwards.
class PdfPages : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    // The kind of result recorded for a missing program comes from missing_tool_result(), so that
    // policy is changed in the helper and not here.
    if (!test::have_tool("gs") || !test::have_tool("pdfinfo") || !test::have_tool("qpdf"))
      GTEST_MESSAGE_("needs Ghostscript, poppler-utils and qpdf", test::missing_tool_result());
  }
  // "WxH" of each page as pdfinfo reports it, rotation after "@" when not 0, joined by " ".
  static std::string sizes(const std::string& pdf) {
    // With -f and -l pdfinfo prints one numbered size line and one numbered rot line per page,
    // which the patterns below rely on. Pages after 99 would be left out.
    const std::string info = shell_output("pdfinfo -f 1 -l 99 " + test::quoted(pdf));
    std::string r;
    const std::regex size(R"(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)"), rot(R"(Page +\d+ rot: +(\d+))");
    std::vector<std::string> s, t;
    for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator(); ++it)
      s.push_back((*it)[1].str() + "x" + (*it)[2].str());
    for (auto it = std::sregex_iterator(info.begin(), info.end(), rot); it != std::sregex_iterator(); ++it)
      t.push_back((*it)[1].str());
    // Sizes and rotations were collected separately and are paired by index here. The size is the
    // unrotated one, so a portrait page shown landscape reads 612x792@90 and not 792x612.
    for (std::size_t i = 0; i < s.size(); ++i)
      r += (r.empty() ? "" : " ") + s[i] + (i < t.size() && t[i] != "0" ? "@" + t[i] : "");
    return r;
  }
};

TEST_F(PdfPages, RotationModesJudgePagesAsShown) {
  // Portrait, landscape, square, and a portrait page shown landscape by its /Rotate 90.
  const std::string plain = path("plain.pdf"), src = path("src.pdf");
  ASSERT_TRUE(test::make_pdf(plain, {{612, 792, "P"}, {792, 612, "L"}, {600, 600, "S"}, {612, 792, "R"}}));
  // "+90:4" adds 90 degrees to page 4 alone.
  ASSERT_EQ(test::run_argv({"qpdf", plain, "--rotate=+90:4", src}), 0);
  ASSERT_EQ(sizes(src), "612x792 792x612 600x600 612x792@90");
  struct Case {
    int mode;
    const char* want;
  };
  // Modes 1, 2 and 3 add 90, 270 and 180 to the rotation a page already has, modulo 360: page 4
  // goes from 90 to 180 in mode 1 and to 0 in mode 2, where the "@" disappears. Mode 4 turns pages
  // shown landscape by 270 and mode 5 turns pages shown portrait by 90. The square page counts as
  // neither, and page 4 counts as landscape although its box is portrait.
  const Case cases[] = {
      {1, "612x792@90 792x612@90 600x600@90 612x792@180"},
      {2, "612x792@270 792x612@270 600x600@270 612x792"},
      {3, "612x792@180 792x612@180 600x600@180 612x792@270"},
      {4, "612x792 792x612@270 600x600 612x792"},
      {5, "612x792@90 792x612 600x600 612x792@90"},
  };
  for (const Case& c : cases) {
    const std::string out = path("rot" + std::to_string(c.mode) + ".pdf");
    ASSERT_EQ(pdf_rotate_pages(src, out, c.mode), 0) << c.mode;
    EXPECT_TRUE(qpdf_check(out)) << c.mode;
    EXPECT_EQ(sizes(out), c.want) << "mode " << c.mode;
    EXPECT_EQ(page_texts(out), "P|L|S|R") << c.mode;
  }
}

TEST_F(PdfPages, ScaleFitAndPageFacts) {
  const std::string src = path("src.pdf");
  ASSERT_TRUE(test::make_pdf(src, {{612, 792, "ONE"}, {792, 612, "TWO"}}));
  EXPECT_EQ(pdf_page_count(src), 2);
  // The size is the first page's width in millimetres: 612 / 72 * 25.4 = 215.9.
  EXPECT_DOUBLE_EQ(pdf_page_size(src), 215.9);

  const std::string half = path("half.pdf");
  ASSERT_EQ(pdf_scale_pages(src, half, 0.5), 0);
  EXPECT_TRUE(qpdf_check(half));
  EXPECT_EQ(sizes(half), "306x396 396x306");
  EXPECT_EQ(page_texts(half), "ONE|TWO");

  struct Fit {
    const char* code;
    const char* want;
  };
  // Both pages end up on the same paper whatever their own orientation. Code "!4" gives 297 x 210
  // mm, and 279 mm * 72 / 25.4 = 790.866 points for the other two codes.
  for (const Fit& f : {Fit{"!4", "841.89x595.276 841.89x595.276"}, Fit{"10", "790.866x1224.57 790.866x1224.57"},
                       Fit{"11", "790.866x1224.57 790.866x1224.57"}}) {
    const std::string pdf = path(std::string("fit") + (f.code[0] == '!' ? "L" : "") + ".pdf");
    // Codes "10" and "11" share the name fit.pdf, so the copy must be allowed to overwrite.
    // Working on a copy also keeps src intact for the next case and for the byte comparison at the
    // end.
    fs::copy_file(src, pdf, fs::copy_options::overwrite_existing);
    EXPECT_EQ(pdf_fit_to_paper(pdf, f.code, 216, 279, 1.0), 0);
    EXPECT_TRUE(qpdf_check(pdf)) << f.code;
    EXPECT_EQ(sizes(pdf), f.want) << f.code;
    EXPECT_EQ(page_texts(pdf), "ONE|TWO") << f.code;
  }
  // Codes without a paper leave the file as it is.
  const std::string before = platform::read_file_bytes(src);
  EXPECT_EQ(pdf_fit_to_paper(src, "12", 216, 279, 1.0), 0);
  EXPECT_EQ(platform::read_file_bytes(src), before);
}

TEST_F(PdfPages, FitCentresTheContent) {
  // A black square page fitted onto A4 landscape, the drawing as large as the paper: the content
  // keeps its aspect, centred, with equal white margins left and right.
  const std::string ps = path("sq.ps"), pdf = path("sq.pdf");
  // The temporary stream closes at the end of the statement, so gs finds the complete file.
  std::ofstream(ps) << "%!PS\n<< /PageSize [100 100] >> setpagedevice\n0 0 100 100 rectfill showpage\n";
  ASSERT_EQ(test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", pdf, ps}), 0);
  EXPECT_EQ(pdf_fit_to_paper(pdf, "!4", 297, 210, 1.0), 0);
  // pdftoppm at 72 dpi: 842 x 595 pixels; the square is 595 wide, so 123.5 white columns each side.
  ASSERT_EQ(test::run_argv({"pdftoppm", "-r", "72", "-gray", "-singlefile", pdf, path("sq")}), 0);
  const std::string pgm = platform::read_file_bytes(path("sq.pgm"));
  // The header's length is not parsed. The pixels are the last 842 * 595 bytes at one byte each,
  // so their start is counted back from the end, which holds only while the image has exactly this
  // size.
  const std::size_t data = pgm.size() - 842u * 595u;
  auto px = [&](int x, int y) { return static_cast<unsigned char>(pgm[data + static_cast<std::size_t>(y) * 842 + x]); };
  // Row 297 is the middle one. The square covers columns 123.5 to 718.5, so 100 and 740 must be
  // white while 130 and 710 must be black.
  EXPECT_EQ(px(100, 297), 255);
  EXPECT_EQ(px(130, 297), 0);
  EXPECT_EQ(px(710, 297), 0);
  EXPECT_EQ(px(740, 297), 255);
}

TEST_F(PdfPages, ThinLinesAreWidened) {
  // Content with thin and thick widths, and a graphics state that sets a thin one.
  const std::string content = "0.05 w 0 0 m 50 50 l S 1.5 w 0 50 m 50 0 l S /G1 gs 10 10 m 20 20 l S\n";
  // The file has no cross-reference table, so a reader must find the objects by scanning. The
  // stream length is computed, which lets the content above be edited freely.
  const std::string raw = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                          "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                          "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
                          "/Resources << /ExtGState << /G1 << /LW 0.1 >> >> >> >> endobj\n"
                          "4 0 obj << /Length " +
                          std::to_string(content.size()) + " >> stream\n" + content +
                          "endstream endobj\ntrailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
  const std::string src = path("thin.pdf"), out = path("thick.pdf"), qdf = path("thick.qdf");
  std::ofstream(src, std::ios::binary) << raw;
  // With the argument 3 both thin widths, 0.05 and 0.1, must become 0.3, while 1.5 stays as it is.
  ASSERT_EQ(pdf_thin_lines(src, out, 3), 0);
  EXPECT_TRUE(qpdf_check(out));
  // QDF form writes the streams uncompressed, and disabling object streams keeps the dictionaries
  // as plain text. Without both, the text searches below could miss what is there.
  ASSERT_EQ(test::run_argv({"qpdf", "--qdf", "--object-streams=disable", out, qdf}), 0);
  const std::string text = platform::read_file_bytes(qdf);
  EXPECT_NE(text.find("0.3 w 0 0 m"), std::string::npos) << text;
  EXPECT_NE(text.find("1.5 w"), std::string::npos);
  EXPECT_EQ(text.find("0.05 w"), std::string::npos);
  EXPECT_NE(text.find("/LW 0.3"), std::string::npos);
  EXPECT_EQ(text.find("/LW 0.1"), std::string::npos);
}

TEST_F(PdfPages, MergesTakeNameOrderAndReportOnlyTheirOwnOutput) {
  const fs::path folder = root / "pages";
  fs::create_directories(folder);
  // Only "page9" has a '9' at index 4, so it alone gets the upper-case extension and shows that
  // case does not matter. Each page carries its file's name as text, which makes the merge order
  // readable.
  for (const char* n : {"page10", "page9", "page1", "merged"})
    ASSERT_TRUE(test::make_pdf(folder / (std::string(n) + (n[4] == '9' ? ".PDF" : ".pdf")), {{612, 792, n}}));
  std::ofstream(folder / "notes.txt") << "not a pdf";
  const std::string out = path("all.pdf");
  ASSERT_EQ(merge_pdf_folder_stepwise(folder.string() + "/", out), 0);
  EXPECT_TRUE(qpdf_check(out));
  // Names sort as text, so page10 comes before page9. The stepwise merge leaves merged.pdf out,
  // whereas merge_pdf_folder below takes it in as an ordinary page.
  EXPECT_EQ(page_texts(out), "page1|page10|page9");
  ASSERT_EQ(merge_pdf_folder(folder.string() + "/", out), 0);
  EXPECT_EQ(page_texts(out), "merged|page1|page10|page9");

  // A folder whose only PDF is broken: the stale output stays and the call reports 1.
  const fs::path broken = root / "broken";
  fs::create_directories(broken);
  std::ofstream(broken / "a.pdf") << "%PDF-1.4 garbage";
  EXPECT_EQ(merge_pdf_folder_stepwise(broken.string() + "/", out), 1);
  EXPECT_EQ(page_texts(out), "merged|page1|page10|page9");
  EXPECT_EQ(merge_pdf_folder(path("nowhere/"), out), 1);
}

TEST_F(PdfPages, BrokenFilesGiveTheFailureResult) {
  const std::string bad = path("bad.pdf"), out = path("out.pdf");
  std::ofstream(bad, std::ios::binary) << "%PDF-1.7\n" << std::string(5000, '\xAB');
  EXPECT_EQ(pdf_page_count(bad), 0);
  EXPECT_EQ(pdf_page_size(bad), 0);
  EXPECT_EQ(pdf_rotate_pages(bad, out, 1), 1);
  EXPECT_EQ(pdf_scale_pages(bad, out, 2), 1);
  EXPECT_EQ(pdf_thin_lines(bad, out, 3), 1);
  EXPECT_FALSE(extract_pdf_pages(bad, out, 1, 1));
  EXPECT_FALSE(fs::exists(out));
  const std::string before = platform::read_file_bytes(bad);
  // Unlike the routines above, the fit answers 0 for a file it cannot read, so its result does not
  // tell a caller whether anything was changed.
  EXPECT_EQ(pdf_fit_to_paper(bad, "4", 210, 297, 1), 0);
  EXPECT_EQ(platform::read_file_bytes(bad), before);
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

}  // namespace
}  // namespace pav
