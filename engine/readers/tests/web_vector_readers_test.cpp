// The web page, SVG and vector readers: MIME parts taken apart as a mail reader would, web pages
// whose pictures become pages, SVG drawn as rsvg-convert draws it, plots through gerbv and
// hp2xx, and the direct converter's PDFs rendered with per-call values (a stand-in converter
// here, which writes PDFs Ghostscript makes from PostScript).
#include <gtest/gtest.h>

#include <fstream>

#include "engine/readers/mime_parts.h"
#include "engine/readers/tests/own_reader_fixture.h"
#include "engine/readers/vector_readers.h"
#include "engine/services/base64.h"
#include "tests/support/magick_checks.h"

namespace pav::testing {
namespace {

// Binary mode keeps CR LF pairs and NUL bytes as they are, which the base64 parts built from
// pictures depend on. A file that cannot be opened gives an empty string, so a failed tool shows
// up as a mismatch in the caller's check.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---- MIME parts --------------------------------------------------------------------------

std::string mime_doc(const std::vector<std::string>& parts, const std::string& boundary = "B1") {
  // The boundary parameter sits on a folded continuation line, so each document built here also
  // checks that headers are unfolded. The preamble, and the epilogue after the closing delimiter,
  // lie outside the parts and must not turn into parts themselves.
  std::string d = "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\tboundary=\"" + boundary +
                  "\"; type=\"text/html\"\r\n\r\npreamble\r\n";
  // Each entry brings its own headers, blank line and body. The line break added after it belongs
  // to the next delimiter, so a body is expected back without it.
  for (const auto& p : parts) d += "--" + boundary + "\r\n" + p + "\r\n";
  return d + "--" + boundary + "--\r\nepilogue\r\n";
}

// Four entries go in and four parts come out: the nested multipart is replaced by the one GIF it
// holds, at its own place between the PNG and the JPEG.
TEST(MimeParts, PartsComeDecodedInDocumentOrderWithCleanNames) {
  const std::string inner = "Content-Type: multipart/alternative; boundary=in\r\n\r\n--in\r\n"
                            "Content-Type: image/gif\r\nContent-Location: c.gif\r\n\r\nGIF\r\n--in--";
  // In the quoted-printable part "=3D" stands for "=" and "=" at a line end joins the lines, hence
  // "xy". The PNG's payload holds a delimiter look-alike that appears only after base64 decoding,
  // so the document must be split before parts are decoded.
  const std::string doc = mime_doc({
      "Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<p a=3D\"1\">x=\r\ny</p>",
      "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-Location: "
      "http://h/../../etc/pass wd.png?x=1\r\n\r\n" + base64_encode(std::string_view("PNGDATA\r\n--B1 not")) + "\r\n",
      inner,
      "Content-Type: IMAGE/JPEG; name=\"..\\..\\evil.jpg\"\r\n\r\n\xff\xd8\xff",
  });
  const TMimeDocument d = read_mime_parts(doc);
  ASSERT_TRUE(d.multipart);
  EXPECT_FALSE(d.parts_left_out);
  ASSERT_EQ(d.parts.size(), 4u);
  EXPECT_EQ(d.parts[0].data, "<p a=\"1\">xy</p>");
  EXPECT_EQ(d.parts[1].data, "PNGDATA\r\n--B1 not");
  // Only the last segment of the location's path is kept: the query "?x=1" is cut and the blank
  // becomes an underscore.
  EXPECT_EQ(d.parts[1].name, "pass_wd.png");
  EXPECT_EQ(d.parts[2].content_type, "image/gif");
  EXPECT_EQ(d.parts[2].data, "GIF");
  // The type was written IMAGE/JPEG; it comes back in lower case, so callers can compare it
  // directly.
  EXPECT_EQ(d.parts[3].content_type, "image/jpeg");
  // A backslash separates folders just as a slash does, whatever the platform.
  EXPECT_EQ(d.parts[3].name, "evil.jpg");
  // The HTML part has neither a name nor a picture type to take an extension from, so the result
  // is empty.
  EXPECT_EQ(part_extension(d.parts[0]), "");
  EXPECT_EQ(part_extension(d.parts[1]), ".png");
  EXPECT_EQ(part_extension(d.parts[3]), ".jpg");
}

TEST(MimeParts, HostileDocumentsStayWithinTheirCaps) {
  std::vector<std::string> many(10000, "Content-Type: image/gif\r\n\r\nG");
  TMimeDocument d = read_mime_parts(mime_doc(many));
  // The count stops exactly at the default cap, and the flag tells the caller that the list is
  // incomplete.
  EXPECT_EQ(d.parts.size(), TMimeLimits{}.max_parts);
  EXPECT_TRUE(d.parts_left_out);

  // Multiparts inside multiparts, deeper than the cap.
  std::string nested = "Content-Type: image/gif\r\n\r\nG";
  // Each turn wraps the previous text in one more multipart with a boundary of its own, so the
  // only picture ends up 50 levels below the outer document.
  for (int i = 0; i < 50; ++i)
    nested = "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) +
             "\r\n" + nested + "\r\n--b" + std::to_string(i) + "--";
  d = read_mime_parts(mime_doc({nested}));
  // The picture lies beyond the depth that is followed, so there is no part at all; the flag
  // distinguishes this from a document that is simply empty.
  EXPECT_TRUE(d.parts.empty());
  EXPECT_TRUE(d.parts_left_out);

  TMimeLimits small;
  // With a cap of 4 bytes the 6-byte part is dropped whole rather than cut to "1234", and the
  // 2-byte part after it is still read.
  small.max_part_bytes = 4;
  d = read_mime_parts(mime_doc({"Content-Type: image/gif\r\n\r\n123456", "Content-Type: image/gif\r\n\r\n12"}), small);
  ASSERT_EQ(d.parts.size(), 1u);
  EXPECT_EQ(d.parts[0].data, "12");

  // No closing delimiter, no boundary, not MIME at all: whatever is complete, never a crash.
  EXPECT_EQ(read_mime_parts("Content-Type: multipart/related; boundary=z\r\n\r\n--z\r\n\r\nabc").parts.size(), 0u);
  // Without a boundary parameter the bare "--" line must not be taken for a delimiter with an
  // empty boundary.
  EXPECT_TRUE(read_mime_parts("Content-Type: multipart/related\r\n\r\n--\r\n").parts.empty());
  EXPECT_FALSE(read_mime_parts("<html><body>plain</body></html>").multipart);
  EXPECT_TRUE(read_mime_parts("").parts.empty());
}

// The folder is cut first, then the query, then leading dots and control characters; what remains
// unsuitable becomes an underscore. So "a b/c d?e#f" goes to "c d?e#f", then "c d", then "c_d". A
// name of dots alone ends empty, and callers must expect that.
TEST(MimeParts, NamesAreCleaned) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"../../x.png", "x.png"}, {"C:\\a\\b.jpg", "b.jpg"}, {"...", ""}, {".hidden.gif", "hidden.gif"},
               {"a b/c d?e#f", "c_d"}, {"\x01\x02ok.png", "ok.png"}, {"a\x01" "b.png", "a_b.png"}};
  for (const Case& c : cases) EXPECT_EQ(clean_part_name(c.in), c.out) << c.in;
}

