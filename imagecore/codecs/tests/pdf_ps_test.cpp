// PDF and PostScript pages: checked by qpdf and pdfimages, rendered by Ghostscript and compared
// with the source pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/io/image_io.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace pdf_ps_test {

using testing::HaveTool;
using testing::ReadFile;
using testing::RunTool;

// Runs a tool with its standard output in a file; the text of that file.
std::string RunToolOutput(const std::vector<std::string>& args, const std::string& out) {
  // The first word after the script becomes $0, here the output path, and the rest become "$@", so
  // neither the path nor the arguments need quoting of their own. Error output is dropped.
  std::vector<std::string> sh = {"sh", "-c", "\"$@\" > \"$0\" 2>/dev/null", out};
  sh.insert(sh.end(), args.begin(), args.end());
  // A failed tool gives an empty string, which PdfImages turns into an empty list, so the caller's
  // size check fails instead of partial output being parsed.
  if (RunTool(sh) != 0) return {};
  const auto b = ReadFile(out);
  return std::string(b.begin(), b.end());
}

// Keeps the bytes as they are, zero bytes included, so a search for dictionary text also gets past
// the binary image streams.
std::string Text(const std::string& path) {
  const auto b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

// Red grows from left to right, green from top to bottom and blue along the diagonal, so swapped
// channels or a flipped page show up in the comparison. Both sides must be at least 2 long,
// because red and green divide by w - 1 and h - 1.
std::unique_ptr<TPxBitmap> Colour(int w, int h, int seed = 0) {
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TRGB c;
      c.r = std::uint8_t(x * 255 / (w - 1));
      c.g = std::uint8_t(y * 255 / (h - 1));
      // The 40 in the divisor leaves room for the seed: with seeds 0 to 2 the sum stays under w +
      // h + 40 and blue under 255. A larger seed could wrap around in the byte.
      c.b = std::uint8_t((x + y + seed * 20) * 255 / (w + h + 40));
      b->SetPixels_px24RGB(x, y, c);
    }
  return b;
}

// White paper with a black disc, a frame and a stripe pattern; the width is no multiple of 8.
std::unique_ptr<TPxBitmap> Bilevel(int w, int h) {
  auto b = TPxBitmap::CreateSized(w, h, px1g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      // For 101 x 67 the disc has its centre at (50, 33) and a radius of 22. The frame is only the
      // left column and the bottom row, so a mirrored or upside-down page does not match the
      // source.
      const bool black = dx * dx + dy * dy < (h / 3) * (h / 3) || x == 0 || y == h - 1 || (y < 8 && x % 5 < 2);
      // A set bit is white in px1g, hence the negation.
      b->SetPixels_px1g(x, y, !black);
    }
  return b;
}

// Peak signal-to-noise ratio in dB over the three colour channels; alpha is ignored.
double Psnr(TPxBitmap& a, TPxBitmap& b) {
  // Zero is below each threshold used here, so a page of the wrong size fails the comparison
  // without pixels being read outside the smaller image.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 0;
  double se = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TRGB p = a.GetPixels(x, y), q = b.GetPixels(x, y);
      se += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
    }
  // Equal images would divide by zero below; 99 stands for a perfect match and is above each
  // threshold.
  if (se == 0) return 99;
  // One pixel of 101 x 67 turned from white to black gives 10 * log10(6767), about 38 dB, so a
  // limit of 45 lets no bilevel pixel flip. In a colour image an error of 1 in every sample gives
  // about 48 dB and passes, while an error of 2 gives about 42 and fails.
  return 10 * std::log10(255.0 * 255.0 * 3 * a.GetWidth() * a.GetHeight() / se);
}

