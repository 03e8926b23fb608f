#pragma once
// The resampling paths without filter kernels: nearest-neighbour stretch (rfNone), fixed-point
// linear interpolation and box average (rfFastLinear), the projections that keep thin black or
// white lines of black-and-white images (rfProjectBW, rfProjectWB), the box average of 1-bit
// images into grey, and the area-weighted interpolating path (rfBilinear, rfBicubic).
// Target's size is set by the caller.
#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

// Nearest neighbour, every pixel format; Target takes Source's format and palette.
void PxStretchBitmap(TPxBitmap* Source, TPxBitmap* Target, const TPxProgressEvent& OnProgress = {},
                     void* Sender = nullptr);

// rfFastLinear for px24RGB, px8g and px16g (Target in Source's format).
void PxResampleFastLinear24(TPxBitmap* Source, TPxBitmap* Target, const TPxProgressEvent& OnProgress = {},
                            void* Sender = nullptr);
void PxResampleFastLinear8(TPxBitmap* Source, TPxBitmap* Target);
void PxResampleFastLinear16(TPxBitmap* Source, TPxBitmap* Target);
// A px1g source into a px24RGB grey Target.
void PxResampleFastLinear1Bit(TPxBitmap* Source, TPxBitmap* Target);
// Box average of the rectangle x1..x2, y1..y2 (inclusive) of a px1g image into px24RGB grey.
void PxShrinkAverage(TPxBitmap* Source, int x1, int y1, int x2, int y2, TPxBitmap* Target);

// Projection into a px1g Target: black mode keeps any black pixel of a block, white mode any white.
void PxProject1Bit(TPxBitmap* Source, TPxBitmap* Target, bool WhiteMode);
void PxProject24To1Bit(TPxBitmap* Source, TPxBitmap* Target, bool WhiteMode, const TPxProgressEvent& OnProgress = {},
                       void* Sender = nullptr);

// Area-weighted resampling with bilinear or bicubic interpolation on enlarged axes.
// Smooth8: px24RGB or px8g; Smooth16: px48RGB or px16g (Target in Source's format).
void PxResampleSmooth8(TPxBitmap* Source, TPxBitmap* Target, TPxBitmap* SourceAlpha,
                       const TPxProgressEvent& OnProgress, void* Sender, bool Bicubic);
void PxResampleSmooth16(TPxBitmap* Source, TPxBitmap* Target, bool Bicubic, const TPxProgressEvent& OnProgress = {},
                        void* Sender = nullptr);

// Cubic convolution (a = -1) through p-1 .. p2 at t in [0, 1], clamped to [min, max].
double PxCubicInterpolate(double pm1, double p0, double p1, double p2, double t, double min, double max);

}  // namespace pav
