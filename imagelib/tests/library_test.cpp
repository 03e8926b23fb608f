// libpavimagelib.so through its C ABI, bound by name from C (library_binding.c) as the GUI binds
// it; every buffer it hands out is read back by ImageMagick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "imagelib/tests/imagelib_test_support.h"
#include "imagelib/tests/library_binding.h"

namespace pav::test {
namespace {

// Runs the library's exports through a table of bound function pointers and judges the results
// from outside, comparing them with pictures that ImageMagick makes from the same input. The
// fixture binds the library and creates the empty bitmaps before a test; a preview test then
// installs a base, runs action lines on it and compares the outcome. Edits work on copies, so one
// base serves several edits in a row. Handed-out buffers are written to the test's folder and
// given back straight away, and later checks work on those files. Many exports return S_OK even on
// failure, so the buffer, not the result code, often shows success.
const std::u16string kNoText;

// The working and stylize bitmaps belong to the loaded library, not to this object, and the
// library stays mapped after it is closed. TearDown therefore has to free them: create_bmp does
// nothing when a working bitmap exists, so a leftover base would reach the next test in the same
// process.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_magick()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
    fixtures_ = imagelib_fixtures();
    ASSERT_FALSE(fixtures_.empty());
    // The result is the number of names not found, or -1 when the library does not load, so
    // comparing with 0 covers both.
    ASSERT_EQ(pav_library_open(PAV_BIN_DIR "/libpavimagelib.so", &lib_), 0) << dlerror_text();
    dir_ = unique_temp_dir("imagelib");
    // Without this call resize_and_set_bmp returns early and set_base gets no buffer.
    lib_.create_bmp();
  }
  void TearDown() override {
    // After a SetUp that ended early the handle is null and so are the function pointers, so
    // nothing may be called through them.
    if (lib_.handle) {
      lib_.free_bmp();
      pav_library_close(&lib_);
    }
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  static std::string dlerror_text() { return "libpavimagelib.so did not bind"; }

  // The preview base the GUI makes: a file reduced to w x h by resize_and_set_bmp.
  void set_base(const std::string& fixture, int w, int h) {
    const std::string bytes = bytes_of(fixtures_ / fixture);
    std::uint8_t* out = nullptr;
    // One variable serves both ways: it goes in as the length of the encoded file and comes back
    // as the length of the BMP handed out.
    std::int32_t size = static_cast<std::int32_t>(bytes.size());
    ASSERT_EQ(lib_.resize_and_set_bmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), &out, &size, w, h),
              PAV_S_OK);
    // The call returns S_OK on errors too, so only the buffer tells whether the base was set.
    ASSERT_NE(out, nullptr);
    base_ = dir_ / "base.bmp";
    // The bytes must reach the file before FreeProcessBuff, after which the pointer is no longer
    // valid.
    write_bytes(base_, out, static_cast<size_t>(size));
    ASSERT_EQ(lib_.FreeProcessBuff(out), PAV_S_OK);
  }

  // Writes a handed-out buffer to `name` and gives it back; the path, or empty for no buffer.
  fs::path keep(std::uint8_t* buf, std::int32_t size, const std::string& name) {
    if (!buf) return {};
    const fs::path file = dir_ / name;
    write_bytes(file, buf, static_cast<size_t>(size));
    // An ASSERT would not compile here, because it returns without a value and this method returns
    // a path.
    EXPECT_EQ(lib_.FreeProcessBuff(buf), PAV_S_OK);
    return file;
  }

  // Uses pav_preview_edit, which passes empty TempDir and SourceFile texts. A failed edit still
  // gives S_OK and shows up as an empty path.
  fs::path preview(const std::u16string& actions, int a, int b, const std::string& name) {
    std::uint8_t* buf = nullptr;
    std::int32_t size = 0;
    EXPECT_EQ(pav_preview_edit(&lib_, actions.c_str(), a, b, &buf, &size), PAV_S_OK);
    return keep(buf, size, name);
  }

  // Edits a whole file at ratio 1 and returns the export's own result code, since this export,
  // unlike the preview edit, reports failures through it. On failure `buf` stays null and `*out`
  // becomes an empty path.
  std::int32_t edit_file(const fs::path& src, const std::u16string& actions, fs::path* out) {
    const std::string bytes = bytes_of(src);
    std::uint8_t* buf = nullptr;
    std::int32_t size = static_cast<std::int32_t>(bytes.size());
    const std::int32_t r = lib_.edit_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), &buf, &size,
                                          actions.c_str(), 1, 1, kNoText.c_str());
    *out = keep(buf, size, "edited_" + src.filename().string());
    return r;
  }

  pav_library lib_{};
  fs::path fixtures_, dir_, base_;
};

