// Raster files to PDF: paper sizes by pdfinfo, filters in the written file, and pixels of
// poppler's rendering against the source by ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "engine/services/image_to_pdf.h"
#include "engine/services/tests/pdf_fixture.h"
#include "imagecore/container/bitmap.h"
#include "platform/text.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::run_argv;
using test::shell_output;

class ImageToPdf : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    if (!test::have_tool("convert") || !test::have_tool("pdfinfo") || !test::have_tool("qpdf") || !test::have_tool("pdftoppm"))
      GTEST_MESSAGE_("needs ImageMagick, poppler-utils and qpdf", test::missing_tool_result());
  }
  std::string image(const std::string& name, const std::vector<std::string>& magick) {
    std::vector<std::string> a{"convert"};
    a.insert(a.end(), magick.begin(), magick.end());
    a.push_back(path(name));
    EXPECT_EQ(run_argv(a), 0) << name;
    return path(name);
  }
  int convert(const std::string& src, const std::string& out, int code, int kind, int dpi = 72, int position = 0,
              int orientation = 2) {
    int used = 0, pages = 0;
    const int r = image_to_pdf(src, out, code, kind, 90, dpi, false, position, orientation, used, pages);
    EXPECT_EQ(used, dpi);
    if (r == 0) EXPECT_TRUE(test::qpdf_check(out)) << out;
    return r == 0 ? pages : -1;
  }
  static std::string page_size(const std::string& pdf) {
    std::smatch m;
    const std::string info = shell_output("pdfinfo " + pdf);
    return std::regex_search(info, m, std::regex(R"(Page size: +([0-9.]+) x ([0-9.]+) pts)")) ? m[1].str() + "x" + m[2].str() : "";
  }
  // The image filters of the file, in order, joined by " " ("-" for an unfiltered image).
  static std::string filters(const std::string& pdf) {
    const std::string qdf = pdf + ".qdf";
    run_argv({"qpdf", "--qdf", "--stream-data=preserve", "--object-streams=disable", pdf, qdf});
    const std::string text = platform::read_file_bytes(qdf);
    std::string r;
    const std::regex image(R"(/Subtype /Image)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it) {
      // The dictionary around the match: from the last "<<" before it to the next "stream".
      const std::size_t at = static_cast<std::size_t>(it->position());
      const std::size_t from = text.rfind("obj", at), to = text.find("stream", at);
      const std::string dict = text.substr(from, to - from);
      std::smatch m;
      r += (r.empty() ? "" : " ") +
           (std::regex_search(dict, m, std::regex(R"(/Filter /(\w+))")) ? m[1].str() : std::string("-"));
    }
    return r;
  }
  // PSNR in dB of page 1 rendered at `dpi` against the image.
  double psnr(const std::string& pdf, const std::string& img, int dpi) {
    const std::string png = path("render");
    run_argv({"pdftoppm", "-r", std::to_string(dpi), "-png", "-singlefile", pdf, png});
    const std::string out = shell_output("(compare -metric PSNR " + img + " " + png + ".png null: 2>&1)");
    return out == "inf" ? 999 : std::atof(out.c_str());
  }
};

TEST_F(ImageToPdf, PaperKindsAndOrientations) {
  const std::string src = image("s.png", {"-size", "64x48", "gradient:white-navy"});
  struct Case {
    int kind, orientation;
    const char* size;
  };
  const Case cases[] = {{10, 0, "792x1224"}, {10, 1, "1224x792"}, {10, 2, "1224x792"}, {4, 0, "595x842"},
                        {4, 1, "842x595"},   {20, 2, "2448x3168"}, {-1, 2, "2448x3168"}, {7, 2, "501x709"}};
  for (const Case& c : cases) {
    const std::string out = path("k" + std::to_string(c.kind) + "o" + std::to_string(c.orientation) + ".pdf");
    EXPECT_EQ(convert(src, out, 0, c.kind, 72, 0, c.orientation), 1);
    EXPECT_EQ(page_size(out), c.size) << c.kind << "/" << c.orientation;
  }
  // The image's own size, cut to the largest page side a reader takes.
  // ImageMagick's policy refuses a picture this wide: the bilevel fixture is a plain PBM.
  const std::string wide = path("wide.pbm");
  {
    std::string pbm = "P4\n30000 1000\n";
    pbm += std::string(std::size_t(30000 / 8) * 100, '\xFF') + std::string(std::size_t(30000 / 8) * 900, '\0');
    std::ofstream(wide, std::ios::binary) << pbm;
  }
  EXPECT_EQ(convert(wide, path("wide.pdf"), 2, 12, 100), 1);
  EXPECT_EQ(page_size(path("wide.pdf")), "14400x480");
}

