#pragma once
// Measuring and marking. The TImageProc methods of this unit (GetHistogram, CalcAverageRGB,
// CompareWith, CalcStdDev, ComputeImageEquality, CompareHistogramWith, GetDominantColor,
// SetTransparentColors, PaintMark, PaintPenMarker) are declared in image_proc.h.
#include "imagecore/container/bitmap.h"

namespace pav {

// Same size, same presence of alpha, byte-identical rows (and alpha rows).
bool PxBitmapsEqual(TPxBitmap* A, TPxBitmap* B);

}  // namespace pav
