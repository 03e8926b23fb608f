// Palette images of few bits per pixel through the built pavengine8, with the default colour
// settings, to TIFF, PNG and BMP: each output holds the source's colours, not a grey or
// black-and-white rendering of them. Sources come from netpbm and ImageMagick; every output is
// decoded by ImageMagick and compared with ImageMagick's decode of the source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/run_argv.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace palette_depth_e2e_test {

namespace fs = std::filesystem;

// Pictures of 1, 2, 4 and 12 colours, none of them black or white (8-bit PPM: pnmtopng then
// picks the smallest palette depth that holds the colours).
const char* kOne = "convert -size 16x8 xc:red -depth 8 ppm:-";
const char* kTwo = "convert -size 16x8 xc:red -fill blue -draw 'rectangle 0,0,6,7' -depth 8 ppm:-";
const char* kFour =
    "convert -size 16x8 xc:red -fill blue -draw 'rectangle 0,0,3,7' -fill yellow -draw 'rectangle 4,0,7,7' "
    "-fill '#208040' -draw 'rectangle 8,0,11,7' -depth 8 ppm:-";
const char* kTwelve =
    "convert -size 16x8 xc: -sparse-color bilinear '0,0 red 15,0 yellow 0,7 blue 15,7 #804020' -colors 12 -depth 8 ppm:-";

struct Source {
  const char* name;
  std::string make;  // {out} is the file to write
};

const std::vector<Source> kSources = {
    {"png_1bit.png", std::string(kTwo) + " | pnmtopng > {out}"},
    {"png_1bit_one.png", std::string(kOne) + " | pnmtopng > {out}"},
    {"png_2bit.png", std::string(kFour) + " | pnmtopng > {out}"},
    {"png_4bit.png", std::string(kTwelve) + " | pnmtopng > {out}"},
    // Two entries at 8 bits per pixel, as ImageMagick writes PNG8.
    {"png_8bit_two.png", std::string(kTwo) + " | convert - -colors 2 PNG8:{out}"},
    {"gif_1bit.gif", std::string(kTwo) + " | convert - {out}"},
    {"gif_2bit.gif", std::string(kFour) + " | convert - {out}"},
    {"bmp_1bit.bmp", std::string(kTwo) + " | convert - -type palette BMP3:{out}"},
    {"bmp_4bit.bmp", std::string(kFour) + " | convert - -type palette BMP3:{out}"},
};

std::string fill(std::string cmd, const fs::path& out) {
  for (std::size_t at; (at = cmd.find("{out}")) != std::string::npos;) cmd.replace(at, 5, "'" + out.string() + "'");
  return cmd;
}

// The pixels ImageMagick decodes, as 8-bit RGB text, one line per pixel, for each of `files`
// (single pictures), read by one ImageMagick run; a file it cannot read gives no lines.
std::vector<std::vector<std::string>> pixels(const std::vector<std::string>& files) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), files.begin(), files.end());
  for (const char* a : {"-depth", "8", "-colorspace", "sRGB", "-alpha", "off", "txt:-"}) argv.push_back(a);
  std::istringstream text(pav::test::argv_output(argv));
  std::vector<std::vector<std::string>> pictures;
  for (std::string l; std::getline(text, l);) {
    if (l.rfind("# ImageMagick pixel enumeration:", 0) == 0)
      pictures.emplace_back();
    else if (!pictures.empty())
      pictures.back().push_back(l);
  }
  // One unreadable file stops the whole run: each file alone then.
  if (pictures.size() != files.size() && files.size() > 1) {
    pictures.clear();
    for (const std::string& f : files) pictures.push_back(pixels({f})[0]);
  }
  pictures.resize(files.size());
  return pictures;
}

// "" when both hold the same pixels, else the first that differs.
std::string first_difference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  if (want.size() != got.size()) return std::to_string(got.size()) + " pixels instead of " + std::to_string(want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i]) return "source " + want[i] + "\n output " + got[i];
  return "";
}

