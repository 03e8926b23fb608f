// Sources that real files are made of and that readers used to get wrong, each a job through the
// built pavengine8 with its output read by an independent decoder: outside tools that fail must
// fail their file, layouts Debian's libraries read must be read, short EXIF strings and clipped
// stitch paths must be written as their formats define, and decoders must stay within their
// time and memory on animations, frame runs and archives that cost nothing to make.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"
#include "tests/support/zip_file.h"

namespace reader_mends_e2e_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pav::testing::Rgba;
using pav::testing::RunTool;

void put16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put32(Bytes& b, std::uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }
void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void write(const fs::path& p, const Bytes& b) { pav::testing::WriteFile(p.string(), b); }

// A little-endian TIFF of one strip; each tag with its type (3 SHORT, 4 LONG) and values.
struct Tag {
  int tag, type;
  std::vector<std::uint32_t> v;
};
Bytes tiff(std::vector<Tag> tags, const Bytes& strip) {
  tags.push_back({273, 4, {0}});
  tags.push_back({279, 4, {std::uint32_t(strip.size())}});
  std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
  Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const std::uint32_t ifd_end = 8 + 2 + 12 * std::uint32_t(tags.size()) + 4;
  Bytes extra;  // values too long to sit in their entry
  put16(f, unsigned(tags.size()));
  std::size_t strip_entry = 0;
  for (const Tag& t : tags) {
    put16(f, unsigned(t.tag)), put16(f, unsigned(t.type)), put32(f, std::uint32_t(t.v.size()));
    Bytes val;
    for (std::uint32_t x : t.v) t.type == 3 ? put16(val, x) : put32(val, x);
    if (t.tag == 273) strip_entry = f.size();
    if (val.size() <= 4) {
      val.resize(4, 0);
      f.insert(f.end(), val.begin(), val.end());
    } else {
      put32(f, ifd_end + std::uint32_t(extra.size()));
      extra.insert(extra.end(), val.begin(), val.end());
    }
  }
  put32(f, 0);
  f.insert(f.end(), extra.begin(), extra.end());
  const std::uint32_t at = std::uint32_t(f.size());
  for (int i = 0; i < 4; ++i) f[strip_entry + i] = std::uint8_t(at >> (8 * i));
  f.insert(f.end(), strip.begin(), strip.end());
  return f;
}

// LZW as libtiff wrote it before 5.0: codes least significant bit first, the width growing one
// code late, and never a Clear once the table is full.
Bytes old_style_lzw(const Bytes& in) {
  Bytes out;
  std::uint64_t acc = 0;
  int nacc = 0, width = 9, next = 258;
  auto emit = [&](int code) {
    acc |= std::uint64_t(code) << nacc, nacc += width;
    while (nacc >= 8) out.push_back(std::uint8_t(acc)), acc >>= 8, nacc -= 8;
  };
  std::map<std::pair<int, int>, int> table;
  emit(256);
  int w = in[0];
  for (std::size_t i = 1; i < in.size(); ++i) {
    const auto it = table.find({w, in[i]});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    emit(w);
    if (next < 4096) table[{w, in[i]}] = next++;
    // The decoder's table is one entry behind the coder's.
    if (next - 1 == 512 || next - 1 == 1024 || next - 1 == 2048) width = std::min(12, width + 1);
    w = in[i];
  }
  emit(w);
  emit(257);
  if (nacc > 0) out.push_back(std::uint8_t(acc));
  return out;
}

// 2 x 2 subsampled YCbCr, uncompressed: a data unit is four Y samples, then Cb and Cr.
Bytes ycbcr_subsampled(int W, int H) {
  Bytes d;
  for (int by = 0; by < H; by += 2)
    for (int bx = 0; bx < W; bx += 2) {
      for (int k = 0; k < 4; ++k) d.push_back(std::uint8_t(40 + 6 * (bx + (k & 1)) + 4 * (by + k / 2)));
      d.push_back(std::uint8_t(90 + 8 * bx)), d.push_back(std::uint8_t(200 - 6 * by));
    }
  return tiff({{256, 3, {unsigned(W)}}, {257, 3, {unsigned(H)}}, {258, 3, {8, 8, 8}}, {259, 3, {1}}, {262, 3, {6}},
               {277, 3, {3}}, {278, 3, {unsigned(H)}}, {284, 3, {1}}, {530, 3, {2, 2}}},
              d);
}

