// SVG drawings, web pages saved as one file, PostScript, Gerber and HPGL sources converted by the
// built pavengine8, the results decoded by ImageMagick and compared with rsvg-convert and
// Ghostscript.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/readers/tests/swf_fixture.h"
#include "engine/services/base64.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/tool_skip.h"

namespace web_vector_readers_e2e_test {

namespace fs = std::filesystem;

int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }
std::string bytes_of(const fs::path& p) { return pav::platform::read_file_bytes(p); }

// Fixture for jobs whose results are judged by outside tools. `missing` carries the outcome of
// SetUp into the test body: while it is empty the base SetUp has run; otherwise the body must
// leave through NEEDS_TOOLS before it uses a path or starts a job.
class WebVectorSources : public pav::test::EngineJobTest {
 protected:
  void SetUp() override {
    // One absent tool skips all the cases, even those that do not use it: without hp2xx the SVG
    // case is skipped too.
    for (const char* t : {"gs", "convert", "compare", "identify", "rsvg-convert", "gerbv", "hp2xx"})
      if (!pav::test::have_tool(t)) {
        missing = t;
        return;
      }
    EngineJobTest::SetUp();
  }
  fs::path in() const { return root / "in"; }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  pav::TMainSettings job(const std::string& ext) {
    pav::TMainSettings s = job_settings(ext);
    s.multipage_option = 1;
    return s;
  }
  // Takes the settings by value, so normalise_options changes this copy and leaves the test's own
  // `s` as it was. The returned log is what the tests attach to their failures.
  std::string convert(pav::TMainSettings s, const std::vector<fs::path>& sources) {
    std::vector<std::string> list;
    for (const auto& p : sources) list.push_back(p.string());
    s.normalise_options();
    return run_job(s, list, 180000);
  }
  std::string missing;
};

// The caller's semicolon ends the streamed message, which names the first tool that was not found.
#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

TEST_F(WebVectorSources, SvgToPngAsRsvgConvertDrawsIt) {
  NEEDS_TOOLS();
  const fs::path svg = in() / "drawing.svg";
  std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">
<rect width="120" height="80" fill="#fff"/><ellipse cx="60" cy="40" rx="50" ry="25" fill="#28c" stroke="#000" stroke-width="2"/>
<polyline points="5,75 40,10 80,70 115,5" fill="none" stroke="#e50" stroke-width="3"/></svg>)";
  auto s = job("png");
  // A zoom of 150 percent turns 120x80 into 180x120. The references must use the same scale, or
  // the comparison fails on size: -z 1.5 for rsvg-convert, and for Inkscape 144 dpi, which is 1.5
  // times the 96 CSS pixels of an inch.
  s.vector_zoom = 150;
  const std::string log = convert(s, {svg});
  ASSERT_TRUE(fs::exists(out("drawing.png"))) << log;
  ASSERT_EQ(sh("rsvg-convert -z 1.5 -o " + q(root / "ref.png") + " " + q(svg)), 0);
  EXPECT_EQ(out_of("identify -format '%w %h' " + q(out("drawing.png"))), "180 120");
  // PSNR is in decibels and grows with likeness, so the lower bound lets edge pixels differ
  // slightly but not shapes or colours.
  EXPECT_GE(pav::test::magick_metric("PSNR", out("drawing.png").string(), root / "ref.png"), 45.0);
  // Inkscape's rendering agrees too, where it is installed.
  if (pav::test::have_tool("inkscape") &&
      sh("inkscape --export-type=png --export-dpi=144 --export-filename=" + q(root / "ink.png") + " " + q(svg)) == 0)
    EXPECT_GE(pav::test::magick_metric("PSNR", out("drawing.png").string(), root / "ink.png"), 40.0);
}

