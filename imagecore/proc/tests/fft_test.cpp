/*
 * Checks the Fourier transform of images: grid sizes, the forward transform against a plain DFT,
 * the way back to a bitmap, and edits of the spectrum. BuildFT centres the image on a square grid
 * of side N = FFTN and must succeed before there are coefficients to read; the filters then change
 * these in place, and BuildBitmap stretches the result to 0..255. The zero frequency sits at (N/2,
 * N/2), so the tests look for the mean there.
 */
#include "imagecore/proc/fft.h"

#include <gtest/gtest.h>

#include <complex>

#include "imagecore/proc/tests/proc_fixture.h"

namespace pav {
namespace fft_test {

TEST(FourierTransform, GridSizes) {
  EXPECT_EQ(TPxFtImage::CalcFFTImageSize(256, 100), 256);
  EXPECT_EQ(TPxFtImage::CalcFFTImageSize(257, 1), 512);
  EXPECT_EQ(TPxFtImage::CalcFFTImageSize(1, 1), 1);
  int w, h;
  TPxFtImage::CalcSuitableSourceSize(600, 300, w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(200, 100));
  // The aspect ratio is kept: 128 * 60 / 90 is 85.3, giving 85.
  TPxFtImage::CalcSuitableSourceSize(90, 60, w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(128, 85));
  TPxFtImage::CalcSuitableSourceSize(60, 90, w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(85, 128));

  auto img = testing::Noise(300, 200, 1);
  TPxFtImage ft;
  ASSERT_TRUE(ft.BuildFT(*img, pxitGrayscale));
  EXPECT_EQ(ft.FFTN, 512);
  // The image is centred on the grid: (512 - 300) / 2 = 106 and (512 - 200) / 2 = 156.
  EXPECT_EQ(std::make_pair(ft.fOX, ft.fOY), std::make_pair(106, 156));
  TPxBitmap grey(4, 4, px8g);
  // A failed build also discards the type of the transform held from the call before.
  EXPECT_FALSE(ft.BuildFT(grey, pxitRGB));
  EXPECT_EQ(ft.fImageType, pxitUnknown);
}

// The transform of each channel against a direct DFT in double precision of the same centred,
// normalised input: X(u, v) = 1/N sum x(m, n) (-1)^(m+n) e^(-2 pi i (um + vn) / N).
TEST(FourierTransform, MatchesDirectDft) {
  // The direct sum costs N^4 = 1,048,576 terms per channel, so the grid is kept small. Odd sides
  // leave uneven borders, which is why the input below is placed by fOX and fOY.
  const int w = 29, h = 21, N = 32;
  auto img = testing::Noise(w, h, 7);
  TPxFtImage ft;
  ASSERT_TRUE(ft.BuildFT(*img, pxitRGB));
  ASSERT_EQ(ft.FFTN, N);
  for (int ch = 0; ch < 3; ++ch) {
    std::vector<double> x(N * N, 0.0);
    // Starting at 1 keeps the division below defined for a wholly black channel.
    double mx = 1;
    for (int y = 0; y < h; ++y)
      for (int xx = 0; xx < w; ++xx) {
        const TRGB c = img->GetPixels_px24RGB(xx, y);
        const double v = ch == 0 ? c.r : ch == 1 ? c.g : c.b;
        x[(y + ft.fOY) * N + xx + ft.fOX] = v;
        mx = std::max(mx, v);
      }
    double worst = 0, peak = 0;
    for (int v = 0; v < N; ++v)
      for (int u = 0; u < N; ++u) {
        std::complex<double> s = 0;
        for (int n = 0; n < N; ++n)
          for (int m = 0; m < N; ++m) {
            // The checkerboard of signs shifts the zero frequency from (0, 0) to (16, 16).
            const double val = x[n * N + m] / mx * (((m + n) & 1) ? -1 : 1);
            s += val * std::polar(1.0, -2 * M_PI * (double(u) * m + double(v) * n) / N);
          }
        s /= N;
        const TPxComplexColor cc = ft.GetComplexImage(u, v);
        const float* re = ch == 0 ? cc.real_Red : ch == 1 ? cc.real_Green : cc.real_Blue;
        const float* im = ch == 0 ? cc.imag_Red : ch == 1 ? cc.imag_Green : cc.imag_Blue;
        ASSERT_TRUE(re && im);
        worst = std::max(worst, std::abs(std::complex<double>(*re, *im) - s));
        peak = std::max(peak, std::abs(s));
      }
    EXPECT_LT(worst, 1e-4) << "channel " << ch;
    EXPECT_GT(peak, 1.0);  // the mean sits at the centre and is large
  }
  // Pointers are null for a channel that wasn't built and for a position off the grid, so they
  // need a check before use.
  EXPECT_EQ(ft.GetComplexImage(0, 0).real_gray, nullptr);
  EXPECT_EQ(ft.GetComplexImage(N, 0).real_Red, nullptr);
}

TEST(FourierTransform, BackTransformStretchesEachChannel) {
  // Every channel holds 0 (the border) and 255, so the stretch is the identity.
  auto img = testing::Noise(40, 24, 3);
  // Without these two pixels, a channel that peaked at 240 would come back with that peak at 255,
  // 15 levels off.
  for (int x = 0; x < 2; ++x) img->SetPixels_px24RGB(x, 0, PxCreateRGB(x ? 255 : 0, x ? 255 : 0, x ? 255 : 0));
  TPxFtImage ft;
  ASSERT_TRUE(ft.BuildFT(*img, pxitRGB));
  TPxBitmap back;
  ft.BuildBitmap(back);
  ASSERT_EQ(back.GetWidth(), 40);
  ASSERT_EQ(back.GetHeight(), 24);
  const auto a = testing::RGBBytes(*img), b = testing::RGBBytes(back);
  EXPECT_LE(testing::MaxDiff(a, b), 1);

  // A copy transforms back the same way.
  TPxFtImage copy;
  copy.Assign(ft);
  TPxBitmap back2;
  copy.BuildBitmap(back2);
  EXPECT_TRUE(testing::SamePixels(back, back2));

  TPxBitmap spec;
  ft.GetFTImage(spec);
  ASSERT_EQ(spec.GetWidth(), 64);
  // The brightest spot of the log spectrum is the centre (the mean).
  EXPECT_EQ(spec.GetPixels_px24RGB(32, 32), PxCreateRGB(255, 255, 255));
}

TEST(FourierTransform, HighAndLowPass) {
  auto img = testing::Noise(32, 32, 4);
  TPxFtImage ft;
  ASSERT_TRUE(ft.BuildFT(*img, pxitGrayscale));
  const float centre = *ft.GetComplexImage(16, 16).real_gray;
  const float beside = *ft.GetComplexImage(17, 16).real_gray;
  EXPECT_NE(centre, 0);
  TPxFtImage hi;
  // Assign has to copy the coefficients, as ft serves as the unchanged reference for the filters
  // below.
  hi.Assign(ft);
  hi.HiPass(0);  // only the mean goes
  EXPECT_EQ(*hi.GetComplexImage(16, 16).real_gray, 0);
  EXPECT_EQ(*hi.GetComplexImage(17, 16).real_gray, beside);
  TPxBitmap back;
  hi.BuildBitmap(back);  // stretched again to 0..255
  int lo = 255, top = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) lo = std::min<int>(lo, back.GetPixels_px24RGB(x, y).r), top = std::max<int>(top, back.GetPixels_px24RGB(x, y).r);
  EXPECT_LE(lo, 1);
  EXPECT_GE(top, 254);

