// Camera RAW glue on a tiny DNG built here from a known Bayer pattern, checked against dcraw_emu.
#include <gtest/gtest.h>

#include "imagecore/codecs/camera_raw.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"

using namespace pav;
using namespace pav::testing;

namespace {

// A little-endian TIFF directory with typed entries; values placed behind the directory.
struct Entry {
  uint16_t tag, type;
  std::vector<uint8_t> data;  // little-endian values
  uint32_t count;
};
Entry Short(uint16_t tag, std::vector<uint16_t> v) {
  Entry e{tag, 3, {}, uint32_t(v.size())};
  for (auto x : v) e.data.push_back(uint8_t(x)), e.data.push_back(uint8_t(x >> 8));
  return e;
}
Entry Long(uint16_t tag, std::vector<uint32_t> v) {
  Entry e{tag, 4, {}, uint32_t(v.size())};
  for (auto x : v)
    for (int i = 0; i < 4; ++i) e.data.push_back(uint8_t(x >> (8 * i)));
  return e;
}
Entry Bytes(uint16_t tag, std::vector<uint8_t> v) { return Entry{tag, 1, v, uint32_t(v.size())}; }
Entry Ascii(uint16_t tag, const std::string& s) {
  Entry e{tag, 2, std::vector<uint8_t>(s.begin(), s.end()), 0};
  e.data.push_back(0);
  e.count = uint32_t(e.data.size());
  return e;
}
Entry SRational(uint16_t tag, std::vector<int> num, int den) {
  Entry e{tag, 10, {}, uint32_t(num.size())};
  for (int n : num)
    for (uint32_t x : {uint32_t(n), uint32_t(den)})
      for (int i = 0; i < 4; ++i) e.data.push_back(uint8_t(x >> (8 * i)));
  return e;
}

// Appends a directory at the end of f; returns its offset. Entry values that name offsets
// (strips, sub-directories) are patched by the caller through `patch`.
uint32_t PutIfd(std::vector<uint8_t>& f, std::vector<Entry> entries, std::map<uint16_t, size_t>* valueAt = nullptr) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const uint32_t at = uint32_t(f.size());
  auto put16 = [&](uint32_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(uint32_t(entries.size()));
  uint32_t extra = at + 2 + 12 * uint32_t(entries.size()) + 4;
  std::vector<uint8_t> tail;
  for (const auto& e : entries) {
    put16(e.tag), put16(e.type), put32(e.count);
    if (valueAt) (*valueAt)[e.tag] = e.data.size() <= 4 ? f.size() : extra + tail.size();
    if (e.data.size() <= 4) {
      for (size_t i = 0; i < 4; ++i) f.push_back(i < e.data.size() ? e.data[i] : 0);
    } else {
      put32(extra + uint32_t(tail.size()));
      tail.insert(tail.end(), e.data.begin(), e.data.end());
      if (tail.size() & 1) tail.push_back(0);
    }
  }
  put32(0);
  f.insert(f.end(), tail.begin(), tail.end());
  return at;
}
void Patch32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}

constexpr int kW = 64, kH = 48, kPW = 16, kPH = 12;

// A DNG: IFD0 holds an uncompressed RGB preview, its sub-directory a 12-bit RGGB mosaic.
std::vector<uint8_t> MakeDng(int orientation) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  std::vector<uint8_t> preview;
  for (int y = 0; y < kPH; ++y)
    for (int x = 0; x < kPW; ++x) preview.push_back(uint8_t(x * 15)), preview.push_back(uint8_t(y * 20)), preview.push_back(200);
  std::vector<uint8_t> mosaic;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // A smooth scene: red rises to the right, blue downwards, green in between.
      const int colour = (y & 1) * 2 + (x & 1);  // 0 R, 1 G, 2 G, 3 B
      const int v = colour == 0 ? 400 + x * 50 : colour == 3 ? 400 + y * 60 : 300 + (x + y) * 25;
      mosaic.push_back(uint8_t(v)), mosaic.push_back(uint8_t(v >> 8));
    }
  std::map<uint16_t, size_t> at0, at1;
  const uint32_t ifd0 = PutIfd(f,
                               {Long(254, {1}), Short(256, {kPW}), Short(257, {kPH}), Short(258, {8, 8, 8}), Short(259, {1}),
                                Short(262, {2}), Ascii(271, "Pictavo"), Ascii(272, "TestCam"), Long(273, {0}),
                                Short(274, {uint16_t(orientation)}), Short(277, {3}), Short(278, {kPH}),
                                Long(279, {uint32_t(preview.size())}), Long(330, {0}), Bytes(50706, {1, 4, 0, 0}),
                                Ascii(50708, "Pictavo TestCam"),
                                SRational(50721, {10000, -3000, -1000, -4000, 12000, 2000, -1000, 2000, 8000}, 10000),
                                Short(50778, {21})},
                               &at0);
  const uint32_t ifd1 =
      PutIfd(f, {Long(254, {0}), Short(256, {kW}), Short(257, {kH}), Short(258, {16}), Short(259, {1}), Short(262, {32803}),
                 Long(273, {0}), Short(277, {1}), Short(278, {kH}), Long(279, {uint32_t(mosaic.size())}),
                 Short(33421, {2, 2}), Bytes(33422, {0, 1, 1, 2}), Short(50717, {4095})},
             &at1);
  Patch32(f, 4, ifd0);
  Patch32(f, at0[330], ifd1);
  Patch32(f, at0[273], uint32_t(f.size()));
  f.insert(f.end(), preview.begin(), preview.end());
  Patch32(f, at1[273], uint32_t(f.size()));
  f.insert(f.end(), mosaic.begin(), mosaic.end());
  return f;
}

