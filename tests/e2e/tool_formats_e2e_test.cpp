// Formats read through one outside Debian tool each, and FITS through cfitsio, by the built
// pavengine8: each output beside what an independent tool makes of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/readers/tool_readers.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace tool_formats_e2e_test {

namespace fs = std::filesystem;

int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
bool have(const char* tool) { return pav::test::have_tool(tool); }
double metric(const char* m, const fs::path& a, const fs::path& b) { return pav::test::magick_metric(m, a.string(), b); }
double mean_of(const fs::path& p) {
  return std::atof(pav::test::shell_output("convert " + q(p) + " -colorspace gray -format '%[fx:255*mean]' info:").c_str());
}
int pages_of(const fs::path& p) {
  const std::string ids = pav::test::shell_output("identify -format '%p\\n' " + q(p));
  return int(std::count(ids.begin(), ids.end(), '\n'));
}

class ToolFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"convert", "compare", "ffmpeg", "gdal_translate"})
      if (!have(t)) {
        missing = t;
        return;
      }
    root = pav::test::unique_temp_dir("pav_e2e_toolformats");
    temp = pav::test::engine_sandbox(root);
    fs::create_directories(root / "in");
    ASSERT_EQ(sh("convert -size 96x64 plasma:fractal -seed 3 -depth 8 -strip " + q(in("photo.png"))), 0);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  fs::path in(const std::string& n) const { return root / "in" / n; }
  fs::path out(const std::string& n) const { return root / "out" / n; }
  pav::TMainSettings job(const std::string& ext) {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = ext;
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>";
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
  std::string missing;
  fs::path root, temp;
};

#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

TEST_F(ToolFormats, FitsValuesMapBetweenTheLowestAndTheChosenUpperBound) {
  NEEDS_TOOLS();
  // A dim gradient (top bright) with one hot pixel at full scale.
  ASSERT_EQ(sh("convert -size 64x64 gradient:gray50-black -fill white -draw 'point 9,9' -depth 16 " + q(in("sky.fits"))), 0);
  ASSERT_EQ(sh("convert " + q(in("sky.fits")) + " -auto-level -depth 8 " + q(root / "minmax.png")), 0);
  auto s = job("png");
  s.fit_option = 2;
  std::string log = convert(s, {in("sky.fits")});
  ASSERT_TRUE(fs::exists(out("sky.png"))) << log;
  // The whole range: as ImageMagick stretches it, the right way up.
  EXPECT_GE(metric("PSNR", out("sky.png").string(), root / "minmax.png"), 40);
  const double whole = mean_of(out("sky.png"));
  s.fit_option = 0;
  log = convert(s, {in("sky.fits")});
  ASSERT_TRUE(fs::exists(out("sky.png"))) << log;
  // Clipped at the 99th percentile, the hot pixel no longer darkens the rest.
  EXPECT_NEAR(mean_of(out("sky.png")) / whole, 2.0, 0.2) << whole;
}

TEST_F(ToolFormats, VideoFramesBecomePages) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("ffmpeg -nostdin -f lavfi -i testsrc=size=160x120:rate=5 -t 1 -pix_fmt yuv420p " + q(in("clip.mp4"))), 0);
  ASSERT_EQ(sh("ffmpeg -nostdin -i " + q(in("clip.mp4")) + " -frames:v 1 -pix_fmt rgb24 " + q(root / "first.png")), 0);
  const std::string log = convert(job("tif"), {in("clip.mp4")});
  ASSERT_TRUE(fs::exists(out("clip.tif"))) << log;
  EXPECT_GE(pages_of(out("clip.tif")), 2);
  // The first frame as ffmpeg itself decodes it.
  EXPECT_GE(metric("PSNR", out("clip.tif").string() + "[0]", root / "first.png"), 40);
}

TEST(VideoRate, OnlyANumberAboveZeroAndAtMost1000GoesToFfmpeg) {
  const std::pair<const char*, const char*> rows[] = {{"5", "5"},     {"0,5", "0.5"}, {"1000", "1000"}, {"abc", ""},
                                                      {"0", ""},      {"1001", ""},   {"-1", ""},       {"1e2", ""},
                                                      {"", ""},       {"2;rm", ""}};
  for (const auto& [setting, arg] : rows) EXPECT_EQ(pav::video_rate_arg(setting), arg) << setting;
}

