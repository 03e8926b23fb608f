// The reader chain: which readers a source reaches, in which order, and the fall-through to the
// image hub's own load for sources without a special reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/readers/pav_read.h"
#include "engine/readers/source_probes.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/startup.h"
#include "settings/main_settings.h"
#include "tests/support/magick_checks.h"
#include "tests/support/on_path.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

struct Call {
  std::string reader;
  int arg;
};

class ReaderChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
  void SetUp() override {
    dir = test::unique_temp_dir("pav_readers");
    set_engine_temp_folder((dir / "tmp").string());
    fs::create_directories(dir / "tmp");
    settings.SetDefault();
    settings.stp_2d = false;
    settings.fit_option = 0;
    settings.psd_load_layers = false;
    settings.v2r_improve = false;
    settings.swf_extract_images = false;
  }
  void TearDown() override {
    set_engine_temp_folder("");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string make_file(const std::string& name, const std::string& bytes = "data") {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Every reader of the chain, each failing, so the whole path of a source shows.
  std::vector<Call> path_of(const std::string& source, const TSourceKind* kind = nullptr) {
    std::vector<Call> calls;
    TReaderSet set;
    for (const TReaderRow& row : reader_chain())
      set[row.reader] = [&calls, name = std::string(row.reader)](TPavRead&, int arg) {
        calls.push_back({name, arg});
        return 1;
      };
    TPavRead r;
    r.pSettings = &settings;
    r.readers = &set;
    r.s_file = source;
    if (kind) r.kind = *kind;
    r.o_file = (dir / "out.tif").string();
    r.Read();
    // The thumbnail-database reader is the last resort of every failed read.
    EXPECT_FALSE(calls.empty());
    if (!calls.empty()) {
      EXPECT_EQ(calls.back().reader, "thumb_db_read");
      calls.pop_back();
    }
    return calls;
  }
  std::vector<std::string> names(const std::vector<Call>& calls) {
    std::vector<std::string> n;
    for (const auto& c : calls) n.push_back(c.reader);
    return n;
  }

  fs::path dir;
  TMainSettings settings;
};

TEST_F(ReaderChain, ExtensionPicksReadersInChainOrder) {
  struct Case {
    const char* file;
    std::vector<std::string> readers;
  };
  const std::vector<Case> cases = {
      // The image hub reads QOI itself: no reader of the chain.
      {"a.qoi", {}},
      {"a.QOI", {}},
      {"a.tif", {"raw_read", "tif_read"}},
      {"a.tiff", {"tif_read"}},
      {"a.pdf", {"adobe_read"}},
      {"a.cal", {"f300_plus", "new_cal_read", "vec_read", "adobe_read"}},
      {"a.png", {"apng_read"}},
      {"a.dcm", {"dcm_read", "f300_plus"}},
      {"a.cr3", {"cr3_read", "raw_read"}},
      {"a.pat", {"f300_plus", "f300_plus", "f300_plus", "new_ppp_read", "pat_read"}},
      {"a.stl", {"stl_read"}},
      {"a.skp", {"sketchup_3d_read"}},
      {"a.avif", {"avif_read", "im_read"}},
      {"a.swf", {"swf_read", "swf_read", "png_swf_extract_from_zip"}},
      {"noextension", {"vec_read"}},
      {"a.fits", {"my_fits_read", "new_fits_read", "f300_plus", "fits_read"}},
      {"a.mix", {"mix_fpx", "mix_read"}},
      {"a.dat", {"f300_plus", "dat_mpeg_read", "new_dat_read"}},
      {"a.svg", {"svg_read", "vec_read"}},
      // No special reader: straight to the generic load.
      {"a.bmp", {}},
      {"a.jpg", {}},
      {"a.psd", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(path_of(make_file(c.file))), c.readers) << c.file;
}

TEST_F(ReaderChain, ContentRowsAskTheWorkersKindOfTheSource) {
  // The kind the worker decided is what the rows go by: the file is not looked at again.
  const std::string plain = make_file("k.001");
  TSourceKind sms = TSourceKind::of_file(plain, plain);
  sms.set(TSourceFact::Sms001, true);
  EXPECT_EQ(names(path_of(plain, &sms))[0], "new_001_read");
}

TEST_F(ReaderChain, SettingsAndContentDecideConditionalRows) {
  // ".001" with the SMS signature goes to its own reader first; other ".001" files do not.
  EXPECT_EQ(names(path_of(make_file("s.001", std::string("\x01\x00sms:XYZ", 9))))[0], "new_001_read");
  auto plain001 = path_of(make_file("p.001"));
  ASSERT_FALSE(plain001.empty());
  EXPECT_EQ(plain001[0].reader, "adobe_read");
  EXPECT_EQ(plain001[0].arg, 100);

  settings.psd_load_layers = true;
  EXPECT_EQ(names(path_of(make_file("a.psd"))), std::vector<std::string>{"psd_read"});

  settings.fit_option = 1;
  EXPECT_EQ(names(path_of(make_file("b.fits"))),
            (std::vector<std::string>{"my_fits_read", "fits_read", "f300_plus", "fits_read"}));

  settings.v2r_improve = true;
  settings.v2r_formats = "svg;dxf";
  EXPECT_EQ(names(path_of(make_file("b.svg"))), std::vector<std::string>{"vec_read"});

  settings.stp_2d = true;
  EXPECT_EQ(names(path_of(make_file("b.stl"))), std::vector<std::string>{"stp_2d_read"});

  // A ".dat" of exactly 153 600 bytes also reaches the raw reader, last.
  EXPECT_EQ(names(path_of(make_file("big.dat", std::string(153600, 'x')))).back(), "dat_raw_read");
  // ".mix" over 1 MiB tries the multi-format converter first.
  EXPECT_EQ(names(path_of(make_file("big.mix", std::string(1048577, 'x'))))[0], "f300_plus");
  // PostScript saved as ".dat" is read as ".ps".
  EXPECT_EQ(names(path_of(make_file("doc.dat", "%!PS-Adobe-3.0\n"))), std::vector<std::string>{"vec_read"});
}

TEST_F(ReaderChain, LevelReadersStepDown) {
  settings.sid_level = 2;
  settings.scn_level = 1;
  auto sid = path_of(make_file("a.sid"));
  ASSERT_EQ(sid.size(), 3u);
  EXPECT_EQ(sid[0].arg, 2);
  EXPECT_EQ(sid[2].arg, 0);
  auto scn = path_of(make_file("a.scn"));
  ASSERT_EQ(scn.size(), 5u);  // scn_bio_read, the 3D reader, then levels 1, 0, -1
  EXPECT_EQ(scn.back().arg, -1);
  settings.sid_level = -1;
  EXPECT_TRUE(path_of(make_file("b.sid")).empty());
}

TEST_F(ReaderChain, FirstSuccessEndsTheChainAndCameraRawMarksTheFile) {
  std::vector<std::string> called;
  TReaderSet set;
  auto writes = [&](const char* name) {
    return [&called, name](TPavRead& r, int) {
      called.push_back(name);
      std::ofstream(r.o_file) << "tiff";
      return 0;
    };
  };
  set["raw_read"] = writes("raw_read");
  set["tif_read"] = writes("tif_read");
  TPavRead r;
  r.pSettings = &settings;
  r.readers = &set;
  r.s_file = make_file("photo.tif");
  r.o_file = (dir / "o.tif").string();
  EXPECT_TRUE(r.Read().ok());
  EXPECT_EQ(called, std::vector<std::string>{"raw_read"});
  EXPECT_FALSE(r.simple_tif);
  EXPECT_EQ(r.used_reader(), "raw_read");
}

TEST_F(ReaderChain, ARaisingReaderLeavesTheChainToTheNext) {
  TReaderSet set;
  set["raw_read"] = [](TPavRead&, int) -> int { throw std::runtime_error("broken"); };
  set["tif_read"] = [](TPavRead& r, int) {
    std::ofstream(r.o_file) << "tiff";
    return 0;
  };
  TPavRead r;
  r.pSettings = &settings;
  r.readers = &set;
  r.s_file = make_file("x.tif");
  r.o_file = (dir / "o.tif").string();
  EXPECT_TRUE(r.Read().ok());
  EXPECT_EQ(r.used_reader(), "tif_read");
  EXPECT_TRUE(r.simple_tif);
}

bool tool_present(const char* name) { return pav::test::on_path(name); }

TEST_F(ReaderChain, GenericLoadWritesTheIntermediateExactly) {
  if (!tool_present("convert") || intermediate_extension().empty()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and a writer";
  // A name with a blank is read from a plain temporary copy; the copy does not outlive the call.
  // A JPEG-coded TIFF is not coded a second time on its way into the working copy, also when
  // the TIFF reader of the chain takes it.
  const struct {
    const char* name;
    const char* make;
    const char* reader;
  } sources[] = {{"my photo.bmp", "-type TrueColor BMP3:", "generic"},
                 {"jpeg coded.tif", "-compress jpeg -quality 80 TIFF:", "tif_read"}};
  for (const auto& c : sources) {
    const std::string src = (dir / c.name).string();
    ASSERT_EQ(std::system(("convert -size 40x30 gradient:red-blue " + std::string(c.make) + "'" + src + "'").c_str()), 0);
    TPavRead r;
    r.pSettings = &settings;
    r.s_file = src;
    r.o_file = (dir / ("inter" + intermediate_extension())).string();
    ASSERT_TRUE(r.Read().ok()) << r.error_text;
    EXPECT_EQ(r.used_reader(), c.reader);
    EXPECT_NE(r.s_file, src);
    EXPECT_FALSE(fs::exists(r.s_file));
    const std::string cmd = "compare -metric AE '" + src + "' '" + r.o_file + "' null: 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    char buf[64] = {};
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    pclose(f);
    EXPECT_EQ(std::string(buf), "0") << c.name;
    int left = 0;
    for (auto& e : fs::directory_iterator(dir / "tmp")) left += e.path().filename().string().rfind("qvp", 0) == 0;
    EXPECT_EQ(left, 0);
  }
}

TEST_F(ReaderChain, TiffReaderKeepsEveryPageWithItsDepthAndPalette) {
  if (!tool_present("convert") || !tool_present("tiffcp") || intermediate_extension() != ".tif")
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffcp and the TIFF writer";
  const fs::path p0 = dir / "p0.tif", p1 = dir / "p1.tif", p2 = dir / "p2.tif", src = dir / "pages.tif";
  ASSERT_EQ(std::system(("convert -seed 2 -size 40x30 plasma:fractal -colors 16 -type Palette " + p0.string() +
                         " && convert -size 40x30 gradient:white-black -colorspace gray -depth 16 " + p1.string() +
                         " && convert -seed 4 -size 40x30 plasma:fractal -depth 8 " + p2.string() + " && tiffcp " +
                         p0.string() + " " + p1.string() + " " + p2.string() + " " + src.string())
                            .c_str()),
            0);
  TPavRead r;
  r.pSettings = &settings;
  r.s_file = src.string();
  r.o_file = (dir / "inter.tif").string();
  ASSERT_TRUE(r.Read().ok()) << r.error_text;
  EXPECT_EQ(r.used_reader(), "tif_read");
  EXPECT_EQ(test::shell_output("identify -format '%[tiff:photometric]\\n' " + r.o_file), "palette\nmin-is-black\nRGB\n");
  EXPECT_EQ(test::shell_output("identify -format '%z' " + r.o_file + "[1]"), "16");
  // The palette's colours as 8-bit entries (ImageMagick wrote 16-bit ones): equal within 0.5 %.
  EXPECT_EQ(test::shell_output("(compare -fuzz 0.5% -metric AE " + r.o_file + "[0] " + p0.string() + " null: 2>&1)"), "0");
  for (int i = 1; i < 3; ++i)
    EXPECT_EQ(test::magick_metric("AE", r.o_file + "[" + std::to_string(i) + "]", i == 1 ? p1 : p2), 0) << i;
  // 48 bits a pixel: read again by the reader that keeps the 16 bits.
  const fs::path deep = dir / "deep.tif";
  ASSERT_EQ(std::system(("convert -size 64x48 gradient:'rgb(65535,0,1000)'-'rgb(3,40000,65535)' -depth 16 " +
                         deep.string()).c_str()), 0);
  r.s_file = deep.string();
  ASSERT_TRUE(r.Read().ok()) << r.error_text;
  EXPECT_EQ(r.used_reader(), "exr_read");
  EXPECT_EQ(test::shell_output("identify -format '%z' " + r.o_file), "16");
  EXPECT_EQ(test::magick_metric("AE", r.o_file, deep), 0);
}

TEST_F(ReaderChain, UnreadableSourceFailsWithItsReasonAndNoOutput) {
  TPavRead r;
  r.pSettings = &settings;
  r.s_file = make_file("broken.png", "\x89PNG\r\n\x1a\n");
  r.o_file = (dir / "o.tif").string();
  const TResult got = r.Read();
  EXPECT_EQ(got.outcome, TOutcome::Failed);
  EXPECT_FALSE(fs::exists(r.o_file));
  EXPECT_FALSE(got.reason.empty());
  r.s_file = (dir / "missing.bmp").string();
  EXPECT_FALSE(r.Read().ok());
  // A DICOM source that is none fails too (no DICOM reader in the chain: the codec says so).
  r.s_file = make_file("scan.dcm");
  EXPECT_FALSE(r.Read().ok());
  EXPECT_FALSE(r.error_text.empty());
}

TEST(SourceProbes, UnsafePathCharacters) {
  EXPECT_FALSE(has_unsafe_path_chars("/tmp/photos/a_b-1.2.jpg"));
  EXPECT_TRUE(has_unsafe_path_chars("/tmp/my photo.jpg"));
  EXPECT_TRUE(has_unsafe_path_chars("/tmp/\xc3\xa9t\xc3\xa9.jpg"));
  EXPECT_TRUE(has_unsafe_path_chars(""));
  EXPECT_FALSE(has_unsafe_path_chars("/tmp/my drawing.dgn"));
}

// Safe mode keeps the interpreter's own temporary folder writable; that folder is a private,
// empty one for the run, so a document cannot plant files in the system's temporary folder.
TEST_F(ReaderChain, InterpreterRunsCannotWriteIntoTheSystemTemporaryFolder) {
  if (!tool_present("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs Ghostscript";
  const fs::path planted = fs::temp_directory_path() / ("pav_planted_" + std::to_string(::getpid()) + ".txt");
  const fs::path nested = dir / "planted.txt";  // the test folder itself sits in the system's one
  const fs::path ps = dir / "evil.ps", out = dir / "evil.pdf";
  std::ofstream(ps) << "%!PS\n"
                    << "{ (" << planted.string() << ") (w) file dup (owned) writestring closefile } stopped pop\n"
                    << "{ (" << nested.string() << ") (w) file dup (owned) writestring closefile } stopped pop\n"
                    << "/Helvetica findfont 12 scalefont setfont 20 400 moveto (DONE) show showpage\n";
  TPsRun run;
  run.device = "pdfwrite";
  run.output = out.string();
  run.input = ps.string();
  // The document itself still renders: its scratch files go to the private folder.
  EXPECT_TRUE(run_ps_interpreter(run, out.string()));
  const bool planted_there = fs::exists(planted), nested_there = fs::exists(nested);
  fs::remove(planted);
  EXPECT_FALSE(planted_there);
  EXPECT_FALSE(nested_there);
  // Nothing of the private folder is left behind in the engine's temporary folder.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
}  // namespace pav
