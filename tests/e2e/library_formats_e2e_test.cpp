// WebP, AVIF, HEIF and JPEG XL through the built pavengine8, beside the formats' own Debian
// tools: files those tools make are read back as they decode them, and what the engine writes
// matches what the tools write from the same pixels (byte for byte, or in size where the
// encoder's speed features make bytes differ) and decodes as the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace library_formats_e2e_test {

namespace fs = std::filesystem;

// Each test follows one path: the fixture puts two pictures into root/in, a job reads sources from
// there and writes to root/out, and the formats' own tools produce reference files directly in
// root. Results are then compared by pixels, bytes or size, and the text returned by convert is
// shown on failure or searched for a reason. The small functions here shorten the shared test
// helpers for all of this. SetUp stops early when a tool is absent, so a test has to ask
// NEEDS_TOOLS before it touches root or the pictures.
int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
bool have(const char* tool) { return pav::test::have_tool(tool); }
double metric(const char* m, const fs::path& a, const fs::path& b) { return pav::test::magick_metric(m, a.string(), b); }
std::string bytes_of(const fs::path& p) { return pav::platform::read_file_bytes(p); }
// Gives 0 instead of throwing when the size cannot be read. Used as the divisor of a size ratio,
// that 0 makes the comparison fail as a normal test result.
std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

class LibraryFormats : public ::testing::Test {
 protected:
  // Looks for every tool before creating anything, and stops at the first one that is absent. Only
  // when the list is complete do root, temp and the pictures come into being.
  void SetUp() override {
    for (const char* t : {"convert", "compare", "cwebp", "dwebp", "webpmux", "webpinfo", "img2webp", "avifenc", "avifdec",
                          "heif-enc", "heif-convert", "cjxl", "djxl"})
      if (!have(t)) {
        // Returning here leaves root empty, which TearDown takes to mean that there is nothing to
        // remove.
        missing = t;
        return;
      }
    root = pav::test::unique_temp_dir("pav_e2e_libformats");
    temp = pav::test::engine_sandbox(root);
    fs::create_directories(in());
    // A photo-like picture and the same with a soft alpha channel; no colour chunks, which
    // the encoders would each turn into their own colour description. Made once per build.
    const char* recipe = "-size 160x120 plasma:fractal -seed 7 -depth 8 -strip; gradient:white-gray20 copy_opacity";
    const fs::path made = pav::test::cached_fixture_dir("library_formats", recipe, [](const fs::path& d) {
      // The order matters: alpha.png is composed from photo.png, and && stops at the first failed
      // command. The gradient becomes the alpha channel, running from 255 at one edge to 51 (20%
      // of 255) at the other. No pixel is fully transparent, so no encoder can drop the colour
      // hidden under one and spoil the exact comparisons.
      return sh("convert -size 160x120 plasma:fractal -seed 7 -depth 8 -strip " + q(d / "photo.png")) == 0 &&
             sh("convert " + q(d / "photo.png") + " \\( -size 160x120 gradient:white-gray20 \\) -alpha off "
                "-compose copy_opacity -composite -depth 8 -strip PNG32:" + (d / "alpha.png").string()) == 0;
    });
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // pictures.
    ASSERT_FALSE(made.empty()) << "ImageMagick could not make the pictures";
    // The tests get copies of their own, because they add more files to in() and the made folder
    // is shared through the cache.
    for (const char* name : {"photo.png", "alpha.png"}) fs::copy_file(made / name, in() / name);
  }
  // The error_code form keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  fs::path in() const { return root / "in"; }
  pav::TMainSettings job(const std::string& ext) { return pav::test::local_job(ext, root / "out"); }
  std::string convert(const pav::TMainSettings& s, const std::vector<fs::path>& sources) {
    return pav::test::convert_into(s, sources, root / "out", temp, root / "job.log", 120000);
  }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  // Name of the first tool that was not found; empty means that SetUp passed the tool check.
  std::string missing;
  fs::path root, temp;
};

// Belongs at the very start of a test. With a tool absent, root is an empty path, and in() or
// out() would then name folders relative to the working directory.
#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