TEST_F(Library, ExportsExactlyTheSixteenNames) {
  const std::string out = argv_output({"nm", "-D", "--defined-only", PAV_BIN_DIR "/libpavimagelib.so"});
  std::set<std::string> names;
  for (const std::string& line : platform::split_lines(out)) {
    const size_t sp = line.rfind(' ');
    if (sp == std::string::npos) continue;
    // nm prints address, type and name, so the name is what follows the last space.
    const std::string name = line.substr(sp + 1);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer gives the constant tables of inline standard-library functions (the
    // digit table of std::to_chars) a global of their own that the version script cannot
    // hide; only the release build's table of names is exact.
    if (name.starts_with("_ZZNSt") || name.starts_with("_ZNSt")) continue;
#endif
    names.insert(name);
  }
  const std::set<std::string> expected = {"FreeProcessBuff", "Process",  "save_page",     "get_info",
                                          "edit_file_new",   "edit_file", "resize_and_set_bmp", "read_file",
                                          "edit_file_stylize", "set_bmp_stylize", "stop", "set_bmp",
                                          "create_bmp", "set_bmp_size", "get_bmp_size", "free_bmp"};
  // Comparing whole sets catches a missing export as well as an extra symbol that became visible.
  EXPECT_EQ(names, expected);
}

TEST_F(Library, ResizeAndSetGivesAnUncompressedBmpOfExactlyTheSize) {
  // 400 / 4 = 100 and 300 / 4 = 75, so the picture keeps its proportions.
  set_base("400x300.bmp", 100, 75);
  EXPECT_EQ(identify(base_, "%m %w %h %C"), "BMP3 100 75 None");
  std::int32_t w = 0, h = 0;
  lib_.get_bmp_size(&w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 75);
}

struct PreviewCase {
  const char16_t* actions;
  int a, b;
  const char* size;  // identify's "%w %h" of the result
};

TEST_F(Library, PreviewEditsApplyTheLinesEndedByALineFeedWithTheScaleRatio) {
  // The border adds 5 on each side, 100 + 2 * 5 = 110 and 80 + 2 * 5 = 90, which shows that the
  // crop after the slashes did not run. The resize case comes out 40 wide and 50 high: its first
  // number is the height, and neither number was divided by 4.
  const PreviewCase cases[] = {
      {u"crop(40;40;40;40)\n", 4, 1, "80 60"},               // 40 / 4 = 10 at each edge
      {u"crop(40;40;40;40)", 4, 1, "100 80"},                // no line feed: not a line
      {u"frobnicate(1)\ncrop(40;40;40;40)\n", 4, 1, "80 60"},  // an unknown line is skipped
      {u"crop(10;10;10;10)\n", 4, 0, "80 60"},               // B = 0: ratio 1, never a division by 0
      {u"// crop(4;4;4;4)\nadd_border(5;0;0;0;0)\n", 1, 1, "110 90"},
      {u"upscale(2)\n", 1, 1, "100 80"},                     // one argument: the line does nothing
      {u"resize(50;40;0;0;0;0)\n", 4, 1, "40 50"},           // resize takes its sizes unscaled
  };
  set_base("100x80.bmp", 100, 80);
  int n = 0;
  for (const PreviewCase& c : cases) {
    // The counter moves on here, so the file of the first case is case0.bmp while its failure
    // message says case 1.
    const fs::path out = preview(c.actions, c.a, c.b, "case" + std::to_string(n++) + ".bmp");
    ASSERT_FALSE(out.empty()) << n;
    EXPECT_EQ(identify(out, "%m %w %h"), std::string("BMP3 ") + c.size) << "case " << n;
  }
}

TEST_F(Library, SplitDrawsItsGridAndSeparationGivesTheRedChannel) {
  set_base("100x80.bmp", 100, 80);
  // Two rows and three columns: the vertical lines fall at 100 / 3 = 33.3, drawn at 33, and 200 /
  // 3 = 66.7, drawn at 67; the horizontal one at 80 / 2 = 40. The expected lines end at 79 and 99,
  // the last pixel of each side.
  const fs::path grid = preview(u"split(2;3)\n", 1, 1, "grid.bmp");
  const fs::path expected_grid = dir_ / "grid_expected.bmp";
  ASSERT_EQ(run_argv({"convert", base_.string(), "-fill", "black", "-draw", "line 33,0 33,79", "-draw",
                      "line 67,0 67,79", "-draw", "line 0,40 99,40", "-type", "TrueColor", expected_grid.string()}),
            0);
  EXPECT_EQ(differing_pixels(grid, expected_grid), 0);

  const fs::path red = preview(u"separate_rgb(1;0;1)\n", 1, 1, "red.bmp");
  const fs::path expected_red = dir_ / "red_expected.png";
  ASSERT_EQ(run_argv({"convert", base_.string(), "-channel", "R", "-separate", expected_red.string()}), 0);
  EXPECT_EQ(identify(red, "%w %h %[type] %z"), "100 80 Grayscale 8");
  EXPECT_EQ(differing_pixels(red, expected_red), 0);

  // With two arguments instead of three the line changes nothing, so the result equals the base.
  const fs::path two = preview(u"separate_rgb(1;0)\n", 1, 1, "two.bmp");
  EXPECT_EQ(differing_pixels(two, base_), 0);
}

// Lens correction of a preview runs ImageMagick's barrel distortion with the engine's
// coefficient; an amount of 0 runs nothing and leaves the preview as it is.
TEST_F(Library, LensCorrectionOfAPreviewIsTheBarrelDistortionOfItsAmount) {
  set_base("100x80.bmp", 100, 80);
  // The sign turns over: a positive amount goes with a negative coefficient. The coefficient is
  // the second of the four Barrel numbers, and the last one, 1, keeps the basic scale.
  for (auto [amount, coefficient] : {std::pair{22, "-0.010"}, std::pair{-10, "0.030"}}) {
    const std::u16string line = u"remove_distortion(" + std::u16string(amount < 0 ? u"-10" : u"22") + u")\n";
    const fs::path lens = preview(line, 1, 1, "lens" + std::to_string(amount) + ".bmp");
    ASSERT_FALSE(lens.empty()) << amount;
    const fs::path expected = dir_ / ("lens_expected" + std::to_string(amount) + ".png");
    ASSERT_EQ(run_argv({"convert", base_.string(), "-distort", "Barrel", std::string("0 ") + coefficient + " 0 1",
                        expected.string()}),
              0);
    EXPECT_EQ(identify(lens, "%w %h"), "100 80") << amount;
    // ImageMagick's own result differs by a level here and there between a TIFF and a BMP source.
    const std::string psnr = argv_output({"compare", "-metric", "PSNR", lens.string(), expected.string(), "null:"}, true);
    // Identical pictures give "inf". For 8-bit channels 45 dB means a root mean square error of
    // about 1.4 levels, as 255 / 10^(45 / 20) = 1.43.
    EXPECT_TRUE(psnr == "inf" || std::atof(psnr.c_str()) >= 45) << amount << ": " << psnr << " dB";
    // A line that did nothing could still come close to the expected picture, so the result must
    // also differ from the base.
    EXPECT_GT(differing_pixels(lens, base_), 0) << amount;
  }
  const fs::path none = preview(u"remove_distortion(0)\n", 1, 1, "lens0.bmp");
  EXPECT_EQ(differing_pixels(none, base_), 0);
}

TEST_F(Library, ResultsOfASide5000AndMoreTravelAsJpegOfQuality90) {
  struct {
    const char* file;
    const char* format;
  } cases[] = {{"5000x10.bmp", "JPEG 90"}, {"10x5000.bmp", "JPEG 90"}, {"4999x4999.bmp", "BMP3 92"}};
  // Either side alone reaching 5000 switches the format. The 4999x4999 picture has far more pixels
  // than the other two and still travels as BMP, so the side decides and not the area.
  for (const auto& c : cases) {
    fs::path out;
    // The unknown line is skipped even by edit_file, so the picture is only decoded and handed out
    // again.
    ASSERT_EQ(edit_file(fixtures_ / c.file, u"frobnicate(1)\n", &out), PAV_S_OK) << c.file;
    ASSERT_FALSE(out.empty()) << c.file;
    // identify gives BMP files quality 92 by its own default.
    EXPECT_EQ(identify(out, "%m %Q"), c.format) << c.file;
  }
}

TEST_F(Library, OneBitResultsComeBackAs24BitAndUndecodableDataFails) {
  fs::path out;
  ASSERT_EQ(edit_file(fixtures_ / "1bit.bmp", u"jpeg_repair(1)\n", &out), PAV_S_OK);
  const std::string bmp = bytes_of(out);
  // The bit count is a two-byte little-endian number at offset 28, after the 14-byte file header
  // and 14 bytes of the info header, so bytes 28 and 29 must exist.
  ASSERT_GE(bmp.size(), 30u);
  EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24);  // biBitCount
  EXPECT_EQ(differing_pixels(out, fixtures_ / "1bit.bmp"), 0);

  const std::uint8_t junk[] = "this is no picture at all, only text";
  std::uint8_t* buf = nullptr;
  std::int32_t size = sizeof junk;
  // The null TempDir is allowed: a null text counts as empty. The failure must come from decoding
  // the bytes.
  EXPECT_EQ(lib_.edit_file(junk, &buf, &size, u"mirror(1)\n", 1, 1, nullptr), PAV_E_UNEXPECTED);
  EXPECT_EQ(buf, nullptr);
}

