// Large pages coded on every core: PNG deflate in joined segments and TIFF strips coded and
// decoded side by side. Files pass pngcheck / tiffinfo -D, ImageMagick decodes the source's
// pixels, our own reader gives them back, and the PNG stays within 1 % of one zlib stream.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "imagecore/codecs/png/deflate_join.h"
#include "imagecore/codecs/png/png_deflate.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/thread_pool.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "platform/sysinfo.h"

using namespace pav;
using namespace pav::testing;

namespace parallel_coding_test {

// ImageMagick's samples of a file ("rgb" or "rgba", 8 bits).
std::vector<uint8_t> ImSamples(const std::string& file, const std::string& map, const std::string& out) {
  if (RunTool({"sh", "-c", "convert \"$0\" -depth 8 " + map + ":- > \"$1\"", file, out}) != 0) return {};
  return ReadFile(out);
}

// The bitmap's samples in file order (r, g, b[, a]).
std::vector<uint8_t> Samples(TPxBitmap& b, bool alpha) {
  std::vector<uint8_t> s;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      s.insert(s.end(), {c.r, c.g, c.b});
      if (alpha) s.push_back(b.GetAlpha(x, y));
    }
  return s;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// Where the entry of `tag` in the first directory of a little-endian TIFF in memory lies (0: none).
size_t TagEntry(const std::vector<uint8_t>& b, int tag) {
  const uint32_t ifd = U32(b, 4);
  for (uint32_t i = 0, n = b[ifd] | b[ifd + 1] << 8; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * size_t(i);
    if ((b[e] | b[e + 1] << 8) == tag) return e;
  }
  return 0;
}

// The values of a LONG or SHORT tag there, and where they lie.
std::vector<uint32_t> TagValues(const std::vector<uint8_t>& b, int tag, size_t* where = nullptr) {
  const size_t e = TagEntry(b, tag);
  if (!e) return {};
  const uint32_t type = b[e + 2] | b[e + 3] << 8, count = U32(b, e + 4), size = type == 3 ? 2 : 4;
  const size_t at = count * size <= 4 ? e + 8 : U32(b, e + 8);
  if (where) *where = at;
  std::vector<uint32_t> v;
  for (uint32_t k = 0; k < count; ++k) v.push_back(size == 2 ? uint32_t(b[at + 2 * k] | b[at + 2 * k + 1] << 8) : U32(b, at + 4 * k));
  return v;
}

class ParallelCoding : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("convert")) GTEST_SKIP();
    const std::string ppm = dir / "big.ppm";
    ASSERT_EQ(RunTool({"convert", "-size", "1500x1100", "plasma:fractal", "-seed", "5", "-depth", "8", "ppm:" + ppm}), 0);
    TImageIO io(&src);
    io.LoadFromFile(ppm);
    ASSERT_FALSE(io.Aborting());
    ASSERT_EQ(src.GetPixelFormat(), px24RGB);
  }
  TempDir dir;
  TPxBitmap src;
};