TEST_F(WebVectorSources, MhtmlPicturesBecomeTiffPages) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("convert -size 30x20 xc:red " + q(root / "a.png")), 0);
  ASSERT_EQ(sh("convert -size 30x20 xc:lime -quality 95 " + q(root / "b.jpg")), 0);
  // Two frames in one GIF, so three picture parts must give four pages. The HTML below names only
  // a.png and b.jpg, so this one is reachable only as a part of its own.
  ASSERT_EQ(sh("convert -size 30x20 xc:blue xc:yellow " + q(root / "c.gif")), 0);
  std::string doc = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"x\"\r\n\r\n"
                    "--x\r\nContent-Type: text/html\r\n\r\n<html><img src=a.png><img src=b.jpg></html>\r\n";
  // Only the first element spells out std::pair; the braced ones take their type from it. The
  // locations begin with ../ while the HTML uses bare names, so the two do not match as text.
  for (auto [type, file] : {std::pair{"image/png", "a.png"}, {"image/jpeg", "b.jpg"}, {"image/gif", "c.gif"}})
    doc += std::string("--x\r\nContent-Type: ") + type + "\r\nContent-Transfer-Encoding: base64\r\nContent-Location: ../" +
           file + "\r\n\r\n" + pav::base64_encode(std::string_view(bytes_of(root / file))) + "\r\n";
  doc += "--x--\r\n";
  std::ofstream(in() / "page.mhtml", std::ios::binary) << doc;
  const std::string log = convert(job("tif"), {in() / "page.mhtml"});
  ASSERT_TRUE(fs::exists(out("page.tif"))) << log;
  // Printed by the direct converter where it can, else the pictures in document order.
  const std::string pages =
      out_of("identify -format '%[fx:round(mean.r)]%[fx:round(mean.g)]%[fx:round(mean.b)] ' " + q(out("page.tif")));
  // Each page prints three rounded channel means and a space: red is "100 ", and red, lime, blue,
  // yellow give the whole string. When the first space is also the last character there is a
  // single page, a printed document, and the colours are not compared.
  if (pages.find(' ') != pages.size() - 1) EXPECT_EQ(pages, "100 010 001 110 ") << log;
  // Nothing was written beside the source.
  std::size_t entries = 0;
  for (auto it = fs::directory_iterator(in()); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(WebVectorSources, EpsRendersAsGhostscriptRendersIt) {
  NEEDS_TOOLS();
  const fs::path eps = in() / "art.eps";
  std::ofstream(eps) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n"
                        "1 0 0 setrgbcolor 0 0 72 72 rectfill 0 0 1 setrgbcolor 72 0 72 72 rectfill\n"
                        "0 setgray 4 setlinewidth 10 10 moveto 134 62 lineto stroke showpage\n";
  auto s = job("png");
  // The bounding box is 144x72 points, or 2x1 inches, so 100 dpi gives the 200x100 pixels checked
  // below. Ghostscript gets the same -r100, and -dEPSCrop makes it use that box as the page.
  s.adobe_res = 100;
  s.adobe_aa = true;
  s.icc_option = 2;  // pixels as rendered, without the interpreter's default profile applied
  const std::string log = convert(s, {eps});
  ASSERT_TRUE(fs::exists(out("art.png"))) << log;
  // The same options as the job's: anti-aliased graphics and text.
  ASSERT_EQ(sh("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r100 -dGraphicsAlphaBits=4 "
               "-dTextAlphaBits=4 -sOutputFile=" +
               q(root / "ref.png") + " " + q(eps)),
            0);
  EXPECT_EQ(out_of("identify -format '%w %h' " + q(out("art.png"))), "200 100");
  EXPECT_GE(pav::test::magick_metric("PSNR", out("art.png").string(), root / "ref.png"), 45.0);
}

TEST_F(WebVectorSources, PlotsThroughGerbvAndHp2xx) {
  NEEDS_TOOLS();
  // Format 24 means two integer and four decimal digits, in inches: X10000 is 1.0 and Y5000 is
  // 0.5. The round aperture of 0.01 inch is one pixel at 100 dpi and adds half its width on each
  // side, hence 101x51 rather than 100x50.
  std::ofstream(in() / "board.gbr") << "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nX0Y0D02*\nX10000Y0D01*\n"
                                       "X10000Y5000D01*\nX0Y5000D01*\nX0Y0D01*\nM02*\n";
  // HPGL units are 1/40 mm, so 2000x1000 is 50x25 mm, about 197x98 pixels at 100 dpi. The size
  // check rounds to tens, 20 and 10, which leaves room for a few pixels of line width or margin.
  std::ofstream(in() / "plot.hpgl") << "IN;SP1;PU0,0;PD2000,0,2000,1000,0,1000,0,0;SP0;\n";
  auto s = job("png");
  s.adobe_res = 100;
  s.v2r_improve = false;
  s.plt_apply_pens = true;
  // Pen number 1 must match the SP1 in the plot, or its colour would not show in the result.
  s.plt_pens = {{1, "0.3", "rgb(0,0,255)"}};
  const std::string log = convert(s, {in() / "board.gbr", in() / "plot.hpgl"});
  ASSERT_TRUE(fs::exists(out("board.png"))) << log;
  ASSERT_TRUE(fs::exists(out("plot.png"))) << log;
  // 1 x 0.5 inch and the line's width at 100 dpi, black on white.
  EXPECT_EQ(out_of("identify -format '%w %h %[fx:minima.r] %[fx:maxima.r]' " + q(out("board.png"))), "101 51 0 1");
  // 50 x 25 mm in pen 1's blue.
  EXPECT_EQ(out_of("identify -format '%[fx:round(w/10)] %[fx:round(h/10)]' " + q(out("plot.png"))), "20 10");
  EXPECT_NE(out_of("convert " + q(out("plot.png")) + " -format %c histogram:info:").find("#0000FF"), std::string::npos);
}

// A JPEG cut in two as old Flash files keep it: the tables (quantisation and Huffman) in a file
// of their own, the frame and scan without them.
void split_jpeg(const pav::test::Bytes& jpeg, pav::test::Bytes& tables, pav::test::Bytes& image) {
  // Both halves need their own start marker; `at` begins at 2 to pass over the source's.
  tables = {0xFF, 0xD8};
  image = {0xFF, 0xD8};
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const int marker = jpeg[at + 1];
    if (marker == 0xDA) break;  // the scan and everything after it
    // The big-endian length counts its own two bytes but not the marker's: a stored 67 means a
    // segment of 69 bytes.
    const std::size_t len = 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    // 0xDB is a quantisation table and 0xC4 a Huffman table; every other segment before the scan
    // stays with the image.
    auto& to = marker == 0xDB || marker == 0xC4 ? tables : image;
    to.insert(to.end(), jpeg.begin() + long(at), jpeg.begin() + long(at + len));
    at += len;
  }
  // The tail from the scan on brings the source's end marker along, so only the tables need one
  // added.
  image.insert(image.end(), jpeg.begin() + long(at), jpeg.end());
  tables.insert(tables.end(), {0xFF, 0xD9});
}

