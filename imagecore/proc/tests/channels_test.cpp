/*
 * Checks channel operations: the negative in a range of pixel formats, reordering channels by a
 * text, extracting RGB and HSV channels as grey images, and the low-level invert helpers. Negative
 * and reordering work in place, so the tests compare with a copy or known values, while extraction
 * delivers separate bitmaps and leaves the source usable for the next call.
 */
#include "imagecore/proc/channels.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imagecore/container/color.h"
#include "imagecore/proc/color_models.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/proc_test_util.h"

namespace pav {
namespace channels_test {

class ChannelsTest : public proctest::ProcTest {};

// A 7 x 3 image of the format with varied samples, written through its raw bytes.
std::unique_ptr<TPxBitmap> Varied(TPxPixelFormat f) {
  auto b = TPxBitmap::CreateSized(7, 3, f);
  for (int y = 0; y < 3; ++y) {
    std::uint8_t* r = b->GetScanLine(y);
    for (std::int64_t i = 0; i < b->GetRowLen(); ++i) r[i] = static_cast<std::uint8_t>(i * 37 + y * 11 + 5);
    // Arbitrary bytes read as floats could be NaN or huge, so this format gets real values
    // instead, from 0 up to (6 + 14) / 20 = 1.
    if (f == px32f)
      for (int x = 0; x < 7; ++x) reinterpret_cast<float*>(r)[x] = (x + y * 7) / 20.0f;
  }
  if (f == px8p)
    for (int i = 0; i < 256; ++i) b->SetPalette(i, PxCreateRGB(i, 255 - i, i / 2));
  return b;
}

TEST_F(ChannelsTest, NegativeInEveryPixelFormat) {
  // The loop relies on the enum values from px1g to px32RGB being contiguous; a format added
  // between them is tested through the default case.
  for (int fi = px1g; fi <= px32RGB; ++fi) {
    const auto f = static_cast<TPxPixelFormat>(fi);
    auto img = Varied(f);
    auto orig = TPxBitmap::CreateCopy(img.get());
    TImageProc proc(img.get());
    proc.Negative();
    ASSERT_EQ(img->GetPixelFormat(), f);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) {
        const TRGB o = orig->GetPixels(x, y), n = img->GetPixels(x, y);
        switch (f) {
          // Deep formats are compared at their own width, because the 8-bit view of GetPixels
          // could hide an error in the low byte.
          case px16g:
            EXPECT_EQ(img->GetPixels_px16g(x, y), 65535 - orig->GetPixels_px16g(x, y));
            break;
          case px48RGB: {
            const TRGB48 a = orig->GetPixels_px48RGB(x, y), b = img->GetPixels_px48RGB(x, y);
            EXPECT_EQ(b, PxCreateRGB48(65535 - a.r, 65535 - a.g, 65535 - a.b));
            break;
          }
          case px32f:
            EXPECT_FLOAT_EQ(img->GetPixels_px32f(x, y), 1.0f - orig->GetPixels_px32f(x, y));
            break;
          case pxCMYK:
          case pxCIELab:
            // Through RGB: within the round trip of the colour conversion.
            EXPECT_NEAR(n.r, 255 - o.r, 12) << fi;
            EXPECT_NEAR(n.g, 255 - o.g, 12) << fi;
            EXPECT_NEAR(n.b, 255 - o.b, 12) << fi;
            break;
          case px32RGB:
            EXPECT_EQ(img->GetPixels_px32RGB(x, y).a, orig->GetPixels_px32RGB(x, y).a);
            [[fallthrough]];
          default:
            EXPECT_EQ(n, (TRGB{std::uint8_t(255 - o.b), std::uint8_t(255 - o.g), std::uint8_t(255 - o.r)})) << fi;
        }
      }
    if (f == px8p) {  // the palette changes, the indexes do not
      EXPECT_EQ(std::memcmp(img->GetScanLine(1), orig->GetScanLine(1), 7), 0);
    }
    // A second negative restores integers because 65535 - (65535 - v) is v. In float, 1 - (1 - v)
    // can round, and CMYK and CIELab lose a little on the way through RGB.
    if (f != pxCMYK && f != pxCIELab && f != px32f) {  // integer formats come back exactly
      proc.Negative();
      EXPECT_EQ(proctest::Checksum(img.get()), proctest::Checksum(orig.get())) << fi;
    }
  }
}

TEST_F(ChannelsTest, ReorderChannels) {
  auto img = TPxBitmap::CreateSized(2, 1, px24RGB);
  img->SetPixels_px24RGB(0, 0, PxCreateRGB(10, 20, 30));
  img->SetPixels_px24RGB(1, 0, PxCreateRGB(40, 50, 60));
  // The letters name the sources for blue, green and red in that order, so BGR changes nothing and
  // RGB swaps red and blue. Lower case works and 0 clears a channel: rg0 turns (10, 20, 30) into
  // (0, 20, 10). An unknown letter or a text that is too short leaves the image alone.
  struct Case {
    const char* text;
    TRGB expect;  // of pixel 0
  } cases[] = {
      {"BGR", PxCreateRGB(10, 20, 30)}, {"RGB", PxCreateRGB(30, 20, 10)}, {"rg0", PxCreateRGB(0, 20, 10)},
      {"GGG", PxCreateRGB(20, 20, 20)}, {"RX0", PxCreateRGB(10, 20, 30)}, {"RG", PxCreateRGB(10, 20, 30)},
  };
  for (const auto& k : cases) {
    auto w = TPxBitmap::CreateCopy(img.get());
    TImageProc(w.get()).DisposeChannels(k.text);
    EXPECT_EQ(w->GetPixels_px24RGB(0, 0), k.expect) << k.text;
  }
  auto wide = TPxBitmap::CreateSized(1, 1, px48RGB);
  wide->SetPixels_px48RGB(0, 0, PxCreateRGB48(1000, 2000, 3000));
  PxReorderChannels(wide.get(), "RGB");
  EXPECT_EQ(wide->GetPixels_px48RGB(0, 0), PxCreateRGB48(3000, 2000, 1000));
  PxReorderChannels(wide.get(), "RG0");  // blue takes red, red becomes 0
  EXPECT_EQ(wide->GetPixels_px48RGB(0, 0), PxCreateRGB48(0, 2000, 3000));
}

TEST_F(ChannelsTest, ChannelExtraction) {
  auto img = TPxBitmap::CreateSized(3, 1, px24RGB);
  img->SetPixels_px24RGB(0, 0, PxCreateRGB(255, 0, 0));
  img->SetPixels_px24RGB(1, 0, PxCreateRGB(0, 255, 0));
  img->SetPixels_px24RGB(2, 0, PxCreateRGB(10, 20, 30));
  TImageProc proc(img.get());
  auto red = proc.GetRGBChannel(7);  // above 2 counts as red
  ASSERT_TRUE(red);
  EXPECT_EQ(red->GetPixels_px24RGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(red->GetPixels_px24RGB(2, 0), (TRGB{10, 10, 10}));
  auto blue = proc.GetRGBChannel(0);
  EXPECT_EQ(blue->GetPixels_px24RGB(2, 0), (TRGB{30, 30, 30}));
  auto hue = proc.GetHSVChannel(0);
  EXPECT_EQ(hue->GetPixels_px24RGB(0, 0).r, 0);
  EXPECT_EQ(hue->GetPixels_px24RGB(1, 0).r, 85);  // Trunc(120 / 359 x 255)
  auto val = proc.GetHSVChannel(2);
  EXPECT_EQ(val->GetPixels_px24RGB(0, 0).r, 255);
  // The calls that deliver all channels at once fill bitmaps owned by the caller and must agree
  // with the single-channel results above.
  TPxBitmap r, g, b, h, s, v;
  proc.GetRGBChannelAll(&r, &g, &b);
  EXPECT_EQ(g.GetPixels_px24RGB(1, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.GetPixels_px24RGB(2, 0), (TRGB{30, 30, 30}));
  proc.GetHSVChannelAll(&h, &s, &v);
  EXPECT_EQ(s.GetPixels_px24RGB(0, 0).r, 255);
  EXPECT_EQ(h.GetPixels_px24RGB(1, 0).r, 85);
  // HSV model anchors.
  int H, S, V;
  PxRGBToHSV(PxCreateRGB(128, 128, 128), H, S, V);
  EXPECT_EQ(H, 0);
  EXPECT_EQ(S, 0);
  EXPECT_EQ(V, 50);
  TRGB c;
  // Hue 360 wraps to 0, and 99 is the top of the saturation and value scales, so this is pure red.
  PxHSVToRGB(c, 360, 99, 99);
  EXPECT_EQ(c, PxCreateRGB(255, 0, 0));
}

TEST_F(ChannelsTest, InvertHelpers) {
  std::uint8_t b[3] = {0, 0x0F, 0xFF};
  PxInvertBytes(b, 3);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0xF0);
  EXPECT_EQ(b[2], 0);
  // Ten pixels need a second byte per row, so pixel 9 of the last row shows that the inversion
  // reaches past the first byte and the first row.
  auto bw = TPxBitmap::CreateSized(10, 2, px1g);
  bw->Fill(0);
  PxInvertBitmap16(bw.get());
  EXPECT_TRUE(bw->GetPixels_px1g(9, 1));
}

}  // namespace channels_test
}  // namespace pav
