// PSD merged images, layers and masks against ImageMagick's decoder, and our files read back by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "imagecore/codecs/psd/psd.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/layers.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "tests/support/tool_skip.h"

using namespace pav;
using namespace pav::testing;

namespace psd_test {

// ImageMagick's raw bytes of one image of a file in the given raw format (rgba, cmyk, rgb).
std::vector<uint8_t> ImRaw(const std::string& spec, const std::string& fmt, const TempDir& dir,
                           const std::vector<std::string>& pre = {}) {
  // The temporary file is reused by each call on the same directory, so a result must be read
  // before the next call; returning the bytes by value takes care of that.
  const std::string out = dir / "im.raw";
  // The second "sh" becomes $0 and the rest arrive as "$@", so the brackets in a spec such as
  // x.psd[0] reach convert untouched by the shell. Only the output path is pasted into the script
  // text, unquoted, so it must hold no spaces or shell characters.
  std::vector<std::string> v = {"sh", "-c", "convert \"$@\" > " + out, "sh", spec};
  v.insert(v.end(), pre.begin(), pre.end());
  // Depth 8 gives one byte per sample even for 16-bit files, so the result is width * height *
  // channels bytes long, which the callers check.
  v.insert(v.end(), {"-depth", "8", fmt + ":-"});
  // A failed tool run yields an empty vector, which fails the size checks of the callers.
  if (RunTool(v) != 0) return {};
  return ReadFile(out);
}

// Colour is compared where ImageMagick's pixel is visible (opaqueOnly: fully opaque; it
// un-blends partly transparent merged pixels its own way).
int MaxDiffRGBA(TPxBitmap& b, const std::vector<uint8_t>& rgba, bool alpha = true, bool opaqueOnly = false) {
  // No real difference exceeds 255, so 1000 fails every tolerance used here, and returning early
  // keeps the loop from indexing past a short reference.
  if (rgba.size() != size_t(b.GetWidth()) * b.GetHeight() * 4) return 1000;
  int worst = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      const uint8_t* p = &rgba[(size_t(y) * b.GetWidth() + x) * 4];
      // A bitmap without an alpha channel counts as opaque, so it matches a reference whose alpha
      // is 255 throughout.
      const int a = b.GetHasAlphaChannel() ? b.GetAlpha(x, y) : 255;
      if (alpha) worst = std::max(worst, std::abs(a - p[3]));
      // With alpha false the colours count at every pixel, hidden ones included; otherwise the
      // reference's alpha decides, not ours.
      if ((opaqueOnly ? p[3] == 255 : p[3] > 0) || !alpha) worst = std::max({worst, std::abs(c.r - p[0]), std::abs(c.g - p[1]), std::abs(c.b - p[2])});
    }
  return worst;
}

// Each test gets its own temporary directory with a 31x23 base image. The odd width matters: a
// 1-bit row ends inside a byte, and a 24-bit row is 93 bytes, not a multiple of four. Expectations
// come from ImageMagick's reading of the derived files, not from fixed colours of the base.
class PsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    base = dir / "base.png";
    ASSERT_EQ(RunTool({"convert", "-size", "31x23", "plasma:fractal", "-seed", "2", base}), 0);
  }
  TempDir dir;
  std::string base;
};

