// Page loops of the PDF routes, judged by qpdf and pdftotext: they count first and never ask the
// interpreter for a page past the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/tests/pdf_fixture.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::page_texts;

class PdfRoutes : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    if (!test::have_tool("gs") || !test::have_tool("pdftotext") || !test::have_tool("qpdf"))
      GTEST_MESSAGE_("needs Ghostscript, poppler-utils and qpdf", test::missing_tool_result());
    settings.SetDefault();
    d.pSettings = &settings;
  }
  std::string pages(const std::string& name, int n) {
    std::vector<test::PdfPage> p;
    for (int i = 1; i <= n; ++i) p.push_back({400, 300, "P" + std::to_string(i)});
    EXPECT_TRUE(test::make_pdf(path(name), p));
    return path(name);
  }
  TMainSettings settings;
  TPavDirect d;
};

TEST_F(PdfRoutes, SinglePagesAndPageLists) {
  const std::string ten = pages("ten.pdf", 10);
  EXPECT_TRUE(test::succeeded(pdf_page(d, ten, path("p3.pdf"), 3)));
  EXPECT_TRUE(test::qpdf_check(path("p3.pdf")));
  EXPECT_EQ(page_texts(path("p3.pdf")), "P3");
  // Past the end the interpreter would write a blank page: no call, no file.
  EXPECT_FALSE(pdf_page(d, ten, path("p11.pdf"), 11).ok());
  EXPECT_FALSE(fs::exists(path("p11.pdf")));

  EXPECT_TRUE(test::succeeded(pdf2pdf_pages(d, ten, path("list.pdf"), "1,3-5,8-")));
  EXPECT_EQ(pdf_page_count(path("list.pdf")), 7);
  EXPECT_EQ(page_texts(path("list.pdf")), "P1|P3|P4|P5|P8|P9|P10");
  EXPECT_FALSE(pdf2pdf_pages(d, ten, path("none.pdf"), "12-").ok());
  EXPECT_FALSE(fs::exists(path("none.pdf")));

  // PostScript is distilled once and counted like a PDF.
  std::ofstream(path("two.ps")) << "%!PS\n/Helvetica findfont 30 scalefont setfont\n"
                                   "100 100 moveto (FIRST) show showpage 100 100 moveto (SECOND) show showpage\n";
  int count = 0;
  EXPECT_TRUE(test::succeeded(document_page_count(path("two.ps"), count)));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(test::succeeded(pdf_page(d, path("two.ps"), path("ps2.pdf"), 2)));
  EXPECT_EQ(page_texts(path("ps2.pdf")), "SECOND");
  EXPECT_FALSE(pdf_page(d, path("two.ps"), path("ps3.pdf"), 3).ok());
}

TEST_F(PdfRoutes, RewriteByPageLimitAndOneFilePerPage) {
  const std::string four = pages("four.pdf", 4);
  settings.pages_limit = 2;
  ASSERT_TRUE(test::succeeded(pdf2pdf(d, four, path("two.pdf"))));
  EXPECT_TRUE(test::qpdf_check(path("two.pdf")));
  EXPECT_EQ(page_texts(path("two.pdf")), "P1|P2");

  settings.pages_limit = 0;
  settings.multipage_option = 3;
  d.TempFiles.clear();
  ASSERT_TRUE(test::succeeded(pdf2pdf(d, four, path("each.pdf"))));
  EXPECT_FALSE(fs::exists(path("each.pdf")));
  ASSERT_EQ(d.TempFiles.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.TempFiles[i].page, i + 1);
    EXPECT_EQ(page_texts(d.TempFiles[i].name), "P" + std::to_string(i + 1));
    fs::remove(d.TempFiles[i].name);
  }
}