// A BMP file around an info header of `bits` with `compression`, its palette and its pixel bytes.
Bytes bmp(int W, int H, int bits, int compression, const std::vector<std::uint32_t>& palette, const Bytes& px,
          int header = 40) {
  Bytes info;
  put32(info, std::uint32_t(header)), put32(info, std::uint32_t(W)), put32(info, std::uint32_t(H));
  put16(info, 1), put16(info, unsigned(bits)), put32(info, std::uint32_t(compression));
  put32(info, std::uint32_t(px.size())), put32(info, 2835), put32(info, 2835);
  put32(info, std::uint32_t(palette.size())), put32(info, 0);
  info.resize(std::size_t(header), 0);
  for (std::uint32_t c : palette) put32(info, c);  // 0x00RRGGBB, stored blue first
  Bytes f = {'B', 'M'};
  put32(f, std::uint32_t(14 + info.size() + px.size())), put32(f, 0), put32(f, std::uint32_t(14 + info.size()));
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), px.begin(), px.end());
  return f;
}

// One 1 x 1 GIF frame at (x, y) of palette index v, drawn over what is there.
void gif_pixel(Bytes& g, int x, int y, int v) {
  g.insert(g.end(), {0x21, 0xF9, 4, 0x04, 0, 0, 0, 0});  // disposal: none
  g.push_back(0x2C), put16(g, unsigned(x)), put16(g, unsigned(y)), put16(g, 1), put16(g, 1), g.push_back(0);
  // Minimum code size 2: Clear (4), v, End (5), three bits each.
  const unsigned bits = 4u | unsigned(v) << 3 | 5u << 6;
  g.insert(g.end(), {2, 2, std::uint8_t(bits), std::uint8_t(bits >> 8), 0});
}
Bytes gif_screen(int W, int H) {
  Bytes g;
  put_text(g, "GIF89a");
  put16(g, unsigned(W)), put16(g, unsigned(H));
  g.insert(g.end(), {0xF1, 0, 0});  // a global table of 4 entries
  g.insert(g.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  return g;
}

// RIFF around WebP chunks.
Bytes riff(const Bytes& chunks) {
  Bytes f;
  put_text(f, "RIFF");
  put32(f, std::uint32_t(4 + chunks.size()));
  put_text(f, "WEBP");
  f.insert(f.end(), chunks.begin(), chunks.end());
  return f;
}
void chunk(Bytes& out, const char* fourcc, const Bytes& body) {
  put_text(out, fourcc);
  put32(out, std::uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}
void put24(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)}); }

// The largest peak resident size of the children waited for so far (the engine and its tools).
long peak_child_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss / 1024;
}

bool is_fail_with(const std::string& entry, const std::string& reason) {
  return entry.find(" _fail") != std::string::npos && entry.find(reason) != std::string::npos;
}