// ---- readers ------------------------------------------------------------------------------

class WebVectorReaders : public OwnReader {
 protected:
  // Runs one reader by its registered name and returns its code: the tests expect 0 for success
  // and 1 for failure. The reader works on the fixture's own settings object, so a value it
  // changed and did not put back is visible afterwards.
  int call(const char* reader, const std::string& source) {
    out = dir / "out.tif";
    std::error_code ec;
    // The previous output goes first, so that a file found after a failed call can only come from
    // that call.
    std::filesystem::remove(out, ec);
    r.s_file = source;
    r.o_file = out;
    r.pSettings = &settings;
    r.path_source = dir / "";
    r.error_text.clear();
    // A name that is not registered makes at() throw, which fails the test instead of passing as a
    // reader error.
    return built_in_readers().at(reader)(r, 0);
  }
  std::string pdf_of(const std::string& name, const std::string& ps) {
    const std::string src = dir / (name + ".ps"), pdf = dir / (name + ".pdf");
    std::ofstream(src, std::ios::binary) << ps;
    // EXPECT is used because ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, src}), 0);
    return pdf;
  }
  // The stand-in direct converter: copies `pdf` to the PDF it is asked for, and records the call.
  void stand_in(const std::string& pdf) {
    // The path is captured by value, since the lambda is called long after the argument of
    // stand_in is gone.
    r.direct_pdf = [this, pdf](const TPavRead::TDirectPdf& c) {
      // The call is recorded before the refusal below, so a test can count attempts that failed as
      // well.
      calls.push_back(c);
      // An empty path plays a converter that has no way to handle the source, which lets a test
      // see what the reader does next.
      if (pdf.empty()) return TResult::fail("stand-in: no route", TOutcome::Unsupported);
      std::filesystem::copy_file(pdf, c.pdf, std::filesystem::copy_options::overwrite_existing);
      return TResult{};
    };
  }
  // ImageMagick applies the format once per page, so a format ending in a line break gives one
  // line for each page of the TIFF.
  std::string identify(const std::string& fmt) {
    const std::string txt = dir / "identify.txt";
    RunToolOut({"identify", "-format", fmt, out}, txt);
    return file_text(txt);
  }
  // Grows over all calls of a test, even when stand_in is set again; tests clear it or look at the
  // last entry.
  std::vector<TPavRead::TDirectPdf> calls;
};

