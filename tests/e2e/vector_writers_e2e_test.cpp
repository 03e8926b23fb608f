// Raster to vector and SVG destinations through the built pavengine8, each output read by an
// independent tool: DXF extents by GDAL's ogrinfo, SVG rendered back by librsvg and Inkscape,
// metafiles taken apart by emf2svg and libwmf.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace vector_writers_e2e_test {

namespace fs = std::filesystem;

int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }
double metric(const char* m, const fs::path& a, const fs::path& b) { return pav::test::magick_metric(m, a.string(), b); }

class VectorWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"convert", "compare", "potrace", "ogrinfo", "rsvg-convert", "inkscape", "emf2svg-conv", "wmf2svg"})
      if (!pav::test::have_tool(t)) {
        missing = t;
        return;
      }
    root = pav::test::unique_temp_dir("pav_e2e_vecwriters");
    temp = pav::test::engine_sandbox(root);
    fs::create_directories(in());
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  fs::path in() const { return root / "in"; }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  pav::TMainSettings job(const std::string& ext) {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = ext;
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>";
    s.multipage_option = 1;
    s.ras2vec_option = 2;
    s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
    return s;
  }
  std::string convert(const pav::TMainSettings& s, const std::vector<fs::path>& sources) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    std::vector<std::string> list;
    for (const auto& p : sources) list.push_back(p.string());
    return pav::test::run_engine_job(s, list, temp, root / "job.log", 180000);
  }
  std::vector<fs::path> outputs(const std::string& ext) const {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(root / "out"))
      if (e.path().extension() == ext) r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
  }
  std::string missing;
  fs::path root, temp;
};

#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

// Width and height of the drawing as ogrinfo reports its layer's extent.
std::pair<double, double> dxf_size(const fs::path& dxf) {
  const std::string info = out_of("ogrinfo -al -so " + q(dxf));
  const std::size_t at = info.find("Extent: (");
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (at == std::string::npos || std::sscanf(info.c_str() + at, "Extent: (%lf, %lf) - (%lf, %lf)", &x0, &y0, &x1, &y1) != 4)
    return {-1, -1};
  return {x1 - x0, y1 - y0};
}

TEST_F(VectorWriters, TracedSquareHasTheSizeOfItsPixelsInTheDrawingUnit) {
  NEEDS_TOOLS();
  // A 100 x 100 black square on a white page at 300 dpi, off centre: the page is cropped to it.
  // Its name, with a blank, quotes and a leading dash, reaches the tracer as one argument.
  ASSERT_EQ(sh("convert -size 240x200 xc:white -fill black -draw 'rectangle 30,60 129,159' -units PixelsPerInch "
               "-density 300 -type TrueColor " + q(in() / "square.png")), 0);
  fs::rename(in() / "square.png", in() / "-sq 'a' b.png");
  // The drawing is in the job's DXF version and says its unit (4 millimetres, 1 inches), as
  // ezdxf reads its header.
  struct Row {
    int units;
    double size;
    int version;
    const char* header;
  } rows[] = {{0, 8.46, 5, "AC1018 4 1 0"}, {2, 0.33, 1, "AC1009 1 0 0"}};  // 100 x 0.0846 mm, 100 x 0.0033 in
  for (const Row& r : rows) {
    SCOPED_TRACE(r.units);
    auto s = job("dxf");
    s.dxf_units = r.units;
    s.dxf_version = r.version;
    const std::string log = convert(s, {in() / "-sq 'a' b.png"});
    ASSERT_TRUE(fs::exists(out("-sq 'a' b.dxf"))) << log;
    fs::copy_file(out("-sq 'a' b.dxf"), root / "square.dxf", fs::copy_options::overwrite_existing);
    const auto [w, h] = dxf_size(root / "square.dxf");
    EXPECT_NEAR(w, r.size, r.size * 0.002) << log;
    EXPECT_NEAR(h, r.size, r.size * 0.002);
    const std::string header = out_of(
        "/usr/bin/python3 -c \"import sys, ezdxf; d = ezdxf.readfile(sys.argv[1]); "
        "print(d.dxfversion, d.header.get('\\$INSUNITS'), d.header.get('\\$MEASUREMENT'), len(d.audit().errors))\" " +
        q(root / "square.dxf"));
    EXPECT_EQ(header, std::string(r.header) + "\n");
  }
}