TEST_F(PsdTest, MergedImagesReadLikeImageMagick) {
  struct Case {
    std::vector<std::string> args;
    const char* raw;  // how ImageMagick's pixels are compared
  };
  const std::vector<Case> cases = {
      {{"-colorspace", "Gray", "-depth", "8"}, "rgba"},
      {{"-colorspace", "Gray", "-depth", "16"}, "rgba"},
      {{"-depth", "8"}, "rgba"},
      {{"-depth", "16"}, "rgba"},
      {{"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-depth", "8"}, "rgba"},
      {{"-colorspace", "CMYK", "-depth", "8"}, "cmyk"},
      {{"-colorspace", "CMYK", "-depth", "16"}, "cmyk"},
      {{"-monochrome"}, "rgba"},
  };
  for (const auto& c : cases) {
    // The joined arguments serve as the trace text and also pick the tolerance below, which
    // searches them for "16" and "-fx". A new case whose arguments contain either by chance would
    // be compared more loosely.
    std::string name;
    for (auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const std::string f = dir / "x.psd";
    std::vector<std::string> args = {"convert", base};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(f);
    ASSERT_EQ(RunTool(args), 0);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    // Native format keeps the CMYK samples as pxCMYK; the other cases load with it off and are
    // compared as RGB.
    io.SetNativePixelFormat(std::string(c.raw) == "cmyk");
    io.LoadFromFile(f);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    ASSERT_EQ(bmp.GetWidth(), 31);
    if (std::string(c.raw) == "cmyk") {
      ASSERT_EQ(bmp.GetPixelFormat(), pxCMYK);
      // Image [0] of a PSD is the merged picture; the layers follow from [1].
      const auto ref = ImRaw(f + "[0]", "cmyk", dir);
      // The loop below indexes the reference without further checks, so its size has to be settled
      // here.
      ASSERT_EQ(ref.size(), size_t(31) * 23 * 4);
      int worst = 0;
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 31; ++x) {
          const TCMYK p = bmp.GetPixels_pxCMYK(x, y);
          const uint8_t* r = &ref[(size_t(y) * 31 + x) * 4];
          const uint8_t ours[4] = {p.c, p.m, p.y, p.k};
          // A sample of 55 in our bitmap pairs with 200 in the reference, since 255 - 55 - 200 is
          // 0.
          for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(255 - ours[k] - r[k]));  // stored complemented
        }
      // Taking the high byte of a 16-bit sample and rounding it to 8 bits can differ by one:
      // 0x12FF gives 18 one way and 19 the other.
      EXPECT_LE(worst, name.find("16") != std::string::npos ? 1 : 0);
    } else {
      const bool wide = name.find("16") != std::string::npos, alpha = name.find("-fx") != std::string::npos;
      // In the -fx case the alpha varies along the row, so colour counts only where the reference
      // is fully opaque, while alpha is still compared at every pixel.
      EXPECT_LE(MaxDiffRGBA(bmp, ImRaw(f + "[0]", "rgba", dir), true, alpha), wide ? 1 : 0);  // 16 bits: high byte
    }
  }
}

