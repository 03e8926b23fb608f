// The writer side: the dispatch chain, the common raster writer decoded back by ImageMagick,
// multi-size icons read back by icotool, and the empty-output and multi-page rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/writers/pav_convert.h"
#include "engine/writers/raster_converter.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/image_io.h"
#include "settings/main_settings.h"
#include "tests/support/on_path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns what it prints. The error stream is included because
// ImageMagick's compare prints its metric there. The exit status is dropped, as compare also
// returns non-zero for pictures that merely differ, so callers judge by the text alone.
std::string run_out(const std::string& cmd) {
  std::string out;
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (!f) return out;
  // fgets keeps line ends and splits lines longer than the buffer; appending the pieces restores
  // the output exactly.
  char buf[512];
  while (fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}
bool tool_present(const char* name) { return pav::test::on_path(name); }
// True when the codec for this extension can both write and read. An extension outside the list
// maps to iofUnknown, and a codec that is not found gives false.
bool can_write(const std::string& ext) {
  TImageIO io;
  (void)io;
  const int id = ext == "tif" || ext == "tiff" ? iofTIFF : ext == "gif" ? iofGIF : ext == "jpg" ? iofJPEG
               : ext == "png" ? iofPNG : ext == "bmp" ? iofBMP : ext == "pcx" ? iofPCX : ext == "tga" ? iofTGA
               : ext == "ppm" || ext == "pgm" ? iofPXM : ext == "ico" ? iofICO : iofUnknown;
  const TPxCodec* c = PxFindCodec(id);
  return c && c->Write && c->Read;
}

// Runs whole conversions through TPavConvert into a temp directory of its own. Tests set options,
// call convert_to, then look at the outcome, at last.reason and at TempFiles.
class Writers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
  void SetUp() override {
    dir = test::unique_temp_dir("pav_writers");
    fs::create_directories(dir / "tmp");
    set_engine_temp_folder((dir / "tmp").string());
    s.SetDefault();
    s.multipage_option = 1;
    s.copy_alpha = true;
    // Colour reduction is off here, as is a forced resolution below, so that the output can be
    // compared with the source pixel by pixel.
    s.use_original_colors = s.use_defined_colors = s.use_optimum_colors = false;
    s.use_defined_dpi = false;
    s.jpg_quality = 90;
    s.jpg_color_space = 0;
    s.tif_compr = 0;
    s.png_transpar = s.gif_transpar = false;
    c.pSettings = &s;
  }
  void TearDown() override {
    set_engine_temp_folder("");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // An 8-bit RGB(A) PNG made by ImageMagick (coder given: PNG24, PNG32, or PNG for its own choice).
  std::string fixture(const std::string& name, const std::string& im_args, const std::string& coder = "PNG24") {
    const std::string p = (dir / name).string();
    // The coder prefix fixes the PNG type: without PNG24, ImageMagick could store a picture of few
    // colours as a palette. EXPECT reports a failed command but still returns the path, since
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(std::system(("convert " + im_args + " -depth 8 '" + coder + ":" + p + "'").c_str()), 0);
    return p;
  }
  // Converts src to out.<ext> in the test directory. Calls with the same extension share that
  // name, and Convert may change o_file, so tests read c.o_file afterwards and do not rebuild the
  // path.
  TOutcome convert_to(const std::string& src, const std::string& ext) {
    s.dest_ext = ext;
    s.orig_dest_ext = ext;
    c.s_file = src;
    c.o_file = (dir / ("out." + ext)).string();
    c.file_name = src;
    last = c.Convert();
    return last.outcome;
  }

  fs::path dir;
  TMainSettings s;
  TPavConvert c;
  TResult last;  // what the last convert_to gave
};

// Only the name and the settings decide the writer, so the paths need not exist.
TEST(WriterDispatch, KeyPicksOneWriter) {
  PxInitialize();  // the format registry answers for the raster formats
  TMainSettings s;
  s.SetDefault();
  // These three switches send pdf, svg and gbr to other writers. They are off for the table and
  // turned on for the checks after it.
  s.create_searchable_pdf = false;
  s.svg_raster = false;
  s.gbr_type = 0;
  struct Case {
    const char* path;
    const char* writer;
  };
  // The table also covers an upper-case extension, which must act like the lower-case one, and
  // names with no extension or only a trailing dot, which give no writer.
  const std::vector<Case> cases = {
      {"/t/a.JPG", "common_raster"}, {"/t/a.tiff", "common_raster"}, {"/t/a.psd", "common_raster"},
      {"/t/a.webp", "webp_write"},   {"/t/a.pdf", "adobe_write"},     {"/t/a.ai", "adobe_write"},
      {"/t/a.eps", "postscript_route"}, {"/t/a.pcl", "pcl_write"},    {"/t/a.svg", "svg_vector_write"},
      {"/t/a.gbr", "vec_write_new"}, {"/t/a.wmf", "vec_write_old"},  {"/t/a.dxf", "vec_write_new"},
      {"/t/a.swf", "simple_write"},  {"/t/a.dds", "i_magick"},       {"/t/a.sgi", "save_more"},
      {"/t/a.jxl", "jxl_write"},     {"/t/noext", ""},               {"/t/a.", ""},
      // Every raster format the image hub writes goes to its writer, also those no list named.
      {"/t/a.dcx", "common_raster"}, {"/t/a.j2k", "common_raster"},  {"/t/a.wbmp", "common_raster"},
      {"/t/a.jp2", "common_raster"}, {"/t/a.ico", "common_raster"},
  };
  for (const Case& k : cases) EXPECT_EQ(dispatch_writer(extension_key(k.path), s), k.writer) << k.path;
  s.create_searchable_pdf = true;
  s.svg_raster = true;
  s.gbr_type = 1;
  EXPECT_EQ(dispatch_writer(";pdf;", s), "to_pdf_with_ocr");
  EXPECT_EQ(dispatch_writer(";svg;", s), "svg_raster_write");
  EXPECT_EQ(dispatch_writer(";gbr;", s), "gimp_gbr_write");
}

TEST_F(Writers, EveryCommonFormatDecodesBack) {
  if (!tool_present("compare")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const std::string src = fixture("src.png", "-size 61x37 gradient:red-blue -fill yellow -draw 'circle 30,18 30,5' -type TrueColor");
  int rows = 0;
  for (const char* ext : {"png", "bmp", "tif", "tiff", "pcx", "tga", "ppm", "gif"}) {
    if (!can_write(ext)) continue;  // that codec is not in this build yet
    // Counts the formats really tried; the check after the loop stops the test from passing when
    // nearly all of them are skipped.
    ++rows;
    ASSERT_EQ(convert_to(src, ext), TOutcome::Ok) << ext << ": " << last.reason;
    ASSERT_EQ(c.TempFiles.size(), 1u);
    const std::string out = c.TempFiles[0].name;
    // AE is the number of pixels that differ, so the text "0" means an identical picture.
    const std::string ae = run_out("compare -metric AE '" + src + "' '" + out + "' null:");
    if (std::string(ext) == "gif") continue;  // palette: exactness is the quantiser's, not tested here
    EXPECT_EQ(ae, "0") << ext;
  }
  EXPECT_GE(rows, 2);
  if (can_write("jpg")) {
    // A smooth, photo-like picture: what a quality of 90 is meant for.
    const std::string photo = fixture("photo.png", "-size 96x64 radial-gradient:yellow-navy -swirl 120");
    ASSERT_EQ(convert_to(photo, "jpg"), TOutcome::Ok) << last.reason;
    // atof reads the number at the start of the output. An error message gives 0 and so fails the
    // limit, while identical pictures print inf and pass.
    const double psnr = std::atof(run_out("compare -metric PSNR '" + photo + "' '" + c.o_file + "' null:").c_str());
    EXPECT_GE(psnr, 38.0);
  }
}

TEST_F(Writers, AlphaStaysInPngAndIsFlattenedForJpeg) {
  if (!tool_present("compare") || !can_write("png") || !can_write("jpg")) PAV_SKIP_WITHOUT_TOOL();
  // Columns 0 to 9 are half-transparent red and columns 10 to 19 fully clear, so the pixel at 3,3
  // tests the painted half and the one at 15,10 the clear half.
  const std::string src =
      fixture("alpha.png", "-size 20x20 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'rectangle 0,0 9,19'", "PNG32");
  ASSERT_EQ(convert_to(src, "png"), TOutcome::Ok) << last.reason;
  // The alpha values exactly, and the colour where there is any.
  EXPECT_EQ(run_out("compare -metric AE \\( '" + src + "' -alpha extract \\) \\( '" + c.o_file +
                    "' -alpha extract \\) null:"),
            "0");
  // The channel runs from 0 to 1, hence the factor 255. Red must still be full under the
  // half-transparent alpha; a colour multiplied by its alpha would come out near 128.
  EXPECT_EQ(run_out("convert '" + c.o_file + "' -format '%[fx:int(255*p{3,3}.r)]' info:"), "255");
  // JPEG has no alpha, so the page is merged onto a background. Blue is checked because it is 255
  // in white but 0 in both red and black; the limit of 250 allows for lossy coding.
  ASSERT_EQ(convert_to(src, "jpg"), TOutcome::Ok) << last.reason;
  // The clear half comes out white.
  EXPECT_GE(std::atoi(run_out("convert '" + c.o_file + "' -format '%[fx:int(255*p{15,10}.b)]' info:").c_str()), 250);
}

TEST_F(Writers, LowJpegQualityNeverSilentlyChanges) {
  if (!can_write("jpg")) PAV_SKIP_WITHOUT_TOOL();
  const std::string src = fixture("q.png", "-size 32x32 gradient:white-black -type TrueColor");
  s.jpg_quality = 75;
  s.jpg_color_space = 0;
  ASSERT_EQ(convert_to(src, "jpg"), TOutcome::Ok) << last.reason;
  // The exact quality is checked only when no re-encoder is there, as then our own encoder alone
  // decides it.
  if (!jpeg_reencoder_available()) {
    // Without the re-encoder our own encoder writes the asked quality, never quality 100.
    EXPECT_EQ(run_out("identify -format '%Q' '" + c.o_file + "'"), "75");
    // A result can be Ok and still carry a reason, so the empty text is checked separately.
    EXPECT_TRUE(last.reason.empty()) << last.reason;
  }
  // RGB JPEG: the codec writes the asked quality itself.
  s.jpg_color_space = 2;
  EXPECT_EQ(convert_to(src, "jpg"), TOutcome::Ok) << last.reason;
}

TEST_F(Writers, IconSizesAsChosen) {
  if (!tool_present("icotool") || !tool_present("convert") || !can_write("png")) PAV_SKIP_WITHOUT_TOOL() << "needs icoutils";
  const std::string src = fixture("icon.png", "-size 64x64 xc:orange -fill blue -draw 'circle 32,32 32,8'");
  struct Case {
    bool multi;
    std::vector<int> on;  // sizes switched on
    std::vector<int> want;  // sizes icotool lists; empty = several (the converter's own set)
  };
  // With multi-size off the choice of 48 is ignored and the icon keeps the source's 64. With it on
  // but no size chosen, the converter uses a set of its own, of which only the count is checked.
  const std::vector<Case> cases = {
      {true, {48, 16}, {48, 16}},
      {true, {256, 128, 32}, {256, 128, 32}},
      {false, {48}, {64}},
      {true, {}, {}},
  };
  for (const Case& k : cases) {
    s.ico_create_multi_size = k.multi;
    // All sizes are cleared first, so that one case's choice does not carry over into the next.
    s.ico_256p = s.ico_128p = s.ico_64p = s.ico_48p = s.ico_32p = s.ico_24p = s.ico_16p = false;
    for (int n : k.on) {
      // 64 and 24 are not handled here, as no case switches them on.
      if (n == 256) s.ico_256p = true;
      if (n == 128) s.ico_128p = true;
      if (n == 48) s.ico_48p = true;
      if (n == 32) s.ico_32p = true;
      if (n == 16) s.ico_16p = true;
    }
    ASSERT_EQ(convert_to(src, "ico"), TOutcome::Ok) << last.reason;
    const std::string list = run_out("icotool -l '" + c.o_file + "'");
    std::vector<int> sizes;
    // Each match is followed by its number 8 characters on, the length of "--width=", so
    // "--width=48" adds 48. Searching again from at + 1 moves past the match just read.
    for (std::size_t at = list.find("--width="); at != std::string::npos; at = list.find("--width=", at + 1))
      sizes.push_back(std::atoi(list.c_str() + at + 8));
    if (k.want.empty()) EXPECT_GT(sizes.size(), 2u) << list;
    else EXPECT_EQ(sizes, k.want) << list;
  }
  s.ico_256p = s.ico_48p = s.ico_16p = true;
  s.ico_128p = s.ico_64p = s.ico_32p = s.ico_24p = false;
  // The sizes come largest first, the order in which the icons above are expected to be listed
  // too.
  EXPECT_EQ(icon_sizes(s), (std::vector<int>{256, 48, 16}));
}

TEST(RasterConverter, CoderPrefixOnEveryFile) {
  ToolCommand cmd;
  // The options come before the source, and both files get a prefix taken from their extension, so
  // the converter is told each format and does not have to work it out from the file.
  ASSERT_TRUE(magick_command("/t/p.png", "/t/o.psd", {"-compress", "rle"}, {}, cmd));
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"-compress", "rle", "PNG:/t/p.png", "PSD:/t/o.psd"}));
  // An extension without a coder never reaches the converter.
  EXPECT_FALSE(magick_command("/t/x.unknown", "/t/o.psd", {}, {}, cmd));
}