TEST_F(Library, OnlyTheRowsThatSaySoFailAWholeImageEdit) {
  // A bad number ends its line; for these rows it also ends edit_file, while the preview edit
  // skips the line and applies the next.
  const struct {
    const char16_t* line;
    std::int32_t edit_file_result;
  } cases[] = {
      {u"canvas_size(x;10;10;0;0;0)\n", PAV_E_UNEXPECTED},
      {u"square(1;x;0;0;0)\n", PAV_E_UNEXPECTED},
      {u"transparency(x;0;0)\n", PAV_E_UNEXPECTED},
      {u"crop(x;1;1;1)\n", PAV_S_OK},
      {u"rotate(x;0;0;0;0)\n", PAV_S_OK},
  };
  set_base("100x80.bmp", 100, 80);
  for (const auto& c : cases) {
    fs::path out;
    EXPECT_EQ(edit_file(base_, c.line, &out), c.edit_file_result) << platform::utf16_to_utf8(c.line);
    // 110 x 90 is the 100 x 80 base plus the border alone, so the bad line left no trace and the
    // next one still ran.
    const fs::path skipped = preview(std::u16string(c.line) + u"add_border(5;0;0;0;0)\n", 1, 1, "skipped.bmp");
    EXPECT_EQ(identify(skipped, "%w %h"), "110 90") << platform::utf16_to_utf8(c.line);
  }
}