TEST_F(LibraryFormats, FilesOfTheFormatsOwnEncodersReadAsTheirDecodersSeeThem) {
  NEEDS_TOOLS();
  // The reference depends on whether the format lost anything. The HEIC and the quality 80 WebP
  // are lossy, so they are judged against their own tools' decoding, while the lossless AVIF and
  // the JPEG XL at quality 100 are judged against alpha.png itself.
  ASSERT_EQ(sh("heif-enc -q 90 " + q(in() / "alpha.png") + " -o " + q(in() / "alpha.heic")), 0);
  ASSERT_EQ(sh("heif-convert " + q(in() / "alpha.heic") + " " + q(root / "heic_ref.png")), 0);
  ASSERT_EQ(sh("avifenc -l " + q(in() / "alpha.png") + " " + q(in() / "lossless.avif")), 0);
  ASSERT_EQ(sh("cjxl " + q(in() / "alpha.png") + " " + q(in() / "exact.jxl") + " -q 100"), 0);
  ASSERT_EQ(sh("cwebp -q 80 " + q(in() / "alpha.png") + " -o " + q(in() / "lossy.webp")), 0);
  ASSERT_EQ(sh("dwebp " + q(in() / "lossy.webp") + " -o " + q(root / "webp_ref.png")), 0);

  // TGA keeps the alpha channel and takes every source through the reader (a still WebP to PNG
  // is a direct conversion).
  auto s = job("tga");
  // Needed for the alpha check at the end of the loop: with copy_alpha off a transparent picture
  // is expected to be flattened, as the AVIF test below shows.
  s.copy_alpha = true;
  const std::string log = convert(s, {in() / "alpha.heic", in() / "lossless.avif", in() / "exact.jxl", in() / "lossy.webp"});
  struct Row {
    const char* output;
    fs::path reference;
    bool exact;
  } rows[] = {
      {"alpha.tga", root / "heic_ref.png", false},
      {"lossless.tga", in() / "alpha.png", true},
      {"exact.tga", in() / "alpha.png", true},
      {"lossy.tga", root / "webp_ref.png", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.output);
    ASSERT_TRUE(fs::exists(out(r.output))) << log;
    // AE counts differing pixels, so 0 demands equality everywhere. PSNR is in decibels: 30 allows
    // a root mean square error of about 3.2% of full scale, or 8 levels of 255.
    if (r.exact) EXPECT_EQ(metric("AE", out(r.output), r.reference), 0);
    else EXPECT_GE(metric("PSNR", out(r.output), r.reference), 30);
    // The alpha channel came through.
    const std::string alpha = pav::test::shell_output("identify -format %A " + q(out(r.output)));
    // ImageMagick has two words for an active alpha channel, and either will do. Empty output from
    // a failed identify matches neither.
    EXPECT_TRUE(alpha == "True" || alpha == "Blend") << alpha;
  }
}

TEST_F(LibraryFormats, AnAnimatedWebPOrPngGivesOnePagePerFrame) {
  NEEDS_TOOLS();
  std::string frames;
  for (const char* c : {"red", "lime", "blue"}) {
    const fs::path f = in() / (std::string(c) + ".png");
    // The frames differ only in the colour of one rectangle, so comparing a page with its own PNG
    // proves the order of the pages as well as their content.
    ASSERT_EQ(sh("convert " + q(in() / "photo.png") + " -fill " + c + " -draw 'rectangle 10,10 60,50' " + q(f)), 0);
    // The arguments are collected in loop order, and that becomes the frame order of the
    // animation.
    frames += " " + q(f);
  }
  // Lossless, so that the pages can later be held against the PNG frames with no tolerance.
  ASSERT_EQ(sh("img2webp -lossless" + frames + " -o " + q(in() / "anim.webp")), 0);
  auto s = job("tif");
  const std::string log = convert(s, {in() / "anim.webp"});
  ASSERT_TRUE(fs::exists(out("anim.tif"))) << log;
  // %p is the page index counted from 0. Three pages print exactly these three lines, so a lost or
  // an added page changes the text.
  EXPECT_EQ(pav::test::shell_output("identify -format '%p\\n' " + q(out("anim.tif"))), "0\n1\n2\n");
  int page = 0;
  for (const char* c : {"red", "lime", "blue"}) {
    SCOPED_TRACE(c);
    // The suffix [0], [1] or [2] picks one page of the TIFF. EXPECT_EQ evaluates its arguments
    // once, so page moves on by one for each colour.
    EXPECT_EQ(metric("AE", out("anim.tif").string() + "[" + std::to_string(page++) + "]", in() / (std::string(c) + ".png")), 0);
  }

  // An animated PNG (acTL) through apngdis: its frames as ffmpeg decodes them.
  if (!have("apngdis") || !have("ffmpeg")) PAV_SKIP_WITHOUT_TOOL() << "needs apngdis and ffmpeg";
  // One second at three pictures a second makes the three frames expected below.
  ASSERT_EQ(sh("ffmpeg -nostdin -f lavfi -i testsrc=size=40x30:rate=3 -t 1 -plays 0 -f apng " + q(in() / "moving.png")), 0);
  ASSERT_EQ(sh("ffmpeg -nostdin -i " + q(in() / "moving.png") + " -pix_fmt rgb24 " + q(root / "moving%d.png")), 0);
  const std::string alog = convert(s, {in() / "moving.png"});
  ASSERT_TRUE(fs::exists(out("moving.tif"))) << alog;
  EXPECT_EQ(pav::test::shell_output("identify -format '%p\\n' " + q(out("moving.tif"))), "0\n1\n2\n");
  // ffmpeg numbers its files from 1 and ImageMagick its pages from 0, so moving1.png belongs to
  // page [0] and moving3.png to page [2].
  for (int f = 1; f <= 3; ++f)
    EXPECT_EQ(metric("AE", out("moving.tif").string() + "[" + std::to_string(f - 1) + "]", root / ("moving" + std::to_string(f) + ".png")), 0) << f;
}