// The traced drawing carried on to a map and a plot: the square keeps its size in millimetres
// in the MapInfo file (GDAL's extent) and its shape in the plot's pen strokes.
TEST_F(VectorWriters, TracedSquareKeepsItsSizeInTheMapAndThePlot) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("convert -size 240x200 xc:white -fill black -draw 'rectangle 30,60 129,159' -units PixelsPerInch "
               "-density 300 -type TrueColor " + q(in() / "square.png")), 0);
  const std::string mif_log = convert(job("mif"), {in() / "square.png"});
  ASSERT_TRUE(fs::exists(out("square.mif"))) << mif_log;
  const auto [w, h] = dxf_size(out("square.mif"));
  EXPECT_NEAR(w, 8.46, 8.46 * 0.002) << mif_log;
  EXPECT_NEAR(h, 8.46, 8.46 * 0.002);
  const std::string plt_log = convert(job("plt"), {in() / "square.png"});
  ASSERT_TRUE(fs::exists(out("square.plt"))) << plt_log;
  // The pen-down points after the page frame (the first closed run from 0,0).
  std::ifstream plot(out("square.plt"));
  std::vector<std::pair<long, long>> down;
  for (std::string cmd; std::getline(plot, cmd, ';');) {
    long x = 0, y = 0;
    if (std::sscanf(cmd.c_str(), " PD%ld,%ld", &x, &y) == 2) down.push_back({x, y});
  }
  ASSERT_GT(down.size(), 4u) << plt_log;
  long x0 = LONG_MAX, y0 = LONG_MAX, x1 = LONG_MIN, y1 = LONG_MIN;
  for (std::size_t i = 4; i < down.size(); ++i) {
    x0 = std::min(x0, down[i].first), x1 = std::max(x1, down[i].first);
    y0 = std::min(y0, down[i].second), y1 = std::max(y1, down[i].second);
  }
  ASSERT_GT(x1 - x0, 100) << plt_log;
  EXPECT_NEAR(double(y1 - y0) / double(x1 - x0), 1.0, 0.02);
}

TEST_F(VectorWriters, EveryPageBecomesItsOwnDrawing) {
  NEEDS_TOOLS();
  // Three pages, each a square of its own size: every page reaches its own DXF.
  ASSERT_EQ(sh("convert -units PixelsPerInch -density 300 "
               "\\( -size 200x200 xc:white -fill black -draw 'rectangle 10,10 59,59' \\) "
               "\\( -size 200x200 xc:white -fill black -draw 'rectangle 10,10 109,109' \\) "
               "\\( -size 200x200 xc:white -fill black -draw 'rectangle 10,10 159,159' \\) " + q(in() / "three.tif")), 0);
  const std::string log = convert(job("dxf"), {in() / "three.tif"});
  const auto files = outputs(".dxf");
  ASSERT_EQ(files.size(), 3u) << log;
  std::vector<double> widths;
  for (const auto& f : files) widths.push_back(dxf_size(f).first);
  std::sort(widths.begin(), widths.end());
  EXPECT_NEAR(widths[0], 50 * 0.0846, 0.01);
  EXPECT_NEAR(widths[1], 100 * 0.0846, 0.01);
  EXPECT_NEAR(widths[2], 150 * 0.0846, 0.01);
}

TEST_F(VectorWriters, DestinationsWithoutAConverterFailWithTheReason) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("convert -size 64x64 xc:white -fill black -draw 'circle 32,32 32,10' " + q(in() / "disc.png")), 0);
  struct Row {
    const char* ext;
    int option;
    const char* reason;
  } rows[] = {
      {"dxf", 1, "centre-line tracing needs a tracer that is not available on this system"},
      // Outputs no Debian program writes are refused with the format catalogue's reason.
      {"cgm", 2, "CGM output is not available: Debian packages no program that writes CGM"},
      {"dwg", 2, "DWG output is not available: Debian 12 has no library that writes DWG"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ext);
    auto s = job(r.ext);
    s.ras2vec_option = r.option;
    const std::string log = convert(s, {in() / "disc.png"});
    const std::string entry = pav::test::log_entry(log, (in() / "disc.png").string());
    EXPECT_NE(entry.find(r.reason), std::string::npos) << log;
    EXPECT_NE(entry.find("_fail"), std::string::npos) << log;
    EXPECT_TRUE(outputs(std::string(".") + r.ext).empty());
  }
}

