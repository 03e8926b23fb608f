#pragma once
// Resampling: the size rule, the path choice by filter and pixel format, and the two-pass kernel
// resampler (horizontal pass into a work image of target width x source height, then vertical),
// both passes split into row bands. The other paths are in resample_fast.h.
#include <cstdint>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

enum TResampleFilter : std::uint8_t {
  rfNone = 0,
  rfTriangle = 1,
  rfHermite = 2,
  rfBell = 3,
  rfBSpline = 4,
  rfLanczos3 = 5,
  rfMitchell = 6,
  rfNearest = 7,
  rfLinear = 8,
  rfFastLinear = 9,
  rfBilinear = 10,
  rfBicubic = 11,
  rfProjectBW = 12,
  rfProjectWB = 13,
};

// Kernel filters are rfTriangle .. rfLinear.
inline bool PxIsKernelFilter(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

struct TPxResampleKernel {
  double (*Filter)(double x);  // weight at distance x, in source pixels
  double Support;              // radius
};
// The kernel of a kernel filter (rfTriangle .. rfLinear); others give the linear kernel.
const TPxResampleKernel& PxResampleKernel(TResampleFilter f);

double PxFilterTriangle(double x);
double PxFilterHermite(double x);
double PxFilterBell(double x);
double PxFilterBSpline(double x);
double PxFilterLanczos3(double x);
double PxFilterMitchell(double x);
double PxFilterBox(double x);
double PxFilterLinear(double x);
double PxSinc(double x);

// The filter callers get when they name none: the global settings' DefaultResampleFilter (starts as
// rfFastLinear; the engine sets rfLinear). Only kernel filters, rfFastLinear, rfProjectBW and
// rfProjectWB are taken; another stored value reads as rfFastLinear.
TResampleFilter PxDefaultResampleFilter();
void PxSetDefaultResampleFilter(TResampleFilter f);

// Weights are fixed point with this many fraction bits; each list sums to exactly 1 << kPxWeightBits.
constexpr int kPxWeightBits = 14;

// The contributors of every target pixel along one axis (source index and weight), flattened.
struct TPxContributors {
  std::vector<int> First;  // First[i] .. First[i + 1] - 1 index Pixel / Weight for target i
  std::vector<int> Pixel;
  std::vector<std::int32_t> Weight;
  int Count(int i) const { return First[i + 1] - First[i]; }
};
// Contributors for src -> dst pixels: scale (dst - 1) / (src - 1) (dst / src when a side is 1),
// target i centred on source i / scale, the kernel widened by 1 / scale when shrinking, indexes
// mirrored at the edges. Weights are normalised so that every list sums to one; a list whose
// kernel values sum to 0 or less takes the nearest source pixel alone.
TPxContributors PxMakeContributors(int src, int dst, TResampleFilter Filter);

// Resolves a requested size (Width, Height may be 0 = keep, -1 = from the other side's aspect,
// other negatives = their absolute value). False, with nothing changed, when both are negative.
bool PxCalcResampleSize(int& Width, int& Height, int SourceWidth, int SourceHeight, bool KeepAspect);

// The largest size with the aspect of w x h inside a bw x bh box, enlarging or shrinking.
void PxCalcFitSize(int w, int h, int bw, int bh, int& outW, int& outH);

// Resamples Source into Target, whose size the caller has set; the alpha channel follows.
void PxResampleInto(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter,
                    const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);
// Resamples Bitmap to NewWidth x NewHeight in place; false when a side is not positive.
bool PxResampleInPlace(TPxBitmap* Bitmap, TResampleFilter Filter, int NewWidth, int NewHeight,
                       const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);
// The filtered resampler for every pixel format but 1-bit. SourceAlpha feeds only the
// rfBilinear / rfBicubic path. Formats other than px8g, px16g (and px24RGB, px48RGB on the smooth
// path) give a px24RGB Target.
void PxResampleFiltered(TPxBitmap* Source, TPxBitmap* Target, TPxBitmap* SourceAlpha, TResampleFilter Filter,
                        const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);
void PxResample8Bit(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter);
void PxResample16Bit(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter);
// A px1g source into px24RGB grey (kernel and fast filters) or px1g (projections).
void PxResample1Bit(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter);

// The operations of the processing object, on a bitmap. Resample: in place; nothing when the
// image is empty, the size is unchanged or refused. ResampleTo: Target receives the resampled
// copy; false when nothing was written.
bool PxResample(TPxBitmap* Bitmap, int NewWidth, int NewHeight, TResampleFilter Filter, bool KeepAspect,
                const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);
bool PxResampleTo(TPxBitmap* Source, TPxBitmap* Target, int TargetWidth, int TargetHeight, TResampleFilter Filter,
                  bool KeepAspect, const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

}  // namespace pav
