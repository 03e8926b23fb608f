/*
 * Drives the image tool wrappers through shell scripts that stand in for the external programs,
 * then through the real programs where they are installed. The Tools fixture gives each of its
 * tests a directory of its own and puts a folder of fake tools at the front of PATH. A fake
 * appends its arguments to a log and writes the output it was asked for, so a test can check the
 * exact call, the result file and what is left behind. PATH and the stop flag belong to the whole
 * process, so the fixture puts them back after each test. The tests at the end need no program:
 * they check PNG chunk order, alpha flattening and the choice of reader.
 */
#include "gui/logic/image_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "gui/logic/gui_paths.h"
#include "gui/logic/runners.h"
#include "settings/main_settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Output of a command line of fixed, trusted words (test tools only).
std::string capture(const std::string& cmd) {
  std::string out;
  // A failed popen gives an empty string, and the exit status from pclose is dropped, so callers
  // judge by the text alone. That matters for ImageMagick's compare, which exits with 1 when two
  // pictures merely differ.
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// The shell's own "command -v" looks the name up along PATH, so a fake installed earlier in the
// same test would count as present.
bool have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

// A macro, so that the skip statement stands in the body of the test that uses it and not in a
// helper. The names become a braced list, which is why at least one is needed.
#define REQUIRE_TOOLS(...)                 \
  for (const char* t : {__VA_ARGS__})      \
    if (!have(t)) PAV_SKIP_WITHOUT_TOOL() << "missing tool " << t;

// Base of the tests that start programs. Tests that need a tool to behave in a known way call
// install_fakes first; the others see the PATH the process was started with.
class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::unique_temp_dir("pav_gui_tools");
    old_path = getenv("PATH");
    // Set before init_global_paths, so that a temporary folder worked out from the environment
    // there lands inside this test's directory.
    env.set("TMPDIR", dir.string());
    init_global_paths();
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    // The flag is global and StoppedEditLeavesNothing raises it; left on, it would carry over into
    // the next edit run in this process.
    full_edit_stop_flag = false;
    // With the error code overload a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Fake tools that record their argument vectors and write the outputs they are given.
  void install_fakes(const std::vector<std::string>& names, int exit_code = 0) {
    const fs::path bin = dir / "fakebin";
    fs::create_directories(bin);
    log = dir / "calls.log";
    for (const std::string& n : names) {
      const fs::path f = bin / n;
      // The log gets "== gs" and then one argument per line. The case takes the first pattern that
      // fits: "-sOutputFile=/x/a.tif" writes /x/a.tif, "tiff:/x/a" writes /x/a, and another
      // argument containing "qvp" is written only if that file is missing or empty, so an input
      // with content survives. The exit code comes last, so a fake told to fail has already left
      // an output behind.
      std::ofstream(f) << "#!/bin/sh\n"
                          "{ echo \"== $(basename \"$0\")\"; for a; do echo \"$a\"; done; } >> '" << log.string() << "'\n"
                          "for a; do case \"$a\" in\n"
                          "  -sOutputFile=*) echo fake > \"${a#-sOutputFile=}\";;\n"
                          "  tiff:*) echo fake > \"${a#tiff:}\";;\n"
                          "  *qvp*) [ -s \"$a\" ] || echo fake > \"$a\";;\n"
                          "esac; done\n"
                          "exit " << exit_code << "\n";
      fs::permissions(f, fs::perms::owner_all);
    }
    // The fakes win because their folder comes first; the old PATH must stay behind it, since the
    // scripts themselves call basename.
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  }
  // The recorded calls, each as its argument vector.
  std::vector<std::vector<std::string>> calls() {
    // Rebuilds the calls from the log: "== gs", "-r150", "in.pdf" becomes {"gs", "-r150",
    // "in.pdf"}. A missing log gives an empty list, which is how tests check that nothing was
    // started. An argument holding a line break would come out as two.
    std::vector<std::vector<std::string>> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("== ", 0) == 0)
        out.push_back({line.substr(3)});
      else if (!out.empty())
        out.back().push_back(line);
    }
    return out;
  }
  static bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
  // The log has no path until install_fakes sets it. It grows with each call, so tests remove it
  // between steps to see only the latest ones.
  fs::path dir, log;
  std::string old_path;
  pav::test::ScopedEnv env;
};

