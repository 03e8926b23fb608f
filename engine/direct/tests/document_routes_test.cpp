// Comic books, Pages documents, DjVu and animated GIF through their routes, the results read
// back by pdfinfo, qpdf, ImageMagick and webpmux.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/direct/document_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/services/tests/pdf_fixture.h"
#include "engine/services/text_utils.h"
#include "settings/main_settings.h"
#include "tests/support/magick_checks.h"
#include "tests/support/zip_file.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// Runs each document converter on small inputs built on the spot and judges the result by what
// outside tools read from it. Every test follows the same path: make a source in the test's own
// folder, call one route with the shared `d`, then check the page sizes, text, pixels or frames of
// the output. Inputs that cannot be converted are tried too, and there the route must report
// failure and leave no output file. `d` points at `settings`, so the values put there in SetUp
// reach every route call.
class DocumentRoutes : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    // GTEST_MESSAGE_ records a result without returning, so the loop goes on and the lines after
    // it still run. GoogleTest leaves out the test body when SetUp has recorded a skip or a fatal
    // failure.
    for (const char* t : {"convert", "pdfinfo", "qpdf", "c44", "ddjvu", "gif2webp", "webpmux"})
      if (!test::have_tool(t)) GTEST_MESSAGE_("needs ImageMagick, poppler, qpdf, DjVuLibre and WebP tools",
                                              test::missing_tool_result());
    settings.SetDefault();
    settings.pdf_paper = 12;
    d.pSettings = &settings;
  }
  // A picture `w` pixels wide in the format the name says.
  std::string picture(int w, const std::string& ext) {
    // Width and extension make up the file name, so a second call with the same pair overwrites
    // the first file. Callers get the bytes, not the path.
    const std::string p = path("pic" + std::to_string(w) + ext);
    EXPECT_EQ(test::run_argv({"convert", "-size", std::to_string(w) + "x60", "xc:#3366cc", p}), 0);
    return test::get_file(p);
  }
  // The page widths pdfinfo reports, in points.
  std::vector<double> page_widths(const std::string& pdf) {
    // With a page range pdfinfo prints one numbered size line a page, which the pattern below
    // relies on; without it only a single unnumbered size appears. A PDF that cannot be read gives
    // an empty list.
    const std::string info = test::shell_output("pdfinfo -f 1 -l 1000 " + test::quoted(pdf));
    std::vector<double> w;
    const std::regex size(R"(Page +\d+ size: +([0-9.]+) x)");
    for (std::sregex_iterator it(info.begin(), info.end(), size), end; it != end; ++it) w.push_back(std::stod((*it)[1]));
    return w;
  }
  // Declared before `d`, so it is destroyed after the object that points at it.
  TMainSettings settings;
  TPavDirect d;
};

TEST_F(DocumentRoutes, ComicBookPagesFollowTheMemberPaths) {
  // Twelve pictures, page n 300 + 25 n pixels wide (300 dpi on their own paper: 6 points more a
  // page), stored out of order; two share the name 01.png in different folders; a member that
  // is no picture is left out.
  const std::pair<const char*, int> members[] = {{"b/07.png", 7},  {"a/02.jpg", 2}, {"c/12.gif", 12},
                                                 {"a/01.png", 1},  {"b/08.png", 8}, {"b/06.tif", 6},
                                                 {"a/03.png", 3},  {"c/01.png", 9}, {"a/04.png", 4},
                                                 {"c/11.bmp", 11}, {"a/05.webp", 5}, {"c/10.png", 10}};
  test::ZipMembers m;
  // The number is the page's expected place, not the one in its name: c/01.png is page 9, 525
  // pixels wide, so 126 points.
  for (const auto& [name, page] : members) m.push_back({name, picture(300 + 25 * page, own_extension(name))});
  m.push_back({"ComicInfo.xml", "<ComicInfo/>"});
  ASSERT_TRUE(test::write_zip(path("book.cbz"), m));
  ASSERT_TRUE(test::succeeded(cbr2pdf(d, path("book.cbz"), path("book.pdf"))));
  EXPECT_TRUE(test::qpdf_check(path("book.pdf")));
  const std::vector<double> w = page_widths(path("book.pdf"));
  ASSERT_EQ(w.size(), 12u);
  // Neighbouring pages differ by 25 * 72 / 300 = 6 points, so a tolerance of 0.6 absorbs rounding
  // but still catches two swapped pages.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(w[i], (300 + 25 * (i + 1)) * 72.0 / 300.0, 0.6) << "page " << i + 1;
}