TEST_F(PdfRoutes, EncryptedAndBrokenSourcesFail) {
  const std::string plain = pages("plain.pdf", 1), locked = path("locked.pdf");
  ASSERT_EQ(test::run_argv({"qpdf", "--encrypt", "secret", "owner", "256", "--", plain, locked}), 0);
  EXPECT_EQ(pdf2pdf(d, locked, path("out.pdf")).reason, "the PDF needs a password");
  EXPECT_FALSE(adobe(d, locked, path("out2.pdf")).ok());
  EXPECT_FALSE(fs::exists(path("out.pdf")) || fs::exists(path("out2.pdf")));

  std::ofstream(path("garbage.pdf")) << "%PDF-1.4\nnothing here\n";
  EXPECT_FALSE(adobe(d, path("garbage.pdf"), path("g.pdf")).ok());
  EXPECT_FALSE(fs::exists(path("g.pdf")));
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

TEST_F(PdfRoutes, PageFilesOfEpsAndAiOutputs) {
  // A "%" in the output's own name is no page number to the interpreter.
  const std::string three = pages("three.pdf", 3), base = path("doc 50%");
  ASSERT_TRUE(test::succeeded(adobe(d, three, base + ".eps")));
  EXPECT_FALSE(fs::exists(base + ".eps"));
  ASSERT_EQ(d.TempFiles.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.TempFiles[i].name, base + "00" + std::to_string(i + 1) + ".eps");
    EXPECT_EQ(d.TempFiles[i].page, i);
    EXPECT_EQ(test::get_file(d.TempFiles[i].name).rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
  }
  // One page: the output itself, as the only entry.
  d.TempFiles.clear();
  const std::string one = pages("one.pdf", 1);
  ASSERT_TRUE(test::succeeded(adobe(d, one, path("one.eps"))));
  ASSERT_EQ(d.TempFiles.size(), 1u);
  EXPECT_EQ(d.TempFiles[0].name, path("one.eps"));
  EXPECT_FALSE(fs::exists(path("one001.eps")));

  // AI output is a file per page, as many as the page limit lets through.
  d.TempFiles.clear();
  settings.pages_limit = 2;
  ASSERT_TRUE(test::succeeded(adobe(d, pages("five.pdf", 5), path("five.ai"))));
  EXPECT_FALSE(fs::exists(path("five.ai")));
  ASSERT_EQ(d.TempFiles.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d.TempFiles[i].page, i);
    EXPECT_EQ(page_texts(d.TempFiles[i].name), "P" + std::to_string(i + 1));
    fs::remove(d.TempFiles[i].name);
  }
  d.TempFiles.clear();
  std::ofstream(path("garbage.pdf")) << "%PDF-1.4\nnothing here\n";
  EXPECT_FALSE(adobe(d, path("garbage.pdf"), path("g.ai")).ok());
  EXPECT_TRUE(d.TempFiles.empty());
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

// "pdfimages -list" of a one-picture PDF: the encoding, the colour space and the horizontal
// resolution of the picture.
struct ListedPicture {
  std::string enc, colour;
  int ppi = 0;
};
ListedPicture listed_picture(const std::string& pdf) {
  std::istringstream list(test::shell_output("pdfimages -list " + test::quoted(pdf) + " | tail -n +3"));
  ListedPicture p;
  std::string page, num, type, width, height, bpc, comp, interp, object, id;
  list >> page >> num >> type >> width >> height >> p.colour >> comp >> bpc >> p.enc >> interp >> object >> id >> p.ppi;
  return p;
}

TEST_F(PdfRoutes, ImageCompressionFollowsTheJpegQualityAndColourSpace) {
  // A photograph 400 x 400 pixels on a one-inch page (400 ppi), stored losslessly.
  if (!test::have_tool("convert") || !test::have_tool("pdfimages"))
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and pdfimages";
  ASSERT_EQ(test::run_argv({"convert", "rose:", "-resize", "400x400!", "-depth", "8", "rgb:" + path("photo.rgb")}), 0);
  test::put_file(path("photo.ps"), "%!PS\n<< /PageSize [72 72] >> setpagedevice 72 72 scale\n"
                                   "400 400 8 [400 0 0 -400 0 400] currentfile false 3 colorimage\n" +
                                       test::get_file(path("photo.rgb")) + "\nshowpage\n");
  ASSERT_EQ(test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-dAutoFilterColorImages=false", "-dColorImageFilter=/FlateEncode", "-o", path("photo.pdf"),
                            path("photo.ps")}),
            0);
  ASSERT_EQ(listed_picture(path("photo.pdf")).ppi, 400);
  // With compression the pictures are JPEG at quality x 1.75 ppi, halves to the even number.
  d.compress_pdf = true;
  for (const auto& [quality, ppi] : {std::pair{90, 158}, {70, 122}, {80, 140}}) {
    SCOPED_TRACE(quality);
    settings.pdf_jpg_quality = quality;
    ASSERT_TRUE(test::succeeded(adobe(d, path("photo.pdf"), path("small.pdf"))));
    const ListedPicture p = listed_picture(path("small.pdf"));
    EXPECT_EQ(p.enc, "jpeg");
    EXPECT_EQ(p.colour, "rgb");
    EXPECT_EQ(p.ppi, ppi);
  }
  // Without it they stay as they are, lossless; pdf_cmyk turns them into CMYK.
  d.compress_pdf = false;
  settings.pdf_cmyk = true;
  ASSERT_TRUE(test::succeeded(adobe(d, path("photo.pdf"), path("cmyk.pdf"))));
  const ListedPicture p = listed_picture(path("cmyk.pdf"));
  EXPECT_EQ(p.enc, "image");
  EXPECT_EQ(p.colour, "cmyk");
  EXPECT_EQ(p.ppi, 400);
}