// The base64 pictures of an embedded SVG, in order (picture last when there is a mask).
std::vector<std::string> data_uris(const std::string& svg) {
  std::vector<std::string> r;
  for (std::size_t at = 0; (at = svg.find(";base64,", at)) != std::string::npos;) {
    at += 8;
    r.push_back(svg.substr(at, svg.find('"', at) - at));
  }
  return r;
}

TEST_F(VectorWriters, EmbeddedSvgShowsThePageAndItsTransparency) {
  NEEDS_TOOLS();
  // A smooth picture with a soft alpha ramp.
  ASSERT_EQ(sh("convert -size 120x80 gradient:navy-orange \\( -size 120x80 gradient:white-black -rotate 90 -resize 120x80! \\) "
               "-alpha off -compose copy_opacity -composite -depth 8 PNG32:" + (in() / "soft.png").string()), 0);
  for (bool lossless : {true, false}) {
    SCOPED_TRACE(lossless);
    auto s = job("svg");
    s.svg_raster = true;
    s.svg_raster_lossless = lossless;
    s.svg_quality = 90;
    const std::string log = convert(s, {in() / "soft.png"});
    ASSERT_TRUE(fs::exists(out("soft.svg"))) << log;
    const std::string svg = pav::platform::read_file_bytes(out("soft.svg"));
    EXPECT_NE(svg.find("<mask id=\"a\""), std::string::npos);
    EXPECT_NE(svg.find(lossless ? "data:image/png;base64," : "data:image/jpeg;base64,"), std::string::npos);
    EXPECT_EQ(svg.find('\n'), svg.find("\r\n") + 1);
    ASSERT_EQ(sh("rsvg-convert -f png -o " + q(root / "shown.png") + " " + q(out("soft.svg"))), 0);
    // Colours where they show, on one background for both, and the transparency itself.
    for (const char* f : {"shown", "soft"}) {
      ASSERT_EQ(sh("convert " + q(f == std::string("soft") ? in() / "soft.png" : root / "shown.png") +
                   " -background magenta -flatten " + q(root / (std::string(f) + "_flat.png"))), 0);
      ASSERT_EQ(sh("convert " + q(f == std::string("soft") ? in() / "soft.png" : root / "shown.png") +
                   " -alpha extract " + q(root / (std::string(f) + "_alpha.png"))), 0);
    }
    EXPECT_GE(metric("PSNR", root / "shown_flat.png", root / "soft_flat.png"), lossless ? 50 : 35);
    const std::string pae = out_of("compare -metric PAE " + q(root / "shown_alpha.png") + " " + q(root / "soft_alpha.png") +
                                   " null: 2>&1");
    const double peak = std::atof(pae.substr(pae.find('(') + 1).c_str()) * 255;
    EXPECT_LE(peak, lossless ? 1.01 : 6) << pae;
    if (lossless) {
      // The embedded picture is the page itself.
      const auto uris = data_uris(svg);
      ASSERT_EQ(uris.size(), 2u);
      const fs::path png = root / "embedded.png";
      ASSERT_EQ(sh("printf %s " + uris[1] + " | base64 -d > " + q(png)), 0);
      ASSERT_EQ(sh("convert " + q(in() / "soft.png") + " -alpha off " + q(root / "opaque.png")), 0);
      EXPECT_EQ(metric("AE", png, root / "opaque.png"), 0);
    }
  }
}