class ReaderMends : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(pav::test::unique_temp_dir("pav_e2e_reader_mends"));
    fs::create_directories(*root_ / "in");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*root_, ec);
    delete root_;
  }
  void SetUp() override {
    if (!pav::testing::HaveMagick()) GTEST_SKIP_("needs ImageMagick");
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    work_ = *root_ / name_;
    fs::create_directories(work_ / "out");
    temp_ = pav::test::engine_sandbox(work_);
  }
  fs::path in(const std::string& n) const { return *root_ / "in" / n; }
  fs::path out(const std::string& n) const { return work_ / "out" / n; }
  pav::TMainSettings settings(const std::string& ext) const {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = ext;
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>";
    s.save_places = {{"local", (work_ / "out").string(), "", 2, 0}};
    return s;
  }
  std::string run(const pav::TMainSettings& s, const std::vector<fs::path>& sources, int timeout_ms = 180000) {
    std::vector<std::string> list;
    for (const auto& p : sources) list.push_back(p.string());
    return pav::test::run_engine_job(s, list, temp_, work_ / "job.log", timeout_ms);
  }
  static std::string entry(const std::string& log, const fs::path& source) {
    return pav::test::log_entry(log, source.string());
  }
  Rgba decode(const fs::path& file, const std::vector<std::string>& extra = {}) {
    return pav::testing::MagickRGBA(file.string(), dir_, -1, extra);
  }

  static fs::path* root_;
  std::string name_;
  fs::path work_, temp_;
  pav::testing::TempDir dir_;
};
fs::path* ReaderMends::root_ = nullptr;

std::vector<int> pixel(const Rgba& d, int W, int x, int y) {
  const std::size_t i = (std::size_t(y) * W + x) * 4;
  return {d.px[i], d.px[i + 1], d.px[i + 2], d.px[i + 3]};
}