TEST_F(WebVectorReaders, MhtmlPicturesBecomePagesInDocumentOrder) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const std::string png = dir / "a.png", jpg = dir / "b.jpg", gif = dir / "c.gif";
  ASSERT_EQ(RunTool({"convert", "-size", "20x10", "xc:red", png}), 0);
  ASSERT_EQ(RunTool({"convert", "-size", "20x10", "xc:lime", "-quality", "95", jpg}), 0);
  // Two colours on one command line make a GIF of two frames, so three picture parts must give
  // four pages.
  ASSERT_EQ(RunTool({"convert", "-size", "20x10", "xc:blue", "xc:yellow", gif}), 0);
  auto part = [&](const char* type, const std::string& file, const char* loc) {
    return std::string("Content-Type: ") + type + "\r\nContent-Transfer-Encoding: base64\r\nContent-Location: " + loc +
           "\r\n\r\n" + base64_encode(std::string_view(file_text(file))) + "\r\n";
  };
  const std::string page = mime_doc({"Content-Type: text/html\r\n\r\n<html><img src=a.png></html>",
                                     part("image/png", png, "http://x/../../a.png"),
                                     part("image/jpeg", jpg, "b.jpg"), part("image/gif", gif, "c.gif")});
  std::ofstream(dir / "page.mhtml", std::ios::binary) << page;
  stand_in("");  // the page cannot be printed
  ASSERT_EQ(call("html_read", dir / "page.mhtml"), 0) << r.error_text;
  // Printing the page was tried once, and only its refusal led to the pictures.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].from_raster);
  // Each channel's mean is scaled to one digit from 0 to 9, so red reads 900 and yellow 990.
  // Rounding to a digit absorbs the small loss of the JPEG page, which still reads 090.
  EXPECT_EQ(identify("%w %[fx:round(mean.r*9)]%[fx:round(mean.g*9)]%[fx:round(mean.b*9)]\n"),
            "20 900\n20 090\n20 009\n20 990\n");
  // Nothing of the page is left beside the source or in the temporary folder.
  for (const auto& e : std::filesystem::directory_iterator(dir / ""))
    EXPECT_TRUE(e.path().extension() != ".tmp" && e.path().filename().string().rfind("qvp", 0) != 0) << e.path();
}

