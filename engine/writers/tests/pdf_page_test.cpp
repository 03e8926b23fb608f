// One page of a PDF as its own file: the page asked for (a page's width names it), in the colour
// space the job's PDF or EPS setting chooses, and nothing for a page the document lacks.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/services/temp_names.h"
#include "engine/writers/pdf_writers.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "settings/main_settings.h"
#include "tests/support/magick_checks.h"
#include "tests/support/tool_skip.h"

namespace pav::testing {
namespace {

TEST(PdfPage, TakesTheAskedPageInTheChosenColourSpace) {
  if (!HaveTool("gs") || !HaveTool("qpdf") || !HaveTool("pdfinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs gs, qpdf, pdfinfo";
  TempDir dir;
  set_engine_temp_folder(dir / "");
  const std::string ps = dir / "three.ps", pdf = dir / "three.pdf";
  // Page i is 100 + 10 * i points wide, so page 2 measures 120 x 200. The fill is set in RGB,
  // which shows as an rg operator in the page and as k once converted to CMYK.
  std::ofstream(ps) << "%!PS\n1 1 3 { /i exch def << /PageSize [100 10 i mul add 200] >> setpagedevice\n"
                       "0.2 0.6 0.9 setrgbcolor 10 10 50 50 rectfill showpage } for\n";
  ASSERT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}), 0);
  TMainSettings s;
  s.SetDefault();
  TPavConvert c;
  c.pSettings = &s;
  struct Row {
    bool eps;
    bool cmyk;
    int page;
    const char* width;  // "" : no page
    const char* colour_operator;
  } rows[] = {
      {false, false, 2, "120", " rg"}, {false, true, 3, "130", " k"}, {true, true, 1, "110", " k"},
      {true, false, 1, "110", " rg"},  {false, false, 4, "", ""},      {true, false, 0, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.page) + (r.eps ? " eps" : " pdf") + (r.cmyk ? " cmyk" : ""));
    // Only the setting that belongs to the route under test is switched on, so a route that read
    // the other one would give the wrong operator.
    s.pdf_cmyk = !r.eps && r.cmyk;
    s.eps_cmyk = r.eps && r.cmyk;
    const std::string out = dir / "page.pdf";
    const int rc = r.eps ? pdf_page_for_eps(c, pdf, out, r.page) : pdf_page(c, pdf, out, r.page);
    if (!*r.width) {
      // Every row uses the same output name, and earlier rows have written it, so a page that does
      // not exist must also leave no old file behind.
      EXPECT_EQ(rc, 1);
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(RunTool({"qpdf", "--check", out}), 0);
    const std::string info = pav::test::shell_output("pdfinfo '" + out + "'");
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Page size:       ") + r.width + " x 200"), std::string::npos) << info;
    const std::string qdf = dir / "qdf.pdf";
    // The QDF form has its streams uncompressed, which lets the colour operator be found by a
    // plain text search.
    ASSERT_EQ(RunTool({"qpdf", "--qdf", "--object-streams=disable", out, qdf}), 0);
    const std::vector<uint8_t> b = ReadFile(qdf);
    EXPECT_NE(std::string(b.begin(), b.end()).find(r.colour_operator), std::string::npos);
  }
  // The temp folder is set for the whole process, so it is put back before the directory goes away
  // with dir.
  set_engine_temp_folder("");
}

}  // namespace
}  // namespace pav::testing