TEST_F(PdfRoutes, PdfBecomesPrinterJob) {
  const std::string two = pages("two.pdf", 2);
  settings.output_dpi_x = 100;
  settings.pcl4_x = -100;
  settings.pcl4_y = 20;
  settings.pcl3_x = settings.pcl3_y = 0;
  settings.pcl_paper = 8;  // letter, where the LaserJet driver registers its own offset
  struct {
    int mono;
    const char* head;  // in the first 1000 bytes
    int offsets;       // page offset registrations of the job's own
  } rows[] = {{0, ") HP-PCL XL;", 0}, {1, ") HP-PCL XL;", 0}, {2, "\x1b&l-100u20Z", 2}, {3, "\x1b&l0u0Z", 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mono);
    settings.pcl_mono = r.mono;
    const std::string out = path("job" + std::to_string(r.mono) + ".pcl");
    ASSERT_TRUE(test::succeeded(convert_pdf2pcl(d, two, out)));
    const std::string job = test::get_file(out);
    EXPECT_NE(job.substr(0, 1000).find(r.head), std::string::npos);
    // Both pages print at the job's offset: the driver's is nowhere left.
    EXPECT_EQ(job.find("-180u36Z"), std::string::npos);
    int found = 0;
    for (std::size_t at = 0; r.offsets && (at = job.find(r.head, at)) != std::string::npos; ++at) ++found;
    EXPECT_EQ(found, r.offsets);
  }
  // No device for the setting, or no readable PDF: a reason and no job.
  settings.pcl_mono = 4;
  const TResult no_device = convert_pdf2pcl(d, two, path("bad.pcl"));
  EXPECT_FALSE(no_device.ok());
  EXPECT_NE(no_device.reason.find("is not one of 0-3"), std::string::npos);
  settings.pcl_mono = 2;
  std::ofstream(path("garbage.pdf")) << "%PDF-1.4\nnothing here\n";
  EXPECT_EQ(convert_pdf2pcl(d, path("garbage.pdf"), path("bad.pcl")).reason, "the file cannot be read as a PDF");
  EXPECT_FALSE(fs::exists(path("bad.pcl")));
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

}  // namespace
}  // namespace pav
