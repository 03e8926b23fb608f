// The document renderer on PDFs Ghostscript writes from PostScript held here: which pages come
// out, at which depth, and the values a caller hands in for one call (the page limit is not a
// job setting, so only a caller sets it).
#include <gtest/gtest.h>

#include <fstream>

#include "engine/readers/adobe_read.h"
#include "engine/readers/tests/own_reader_fixture.h"

namespace pav::testing {
namespace {

class AdobeRead : public OwnReader {
 protected:
  void SetUp() override {
    OwnReader::SetUp();
    if (!tools() || !HaveTool("gs")) return;
    pdf = make_pdf("five", "%!PS\n1 1 5 { /i exch def << /PageSize [100 10 i mul add 200] >> setpagedevice\n"
                           "/Helvetica findfont 20 scalefont setfont 10 100 moveto i 3 string cvs show showpage } for\n");
    mixed = make_pdf("mixed", "%!PS\n<< /PageSize [200 200] >> setpagedevice\n"
                              "/Helvetica findfont 40 scalefont setfont 20 100 moveto (PICTAVO) show showpage\n"
                              "0 1 39 { /i exch def 0 1 39 { /j exch def i 39 div j 39 div 1 i j add 78 div sub\n"
                              "setrgbcolor i 5 mul j 5 mul 5 5 rectfill } for } for showpage\n");
  }
  std::string make_pdf(const std::string& name, const std::string& ps) {
    const std::string src = dir / (name + ".ps"), pdf = dir / (name + ".pdf");
    std::ofstream(src, std::ios::binary) << ps;
    EXPECT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, src}), 0);
    return pdf;
  }
  int read(const std::string& file, const TAdobeRender& v) {
    out = dir / "out.tif";
    std::error_code ec;
    std::filesystem::remove(out, ec);
    r.s_file = file;
    r.o_file = out;
    r.pSettings = &settings;
    r.read_temp = false;
    r.error_text.clear();
    return adobe_read(r, 100, v);
  }
  // Each page's "width bits/sample samples/pixel" as tiffinfo reports them.
  std::vector<std::string> pages() {
    std::vector<std::string> list;
    const std::string info = tiffinfo();
    for (std::size_t at = info.find("Image Width: "); at != std::string::npos; at = info.find("Image Width: ", at + 1)) {
      auto field = [&](const std::string& key) {
        const std::size_t k = info.find(key, at);
        return info.substr(k + key.size(), info.find_first_of(" \n", k + key.size()) - k - key.size());
      };
      list.push_back(field("Image Width: ") + " " + field("Bits/Sample: ") + " " + field("Samples/Pixel: "));
    }
    return list;
  }
  TAdobeRender values() {
    TAdobeRender v;
    v.resolution = 72;
    v.color_res = 8;
    return v;
  }
  std::string pdf, mixed;
};

TEST_F(AdobeRead, PageListAndLimitChooseThePages) {
  if (!tools() || !HaveTool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs gs, ImageMagick and tiffinfo";
  struct Row {
    const char* list;
    int limit;
    std::vector<std::string> widths;  // empty: fails
  } rows[] = {
      {"", 0, {"110", "120", "130", "140", "150"}}, {"", 2, {"110", "120"}}, {"2", 0, {"120"}},
      {"2-", 0, {"120", "130", "140", "150"}},      {"-2,4", 0, {"110", "120", "140"}},
      {"4", 2, {}},                                 {"9", 0, {}},
  };
  const int job_limit = settings.pages_limit;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.list) + " / " + std::to_string(row.limit));
    TAdobeRender v = values();
    v.page_list = *row.list != 0;
    v.pages = row.list;
    v.pages_limit = row.limit;
    const int rc = read(pdf, v);
    if (row.widths.empty()) {
      EXPECT_NE(rc, 0);
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_NE(r.error_text.find("names no page"), std::string::npos) << r.error_text;
      continue;
    }
    ASSERT_EQ(rc, 0) << r.error_text;
    std::vector<std::string> widths;
    for (const auto& p : pages()) widths.push_back(p.substr(0, p.find(' ')));
    EXPECT_EQ(widths, row.widths);
  }
  // The caller's values were its own: the job's settings are as they were.
  EXPECT_EQ(settings.pages_limit, job_limit);
}