// One pdfimages line: type width height color comp bpc enc.
struct ImageLine {
  int page = 0, width = 0, height = 0, comp = 0, bpc = 0;
  std::string color, enc;
};
// Lists the images in a PDF in the order pdfimages prints them. The scratch file is overwritten by
// each call.
std::vector<ImageLine> PdfImages(const std::string& pdf, const std::string& scratch) {
  std::istringstream in(RunToolOutput({"pdfimages", "-list", pdf}, scratch));
  std::string line;
  std::vector<ImageLine> r;
  int n = 0;
  while (std::getline(in, line)) {
    // The first two lines are the column titles and a rule of dashes.
    if (n++ < 2) continue;
    std::istringstream l(line);
    ImageLine i;
    // These two columns are read only to step over them; the fields are split at white space, so
    // their order in the next line must follow the table's.
    std::string num, type;
    l >> i.page >> num >> type >> i.width >> i.height >> i.color >> i.comp >> i.bpc >> i.enc;
    r.push_back(i);
  }
  return r;
}

class PageWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"gs", "qpdf", "pdfimages"})
      if (!HaveTool(t)) PAV_SKIP_WITHOUT_TOOL() << t << " is not installed";
  }
  // Renders every page at 72 dpi on paper of w x h points, so one point is one pixel.
  std::vector<std::unique_ptr<TPxBitmap>> Render(const std::string& file, int w, int h, const std::string& extra = "-dQUIET") {
    // Ghostscript replaces %d by the page number, from 1 up, and snprintf below fills in the same
    // pattern to find the files. The path must therefore hold no other percent sign.
    const std::string pattern = dir / (std::filesystem::path(file).filename().string() + "-%d.png");
    // The fixed media size makes Ghostscript keep the given paper whatever the document asks for.
    // The exit code is not looked at: a failed run shows as missing pages.
    RunTool({"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=png16m", "-r72", "-dFIXEDMEDIA",
             "-dDEVICEWIDTHPOINTS=" + std::to_string(w), "-dDEVICEHEIGHTPOINTS=" + std::to_string(h),
             "-sOutputFile=" + pattern, extra, file});
    std::vector<std::unique_ptr<TPxBitmap>> pages;
    // Counts up until a page file is missing, so the length of the result is the number of pages
    // rendered. Rendering two documents of the same name in one folder could pick up pages of the
    // earlier one, so tests give each file its own name.
    for (int p = 1;; ++p) {
      char name[512];
      std::snprintf(name, sizeof name, pattern.c_str(), p);
      if (!std::filesystem::exists(name)) break;
      auto b = std::make_unique<TPxBitmap>();
      TImageIO io(b.get());
      io.LoadFromFile(name);
      // An unreadable page ends the list early, and the caller's page count then fails.
      if (io.Aborting()) break;
      pages.push_back(std::move(b));
    }
    return pages;
  }
  // Saves the bitmap under the fixture's folder and returns the full path. The callback runs after
  // the paper size is set, so it can choose the compression and may also override the paper.
  std::string Save(TPxBitmap& b, const std::string& name, const std::function<void(TPxIOParams&)>& set) {
    TImageIO io(&b);
    auto& P = io.Params();
    // Paper as large as the image in points, together with 72 dpi in Render, gives one rendered
    // pixel for each source pixel, which Psnr needs.
    P.PDF_PaperWidth = P.PS_PaperWidth = b.GetWidth();
    P.PDF_PaperHeight = P.PS_PaperHeight = b.GetHeight();
    set(P);
    io.SaveToFile(dir / name);
    EXPECT_FALSE(io.Aborting()) << io.ErrorText();
    return dir / name;
  }
  testing::TempDir dir;
};

struct PdfCase {
  bool bilevel;
  TPxIOPDFCompression comp;
  const char* filter;  // as written in the image dictionary ("" for none)
  const char* enc;     // pdfimages' encoding column
  // 45 where the coding is lossless, 35 for DCT, which changes the samples.
  double minPsnr;
};