TEST_F(Writers, PsdAndJpeg2000ByOurWriters) {
  if (!tool_present("identify") || !tool_present("compare")) PAV_SKIP_WITHOUT_TOOL();
  const std::string src = fixture("p.png", "-size 30x20 gradient:green-red");
  // PSD: RLE-compressed channels, the pixels as ImageMagick reads them.
  ASSERT_EQ(convert_to(src, "psd"), TOutcome::Ok) << last.reason;
  // The format is printed once for each image in the file, so the output may repeat. Searching
  // backwards from position 0 tests only whether the text starts with RLE.
  EXPECT_EQ(run_out("identify -format '%C' '" + c.o_file + "'").rfind("RLE", 0), 0u);
  // The [0] picks the first image of the PSD, so that one picture is compared with one.
  EXPECT_EQ(run_out("compare -metric AE '" + src + "' 'psd:" + c.o_file + "[0]' null:"), "0");
  // JPEG 2000 at the full rate is lossless.
  s.j2000_rate = 100;
  ASSERT_EQ(convert_to(src, "jp2"), TOutcome::Ok) << last.reason;
  EXPECT_EQ(run_out("compare -metric AE '" + src + "' '" + c.o_file + "' null:"), "0");
}

TEST_F(Writers, EmptyOutputIsRemovedAndFails) {
  TWriterSet fake;
  // This writer reports no failure but leaves a file of zero bytes, so it is Convert that must
  // check the output, remove it and turn the result into a failure.
  fake["bpg_write"] = [](TPavConvert& w) {
    std::ofstream(w.o_file).flush();
    return TResult{};
  };
  // The set replaces the usual writers and holds bpg_write alone, which is why the avif conversion
  // below finds no writer.
  c.writers = &fake;
  const std::string src = fixture("e.png", "-size 4x4 xc:red");
  EXPECT_EQ(convert_to(src, "bpg"), TOutcome::Failed);
  EXPECT_FALSE(fs::exists(c.o_file));
  // A writer not in this build: unsupported, with the reason for the log, the entry still listed.
  EXPECT_EQ(convert_to(src, "avif"), TOutcome::Unsupported);
  EXPECT_NE(last.reason.find("avif_write"), std::string::npos);
  EXPECT_EQ(c.TempFiles.size(), 1u);
}

