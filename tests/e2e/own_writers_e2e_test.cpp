// Formats the engine encodes itself, as a user meets them: a job through the built pavengine8
// writes CALS raster and GIMP brushes, read back by ImageMagick's CALS decoder and by Pillow's
// brush reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace own_writers_e2e_test {

namespace fs = std::filesystem;

// Jobs write CALS and GIMP brush files, which independent decoders then compare with the source
// pictures. The fixture gives each test a fresh folder: sources mostly go to `in`, every job
// writes to `out`, and `convert` returns the log that failing checks print. SetUp notes a missing
// tool instead of failing, so a test has to begin with NEEDS_TOOLS before it touches any path.
// Most pixel checks go through `ae`, where 0 means that no pixel differs.
int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }

class OwnWriters : public ::testing::Test {
 protected:
  // The first tool not found ends the setup early and leaves `root` empty. A missing Pillow is
  // only noted, so the folders are still made and TearDown removes them.
  void SetUp() override {
    for (const char* t : {"convert", "compare", "/usr/bin/python3"})
      if (!pav::test::have_tool(t)) {
        missing = t;
        return;
      }
    if (sh("/usr/bin/python3 -c 'import PIL'") != 0) missing = "python3-pil";
    root = pav::test::unique_temp_dir("pav_e2e_ownwriters");
    temp = pav::test::engine_sandbox(root);
    fs::create_directories(root / "in");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  pav::TMainSettings job(const std::string& ext) { return pav::test::local_job(ext, root / "out"); }
  // Each call in a test shares the same `out` folder and log path, so results of several jobs lie
  // side by side and need different names or extensions.
  std::string convert(const pav::TMainSettings& s, const std::vector<fs::path>& sources) {
    return pav::test::convert_into(s, sources, root / "out", temp, root / "job.log", 120000);
  }
  // The first argument may carry a decoder prefix such as "CALS:", which is why it is passed on as
  // a plain string while the second stays a path.
  double ae(const fs::path& a, const fs::path& b) { return pav::test::magick_metric("AE", a.string(), b); }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  // Empty means that everything was found; otherwise it is the name shown in the skip message.
  std::string missing;
  fs::path root, temp;
};

// A macro, so that the skip acts in the test body itself. It ends without a semicolon, which the
// caller supplies. Used later in a test it would be too late, since an empty `root` turns `root /
// "in"` into a relative path.
#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

TEST_F(OwnWriters, CalsPagesDecodeToTheirBlackAndWhitePixels) {
  NEEDS_TOOLS();
  // Widths off a byte boundary, text and shapes, at 300 dpi; a colour photo is thresholded.
  const fs::path bw = root / "in" / "drawing.png", wide = root / "in" / "wide.png";
  // 203 pixels are 25 bytes and 3 bits, so each row ends inside a byte. The density set here is
  // the one looked for in the header below.
  ASSERT_EQ(sh("convert -size 203x61 xc:white -fill black -draw 'rectangle 3,3 60,40' -draw 'circle 150,30 170,50' "
               "-draw 'line 0,60 202,0' -threshold 50% -type bilevel -density 300 -units PixelsPerInch " + q(bw)),
            0);
  // 1729 is 216 * 8 + 1: a single pixel falls into the last byte of each row, and the fine pattern
  // changes colour often along it.
  ASSERT_EQ(sh("convert -size 1729x9 pattern:checkerboard -threshold 50% -type bilevel " + q(wide)), 0);
  ASSERT_EQ(sh("convert -size 90x70 plasma:fractal -seed 3 " + q(root / "in" / "photo.png")), 0);
  for (const char* ext : {"cal", "cg4"}) {
    SCOPED_TRACE(ext);
    const std::string log = convert(job(ext), {bw, wide, root / "in" / "photo.png"});
    for (const fs::path& src : {bw, wide}) {
      const fs::path o = out(src.stem().string() + "." + ext);
      ASSERT_TRUE(fs::exists(o)) << log;
      // The prefix names the decoder, so the choice does not depend on the file's extension.
      EXPECT_EQ(ae(fs::path("CALS:" + o.string()), src), 0) << o;
    }

    // The header is 2048 bytes of 128-byte text records naming the size and density.
    const std::string head = pav::platform::read_file_bytes(out("drawing." + std::string(ext))).substr(0, 2048);
    EXPECT_NE(head.find("rpelcnt: 000203,000061"), std::string::npos);
    EXPECT_NE(head.find("rdensty: 0300"), std::string::npos);
    // `find` gives the first match, so 768 means the text opens the seventh record and occurs
    // nowhere earlier.
    EXPECT_EQ(head.find("rtype: 1"), 6 * 128);
    const fs::path photo = out(std::string("photo.") + ext);
    ASSERT_TRUE(fs::exists(photo)) << log;
    // The photo has no exact bilevel original to compare with, so its size and its count of two
    // distinct colours are checked instead.
    EXPECT_EQ(out_of("identify -format '%w %h %k' CALS:" + q(photo)), "90 70 2");
    if (std::string(ext) != "cal") continue;
    // Our own reader takes our pages back as ImageMagick does.
    const fs::path back = root / "back";
    fs::create_directories(back);
    for (const char* name : {"drawing.cal", "wide.cal"})
      fs::copy_file(out(name), back / name, fs::copy_options::overwrite_existing);
    const std::string back_log = convert(job("png"), {back / "drawing.cal", back / "wide.cal"});
    // drawing.cal becomes drawing.png in `out`, the same file name as the original in `in`, so one
    // name finds both.
    for (const fs::path& src : {bw, wide}) EXPECT_EQ(ae(out(src.filename().string()), src), 0) << back_log;
  }
}

TEST_F(OwnWriters, CalsFilesReadBackWithOrWithoutADocumentBlockInFront) {
  NEEDS_TOOLS();
  // Pages of ImageMagick's CALS coder; one behind a block of other text, one cut short.
  const fs::path bw = root / "bw.png", in = root / "in";
  ASSERT_EQ(sh("convert -size 203x61 xc:white -fill black -draw 'circle 60,30 80,50' -draw 'line 0,60 202,0' "
               "-threshold 50% -type bilevel " + q(bw) + " && convert " + q(bw) + " CALS:" + q(in / "plain.cal")), 0);
  const std::string page = pav::platform::read_file_bytes(in / "plain.cal");
  // The text in front is 16 + 600 = 616 bytes, not a multiple of 128, so the page's records do not
  // start on a record boundary of the file. The temporary stream closes at the end of the
  // statement, before the job reads the file.
  std::ofstream(in / "behind.cal", std::ios::binary) << "DOCUMENT BLOCK\r\n" + std::string(600, '.') + page;
  // The whole 2048-byte header survives with 20 bytes of picture data, so the size is still
  // announced but the pixels run out.
  std::ofstream(in / "cut.cal", std::ios::binary) << page.substr(0, 2048 + 20);
  const std::string log = convert(job("png"), {in / "plain.cal", in / "behind.cal", in / "cut.cal"});
  for (const char* name : {"plain.png", "behind.png"}) {
    ASSERT_TRUE(fs::exists(out(name))) << name << "\n" << log;
    EXPECT_EQ(ae(out(name), bw), 0) << name;
  }
  EXPECT_FALSE(fs::exists(out("cut.png")));
}

TEST_F(OwnWriters, GimpBrushesKeepColourAndAlphaOrBecomeAGreyMask) {
  NEEDS_TOOLS();
  const fs::path colour = root / "in" / "leaf.png", grey = root / "in" / "soft.png";
  // The mask runs from white to gray30, so alpha varies over the picture but no pixel is fully
  // transparent, and every colour still counts in the comparison.
  ASSERT_EQ(sh("convert -size 37x23 plasma:fractal -seed 5 \\( -size 37x23 gradient:white-gray30 \\) -alpha off "
               "-compose copy_opacity -composite -depth 8 PNG32:" + colour.string()),
            0);
  ASSERT_EQ(sh("convert -size 31x17 gradient:black-white -colorspace gray -depth 8 PNG8:" + grey.string()), 0);
  // One job with the same settings serves both sources: the colour picture must become an RGBA
  // brush and the grey one a mask of one channel.
  auto s = job("gbr");
  s.gbr_type = 1;
  s.copy_alpha = true;
  const std::string log = convert(s, {colour, grey});
  ASSERT_TRUE(fs::exists(out("leaf.gbr")) && fs::exists(out("soft.gbr"))) << log;
  // Five 4-byte header fields come before the signature, hence offset 20.
  ASSERT_EQ(pav::platform::read_file_bytes(out("soft.gbr")).substr(20, 4), "GIMP") << log;
  // Pillow's reading of each brush, saved as PNG: its mode, size and name first.
  const std::string read =
      "from PIL import Image\nimport sys\nfor f in sys.argv[1:]:\n"
      "    im = Image.open(f)\n    print(im.mode, im.size[0], im.size[1], im.info.get(\"comment\", b\"\").decode())\n"
      "    im.save(f + \".png\")\n";
  // Quoting keeps the script, with its line breaks and double quotes, one shell argument. This run
  // also writes the .gbr.png files that the comparisons below read.
  EXPECT_EQ(out_of("/usr/bin/python3 -c " + q(read) + " " + q(out("leaf.gbr")) + " " + q(out("soft.gbr"))),
            "RGBA 37 23 leaf\nL 31 17 soft\n");
  EXPECT_EQ(ae(out("leaf.gbr.png"), colour), 0);
  // A grey brush paints where it is dark: its mask is the picture's negative.
  ASSERT_EQ(sh("convert " + q(grey) + " -negate " + q(root / "negative.png")), 0);
  EXPECT_EQ(ae(out("soft.gbr.png"), root / "negative.png"), 0);
}

}  // namespace own_writers_e2e_test