TEST_F(PageWriters, PdfEveryFilterPassesQpdfAndRendersLikeTheSource) {
  // The choice of compression does not suit each kind of image, and the table fixes what is
  // written then: colour with RLE or a fax coding expects a stream without a filter, and bilevel
  // with JPEG expects fax coding with K 1.
  const PdfCase cases[] = {
      {true, ioPDF_UNCOMPRESSED, "", "image", 45},
      {true, ioPDF_RLE, "/Filter [/RunLengthDecode ]", "image", 45},
      {true, ioPDF_G4FAX, "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true", "ccitt", 45},
      {true, ioPDF_G3FAX2D, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n/BlackIs1 true", "ccitt", 45},
      {true, ioPDF_JPEG, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n", "ccitt", 45},
      {true, ioPDF_LZW, "/Filter /LZWDecode", "image", 45},
      {false, ioPDF_UNCOMPRESSED, "", "image", 45},
      {false, ioPDF_RLE, "", "image", 45},
      {false, ioPDF_G4FAX, "", "image", 45},
      {false, ioPDF_G3FAX2D, "", "image", 45},
      {false, ioPDF_LZW, "/Filter /LZWDecode", "image", 45},
      {false, ioPDF_JPEG, "/Filter /DCTDecode", "jpeg", 35},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(n) + (c.bilevel ? " bilevel" : " colour"));
    // A bilevel row of 101 pixels takes 13 bytes with 3 bits unused in the last one, which shows
    // whether padding is handled.
    auto src = c.bilevel ? Bilevel(101, 67) : Colour(96, 64);
    const std::string pdf = Save(*src, "f" + std::to_string(n++) + ".pdf", [&](TPxIOParams& P) { P.PDF_Compression = c.comp; });
    EXPECT_EQ(RunTool({"qpdf", "--check", pdf}), 0);
    const std::string f = Text(pdf);
    const std::string colour = c.bilevel ? "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n" : "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n";
    const std::string head = "<< /Type /XObject\n/Subtype /Image\n/Length ";
    const std::size_t at = f.find(head);
    ASSERT_NE(at, std::string::npos);
    // Skips the digits of the length, which vary with the coding, up to and including the line
    // end. The dictionary text compared below starts there and stops before the stream keyword.
    const std::size_t after = f.find('\n', at + head.size()) + 1;
    const std::string dict = f.substr(after, f.find("stream\n", after) - after);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // An empty filter matches anything, which is why the next check looks for the absence of
    // /Filter.
    EXPECT_EQ(dict.rfind(c.filter, 0), 0u) << dict;
    if (!*c.filter) {
      EXPECT_EQ(dict.find("/Filter"), std::string::npos) << dict;
    }
    // One string for all these entries also fixes their order and that nothing stands between
    // them.
    EXPECT_NE(dict.find(colour + "/Width " + std::to_string(src->GetWidth()) + "\n/Height " + std::to_string(src->GetHeight())),
              std::string::npos) << dict;
    const auto list = PdfImages(pdf, dir / "list.txt");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].width, src->GetWidth());
    EXPECT_EQ(list[0].height, src->GetHeight());
    EXPECT_EQ(list[0].color, c.bilevel ? "gray" : "rgb");
    EXPECT_EQ(list[0].bpc, c.bilevel ? 1 : 8);
    EXPECT_EQ(list[0].enc, c.enc);
    auto pages = Render(pdf, src->GetWidth(), src->GetHeight());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_GE(Psnr(*src, *pages[0]), c.minPsnr);
  }
}

TEST_F(PageWriters, PdfLzwWithoutEncoderFallsBackToFlate) {
  for (bool bilevel : {true, false}) {
    auto src = bilevel ? Bilevel(70, 40) : Colour(50, 40);
    const std::string pdf = Save(*src, bilevel ? "g.pdf" : "c.pdf", [](TPxIOParams& P) {
      P.PDF_Compression = ioPDF_LZW;
      // Without an LZW function the writer has to choose another lossless coding, for bilevel and
      // colour alike.
      P.TIFF_LZWCompFunc = nullptr;
    });
    EXPECT_EQ(RunTool({"qpdf", "--check", pdf}), 0);
    EXPECT_NE(Text(pdf).find("/Filter /FlateDecode"), std::string::npos);
    auto pages = Render(pdf, src->GetWidth(), src->GetHeight());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_GE(Psnr(*src, *pages[0]), 45);
  }
}