TEST_F(Tools, PageRendererDevicesAndArguments) {
  install_fakes({"gs"});
  const std::string src = (dir / "in.pdf").string(), target = (dir / "out" / "page.tif").string();
  std::ofstream(src) << "%PDF";
  // Pairs of requested bit depth and expected Ghostscript device; depths 0 and 24 share one.
  const std::pair<int, const char*> devices[] = {{0, "tiff24nc"}, {1, "tiffg3"}, {8, "tiffgray"}, {24, "tiff24nc"}, {32, "tiff32nc"}};
  for (const auto& [depth, device] : devices) {
    fs::remove(log);
    EXPECT_EQ(render_page_ghostscript(src, target, 3, depth, 150, false), 0) << depth;
    EXPECT_TRUE(fs::exists(target));
    const auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(has(c[0], std::string("-sDEVICE=") + device)) << depth;
    EXPECT_TRUE(has(c[0], "-dSAFER"));
    EXPECT_TRUE(has(c[0], "-r150"));
    // The same first and last page limits the run to that single page.
    EXPECT_TRUE(has(c[0], "-dFirstPage=3") && has(c[0], "-dLastPage=3"));
    EXPECT_EQ(c[0].back(), src);
    // A quote inside an argument would reach the program as part of the value, such as a file
    // name, because the vector is recorded after any shell has split it.
    for (const std::string& a : c[0]) EXPECT_EQ(a.find('"'), std::string::npos) << a;
  }
  fs::remove(log);
  // Depth 4 has no device: the call fails before starting gs, and the target left by the last
  // round of the loop must be gone as well.
  EXPECT_EQ(render_page_ghostscript(src, target, 1, 4, 150, false), 1);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(calls().empty());
}

TEST_F(Tools, VectorPageFitsThePagePixels) {
  install_fakes({"gs"});
  const std::string src = (dir / "in.pdf").string(), target = (dir / "page.tif").string();
  std::ofstream(src) << "%PDF";
  EXPECT_EQ(render_vector_page(src, target, 2, 2480, 3508, 5), 0);
  const auto c = calls();
  // Two runs are expected, the first sized in points and the second at 300 dpi. At 300 dpi, 2480
  // pixels are 2480 * 72 / 300 = 595.2 points and 3508 are 841.92, so the sizes 595 and 842 are
  // rounded to nearest, not cut off.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(has(c[0], "-dDEVICEWIDTHPOINTS=595"));
  EXPECT_TRUE(has(c[0], "-dDEVICEHEIGHTPOINTS=842"));
  EXPECT_TRUE(has(c[0], "-dCompatibilityLevel=1.5"));
  EXPECT_TRUE(has(c[1], "-r300"));
  EXPECT_TRUE(fs::exists(target));
  // The intermediate PDF is gone.
  for (const auto& e : fs::directory_iterator(gui_paths().gui_temp_folder))
    EXPECT_NE(e.path().extension(), ".pdf") << e.path();
  EXPECT_EQ(thin_lines(src, target, 5), 1);
}