TEST_F(LibraryFormats, WebPStillsAndFramesAreTheCommandLineEncodersBytes) {
  NEEDS_TOOLS();
  for (const char* name : {"photo", "alpha"}) {
    SCOPED_TRACE(name);
    auto s = job("webp");
    s.webp_quality = 70;
    const std::string log = convert(s, {in() / (std::string(name) + ".png")});
    const fs::path ref = root / (std::string(name) + "_ref.webp");
    ASSERT_EQ(sh("cwebp -q 70 " + q(in() / (std::string(name) + ".png")) + " -o " + q(ref)), 0);
    ASSERT_TRUE(fs::exists(out(std::string(name) + ".webp"))) << log;
    // Comparing inside EXPECT_TRUE reports a plain false on a mismatch, where EXPECT_EQ would
    // print both binary files.
    EXPECT_TRUE(bytes_of(out(std::string(name) + ".webp")) == bytes_of(ref));
  }

  // Three pages animate as three frames of webp_delay x 10 ms, each frame as cwebp makes it
  // with the alpha at the same quality.
  ASSERT_EQ(sh("convert " + q(in() / "alpha.png") + " \\( " + q(in() / "alpha.png") + " -flop \\) \\( " + q(in() / "alpha.png") +
               " -flip \\) " + q(in() / "three.tif")), 0);
  auto s = job("webp");
  s.webp_quality = 60;
  s.webp_delay = 7;
  // With this setting the three TIFF pages go into one animated file, three.webp.
  s.multipage_option = 1;
  const std::string log = convert(s, {in() / "three.tif"});
  ASSERT_TRUE(fs::exists(out("three.webp"))) << log;
  const std::string info = pav::test::shell_output("webpinfo " + q(out("three.webp")));
  int frames = 0;
  const std::regex duration("Duration: *([0-9]+)");
  // The iterator refers to info and duration without copying them, so both have to be named
  // objects that outlive the loop.
  for (auto it = std::sregex_iterator(info.begin(), info.end(), duration); it != std::sregex_iterator(); ++it) {
    ++frames;
    EXPECT_EQ((*it)[1].str(), "70");
  }
  // Without this count, output with no Duration line at all would pass, since the loop body would
  // never run.
  EXPECT_EQ(frames, 3) << info;
  // ImageMagick counts pages from 0 and webpmux counts frames from 1, so [2] here and "frame 3"
  // below are the same upside-down page. PNG32 keeps the alpha channel in the file given to cwebp.
  ASSERT_EQ(sh("convert " + q(in() / "three.tif") + "[2] PNG32:" + (root / "page3.png").string()), 0);
  // cwebp keeps alpha at quality 100 unless told otherwise, so -alpha_q has to be given here. The
  // stills above are compared with that default instead.
  ASSERT_EQ(sh("cwebp -q 60 -alpha_q 60 " + q(root / "page3.png") + " -o " + q(root / "page3.webp")), 0);
  ASSERT_EQ(sh("webpmux -get frame 3 " + q(out("three.webp")) + " -o " + q(root / "frame3.webp")), 0);
  EXPECT_TRUE(bytes_of(root / "frame3.webp") == bytes_of(root / "page3.webp"));
}