// zlib's raw deflate of `data` with the strategy and level given, finished.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// A whole deflate stream of any block kind made joinable, then a second whole stream after it,
// inflates by zlib to both inputs one after the other; a cut stream is refused.
TEST_F(ParallelCoding, FinishedDeflateStreamsJoinIntoOne) {
  std::vector<uint8_t> text(200000), noise(70000 * 2);
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("the quick brown fox "[i % 20] + (i / 997) % 3);
  uint32_t r = 7;
  for (auto& b : noise) b = uint8_t((r = r * 1103515245u + 12345u) >> 24);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* data;
    int level, strategy;
  };
  for (const Case& c : {Case{"dynamic", &text, 9, Z_DEFAULT_STRATEGY}, Case{"fixed", &text, 6, Z_FIXED},
                        Case{"stored", &noise, 0, Z_DEFAULT_STRATEGY}, Case{"incompressible", &noise, 9, Z_DEFAULT_STRATEGY},
                        Case{"empty", nullptr, 6, Z_DEFAULT_STRATEGY}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> none, &first = c.data ? *c.data : none;
    auto a = RawDeflate(first, c.level, c.strategy);
    const size_t whole = a.size();
    a.resize(whole + 5);
    const size_t joinable = PxDeflateMakeJoinable(a.data(), whole);
    ASSERT_GT(joinable, 0u);
    a.resize(joinable);
    const auto b = RawDeflate(text, 1, Z_DEFAULT_STRATEGY);
    a.insert(a.end(), b.begin(), b.end());
    std::vector<uint8_t> back(first.size() + text.size() + 16);
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = a.data();
    z.avail_in = uInt(a.size());
    z.next_out = back.data();
    z.avail_out = uInt(back.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    back.resize(back.size() - z.avail_out);
    inflateEnd(&z);
    auto want = first;
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_TRUE(back == want);
    if (whole > 4) {
      auto cut = RawDeflate(first, c.level, c.strategy);
      cut.resize(cut.size() / 2 + 5);
      EXPECT_EQ(PxDeflateMakeJoinable(cut.data(), cut.size() - 5), 0u);
    }
  }
}

// The joined stream decodes to the data at every coder's level (zlib alone, libdeflate, both
// tried) and stays within 1 % of one zlib stream of the same level, for photograph-like samples
// (smooth with noise) and for drawing-like ones that pack far better.
TEST_F(ParallelCoding, SegmentedDeflateIsOneStreamOfTheSameData) {
  std::vector<uint8_t> drawing(6u << 20), photo(6u << 20);  // a joined part and a last one
  uint32_t r = 1;
  for (size_t i = 0; i < drawing.size(); ++i) {
    drawing[i] = uint8_t((i * 2654435761u >> 13) % 7 + i / 4096);
    photo[i] = uint8_t(120 + 60 * std::sin(double(i % 9000) / 700) + 40 * std::sin(double(i) / 90000) +
                       ((r = r * 1103515245u + 12345u) >> 28));
  }
  for (const auto* data : {&drawing, &photo})
    for (const int level : {1, 6, 9})
      for (const int threads : {1, 8}) {
        SCOPED_TRACE((data == &photo ? "photo, level " : "drawing, level ") + std::to_string(level) + ", threads " +
                     std::to_string(threads));
        const auto z = PxDeflateSegments(
            data->size(), [&](size_t b, size_t e, uint8_t* o) { std::memcpy(o, data->data() + b, e - b); }, level, threads);
        std::vector<uint8_t> back(data->size() + 16);
        uLongf n = back.size();
        ASSERT_EQ(uncompress(back.data(), &n, z.data(), z.size()), Z_OK);  // checks the header and Adler-32
        back.resize(n);
        EXPECT_TRUE(back == *data);
        if (threads != 1) continue;  // the same bytes at any thread count
        uLongf one = compressBound(data->size());
        std::vector<uint8_t> single(one);
        ASSERT_EQ(compress2(single.data(), &one, data->data(), data->size(), level), Z_OK);
        EXPECT_LE(double(z.size()), double(one) * 1.01 + 64);
      }
  // On one thread data past the largest part is cut into equal parts that do not fall on the
  // fixed part size, joined the same way.
  std::vector<uint8_t> big((33u << 20) + 12345);
  for (auto& b : big) b = uint8_t((r = r * 1103515245u + 12345u) >> 24);
  const auto zb = PxDeflateSegments(
      big.size(), [&](size_t b, size_t e, uint8_t* o) { std::memcpy(o, big.data() + b, e - b); }, 6, 1);
  std::vector<uint8_t> bigBack(big.size() + 16);
  uLongf bn = bigBack.size();
  ASSERT_EQ(uncompress(bigBack.data(), &bn, zb.data(), zb.size()), Z_OK);
  EXPECT_EQ(bn, big.size());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), bigBack.begin()));
  // Nothing to compress is still a complete stream.
  const auto empty = PxDeflateSegments(0, [](size_t, size_t, uint8_t*) {}, 9, 4);
  uLongf n = 1;
  uint8_t b;
  EXPECT_EQ(uncompress(&b, &n, empty.data(), empty.size()), Z_OK);
  EXPECT_EQ(n, 0u);
}

