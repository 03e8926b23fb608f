// Direct conversions as a user meets them: a job through the built pavengine8, the outputs
// checked by independent tools, the failures by their log lines.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/services/base64.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/temp_dir.h"

namespace direct_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

// Fixture for the tests below. They put sources in root/in, run one job whose settings come from
// base(), then judge the files in root/out and the log that run() returns. The helpers share the
// inherited root folder, so scratch pictures go straight into root, where outputs() does not count
// them.
class DirectJob : public pav::test::EngineJobTest {
 protected:
  pav::TMainSettings base(const std::string& dest) { return job_settings(dest); }
  std::string run(const pav::TMainSettings& s, const std::vector<std::string>& sources) { return run_job(s, sources); }
  // Looks only at the top level of root/out and in no fixed order, which is enough for the tests
  // that expect the folder to be empty.
  std::vector<fs::path> outputs() {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(root / "out")) r.push_back(e.path());
    return r;
  }
  // True only if rsvg-convert accepts the file and at least one pixel of the result is not fully
  // transparent. The largest alpha value is printed as a number from 0 to 1, so an SVG that is
  // valid but draws nothing gives 0 and fails. Each call overwrites render.png.
  bool renders(const fs::path& svg) {
    const std::string png = (root / "render.png").string();
    if (pav::test::run_argv({"rsvg-convert", "-o", png, svg.string()}) != 0) return false;
    return std::atof(program_output({"convert", png, "-alpha", "extract", "-format", "%[fx:maxima]", "info:"}, root)
                         .c_str()) > 0;
  }
};

TEST_F(DirectJob, PsdLayersToSvgMatchImageMagick) {
  if (!have_program("convert") || !have_program("rsvg-convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, rsvg";
  const std::string psd = (root / "in" / "layers.psd").string();
  // The gradient is the merged picture of the PSD and the two offset rectangles are its layers:
  // red 10x8 at 3,4 and blue 12x6 at 20,11.
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "40x30", "gradient:yellow-navy", "(", "-size", "10x8", "xc:red", "-repage",
                                 "+3+4", ")", "(", "-size", "12x6", "xc:blue", "-repage", "+20+11", ")", "-depth", "8",
                                 psd}),
            0);
  pav::TMainSettings s = base("svg");
  s.svg_raster = true;
  s.psd_load_layers = true;
  const std::string log = run(s, {psd});
  const std::string entry = pav::test::log_entry(log, psd);
  EXPECT_NE(entry.find("Converting from PSD to SVG...Done"), std::string::npos) << entry;
  const fs::path out = root / "out" / "layers.svg";
  ASSERT_TRUE(fs::exists(out)) << log;
  EXPECT_TRUE(renders(out));
  // Each embedded picture is ImageMagick's layer, where ImageMagick places it.
  const std::string svg = get_file(out);
  // Captures the base64 payload, x and y. The CRLF and the three spaces are part of the pattern,
  // so a change in how the SVG is laid out matches nothing, and the count after the loop then
  // reports it.
  const std::regex image("base64,([A-Za-z0-9+/=]+)\"\r\n   x=\"(\\d+)\" y=\"(\\d+)\"");
  int n = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), image); it != std::sregex_iterator(); ++it, ++n) {
    const std::string png = (root / ("l" + std::to_string(n) + ".png")).string();
    ASSERT_TRUE(pav::save_base64_to_file((*it)[1].str(), png));
    // ImageMagick numbers the merged picture 0, so the first embedded picture (n = 0) is compared
    // with scene 1.
    const std::string ref = psd + "[" + std::to_string(n + 1) + "]";
    // %X and %Y print signed offsets, so x="3" y="4" in the SVG has to equal "+3 +4".
    EXPECT_EQ(program_output({"identify", "-format", "%X %Y", ref}, root), "+" + (*it)[2].str() + " +" + (*it)[3].str());
    // AE counts the pixels that differ, so "0" demands an exact match.
    EXPECT_EQ(program_output({"compare", "-metric", "AE", png, ref, "null:"}, root, true), "0");
  }
  // Guards the loop itself: with no match its body would never run and nothing would have been
  // checked.
  EXPECT_EQ(n, 2);
}