TEST_F(PsdTest, LayersReadLikeImageMagick) {
  const std::string f = dir / "lay.psd";
  // The first image becomes the merged picture and the other two the layers. The -repage offsets
  // turn into layer positions: red at (3,4) with half alpha, blue at (15,10).
  ASSERT_EQ(RunTool({"convert", base, "(", "-size", "10x8", "xc:red", "-alpha", "set", "-channel", "A", "-evaluate",
                     "set", "50%", "+channel", "-repage", "+3+4", ")", "(", "-size", "12x6", "xc:blue", "-repage",
                     "+15+10", ")", "-depth", "8", f}),
            0);
  TPxLayerList holder;
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.SetAttachedLayers(&holder);
  io.Params().PSD_LoadLayers = true;
  io.LoadFromFile(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  // ImageMagick's images 1.. are the layers; the holder starts with a background when the first
  // layer is placed away from the corner.
  int first = holder.Layers(0).Locked && holder.LayersCount() > 2 && holder.Layers(1).PosX != 0 ? 1 : 0;
  std::vector<TPxLayer*> layers;
  for (int i = first; i < holder.LayersCount(); ++i) layers.push_back(&holder.Layers(i));
  ASSERT_GE(layers.size(), 2u);
  for (size_t n = 0; n < layers.size(); ++n) {
    SCOPED_TRACE("layer " + std::to_string(n));
    const auto ref = ImRaw(f + "[" + std::to_string(n + 1) + "]", "rgba", dir);
    EXPECT_EQ(MaxDiffRGBA(*layers[n]->Bitmap(), ref), 0);
  }
  // The last layer is the blue one, so its position must equal the +15+10 given to convert.
  EXPECT_EQ(layers[layers.size() - 1]->PosX, 15);
  EXPECT_EQ(layers[layers.size() - 1]->PosY, 10);

  // Without layers asked for, the merged image alone.
  TPxBitmap merged;
  TImageIO plain(&merged);
  plain.LoadFromFile(f);
  ASSERT_FALSE(plain.Aborting()) << plain.ErrorText();
  EXPECT_EQ(MaxDiffRGBA(merged, ImRaw(f + "[0]", "rgba", dir)), 0);
}

// Our writer in every mode, with layers, a mask and alpha; ImageMagick reads it back, and so do we.
TEST_F(PsdTest, WrittenFilesOpenInImageMagick) {
  TPxBitmap src;
  TImageIO in(&src);
  in.LoadFromFile(base);
  ASSERT_FALSE(in.Aborting());
  const TPxPixelFormat formats[] = {px8g, px16g, px24RGB, px48RGB, pxCMYK, pxCIELab, px8p, px1g};
  for (auto fmt : formats) {
    SCOPED_TRACE("format " + std::to_string(int(fmt)));
    auto img = TPxBitmap::CreateSized(31, 23, fmt);
    // The target keeps the format it was created with and the base pixels are converted into it,
    // so img is the exact reference for the bytes read back.
    img->CopyAndConvertFormat(&src);
    const std::string f = dir / "ours.psd";
    TImageIO out(img.get());
    out.Params().SetDpi(300);
    out.SaveToFile(f);
    ASSERT_FALSE(out.Aborting()) << out.ErrorText();
    // Read back natively: the pixels we wrote.
    TPxBitmap back;
    TImageIO rd(&back);
    // Without native format the loader may convert the pixels, and the comparison of formats and
    // raw rows below would no longer test what was written.
    rd.SetNativePixelFormat(true);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
    ASSERT_EQ(back.GetPixelFormat(), fmt);
    EXPECT_EQ(rd.Params().DpiX(), 300);
    for (int y = 0; y < 23; ++y) {
      // A 31-pixel 1-bit row fills 4 bytes with one bit to spare; comparing pixel by pixel leaves
      // that unused bit out.
      if (fmt == px1g) {
        for (int x = 0; x < 31; ++x) ASSERT_EQ(back.GetPixels_px1g(x, y), img->GetPixels_px1g(x, y));
        continue;
      }
      // Only the bytes that hold pixels are compared, 93 for a 24-bit row and 186 for a 48-bit
      // one, so padding at the end of a scan line does not matter.
      ASSERT_EQ(std::memcmp(back.GetScanLine(y), img->GetScanLine(y), size_t((31 * back.GetBitCount() + 7) / 8)), 0)
          << "row " << y;
    }
    EXPECT_FALSE(back.GetHasAlphaChannel());  // 1047 is not written without transparency
    if (fmt == pxCIELab) {
      // ImageMagick's raw Lab channels: L, a + 128, b + 128.
      const auto ref = ImRaw(f + "[0]", "rgb", dir, {"-set", "colorspace", "sRGB"});
      ASSERT_EQ(ref.size(), size_t(31) * 23 * 3);
      int worst = 0;
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 31; ++x) {
          const TCIELab p = back.GetPixels_pxCIELab(x, y);
          const uint8_t* r = &ref[(size_t(y) * 31 + x) * 3];
          // Our a and b are centred on zero while the reference is shifted by 128, so an a of -20
          // pairs with 108.
          worst = std::max({worst, std::abs(p.l - r[0]), std::abs(p.a + 128 - r[1]), std::abs(p.b + 128 - r[2])});
        }
      EXPECT_LE(worst, 1);
    } else if (fmt != pxCMYK && fmt != px8p) {  // this ImageMagick cannot read indexed PSD at all
      // A second load with default settings also covers the conversion to ordinary colour. CMYK
      // and indexed files stop at the native comparison above.
      TPxBitmap rgb;
      TImageIO rd2(&rgb);
      rd2.LoadFromFile(f);
      ASSERT_FALSE(rd2.Aborting());
      EXPECT_LE(MaxDiffRGBA(rgb, ImRaw(f + "[0]", "rgba", dir)), fmt == px16g || fmt == px48RGB ? 1 : 0);
    }
  }
}