TEST_F(AdobeRead, DepthByTheSettingOrTheFirstOrEveryPage) {
  if (!tools() || !HaveTool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs gs, ImageMagick and tiffinfo";
  struct Row {
    int color_res;
    bool alpha;
    const char* layout;       // bits/sample and samples/pixel of both pages
    const char* compression;  // as tiffinfo names it (PNG pages are joined uncompressed)
  } rows[] = {{0, false, "1 1", "CCITT Group 4"}, {2, false, "8 3", "LZW"}, {8, false, "8 1", "LZW"},
              {24, false, "8 3", "LZW"},          {32, false, "8 4", "LZW"}, {24, true, "8 4", "None"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.color_res) + (row.alpha ? " alpha" : ""));
    TAdobeRender v = values();
    v.color_res = row.color_res;
    v.alpha = row.alpha;
    ASSERT_EQ(read(mixed, v), 0) << r.error_text;
    const auto list = pages();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& p : list) EXPECT_EQ(p.substr(p.find(' ') + 1), row.layout) << p;
    if (row.color_res == 32) EXPECT_NE(tiffinfo().find("separated"), std::string::npos);
    const std::string info = tiffinfo();
    std::size_t pages_in = 0;
    for (std::size_t at = 0; (at = info.find("Compression Scheme: " + std::string(row.compression) + "\n", at)) !=
                             std::string::npos;
         ++at)
      ++pages_in;
    EXPECT_EQ(pages_in, 2u) << info;
  }
}

TEST_F(AdobeRead, OversizedPagesAndBrokenFilesFailWithAReason) {
  if (!tools() || !HaveTool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs gs, ImageMagick and tiffinfo";
  const std::string huge = make_pdf("huge", "%!PS\n<< /PageSize [14400 14400] >> setpagedevice showpage\n");
  TAdobeRender v = values();
  v.resolution = 300;
  EXPECT_NE(read(huge, v), 0);
  EXPECT_NE(r.error_text.find("more than a page may have"), std::string::npos) << r.error_text;

  const std::string cut = dir / "cut.pdf";
  {
    std::ifstream in(pdf, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(cut, std::ios::binary) << b.substr(0, 300);
  }
  EXPECT_NE(read(cut, values()), 0);
  EXPECT_FALSE(r.error_text.empty());
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(AdobeRead, IllustratorAndOtherDocumentsRenderByTheirOwnCase) {
  if (!tools() || !HaveTool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs gs, ImageMagick and tiffinfo";
  const std::string ps = "%!PS\n<< /PageSize [200 100] >> setpagedevice\n"
                         "/Helvetica findfont 40 scalefont setfont 10 30 moveto (PICTAVO) show showpage\n";
  const std::string ai = dir / "art.ai", fax = dir / "fax.001";
  std::ofstream(ai, std::ios::binary) << ps;
  std::ofstream(fax, std::ios::binary) << ps;
  // A 1-bit Illustrator page comes out in 8-bit grey when it is anti-aliased. ".001" documents
  // are drawn as PNG pages whatever the alpha setting: joined uncompressed, with their
  // transparency only when it is asked for.
  struct Row {
    const std::string& file;
    int color_res;
    bool aa, alpha;
    const char* layout;  // width, bits/sample, samples/pixel
    const char* compression;
  } rows[] = {{ai, 1, false, false, "200 1 1", "CCITT Group 4"}, {ai, 1, true, false, "200 8 1", "LZW"},
              {fax, 24, true, false, "200 8 3", "None"},         {fax, 24, true, true, "200 8 4", "None"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file + (row.aa ? " aa" : "") + (row.alpha ? " alpha" : ""));
    TAdobeRender v = values();
    v.color_res = row.color_res;
    v.aa = row.aa;
    v.alpha = row.alpha;
    ASSERT_EQ(read(row.file, v), 0) << r.error_text;
    EXPECT_EQ(pages(), std::vector<std::string>{row.layout});
    EXPECT_NE(tiffinfo().find("Compression Scheme: " + std::string(row.compression) + "\n"), std::string::npos)
        << tiffinfo();
  }
}

TEST(IsPdf, FirstLineDecides) {
  TempDir dir;
  struct Row {
    const char* head;
    bool pdf;
  } rows[] = {{"%PDF-1.4\n", true}, {"%pdf-\n", true}, {"%PDF\n", false}, {"%!PS-Adobe\n", false}, {"", false}};
  for (const Row& row : rows) {
    const std::string f = dir / "x.ai";
    std::ofstream(f, std::ios::binary) << row.head;
    EXPECT_EQ(is_pdf(f), row.pdf) << row.head;
  }
  EXPECT_FALSE(is_pdf(dir / "missing.ai"));
}

}  // namespace
}  // namespace pav::testing