TEST_F(VectorWriters, EmbeddedPagesEachGetTheirOwnFileAndMask) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("convert \\( -size 30x20 xc:red -alpha set -channel A -fx 0.5 +channel \\) \\( -size 30x20 xc:lime -alpha off \\) "
               "\\( -size 30x20 xc:blue -alpha set -channel A -fx 0.25 +channel \\) -depth 8 " + q(in() / "pages.tif")), 0);
  auto s = job("svg");
  s.svg_raster = true;
  s.svg_raster_lossless = true;
  const std::string log = convert(s, {in() / "pages.tif"});
  const auto files = outputs(".svg");
  ASSERT_EQ(files.size(), 3u) << log;
  std::vector<std::string> kinds;
  for (const auto& f : files) {
    const std::string svg = pav::platform::read_file_bytes(f);
    const std::string colour = out_of("rsvg-convert -f png " + q(f) + " | convert png:- -format '%[fx:int(255*r)],%[fx:int(255*b)]' info:");
    kinds.push_back(colour + (svg.find("<mask") != std::string::npos ? " mask" : " none"));
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"0,0 none", "0,255 mask", "255,0 mask"})) << log;
}

TEST_F(VectorWriters, TracedSvgLooksLikeThePictureAndKeepsItsHoles) {
  NEEDS_TOOLS();
  // Five colours and a transparent hole.
  ASSERT_EQ(sh("convert -size 160x120 xc:'#2060c0' -fill '#e02020' -draw 'rectangle 10,10 70,60' -fill '#20c040' "
               "-draw 'circle 110,40 110,15' -fill '#f0e020' -draw 'polygon 20,110 80,70 140,110' -fill black "
               "-draw 'rectangle 120,80 150,110' -alpha set -region 40x20+60+85 -alpha transparent +region "
               "PNG32:" + (in() / "five.png").string()), 0);
  auto s = job("svg");
  s.svg_raster = false;
  const std::string log = convert(s, {in() / "five.png"});
  ASSERT_TRUE(fs::exists(out("five.svg"))) << log;
  ASSERT_EQ(sh("rsvg-convert -f png -o " + q(root / "shown.png") + " " + q(out("five.svg"))), 0);
  ASSERT_EQ(sh("convert " + q(root / "shown.png") + " -background white -flatten " + q(root / "a.png")), 0);
  ASSERT_EQ(sh("convert " + q(in() / "five.png") + " -background white -flatten " + q(root / "b.png")), 0);
  EXPECT_GE(metric("PSNR", root / "a.png", root / "b.png"), 28) << log;
  EXPECT_EQ(out_of("convert " + q(root / "shown.png") + " -format '%[fx:int(255*p{80,95}.a)]' info:"), "0");
  EXPECT_EQ(out_of("convert " + q(root / "shown.png") + " -format '%[fx:int(255*p{5,5}.a)]' info:"), "255");
  // The job optimises it: the optimiser's one line, its holes kept (above).
  EXPECT_EQ(pav::platform::read_file_bytes(out("five.svg")).rfind("<svg xmlns=", 0), 0u);
  // Inkscape reads it as well.
  ASSERT_EQ(sh("HOME=" + q(root / "home") + " inkscape --export-type=png --export-filename=" + q(root / "ink.png") + " " +
               q(out("five.svg"))), 0);
  EXPECT_GE(metric("PSNR", root / "ink.png", root / "shown.png"), 20);
}

