// Camera raw and cine readers: the DNG of the codec tests developed per option row beside
// dcraw_emu with the same options, the embedded preview, the source's tags on the result, a
// three-shot .cine built here beside dcraw_emu -s, TIFFs LibRaw does not take, damaged files, and
// the level stretch.
#include "engine/readers/camera_raw_readers.h"

#include <filesystem>

#include "engine/readers/tests/own_reader_fixture.h"
#include "imagecore/codecs/tests/camera_raw_fixture.h"
#include "imagecore/container/bitmap.h"

namespace pav {
namespace {

using namespace pav::testing;

class CameraRaw : public OwnReader {
 protected:
  const TReaderFn& reader(const char* name) { return built_in_readers().at(name); }
  // dcraw_emu's development of `file` with the options, as ImageMagick decodes it.
  Rgba reference(const std::string& file, std::vector<std::string> options) {
    std::filesystem::remove(file + ".ppm");
    options.insert(options.begin(), "dcraw_emu");
    options.push_back(file);
    EXPECT_EQ(RunTool(options), 0);
    return MagickRGBA(file + ".ppm", dir);
  }
  static bool raw_tools() { return tools() && HaveTool("dcraw_emu") && HaveTool("exiftool"); }
};

TEST_F(CameraRaw, DevelopsLikeDcrawWithTheSameOptions) {
  if (!raw_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs dcraw_emu, exiftool, ImageMagick and tiffinfo";
  const Bytes dng = camera::MakeDng(1);
  struct Row {
    const char* what;
    void (*set)(TMainSettings&);
    std::vector<std::string> options;
  };
  const Row rows[] = {
      {"defaults", [](TMainSettings&) {}, {"-q", "3"}},
      {"16 bits", [](TMainSettings& s) { s.raw_16bit = true; }, {"-6", "-q", "3"}},
      {"half size", [](TMainSettings& s) { s.raw_half_size = true; }, {"-h", "-q", "3"}},
      {"auto white balance", [](TMainSettings& s) { s.raw_white_balance = 2; }, {"-a", "-q", "3"}},
      {"camera white balance", [](TMainSettings& s) { s.raw_white_balance = 3; }, {"-w", "-q", "3"}},
      {"brightness 1.50", [](TMainSettings& s) { s.raw_brightness = 150; }, {"-b", "1.50", "-q", "3"}},
      {"interpolation 1", [](TMainSettings& s) { s.raw_interpolation = 1; }, {"-q", "2"}},
      {"interpolation 2", [](TMainSettings& s) { s.raw_interpolation = 2; }, {"-q", "0"}},
      {"interpolation 3", [](TMainSettings& s) { s.raw_interpolation = 3; }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    settings.SetDefault();
    settings.raw_interpolation = 0;
    settings.raw_white_balance = 0;
    settings.raw_auto_color = settings.raw_denoise = false;
    row.set(settings);
    ASSERT_EQ(run(reader("raw_read"), "t.dng", dng), 0) << r.error_text;
    std::vector<std::string> options = {"-W", "-o", "1"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    ExpectSame(decoded(), reference(src, options), 0, row.what);
    EXPECT_NE(tiffinfo().find(settings.raw_16bit ? "Bits/Sample: 16" : "Bits/Sample: 8"), std::string::npos);
  }
  // The source's camera tags went over to the result.
  const std::string make = dir / "make.txt";
  RunToolOut({"exiftool", "-s3", "-Make", "-Model", out}, make);
  const Bytes m = ReadFile(make);
  EXPECT_EQ(std::string(m.begin(), m.end()), "Pictavo\nTestCam\n");
  EXPECT_FALSE(std::filesystem::exists(out + "_exiftool_tmp"));
}

TEST_F(CameraRaw, EmbeddedPreviewTreatmentAndFilesLibRawRefuses) {
  if (!raw_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs dcraw_emu, exiftool, ImageMagick and tiffinfo";
  const Bytes dng = camera::MakeDng(1);
  settings.raw_jpeg = true;  // the camera's own preview: 16 x 12, untreated
  settings.raw_auto_color = settings.raw_denoise = true;
  ASSERT_EQ(run(reader("raw_read"), "t.dng", dng), 0) << r.error_text;
  const Rgba preview = decoded();
  ASSERT_EQ(preview.px.size(), std::size_t(camera::kPW) * camera::kPH * 4);
  EXPECT_EQ(px(preview, 5, 3, camera::kPW), (std::vector<int>{75, 60, 200, 255}));

  // Denoise and level stretch after the development; none with 16 bits.
  settings.raw_jpeg = false;
  ASSERT_EQ(run(reader("raw_read"), "t.dng", dng), 0) << r.error_text;
  const Rgba treated = decoded();
  settings.raw_denoise = settings.raw_auto_color = false;
  ASSERT_EQ(run(reader("raw_read"), "t.dng", dng), 0) << r.error_text;
  EXPECT_NE(treated.px, decoded().px);

  // A plain TIFF named .tif is no camera file: nothing written, the next readers get it.
  const std::string png = dir / "p.png";
  ASSERT_EQ(RunTool({"convert", "-size", "30x20", "gradient:red-blue", png}), 0);
  ASSERT_EQ(RunTool({"convert", png, std::string(dir / "plain.tif")}), 0);
  const Bytes plain = ReadFile(dir / "plain.tif");
  EXPECT_EQ(run(reader("raw_read"), "x.tif", plain), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(r.error_text.empty()) << r.error_text;

  // Cut and damaged camera files fail cleanly, leaving no result.
  std::uint32_t seed = 3;
  for (int k = 0; k < 12; ++k) {
    Bytes bad(dng.begin(), dng.begin() + std::ptrdiff_t(dng.size() * std::size_t(k % 6 + 1) / 7));
    if (k >= 6)
      for (int j = 0; j < 4; ++j) {
        seed = seed * 1103515245 + 12345;
        bad[(seed >> 8) % bad.size()] = std::uint8_t(seed >> 24);
      }
    if (run(reader("raw_read"), "bad.dng", bad) != 0) EXPECT_FALSE(std::filesystem::exists(out)) << k;
  }
  EXPECT_EQ(run(reader("raw_read"), "junk.cr2", Bytes(4000, 0x5A)), 1);  // nor has exiftool a preview
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CameraRaw, CineShotsArePagesLikeDcrawEmuShots) {
  if (!raw_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs dcraw_emu, exiftool, ImageMagick and tiffinfo";
  const Bytes cine = camera::MakeCine(3);
  settings.raw_interpolation = 0;
  settings.raw_white_balance = 0;
  settings.raw_auto_color = settings.raw_denoise = false;
  ASSERT_EQ(run(reader("cine_read"), "t.cine", cine), 0) << r.error_text;
  const std::string info = tiffinfo();
  int pages = 0;
  for (std::size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1)) ++pages;
  EXPECT_EQ(pages, 3);
  for (int k = 0; k < 3; ++k)
    ExpectSame(decoded(k), reference(src, {"-s", std::to_string(k), "-W", "-o", "1", "-q", "3"}), 0, "shot " + std::to_string(k));
  // A recording whose shot table points past the file gives the shots before.
  Bytes cut = cine;
  cut.resize(cut.size() - 32 * 24 - 8);
  ASSERT_EQ(run(reader("cine_read"), "c.cine", cut), 0) << r.error_text;
  EXPECT_EQ(decoded(1).px.size(), std::size_t(32) * 24 * 4);
  EXPECT_EQ(run(reader("cine_read"), "n.cine", Bytes(600, 'C')), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(AutoLevels, WhitePointBelowTheTopForDarkImagesAndFlatImagesUnchanged) {
  PxInitialize();
  // 10000 pixels: 9000 at 60, 900 at 200, 100 at 240. Mean 74.4: the white point is searched
  // from level 255 - 53 = 202 down, so 200 becomes white although 240 is brighter.
  TPxBitmap b;
  ASSERT_TRUE(b.Allocate(100, 100, px24RGB));
  for (int y = 0; y < 100; ++y) {
    std::uint8_t* row = b.GetScanLine(y);
    for (int x = 0; x < 100; ++x) {
      const int i = y * 100 + x;
      const std::uint8_t v = i < 9000 ? 60 : i < 9900 ? 200 : 240;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
  auto grey = [&](int x, int y) { return int(b.GetScanLine(y)[3 * x]); };
  auto_levels(b);
  EXPECT_EQ(grey(0, 0), 0);
  EXPECT_EQ(grey(0, 95), 255);
  EXPECT_EQ(grey(0, 99), 255);
  // One grey level everywhere: white point = black point, nothing changes.
  for (int y = 0; y < 100; ++y) std::memset(b.GetScanLine(y), 128, 300);
  auto_levels(b);
  EXPECT_EQ(grey(50, 50), 128);
}

}  // namespace
}  // namespace pav
