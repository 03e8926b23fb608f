// The document renderer on PDFs Ghostscript writes from PostScript held here: which pages come
// out, at which depth, and the values a caller hands in for one call (the page limit is not a
// job setting, so only a caller sets it).
#include <gtest/gtest.h>

#include <fstream>

#include "engine/readers/adobe_read.h"
#include "engine/readers/tests/own_reader_fixture.h"
#include "engine/services/page_list.h"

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
    return r.take(adobe_read(r, 100, v)).ok() ? 0 : 1;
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

// The reader chain's own call takes a PDF's pages into the page list, decoded as rendered: a
// first page in colour settles the depth (24 bits) with no second run; after a grey first page
// the colour test decides and the pages come out in o_file at its depth, as for any caller.
TEST_F(AdobeRead, PagesGoToTheListAndColourPagesSettleTheDepth) {
  if (!tools() || !HaveTool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs gs, ImageMagick and tiffinfo";
  const std::string photo_first =
      make_pdf("photo_first", "%!PS\n<< /PageSize [120 100] >> setpagedevice\n0.9 0.1 0.1 setrgbcolor\n"
                              "10 10 50 50 rectfill showpage\n<< /PageSize [200 100] >> setpagedevice\n"
                              "/Helvetica findfont 40 scalefont setfont 10 30 moveto (PICTAVO) show showpage\n");
  struct Row {
    const std::string& file;
    int color_res;
    std::vector<int> list_widths;   // pages in the list; empty: none there
    const char* file_layout;        // o_file's pages ("" : no o_file), bits/sample samples/pixel
  } rows[] = {
      {photo_first, 2, {120, 200}, ""},
      {photo_first, 0, {120, 200}, ""},
      {mixed, 2, {}, "8 3"},               // grey, then colour: the colour test finds 24 bits
      {pdf, 24, {110, 120, 130, 140, 150}, ""},
      {mixed, 0, {}, "1 1"},               // a grey first page: the colour test, 1 bit
      {pdf, 2, {}, "1 1"},                 // grey pages only
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file + " depth " + std::to_string(row.color_res));
    TPavPageList list(std::int64_t(1) << 30);
    r.pages = &list;
    TAdobeRender v = values();
    v.color_res = row.color_res;
    v.into_page_list = true;
    const int rc = read(row.file, v);
    r.pages = nullptr;
    ASSERT_EQ(rc, 0) << r.error_text;
    std::vector<int> widths;
    for (int i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list.at(i).bitmap->GetPixelFormat(), px24RGB);
      widths.push_back(list.at(i).bitmap->GetWidth());
    }
    EXPECT_EQ(widths, row.list_widths);
    EXPECT_EQ(std::filesystem::exists(out), *row.file_layout != 0);
    if (*row.file_layout)
      for (const auto& p : pages()) EXPECT_EQ(p.substr(p.find(' ') + 1), row.file_layout) << p;
  }
  // A page in the list is the interpreter's own drawing, pixel for pixel as its own PNG has it.
  TPavPageList list(std::int64_t(1) << 30);
  r.pages = &list;
  TAdobeRender v = values();
  v.color_res = 2;
  v.into_page_list = true;
  ASSERT_EQ(read(photo_first, v), 0) << r.error_text;
  r.pages = nullptr;
  ASSERT_EQ(list.size(), 2);
  const std::string png = dir / "gs1.png";
  ASSERT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72", "-dFirstPage=1",
                     "-dLastPage=1", "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1", "-sOutputFile=" + png, photo_first}),
            0);
  const Rgba want = MagickRGBA(png, dir, -1);
  TPxBitmap& got = *list.at(0).bitmap;
  const int w = got.GetWidth(), h = got.GetHeight();
  ASSERT_EQ(want.px.size(), std::size_t(w) * h * 4);
  int differ = 0;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = got.GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &want.px[(std::size_t(y) * w + x) * 4];
      differ += row[3 * x + 2] != p[0] || row[3 * x + 1] != p[1] || row[3 * x] != p[2];
    }
  }
  EXPECT_EQ(differ, 0);
}

// The colour test lowers the resolution of a page whose width plus height would pass 70000
// pixels; a page of the list is drawn at that resolution too (14400 + 100 points at 400 dpi:
// 348 dpi, 69600 pixels wide).
TEST_F(AdobeRead, LongPagesComeDownToTheColourTestsResolution) {
  if (!tools() || !HaveTool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs gs, ImageMagick and tiffinfo";
  const std::string lng = make_pdf("long", "%!PS\n<< /PageSize [14400 100] >> setpagedevice\n0.9 0.1 0.1 setrgbcolor\n"
                                           "10 10 50 50 rectfill showpage\n");
  TPavPageList list(std::int64_t(1) << 30);
  r.pages = &list;
  TAdobeRender v = values();
  v.resolution = 400;
  v.color_res = 2;
  v.into_page_list = true;
  const int rc = read(lng, v);
  r.pages = nullptr;
  ASSERT_EQ(rc, 0) << r.error_text;
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.at(0).bitmap->GetWidth(), 69600);
  EXPECT_EQ(list.at(0).params->DpiX(), 348);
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