// Each metafile holds the page as one picture of its pixel size, and is drawn back at that size
// by our own rasteriser and, for EMF, by an independent one (libemf2svg's SVG through librsvg;
// libwmf's SVG scales its picture twice, so it shows only a corner of any WMF picture).
// Inkscape rounds an EMF's frame up to whole millimetres: drawn as it was written, the picture
// took 90 of 97 columns and the engine read the page 11 pixels wider than the WMF.
TEST_F(VectorWriters, MetafilesHoldThePageAsOnePictureAndAreDrawnBackAtItsSize) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("convert -size 90x60 gradient:black-white -depth 8 -type TrueColor " + q(in() / "grey.png")), 0);
  ASSERT_EQ(sh("convert " + q(in() / "grey.png") + " -colorspace gray " + q(root / "grey_ref.png")), 0);
  for (const char* ext : {"emf", "wmf"}) {
    SCOPED_TRACE(ext);
    const std::string log = convert(job(ext), {in() / "grey.png"});
    const fs::path meta = root / (std::string("grey.") + ext);
    ASSERT_TRUE(fs::exists(out(meta.filename().string()))) << log;
    fs::rename(out(meta.filename().string()), meta);
    const fs::path svg = root / (std::string(ext) + ".svg");
    fs::path picture = root / (std::string(ext) + "_pic.png");
    if (std::string(ext) == "emf") {
      ASSERT_EQ(sh("emf2svg-conv -i " + q(meta) + " -o " + q(svg)), 0);
      const std::string text = pav::platform::read_file_bytes(svg);
      const auto uris = data_uris(text);
      ASSERT_EQ(uris.size(), 1u);
      ASSERT_EQ(sh("printf %s " + uris[0] + " | base64 -d > " + q(picture)), 0);
      // libemf2svg's drawing of the whole metafile, rendered by librsvg at the page's size.
      const fs::path independent = root / "emf_rsvg.png";
      ASSERT_EQ(sh("rsvg-convert -w 90 -h 60 -b white -o " + q(independent) + " " + q(svg)), 0);
      EXPECT_GE(metric("PSNR", independent, root / "grey_ref.png"), 40);
    } else {
      ASSERT_EQ(sh("cd " + q(root) + " && wmf2svg -o " + q(svg) + " " + q(meta)), 0);
      const std::string text = pav::platform::read_file_bytes(svg);
      EXPECT_EQ(text.find("<image"), text.rfind("<image"));
      picture = root / "grey-1.png";  // libwmf puts the picture beside the metafile, named after it
    }
    EXPECT_EQ(out_of("identify -format '%w %h' " + q(picture)), "90 60");
    EXPECT_GE(metric("PSNR", picture, root / "grey_ref.png"), 40);
    pav::PxInitialize();
    pav::TPxBitmap drawn;
    pav::TImageIO io(&drawn);
    io.ImportMetafile(meta.string(), 90, 60, false);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    const fs::path ours = root / (std::string(ext) + "_ours.png");
    io.SaveToFile(ours.string(), pav::iofPNG);
    EXPECT_GE(metric("PSNR", ours, root / "grey_ref.png"), 40);
  }
  // Read back through the engine, both are drawn at the job's 300 dpi: 90 x 60 at 190 dpi is
  // 142.1 x 94.7 (each side a pixel either way, as the frame's units round).
  for (const char* ext : {"emf", "wmf"}) {
    SCOPED_TRACE(ext);
    const std::string log = convert(job("png"), {root / (std::string("grey.") + ext)});
    ASSERT_TRUE(fs::exists(out("grey.png"))) << log;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(out_of("identify -format '%w %h' " + q(out("grey.png"))).c_str(), "%d %d", &w, &h), 2);
    EXPECT_NEAR(w, 142, 1);
    EXPECT_NEAR(h, 95, 1);
  }
}


