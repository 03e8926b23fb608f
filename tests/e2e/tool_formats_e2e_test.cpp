// Formats read through one outside Debian tool each, FITS through cfitsio, and the formats of our
// own codecs that have readers in the chain, by the built pavengine8: each output beside what an
// independent tool makes of the same file.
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
  pav::TMainSettings job(const std::string& ext) { return pav::test::local_job(ext, root / "out"); }
  std::string convert(const pav::TMainSettings& s, const std::vector<fs::path>& sources) {
    return pav::test::convert_into(s, sources, root / "out", temp, root / "job.log", 180000);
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

TEST_F(ToolFormats, FitsHeadersOfImpossibleSizesFailBeforeAnyPixelIsRead) {
  NEEDS_TOOLS();
  // 80-character cards in a 2880-byte block, then one block of data: the sizes the header claims
  // are refused before anything is allocated for them.
  auto fits = [](const std::string& naxis1, const std::string& naxis2) {
    std::string h;
    for (std::string card : std::vector<std::string>{"SIMPLE  =                    T", "BITPIX  =                    8",
                                                     "NAXIS   =                    2", "NAXIS1  = " + naxis1,
                                                     "NAXIS2  = " + naxis2, "END"}) {
      card.resize(80, ' ');
      h += card;
    }
    h.resize(2880, ' ');
    return h + std::string(2880, '\0');
  };
  std::ofstream(in("wide.fits"), std::ios::binary) << fits("          2147483648", "                   1");
  std::ofstream(in("vast.fits"), std::ios::binary) << fits("          4294967296", "          4294967296");
  const std::string log = convert(job("png"), {in("wide.fits"), in("vast.fits")});
  for (const char* name : {"wide", "vast"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::exists(out(std::string(name) + ".png")));
    const std::string entry = pav::test::log_entry(log, in(std::string(name) + ".fits").string());
    EXPECT_NE(entry.find(" _fail"), std::string::npos) << entry;
    EXPECT_NE(entry.find("image size"), std::string::npos) << entry;
  }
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

TEST_F(ToolFormats, CodecReadersMatchTheirIndependentDecoders) {
  NEEDS_TOOLS();
  for (const char* t : {"opj_compress", "opj_decompress", "img2dcm", "dcmcrle", "dcmj2pnm", "JxrEncApp", "JxrDecApp",
                        "tiff2rgba"})
    if (!have(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  // JPEG 2000 of 4 x 4 pixels: far below a kilobyte, still a picture.
  ASSERT_EQ(sh("convert -seed 3 -size 4x4 plasma:fractal -depth 8 " + q(root / "tiny.ppm") +
               " && opj_compress -n 1 -i " + q(root / "tiny.ppm") + " -o " + q(in("tiny.jp2")) +
               " && opj_decompress -i " + q(in("tiny.jp2")) + " -o " + q(root / "tiny_ref.png")), 0);
  ASSERT_LT(fs::file_size(in("tiny.jp2")), 1024u);
  // RLE-coded DICOM in the standard byte order, as dcmtk decodes it.
  ASSERT_EQ(sh("convert " + q(in("photo.png")) + " BMP3:" + q(root / "photo.bmp") + " && img2dcm -i BMP " +
               q(root / "photo.bmp") + " " + q(root / "plain.dcm") + " && dcmcrle " + q(root / "plain.dcm") + " " +
               q(in("scan.dcm")) + " && dcmj2pnm " + q(in("scan.dcm")) + " " + q(root / "scan_ref.ppm")), 0);
  // HD Photo, lossless, as jxrlib's own decoder gives it back.
  ASSERT_EQ(sh("JxrEncApp -q 1 -i " + q(root / "photo.bmp") + " -o " + q(in("hd.jxr")) + " >/dev/null && JxrDecApp -i " +
               q(in("hd.jxr")) + " -o " + q(root / "hd_ref.bmp") + " >/dev/null"), 0);
  // 48-bit TIFF (its 16 bits reach the working file; the job's PNG has 8); an LZMA TIFF,
  // which our codec does not decode, goes through libtiff.
  ASSERT_EQ(sh("convert -size 64x48 gradient:'rgb(65535,0,1000)'-'rgb(3,40000,65535)' -depth 16 " + q(in("deep.tif")) +
               " && convert " + q(in("deep.tif")) + " -depth 8 " + q(root / "deep_ref.png")),
            0);
  ASSERT_EQ(sh("convert " + q(in("photo.png")) + " -compress LZMA " + q(in("lzma.tif"))), 0);
  const std::string log =
      convert(job("png"), {in("tiny.jp2"), in("scan.dcm"), in("hd.jxr"), in("deep.tif"), in("lzma.tif")});
  const struct {
    const char* output;
    fs::path reference;
    double min_psnr;  // 0: exact
  } rows[] = {
      {"tiny.png", root / "tiny_ref.png", 0}, {"scan.png", root / "scan_ref.ppm", 0},
      {"hd.png", root / "hd_ref.bmp", 0},
      // 16 bits to 8 are cut, not rounded as ImageMagick does: within one level.
      {"deep.png", root / "deep_ref.png", 45}, {"lzma.png", in("photo.png"), 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.output);
    ASSERT_TRUE(fs::exists(out(r.output))) << log;
    if (r.min_psnr == 0) EXPECT_EQ(metric("AE", out(r.output).string(), r.reference), 0);
    else EXPECT_GE(metric("PSNR", out(r.output).string(), r.reference), r.min_psnr);
  }
}

TEST_F(ToolFormats, ChartBuiltInTheTestReadsAsItsPixels) {
  NEEDS_TOOLS();
  if (!have("/usr/bin/python3")) PAV_SKIP_WITHOUT_TOOL() << "needs python3";
  // A BSB chart of four palette colours in runs of up to 16 pixels, with its row index at the
  // end, and the same pixels as PPM.
  const char* script = R"(
import struct, sys
W, H = 37, 23
pal = [(255, 0, 0), (0, 128, 0), (0, 0, 255), (255, 255, 0)]
def px(x, y): return ((x // 5) + (y // 4)) % 4
head = ('VER/2.0\r\nBSB/NA=TEST,NU=1,RA=%d,%d,DU=254\r\n' % (W, H) +
        'KNP/SC=1000,GD=WGS84,PR=MERCATOR,PP=0,PI=UNKNOWN,SP=UNKNOWN,SK=0.0,TA=90,UN=METERS,SD=MLLW\r\n' +
        ''.join('RGB/%d,%d,%d,%d\r\n' % (i + 1, *c) for i, c in enumerate(pal)) +
        ''.join('! notes of the chart, line %d\r\n' % i for i in range(30))).encode()
out = bytearray(head + b'\x1a\x00\x03')
rows = []
for y in range(H):
    rows.append(len(out))
    out.append(y + 1)
    x = 0
    while x < W:
        v, n = px(x, y), 1
        while x + n < W and n < 16 and px(x + n, y) == v: n += 1
        out.append((v + 1) << 4 | (n - 1))
        x += n
    out.append(0)
table = len(out)
for r in rows: out += struct.pack('>I', r)
out += struct.pack('>I', table)
open(sys.argv[1], 'wb').write(out)
ppm = bytearray(b'P6 %d %d 255\n' % (W, H))
for y in range(H):
    for x in range(W): ppm += bytes(pal[px(x, y)])
open(sys.argv[2], 'wb').write(ppm))";
  std::ofstream(root / "make_kap.py") << script;
  ASSERT_EQ(sh("/usr/bin/python3 " + q(root / "make_kap.py") + " " + q(in("chart.kap")) + " " + q(root / "chart.ppm")), 0);
  const std::string log = convert(job("png"), {in("chart.kap")});
  ASSERT_TRUE(fs::exists(out("chart.png"))) << log;
  EXPECT_EQ(metric("AE", out("chart.png").string(), root / "chart.ppm"), 0);
}

TEST_F(ToolFormats, RareRastersReadThroughTheFirstDecoderThatKnowsThem) {
  NEEDS_TOOLS();
  for (const char* t : {"ppmtoilbm", "ilbmtoppm", "pbmtomgr", "mgrtopbm"})
    if (!have(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  // SGI through ImageMagick's coder, IFF and MGR through netpbm, CALS under its other name
  // through our own decoder; an extension no decoder knows fails with that reason.
  const fs::path bw = root / "bw.pbm";
  ASSERT_EQ(sh("convert -size 50x20 xc:white -fill black -draw 'circle 20,10 25,15' -threshold 50% -type bilevel " +
               q(bw)), 0);
  ASSERT_EQ(sh("convert " + q(in("photo.png")) + " SGI:" + q(in("art.sgi")) + " && convert " + q(in("photo.png")) +
               " ppm:- | ppmtoilbm > " + q(in("deep.lbm")) + " && pbmtomgr " + q(bw) + " > " + q(in("bits.mgr")) +
               " && convert " + q(bw) + " CALS:" + q(in("sheet.cals"))), 0);
  std::ofstream(in("odd.bfli")) << std::string(5000, 'x');
  const std::string log =
      convert(job("png"), {in("art.sgi"), in("deep.lbm"), in("bits.mgr"), in("sheet.cals"), in("odd.bfli")});
  const std::pair<const char*, fs::path> rows[] = {
      {"art.png", in("photo.png")}, {"deep.png", in("photo.png")}, {"bits.png", bw}, {"sheet.png", bw}};
  for (const auto& [name, reference] : rows) {
    ASSERT_TRUE(fs::exists(out(name))) << name << "\n" << log;
    EXPECT_EQ(metric("AE", out(name).string(), reference), 0) << name;
  }
  EXPECT_FALSE(fs::exists(out("odd.png")));
  EXPECT_NE(log.find("no decoder of this system reads \".bfli\" files"), std::string::npos) << log;
}

TEST_F(ToolFormats, ToolReadersGiveTheirToolsTheseArgumentVectors) {
  NEEDS_TOOLS();
  if (!have("/usr/bin/python3")) PAV_SKIP_WITHOUT_TOOL() << "needs python3";
  // Stand-ins found on the PATH before the real tools: each writes its argument vector as one
  // JSON line, then copies a canned picture to the output it was given.
  const fs::path fake = root / "fake", log = root / "argv.jsonl";
  fs::create_directories(fake);
  ASSERT_EQ(sh("convert -size 6x4 xc:red " + q(root / "canned.tif") + " && convert -size 6x4 xc:black " +
               q(root / "canned.pbm") + " && convert -size 6x4 xc:blue " + q(root / "canned.png") +
               " && convert -size 6x4 xc:green " + q(root / "canned.ppm") + " && convert -size 6x4 xc:yellow " +
               q(root / "canned.jpg")), 0);
  const std::string script = R"(#!/usr/bin/python3
import json, os, shutil, sys
args = sys.argv[1:]
with open(os.environ['PAV_FAKE_LOG'], 'a') as f:
    f.write(json.dumps([os.path.basename(sys.argv[0])] + args) + '\n')
# netpbm and exiftool's preview: the picture on standard output; exiftool's tag copy: nothing
tool = os.path.basename(sys.argv[0])
if tool.endswith('toppm') or tool == 'exiftool':
    if tool == 'exiftool' and '-b' not in args: sys.exit(0)
    canned = 'canned.ppm' if tool.endswith('toppm') else 'canned.jpg'
    sys.stdout.buffer.write(open(os.path.join(os.environ['PAV_FAKE_DIR'], canned), 'rb').read())
    sys.exit(0)
out = args[args.index('-o') + 1] if '-o' in args else args[-1]
out = out.split(':', 1)[1] if out.startswith('TIFF:') else out
out = out.replace('%05d', '00001')
shutil.copy(os.path.join(os.environ['PAV_FAKE_DIR'], 'canned' + os.path.splitext(out)[1]), out)
)";
  for (const char* tool : {"gdal_translate", "jbig2dec", "convert", "sfftobmp", "tiff2rgba", "ffmpeg", "gm", "ilbmtoppm",
                           "exiftool"}) {
    std::ofstream(fake / tool) << script;
    fs::permissions(fake / tool, fs::perms::owner_all);
  }
  for (const char* name : {"chart.kap", "photo.ntf", "fax.jbig2", "layers.pdd", "tex.dds", "fax.sff", "clip.mp4",
                           "art.sgi", "thumb.p7", "pic.lbm", "shot.nef"})
    std::ofstream(in(name)) << "x";
  // TIFF names over content no codec reads: libtiff's tool gets sources up to 4.5 MiB only.
  std::ofstream(in("small.tif")) << std::string(std::size_t(4.4 * 1048576), 'x');
  std::ofstream(in("large.tif")) << std::string(std::size_t(4.6 * 1048576), 'x');
  // The stand-ins lead the PATH for this job only, whatever the test does after.
  struct PathGuard {
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ~PathGuard() { setenv("PATH", old.c_str(), 1); }
  } path;
  setenv("PATH", (fake.string() + ":" + path.old).c_str(), 1);
  setenv("PAV_FAKE_LOG", log.c_str(), 1);
  setenv("PAV_FAKE_DIR", root.c_str(), 1);
  // The job's frame rate is the engine's default, 2 a second (the setting's forms are the
  // VideoRate table's).
  const std::string job_log = convert(job("tga"), {in("chart.kap"), in("photo.ntf"), in("fax.jbig2"), in("layers.pdd"),
                                          in("tex.dds"), in("fax.sff"), in("clip.mp4"), in("small.tif"), in("large.tif"),
                                          in("art.sgi"), in("thumb.p7"), in("pic.lbm"), in("shot.nef")});
  setenv("PATH", path.old.c_str(), 1);
  // Temporary names as <out>, the sources by their own names, the calls in name order (the
  // workers run side by side).
  std::string text = pav::platform::read_file_bytes(log);
  text = std::regex_replace(text, std::regex("\"(TIFF:)?[^\"]*/qvp[^\"/]*\\.(tif|pbm)\""), "\"$1<out>\"");
  text = std::regex_replace(text, std::regex("\"[^\"]*/qvp[^\"/]*/%05d\\.png\""), "\"<frames>/%05d.png\"");
  text = std::regex_replace(text, std::regex(root.string() + "/in/"), "");
  std::vector<std::string> calls;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    calls.push_back(text.substr(at, nl - at));
  std::sort(calls.begin(), calls.end());
  const std::vector<std::string> want = {
      "[\"convert\", \"DDS:tex.dds\", \"-depth\", \"8\", \"TIFF:<out>\"]",
      "[\"convert\", \"PSD:layers.pdd[1]\", \"TIFF:<out>\"]",
      "[\"convert\", \"SGI:art.sgi\", \"TIFF:<out>\"]",
      // A camera file LibRaw does not take: exiftool's preview, then the tags onto the result.
      "[\"exiftool\", \"-TagsFromFile\", \"shot.nef\", \"-all:all\", \"-createdate<datetimeoriginal\", "
      "\"<out>\", \"-overwrite_original\"]",
      "[\"exiftool\", \"-b\", \"-PreviewImage\", \"--\", \"shot.nef\"]",
      "[\"ffmpeg\", \"-nostdin\", \"-hide_banner\", \"-loglevel\", \"error\", \"-protocol_whitelist\", \"file\", "
      "\"-format_whitelist\", \"" + std::string(pav::kVideoDemuxers) + "\", \"-i\", \"file:clip.mp4\", \"-frames:v\", "
      "\"3000\", \"-r\", \"2\", \"-pix_fmt\", \"rgb24\", \"<frames>/%05d.png\"]",
      "[\"gdal_translate\", \"--config\", \"GDAL_PAM_ENABLED\", \"NO\", \"-q\", \"-if\", \"BSB\", \"-of\", "
      "\"GTiff\", \"chart.kap\", \"<out>\"]",
      "[\"gdal_translate\", \"--config\", \"GDAL_PAM_ENABLED\", \"NO\", \"-q\", \"-if\", \"NITF\", \"-of\", "
      "\"GTiff\", \"photo.ntf\", \"<out>\"]",
      "[\"gm\", \"convert\", \"P7:thumb.p7\", \"TIFF:<out>\"]",
      "[\"ilbmtoppm\", \"pic.lbm\"]",
      "[\"jbig2dec\", \"-t\", \"pbm\", \"-o\", \"<out>\", \"fax.jbig2\"]",
      "[\"sfftobmp\", \"-q\", \"-t\", \"fax.sff\", \"-o\", \"<out>\"]",
      "[\"tiff2rgba\", \"-c\", \"zip\", \"small.tif\", \"<out>\"]",
  };
  EXPECT_EQ(calls, want) << job_log;
  for (const char* name : {"chart.tga", "photo.tga", "fax.tga", "layers.tga", "tex.tga", "clip.tga", "small.tga",
                           "art.tga", "thumb.tga", "pic.tga", "shot.tga"})
    EXPECT_TRUE(fs::exists(out(name))) << name << "\n" << job_log;
  EXPECT_FALSE(fs::exists(out("large.tga"))) << job_log;
}

}  // namespace tool_formats_e2e_test