// Outside tools that fail, or write nothing, fail their file with what they said; nothing is
// written for it.
TEST_F(ReaderMends, FailingToolsFailTheirFiles) {
  // Small stand-ins of the decoders, found on the PATH before the real ones.
  const fs::path fake = work_ / "fake";
  fs::create_directories(fake);
  struct Tool {
    const char* program;
    const char* script;
  };
  const Tool tools[] = {
      // Says why and exits 3, writing nothing.
      {"sfftobmp", "echo 'sfftobmp: page 1 has a bad header' >&2; exit 3"},
      // Writes a whole picture, yet exits 1: the picture is not taken.
      {"jbig2dec", "printf 'P1\\n2 2\\n1 0 0 1\\n' > \"$4\"; echo 'jbig2dec FATAL ERROR: segment too short' >&2; exit 1"},
      // Exits 0 and writes nothing; what it said joins the reason of the reader before it.
      {"gdal_translate", "echo 'ERROR 4: not a NITF file' >&2; exit 0"},
  };
  for (const Tool& t : tools) {
    const fs::path p = fake / t.program;
    std::ofstream(p) << "#!/bin/sh\n" << t.script << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // A Radiance picture whose data end early: ImageMagick says so, exits 1 and leaves a black page.
  Bytes hdr;
  put_text(hdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 40 +X 40\n");
  hdr.insert(hdr.end(), {0x80, 0x40, 0x20, 0x81, 0x01, 0x01, 0x01, 0x05});
  const fs::path sources[] = {work_ / "a.sff", work_ / "b.jbig2", work_ / "c.ntf", work_ / "d.hdr"};
  for (int i = 0; i < 3; ++i) write(sources[i], Bytes(64, std::uint8_t('x')));
  write(sources[3], hdr);

  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (fake.string() + ":" + path).c_str(), 1);
  const std::string log = run(settings("png"), {sources[0], sources[1], sources[2], sources[3]});
  setenv("PATH", path.c_str(), 1);

  const char* reasons[] = {"sfftobmp failed with exit code 3: sfftobmp: page 1 has a bad header",
                           "jbig2dec failed with exit code 1: jbig2dec FATAL ERROR: segment too short",
                           "gdal_translate could not read the file: ERROR 4: not a NITF file", "unexpected end-of-file"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(is_fail_with(entry(log, sources[i]), reasons[i])) << entry(log, sources[i]) << "\n" << log;
    EXPECT_FALSE(fs::exists(out(sources[i].stem().string() + ".png"))) << sources[i];
  }
}

// Layouts that libtiff, ImageMagick and the format definitions read, read alike.
TEST_F(ReaderMends, LayoutsOtherDecodersReadAreRead) {
  if (!pav::testing::HaveTool("tiff2rgba")) PAV_SKIP_WITHOUT_TOOL() << "needs tiff2rgba";
  // Old-style LZW whose strip runs past a full table without Clear: noise does that.
  const int LW = 96, LH = 80;
  Bytes grey(std::size_t(LW) * LH);
  std::mt19937 rnd(7);
  for (auto& v : grey) v = std::uint8_t(rnd() % 24 * 10);
  const Bytes lzw = old_style_lzw(grey);
  write(in("old_lzw.tif"), tiff({{256, 3, {unsigned(LW)}}, {257, 3, {unsigned(LH)}}, {258, 3, {8}}, {259, 3, {5}},
                                 {262, 3, {1}}, {277, 3, {1}}, {278, 3, {unsigned(LH)}}},
                                lzw));
  write(in("ycbcr.tif"), ycbcr_subsampled(16, 12));
  // 2 bits a pixel (Windows CE): 5 x 2, rows of 4 bytes, bottom row first.
  write(in("ce2.bmp"), bmp(5, 2, 2, 0, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
                           {0b00011011, 0b00000000, 0, 0, 0b11100100, 0b01000000, 0, 0}));
  // OS/2 RLE24, bottom row first: a run of 3 red ([3][B G R]), 3 absolute pixels (blue, green,
  // red, padded to a word), end of line; a run of 6 white; end of bitmap.
  Bytes rle = {3, 0, 0, 255, 0, 3, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  rle.insert(rle.end(), {6, 255, 255, 255, 0, 1});
  write(in("os2rle.bmp"), bmp(6, 2, 24, 4, {}, rle, 64));
  // A cursor whose directory counts only the bitmap header: 4 x 4, 24 bits, AND mask 0.
  Bytes cur = {0, 0, 2, 0, 1, 0, 4, 4, 0, 0, 1, 0, 2, 0};
  put32(cur, 40), put32(cur, 22);
  put32(cur, 40), put32(cur, 4), put32(cur, 8), put16(cur, 1), put16(cur, 24);
  cur.resize(cur.size() + 24, 0);
  for (int i = 0; i < 16; ++i) cur.insert(cur.end(), {0, 128, std::uint8_t(16 * i)});  // blue, green, red
  cur.resize(cur.size() + 16, 0);
  write(in("short.cur"), cur);
  ASSERT_EQ(RunTool({"convert", "-size", "4x4", "xc:red", in("red.cin").string()}), 0);
  // A frame reaching past the logical screen: 10 x 10 at (4, 2) on a screen of 8 x 8.
  ASSERT_EQ(RunTool({"convert", "-size", "10x10", "xc:blue", in("frame.gif").string()}), 0);
  Bytes g = pav::testing::ReadFile(in("frame.gif").string());
  g[6] = 8, g[7] = 0, g[8] = 8, g[9] = 0;
  for (std::size_t i = 13 + 3 * (2 << (g[10] & 7)); i + 9 < g.size(); ++i)
    if (g[i] == 0x2C) {
      g[i + 1] = 4, g[i + 3] = 2;
      break;
    }
  write(in("frame.gif"), g);
  // Stitches 30 units past the right edge of a 40 x 20 design.
  std::string h = "LA:E\r+X:   20\r-X:   20\r+Y:   10\r-Y:   10\r";
  h.resize(512, ' ');
  Bytes dst(h.begin(), h.end());
  for (int i = 0; i < 5; ++i) dst.insert(dst.end(), {0x05, 0x00, 0x03});  // +10 each
  write(in("edge.dst"), dst);

  const std::vector<fs::path> sources{in("old_lzw.tif"), in("ycbcr.tif"), in("ce2.bmp"), in("os2rle.bmp"),
                                      in("short.cur"), in("red.cin"), in("frame.gif"), in("edge.dst")};
  const std::string log = run(settings("png"), sources);
  for (const auto& s : sources) EXPECT_NE(entry(log, s).find(" _done"), std::string::npos) << s << "\n" << log;

  // libtiff's decode is the reference of both TIFFs.
  for (const char* t : {"old_lzw", "ycbcr"}) {
    const fs::path ref = work_ / (std::string(t) + "_ref.tif");
    ASSERT_EQ(RunTool({"tiff2rgba", in(std::string(t) + ".tif").string(), ref.string()}), 0) << t;
    pav::testing::ExpectSame(decode(out(std::string(t) + ".png")), decode(ref), 2, t);
  }
  struct Px {
    const char* file;
    int W, x, y;
    std::vector<int> rgba;
  };
  const Px expected[] = {
      {"ce2.png", 5, 0, 0, {0, 0, 255, 255}},      {"ce2.png", 5, 1, 0, {0, 255, 0, 255}},
      {"ce2.png", 5, 3, 0, {0, 0, 0, 255}},        {"ce2.png", 5, 1, 1, {255, 0, 0, 255}},
      {"ce2.png", 5, 3, 1, {0, 0, 255, 255}},      {"os2rle.png", 6, 2, 1, {255, 0, 0, 255}},
      {"os2rle.png", 6, 3, 1, {0, 0, 255, 255}},   {"os2rle.png", 6, 4, 1, {0, 255, 0, 255}},
      {"os2rle.png", 6, 5, 1, {255, 0, 0, 255}},   {"os2rle.png", 6, 0, 0, {255, 255, 255, 255}},
      {"short.png", 4, 3, 3, {48, 128, 0, 255}},   {"short.png", 4, 0, 0, {192, 128, 0, 255}},
      {"red.png", 4, 1, 1, {255, 0, 0, 255}},
  };
  for (const Px& e : expected) {
    const Rgba d = decode(out(e.file));
    if (!d.ok || d.px.size() < std::size_t(e.W) * (e.y + 1) * 4) {
      ADD_FAILURE() << e.file << " is not there or too small";
      continue;
    }
    const std::vector<int> got = pixel(d, e.W, e.x, e.y);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], e.rgba[c], 2) << e.file << " at " << e.x << "," << e.y;
  }
  // The GIF frame clipped to the screen, as ImageMagick composes it.
  const Rgba ours = decode(out("frame.png")), magick = decode(in("frame.gif"), {"-coalesce"});
  ASSERT_EQ(ours.px.size(), 8u * 8 * 4);
  ASSERT_EQ(magick.px.size(), 8u * 8 * 4);
  for (int y = 2; y < 8; ++y)
    for (int x = 4; x < 8; ++x) EXPECT_EQ(pixel(ours, 8, x, y), pixel(magick, 8, x, y)) << x << "," << y;
  // The stitch path's canvas keeps the header's 43 x 23 pixels.
  EXPECT_EQ(pav::test::shell_output("identify -format %wx%h " + pav::test::quoted(out("edge.png"))), "43x23");
}