TEST_F(LibraryFormats, AvifAndJpegXlMatchTheirEncodersSizesAndLosslessIsExact) {
  NEEDS_TOOLS();
  struct Row {
    const char* ext;
    int quality;
    bool progressive;
    std::string reference;  // the tool's command line, "IN" and "OUT" replaced
  } rows[] = {
      {"avif", 50, false, "avifenc --min 30 --max 32 --minalpha 30 --maxalpha 32 IN OUT"},
      {"avif", 75, false, "avifenc --min 15 --max 17 --minalpha 15 --maxalpha 17 IN OUT"},
      {"jxl", 90, false, "cjxl IN OUT -q 90"},
      {"jxl", 75, true, "cjxl IN OUT -p -q 75"},
  };
  // For avifenc a lower quantizer means finer quality: setting 50 is held against the band 30 to
  // 32 and setting 75 against 15 to 17, with the same band for alpha. Each row runs on the opaque
  // and on the transparent picture.
  for (const Row& r : rows) {
    for (const char* name : {"photo", "alpha"}) {
      SCOPED_TRACE(std::string(r.ext) + " " + std::to_string(r.quality) + " " + name);
      auto s = job(r.ext);
      // Both quality fields get the row's value, so one loop body serves either format.
      s.avif_quality = s.jxl_quality = r.quality;
      s.jxl_progressive = r.progressive;
      s.copy_exif = false;  // the encoders alone: no tags copied from the source afterwards
      const fs::path src = in() / (std::string(name) + ".png");
      const std::string log = convert(s, {src});
      const fs::path mine = out(std::string(name) + "." + r.ext), ref = root / (std::string("ref.") + r.ext);
      // The pattern matches capitals only, so --min and --minalpha in the command stay whole.
      std::string cmd = std::regex_replace(r.reference, std::regex("IN"), q(src));
      cmd = std::regex_replace(cmd, std::regex("OUT"), q(ref));
      ASSERT_EQ(sh(cmd), 0);
      ASSERT_TRUE(fs::exists(mine)) << log;
      // Converted to double first, as integer division would cut the ratio to a whole number. The
      // 1% tolerance lets a 20,000 byte reference stand beside 19,800 to 20,200 bytes.
      const double ratio = double(size_of(mine)) / double(size_of(ref));
      EXPECT_NEAR(ratio, 1.0, 0.01) << size_of(mine) << " beside " << size_of(ref);
    }
  }
  for (const char* ext : {"avif", "jxl"}) {
    SCOPED_TRACE(ext);
    auto s = job(ext);
    // At 100 both formats are expected to be lossless, so the size comparison gives way to
    // decoding with the format's own tool and matching every pixel.
    s.avif_quality = s.jxl_quality = 100;
    const std::string log = convert(s, {in() / "alpha.png"});
    const fs::path decoded = root / (std::string("decoded_") + ext + ".png");
    // Wrapping ext in std::string makes == compare the text; two const char* would be compared by
    // address.
    ASSERT_EQ(sh(std::string(ext) == "avif" ? "avifdec " + q(out("alpha.avif")) + " " + q(decoded)
                                             : "djxl " + q(out("alpha.jxl")) + " " + q(decoded)), 0) << log;
    EXPECT_EQ(metric("AE", decoded, in() / "alpha.png"), 0);
  }
}