TEST_F(ToolFormats, OneToolFormatsReadAsTheirIndependentDecoders) {
  NEEDS_TOOLS();
  // RGB 5-6-5 frame of 320 x 240 (153 600 bytes, no header) made by ffmpeg.
  ASSERT_EQ(sh("ffmpeg -nostdin -f lavfi -i testsrc=size=320x240 -frames:v 1 -f rawvideo -pix_fmt rgb565le " + q(in("frame.dat"))), 0);
  ASSERT_EQ(sh("ffmpeg -nostdin -f rawvideo -pix_fmt rgb565le -s 320x240 -i " + q(in("frame.dat")) + " -pix_fmt rgb24 " +
               q(root / "frame_ref.png")), 0);
  ASSERT_EQ(sh("gdal_translate -q -of NITF " + q(in("photo.png")) + " " + q(in("photo.ntf"))), 0);
  ASSERT_EQ(sh("convert " + q(in("photo.png")) + " -define dds:compression=dxt1 " + q(in("photo.dds"))), 0);
  // A layered picture named as PhotoDeluxe: its second image (the layer) is read.
  ASSERT_EQ(sh("convert " + q(in("photo.png")) + " -flop " + q(in("photo.png")) + " " + q(in("layered.psd")) +
               " && mv " + q(in("layered.psd")) + " " + q(in("layered.pdd"))), 0);
  auto s = job("tga");
  const std::string log = convert(s, {in("frame.dat"), in("photo.ntf"), in("layered.pdd")});
  struct Row {
    const char* output;
    fs::path reference;
    double min_psnr;  // 0: exact
  } rows[] = {
      {"frame.tga", root / "frame_ref.png", 0},
      {"photo.tga", in("photo.png"), 0},
      {"layered.tga", in("photo.png"), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.output);
    ASSERT_TRUE(fs::exists(out(r.output))) << log;
    if (r.min_psnr == 0) EXPECT_EQ(metric("AE", out(r.output).string(), r.reference), 0);
    else EXPECT_GE(metric("PSNR", out(r.output).string(), r.reference), r.min_psnr);
  }
  // DXT1 is lossy: close to the source, not equal.
  const std::string dds_log = convert(s, {in("photo.dds")});
  ASSERT_TRUE(fs::exists(out("photo.tga"))) << dds_log;
  EXPECT_GE(metric("PSNR", out("photo.tga").string(), in("photo.png")), 26);
}