TEST_F(WebVectorReaders, PagesOfManyPicturesAreLzwAndJpegBornPagesJpeg) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const std::string png = dir / "a.png", jpg = dir / "b.jpg";
  ASSERT_EQ(RunTool({"convert", "-size", "8x8", "xc:red", png}), 0);
  ASSERT_EQ(RunTool({"convert", "-size", "8x8", "xc:lime", jpg}), 0);
  std::vector<std::string> parts;
  // Only the first part is a JPEG; the other 30 are PNG. None has a location or a name, so the
  // content type alone has to identify them.
  for (int i = 0; i < 31; ++i)
    parts.push_back(std::string(i == 0 ? "Content-Type: image/jpeg" : "Content-Type: image/png") +
                    "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                    base64_encode(std::string_view(file_text(i == 0 ? jpg : png))));
  std::ofstream(dir / "many.mhtml", std::ios::binary) << mime_doc(parts);
  ASSERT_EQ(call("html_read", dir / "many.mhtml"), 0) << r.error_text;
  const std::string info = tiffinfo();
  std::size_t pages = 0, lzw = 0, jpeg = 0;
  // tiffinfo prints this label once per page. It is 20 characters long, so the scheme's name
  // starts at `at + 20`; stepping `at` by one keeps the search from finding the same label again.
  for (std::size_t at = 0; (at = info.find("Compression Scheme: ", at)) != std::string::npos; ++at, ++pages) {
    lzw += info.compare(at + 20, 3, "LZW") == 0;
    jpeg += info.compare(at + 20, 4, "JPEG") == 0;
  }
  EXPECT_EQ(pages, 31u);
  EXPECT_EQ(lzw, 30u);
  EXPECT_EQ(jpeg, 1u);
}

TEST_F(WebVectorReaders, SelfNestedPagesEndAtTheirDepth) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const std::string gif = dir / "c.gif";
  ASSERT_EQ(RunTool({"convert", "-size", "4x4", "xc:blue", gif}), 0);
  const std::string pic = "Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                          base64_encode(std::string_view(file_text(gif)));
  // Each level holds a picture and the whole document again, as a message part.
  std::string doc = mime_doc({pic});
  // Every level needs its own boundary, L0 to L5, or an inner closing delimiter would end the
  // outer document. Seven pictures exist in all, and three are expected.
  for (int i = 0; i < 6; ++i) doc = mime_doc({pic, "Content-Type: message/rfc822\r\n\r\n" + doc}, "L" + std::to_string(i));
  std::ofstream(dir / "nested.mhtml", std::ios::binary) << doc;
  ASSERT_EQ(call("html_read", dir / "nested.mhtml"), 0) << r.error_text;
  EXPECT_EQ(identify("%w\n"), "4\n4\n4\n");  // this level and two nested ones
  std::ofstream(dir / "plain.html", std::ios::binary) << "<html><body>no pictures</body></html>";
  // With no pictures to fall back on, the page fails, and the reason has to say so.
  EXPECT_EQ(call("html_read", dir / "plain.html"), 1);
  EXPECT_NE(r.error_text.find("no pictures"), std::string::npos) << r.error_text;
}

TEST_F(WebVectorReaders, WebPagePrintedToPdfRendersInColour) {
  if (!tools() || !HaveTool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs Ghostscript, ImageMagick and tiffinfo";
  // The page is 72 x 36 points, that is 1 x 0.5 inch, so 100 dpi gives the 100 x 50 pixels checked
  // below.
  stand_in(pdf_of("page", "%!PS\n<< /PageSize [72 36] >> setpagedevice 0 0 0 setrgbcolor 0 0 36 36 rectfill showpage\n"));
  settings.adobe_res = 100;
  // Both values are set against what a colour page needs, so the checks at the end show that the
  // reader's own choice did not leak into the job.
  settings.adobe_color_res = 1;
  settings.adobe_extract_images = true;
  std::ofstream(dir / "p.html", std::ios::binary) << "<html></html>";
  ASSERT_EQ(call("html_read", dir / "p.html"), 0) << r.error_text;
  // 24-bit for this call, whatever the job says; the job's values stay.
  EXPECT_EQ(identify("%w %h %[channels]"), "100 50 srgb");
  EXPECT_EQ(settings.adobe_color_res, 1);
  EXPECT_TRUE(settings.adobe_extract_images);
}

TEST_F(WebVectorReaders, SvgMatchesRsvgConvertAtTheZoom) {
  if (!tools() || !HaveTool("rsvg-convert") || !HaveTool("compare")) PAV_SKIP_WITHOUT_TOOL() << "needs rsvg-convert";
  const std::string svg = dir / "d.svg";
  std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="101" height="61" viewBox="0 0 101 61">
<rect width="101" height="61" fill="#fff"/><circle cx="40" cy="30" r="25" fill="#c33" stroke="#036" stroke-width="3"/>
<path d="M5 55 L95 5" stroke="#0a0" stroke-width="2"/><text x="50" y="50" font-family="DejaVu Sans" font-size="14">Pv</text></svg>)";
  // The zoom is in percent, so 150 matches the reference's "-z 1.5". The odd size tests the
  // rounding: 101 x 1.5 = 151.5 gives 152 and 61 x 1.5 = 91.5 gives 92.
  settings.vector_zoom = 150;
  ASSERT_EQ(call("svg_read", svg), 0) << r.error_text;
  const std::string ref = dir / "ref.png";
  ASSERT_EQ(RunTool({"rsvg-convert", "-z", "1.5", "-o", ref, svg}), 0);
  EXPECT_EQ(identify("%w %h"), "152 92");
  // A lower bound in decibels allows small differences in edge pixels, while a shifted or missing
  // shape would fall below it.
  EXPECT_GE(pav::test::magick_metric("PSNR", out, ref), 45.0);
}