TEST_F(Tools, ReadersByExtension) {
  install_fakes({"djxl", "dwebp", "avifdec", "heif-convert", "convert", "sfftobmp", "pavimagecli"});
  // One reader per extension, with the options that must stand between the program name and the
  // source. The upper case HEIF row checks that case does not matter.
  struct Case {
    const char* ext;
    const char* tool;
    std::vector<std::string> args_before_source;
  } cases[] = {{"jxl", "djxl", {}}, {"webp", "dwebp", {}}, {"avif", "avifdec", {"--png-compress", "0", "-d", "8"}},
               {"heic", "heif-convert", {}}, {"HEIF", "heif-convert", {}}};
  for (const Case& c : cases) {
    fs::remove(log);
    const std::string src = (dir / (std::string("in.") + c.ext)).string(), target = (dir / "t" / "out.tif").string();
    std::ofstream(src) << "x";
    EXPECT_TRUE(read_with_external_tool(src, target, true)) << c.ext;
    EXPECT_TRUE(fs::exists(target));
    const auto calls_made = calls();
    ASSERT_EQ(calls_made.size(), 1u) << c.ext;
    const auto& v = calls_made[0];
    // Program, source and target make three, plus the options; checked first because the lines
    // below index into the vector.
    ASSERT_GE(v.size(), 3 + c.args_before_source.size()) << c.ext;
    EXPECT_EQ(v[0], c.tool);
    EXPECT_EQ(std::vector<std::string>(v.begin() + 1, v.begin() + 1 + c.args_before_source.size()), c.args_before_source);
    EXPECT_EQ(v[1 + c.args_before_source.size()], src);
    // Comparing two truth values checks both directions: dwebp must be called as "dwebp SRC -o
    // DST", and no other reader may have that shape.
    EXPECT_EQ(v.size() == 4 && v[2] == "-o", std::string(c.tool) == "dwebp") << c.ext;
  }
  // Whole-file conversions name the input coder; page-wise calls for other pages do nothing.
  fs::remove(log);
  const std::string png = (dir / "a.png").string();
  std::ofstream(png) << "x";
  convert_with_magick(png, (dir / "m.tif").string(), 2);
  EXPECT_TRUE(calls().empty());
  convert_with_magick(png, (dir / "m.tif").string(), -1);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0][1], "png:" + png);
  EXPECT_TRUE(fs::exists(dir / "m.tif"));
  fs::remove(log);
  convert_sff((dir / "fax.sff").string(), (dir / "pages").string(), -1);
  const auto sff = calls();
  ASSERT_EQ(sff.size(), 1u);
  ASSERT_GE(sff[0].size(), 3u);
  EXPECT_EQ(std::vector<std::string>(sff[0].begin(), sff[0].begin() + 3),
            std::vector<std::string>({"sfftobmp", "-T", "-q"}));
  fs::remove(log);
  EXPECT_EQ(jpeg_smooth(png, (dir / "s.jpg").string(), 90), 0);
  EXPECT_EQ(calls()[0].back(), "jpeg_repair(90)");
  EXPECT_TRUE(fs::exists(dir / "s.jpg"));
}

// The fakes write their output and then exit with 1, and the target already holds an old file.
// After a failure neither the partial output nor the old content may be mistaken for a result, and
// no temporary name with "qvp" may remain.
TEST_F(Tools, FailingToolLeavesNoTarget) {
  install_fakes({"dwebp", "gs"}, 1);
  const std::string src = (dir / "in.webp").string(), target = (dir / "out.png").string();
  std::ofstream(src) << "x";
  std::ofstream(target) << "old";
  EXPECT_FALSE(read_with_external_tool(src, target, false));
  EXPECT_EQ(render_page_ghostscript(src, target, 1, 24, 72, false), 1);
  EXPECT_FALSE(fs::exists(target));
  // A camera file without a readable preview.
  std::ofstream(dir / "in.cr2") << "not a camera file";
  EXPECT_FALSE(read_with_external_tool((dir / "in.cr2").string(), target, true));
  EXPECT_FALSE(fs::exists(target));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().find("qvp"), std::string::npos);
}