TEST_F(ImageToPdf, FiltersByCompressionCode) {
  const std::string photo = image("photo.png", {"-size", "80x60", "gradient:red-blue", "-depth", "8"});
  struct Case {
    int code;
    const char* filter;
  };
  const Case cases[] = {{0, "-"}, {9, "-"}, {1, "-"}, {2, "CCITTFaxDecode"}, {3, "CCITTFaxDecode"}, {4, "DCTDecode"},
                        {5, "LZWDecode"}, {6, "DCTDecode"}};
  for (const Case& c : cases) {
    const std::string out = path("c" + std::to_string(c.code) + ".pdf");
    ASSERT_EQ(convert(photo, out, c.code, 4), 1) << c.code;
    EXPECT_EQ(filters(out), c.filter) << "code " << c.code;
  }
  EXPECT_EQ(filters(path("c1.pdf")), "-");  // run length codes bilevel pages only

  // Code 6 by the page's colours: a few grey levels are a fax page, everything else a photo.
  struct Six {
    std::vector<std::string> magick;
    const char* filter;
  };
  const Six six[] = {
      {{"-size", "60x40", "xc:white", "-fill", "gray50", "-draw", "rectangle 0,0 19,39", "-fill", "black", "-draw",
        "rectangle 40,0 59,39", "-type", "TrueColor"},
       "CCITTFaxDecode"},
      {{"-size", "60x40", "xc:red", "-fill", "lime", "-draw", "rectangle 0,0 19,39", "-fill", "blue", "-draw",
        "rectangle 40,0 59,39"},
       "DCTDecode"},
      {{"-size", "60x40", "gradient:white-black", "-colorspace", "Gray", "-depth", "8"}, "DCTDecode"},
      {{"-size", "60x40", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 19,39", "-colorspace", "Gray", "-depth",
        "8", "-define", "png:color-type=0"},
       "CCITTFaxDecode"},
  };
  int i = 0;
  for (const Six& s : six) {
    const std::string src = image("six" + std::to_string(i) + ".png", s.magick);
    const std::string out = path("six" + std::to_string(i++) + ".pdf");
    ASSERT_EQ(convert(src, out, 6, 4), 1);
    EXPECT_EQ(filters(out), s.filter) << "case " << i;
  }
  // On the image's own paper, code 6 is Flate.
  ASSERT_EQ(convert(photo, path("own6.pdf"), 6, 12), 1);
  EXPECT_EQ(filters(path("own6.pdf")), "FlateDecode");
}

TEST_F(ImageToPdf, RenderedPagesMatchTheSource) {
  const std::string src = image("p.png", {"-size", "120x90", "gradient:orange-teal", "-depth", "8"});
  struct Case {
    int code;
    double min_db;
  };
  for (const Case c : {Case{0, 45}, Case{5, 45}, Case{6, 45}, Case{4, 35}}) {
    const std::string out = path("r" + std::to_string(c.code) + ".pdf");
    ASSERT_EQ(convert(src, out, c.code, 12), 1);
    EXPECT_EQ(page_size(out), "120x90");
    EXPECT_GE(psnr(out, src, 72), c.min_db) << "code " << c.code;
  }
  // Every page of a TIFF, each on its own paper.
  const std::string tif = path("two.tif");
  ASSERT_EQ(run_argv({"convert", "-size", "40x30", "xc:red", "-size", "30x40", "xc:blue", tif}), 0);
  EXPECT_EQ(convert(tif, path("two.pdf"), 5, 12), 2);
  EXPECT_TRUE(std::regex_search(shell_output("pdfinfo -f 2 -l 2 " + path("two.pdf")), std::regex("Page +2 size: +30 x 40 pts")));
  int used = 0, pages = 0;
  EXPECT_EQ(image_to_pdf(path("missing.png"), path("m.pdf"), 0, 4, 80, 72, false, 0, 0, used, pages), 1);
  EXPECT_EQ(pages, 0);
}

TEST_F(ImageToPdf, CentrePlacementOnA4) {
  // 1000 x 1000 at 100 dpi on A4: canvas 826 x 1169, the image at x0 = -87, y0 = 84. Its top ten
  // rows and its columns 587-596 are black.
  const std::string src = image("c.png", {"-size", "1000x1000", "xc:white", "-fill", "black", "-draw",
                                          "rectangle 0,0 999,9", "-draw", "rectangle 587,0 596,999"});
  const std::string out = path("centre.pdf");
  ASSERT_EQ(convert(src, out, 5, 4, 100, 3, 0), 1);
  EXPECT_EQ(page_size(out), "595x842");
  ASSERT_EQ(run_argv({"pdftoppm", "-r", "100", "-gray", "-singlefile", out, path("centre")}), 0);
  TPxBitmap page;
  const std::string pgm = platform::read_file_bytes(path("centre.pgm"));
  int w = 0, h = 0, n = 0;
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d 255%n", &w, &h, &n), 2);
  auto px = [&](int x, int y) { return static_cast<unsigned char>(pgm[static_cast<std::size_t>(n + 1) + y * w + x]); };
  EXPECT_NEAR(w, 826, 1);
  EXPECT_EQ(px(300, 80), 255);   // above the image
  EXPECT_EQ(px(300, 88), 0);     // its top rows start at 84
  EXPECT_EQ(px(300, 97), 255);
  EXPECT_EQ(px(505, 600), 0);    // column 587 lands at 500
  EXPECT_EQ(px(495, 600), 255);
  EXPECT_EQ(px(300, 1088), 255);  // below it (84 + 1000)
}

}  // namespace
}  // namespace pav