// A 30000 x 30000 white page at 300 dpi in 4 KB: Group 4 codes an all-white row as one bit.
void write_huge_white_tiff(const fs::path& p) {
  const std::uint32_t side = 30000;
  std::string data(side / 8, '\xff');
  data += std::string("\x00\x10\x01", 3);  // end of the facsimile block
  std::string b = "II*";
  b += '\0';
  auto u16 = [&](std::uint32_t v) { b += char(v & 0xff), b += char(v >> 8); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
  const std::uint32_t ifd = 8 + std::uint32_t(data.size()), tags = 12, res = ifd + 2 + 12 * tags + 4;
  u32(ifd);
  b += data;
  u16(tags);
  auto tag = [&](std::uint16_t t, std::uint16_t type, std::uint32_t v) {
    u16(t), u16(type), u32(1);
    if (type == 3) u16(v), u16(0);
    else u32(v);
  };
  tag(256, 4, side), tag(257, 4, side), tag(258, 3, 1), tag(259, 3, 4), tag(262, 3, 0), tag(273, 4, 8);
  tag(277, 3, 1), tag(278, 4, side), tag(279, 4, std::uint32_t(data.size())), tag(282, 5, res), tag(283, 5, res);
  tag(296, 3, 2);
  u32(0);
  u32(300), u32(1);
  std::ofstream(p, std::ios::binary) << b;
}

TEST_F(VectorWriters, HugePageFailsWithItsSize) {
  NEEDS_TOOLS();
  write_huge_white_tiff(in() / "huge.tif");
  struct Row {
    const char* ext;
    const char* reason;
  } rows[] = {
      {"svg", "the picture is too large to trace (30000 x 30000 pixels"},
      {"stl", "the page is too large for a relief (30000 x 30000 pixels"},
      {"emf", "the page is too large for a metafile (30000 x 30000 pixels"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ext);
    auto s = job(r.ext);
    s.svg_raster = false;
    const std::string log = convert(s, {in() / "huge.tif"});
    const std::string entry = pav::test::log_entry(log, (in() / "huge.tif").string());
    EXPECT_NE(entry.find(r.reason), std::string::npos) << log;
    EXPECT_NE(entry.find("_fail"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(root / "out"));
  }
}

// A picture transparent throughout traces to nothing: the file fails with the reason and leaves
// no drawing behind, never an empty SVG logged as done.
TEST_F(VectorWriters, TransparentPictureFailsToTrace) {
  NEEDS_TOOLS();
  ASSERT_EQ(std::system(("convert -size 40x30 xc:none 'PNG32:" + (in() / "clear.png").string() + "'").c_str()), 0);
  auto s = job("svg");
  s.svg_raster = false;
  const std::string log = convert(s, {in() / "clear.png"});
  const std::string entry = pav::test::log_entry(log, (in() / "clear.png").string());
  EXPECT_NE(entry.find("nothing to trace"), std::string::npos) << log;
  EXPECT_NE(entry.find("_fail"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(root / "out"));
}

// The facets of a binary STL: count and every vertex.
struct Stl {
  std::uint32_t count = 0;
  std::vector<float> xyz;  // vertex by vertex
};
Stl read_stl(const fs::path& p) {
  Stl s;
  const std::string b = pav::platform::read_file_bytes(p);
  if (b.size() < 84) return s;
  std::memcpy(&s.count, b.data() + 80, 4);
  if (b.size() != 84 + std::size_t(s.count) * 50) return s;
  for (std::size_t i = 0; i < s.count; ++i)
    for (int v = 0; v < 3; ++v) {
      float f[3];
      std::memcpy(f, b.data() + 84 + i * 50 + 12 + v * 12, 12);
      s.xyz.insert(s.xyz.end(), f, f + 3);
    }
  return s;
}

// admesh's figure after `label` ("Number of parts", "Volume").
double admesh_value(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return -1;
  return std::atof(report.c_str() + report.find(':', at) + 1);
}

TEST_F(VectorWriters, ReliefIsAClosedSolidThatRisesWithBrightness) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("convert -size 50x40 xc:'rgb(128,128,128)' " + q(in() / "flat.png")), 0);
  std::string log = convert(job("stl"), {in() / "flat.png"});
  ASSERT_TRUE(fs::exists(out("flat.stl"))) << log;
  const std::string report = out_of("admesh " + q(out("flat.stl")));
  EXPECT_EQ(admesh_value(report, "Number of parts"), 1) << report;
  EXPECT_EQ(admesh_value(report, "Total disconnected facets"), 0) << report;
  // Grey 128 stands 1 + 128 / 255 x 5 (a tenth of the longer side) high over 49 x 39 cells.
  const double height = 1 + 128.0 / 255 * 5;
  EXPECT_NEAR(admesh_value(report, "Volume"), height * 49 * 39, height * 49 * 39 * 0.001) << report;

  ASSERT_EQ(sh("convert -size 40x30 gradient:black-white -rotate -90 " + q(in() / "ramp.png")), 0);
  log = convert(job("stl"), {in() / "ramp.png"});
  const Stl s = read_stl(out("ramp.stl"));
  ASSERT_GT(s.count, 0u) << log;
  // The top over the left and the right column: black is low, white is high.
  float left = 0, right = 0;
  for (std::size_t i = 0; i + 2 < s.xyz.size(); i += 3) {
    if (s.xyz[i] == 0) left = std::max(left, s.xyz[i + 2]);
    if (s.xyz[i] == 29) right = std::max(right, s.xyz[i + 2]);
  }
  EXPECT_LT(left, 1.2f);
  EXPECT_GT(right, 4.5f);
}

TEST_F(VectorWriters, HeightRasterBecomesTheFacesOfItsRelief) {
  NEEDS_TOOLS();
  if (!pav::test::have_tool("gdal_translate")) PAV_SKIP_WITHOUT_TOOL() << "needs gdal_translate";
  // A 6 x 4 grid of heights as GIS tools write it.
  {
    std::ofstream g(in() / "heights.asc");
    g << "ncols 6\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
         "0 1 2 3 4 5\n1 2 3 4 5 6\n2 3 4 5 6 7\n3 4 5 6 7 8.5\n";
  }
  ASSERT_EQ(sh("gdal_translate -q -ot Float32 -of GTiff " + q(in() / "heights.asc") + " " + q(in() / "heights.tif")), 0);
  for (const char* ext : {"dxf", "stl"}) {
    SCOPED_TRACE(ext);
    const std::string log = convert(job(ext), {in() / "heights.tif"});
    const fs::path made = out(std::string("heights.") + ext);
    ASSERT_TRUE(fs::exists(made)) << log;
    // 2 x 5 x 3 surface triangles, 2 x 16 wall triangles, 16 base triangles.
    const int facets = 30 + 32 + 16;
    if (std::string(ext) == "dxf") {
      const std::string info = out_of("ogrinfo -al -so " + q(made));
      EXPECT_NE(info.find("Feature Count: " + std::to_string(facets)), std::string::npos) << info;
    } else {
      const Stl s = read_stl(made);
      EXPECT_EQ(s.count, std::uint32_t(facets));
      float top = 0;
      for (std::size_t i = 2; i < s.xyz.size(); i += 3) top = std::max(top, s.xyz[i]);
      EXPECT_FLOAT_EQ(top, 1 + 8.5f);  // the base below the lowest height, 0
    }
  }
}

TEST_F(VectorWriters, XfigDrawingIsRenderedAsItsPostScript) {
  NEEDS_TOOLS();
  if (!pav::test::have_tool("fig2dev") || !pav::test::have_tool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs fig2dev and gs";
  {
    std::ofstream f(in() / "box plan.xfig");
    f << "#FIG 3.2\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n"
         "2 2 0 3 0 4 50 -1 20 0.000 0 0 -1 0 0 5\n\t 1200 1200 3600 1200 3600 2400 1200 2400 1200 1200\n"
         "1 3 0 2 1 7 40 -1 -1 0.000 1 0.0000 2400 1800 400 400 2400 1800 2800 1800\n";
  }
  auto s = job("png");
  s.adobe_res = 150;
  const std::string log = convert(s, {in() / "box plan.xfig"});
  ASSERT_TRUE(fs::exists(out("box plan.png"))) << log;
  ASSERT_EQ(sh("fig2dev -L eps " + q(in() / "box plan.xfig") + " " + q(root / "ref.eps")), 0);
  ASSERT_EQ(sh("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r150 -dGraphicsAlphaBits=4 -dTextAlphaBits=4 "
               "-sOutputFile=" + q(root / "ref.png") + " " + q(root / "ref.eps")), 0);
  EXPECT_GE(metric("PSNR", out("box plan.png"), root / "ref.png"), 50) << log;
}

TEST_F(VectorWriters, DrawingsWithoutAConverterOrReadableContentFailWithTheReason) {
  NEEDS_TOOLS();
  if (!pav::test::have_tool("cmx2xhtml")) PAV_SKIP_WITHOUT_TOOL() << "needs cmx2xhtml";
  // A RIFF header of a Corel exchange file around nothing it can read.
  std::ofstream(in() / "-plan 'a'.cmx", std::ios::binary) << std::string("RIFF\x10\0\0\0CMX1cont\x04\0\0\0abcd", 24);
  std::ofstream(in() / "plan.sk1") << "##sK1 1 2\n";
  struct Row {
    const char* name;
    const char* reason;
  } rows[] = {
      {"-plan 'a'.cmx", "cmx2xhtml could not read the drawing"},
      {"plan.sk1", "SK1 drawings need UniConvertor, which is not available on this system"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string log = convert(job("png"), {in() / r.name});
    const std::string entry = pav::test::log_entry(log, (in() / r.name).string());
    EXPECT_NE(entry.find(r.reason), std::string::npos) << log;
    EXPECT_NE(entry.find("_fail"), std::string::npos) << log;
    EXPECT_TRUE(outputs(".png").empty());
  }
}

}  // namespace vector_writers_e2e_test