TEST_F(Tools, StoppedEditLeavesNothing) {
  const fs::path bin = dir / "fakebin";
  fs::create_directories(bin);
  // The third argument is the output file, as EditArgumentsOnePerAction checks. Through exec the
  // sleep takes over the shell's process, so ending that process leaves no sleeping child behind.
  std::ofstream(bin / "pavimagecli") << "#!/bin/sh\necho x > \"$3\"\nexec sleep 30\n";
  fs::permissions(bin / "pavimagecli", fs::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  const fs::path temp = dir / "edit";
  fs::create_directories(temp);
  // Starts non-empty, so finding it empty later shows that the call cleared it.
  std::vector<std::uint8_t> out{1};
  // The call blocks while the editor runs, so it needs a thread of its own for this one to raise
  // the flag.
  auto r = std::async(std::launch::async, [&] {
    return run_image_cli(out, {"\"resize(1;2)\""}, 4, 1, temp.string(), "in.bmp", "src.png");
  });
  // Stopped once the editor has written part of its output, which must not survive.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::is_empty(temp) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Noted before the stop, because the folder is expected to be empty afterwards and could no
  // longer show that the editor had started.
  const bool wrote = !fs::is_empty(temp);
  full_edit_stop_flag = true;
  EXPECT_EQ(r.get(), kRunStopped);
  EXPECT_TRUE(wrote) << "the editor did not start";
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(Tools, EditArgumentsOnePerAction) {
  install_fakes({"pavimagecli"});
  std::vector<std::uint8_t> out;
  const fs::path temp = dir / "edit";
  fs::create_directories(temp);
  EXPECT_EQ(run_image_cli(out, {"transparent(1)", "crop(1;2;3;4)"}, 4, 1, temp.string(), "in.bmp", "src.png"), 0);
  const auto v = calls().at(0);
  // Program, source, input name, output file, the two numbers, the folder with its closing slash,
  // and one argument for each of the two actions. The source is the last parameter of the call but
  // the first argument of the program.
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(v[1], "src.png");
  EXPECT_EQ(v[2], "in.bmp");
  EXPECT_EQ(fs::path(v[3]).parent_path(), temp);
  EXPECT_EQ(std::vector<std::string>(v.begin() + 4, v.end()),
            std::vector<std::string>({"4", "1", temp.string() + "/", "transparent(1)", "crop(1;2;3;4)"}));
  // The bytes come from the file the fake wrote, the line break being that of echo; the file
  // itself is gone once it has been read.
  EXPECT_EQ(std::string(out.begin(), out.end()), "fake\n");
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(Tools, ReferenceDecodersGiveTheSourcePixels) {
  REQUIRE_TOOLS("convert", "compare", "cwebp", "dwebp", "avifenc", "avifdec", "cjxl", "djxl", "heif-enc", "heif-convert");
  const std::string png = (dir / "src.png").string();
  // The png24 prefix forces plain 8-bit RGB, with no palette or alpha that could differ after
  // decoding. The encoders below run in their lossless modes, so an error larger than rounding
  // points to the decoding side.
  ASSERT_EQ(std::system(("convert -size 64x48 gradient:red-blue -depth 8 png24:" + png).c_str()), 0);
  struct Fixture {
    const char* ext;
    std::string encode;
  } fixtures[] = {{"webp", "cwebp -quiet -lossless SRC -o DST"},
                  {"avif", "avifenc -l SRC DST >/dev/null"},
                  {"jxl", "cjxl -d 0 SRC DST >/dev/null 2>&1"},
                  {"heic", "heif-enc -L SRC -o DST >/dev/null"}};
  for (Fixture& f : fixtures) {
    const std::string src = (dir / (std::string("f.") + f.ext)).string();
    std::string cmd = f.encode;
    cmd.replace(cmd.find("SRC"), 3, png);
    cmd.replace(cmd.find("DST"), 3, src);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string target = (dir / (std::string("out_") + f.ext + ".png")).string();
    ASSERT_TRUE(read_with_external_tool(src, target, false)) << f.ext;
    // RMSE as a fraction of full scale, from ImageMagick's compare.
    const std::string rmse = capture("compare -metric RMSE " + png + " " + target + " null: 2>&1");
    const size_t open = rmse.find('(');
    ASSERT_NE(open, std::string::npos) << rmse;
    EXPECT_LE(std::stod(rmse.substr(open + 1)), 0.01) << f.ext << ": " << rmse;
  }
}

// A one-page PDF (200 x 100 pt) drawing the content stream, with a correct cross-reference table.
void write_pdf(const std::string& file, const std::string& content) {
  // Object numbers follow from the position, index 0 being object 1, and the references inside the
  // strings rely on that order. The stream length counts the content only, not the line break
  // before endstream.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Taken before the object is appended, so it is the byte position where "1 0 obj" begins.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Five entries: the free entry 0 and the four objects. Each must be exactly 20 bytes, which is
  // why a space stands before the line break.
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // Binary mode, since a translated line break would shift the offsets in the table.
  std::ofstream(file, std::ios::binary) << pdf;
}

TEST_F(Tools, FaxDepthGivesGroup3) {
  REQUIRE_TOOLS("gs", "tiffinfo");
  const std::string pdf = (dir / "in.pdf").string(), target = (dir / "fax.tif").string();
  write_pdf(pdf, "0 0 0 rg 20 20 100 60 re f");
  ASSERT_EQ(render_page_ghostscript(pdf, target, 1, 1, 72, false), 0);
  const std::string info = capture("tiffinfo " + target + " 2>&1");
  EXPECT_NE(info.find("CCITT Group 3"), std::string::npos) << info;
  // Writes over the same target, so the second check also shows that the fax file was replaced.
  ASSERT_EQ(render_page_ghostscript(pdf, target, 1, 8, 72, false), 0);
  EXPECT_NE(capture("tiffinfo " + target + " 2>&1").find("LZW"), std::string::npos);
}

// PNG chunks written by hand: signature, then length, type, data and a (here unchecked) CRC.
std::string chunk(const std::string& type, const std::string& data) {
  std::string c;
  const auto n = static_cast<std::uint32_t>(data.size());
  // The length is stored high byte first: 13 becomes 00 00 00 0D.
  for (int s = 24; s >= 0; s -= 8) c += static_cast<char>((n >> s) & 0xFF);
  return c + type + data + std::string(4, '\0');
}

TEST_F(Tools, AnimatedPngByChunkOrder) {
  const std::string sig = "\x89PNG\r\n\x1a\n";
  const std::string ihdr = chunk("IHDR", std::string(13, '\1'));
  // Only an acTL chunk ahead of the first IDAT makes the file animated. The second case has the
  // letters inside the pixel data, so a plain text search would fail; the fourth is cut off two
  // bytes into the IHDR data, and the last has no PNG signature.
  const std::pair<std::string, bool> cases[] = {
      {sig + ihdr + chunk("acTL", std::string(8, '\0')) + chunk("IDAT", "xx") + chunk("IEND", ""), true},
      {sig + ihdr + chunk("IDAT", "..acTL..") + chunk("IEND", ""), false},
      {sig + ihdr + chunk("IDAT", "x") + chunk("acTL", std::string(8, '\0')), false},
      {sig + ihdr.substr(0, 10), false},
      {"GIF89a", false}};
  for (const auto& [bytes, animated] : cases) {
    const fs::path f = dir / "a.png";
    std::ofstream(f, std::ios::binary) << bytes;
    EXPECT_EQ(is_animated_png(f.string()), animated) << bytes.size();
  }
  EXPECT_FALSE(is_animated_png((dir / "missing.png").string()));
}

TEST(Flatten, OverBackground) {
  // Blue-green-red-alpha pixels: transparent, half, opaque, and one almost transparent.
  std::array<std::uint8_t, 16> px = {10, 20, 30, 0, 200, 100, 50, 128, 1, 2, 3, 255, 255, 255, 255, 1};
  // Four pixels in one row of 16 bytes; a background of -1 means white.
  flatten_alpha(px.data(), 4, 1, 16, -1);
  // Each channel is (alpha * value + (255 - alpha) * background) / 255 with the fraction dropped.
  // The half transparent blue gives (25600 + 32385) / 255 = 227. The opaque pixel keeps its
  // colour, and alpha ends as 255 throughout.
  const std::array<std::uint8_t, 16> white = {255, 255, 255, 255,
                                              (128 * 200 + 127 * 255) / 255, (128 * 100 + 127 * 255) / 255,
                                              (128 * 50 + 127 * 255) / 255, 255,
                                              1, 2, 3, 255, 255, 255, 255, 255};
  EXPECT_EQ(px, white);
  std::array<std::uint8_t, 4> one = {100, 100, 100, 51};
  flatten_alpha(one.data(), 1, 1, 4, 0x00204080);  // background blue 0x80, green 0x40, red 0x20
  // Alpha 51 is one fifth, so the result is 122, 71 and 45. Red is 11628 / 255 = 45.6, which shows
  // that the division cuts off; rounding would give 46.
  EXPECT_EQ(one, (std::array<std::uint8_t, 4>{(51 * 100 + 204 * 0x80) / 255, (51 * 100 + 204 * 0x40) / 255,
                                              (51 * 100 + 204 * 0x20) / 255, 255}));
}

TEST(ExternalReaders, WhichExtensions) {
  TMainSettings s;
  // Camera files count only while this option is on, so it is set both ways around the same cr2
  // query; webp and JXR are accepted with it off.
  s.raw_jpeg = false;
  EXPECT_TRUE(needs_external_reader(";webp;", s));
  EXPECT_TRUE(needs_external_reader(";JXR;", s));
  EXPECT_FALSE(needs_external_reader(";cr2;", s));
  EXPECT_FALSE(needs_external_reader(";png;", s));
  EXPECT_FALSE(needs_external_reader(";", s));
  s.raw_jpeg = true;
  EXPECT_TRUE(needs_external_reader(";cr2;", s));
  EXPECT_TRUE(is_camera_raw_extension(";nef;"));
  // The semicolons make the match cover a whole extension: "ne" is the start of "nef" and must not
  // pass for it.
  EXPECT_FALSE(is_camera_raw_extension(";ne;"));
}

}  // namespace
}  // namespace pav::gui