TEST_F(WebVectorSources, FlashPicturesBecomeTiffPages) {
  NEEDS_TOOLS();
  using pav::test::Bytes;
  ASSERT_EQ(sh("convert -size 40x30 gradient:red-blue -quality 92 " + q(root / "photo.jpg")), 0);
  ASSERT_EQ(sh("convert -size 24x16 plasma:fractal -seed 3 -depth 8 " + q(root / "art.png")), 0);
  ASSERT_EQ(sh("convert " + q(root / "art.png") + " -depth 8 rgb:" + q(root / "art.rgb")), 0);
  const std::string jpeg_text = bytes_of(root / "photo.jpg"), rgb_text = bytes_of(root / "art.rgb");
  const Bytes jpeg(jpeg_text.begin(), jpeg_text.end()), rgb(rgb_text.begin(), rgb_text.end());
  ASSERT_EQ(rgb.size(), 24u * 16 * 3);
  Bytes tables, image;
  split_jpeg(jpeg, tables, image);
  // A JPEG behind the end-and-start pair older writers put first.
  Bytes marked = {0xFF, 0xD9, 0xFF, 0xD8};
  marked.insert(marked.end(), jpeg.begin(), jpeg.end());
  // The same JPEG with a plane of alpha 128 behind it.
  Bytes jpeg3;
  // The length tells a reader where the JPEG stops and the packed alpha begins. The alpha holds
  // one byte a pixel, 40 * 30 = 1200 before packing.
  pav::test::put32(jpeg3, std::uint32_t(jpeg.size()));
  jpeg3.insert(jpeg3.end(), jpeg.begin(), jpeg.end());
  const Bytes alpha = pav::test::zlib_pack(Bytes(40 * 30, 128));
  jpeg3.insert(jpeg3.end(), alpha.begin(), alpha.end());
  // Lossless pictures first in the file: JPEG-born pictures still come first.
  const Bytes swf = pav::test::swf_file({pav::test::lossless_rgb(1, 24, 16, rgb),
                                         {8, tables},
                                         {6, pav::test::with_id(2, image)},
                                         pav::test::lossless_rgb(3, 24, 16, rgb, 128),
                                         {21, pav::test::with_id(4, marked)},
                                         {35, pav::test::with_id(5, jpeg3)}},
                                        true);
  std::ofstream(in() / "movie.swf", std::ios::binary).write(reinterpret_cast<const char*>(swf.data()), long(swf.size()));
  const Bytes empty = pav::test::swf_file({}, false);
  std::ofstream(in() / "empty.swf", std::ios::binary).write(reinterpret_cast<const char*>(empty.data()), long(empty.size()));
  // The explicit length of 24 keeps the three zero bytes, where a plain literal would end. Eight
  // bytes form a header with the signature of a zlib-packed file, and the other 16 cannot be
  // unpacked.
  std::ofstream(in() / "junk.swf", std::ios::binary) << std::string("CWS\x0a\x40\0\0\0 not zlib at all", 24);
  auto s = job("tif");
  s.swf_extract_images = false;  // frames cannot be drawn: the chain falls back to the pictures
  // All three go into one job, so the test also shows that the two bad sources do not cost
  // movie.swf its output.
  const std::string log = convert(s, {in() / "movie.swf", in() / "empty.swf", in() / "junk.swf"});
  ASSERT_TRUE(fs::exists(out("movie.tif"))) << log;
  // Pages follow the picture ids 2, 4, 5 and then 1, 3: the JPEG-born ones at 40x30, then the
  // lossless ones at 24x16.
  EXPECT_EQ(out_of("identify -format '%wx%h ' " + q(out("movie.tif"))), "40x30 40x30 40x30 24x16 24x16 ");
  // As ImageMagick decodes the sources: the JPEG pages, then the plane of alpha 128 on white.
  const std::string tif = out("movie.tif").string();
  for (const char* page : {"[0]", "[1]"}) EXPECT_GE(pav::test::magick_metric("PSNR", tif + page, root / "photo.jpg"), 45.0) << page;
  // 50.2% is alpha 128 of 255. Flattened on white, a channel of 0 becomes about 127 while 255
  // stays 255.
  ASSERT_EQ(sh("convert " + q(root / "photo.jpg") + " -alpha set -channel A -evaluate set 50.2% +channel -background white "
               "-flatten " + q(root / "photo_half.png")),
            0);
  EXPECT_GE(pav::test::magick_metric("PSNR", tif + "[2]", root / "photo_half.png"), 40.0);
  // AE counts differing pixels; this picture was stored without loss, so not one may differ.
  EXPECT_EQ(pav::test::magick_metric("AE", tif + "[3]", root / "art.png"), 0.0);
  ASSERT_EQ(sh("convert " + q(root / "art.png") + " -alpha set -channel A -evaluate set 50.2% +channel -background white "
               "-flatten " + q(root / "art_half.png")),
            0);
  EXPECT_GE(pav::test::magick_metric("PSNR", tif + "[4]", root / "art_half.png"), 40.0);
  for (const char* bad : {"empty", "junk"}) {
    EXPECT_FALSE(fs::exists(out(std::string(bad) + ".tif"))) << bad;
  }
  EXPECT_NE(log.find("the Flash file holds no pictures"), std::string::npos) << log;
  EXPECT_NE(log.find("the compressed Flash file is damaged"), std::string::npos) << log;
}

}  // namespace web_vector_readers_e2e_test