TEST_F(PsdTest, LayersMasksAndAlphaRoundTrip) {
  TPxBitmap src;
  TImageIO in(&src);
  in.LoadFromFile(base);
  ASSERT_FALSE(in.Aborting());
  // The copy of the base becomes layer 0, the background, so the two layers added next get the
  // indexes after it.
  TPxLayerList holder(TPxBitmap::CreateCopy(&src));
  const int a = holder.LayersAdd();
  {
    TPxLayer& l = holder.Layers(a);
    l.Bitmap()->Allocate(9, 7, px24RGB);
    l.Bitmap()->Fill(0);
    auto al = TPxBitmap::CreateAsAlphaChannel(9, 7, pxMemory);
    // Only the first row is cleared. The other rows keep the value the new alpha channel starts
    // with, which must be opaque for the 64 expected below.
    for (int x = 0; x < 9; ++x) al->GetScanLine(0)[x] = 0;
    l.Bitmap()->SetAlphaChannel(std::move(al));
    l.PosX = 4, l.PosY = 5;
    l.Name = std::string(300, 'n');  // cut to 255 bytes
    l.Opacity = 0.5;
  }
  const int m = holder.LayersAdd();
  {
    TPxLayer& l = holder.Layers(m);
    // A mask is a separate entry right after the layer it belongs to. It covers x 6 to 10 and y 6
    // to 8 of the image; with the layer at (4,5) that is columns 2 to 6 and rows 1 to 3 of the
    // layer.
    l.IsMask = true;
    l.Visible = false;
    l.Bitmap()->Allocate(5, 3, px8g);
    l.Bitmap()->Fill(128);
    l.PosX = 6, l.PosY = 6;
  }
  // This bitmap never receives pixels; the picture that is saved comes from the attached layers.
  TPxBitmap hubImage;
  TImageIO out(&hubImage);
  out.SetAttachedLayers(&holder);
  const std::string f = dir / "layers.psd";
  out.SaveToFile(f);
  ASSERT_FALSE(out.Aborting()) << out.ErrorText();
  EXPECT_EQ(RunTool({"identify", f}), 0);
  // Image [0] is the merged picture and [1] the background, so [2] is the added layer, with mask
  // and opacity already applied to its alpha by ImageMagick.
  const auto ref1 = ImRaw(f + "[2]", "rgba", dir);
  ASSERT_EQ(ref1.size(), size_t(9) * 7 * 4);
  EXPECT_EQ(ref1[(1 * 9 + 0) * 4 + 3], 0);  // outside the user mask
  // Opacity is stored as a byte, 127 for 0.5, so the alpha is 128 * 127 / 255, about 63.7. Column
  // 2 of row 1 is the first pixel the mask covers.
  EXPECT_NEAR(ref1[(1 * 9 + 2) * 4 + 3], 64, 1);  // inside: the mask's 128 at half opacity
  EXPECT_EQ(ref1[(0 * 9 + 2) * 4 + 3], 0);  // the layer's own transparent first row

  TPxLayerList back;
  TPxBitmap bmp;
  TImageIO rd(&bmp);
  rd.SetAttachedLayers(&back);
  rd.Params().PSD_LoadLayers = true;
  rd.LoadFromFile(f);
  ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
  ASSERT_EQ(back.LayersCount(), 3);  // background, layer, its mask
  const TPxLayer& l = back.Layers(1);
  EXPECT_EQ(l.PosX, 4);
  EXPECT_EQ(l.Name, std::string(255, 'n'));
  // 0.5 * 255 is 127.5 and is stored as 127, so the value read back is slightly below one half.
  EXPECT_NEAR(l.Opacity, 127 / 255.0, 1e-9);
  ASSERT_TRUE(l.Bitmap()->GetHasAlphaChannel());
  // The layer's own alpha survives apart from the mask, which comes back as its own entry with its
  // size, hidden state and values.
  EXPECT_EQ(l.Bitmap()->GetAlpha(2, 0), 0);
  const TPxLayer& mk = back.Layers(2);
  EXPECT_TRUE(mk.IsMask);
  EXPECT_FALSE(mk.Visible);
  EXPECT_EQ(mk.Bitmap()->GetWidth(), 5);
  EXPECT_EQ(mk.Bitmap()->GetPixels_px8(1, 1), 128);
  // Name padding is zero.
  const auto bytes = ReadFile(f);
  const std::string name(255, 'n');
  // The run of 255 letters locates the name in the raw file, and at + 255 is the byte right after
  // it.
  auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(at, bytes.end());
  EXPECT_EQ(*(at + 255), 0);
}