struct Ppm {
  int w = 0, h = 0, maxval = 0;
  std::vector<int> v;
};
bool ReadPpm(const std::string& path, Ppm& p) {
  const auto f = ReadFile(path);
  int fields = 0;
  size_t i = 2;
  if (f.size() < 2 || f[0] != 'P' || f[1] != '6') return false;
  int vals[3] = {};
  while (fields < 3 && i < f.size()) {
    while (i < f.size() && isspace(f[i])) ++i;
    int n = 0;
    while (i < f.size() && isdigit(f[i])) n = n * 10 + (f[i++] - '0');
    vals[fields++] = n;
  }
  ++i;
  p.w = vals[0], p.h = vals[1], p.maxval = vals[2];
  const size_t bps = p.maxval > 255 ? 2 : 1, n = size_t(p.w) * p.h * 3;
  if (i + n * bps > f.size()) return false;
  p.v.resize(n);
  for (size_t k = 0; k < n; ++k) p.v[k] = bps == 2 ? f[i + 2 * k] << 8 | f[i + 2 * k + 1] : f[i + k];
  return true;
}

class RawTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(RawTest, DngDecodesLikeDcrawEmuWithBorderTrimAndOrientation) {
  if (!HaveTool("dcraw_emu")) GTEST_SKIP();
  for (int orientation : {1, 6}) {
    SCOPED_TRACE(orientation);
    const std::string f = dir / "t.dng";
    WriteFile(f, MakeDng(orientation));
    for (bool native : {false, true}) {
      SCOPED_TRACE(native);
      // dcraw_emu takes the reciprocal of the curve's exponent (RAW_Gamma 0.6).
      std::vector<std::string> args = {"dcraw_emu", "-q", "0", "-g", "1.6666666666666667", "0"};
      if (native) args.push_back("-6");  // 16 bits with the same curve (-4 would be linear)
      args.push_back(f);
      ASSERT_EQ(RunTool(args), 0);
      Ppm ref;
      ASSERT_TRUE(ReadPpm(f + ".ppm", ref));
      TPxBitmap bmp;
      TImageIO io(&bmp);
      io.SetNativePixelFormat(native);
      io.LoadFromFile(f, iofRAW);
      ASSERT_FALSE(io.Aborting()) << io.ErrorText();
      EXPECT_EQ(io.Params().RAW_Camera, "Pictavo TestCam ");
      EXPECT_EQ(io.Params().BitsPerSample, native ? 16 : 8);
      const int ew = orientation == 6 ? kH - 2 : kW - 2, eh = orientation == 6 ? kW - 2 : kH - 2;
      ASSERT_EQ(bmp.GetWidth(), ew);
      ASSERT_EQ(bmp.GetHeight(), eh);
      EXPECT_EQ(io.Params().Width, ew);
      ASSERT_EQ(ref.w, ew + 2);
      ASSERT_EQ(bmp.GetPixelFormat(), native ? px48RGB : px24RGB);
      int worst = 0;
      for (int y = 0; y < eh; ++y)
        for (int x = 0; x < ew; ++x) {
          const int* r = &ref.v[(size_t(y + 1) * ref.w + x + 1) * 3];
          int p[3];
          if (native) {
            const TRGB48 c = bmp.GetPixels_px48RGB(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
          } else {
            const TRGB c = bmp.GetPixels(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
          }
          for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(p[k] - r[k]));
        }
      EXPECT_EQ(worst, 0);
    }
  }
}

TEST_F(RawTest, HalfSizePreviewAndParameterOnlyReads) {
  const std::string f = dir / "t.dng";
  WriteFile(f, MakeDng(1));
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.Params().RAW_HalfSize = true;
    io.LoadFromFile(f, iofRAW);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    EXPECT_EQ(bmp.GetWidth(), kW / 2);
    EXPECT_EQ(bmp.GetHeight(), kH / 2);
    EXPECT_EQ(io.Params().Width, kW - 2);  // the full size, as without halving
    ASSERT_TRUE(io.Params().EXIF_Bitmap);
    EXPECT_EQ(io.Params().EXIF_Bitmap->GetWidth(), kPW);  // the embedded preview travels along
  }
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.Params().SetRAW_GetExifThumbnail(true);
    io.LoadFromFile(f, iofRAW);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    ASSERT_EQ(bmp.GetWidth(), kPW);
    ASSERT_EQ(bmp.GetHeight(), kPH);
    EXPECT_EQ(bmp.GetPixels(3, 2), (TRGB{200, 40, 45}));
  }
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.ParamsFromFileFormat(f, iofRAW);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    EXPECT_EQ(io.Params().Width, kW - 2);
    EXPECT_EQ(io.Params().Height, kH - 2);
  }
  TPxWideFileStream s(f, fmOpenRead);
  EXPECT_TRUE(RAWTryImageStream(s));
  EXPECT_EQ(s.GetPosition(), 0);
}

TEST_F(RawTest, HostileFilesFailCleanly) {
  const auto good = MakeDng(1);
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n : {size_t(8), size_t(100), size_t(400), good.size() / 2, good.size() - 100})
    bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
  for (size_t at : {size_t(4), size_t(20), size_t(60), size_t(130), size_t(300)}) {
    auto b = good;
    b[at] ^= 0xFF;
    b[at + 1] ^= 0x7F;
    bad.push_back(b);
  }
  bad.push_back(std::vector<uint8_t>(5000, 0x41));
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    WriteFile(dir / "bad.dng", bad[i]);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(dir / "bad.dng", iofRAW);  // may read or fail, never crash
    if (i == bad.size() - 1 || i == 0) EXPECT_TRUE(io.Aborting());
  }
}

}  // namespace
