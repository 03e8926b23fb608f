// Small drawings drawn as PDF in the process, against the renderer program on the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/services/svg_render.h"
#include "tests/support/on_path.h"
#include "tests/support/run_argv.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace svg_pdf_test {

namespace fs = std::filesystem;

// Writes small drawings into a temporary folder of the test's own and has them turned into PDF
// inside the test process. An accepted drawing must match the PDF of rsvg-convert in page size and
// in each pixel. A refused one must give false and leave no file behind.
class SvgToPdf : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::unique_temp_dir("pav_svgpdf"); }
  // The error code overload keeps a failed removal from throwing out of the clean-up.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The unnamed stream is closed at the end of its statement, so the text is on disk before the
  // path is handed out.
  fs::path put(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  fs::path dir;
};

// Size and view box agree, so one drawing unit is one point on the page.
constexpr const char* kDrawing =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300pt\" height=\"150pt\" "
    "viewBox=\"0 0 300 150\">\n<rect x=\"0\" y=\"0\" width=\"300\" height=\"150\" fill=\"#ffffff\"/>\n"
    "<path d=\"M 10 140 L 290 10\" stroke=\"#c00000\" stroke-width=\"3\" fill=\"none\"/>\n"
    "<circle cx=\"150\" cy=\"75\" r=\"40\" stroke=\"#000000\" stroke-width=\"2\" fill=\"#2080ff\"/>\n</svg>\n";

TEST_F(SvgToPdf, SmallDrawingIsThePageTheRendererProgramDraws) {
  for (const char* t : {"rsvg-convert", "pdfinfo", "pdftoppm", "compare"})
    if (!test::on_path(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  const fs::path svg = put("d.svg", kDrawing);
  const std::string ours = (dir / "ours.pdf").string(), theirs = (dir / "theirs.pdf").string();
  ASSERT_TRUE(svg_to_pdf_in_process(svg.string(), ours));
  ASSERT_EQ(test::run_argv({"rsvg-convert", "-f", "pdf", "-o", theirs, svg.string()}), 0);
  // Cuts out the "Page size:" line up to its end, or gives an empty text when pdfinfo printed
  // none.
  const auto page = [](const std::string& pdf) {
    const std::string info = test::argv_output({"pdfinfo", pdf});
    const std::size_t at = info.find("Page size:");
    return at == std::string::npos ? std::string() : info.substr(at, info.find('\n', at) - at);
  };
  // This check has to come with the next one, since two empty texts would also be equal.
  EXPECT_NE(page(ours).find("300 x 150 pts"), std::string::npos) << page(ours);
  EXPECT_EQ(page(ours), page(theirs));
  // With -singlefile the picture is named after the given root, here ours.pdf.png. At 96 dpi the
  // page of 300 by 150 points becomes 400 by 200 pixels.
  for (const std::string& f : {ours, theirs})
    ASSERT_EQ(test::run_argv({"pdftoppm", "-r", "96", "-png", "-singlefile", f, f}), 0);
  // The AE metric is the number of differing pixels, which compare prints on its error stream.
  const std::string ae = test::argv_output({"compare", "-metric", "AE", ours + ".png", theirs + ".png", "null:"}, true);
  EXPECT_EQ(ae, "0") << ae;
}

// Drawings left to the program: nothing is written for them here.
TEST_F(SvgToPdf, DrawingsItCannotTakeLeaveNothing) {
  std::string big = kDrawing;
  // A comment of 9 MiB keeps the drawing well-formed, so only its length can be the reason for the
  // refusal.
  big.insert(big.find("<rect"), "<!--" + std::string(9u << 20, 'x') + "-->\n");
  // The text cut at 120 characters still has its whole start tag with the size and ends inside the
  // first rect, so it fails as broken XML and not for want of a size.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"no size of its own", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"5\" "
                             "height=\"5\"/></svg>"},
      {"a size of 0", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0pt\" height=\"10pt\"/>"},
      {"not an SVG", "%PDF-1.4 this is no drawing"},
      {"cut short", std::string(kDrawing).substr(0, 120)},
      {"empty", ""},
      {"larger than a small drawing", big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path svg = put("in.svg", c.text);
    const fs::path pdf = dir / "out.pdf";
    EXPECT_FALSE(svg_to_pdf_in_process(svg.string(), pdf.string()));
    EXPECT_FALSE(fs::exists(pdf));
  }
}

}  // namespace svg_pdf_test
}  // namespace pav