// A short ASCII tag written into JPEG XR counts its NUL, so Microsoft's decoder takes the file.
TEST_F(ReaderMends, ShortExifStringsKeepTheirNul) {
  if (!pav::testing::HaveTool("exiftool") || !pav::testing::HaveTool("JxrDecApp"))
    PAV_SKIP_WITHOUT_TOOL() << "needs exiftool and JxrDecApp";
  const fs::path src = work_ / "acme.jpg";
  ASSERT_EQ(RunTool({"convert", "-size", "32x24", "gradient:red-blue", src.string()}), 0);
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-Make=Acme", "-Model=X1", src.string()}), 0);
  pav::TMainSettings s = settings("jxr");
  s.copy_exif = true;
  const std::string log = run(s, {src});
  ASSERT_NE(entry(log, src).find(" _done"), std::string::npos) << log;
  const fs::path tif = work_ / "acme_dec.tif";
  EXPECT_EQ(RunTool({"JxrDecApp", "-i", out("acme.jxr").string(), "-o", tif.string()}), 0);
  EXPECT_GT(pav::test::magick_metric("PSNR", tif.string(), src), 30);
  EXPECT_EQ(pav::test::shell_output("exiftool -s3 -Make " + pav::test::quoted(out("acme.jxr"))), "Acme\n");
}