TEST_F(LibraryFormats, AvifWithoutAlphaCopyIsFlattenedAndPagesKeepTheirOwnFiles) {
  NEEDS_TOOLS();
  // copy_alpha off: no alpha plane, the picture as it shows on white.
  auto s = job("avif");
  // Lossless, so that any difference from white.png comes from the flattening and not from
  // compression.
  s.avif_quality = 100;
  s.copy_alpha = false;
  std::string log = convert(s, {in() / "alpha.png"});
  ASSERT_TRUE(fs::exists(out("alpha.avif"))) << log;
  ASSERT_EQ(sh("avifdec " + q(out("alpha.avif")) + " " + q(root / "flat.png")), 0);
  EXPECT_EQ(pav::test::shell_output("identify -format %A " + q(root / "flat.png")), "False");
  // The reference blends each channel with white by its alpha. A value of 100 at alpha 51 (0.2)
  // becomes 100 x 0.2 + 255 x 0.8 = 224.
  ASSERT_EQ(sh("convert " + q(in() / "alpha.png") + " -background white -flatten " + q(root / "white.png")), 0);
  EXPECT_LE(metric("AE", root / "flat.png", root / "white.png"), 0);

  // A three-page source keeps every page, each in its own file.
  ASSERT_EQ(sh("convert -size 40x30 xc:red xc:lime xc:blue -depth 8 " + q(in() / "rgb.tif")), 0);
  for (const char* ext : {"avif", "jxl"}) {
    SCOPED_TRACE(ext);
    auto m = job(ext);
    m.avif_quality = m.jxl_quality = 100;
    m.multipage_option = 1;
    log = convert(m, {in() / "rgb.tif"});
    std::vector<std::string> colours;
    // Every file found is given to the decoder for ext, so the folder has to hold this job's
    // output alone: an AVIF left over in the JPEG XL pass would make djxl fail.
    for (const auto& e : fs::directory_iterator(root / "out")) {
      // The decoded PNG goes to root, outside the folder being walked, so the loop never meets its
      // own output.
      const fs::path png = root / (e.path().stem().string() + "_dec.png");
      ASSERT_EQ(sh(std::string(ext) == "avif" ? "avifdec " + q(e.path()) + " " + q(png) : "djxl " + q(e.path()) + " " + q(png)), 0);
      // Each page is one flat colour, so a single colour value describes the whole file.
      colours.push_back(pav::test::shell_output("convert " + q(png) + " -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:"));
    }
    // A directory is walked in no fixed order, so the colours are sorted as text before comparing.
    // The equality then also proves that there are exactly three files.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<std::string>{"0,0,255", "0,255,0", "255,0,0"})) << log;
  }
}

TEST_F(LibraryFormats, DamagedFilesAndFormatsWithoutADebianToolFailWithTheirReason) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("cwebp -q 80 " + q(in() / "photo.png") + " -o " + q(root / "good.webp")), 0);
  ASSERT_EQ(sh("avifenc " + q(in() / "photo.png") + " " + q(root / "good.avif")), 0);
  ASSERT_EQ(sh("heif-enc " + q(in() / "photo.png") + " -o " + q(root / "good.heic")), 0);
  ASSERT_EQ(sh("cjxl " + q(in() / "photo.png") + " " + q(root / "good.jxl")), 0);
  struct Row {
    const char* name;
    const char* reason;
  } rows[] = {
      {"cut.webp", "WebP"}, {"cut.avif", "AVIF"}, {"cut.heic", "HEIF"}, {"cut.jxl", "JPEG XL"},
      {"picture.bpg", "BPG files need bpgdec, which Debian 12 does not package"},
      {"picture.flif", "FLIF files need flif"},
  };
  std::vector<fs::path> sources;
  for (const Row& r : rows) {
    const fs::path p = in() / r.name;
    // The extension picks the intact file: cut.webp finds good.webp. There is no good.bpg or
    // good.flif, so those two get 300 filler bytes, of which 150 remain after the cut.
    const fs::path good = root / ("good" + p.extension().string());
    std::string b = fs::exists(good) ? bytes_of(good) : std::string(300, 'x');
    // Cut in the middle of the picture data.
    b.resize(b.size() / 2);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the job starts.
    std::ofstream(p, std::ios::binary) << b;
    sources.push_back(p);
  }
  const std::string log = convert(job("tga"), sources);
  // sources was filled in the order of rows, so one index serves both. Looking only at the entry
  // for this source keeps another file's reason from satisfying the check.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string entry = pav::test::log_entry(log, sources[i].string());
    EXPECT_NE(entry.find(" _fail"), std::string::npos) << entry;
    EXPECT_NE(entry.find(rows[i].reason), std::string::npos) << entry;
  }
  // Writers without an encoder fail at once and leave nothing.
  for (const char* ext : {"bpg", "flif"}) {
    SCOPED_TRACE(ext);
    // The source is an intact PNG, so the failure has to come from the output format.
    const std::string wlog = convert(job(ext), {in() / "photo.png"});
    EXPECT_NE(wlog.find(std::string(ext == std::string("bpg") ? "BPG" : "FLIF") + " files need"), std::string::npos) << wlog;
    // Checking the whole folder, not one expected name, also catches a partial or temporary file
    // left behind.
    EXPECT_TRUE(fs::is_empty(root / "out"));
  }
}

}  // namespace library_formats_e2e_test