  TPxFtImage low;
  low.Assign(ft);
  low.LoPass(0);  // only the mean stays: a flat plane, which has no range to stretch
  EXPECT_EQ(*low.GetComplexImage(16, 16).real_gray, centre);
  EXPECT_EQ(*low.GetComplexImage(17, 16).real_gray, 0);
  low.BuildBitmap(back);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(back.GetPixels_px24RGB(x, y), PxCreateRGB(0, 0, 0));

  TPxFtImage zone;
  zone.Assign(ft);
  // Covers u from 15 to 18 and v from 15 to 17, so (19, 17) lies just outside.
  zone.ClearZone(18, 17, 15, 15, 0.5f, -1);  // corners in any order, inclusive
  EXPECT_EQ(*zone.GetComplexImage(15, 15).real_gray, 0.5f);
  EXPECT_EQ(*zone.GetComplexImage(18, 17).imag_gray, -1);
  EXPECT_EQ(*zone.GetComplexImage(19, 17).real_gray, *ft.GetComplexImage(19, 17).real_gray);

  // Mask form: only the non-zero mask pixels change.
  TPxFtImage masked;
  masked.Assign(ft);
  TPxMask mask;
  mask.AllocateBits(64, 64, 8);
  mask.Fill(0);
  // 200 and 1 must have the same effect: a mask value is tested against zero, not used as a
  // weight.
  mask.SetPixel(3, 4, 200);
  mask.SetPixel(10, 4, 1);
  masked.ClearZone(mask, 2, 3);
  EXPECT_EQ(*masked.GetComplexImage(3, 4).real_gray, 2);
  EXPECT_EQ(*masked.GetComplexImage(10, 4).imag_gray, 3);
  EXPECT_EQ(*masked.GetComplexImage(5, 4).real_gray, *ft.GetComplexImage(5, 4).real_gray);
  EXPECT_EQ(*masked.GetComplexImage(3, 5).real_gray, *ft.GetComplexImage(3, 5).real_gray);
}

TEST(FourierTransform, SameResultWithOneAndEightWorkers) {
  auto img = testing::Noise(100, 70, 8);
  auto run = [&](int workers) {
    // The worker count outlives this call, so it is put back for later tests.
    const int saved = PxGetRowWorkers();
    PxSetRowWorkers(workers);
    auto out = TPxBitmap::CreateCopy(img.get());
    PxFTClearZone(*out, 60, 60, 70, 70, false);
    PxSetRowWorkers(saved);
    return out;
  };
  auto one = run(1), eight = run(8);
  EXPECT_TRUE(testing::SamePixels(*one, *eight));
  // Guards against a call that does nothing, which would also pass the comparison above.
  EXPECT_FALSE(testing::SamePixels(*one, *img));
}

}  // namespace fft_test
}  // namespace pav