TEST_F(DocumentRoutes, ComicBookWithBrokenOrEscapingMembers) {
  const std::string good = picture(150, ".png");
  ASSERT_TRUE(test::write_zip(path("escape.cbz"), {{"../../outside.png", good}, {"p1.png", good}}));
  // The member's bytes may make a page; its name never places a file.
  EXPECT_TRUE(test::succeeded(cbr2pdf(d, path("escape.cbz"), path("escape.pdf"))));
  // Two steps up from a folder directly in `root` lead above it, and from one level deeper to
  // `root` itself, so both places are checked.
  EXPECT_FALSE(fs::exists(root / "outside.png"));
  EXPECT_FALSE(fs::exists(root.parent_path() / "outside.png"));
  EXPECT_FALSE(page_widths(path("escape.pdf")).empty());

  // A link member is never made nor followed: the book is its one real picture.
  if (!test::have_tool("bsdtar")) PAV_SKIP_WITHOUT_TOOL() << "needs bsdtar";
  const fs::path tree = root / "tree";
  fs::create_directories(tree);
  test::put_file(tree / "p2.png", good);
  fs::create_symlink("/etc/passwd", tree / "p1.png");
  ASSERT_EQ(test::run_argv({"bsdtar", "--format", "zip", "-cf", path("link.cbz"), "-C", tree.string(), "p1.png", "p2.png"}),
            0);
  // The source tree holds a symlink of its own; it must go before the scan below, which may then
  // find only links the conversion made.
  fs::remove_all(tree);
  ASSERT_TRUE(test::succeeded(cbr2pdf(d, path("link.cbz"), path("link.pdf"))));
  EXPECT_EQ(page_widths(path("link.pdf")).size(), 1u);
  for (const auto& e : fs::recursive_directory_iterator(root)) EXPECT_FALSE(e.is_symlink()) << e.path();

  // One unreadable picture fails the whole book instead of being dropped, and the reason has to
  // name that member.
  ASSERT_TRUE(test::write_zip(path("bad.cbz"), {{"p1.png", good}, {"p2.jpg", "not a jpeg at all"}}));
  const TResult bad = cbr2pdf(d, path("bad.cbz"), path("bad.pdf"));
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(fs::exists(path("bad.pdf")));
  EXPECT_NE(bad.reason.find("p2.jpg"), std::string::npos) << bad.reason;

  ASSERT_TRUE(test::write_zip(path("text.cbz"), {{"readme.txt", "no pictures"}}));
  EXPECT_FALSE(cbr2pdf(d, path("text.cbz"), path("text.pdf")).ok());
  EXPECT_FALSE(fs::exists(path("text.pdf")));
}

TEST_F(DocumentRoutes, PagesDocumentGivesItsPreview) {
  ASSERT_TRUE(test::make_pdf(path("preview.pdf"), {{300, 200, "PREVIEW"}}));
  ASSERT_TRUE(test::write_zip(path("doc.pages"), {{"index.xml", "<sl:document/>"},
                                                  {"QuickLook/Preview.pdf", test::get_file(path("preview.pdf"))}}));
  ASSERT_TRUE(test::succeeded(pages2pdf(d, path("doc.pages"), path("out.pdf"))));
  EXPECT_EQ(test::page_texts(path("out.pdf")), "PREVIEW");
  // Without the preview member there is nothing to convert: the index alone must not yield a PDF.
  ASSERT_TRUE(test::write_zip(path("none.pages"), {{"index.xml", "<sl:document/>"}}));
  EXPECT_FALSE(pages2pdf(d, path("none.pages"), path("none.pdf")).ok());
  EXPECT_FALSE(fs::exists(path("none.pdf")));
}

TEST_F(DocumentRoutes, DjvuPageBecomesAPdfPage) {
  ASSERT_EQ(test::run_argv({"convert", "-size", "200x120", "gradient:red-blue", "-fill", "white", "-draw",
                            "rectangle 20,20 80,60", path("src.ppm")}),
            0);
  // c44 stores the resolution in the page, and the expected page width depends on it.
  ASSERT_EQ(test::run_argv({"c44", "-dpi", "100", path("src.ppm"), path("page.djvu")}), 0);
  ASSERT_TRUE(test::succeeded(djvu2pdf(d, path("page.djvu"), path("page.pdf"))));
  const std::vector<double> w = page_widths(path("page.pdf"));
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NEAR(w[0], 144.0, 0.1);  // 200 pixels at 100 dpi
  // Rendering at the same 100 dpi brings back 200 x 120 pixels, so the picture can be compared
  // with the source pixel by pixel.
  ASSERT_EQ(test::run_argv({"pdftoppm", "-r", "100", "-png", "-singlefile", path("page.pdf"), path("back")}), 0);
  // c44 compresses with loss, so closeness is measured rather than equality.
  EXPECT_GE(test::magick_metric("PSNR", path("src.ppm"), path("back.png")), 28.0);

  // The first bytes are those of a real DjVu file, so a look at the signature alone would not
  // reject it.
  test::put_file(path("junk.djvu"), "AT&TFORM garbage");
  EXPECT_FALSE(djvu2pdf(d, path("junk.djvu"), path("junk.pdf")).ok());
  EXPECT_FALSE(fs::exists(path("junk.pdf")));
}

TEST_F(DocumentRoutes, AnimatedGifKeepsItsFrames) {
  // Three different solid colours, so no frame repeats the one before it and the count of 3 is
  // meaningful.
  ASSERT_EQ(test::run_argv({"convert", "-delay", "20", "-size", "40x30", "xc:red", "xc:lime", "xc:blue", path("anim.gif")}), 0);
  ASSERT_TRUE(test::succeeded(gif2webp(d, path("anim.gif"), path("anim.webp"))));
  const std::string info = test::shell_output("webpmux -info " + test::quoted(path("anim.webp")));
  EXPECT_NE(info.find("Number of frames: 3"), std::string::npos) << info;
  EXPECT_NE(info.find("Canvas size: 40 x 30"), std::string::npos) << info;
  test::put_file(path("bad.gif"), "GIF89a broken");
  EXPECT_FALSE(gif2webp(d, path("bad.gif"), path("bad.webp")).ok());
  EXPECT_FALSE(fs::exists(path("bad.webp")));
}

}  // namespace
}  // namespace pav