TEST_F(PageWriters, PdfCmykAndYcckJpegPagesAreDeviceCmykWithDecode) {
  // The grey case runs through the same steps but leaves the loop early, as its page has no
  // colours to compare with the source.
  for (auto cs : {ioJPEG_CMYK, ioJPEG_YCbCrK, ioJPEG_GRAYLEV}) {
    SCOPED_TRACE(int(cs));
    auto src = Colour(64, 48);
    const std::string pdf = Save(*src, "k" + std::to_string(int(cs)) + ".pdf", [&](TPxIOParams& P) {
      P.PDF_Compression = ioPDF_JPEG;
      P.JPEG_ColorSpace = cs;
      P.JPEG_Quality = 95;
    });
    EXPECT_EQ(RunTool({"qpdf", "--check", pdf}), 0);
    const std::string f = Text(pdf);
    const auto list = PdfImages(pdf, dir / "list.txt");
    ASSERT_EQ(list.size(), 1u);
    auto pages = Render(pdf, src->GetWidth(), src->GetHeight());
    ASSERT_EQ(pages.size(), 1u);
    if (cs == ioJPEG_GRAYLEV) {
      EXPECT_NE(f.find("/ColorSpace /DeviceGray\n/BitsPerComponent 8\n"), std::string::npos);
      EXPECT_EQ(list[0].color, "gray");
      continue;
    }
    // Each 1 0 pair reverses one of the four inks: a stored 0 means full ink and 255 means none.
    // Without it a reader would show the inverted picture.
    EXPECT_NE(f.find("/ColorSpace /DeviceCMYK\n/BitsPerComponent 8\n/Decode [1 0 1 0 1 0 1 0 ]\n"), std::string::npos);
    EXPECT_EQ(f.find("/DeviceRGB"), std::string::npos);
    EXPECT_EQ(list[0].color, "cmyk");
    EXPECT_EQ(list[0].comp, 4);
    // Ghostscript converts CMYK through its own profiles (about 20 dB from our simple conversion
    // on this image); inverted samples would come out near the complement, below 8 dB.
    EXPECT_GE(Psnr(*src, *pages[0]), 18);
  }
}

// Objects: 1 catalog, 2 resources, 3-5, 6-8, 9-11 (image, content, page), 12 pages tree, 13 info.
TEST_F(PageWriters, PdfThreePagesAddedOneByOne) {
  std::vector<std::unique_ptr<TPxBitmap>> src;
  src.push_back(Bilevel(90, 60));
  src.push_back(Colour(90, 60, 1));
  src.push_back(Colour(90, 60, 2));
  const std::string pdf = dir / "three.pdf";
  // The hub starts without an image; each page's bitmap is attached just before it is saved, while
  // the paper and the title are set once for the document.
  TImageIO io;
  io.Params().PDF_PaperWidth = 90;
  io.Params().PDF_PaperHeight = 60;
  io.Params().PDF_Compression = ioPDF_JPEG;  // the bilevel page takes fax coding, the others stay DCT
  io.Params().PDF_Title = "Three (pages)";
  io.CreatePDFFile(pdf);
  for (auto& b : src) {
    io.AttachedPxBitmap(b.get());
    io.SaveToPDF();
    EXPECT_FALSE(io.Aborting()) << io.ErrorText();
  }
  EXPECT_FALSE(std::filesystem::exists(pdf));  // nothing is written before the close
  io.ClosePDFFile();
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  EXPECT_EQ(RunTool({"qpdf", "--check", pdf}), 0);
  const std::string f = Text(pdf);
  // Returns up to 200 characters of an object's body, or an empty string if there is no such
  // object. The line break in front of the number matters: a search for "3 0 obj" alone would also
  // match inside "13 0 obj".
  auto obj = [&](int n) {
    const std::string open = std::to_string(n) + " 0 obj\n";
    const std::size_t at = f.find("\n" + open);
    return at == std::string::npos ? std::string() : f.substr(at + 1 + open.size(), 200);
  };
  EXPECT_EQ(obj(1).rfind("<< /Type /Catalog\n/Pages 12 0 R", 0), 0u);
  EXPECT_EQ(obj(2).rfind("<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n", 0), 0u) << obj(2);
  EXPECT_NE(f.find("/XObject << /lm1 3 0 R\n/lm2 6 0 R\n/lm3 9 0 R\n>>"), std::string::npos);
  // Each page takes three object numbers: for p = 1 the image is 6, the content 7 and the page 8.
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(obj(3 + 3 * p).rfind("<< /Type /XObject\n/Subtype /Image", 0), 0u) << p;
    EXPECT_EQ(obj(5 + 3 * p).rfind("<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 90 60 ]\n/Contents " +
                                   std::to_string(4 + 3 * p) + " 0 R", 0), 0u) << p;
  }
  EXPECT_NE(f.find("stream\nq\n90 0 0 60 0 0 cm\n/lm2 Do\nQ\nendstream"), std::string::npos);
  EXPECT_EQ(obj(12).rfind("<< /Type /Pages\n/Kids [5 0 R 8 0 R 11 0 R ]\n/Count 3", 0), 0u);
  // Parentheses delimit a PDF string, so those of the title have to be escaped.
  EXPECT_EQ(obj(13).rfind("<< /Title (Three \\(pages\\))\n/CreationDate (D:", 0), 0u) << obj(13);
  EXPECT_EQ(obj(14), "");
  // The size is one more than the highest object number, because the count includes entry 0.
  EXPECT_NE(f.find("trailer\n<< /Size 14\n/Root 1 0 R\n/Info 13 0 R\n>>"), std::string::npos);
  // The fax coding of the first page must not replace the caller's setting, or the colour pages
  // after it would not be DCT.
  EXPECT_EQ(io.Params().PDF_Compression, ioPDF_JPEG);
  const auto list = PdfImages(pdf, dir / "list.txt");
  ASSERT_EQ(list.size(), 3u);
  const char* enc[] = {"ccitt", "jpeg", "jpeg"};
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(list[p].page, p + 1);
    EXPECT_EQ(list[p].enc, enc[p]);
  }
  auto pages = Render(pdf, 90, 60);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_GE(Psnr(*src[0], *pages[0]), 45);
  EXPECT_GE(Psnr(*src[1], *pages[1]), 35);
  EXPECT_GE(Psnr(*src[2], *pages[2]), 35);
}