TEST_F(Writers, MultiPageOptionsNameTheOutputs) {
  if (!can_write("png")) PAV_SKIP_WITHOUT_TOOL();
  const std::string src = fixture("m.png", "-size 8x8 xc:blue");
  // Option 2 writes to temp_multi_file and not to the requested name, and o_file is changed to
  // match.
  s.multipage_option = 2;
  s.temp_multi_file = (dir / "multi.png").string();
  ASSERT_EQ(convert_to(src, "png"), TOutcome::Ok) << last.reason;
  EXPECT_EQ(c.o_file, s.temp_multi_file);
  ASSERT_EQ(c.TempFiles.size(), 1u);
  EXPECT_EQ(c.TempFiles[0].name, s.temp_multi_file);
  EXPECT_TRUE(fs::exists(s.temp_multi_file));
  // Option 3 lists the output with its page index, which is 0 for a single page.
  s.multipage_option = 3;
  ASSERT_EQ(convert_to(src, "png"), TOutcome::Ok);
  ASSERT_EQ(c.TempFiles.size(), 1u);
  EXPECT_EQ(c.TempFiles[0].page, 0);
  // Option 0 converts as well but lists nothing in TempFiles.
  s.multipage_option = 0;
  ASSERT_EQ(convert_to(src, "png"), TOutcome::Ok);
  EXPECT_TRUE(c.TempFiles.empty());
}

}  // namespace
}  // namespace pav

