// Metafile import: a hand-built WMF (placeable) and EMF drawn at the sizes the import rule gives,
// with the undrawn area transparent, through the hub's member and its generic loader.
#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/codecs/metafile/metafile.h"
#include "imagecore/io/tests/metadata_tool.h"
#include "imagecore/io/tiff_bytes.h"

namespace pav {
namespace {

using namespace pav::testing;
using namespace tiffbytes;

// A placeable WMF of the records (function, then 16-bit parameters) at `inch` units per inch.
std::vector<std::uint8_t> Wmf(int right, int bottom, int inch, const std::vector<std::vector<int>>& recs) {
  std::vector<std::uint8_t> d;
  Put32(d, 0x9AC6CDD7, false);
  for (int v : {0, 0, 0, right, bottom, inch}) Put16(d, static_cast<std::uint16_t>(v), false);
  Put32(d, 0, false);
  std::uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= Get16(d.data() + 2 * i, false);
  Put16(d, sum, false);
  std::vector<std::uint8_t> body;
  std::uint32_t maxRec = 0;
  for (const auto& r : recs) {
    const std::uint32_t words = 3 + static_cast<std::uint32_t>(r.size() - 1);
    maxRec = std::max(maxRec, words);
    Put32(body, words, false);
    for (int v : r) Put16(body, static_cast<std::uint16_t>(v), false);
  }
  for (int v : {1, 9, 0x0300}) Put16(d, static_cast<std::uint16_t>(v), false);
  Put32(d, static_cast<std::uint32_t>(9 + body.size() / 2), false);
  Put16(d, 1, false);
  Put32(d, maxRec, false);
  Put16(d, 0, false);
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

// 2000 x 1000 units at 1000 per inch (192 x 96 pixels), a red rectangle in its middle.
std::vector<std::uint8_t> Wmf() {
  return Wmf(2000, 1000, 1000,
             {{0x020B, 0, 0}, {0x020C, 1000, 2000}, {0x02FC, 0, 0x00FF, 0x0000, 0}, {0x012D, 0},
              {0x041B, 750, 1500, 250, 500}, {0x0000}});
}

// A picture of two pixels, red and blue, stretched over a 567 x 378 window at 1200 units per
// inch in the scaled mapping mode, as Inkscape writes a page.
std::vector<std::uint8_t> WmfPicture() {
  std::vector<int> dib = {0x0F43, 0x0020, 0x00CC, 0, 1, 2, 0, 0, 378, 567, 0, 0};
  // BITMAPINFOHEADER (2 x 1, 24 bits), then the row: red, blue, padding, as 16-bit words.
  for (int v : {40, 0, 2, 0, 1, 0, 1, 24, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}) dib.push_back(v);
  for (int v : {0x0000, 0xFFFF, 0x0000, 0x0000}) dib.push_back(v);
  return Wmf(567, 378, 1200, {{0x020C, 378, 567}, {0x020B, 0, 0}, {0x0103, 8}, dib, {0x0000}});
}

// A 200 x 100 pixel frame (96 per inch), a red rectangle from (50, 25) to (150, 75).
std::vector<std::uint8_t> Emf() {
  std::vector<std::uint8_t> r;
  auto rec = [&](std::uint32_t type, std::vector<std::uint32_t> v) {
    Put32(r, type, false);
    Put32(r, static_cast<std::uint32_t>(8 + v.size() * 4), false);
    for (auto x : v) Put32(r, x, false);
  };
  rec(39, {1, 0, 0x000000FF, 0});
  rec(37, {1});
  rec(43, {50, 25, 150, 75});
  rec(14, {0, 16, 20});
  std::vector<std::uint8_t> h;
  Put32(h, 1, false), Put32(h, 88, false);
  for (std::uint32_t v : {0u, 0u, 199u, 99u, 0u, 0u, 5292u, 2646u}) Put32(h, v, false);
  Put32(h, 0x464D4520, false), Put32(h, 0x10000, false);
  Put32(h, static_cast<std::uint32_t>(88 + r.size()), false);
  Put32(h, 5, false);
  Put16(h, 2, false), Put16(h, 0, false);
  for (std::uint32_t v : {0u, 0u, 0u, 1920u, 1080u, 508u, 286u}) Put32(h, v, false);
  h.insert(h.end(), r.begin(), r.end());
  return h;
}

// The picture of a WMF is drawn over the whole page at any size: the WMF library leaves
// pictures out unless told to inline them, links them with an undeclared prefix, scales them
// twice, and works in units of its own in the scaled mapping mode.
TEST(Metafiles, WmfPictureFillsThePageAtTheRequestedSize) {
  TempDir t;
  WriteFile(t / "p.wmf", WmfPicture());
  for (const auto& [w, h] : {std::pair{40, 20}, std::pair{-1, -1}}) {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.ImportMetafile(t / "p.wmf", w, h, true);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    const int W = bmp.GetWidth(), H = bmp.GetHeight();
    EXPECT_EQ(W, w > 0 ? 40 : 45);
    EXPECT_EQ(H, h > 0 ? 20 : 30);
    // Away from the picture's edges, where the stretched pixels fade out.
    for (const auto& [x, y, red] : {std::tuple{W / 4, H / 2, true}, std::tuple{W / 8, H / 3, true},
                                    std::tuple{W * 3 / 4, H / 2, false}, std::tuple{W * 7 / 8, H * 2 / 3, false}}) {
      const TRGB p = bmp.GetPixels_px24RGB(x, y);
      EXPECT_GT(red ? p.r : p.b, 200) << x << "," << y << " of " << W << "x" << H;
      EXPECT_LT(red ? p.b : p.r, 50) << x << "," << y;
      EXPECT_EQ(bmp.GetAlpha(x, y), 255) << x << "," << y;
    }
  }
}

TEST(Metafiles, RasteriseAtTheSizeTheImportRuleGives) {
  TempDir t;
  WriteFile(t / "a.wmf", Wmf());
  WriteFile(t / "a.emf", Emf());
  struct Case {
    const char* file;
    int w, h, ew, eh;
  } cases[] = {
      {"a.wmf", -1, -1, 192, 96}, {"a.wmf", 400, -1, 400, 200}, {"a.wmf", -1, 48, 96, 48}, {"a.wmf", 50, 70, 50, 70},
      {"a.emf", -1, -1, 200, 100}, {"a.emf", 400, -1, 400, 200}, {"a.emf", -1, 30, 60, 30},
  };
  for (const auto& c : cases) {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.ImportMetafile(t / c.file, c.w, c.h, true);
    ASSERT_FALSE(io.Aborting()) << c.file << ": " << io.ErrorText();
    EXPECT_EQ(bmp.GetWidth(), c.ew) << c.file << " " << c.w << "x" << c.h;
    EXPECT_EQ(bmp.GetHeight(), c.eh) << c.file << " " << c.w << "x" << c.h;
    EXPECT_EQ(io.Params().FileType, std::string(c.file) == "a.emf" ? iofEMF : iofWMF);
    const TRGB mid = bmp.GetPixels_px24RGB(bmp.GetWidth() / 2, bmp.GetHeight() / 2);
    EXPECT_GT(mid.r, 200) << c.file;
    EXPECT_LT(mid.g + mid.b, 60) << c.file;
    ASSERT_TRUE(bmp.GetHasAlphaChannel());
    EXPECT_EQ(bmp.GetAlpha(1, 1), 0) << c.file << ": undrawn corner is transparent";
    EXPECT_EQ(bmp.GetAlpha(bmp.GetWidth() / 2, bmp.GetHeight() / 2), 255);
  }
  // The longer side is held to MaxImageEMFSize.
  auto& gs = GlobalSettingsInstance();
  const int keep = gs.MaxImageEMFSize;
  gs.MaxImageEMFSize = 100;
  TPxBitmap small;
  TImageIO io(&small);
  io.ImportMetafile(t / "a.emf", -1, -1, false);
  gs.MaxImageEMFSize = keep;
  EXPECT_EQ(small.GetWidth(), 100);
  EXPECT_EQ(small.GetHeight(), 50);
  EXPECT_FALSE(small.GetHasAlphaChannel());
  int w, h;
  PxMetafileTargetSize(20000, 10000, -1, -1, 8000, w, h);
  EXPECT_EQ(w, 8000);
  EXPECT_EQ(h, 4000);
  PxMetafileTargetSize(1000, 500, 400, -1, 8000, w, h);
  EXPECT_EQ(h, 200);

  // Through the hub's generic loader, by extension and by content.
  TPxBitmap viaHub;
  TImageIO hub(&viaHub);
  hub.LoadFromFile(t / "a.emf");
  ASSERT_FALSE(hub.Aborting()) << hub.ErrorText();
  EXPECT_EQ(viaHub.GetWidth(), 200);
  hub.LoadFromFileAuto(t / "a.wmf");
  ASSERT_FALSE(hub.Aborting()) << hub.ErrorText();
  EXPECT_EQ(viaHub.GetWidth(), 192);

  // Damaged metafiles fail for that file.
  auto cut = Emf();
  cut.resize(100);
  WriteFile(t / "cut.emf", cut);
  TImageIO bad(&viaHub);
  bad.ImportMetafile(t / "cut.emf", -1, -1, true);
  auto zero = Wmf();
  Set16(zero.data() + 14, 0, false);  // no units per inch: no size
  WriteFile(t / "zero.wmf", zero);
  bad.ImportMetafile(t / "zero.wmf", -1, -1, true);
  EXPECT_TRUE(bad.Aborting());
}

}  // namespace
}  // namespace pav