TEST_F(WebVectorReaders, HostileSvgFailsCleanlyOrDrawsNothingOutside) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const std::string wide = dir / "wide.svg";
  // A million pixels each way is 10^12 pixels, so the size has to be refused before a bitmap is
  // made.
  std::ofstream(wide) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000000" height="1000000"/>)";
  EXPECT_EQ(call("svg_read", wide), 1);
  EXPECT_NE(r.error_text.find("cannot be drawn"), std::string::npos) << r.error_text;
  EXPECT_FALSE(std::filesystem::exists(out));

  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
  // Each entity from b to k repeats the one before it ten times, so &k; would expand to 10^10
  // copies of a's text.
  for (char c = 'b'; c <= 'k'; ++c) {
    bomb += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) bomb += std::string("&") + char(c - 1) + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><text>&k;</text></svg>";
  std::ofstream(dir / "bomb.svg") << bomb;
  const int rc = call("svg_read", dir / "bomb.svg");  // librsvg refuses it or draws it in bounds
  if (rc != 0) {
    EXPECT_FALSE(r.error_text.empty());
  }

  // Only what the drawing holds is drawn: neither a picture outside its folder nor one beside it.
  std::filesystem::create_directories(std::string(dir / "sub"));
  ASSERT_EQ(RunTool({"convert", "-size", "10x10", "xc:red", dir / "outside.png"}), 0);
  ASSERT_EQ(RunTool({"convert", "-size", "10x10", "xc:red", dir / "sub/inside.png"}), 0);
  // Both references must leave the drawing readable, with the picture simply absent. Red times
  // alpha at the centre would be 1 if the red square had been drawn, and is 0 for a transparent
  // pixel whatever colour it stores.
  for (const char* href : {"../outside.png", "inside.png"}) {
    std::ofstream(dir / "sub/ref.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10"><image width="10" height="10" xlink:href=")" << href << "\"/></svg>";
    ASSERT_EQ(call("svg_read", dir / "sub/ref.svg"), 0) << r.error_text;
    EXPECT_EQ(identify("%[fx:p{5,5}.r*p{5,5}.a]"), "0") << href;
  }
}

TEST_F(WebVectorReaders, GerberOutlineThroughGerbv) {
  if (!tools() || !HaveTool("gerbv")) PAV_SKIP_WITHOUT_TOOL() << "needs gerbv";
  std::ofstream(dir / "board.gbr") << "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nX0Y0D02*\nX10000Y0D01*\n"
                                      "X10000Y5000D01*\nX0Y5000D01*\nX0Y0D01*\nM02*\n";
  // 100 dpi at 200 percent makes 200 dpi. Coordinates have four decimals, so X10000 is 1 inch;
  // with the 0.01 inch aperture the outline measures 1.01 x 0.51 inch, or 202 x 102 pixels.
  settings.adobe_res = 100;
  settings.vector_zoom = 200;
  settings.v2r_improve = false;  // else Gerber goes the PDF way, refitted
  stand_in("");
  ASSERT_EQ(call("vec_read", dir / "board.gbr"), 0) << r.error_text;
  // 1 x 0.5 inch plus the line's width, at 200 dpi; black lines on white.
  EXPECT_EQ(identify("%w %h %[fx:minima.r] %[fx:maxima.r]"), "202 102 0 1");
  // gerbv did the whole job: the direct converter was not even asked.
  EXPECT_TRUE(calls.empty());
}

