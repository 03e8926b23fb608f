#pragma once
// Gaussian blur (separable, 16.16 fixed point, edge pixels repeated), sharpening, unsharp mask,
// automatic sharpening and motion blur.
#include <cstdint>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

// Weights for offsets -100..+100 of a Gaussian whose standard deviation is the radius.
struct TPxGaussKernel {
  int R = 1;                // largest offset with a non-zero integer weight, 1..100
  double Real[201] = {};    // exp(-(i / radius)^2 / 2) at index i + 100
  std::int32_t W[201] = {}; // Round(Real x 65536 / sum of Real)
  std::int32_t operator[](int i) const { return W[i + 100]; }
};
void PxGaussianKernel(TPxGaussKernel& Kernel, double Radius);

// Filters Count pixels of Source into Target (separate buffers): offsets past either end take the
// end pixel.
void PxGaussRow24(const TPxGaussKernel& Kernel, const TRGB* Source, TRGB* Target, int Count);
void PxGaussRow8(const TPxGaussKernel& Kernel, const std::uint8_t* Source, std::uint8_t* Target, int Count);

// Blurs a whole px8g or px24RGB image in place: rows, then columns. Other formats and a radius
// not above 0 leave it unchanged. Rows are split across the thread pool.
void PxGaussianBlur(TPxBitmap* Bitmap, void* Sender, const TPxProgressEvent& OnProgress, double Radius);
// Blurs columns x1..x2, rows y1..y2 (inclusive, clamped into the image) of a px8g image; the
// rectangle's own border pixels repeat outwards.
void PxBlurGrayRect(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, double Radius);

// Pushes each channel of px24RGB pixels in columns x1..x2-1, rows y1..y2-1 away from the mean of
// its (2 x (Neighbourhood div 2) + 1)^2 window without its own row and column:
// Trunc(v + (v - m) x Intensity / 10). A window that leaves no pixels keeps the pixel.
void PxSharpenBitmap(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, int Neighbourhood, int Intensity,
                     const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);
// The window mean of pixel (x, y) as used by PxSharpenBitmap; false when the window is empty.
bool PxSharpenAverage(TPxBitmap* Bitmap, int x, int y, int r, int& R, int& G, int& B);

// v + (v - blurred) x Amount (rounded half to even) where |2 (v - blurred)| >= Threshold x 255.
void PxUnsharpMaskBitmap(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, double Radius, double Amount,
                         double Threshold, const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

// Sharpen with neighbourhood 4 and a per-pixel intensity from the blurred Shen-Castan edge map:
// full Intensity on edges, none in flat areas.
void PxAutoSharpBitmap(TPxBitmap* Bitmap, int Intensity, double Rate, const TPxProgressEvent& OnProgress = {},
                       void* Sender = nullptr);
// One pixel of that rule, reading Source and writing Target.
void PxAutoSharpPixel(TPxBitmap* Source, TPxBitmap* Target, int x, int y, int Neighbourhood, int Intensity);

// One-sided Gaussian smear of px8g / px24RGB (and the alpha channel) along Angle degrees
// (0 = to the right, 90 = downwards). sigma < 1 does nothing.
void PxMotionBlurBitmap(TPxBitmap* Bitmap, int Radius, int Sigma, double Angle, const TPxProgressEvent& OnProgress = {},
                        void* Sender = nullptr);

}  // namespace pav