// A file of a batch coded on its one core: while files wait for a worker it stays one part (no
// part to walk); once none waits it is cut into parts, and threads whose cores the other files
// leave mid-way join it (never before), the stream still one zlib stream of the same data.
TEST_F(ParallelCoding, HelpersJoiningMidwayLeaveOneStreamOfTheSameData) {
  const int cores = PxCoreSettings().DefaultCoresCount.exchange(4);
  std::vector<uint8_t> data((18u << 20) + 4321);
  uint32_t r = 3;
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 3000 + ((r = r * 1103515245u + 12345u) >> 29));
  for (const int waiting : {1, 0}) {
    SCOPED_TRACE("files waiting " + std::to_string(waiting));
    platform::set_files_waiting(waiting);
    const platform::FileAtWork self;
    std::vector<std::unique_ptr<platform::FileAtWork>> others(3);
    for (auto& o : others) o = std::make_unique<platform::FileAtWork>();
    ASSERT_EQ(PxGetCoresCount(), 1);
    const auto caller = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable helped;
    std::set<std::thread::id> coders;
    int parts = 0;
    bool early = false;  // a helper came while the other files held every core
    auto source = [&](size_t b, size_t e, uint8_t* o) {
      std::unique_lock<std::mutex> lock(m);
      ++parts;
      const bool mine = std::this_thread::get_id() == caller;
      if (!mine) early |= !others.empty();
      coders.insert(std::this_thread::get_id());
      helped.notify_all();
      if (mine && parts == 1 && waiting == 0) others.clear();  // the other files end
      // The caller's next part waits for a helper to have taken one after it.
      if (mine && parts > 1) helped.wait_for(lock, std::chrono::seconds(60), [&] { return coders.size() > 1; });
      lock.unlock();
      std::memcpy(o, data.data() + b, e - b);
    };
    const auto z = PxDeflateSegments(data.size(), source, 6, PxGetCoresCount());
    std::vector<uint8_t> back(data.size() + 16);
    uLongf n = back.size();
    ASSERT_EQ(uncompress(back.data(), &n, z.data(), z.size()), Z_OK);
    back.resize(n);
    EXPECT_TRUE(back == data);
    EXPECT_FALSE(early);
    if (waiting) {
      EXPECT_EQ(parts, 1);
      EXPECT_EQ(coders.size(), 1u);
    } else {
      EXPECT_GT(parts, 1);
      EXPECT_GT(coders.size(), 1u);
    }
  }
  platform::set_files_waiting(0);
  PxCoreSettings().DefaultCoresCount = cores;
}

// Also with one core for the file, as in a batch on every core: one part, written as it is coded.
TEST_F(ParallelCoding, LargePngPassesPngcheckAndKeepsEveryPixel) {
  if (!HaveTool("pngcheck")) GTEST_SKIP();
  struct Case {
    bool alpha, oneCore;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    const bool alpha = c.alpha;
    SCOPED_TRACE(std::string(alpha ? "alpha" : "rgb") + (c.oneCore ? ", one core" : ""));
    // Files at work beside this one share the cores: as many as the cores leave it one.
    std::vector<std::unique_ptr<platform::FileAtWork>> others;
    if (c.oneCore)
      for (int i = 0; i < 64; ++i) others.push_back(std::make_unique<platform::FileAtWork>());
    ASSERT_TRUE(!c.oneCore || PxGetCoresCount() == 1);
    TPxBitmap bmp;
    bmp.Assign(&src);
    if (alpha) {
      TPxBitmap* a = bmp.GetAlphaChannel();
      for (int y = 0; y < bmp.GetHeight(); ++y)
        for (int x = 0; x < bmp.GetWidth(); ++x) a->GetScanLine(y)[x] = uint8_t((x + 3 * y) & 255);
      a->SyncFull();
    }
    TImageIO io(&bmp);
    io.Params().PNG_Compression = 6;
    const std::string f = dir / "big.png";
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    EXPECT_EQ(RunTool({"pngcheck", "-q", f}), 0);
    const auto want = Samples(bmp, alpha);
    EXPECT_TRUE(ImSamples(f, alpha ? "rgba" : "rgb", dir / "im.raw") == want);
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting());
    EXPECT_TRUE(Samples(back, alpha) == want);
    // Size beside one zlib stream of the same rows at the same level.
    std::vector<uint8_t> rows;
    const size_t line = size_t(bmp.GetWidth()) * (alpha ? 4 : 3);
    for (int y = 0; y < bmp.GetHeight(); ++y) {
      rows.push_back(0);
      rows.insert(rows.end(), want.begin() + long(y * line), want.begin() + long((y + 1) * line));
    }
    uLongf one = compressBound(rows.size());
    std::vector<uint8_t> single(one);
    ASSERT_EQ(compress2(single.data(), &one, rows.data(), rows.size(), 6), Z_OK);
    EXPECT_LE(double(std::filesystem::file_size(f)), double(one) * 1.01 + 1024);
  }
}