// What a few kilobytes can ask of a decoder stays within the job's page budget and time.
TEST_F(ReaderMends, WebPBeyondThePageBudgetIsRefused) {
  // Stills of 16383 x 16383 and 8192 x 8192 from 38 bytes: the lossless header and no data.
  auto still = [](std::uint32_t side) {
    Bytes vp8l = {0x2F}, c;
    put32(vp8l, (side - 1) | (side - 1) << 14);
    vp8l.resize(vp8l.size() + 12, 0);
    chunk(c, "VP8L", vp8l);
    return riff(c);
  };
  // An animation of 80 one-pixel frames on a 4096 x 4096 canvas.
  const fs::path px = work_ / "px.webp", small = work_ / "small.webp";
  ASSERT_EQ(RunTool({"convert", "-size", "1x1", "xc:red", "-define", "webp:lossless=true", px.string()}), 0);
  const Bytes one = pav::testing::ReadFile(px.string());
  ASSERT_GT(one.size(), 20u);
  const Bytes frame_data(one.begin() + 12, one.end());  // the picture's own chunk
  auto animation = [&](int side, int frames) {
    Bytes anim, vp8x = {0x12, 0, 0, 0};  // animation, alpha
    put24(vp8x, std::uint32_t(side - 1)), put24(vp8x, std::uint32_t(side - 1));
    chunk(anim, "VP8X", vp8x);
    chunk(anim, "ANIM", {255, 255, 255, 255, 0, 0});
    for (int i = 0; i < frames; ++i) {
      Bytes f;
      // Offsets are stored halved.
      put24(f, std::uint32_t(i * 5)), put24(f, std::uint32_t(i * 5)), put24(f, 0), put24(f, 0), put24(f, 100);
      f.push_back(0x02);  // no blending, no disposal
      f.insert(f.end(), frame_data.begin(), frame_data.end());
      chunk(anim, "ANMF", f);
    }
    return riff(anim);
  };
  const fs::path big = work_ / "big.webp", wide = work_ / "wide.webp", many = work_ / "many.webp";
  write(big, still(16383));
  write(wide, still(8192));
  write(many, animation(4096, 80));
  // Within four budgets: the frames beyond one budget spill, and every one arrives.
  write(small, animation(512, 12));
  pav::TMainSettings s = settings("png");
  s.page_memory_mb = 256;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string log = run(s, {big, wide, many});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(is_fail_with(entry(log, big), "16383 x 16383")) << log;
  EXPECT_TRUE(is_fail_with(entry(log, wide), "8192 x 8192 pixels needs 768 MB to decode, more than the 256 MB")) << log;
  EXPECT_FALSE(fs::exists(out("wide.png")));
  EXPECT_TRUE(is_fail_with(entry(log, many), "80 frames of 4096 x 4096")) << log;
  EXPECT_FALSE(fs::exists(out("big.png")));
  EXPECT_FALSE(fs::exists(out("many.png")));
  EXPECT_LE(peak_child_rss_mb(), 1024);
  EXPECT_LT(seconds, 30);

  pav::TMainSettings t = settings("tif");
  t.page_memory_mb = 4;
  const std::string spilt = run(t, {small, big});
  EXPECT_TRUE(is_fail_with(entry(spilt, big), "16383 x 16383")) << spilt;
  ASSERT_NE(entry(spilt, small).find(" _done"), std::string::npos) << spilt;
  const std::string tif = out("small.tif").string();
  EXPECT_EQ(pav::test::shell_output("identify " + pav::test::quoted(tif) + " | wc -l"), "12\n");
  const Rgba last = pav::testing::MagickRGBA(tif, dir_, 11);
  ASSERT_EQ(last.px.size(), 512u * 512 * 4);
  for (int k = 0; k < 14; ++k) {
    const std::vector<int> p = pixel(last, 512, 10 * k, 10 * k);
    EXPECT_EQ(p[3], k < 12 ? 255 : 0) << k;
    if (k < 12) EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 3), (std::vector<int>{255, 0, 0})) << k;
  }
}