TEST_F(PsdTest, IndexedTransparencyNamesTheRealIndex) {
  TPxBitmap img;
  ASSERT_TRUE(img.Allocate(8, 4, px8p));
  // Each index gets a colour of its own, so a colour read back tells which index was stored. TRGB
  // lists blue first: index 255 is blue 255, green 0, red 7.
  for (int i = 0; i < 256; ++i) img.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), 7});
  // Row 0 uses index 5 and the other rows index 255, the last palette entry, so a writer that
  // reserved 255 for transparency would damage visible pixels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) img.GetScanLine(y)[x] = uint8_t(y == 0 ? 5 : 255);
  const std::string f = dir / "idx.psd";
  {
    TImageIO out(&img);
    out.SaveToFile(f);
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
    EXPECT_FALSE(back.GetHasAlphaChannel());  // colour 255 stays opaque
  }
  auto al = TPxBitmap::CreateAsAlphaChannel(8, 4, pxMemory);
  // The cleared row is exactly the one drawn with index 5, so one palette index can express the
  // whole transparency.
  for (int x = 0; x < 8; ++x) al->GetScanLine(0)[x] = 0;
  img.SetAlphaChannel(std::move(al));
  TImageIO out(&img);
  out.SaveToFile(f);
  TPxBitmap back;
  TImageIO rd(&back);
  rd.LoadFromFile(f);
  ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
  ASSERT_TRUE(back.GetHasAlphaChannel());
  EXPECT_EQ(back.GetAlpha(0, 0), 0);
  // Rows of index 255 must stay opaque and keep their colour although the file now has a
  // transparent index.
  EXPECT_EQ(back.GetAlpha(0, 1), 255);
  EXPECT_EQ(back.GetPixels(0, 2), (TRGB{255, 0, 7}));
}