TEST_F(DirectJob, SvgToSvgIsItsOwnCopy) {
  if (!have_program("rsvg-convert")) PAV_SKIP_WITHOUT_TOOL() << "needs rsvg-convert";
  const std::string src = (root / "in" / "shape.svg").string();
  put_file(src, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><rect width=\"10\" height=\"10\"/></svg>\n");
  const std::string log = run(base("svg"), {src});
  EXPECT_NE(pav::test::log_entry(log, src).find("Converting from SVG to SVG...Done"), std::string::npos) << pav::test::log_entry(log, src);
  ASSERT_TRUE(fs::exists(root / "out" / "shape.svg")) << log;
  EXPECT_TRUE(renders(root / "out" / "shape.svg"));
}

TEST_F(DirectJob, PlotterFileToSvgKeepsItsSizeAndPlacesAnOffsetPlotInTheView) {
  if (!have_program("convert") || !have_program("rsvg-convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, rsvg";
  // A 100 x 50 mm frame with its diagonal (40 plotter units a millimetre), drawn 25 mm right of
  // and 50 mm above the plotter's origin.
  const std::string plt = (root / "in" / "plot.plt").string();
  put_file(plt, "IN;SP1;PU1000,2000;PD5000,2000,5000,4000,1000,4000,1000,2000;SP2;PU1000,2000;PD5000,4000;SP0;");
  const std::string log = run(base("svg"), {plt});
  const std::string entry = pav::test::log_entry(log, plt);
  EXPECT_NE(entry.find("Converting from PLT to SVG...Done"), std::string::npos) << entry;
  const fs::path out = root / "out" / "plot.svg";
  ASSERT_TRUE(fs::exists(out)) << log;
  // At 72 dpi one point is one pixel: the page is the plot, the frame on its edges.
  const std::string png = (root / "plot.png").string();
  ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-d", "72", "-p", "72", "-o", png, out.string()}), 0);
  // 100 mm is 283.46 points and 50 mm is 141.73, which round to 283 x 142 pixels.
  EXPECT_EQ(program_output({"identify", "-format", "%wx%h", png}, root), "283x142");
  // Flattening on white and negating after the threshold leaves the ink white on black, and %@
  // then prints the box around it as WxH+X+Y, the form sscanf reads below.
  const std::string trim = program_output(
      {"convert", png, "-background", "white", "-flatten", "-threshold", "60%", "-negate", "-format", "%@", "info:"}, root);
  int tw = 0, th = 0, tx = 0, ty = 0;
  ASSERT_EQ(std::sscanf(trim.c_str(), "%dx%d+%d+%d", &tw, &th, &tx, &ty), 4) << trim;
  // The limits leave a few pixels for thin, antialiased edge lines that may fall below the
  // threshold: 281 of 283 across and 138 of 142 down.
  EXPECT_GE(tw, 281);
  EXPECT_GE(th, 138);
  EXPECT_LE(tx, 1);
  EXPECT_LE(ty, 2);
  // The diagonal runs from the bottom left to the top right: through the middle, not the corner
  // opposite.
  const auto grey = [&](int x, int y) {
    // p{x,y}.r is the red channel from 0 to 1, scaled here to 0..255. Flattened on white, an
    // untouched pixel reads 255.
    const std::string at = "%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.r)]";
    return std::atoi(program_output({"convert", png, "-background", "white", "-flatten", "-format", at, "info:"}, root).c_str());
  };
  // 141,71 is the centre of the 283 x 142 page, which the diagonal crosses in either direction, so
  // this only proves that it was drawn.
  EXPECT_LT(grey(141, 71), 220);
  // This point tells the directions apart. At x = 70 a line rising from the bottom left is near y
  // = 107, so 70,35 stays white; with the y axis upside down the line would pass right through it.
  EXPECT_GT(grey(70, 35), 240);
}

TEST_F(DirectJob, RoutesThatCannotRunSayWhyAndWriteNothing) {
  const std::string plt = (root / "in" / "plot.plt").string();
  put_file(plt, "IN;SP1;PU0,0;PD100,100;");
  const std::string pages = (root / "in" / "doc.pages").string();
  put_file(pages, "PK");
  std::string log = run(base("dwf"), {plt});
  std::string entry = pav::test::log_entry(log, plt);
  EXPECT_NE(entry.find("Fail (missing module: dwf ("), std::string::npos) << entry;
  EXPECT_NE(entry.find("_fail"), std::string::npos);
  // A second job replaces the log, so each entry is looked up in the log of its own run, while the
  // final check on root/out covers both.
  log = run(base("jpg"), {pages});
  entry = pav::test::log_entry(log, pages);
  EXPECT_NE(entry.find("Fail (no direct route from .pages to .jpg)"), std::string::npos) << entry;
  EXPECT_TRUE(outputs().empty());
}

// A pair the routing table refuses fails that file by name; the job goes on and converts the
// others (here a picture the raster road traces into an SVG that rsvg draws).
TEST_F(DirectJob, ARefusedPairFailsItsFileAndTheJobConvertsTheOthers) {
  if (!have_program("convert") || !have_program("rsvg-convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, rsvg";
  const std::string doc = (root / "in" / "letter.doc").string();
  put_file(doc, "a letter");
  const std::string png = (root / "in" / "pic.png").string();
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "60x40", "xc:white", "-fill", "black", "-draw",
                                 "rectangle 10,10 49,29", png}),
            0);
  // The refused file comes first, so the picture's SVG shows that the job carried on after the
  // failure.
  const std::string log = run(base("svg"), {doc, png});
  const std::string refused = pav::test::log_entry(log, doc);
  EXPECT_NE(refused.find("Fail (no direct route from .doc to .svg)"), std::string::npos) << refused;
  EXPECT_NE(refused.find("_fail"), std::string::npos) << refused;
  EXPECT_FALSE(fs::exists(root / "out" / "letter.svg"));
  const fs::path svg = root / "out" / "pic.svg";
  ASSERT_TRUE(fs::exists(svg)) << pav::test::log_entry(log, png);
  EXPECT_TRUE(renders(svg));
}

TEST_F(DirectJob, GzipBombDrawingFailsClearly) {
  // 300 MiB of zeros in a few hundred kilobytes.
  std::string packed(1u << 20, '\0');
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<char> zeros(1u << 20, 0);
  // The output buffer is set once and never refilled, so all the packed data must fit in this 1
  // MiB. Zeros shrink about a thousandfold, which takes 300 MiB to roughly 300 KiB.
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = uInt(packed.size());
  for (int i = 0; i < 300; ++i) {
    // deflate moves next_in and uses up avail_in, so both are reset to feed the same block again.
    // Only the last of the 300 rounds finishes the stream.
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(zeros.size());
    deflate(&z, i == 299 ? Z_FINISH : Z_NO_FLUSH);
  }
  // Cuts off the unused tail of the buffer, so the file ends with the gzip trailer.
  packed.resize(z.total_out);
  deflateEnd(&z);
  const std::string wmz = (root / "in" / "bomb.wmz").string();
  put_file(wmz, packed);
  const std::string log = run(base("svg"), {wmz});
  const std::string entry = pav::test::log_entry(log, wmz);
  EXPECT_NE(entry.find("Fail (the unpacked drawing is larger than 256 MiB)"), std::string::npos) << entry;
  EXPECT_TRUE(outputs().empty());
  // Nothing of the unpacking is left in the engine's temporary folder.
  for (const auto& e : fs::recursive_directory_iterator(temp)) EXPECT_FALSE(e.path().extension() == ".wmf") << e.path();
}

}  // namespace direct_e2e_test