TEST_F(WebVectorReaders, HpglPlotsWithTheJobsPens) {
  if (!tools() || !HaveTool("hp2xx")) PAV_SKIP_WITHOUT_TOOL() << "needs hp2xx";
  // A 100 x 50 mm window, its frame in pen 1 and a diagonal in pen 2.
  std::ofstream(dir / "p.hpgl") << "IN;IP0,0,4000,2000;SC;\nSP1;PU0,0;PD4000,0,4000,2000,0,2000,0,0;\nSP2;PU0,0;PD4000,2000;\nSP0;\n";
  // HP-GL has 40 units to the millimetre, so 4000 x 2000 units are 100 x 50 mm, or 1000 x 500 dots
  // at 254 dpi. The frame's 0.5 mm pen adds about 5 dots each way; the tolerance covers how the
  // tools round.
  settings.adobe_res = 254;
  settings.plt_apply_pens = true;
  // The second width uses a decimal comma, which must be read like a point.
  settings.plt_pens = {{1, "0.5", "rgb(250,10,10)"}, {2, "0,2", "rgb(0,0,200)"}};
  stand_in("");
  ASSERT_EQ(call("vec_read", dir / "p.hpgl"), 0) << r.error_text;
  // 10 dots to the millimetre: the drawing with its line width.
  const std::string size = identify("%w %h");
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2) << size;
  EXPECT_NEAR(w, 1005, 6);
  EXPECT_NEAR(h, 505, 6);
  const std::string hist = dir / "hist.txt";
  RunToolOut({"convert", out, "-format", "%c", "histogram:info:"}, hist);
  const std::string colours = file_text(hist);
  // hp2xx draws with a fixed set of colours, so rgb(250,10,10) comes out as pure red and
  // rgb(0,0,200) as pure blue. Any black would mean that a pen had kept its default.
  EXPECT_NE(colours.find("#FF0000"), std::string::npos) << colours;
  EXPECT_NE(colours.find("#0000FF"), std::string::npos) << colours;
  EXPECT_EQ(colours.find("#000000"), std::string::npos) << colours;

  settings.plt_apply_pens = false;  // straight to the direct converter
  EXPECT_EQ(call("vec_read", dir / "p.hpgl"), 1);
  // The count covers both calls of this test, so it also shows that the plot with pens went
  // through without the converter.
  EXPECT_EQ(calls.size(), 1u);
}

// Both results are strings of eight digits, one for each pen from 1 to 8, and pens that are not
// listed keep the defaults shown first.
TEST(PlotterPens, WidthsAndNearestColours) {
  EXPECT_EQ(hp2xx_pen_widths({}), "11111111");
  EXPECT_EQ(hp2xx_pen_colours({}), "12345671");
  // Widths become tenths of a millimetre, held between 1 and 9: 0.35 gives 4, 2 gives 9 and "0,04"
  // gives 1. Unreadable values leave pen 8 at its defaults, and pen 9 has no digit. The order of
  // the list does not matter, since the pen number picks the position.
  const std::vector<TPLTPens> pens = {{1, "0.35", "rgb(10,200,30)"}, {3, "2", "RGB(240, 240, 20)"},
                                      {8, "x", "blue"},               {9, "0.5", "rgb(255,0,0)"},
                                      {2, "0,04", "rgb(0,250,250)"}};
  EXPECT_EQ(hp2xx_pen_widths(pens), "41911111");
  // Pen 1's green maps to 3, pen 2's cyan to 5 and pen 3's yellow to 7; capitals and blanks in
  // "RGB(240, 240, 20)" are accepted.
  EXPECT_EQ(hp2xx_pen_colours(pens), "35745671");
}