TEST_F(ToolFormats, Jbig2PageReadsAsItsBlackAndWhiteSource) {
  NEEDS_TOOLS();
  if (!have("jbig2dec") || !have("/usr/bin/python3")) PAV_SKIP_WITHOUT_TOOL() << "needs jbig2dec, python3";
  // A JBIG2 file of one page holding one MMR-coded generic region: the T.6 data are the one strip
  // of ImageMagick's Group 4 TIFF of the drawing (white is 0 in both).
  const fs::path bw = in("drawing.png"), g4 = root / "g4.tif", jb2 = in("drawing.jbig2");
  ASSERT_EQ(sh("convert -size 203x61 xc:white -fill black -draw 'circle 60,30 80,50' -draw 'line 0,60 202,0' "
               "-threshold 50% -type bilevel " + q(bw)), 0);
  ASSERT_EQ(sh("convert " + q(bw) + " -compress Group4 -define tiff:rows-per-strip=1000 " + q(g4)), 0);
  const char* script = R"(
import struct, sys
t = open(sys.argv[1], 'rb').read()
e = '<' if t[:2] == b'II' else '>'
ifd = struct.unpack(e + 'I', t[4:8])[0]
tags = {}
for i in range(struct.unpack(e + 'H', t[ifd:ifd + 2])[0]):
    tag, kind, count, value = struct.unpack(e + 'HHII', t[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
    if kind == 3: value = struct.unpack(e + 'H', t[ifd + 10 + 12 * i:ifd + 12 + 12 * i])[0]
    tags[tag] = value
w, h, mmr = tags[256], tags[257], t[tags[273]:tags[273] + tags[279]]
def seg(num, kind, data):
    return struct.pack('>IBBBI', num, kind, 0, 1, len(data)) + data
page = struct.pack('>IIIIBH', w, h, 0, 0, 0, 0)
region = struct.pack('>IIIIB', w, h, 0, 0, 0) + bytes([1]) + mmr
out = b'\x97JB2\r\n\x1a\n' + bytes([1]) + struct.pack('>I', 1)
out += seg(0, 48, page) + seg(1, 38, region) + seg(2, 49, b'') + seg(3, 51, b'')
open(sys.argv[2], 'wb').write(out)
)";
  std::ofstream(root / "make_jbig2.py") << script;
  ASSERT_EQ(sh("/usr/bin/python3 " + q(root / "make_jbig2.py") + " " + q(g4) + " " + q(jb2)), 0);
  // The file is sound to the decoder itself before the engine reads it.
  ASSERT_EQ(sh("jbig2dec -t png -o " + q(root / "ref.png") + " " + q(jb2)), 0);
  ASSERT_EQ(metric("AE", (root / "ref.png").string(), bw), 0);
  const std::string log = convert(job("png"), {jb2});
  ASSERT_TRUE(fs::exists(out("drawing.png"))) << log;
  EXPECT_EQ(metric("AE", out("drawing.png").string(), bw), 0);
}

TEST_F(ToolFormats, ToolReadersGiveTheirToolsTheseArgumentVectors) {
  NEEDS_TOOLS();
  if (!have("/usr/bin/python3")) PAV_SKIP_WITHOUT_TOOL() << "needs python3";
  // Stand-ins found on the PATH before the real tools: each writes its argument vector as one
  // JSON line, then copies a canned picture to the output it was given.
  const fs::path fake = root / "fake", log = root / "argv.jsonl";
  fs::create_directories(fake);
  ASSERT_EQ(sh("convert -size 6x4 xc:red " + q(root / "canned.tif") + " && convert -size 6x4 xc:black " +
               q(root / "canned.pbm")), 0);
  const std::string script = R"(#!/usr/bin/python3
import json, os, shutil, sys
args = sys.argv[1:]
with open(os.environ['PAV_FAKE_LOG'], 'a') as f:
    f.write(json.dumps([os.path.basename(sys.argv[0])] + args) + '\n')
out = args[args.index('-o') + 1] if '-o' in args else args[-1]
out = out.split(':', 1)[1] if out.startswith('TIFF:') else out
shutil.copy(os.path.join(os.environ['PAV_FAKE_DIR'], 'canned' + os.path.splitext(out)[1]), out)
)";
  for (const char* tool : {"gdal_translate", "jbig2dec", "convert"}) {
    std::ofstream(fake / tool) << script;
    fs::permissions(fake / tool, fs::perms::owner_all);
  }
  for (const char* name : {"chart.kap", "photo.ntf", "fax.jbig2", "layers.pdd", "tex.dds"}) std::ofstream(in(name)) << "x";
  // The stand-ins lead the PATH for this job only, whatever the test does after.
  struct PathGuard {
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ~PathGuard() { setenv("PATH", old.c_str(), 1); }
  } path;
  setenv("PATH", (fake.string() + ":" + path.old).c_str(), 1);
  setenv("PAV_FAKE_LOG", log.c_str(), 1);
  setenv("PAV_FAKE_DIR", root.c_str(), 1);
  const std::string job_log =
      convert(job("tga"), {in("chart.kap"), in("photo.ntf"), in("fax.jbig2"), in("layers.pdd"), in("tex.dds")});
  setenv("PATH", path.old.c_str(), 1);
  // Temporary names as <out>, the sources by their own names, the calls in name order (the
  // workers run side by side).
  std::string text = pav::platform::read_file_bytes(log);
  text = std::regex_replace(text, std::regex("\"(TIFF:)?[^\"]*/qvp[^\"/]*\\.(tif|pbm)\""), "\"$1<out>\"");
  text = std::regex_replace(text, std::regex(root.string() + "/in/"), "");
  std::vector<std::string> calls;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    calls.push_back(text.substr(at, nl - at));
  std::sort(calls.begin(), calls.end());
  const std::vector<std::string> want = {
      "[\"convert\", \"DDS:tex.dds\", \"-depth\", \"8\", \"TIFF:<out>\"]",
      "[\"convert\", \"PSD:layers.pdd[1]\", \"TIFF:<out>\"]",
      "[\"gdal_translate\", \"--config\", \"GDAL_PAM_ENABLED\", \"NO\", \"-q\", \"-if\", \"BSB\", \"-of\", "
      "\"GTiff\", \"chart.kap\", \"<out>\"]",
      "[\"gdal_translate\", \"--config\", \"GDAL_PAM_ENABLED\", \"NO\", \"-q\", \"-if\", \"NITF\", \"-of\", "
      "\"GTiff\", \"photo.ntf\", \"<out>\"]",
      "[\"jbig2dec\", \"-t\", \"pbm\", \"-o\", \"<out>\", \"fax.jbig2\"]",
  };
  EXPECT_EQ(calls, want) << job_log;
  for (const char* name : {"chart.tga", "photo.tga", "fax.tga", "layers.tga", "tex.tga"})
    EXPECT_TRUE(fs::exists(out(name))) << name << "\n" << job_log;
}

}  // namespace tool_formats_e2e_test