TEST_F(ParallelCoding, ManyStripTiffsPassTiffinfoAndDecodeAlike) {
  if (!HaveTool("tiffinfo")) GTEST_SKIP();
  const auto want = Samples(src, false);
  for (auto comp : {ioTIFF_LZW, ioTIFF_PACKBITS, ioTIFF_DEFLATE, ioTIFF_UNCOMPRESSED}) {
    SCOPED_TRACE(int(comp));
    TPxBitmap bmp;
    bmp.Assign(&src);
    TImageIO io(&bmp);
    io.Params().TIFF_Compression = comp;
    io.Params().TIFF_StripCount = comp == ioTIFF_DEFLATE ? 0 : 37;  // Deflate: one strip
    const std::string f = dir / "big.tif";
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    std::string info = dir / "info.txt";
    EXPECT_EQ(RunToolOut({"tiffinfo", "-D", f}, info), 0);
    const auto text = ReadFile(info);
    EXPECT_EQ(std::string(text.begin(), text.end()).find("rror"), std::string::npos);
    EXPECT_TRUE(ImSamples(f, "rgb", dir / "im.raw") == want);
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
    EXPECT_TRUE(Samples(back, false) == want);
    if (comp != ioTIFF_DEFLATE) continue;
    // The default level packs as zlib's default does, on every core as on one.
    uLongf one = compressBound(want.size());
    std::vector<uint8_t> z(one);
    ASSERT_EQ(compress2(z.data(), &one, want.data(), want.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    EXPECT_LE(double(std::filesystem::file_size(f)), double(one) * 1.01 + 4096);
  }
  // Tiles made by libtiff, decoded side by side.
  const std::string tiled = dir / "tiled.tif";
  ASSERT_EQ(RunTool({"convert", dir / "big.ppm", "-define", "tiff:tile-geometry=128x128", "-compress", "lzw", tiled}), 0);
  TPxBitmap back;
  TImageIO rd(&back);
  rd.LoadFromFile(tiled);
  ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
  EXPECT_TRUE(Samples(back, false) == want);
}

// Many small blocks: the cores put their own blocks into the page, for each layout the fast and
// the general row paths handle, in stored tiles and in LZW strips by turns.
TEST_F(ParallelCoding, TiledAndStripedLayoutsDecodeLikeImageMagick) {
  const std::vector<std::string> tiles{"-define", "tiff:tile-geometry=16x16", "-compress", "none"};
  const std::vector<std::string> strips{"-define", "tiff:rows-per-strip=5", "-compress", "lzw"};
  const struct {
    const char* name;
    std::vector<std::string> make;
    const std::vector<std::string>& storage;
    bool alpha;
    int tolerance;  // 16-bit colour map entries may round either way to 8 bits
  } layouts[] = {
      {"grey", {"-type", "Grayscale"}, tiles, false, 0},
      {"grey, white is zero", {"-type", "Grayscale", "-define", "tiff:photometric=min-is-white"}, strips, false, 0},
      {"rgb", {"-type", "TrueColor"}, strips, false, 0},
      {"rgb with alpha", {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"}, tiles, true, 0},
      {"palette", {"-colors", "50", "-type", "Palette"}, tiles, false, 1},
      {"planar rgb", {"-type", "TrueColor", "-interlace", "Plane"}, strips, false, 0},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    const std::string f = dir / "layout.tif";
    std::vector<std::string> args{"convert", "-size", "300x200", "plasma:fractal", "-seed", "9", "-depth", "8"};
    args.insert(args.end(), l.make.begin(), l.make.end());
    args.insert(args.end(), l.storage.begin(), l.storage.end());
    args.push_back(f);
    ASSERT_EQ(RunTool(args), 0);
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
    const auto got = Samples(back, l.alpha), want = ImSamples(f, l.alpha ? "rgba" : "rgb", dir / "im.raw");
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    EXPECT_LE(worst, l.tolerance);
  }
}

// A strip the file does not hold leaves black rows, whatever the bitmap held before the load.
TEST_F(ParallelCoding, MissingStripLeavesBlackRows) {
  TPxBitmap bmp;
  bmp.Assign(&src);
  TImageIO io(&bmp);
  io.Params().TIFF_Compression = ioTIFF_LZW;
  io.Params().TIFF_StripCount = 20;
  const std::string f = dir / "strips.tif";
  io.SaveToFile(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  // The third strip offset points past the end of the file.
  auto b = ReadFile(f);
  auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  const uint32_t ifd = u32(4);
  const int n = b[ifd] | b[ifd + 1] << 8;
  uint32_t rows = 0, offsets = 0;
  for (int i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * size_t(i);
    const int tag = b[e] | b[e + 1] << 8;
    if (tag == 278) rows = u32(e + 8);
    if (tag == 273) offsets = u32(e + 8);
  }
  ASSERT_GT(rows, 0u);
  ASSERT_GT(offsets, 0u);
  for (int k = 0; k < 4; ++k) b[offsets + 8 + k] = 0x7F;
  WriteFile(f, b);

  TPxBitmap back(src.GetWidth(), src.GetHeight(), px24RGB);
  back.Fill(0xFFFFFF);
  TImageIO rd(&back);
  rd.LoadFromFile(f);
  ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
  const auto want = Samples(src, false), got = Samples(back, false);
  const size_t line = size_t(src.GetWidth()) * 3;
  for (uint32_t y = 0; y < uint32_t(src.GetHeight()); ++y) {
    const bool lost = y >= 2 * rows && y < 3 * rows;
    const std::vector<uint8_t> expect = lost ? std::vector<uint8_t>(line, 0)
                                             : std::vector<uint8_t>(want.begin() + long(y * line), want.begin() + long((y + 1) * line));
    ASSERT_TRUE(std::equal(expect.begin(), expect.end(), got.begin() + long(y * line))) << "row " << y;
  }
}

// A stored tiled page whose data end early, read by the cores straight from the file: the tiles
// the file holds come out as ImageMagick decodes the intact file, what it lacks black, although
// the page's memory is a block that a white image of its size has just left. The page lists
// only the first half of its tiles (those the reader never reaches stay as the page was
// allocated), or the tile halfway through starts just before the end of the file and those
// after it beyond.
TEST_F(ParallelCoding, TilesNotInTheFileAreBlackInMemoryAnotherImageLeft) {
  const std::string f = dir / "tiled.tif";
  ASSERT_EQ(RunTool({"convert", dir / "big.ppm", "-define", "tiff:tile-geometry=128x128", "-compress", "none", f}), 0);
  const auto whole = ImSamples(f, "rgb", dir / "im.raw");
  const auto intact = ReadFile(f);
  size_t offsetsAt = 0;
  const auto offsets = TagValues(intact, 324, &offsetsAt), counts = TagValues(intact, 325);
  const int W = src.GetWidth(), H = src.GetHeight(), across = (W + 127) / 128;
  ASSERT_EQ(offsets.size(), size_t(across * ((H + 127) / 128)));
  ASSERT_EQ(counts.size(), offsets.size());
  ASSERT_EQ(TagValues(intact, 324).size(), offsets.size());
  ASSERT_EQ(whole.size(), size_t(W) * H * 3);
  const size_t half = offsets.size() / 2, size = intact.size();
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "half the tiles listed" : "cut short by the end of the file");
    auto b = intact;
    auto put32 = [&](size_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
    };
    std::vector<uint8_t> want(whole.size(), 0);
    auto keep = [&](size_t t, const uint8_t* from, size_t bytes) {  // tile t's samples from `from`
      const int x0 = int(t % across) * 128, y0 = int(t / across) * 128;
      for (int r = 0; r < 128 && y0 + r < H; ++r)
        for (int c = 0; c < 128 && x0 + c < W; ++c)
          for (int k = 0; k < 3; ++k) {
            const size_t in_tile = (size_t(r) * 128 + c) * 3 + k, at = (size_t(y0 + r) * W + x0 + c) * 3 + k;
            if (in_tile < bytes) want[at] = from ? from[in_tile] : whole[at];
          }
    };
    for (size_t t = 0; t < half; ++t) keep(t, nullptr, counts[t]);
    if (listed) {
      put32(TagEntry(b, 324) + 4, uint32_t(half));
      put32(TagEntry(b, 325) + 4, uint32_t(half));
    } else {
      const size_t start = size - counts[half] / 3;
      put32(offsetsAt + 4 * half, uint32_t(start));
      for (size_t t = half + 1; t < offsets.size(); ++t) put32(offsetsAt + 4 * t, uint32_t(size + 4096));
      keep(half, b.data() + start, size - start);  // the file's last bytes, its directory among them
    }
    WriteFile(f, b);
    {
      TPxBitmap white(W, H, px24RGB);
      white.Fill(0xFFFFFF);
    }
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
    const auto got = Samples(back, false);
    ASSERT_EQ(got.size(), want.size());
    const long line = long(W) * 3;
    for (int y = 0; y < H; ++y)
      ASSERT_TRUE(std::equal(want.begin() + y * line, want.begin() + (y + 1) * line, got.begin() + y * line)) << "row " << y;
  }
}

// A large baseline JPEG is coded in bands on the cores and joined into one stream with restart
// markers: djpeg reads it without a warning, and both djpeg and ImageMagick decode it to the very
// pixels of cjpeg's single stream at the same settings (AE 0), for every chroma layout at low,
// usual and full quality, with a last band shorter than the others.
TEST_F(ParallelCoding, BandedJpegDecodesLikeOneStream) {
  if (!HaveTool("cjpeg") || !HaveTool("djpeg") || !HaveTool("compare")) GTEST_SKIP();
  const std::string ppm = dir / "large.ppm";
  ASSERT_EQ(RunTool({"convert", "-size", "700x690", "plasma:fractal", "-seed", "4", "-resize", "300%", "-depth", "8",
                     "ppm:" + ppm}),
            0);
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.LoadFromFile(ppm);
  ASSERT_FALSE(io.Aborting());
  ASSERT_GE(int64_t(bmp.GetWidth()) * bmp.GetHeight(), int64_t(1) << 22);  // large enough for bands
  ASSERT_NE(bmp.GetHeight() % 64, 0);
  ASSERT_NE(bmp.GetHeight() % 128, 0);
  struct Layout {
    TPxIOJPEGCromaSubsampling sub;
    const char* sample;
  };
  for (const Layout& l : {Layout{ioJPEG_NONE, "1x1"}, Layout{ioJPEG_MEDIUM, "2x1"}, Layout{ioJPEG_HIGH, "2x2"}})
    for (const int q : {50, 85, 100}) {
      SCOPED_TRACE(std::string(l.sample) + " q" + std::to_string(q));
      const std::string ours = dir / "ours.jpg", theirs = dir / "theirs.jpg";
      io.Params().JPEG_Quality = q;
      io.Params().JPEG_CromaSubsampling = l.sub;
      io.SaveToFile(ours);
      ASSERT_FALSE(io.Aborting()) << io.ErrorText();
      std::vector<char> head(4096);
      std::ifstream(ours, std::ios::binary).read(head.data(), std::streamsize(head.size()));
      const char dri[2] = {'\xFF', '\xDD'};  // the restart interval the bands are joined by
      ASSERT_NE(std::search(head.begin(), head.end(), dri, dri + 2), head.end()) << "not coded in bands";
      ASSERT_EQ(RunToolOut({"cjpeg", "-baseline", "-quality", std::to_string(q), "-sample", l.sample, ppm}, theirs), 0);
      const std::string a = dir / "a.ppm", b = dir / "b.ppm", warn = dir / "warn.txt", ae = dir / "ae.txt";
      ASSERT_EQ(RunTool({"sh", "-c", "djpeg \"$0\" > \"$1\" 2> \"$2\"", ours, a, warn}), 0);
      const auto w = ReadFile(warn);
      EXPECT_TRUE(w.empty()) << std::string(w.begin(), w.end());
      ASSERT_EQ(RunToolOut({"djpeg", theirs}, b), 0);
      EXPECT_EQ(RunTool({"cmp", "-s", a, b}), 0) << "djpeg decodes differ";
      // compare prints the count of differing pixels on stderr and exits 1 when there are any.
      EXPECT_EQ(RunTool({"sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2> \"$2\"", ours, theirs, ae}), 0);
      const auto count = ReadFile(ae);
      EXPECT_EQ(std::string(count.begin(), count.end()), "0") << "ImageMagick decodes differ";
    }
}

}  // namespace parallel_coding_test
