#pragma once
// Linear neighbourhood filters: the general convolution with real weights and the 3 x 3 integer
// filters with their process-wide list of named presets.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

// Nine weights (row above, own row, row below; left to right) and a divisor (0 is taken as 1).
struct TGraphFilter {
  std::int32_t Values[3][3];
  std::int32_t Divisor;
};
static_assert(sizeof(TGraphFilter) == 40);

// Convolves columns x1..x2-1 and rows y1..y2-1 (clipped to the image) of a px24RGB image with a
// KernelWidth x KernelHeight kernel (row-major, both sizes odd): each channel is
// round-half-even(sum of weight x sample x Factor), clamped. Samples outside the image repeat
// its edge pixels; the alpha channel is kept. Other formats, a Factor of 0, an even or
// non-positive size or a kernel shorter than the sizes leave the image unchanged. Rows are split
// across the thread pool; only band 0 reports progress.
void PxConvolve(TPxBitmap* Bitmap, const std::vector<double>& Kernel, int KernelWidth, int KernelHeight, double Factor,
                int x1, int y1, int x2, int y2, const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

// The 3 x 3 filter on columns x1..x2-1 and rows y1..y2-1 of a px24RGB image. Per channel the
// weighted sum s gives |s| / Divisor when the weights add up to 0 (edge detectors, so both sides
// of a step show), else max(s, 0) / Divisor; truncated, clamped to 0..255.
void PxApplyFilter24(TPxBitmap* Bitmap, const TGraphFilter& Filter, int x1, int y1, int x2, int y2,
                     const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);
// The same on a px8g image, without progress.
void PxApplyFilter8(TPxBitmap* Bitmap, const TGraphFilter& Filter, int x1, int y1, int x2, int y2);

// ---- the preset list (filled with the nine built-in presets before first use) ----
enum : int {
  pxfpNone = 0, pxfpBlur, pxfpEdges, pxfpEmboss, pxfpHighPass1, pxfpHighPass2, pxfpHighPass3,
  pxfpLowPass1, pxfpLowPass2, kPxBuiltInFilterPresets
};
// Resets the list to the built-in presets.
void PxInitFilterPresets();
// Leaves the list empty.
void PxFreeFilterPresets();
// Appends a copy of Filter under Name; returns its index.
int PxAddFilterPreset(const TGraphFilter& Filter, const std::string& Name);
// Throw std::out_of_range for an index outside the list.
TGraphFilter PxGetFilterPreset(int Index);
std::string PxGetFilterPresetName(int Index);
int PxGetFilterPresetCount();
// The name of built-in preset 0..8; "" for any other index.
std::string PxFilterPresetTitle(int Index);

}  // namespace pav