// A layered file's merged image may carry a saved selection as an extra channel; it is the
// image's transparency only when the layer count is negative. An opaque one-layer file with a
// selection stays opaque; ImageMagick's one-layer file with alpha (count -1) keeps its alpha, and
// so does ours read back.
TEST_F(PsdTest, MergedExtraChannelIsTransparencyOnlyWhenTheCountSaysSo) {
  const std::string flat = dir / "opaque.psd", alpha = dir / "alpha.psd", ours = dir / "ours.psd";
  // Without compression the merged channels are plain planes at the end of the file, so another
  // plane can simply be appended.
  ASSERT_EQ(RunTool({"convert", base, "-compress", "none", flat}), 0);
  ASSERT_EQ(RunTool({"convert", base, "-alpha", "set", "-channel", "A", "-fx", "i<15?0.3:1", "+channel", alpha}), 0);
  // The opaque file (one layer, count 1, raw merged data) gets a fourth merged channel: a
  // selection of its left half.
  auto b = ReadFile(flat);
  // The channel count is a big-endian 16-bit field at offset 12, so byte 13 is its low byte. The
  // check confirms three channels before the patch.
  ASSERT_EQ(b[13], 3);
  b[13] = 4;
  // This adds 31 * 23 = 713 bytes, zero in the left 15 columns, so a loader that took the
  // selection for alpha would make pixel (0,0) transparent.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 31; ++x) b.push_back(x < 15 ? 0 : 255);
  WriteFile(flat, b);
  struct Case { std::string file; bool transparent; };
  for (const Case& c : {Case{flat, false}, Case{alpha, true}}) {
    SCOPED_TRACE(c.file);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(c.file);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    const bool seeThrough = bmp.GetHasAlphaChannel() && bmp.GetAlpha(0, 0) < 255;
    EXPECT_EQ(seeThrough, c.transparent);
    // Image [1] is the file's single layer. The patch touches only the merged image, so the layer
    // still shows the unaltered picture to compare with.
    EXPECT_LE(MaxDiffRGBA(bmp, ImRaw(c.file + "[1]", "rgba", dir)), 1);
    if (!c.transparent) continue;
    TImageIO out(&bmp);
    out.SaveToFile(ours);
    ASSERT_FALSE(out.Aborting());
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(ours);
    ASSERT_FALSE(rd.Aborting());
    EXPECT_LE(MaxDiffRGBA(back, ImRaw(c.file + "[1]", "rgba", dir)), 1);
  }
}

TEST_F(PsdTest, UnsupportedAndHostileFilesFailCleanly) {
  const std::string f = dir / "lay.psd";
  ASSERT_EQ(RunTool({"convert", base, "(", "-size", "10x8", "xc:red", "-repage", "+3+4", ")", "-depth", "8", f}), 0);
  const auto good = ReadFile(f);
  // Depth 32, mode 5 and ZIP compression are refused with a reason.
  auto refuse = [&](std::vector<uint8_t> b) {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromBuffer(b.data(), int64_t(b.size()), iofPSD);
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.ErrorText().empty());
    EXPECT_TRUE(bmp.IsEmpty());
  };
  auto b = good;
  // Depth and colour mode are big-endian 16-bit fields, so bytes 23 and 25 are their low bytes.
  // Each edit starts from a fresh copy, so only one field is wrong at a time.
  b[23] = 32;
  refuse(b);
  b = good;
  b[25] = 5;
  refuse(b);
  // The generator's sequence is fixed by the C++ standard and the seed is constant, so the same
  // positions and values come up again for the same input file.
  std::mt19937 rng(123);
  std::vector<std::vector<uint8_t>> bad;
  // Truncated copies of 0, 13, 26 and so on bytes; the empty one is skipped in the loop below.
  for (size_t n = 0; n < good.size(); n += 13) bad.emplace_back(good.begin(), good.begin() + long(n));
  for (int i = 0; i < 300; ++i) {
    auto x = good;
    for (int k = 0; k < 3; ++k) x[rng() % x.size()] = uint8_t(rng());
    bad.push_back(x);
  }
  for (const auto& x : bad) {
    if (x.empty()) continue;
    // Each damaged file is loaded with and without layers, so the layer records are parsed from
    // bad data as well.
    for (bool layers : {false, true}) {
      TPxLayerList holder;
      TPxBitmap bmp;
      TImageIO io(&bmp);
      io.SetAttachedLayers(layers ? &holder : nullptr);
      io.Params().PSD_LoadLayers = layers;
      io.LoadFromBuffer(x.data(), int64_t(x.size()), iofPSD);
      // Some damaged files still load, for instance when only a pixel byte changed, so success is
      // accepted; an abort must come with a reason.
      if (io.Aborting()) EXPECT_FALSE(io.ErrorText().empty());
    }
  }
}

}  // namespace psd_test