TEST_F(ReaderMends, ThousandsOfGifFramesComposeInOnePass) {
  // 3,000 one-pixel frames filling a 60 x 50 screen pixel by pixel.
  const int W = 60, H = 50;
  Bytes g = gif_screen(W, H);
  for (int i = 0; i < W * H; ++i) gif_pixel(g, i % W, i / W, i % 4);
  g.push_back(0x3B);
  const fs::path src = work_ / "frames.gif";
  write(src, g);
  pav::TMainSettings s = settings("tif");
  const auto t0 = std::chrono::steady_clock::now();
  const std::string log = run(s, {src}, 120000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_NE(entry(log, src).find(" _done"), std::string::npos) << log;
  EXPECT_LT(seconds, 10);
  // The last page is the whole screen; an early one shows only the frames before it.
  const std::string tif = out("frames.tif").string();
  EXPECT_EQ(pav::test::shell_output("identify " + pav::test::quoted(tif) + " | wc -l"), std::to_string(W * H) + "\n");
  const Rgba last = pav::testing::MagickRGBA(tif, dir_, W * H - 1);
  const Rgba early = pav::testing::MagickRGBA(tif, dir_, 61);
  ASSERT_EQ(last.px.size(), std::size_t(W) * H * 4);
  ASSERT_EQ(early.px.size(), std::size_t(W) * H * 4);
  const std::vector<int> palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int i : {0, 1, 61, 62, 1234, W * H - 1}) {
    const std::vector<int> p = pixel(last, W, i % W, i / W);
    EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 3), palette[i % 4]) << i;
    EXPECT_EQ(pixel(early, W, i % W, i / W)[3], i <= 61 ? 255 : 0) << i;
  }
  // The same frames into PNG: a file per page.
  const auto t1 = std::chrono::steady_clock::now();
  const std::string png_log = run(settings("png"), {src}, 120000);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count(), 10);
  ASSERT_NE(entry(png_log, src).find(" _done"), std::string::npos) << png_log;
  int pngs = 0;
  for (const auto& e : fs::directory_iterator(work_ / "out")) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, W * H);
  pav::testing::ExpectSame(decode(out("frames_page_3000.png")), last, 0, "the last page as PNG");
}

TEST_F(ReaderMends, ManySameNamedArchiveMembersUnpackQuickly) {
  const fs::path png = work_ / "a.png";
  ASSERT_EQ(RunTool({"convert", "-size", "1x1", "xc:red", png.string()}), 0);
  const std::string bytes = pav::test::file_bytes(png);
  pav::test::ZipMembers members;
  for (int i = 0; i < 10000; ++i) members.push_back({"d" + std::to_string(i) + "/a.png", bytes});
  const fs::path zip = work_ / "same.cbz";
  ASSERT_TRUE(pav::test::write_zip(zip, members));
  pav::TMainSettings s = settings("tif");
  s.pages_limit = 10000;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string log = run(s, {zip}, 120000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_NE(entry(log, zip).find(" _done"), std::string::npos) << log.substr(0, 4000);
  EXPECT_LT(seconds, 10);
  EXPECT_EQ(pav::test::shell_output("identify " + pav::test::quoted(out("same.tif")) + " | wc -l"), "10000\n");
  const Rgba last = pav::testing::MagickRGBA(out("same.tif").string(), dir_, 9999);
  ASSERT_EQ(last.px.size(), 4u);
  EXPECT_EQ(pixel(last, 1, 0, 0), (std::vector<int>{255, 0, 0, 255}));
}

}  // namespace reader_mends_e2e_test