// A folder per test with the engine's sandbox and an "in" folder; the tools the sources need.
class PaletteDepths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"convert", "pnmtopng"})
      if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
        PAV_SKIP_WITHOUT_TOOL() << "needs " << tool;
    root = pav::test::unique_temp_dir("pav_e2e_palette");
    temp = pav::test::engine_sandbox(root);
    fs::create_directories(root / "in");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  fs::path root, temp;
};

TEST_F(PaletteDepths, EveryOutputKeepsTheSourceColours) {
  std::vector<std::string> sources;
  std::vector<std::vector<std::string>> want;  // ImageMagick's pixels of each source
  for (const Source& s : kSources) {
    const fs::path in = root / "in" / s.name;
    ASSERT_EQ(std::system(fill(s.make, in).c_str()), 0) << s.make;
    sources.push_back(in.string());
  }
  want = pixels(sources);
  for (std::size_t i = 0; i < sources.size(); ++i) ASSERT_FALSE(want[i].empty()) << sources[i];
  // The inputs are what their names say: a palette of that many bits.
  EXPECT_EQ(pav::test::shell_output("identify -format '%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]' '" +
                                    sources[0] + "'"),
            "1 3");

  for (const std::string ext : {"tif", "png", "bmp"}) {
    const fs::path out = root / ext;
    fs::create_directories(out);
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = ext;
    s.copy_if_same = false;  // a source already in the format is converted too
    s.save_places = {{"local", out.string(), "", 2, 0}};
    const std::string log = pav::test::run_engine_job(s, sources, temp, root / (ext + ".log"));
    std::vector<std::size_t> written;
    std::vector<std::string> results;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const std::string& in = sources[i];
      const std::string result = (out / fs::path(in).stem()).string() + "." + ext;
      if (!fs::exists(result)) {
        ADD_FAILURE() << fs::path(in).filename().string() << " -> " << ext << ": no output\n"
                      << pav::test::log_entry(log, in);
        continue;
      }
      written.push_back(i);
      results.push_back(ext + ":" + result);
    }
    const auto got = pixels(results);
    for (std::size_t k = 0; k < written.size(); ++k) {
      SCOPED_TRACE(fs::path(sources[written[k]]).filename().string() + " -> " + ext);
      EXPECT_EQ(first_difference(want[written[k]], got[k]), "");
    }
  }
}

// A 1-bit colour source whose edit blends its two colours (an enlargement with a smooth filter)
// still asks for 1 bit: the output keeps the source's colours, not black and white.
TEST_F(PaletteDepths, OneBitOfAnEditedColourPageKeepsItsColours) {
  const fs::path in = root / "in" / "two.png";
  ASSERT_EQ(std::system(fill(std::string(kTwo) + " | pnmtopng > {out}", in).c_str()), 0);
  const fs::path act = root / "job.act";
  for (const std::string ext : {"tif", "png", "bmp"}) {
    SCOPED_TRACE(ext);
    pav::platform::write_text_file(act, {"resize(300;300;2;0;0;0)"}, pav::platform::TextEncoding::Utf16LE);
    const fs::path out = root / ext;
    fs::create_directories(out);
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = ext;
    s.copy_if_same = false;
    s.save_places = {{"local", out.string(), "", 2, 0}};
    const std::string log = pav::test::run_engine_job(s, {in.string()}, temp, root / (ext + ".log"), 60000, {}, act);
    const std::string result = (out / ("two." + ext)).string();
    ASSERT_TRUE(fs::exists(result)) << log;
    // Inside the blue band (left) blue leads, inside the red one red; TIFF and BMP store the one
    // bit asked for, so two colours.
    EXPECT_EQ(pav::test::shell_output("convert '" + result + "' -format "
                                      "'%w %[fx:p{6,12}.b>p{6,12}.r+0.3] %[fx:p{42,12}.r>p{42,12}.b+0.3]' info:"),
              "48 1 1");
    if (ext != "png") EXPECT_EQ(pav::test::shell_output("identify -format %k '" + result + "'"), "2");
  }
}

}  // namespace palette_depth_e2e_test