TEST_F(Library, WithoutAWorkingBitmapNothingIsWritten) {
  // Undoes the create_bmp of SetUp. TearDown frees again, which does nothing when the bitmaps are
  // already gone.
  lib_.free_bmp();
  std::uint8_t* buf = nullptr;
  std::int32_t size = 0;
  EXPECT_EQ(lib_.edit_file_new(&buf, &size, u"mirror(1)\n", 1, 1, nullptr, nullptr), PAV_S_OK);
  EXPECT_EQ(buf, nullptr);
  // Starting from 0 shows that the -1 values were really written by the call.
  std::int32_t w = 0, h = 0;
  lib_.get_bmp_size(&w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);

  // A base that was only given a size holds no pixels: the edit fails without touching them.
  lib_.set_bmp_size(300, 200);
  lib_.get_bmp_size(&w, &h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  // The result is S_OK because the empty base counts as a failed edit, which is reported by the
  // null buffer alone.
  EXPECT_EQ(lib_.edit_file_new(&buf, &size, u"add_border(5;0;0;0;0)\nmirror(1)\n", 1, 1, nullptr, nullptr), PAV_S_OK);
  EXPECT_EQ(buf, nullptr);
}

TEST_F(Library, InfoAndPagesOfAMultiPageFile) {
  const std::u16string tif = platform::utf8_to_utf16((fixtures_ / "3pages.tif").string());
  std::int32_t w = -5, h = -5, count = -5;
  ASSERT_EQ(lib_.get_info(tif.c_str(), &w, &h, &count), PAV_S_OK);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(count, 3);

  const std::u16string junk_name = platform::utf8_to_utf16((dir_ / "junk.tif").string());
  // The length is given as a number because the text holds a zero byte in its middle: 4 bytes of
  // TIFF signature and 7 of garbage make 11. The signature makes the file look like a TIFF at
  // first.
  write_bytes(dir_ / "junk.tif", reinterpret_cast<const std::uint8_t*>("II*\0garbage"), 11);
  // The variables still hold 60 and 40 from the call before. The export clears them before it
  // reads the file, so they must be 0 even though reading fails.
  lib_.get_info(junk_name.c_str(), &w, &h, &count);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  const fs::path page = dir_ / "p.png";
  // Page numbers start at 0 both here and in ImageMagick's brackets, so 1 is the second page, the
  // gradient.
  ASSERT_EQ(lib_.save_page(tif.c_str(), 1, platform::utf8_to_utf16(page.string()).c_str()), PAV_S_OK);
  const fs::path expected = dir_ / "expected.png";
  ASSERT_EQ(run_argv({"convert", (fixtures_ / "3pages.tif").string() + "[1]", expected.string()}), 0);
  EXPECT_EQ(identify(page, "%m %w %h"), "PNG 60 40");
  EXPECT_EQ(differing_pixels(page, expected), 0);

  std::uint8_t* buf = nullptr;
  std::int32_t size = 0;
  ASSERT_EQ(lib_.read_file(tif.c_str(), 2, &buf, &size), PAV_S_OK);
  const fs::path third = keep(buf, size, "third.bmp");
  const fs::path expected_third = dir_ / "expected_third.png";
  ASSERT_EQ(run_argv({"convert", (fixtures_ / "3pages.tif").string() + "[2]", expected_third.string()}), 0);
  EXPECT_EQ(differing_pixels(third, expected_third), 0);

  // A page no reader gives: an error, and no file at the destination.
  const fs::path none = dir_ / "none.png";
  EXPECT_EQ(lib_.save_page(junk_name.c_str(), 0, platform::utf8_to_utf16(none.string()).c_str()),
            PAV_E_UNEXPECTED);
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(Library, StopEndsOnlyEditsStartedAtFullSize) {
  set_base("400x300.bmp", 400, 300);
  std::u16string lines;
  for (int i = 0; i < 400; ++i) lines += u"add_border(1;0;0;0;0)\n";
  // 2 / 2 is the same ratio as 1 / 1, so the lines do the same work in both rounds; yet only A = B
  // = 1 makes an edit stoppable. The numbers themselves count, not their quotient.
  for (const int ab : {1, 2}) {
    std::uint8_t* buf = nullptr;
    std::int32_t size = 0;
    std::atomic<bool> done{false};
    std::thread edit([&] {
      lib_.edit_file_new(&buf, &size, lines.c_str(), ab, ab, nullptr, nullptr);
      done = true;
    });
    // Asked again and again: a request before the edit has begun counts for nothing.
    while (!done) {
      EXPECT_EQ(lib_.stop(), PAV_S_OK);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // `buf` and `size` are written by the edit thread and may be read only after the join.
    edit.join();
    const fs::path out = keep(buf, size, "stopped" + std::to_string(ab) + ".bmp");
    // A stopped edit is no failure: it hands out the picture as far as the lines got.
    ASSERT_FALSE(out.empty());
    // Each line widens the picture by 1 on both sides, so 400 lines lead from 400 to 400 + 2 * 400
    // = 1200. A smaller width means that the stop cut lines off.
    const int width = std::stoi(identify(out, "%w"));
    if (ab == 1) EXPECT_LT(width, 400 + 2 * 400);
    else EXPECT_EQ(width, 400 + 2 * 400);
  }
}

TEST_F(Library, BuffersAreGivenBackOnceAndOnlyOurs) {
  EXPECT_EQ(lib_.FreeProcessBuff(nullptr), PAV_S_OK);
  int foreign = 0;
  // The pointer refers to a local variable, so the library has to refuse it without trying to free
  // it.
  EXPECT_EQ(lib_.FreeProcessBuff(&foreign), PAV_E_UNEXPECTED);

  std::uint8_t* buf = nullptr;
  std::int32_t size = 0;
  ASSERT_EQ(lib_.Process(nullptr, nullptr, &buf, &size), PAV_S_OK);
  ASSERT_EQ(size, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buf[i], i);
  EXPECT_EQ(lib_.FreeProcessBuff(buf), PAV_S_OK);
  // The same address a second time is refused, because the library no longer counts it as handed
  // out.
  EXPECT_EQ(lib_.FreeProcessBuff(buf), PAV_E_UNEXPECTED);
}

TEST_F(Library, HostileBuffersLeaveEverythingAsItWas) {
  set_base("100x80.bmp", 100, 80);
  std::string truncated = bytes_of(fixtures_ / "100x80.bmp");
  // A third of the file keeps the header, which still promises 80 rows, but only about 26 of them.
  truncated.resize(truncated.size() / 3);
  std::string huge = bytes_of(fixtures_ / "100x80.bmp");
  const std::int32_t side = 100000;
  // Offsets 18 and 22 of a BMP hold width and height. At 100000 x 100000 the 24-bit pixels would
  // take 30 GB, while the file keeps its small size.
  std::memcpy(&huge[18], &side, 4);
  std::memcpy(&huge[22], &side, 4);
  std::string noise(4096, '\0');
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (char& c : noise) c = static_cast<char>(rng());
  // With the BMP signature in front the noise is taken for a bitmap and gets as far as header
  // parsing.
  noise[0] = 'B', noise[1] = 'M';

  for (const std::string& bytes : {truncated, huge, noise}) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    EXPECT_EQ(lib_.set_bmp(data, length), PAV_S_OK);
    std::uint8_t* out = nullptr;
    std::int32_t size = length;
    EXPECT_EQ(lib_.resize_and_set_bmp(data, &out, &size, 50, 40), PAV_S_OK);
    EXPECT_EQ(out, nullptr);
    // An unchanged size beside the null buffer shows that a failed call leaves both outputs
    // untouched.
    EXPECT_EQ(size, length);
    size = length;
    EXPECT_EQ(lib_.edit_file(data, &out, &size, u"mirror(1)\n", 1, 1, nullptr), PAV_E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
  }
  // The preview base is still the one set before.
  const fs::path still = preview(u"frobnicate(1)\n", 1, 1, "still.bmp");
  EXPECT_EQ(differing_pixels(still, base_), 0);
}

TEST_F(Library, EveryStylizeThumbnailFitsTheThumbnailBox) {
  set_base("400x300.bmp", 400, 300);
  // The thumbnails start from this copy, not from the working bitmap, so the base must be set
  // first. 400 x 300 fitted into 162 x 162 is 162 wide and about 121 high.
  ASSERT_EQ(lib_.set_bmp_stylize(), PAV_S_OK);
  std::vector<std::u16string> commands = {u""};
  for (int i = 1; i <= 29; ++i) commands.push_back(u"stylize2(" + platform::utf8_to_utf16(std::to_string(i)) + u";50)");
  for (int i = 1; i <= 13; ++i) commands.push_back(u"stylize(" + platform::utf8_to_utf16(std::to_string(i)) + u")");
  for (const char16_t* c : {u"spray", u"fisheye", u"mosaic", u"twist", u"tile", u"trace", u"solorize", u"posterize",
                            u"ripple_random", u"ripple_tooth", u"ripple_triangle"})
    commands.push_back(std::u16string(c) + u"(20)");
  // 1 empty action, 29 of stylize2, 13 of stylize and 11 named effects make 54.
  ASSERT_EQ(commands.size(), 54u);
  std::vector<std::string> argv = {"identify", "-format", "%m %w %h\n"};
  for (size_t i = 0; i < commands.size(); ++i) {
    std::uint8_t* buf = nullptr;
    std::int32_t size = 0;
    ASSERT_EQ(lib_.edit_file_stylize(&buf, &size, commands[i].c_str()), PAV_S_OK);
    const fs::path out = keep(buf, size, "thumb" + std::to_string(i) + ".bmp");
    // An effect that fails still yields a thumbnail of the unchanged picture, so a missing buffer
    // is an error for any of these commands.
    ASSERT_FALSE(out.empty()) << platform::utf16_to_utf8(commands[i]);
    argv.push_back(out.string());
  }
  // One identify run reads the whole batch, and the line feed in the format gives one output line
  // per file, in the order of the commands.
  const std::vector<std::string> sizes = platform::split_lines(argv_output(argv));
  ASSERT_EQ(sizes.size(), commands.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(sizes[i].c_str(), "BMP3 %d %d", &w, &h), 2) << sizes[i];
    // One side must be exactly 162 and neither may exceed it, so an effect may neither shrink the
    // thumbnail nor make it outgrow the box.
    EXPECT_TRUE(w <= 162 && h <= 162 && (w == 162 || h == 162))
        << platform::utf16_to_utf8(commands[i]) << ": " << sizes[i];
  }
}

}  // namespace
}  // namespace pav::test
