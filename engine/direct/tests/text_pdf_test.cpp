// Plain text set as PDF pages, read back by pdftotext, pdfinfo and qpdf.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/direct/pav_direct.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/text_pdf.h"
#include "engine/services/tests/pdf_fixture.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// The tool checks run before each test, and missing_tool_result() decides how a missing tool is
// reported.
class TextPdf : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    for (const char* t : {"pdftotext", "pdfinfo", "qpdf"})
      if (!test::have_tool(t)) GTEST_MESSAGE_("needs poppler-utils and qpdf", test::missing_tool_result());
  }
  std::string text_of(const std::string& pdf) { return test::shell_output("pdftotext " + test::quoted(pdf) + " -"); }
  int pages(const std::string& pdf) { return std::atoi(test::shell_output("qpdf --show-npages " + test::quoted(pdf)).c_str()); }
  // The PDF's name is the source's name with .pdf added, so feeds.txt gives feeds.txt.pdf. A gtest
  // ASSERT cannot be used in a function that returns a value, so a failed conversion is recorded
  // here and the path is still returned.
  std::string convert(const std::string& name, const std::string& bytes, const TTextPage& page) {
    test::put_file(path(name), bytes);
    const TResult r = text_file_to_pdf(path(name), path(name + ".pdf"), page);
    EXPECT_TRUE(r.ok()) << r.reason;
    return path(name + ".pdf");
  }
};

TEST(TextPage, JobSettingsGiveThePage) {
  // Paper 0 is 595 x 842 upright and swaps its sides for landscape; paper 1 keeps the default 612
  // x 792. The line height is 1.2 times the font size in whole points, so 9 gives 10.8 and then
  // 11. Size 0 is out of range and leaves the default of 10.
  struct {
    int paper, size;
    bool landscape;
    double w, h, font, line;
  } cases[] = {{0, 10, true, 842, 595, 10, 12}, {0, 10, false, 595, 842, 10, 12}, {1, 9, false, 612, 792, 9, 11},
               {1, 0, false, 612, 792, 10, 12}};
  for (const auto& c : cases) {
    const TTextPage p = text_page_of(c.paper, c.size, c.landscape);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.font_size, c.font);
    EXPECT_EQ(p.line_height, c.line);
  }
}

TEST_F(TextPdf, EncodingsComeBackAsTheSameText) {
  const TTextPage a4 = text_page_of(0, 10, true);
  // The first text is valid UTF-8, the second has single bytes that are not and is read as cp1252,
  // and the third starts with a UTF-16 mark. Its length of 24 is given because it holds zero
  // bytes. The literals are split before "e", which would otherwise be read as another hex digit.
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"utf8.txt", "Gr\xc3\xbc\xc3\x9f" "e 100 \xe2\x82\xac\n"},
               {"ansi.txt", "Gr\xfc\xdf" "e 100 \x80\r\n"},
               {"utf16.txt", std::string("\xff\xfeG\0r\0\xfc\0\xdf\0" "e\0 \0001\0" "0\0" "0\0 \0\xac\x20", 24)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = convert(c.name, c.bytes, a4);
    // The expected text is 16 bytes: ü and ß take two each, the euro sign three. The cut leaves
    // out what pdftotext adds after the line.
    EXPECT_EQ(text_of(pdf).substr(0, 16), "Gr\xc3\xbc\xc3\x9f" "e 100 \xe2\x82\xac\n");
    EXPECT_NE(test::shell_output("pdfinfo " + test::quoted(pdf)).find("842 x 595 pts"), std::string::npos);
  }
}

TEST_F(TextPdf, PagesBreakAtFormFeedsAndWhenFull) {
  const TTextPage a4 = text_page_of(0, 10, true);  // 43 lines of 12 points between the margins
  // The feeds at the start and the end must add no blank page, and the one after the line break
  // must still move THIRD to a new page.
  const std::string feeds = convert("feeds.txt", "\fFIRST\fSECOND\r\n\fTHIRD\n\f", a4);
  EXPECT_EQ(pages(feeds), 3);
  EXPECT_EQ(test::page_texts(feeds), "FIRST|SECOND|THIRD");

  std::string many;
  // 130 lines are three pages of 43 and one line more, so page 4 holds line130 alone.
  for (int i = 1; i <= 130; ++i) many += "line" + std::to_string(i) + "\n";
  const std::string full = convert("many.txt", many, a4);
  EXPECT_EQ(pages(full), 4);
  const std::string last = test::shell_output("pdftotext -f 4 -l 4 " + test::quoted(full) + " -");
  EXPECT_EQ(last.substr(0, 8), "line130\n");

  // A line wider than the page wraps; no character is lost.
  const std::string word(400, 'x');
  // pdftotext gives each wrapped piece as its own line, so the newlines are dropped before the 400
  // + 3 characters are compared.
  std::string back;
  for (char c : text_of(convert("wide.txt", word + "END\n", a4)))
    if (c != '\n') back += c;
  EXPECT_EQ(back.substr(0, 403), word + "END");
}

TEST_F(TextPdf, UnreadableTextFailsWithoutOutput) {
  // Reading fails before any PDF surface is created, so neither the output nor a part of it is
  // begun.
  const TResult r = text_file_to_pdf(path("missing.txt"), path("out.pdf"), {});
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.reason.empty());
  EXPECT_FALSE(fs::exists(path("out.pdf")));
}

}  // namespace
}  // namespace pav
