#pragma once
// Automatic enhancements of px24RGB images (another format is left unchanged): colour
// equalisation, multi-scale retinex with colour restoration and luminance adaptation.
#include "imagecore/container/bitmap.h"

namespace pav {

// Automatic colour equalisation worked out on a copy reduced to about SubsampledSize columns
// (every pixel against every other), then carried to the full image through the nearest copy
// values in the cell's rows +-1 and columns +-Neightbour. Slope in degrees, Cut in percent.
void PxAutoImageEnhance1(TPxBitmap& Bitmap, int SubsampledSize, int Slope, int Cut, int Neightbour);
// Multi-scale retinex with colour restoration over ScaleCount Gaussian surrounds up to ScaleHigh
// (ScaleCurve 0 low scales denser, 1 high scales denser, 2 uniform); the result is stretched to
// mean +- Variance standard deviations. Luminance works on the luminance only.
void PxAutoImageEnhance2(TPxBitmap& Bitmap, int ScaleCount, int ScaleCurve, double Variance, int ScaleHigh,
                         bool Luminance);
// Luminance adaptation against two recursive Gaussian surrounds, then output gamma and
// saturation (100 keeps it). A Gamma of 0 or below does nothing.
void PxAutoImageEnhance3(TPxBitmap& Bitmap, double Gamma, int Saturation);

}  // namespace pav
