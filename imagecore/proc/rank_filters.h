#pragma once
// Neighbourhood operations that pick or count pixels: isolated-pixel removal, grey-level
// morphology, the k-fill noise filter, the luminance median filter, the Wallis filter and
// row / column density profiles.
#include <cstdint>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

enum TPxMedFilType : std::uint8_t { mfMedianFilter, mfSharpen, mfEdgeExtract };
enum TPxMorphologyOp : std::uint8_t { pxmMaximum, pxmMinimum, pxmOpening, pxmClosing };

// On a px1g image, rectangle x1..x2-1, y1..y2-1: every pixel whose 3 x 3 block (itself included,
// pixels outside the image not counted) holds 1..PixelsCount pixels of the noise colour (white
// when NoiseColor != 0) gets the other colour. All counts are taken before any pixel changes.
void PxRemoveIsolatedPixels(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, int NoiseColor, int PixelsCount);

// Grey-level morphology of px24RGB (a pixel takes the whole colour of the window pixel with the
// extreme grey) and px1g images over the (2 WindowSize + 1)^2 window, clamped into the rectangle
// x1..x2-1, y1..y2-1. Other formats are left as they are. Rows are split across the thread pool.
void PxMorphology(TPxBitmap* Bitmap, int WindowSize, TPxMorphologyOp Operation, const TPxProgressEvent& OnProgress,
                  void* Sender, int x1, int y1, int x2, int y2);

// O'Gorman's kFill (k = 3) on a px1g image: alternating white and black passes, at most
// Iterations passes, stopping when a pass changes nothing. InvertImage negates before and after.
void PxRemoveNoise(TPxBitmap* Bitmap, int Iterations, bool InvertImage);

// Order-statistic filter over a WindowX x WindowY window of luminance (54 R + 182 G + 20 B) / 256.
void PxMedianFilter(TPxBitmap* Bitmap, int WindowX, int WindowY, int Brightness, int Contrast, int Multiplier,
                    int Threshold, TPxMedFilType MedianOp);

// Wallis local-statistics filter on the HSL lightness of a px24RGB image.
void PxWallisFilter(TPxBitmap* Bitmap, int WinWidth, int WinHeight, int Mean, int StDev, int InGain, int Edge,
                    int Limit, bool Thresholding);

// Row sums (Vert, one per row) and column sums (Horiz, one per column) of the rectangle
// x1..x2-1, y1..y2-1: grey levels of px24RGB, set pixels of px1g. Each array is then scaled so
// that its largest entry becomes its norm (an array whose maximum is 0 is kept).
void PxDensityHistogram(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, int NormVert, int NormHoriz,
                        std::vector<int>& Vert, std::vector<int>& Horiz, const TPxProgressEvent& OnProgress = {},
                        void* Sender = nullptr);

}  // namespace pav