TEST_F(PageWriters, PdfPageLayoutAndInfo) {
  auto src = Colour(100, 50);
  TImageIO io(src.get());
  io.Params().PDF_Compression = ioPDF_RLE;
  io.SaveToFile(dir / "a.pdf");
  ASSERT_FALSE(io.Aborting());
  const std::string f = Text(dir / "a.pdf");
  // No paper size is set, so the page is 595 x 842 points. The image is fitted to the width: 595 *
  // 50 / 100 = 297.5, rounded to 298. It sits at the top, and since PDF counts y from the bottom,
  // its offset is 842 - 298 = 544.
  EXPECT_NE(f.find("q\n595 0 0 298 0 544 cm\n/lm1 Do\nQ"), std::string::npos);
  EXPECT_NE(f.find("/MediaBox [0 0 595 842 ]"), std::string::npos);
  EXPECT_NE(f.find("7 0 obj\n<< /CreationDate (D:"), std::string::npos);  // Info with only its date
  // One page needs seven objects: catalog, resources, image, content, page, pages tree and info.
  EXPECT_NE(f.find("/Size 8\n/Root 1 0 R\n/Info 7 0 R\n"), std::string::npos);
  EXPECT_EQ(io.Params().BitsPerSample, 8);
  EXPECT_EQ(io.Params().SamplesPerPixel, 3);
  EXPECT_EQ(RunTool({"qpdf", "--check", dir / "a.pdf"}), 0);
  // A file that cannot be created raises and leaves nothing behind.
  EXPECT_ANY_THROW(io.SaveToFile(dir / "missing/b.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(PageWriters, DocumentsOfSeveralPagesWithoutOpenFileOrClose) {
  auto src = Bilevel(40, 30);
  {
    TImageIO io(src.get());
    io.SaveToPDF();  // no document open: a clear failure, nothing written
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(io.ErrorText().find("no PDF document"), std::string::npos);
    io.SaveToPS();
    EXPECT_TRUE(io.Aborting());
    // Both kinds of document are open at the same time in one hub, and the saves that follow must
    // also clear the failure left by the calls above.
    io.CreatePDFFile(dir / "left.pdf");
    io.CreatePSFile(dir / "left.ps");
    io.SaveToPDF();
    io.SaveToPS();
    EXPECT_FALSE(io.Aborting()) << io.ErrorText();
  }  // the hub's end closes both documents
  EXPECT_EQ(RunTool({"qpdf", "--check", dir / "left.pdf"}), 0);
  const std::string ps = Text(dir / "left.ps");
  EXPECT_NE(ps.find("%%Pages: 1     \r\n"), std::string::npos);
  EXPECT_EQ(ps.substr(ps.size() - 18), "%%Trailer\r\n%%EOF\r\n");
  // Counts the entries of the folder: only the two documents may remain, with no temporary file
  // beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(dir / "left.ps").parent_path()), {}), 2);
}

// The characters of the ASCII85 segments between the operator line and %%EndData, counted as
// the BeginData line counts them.
std::int64_t DataChars(const std::string& page) {
  // Also matches the end of "colorimage", so the function serves both operators. The 7 added below
  // is the length of this search text.
  const std::size_t op = page.find("image\r\n");
  const std::size_t end = page.find("%%EndData");
  std::int64_t n = 0;
  for (std::size_t i = op + 7; i < end; ++i)
    if (page[i] != '\r' && page[i] != '\n') ++n;
  std::size_t ends = 0;
  for (std::size_t i = page.find("~>", op); i < end; i = page.find("~>", i + 2)) ++ends;
  // Each segment ends in "~>", and those two characters are not part of the count. A segment
  // "abcde~>" adds 7 in the first loop and loses 2 here, which leaves 5.
  return n - 2 * static_cast<std::int64_t>(ends);
}

TEST_F(PageWriters, PostScriptEveryFilterRendersLikeTheSource) {
  struct PsCase {
    bool bilevel;
    TPxIOPSCompression comp;
    const char* source;
    double minPsnr;
  };
  // The sizes in the texts belong to the images made in the loop, 101 x 67 bilevel and 96 x 64
  // colour, so they have to change together. Colour with a fax coding expects run-length data,
  // read into one string per channel.
  const PsCase cases[] = {
      {true, ioPS_RLE, "currentfile /ASCII85Decode filter /RunLengthDecode filter\r\n", 45},
      {true, ioPS_G4FAX, "currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true /Columns 101 /Rows 67 ", 45},
      {true, ioPS_G3FAX2D, "currentfile /ASCII85Decode filter << /K 1 /BlackIs1 true /Columns 101 /Rows 67 ", 45},
      {true, ioPS_JPEG, "currentfile /ASCII85Decode filter << /K 1 /BlackIs1 true", 45},
      {false, ioPS_RLE, "/rstr 96 string def\r\n/gstr 96 string def\r\n/bstr 96 string def\r\n", 45},
      {false, ioPS_G4FAX, "{currentfile /ASCII85Decode filter /RunLengthDecode filter gstr readstring pop}\r\n", 45},
      {false, ioPS_JPEG, "currentfile /ASCII85Decode filter << >> /DCTDecode filter\r\nfalse 3\r\n", 35},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    auto src = c.bilevel ? Bilevel(101, 67) : Colour(96, 64);
    const std::string ps = Save(*src, "p" + std::to_string(n++) + ".ps", [&](TPxIOParams& P) { P.PS_Compression = c.comp; });
    const std::string f = Text(ps);
    EXPECT_NE(f.find(c.source), std::string::npos);
    // The line break in front keeps the bilevel search from matching the end of "colorimage".
    EXPECT_NE(f.find(c.bilevel ? "\r\nimage\r\n" : "\r\ncolorimage\r\n"), std::string::npos);
    const std::size_t bd = f.find("%%BeginData:      ");
    ASSERT_NE(bd, std::string::npos);
    // The number starts 18 characters on, after the keyword and its padding, and stoll stops at
    // the first character that is no digit.
    EXPECT_EQ(std::stoll(f.substr(bd + 18)), DataChars(f));
    auto pages = Render(ps, src->GetWidth(), src->GetHeight());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_GE(Psnr(*src, *pages[0]), c.minPsnr);
  }
}

TEST_F(PageWriters, PostScriptDocumentLinesAndPagesAddedOneByOne) {
  auto small = Colour(100, 50);
  {
    TImageIO io(small.get());
    io.Params().PS_Compression = ioPS_RLE;
    // Each line-break character must become a space, hence the two spaces in the expected title. A
    // real break would end the comment and leave "erasepage lines" to be run as PostScript.
    io.Params().PS_Title = "Two\r\nerasepage lines";
    io.SaveToFile(dir / "one.eps");
    ASSERT_FALSE(io.Aborting());
    const std::string f = Text(dir / "one.eps");
    EXPECT_EQ(f.rfind("%!PS-Adobe-3.0\r\n%%Creator: Pictavo\r\n%%Title: Two  erasepage lines\r\n%%CreationDate: ", 0), 0u);
    // The origin moves to the top left corner of the paper and the negative height turns the y
    // axis down, so the first image row lands at the top.
    EXPECT_NE(f.find("\r\n%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n%%Pages: 1     \r\n"
                     "%%BoundingBox: 0 0 595 842\r\n%%EndComments\r\n%%Page: 1 1\r\n0 842 translate\r\n595 -298 scale\r\n"
                     "100 50 8\r\n[ 100 0 0 50 0 0 ]\r\n"), std::string::npos);
    EXPECT_EQ(f.substr(f.size() - 39), "%%EndData\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n");
  }
  // An all-black bilevel page (zero bytes) under RLE, and a grey page, which becomes colour.
  auto black = TPxBitmap::CreateSized(64, 64, px1g);
  // 64 pixels of one bit fill 8 bytes a row.
  for (int y = 0; y < 64; ++y) std::memset(black->GetScanLine(y), 0, 8);
  auto grey = TPxBitmap::CreateSized(40, 30, px8g);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) grey->SetPixels_px8(x, y, std::uint8_t(x * 6));
  TImageIO io;
  io.Params().PS_PaperWidth = 64;
  io.Params().PS_PaperHeight = 64;
  io.Params().PS_Compression = ioPS_RLE;
  io.CreatePSFile(dir / "three.ps");
  for (TPxBitmap* b : {small.get(), black.get(), grey.get()}) {
    io.AttachedPxBitmap(b);
    io.SaveToPS();
    EXPECT_FALSE(io.Aborting()) << io.ErrorText();
  }
  io.ClosePSFile();
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  const std::string f = Text(dir / "three.ps");
  EXPECT_NE(f.find("%%Pages: 3     \r\n%%BoundingBox: 0 0 64 64\r\n"), std::string::npos);
  for (int p = 1; p <= 3; ++p) EXPECT_NE(f.find("%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\r\n"), std::string::npos);
  // Cuts the document at its page comments, so a size line is looked for only in the page it
  // belongs to.
  const std::size_t p2 = f.find("%%Page: 2 2"), p3 = f.find("%%Page: 3 3");
  EXPECT_NE(f.substr(p2, p3 - p2).find("64 64 1\r\n"), std::string::npos);
  EXPECT_NE(f.substr(p3).find("40 30 8\r\n"), std::string::npos);
  EXPECT_NE(f.substr(p3).find("colorimage"), std::string::npos);
  // The parameters now describe the last page as written, in three samples, although its source
  // has one.
  EXPECT_EQ(io.Params().SamplesPerPixel, 3);
  EXPECT_EQ(grey->GetPixelFormat(), px8g);  // the caller's image is converted in a copy
  auto pages = Render(dir / "three.ps", 64, 64);
  ASSERT_EQ(pages.size(), 3u);
  // Only the black page is compared by pixels: it alone has the size of the 64 x 64 paper.
  auto expectBlack = TPxBitmap::CreateSized(64, 64, px24RGB);
  for (int y = 0; y < 64; ++y) std::memset(expectBlack->GetScanLine(y), 0, 64 * 3);
  EXPECT_GE(Psnr(*expectBlack, *pages[1]), 45);
}

}  // namespace pdf_ps_test
}  // namespace pav