namespace pav {
namespace {

// The engine end to end: a BMP and a PNG source written as PNG and BMP by pavengine8.
TEST(EngineRun, ConvertsThroughReaderAndWriter) {
  const std::string engine = std::string(PAV_BIN_DIR) + "/pavengine8";
  // Skipped when the engine program has not been built, since the test starts it as a process of
  // its own.
  if (!fs::exists(engine) || std::system("command -v convert >/dev/null && command -v iconv >/dev/null") != 0)
    PAV_SKIP_WITHOUT_TOOL();
  const fs::path work = test::unique_temp_dir("pav_engine_run");
  // The folder name carries the user id, and work is passed to the engine as TMPDIR below, so the
  // job files lie in a per-user folder under the engine's own temp directory.
  const fs::path jobdir = work / ("Pictavo8-" + std::to_string(getuid()));
  fs::create_directories(jobdir);
  // Replaces whatever mode the umask gave with 0700, so only the owner can enter the folder.
  fs::permissions(jobdir, fs::perms::owner_all);
  fs::create_directories(work / "out");
  const std::string a = (work / "a.bmp").string(), b = (work / "b.png").string();
  // Both sources are plain RGB without alpha, so PNG and BMP can hold them exactly and the
  // comparison below may demand 0 differing pixels.
  ASSERT_EQ(std::system(("convert -size 33x21 gradient:red-blue -type TrueColor BMP3:'" + a + "'").c_str()), 0);
  ASSERT_EQ(std::system(("convert -size 17x9 gradient:green-white -depth 8 PNG24:'" + b + "'").c_str()), 0);
  for (const char* ext : {"png", "bmp"}) {
    const std::string list = (jobdir / "qvp1_1.txt").string(), cfg = (jobdir / "qvp1_1.cfg").string();
    const std::string out = (work / "out").string();
    // The shell's printf writes the file list and the job file with CR LF line ends, and iconv
    // turns them into UTF-16. The doubled backslashes reach printf as single ones, and the paths
    // fill the %s places. The mask adds the extension to each name, so a.bmp becomes a_png.png in
    // the png pass.
    const std::string sh =
        "cd '" + work.string() + "' && printf '%s\\r\\n' '" + a + "' '" + b + "' | iconv -f UTF-8 -t UTF-16 > '" + list +
        "' && printf '[Main]\\r\\nUse_file_list=%s\\r\\nDest_ext=" + ext +
        "\\r\\nSource_ext=*\\r\\n\\r\\n[Places]\\r\\nCount=1\\r\\nType1=local\\r\\nFolder1=%s\\r\\nOption1=2\\r\\n\\r\\n"
        "[File_name]\\r\\nMask=<filename>_" + ext + "\\r\\n' '" + list + "' '" + out +
        "' | iconv -f UTF-8 -t UTF-16 > '" + cfg + "' && TMPDIR='" + work.string() + "' '" + engine + "' 1 '" + cfg +
        "' '" + (work / "job.log").string() + "'";
    ASSERT_EQ(std::system(sh.c_str()), 0);
    int found = 0;
    for (auto& e : fs::directory_iterator(work / "out")) {
      const std::string n = e.path().filename().string();
      // Both passes write to the same folder, so the second one also finds the files of the first;
      // the suffix from the mask tells them apart.
      if (n.find(std::string("_") + ext) == std::string::npos) continue;
      ++found;
      // The outputs keep the source's name at the front, so the first letter tells which source to
      // compare with.
      const std::string src = n[0] == 'a' ? a : b;
      EXPECT_EQ(run_out("compare -metric AE '" + src + "' '" + e.path().string() + "' null:"), "0") << n;
    }
    // Without this count an empty folder would pass, because the loop would compare nothing.
    EXPECT_EQ(found, 2) << ext;
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace
}  // namespace pav