TEST_F(WebVectorReaders, DirectPdfRendersWithPerCallValues) {
  if (!tools() || !HaveTool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs Ghostscript, ImageMagick and tiffinfo";
  // 25 mm wide (70.87 pt): a KML page this small renders at 4 times the zoom.
  stand_in(pdf_of("map", "%!PS\n<< /PageSize [70.866 36] >> setpagedevice 0 0 1 setrgbcolor 0 0 20 20 rectfill showpage\n"));
  // At 72 dpi a point is a pixel, so four times 70.866 x 36 gives the 283 x 144 expected for the
  // map.
  settings.adobe_res = 72;
  settings.adobe_alpha = false;
  settings.adobe_color_res = 8;
  std::ofstream(dir / "m.kml") << "<kml/>";
  ASSERT_EQ(call("vec_read", dir / "m.kml"), 0) << r.error_text;
  EXPECT_EQ(identify("%w %h %[channels]"), "283 144 srgb");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].from_raster);
  EXPECT_FALSE(calls[0].rtf2tif);

  // A metafile renders with transparency for this call; the job keeps its values.
  std::ofstream(dir / "d.emf") << "EMF";
  ASSERT_EQ(call("vec_read", dir / "d.emf"), 0) << r.error_text;
  // The same PDF is 71 pixels wide here, which shows that the enlargement belongs to the KML page
  // and not to small pages in general.
  EXPECT_EQ(identify("%w %[channels]"), "71 srgba");
  EXPECT_FALSE(settings.adobe_alpha);
  EXPECT_EQ(settings.adobe_color_res, 8);

  std::ofstream(dir / "d.rtf") << "{\\rtf1 text}";
  stand_in("");
  EXPECT_EQ(call("vec_read", dir / "d.rtf"), 1);
  // The earlier calls are still in the list, so the last entry is the one for the RTF file.
  EXPECT_TRUE(calls.back().rtf2tif);
  EXPECT_NE(r.error_text.find("stand-in"), std::string::npos) << r.error_text;
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
TEST_F(WebVectorReaders, DrawingsAndOfficeDocumentsGoThroughTheDirectConvertersPdf) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  std::ofstream(dir / "plan.dxf") << "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  // The page is 144 x 72 points, or 2 x 1 inch: 600 x 300 pixels at 300 dpi for the office
  // document, 200 x 100 at the job's 100 dpi for the drawing.
  const std::string page = pdf_of("plan", "%!PS\n<< /PageSize [144 72] >> setpagedevice 0 0 72 72 rectfill showpage\n");
  // An office document is drawn at 300 dpi whatever the job's resolution.
  std::ofstream(dir / "letter.docx") << "PK";
  stand_in(page);
  settings.adobe_res = 72;
  ASSERT_EQ(call("ms_read", dir / "letter.docx"), 0) << r.error_text;
  EXPECT_EQ(identify("%w %h"), "600 300");
  EXPECT_EQ(settings.adobe_res, 72);
  // Cleared so that the count below covers the drawing alone.
  calls.clear();
  settings.adobe_res = 100;
  settings.v2r_improve = false;  // the page as drawn, not fitted to the improvement size
  ASSERT_EQ(call("dxf_read", dir / "plan.dxf"), 0) << r.error_text;
  ASSERT_EQ(calls.size(), 1u);
  // The converter gets the path of the source itself, not of a temporary copy.
  EXPECT_EQ(calls[0].source, dir / "plan.dxf");
  EXPECT_EQ(identify("%w %h"), "200 100");
  // Without a converter for the drawing (DWG here), its reason is the file's, and no page is left.
  std::ofstream(dir / "plan.dwg") << "AC1027";
  r.direct_pdf = [](const TPavRead::TDirectPdf&) { return TResult::fail("missing module: dwg"); };
  EXPECT_EQ(call("dxf_read", dir / "plan.dwg"), 1);
  // An exact comparison: the converter's words reach the user with nothing added before or after
  // them.
  EXPECT_EQ(r.error_text, "missing module: dwg");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace pav::testing
