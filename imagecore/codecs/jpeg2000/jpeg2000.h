#pragma once
// JPEG 2000 (JP2 file format and bare J2K code stream) through OpenJPEG. The library stays inside
// jpeg2000.cpp; callers see the hub's codec slots and these stream forms.
#include <memory>
#include <string>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"

namespace pav {

class TPxIOParams;

// Decodes a JP2 or J2K stream at its position into Bitmap (px24RGB, or px1g for 1-bit grey) and
// fills Params (ImageCount, BitsPerSample, SamplesPerPixel, sizes, default resolution). With
// Preview only Params are filled. Alpha, when the file has an opacity component and Alpha is not
// null, comes back as a px8g image. Failure sets the abort flag and Error.
void J2000ReadImageStream(TStream& Stream, TPxBitmap* Bitmap, TPxIOParams& Params, TProgressRec& Progress,
                          bool Preview, std::unique_ptr<TPxBitmap>* Alpha = nullptr, std::string* Error = nullptr);

enum TPxJ2000Format : int { pxj2JP2 = 0, pxj2J2K = 1 };

// Encodes Bitmap with Params' J2000_ColorSpace, J2000_Rate (a fraction of the uncompressed size;
// 1 or more, or 0 and less, is lossless) and J2000_ScalableBy. Failure sets the abort flag and Error.
void J2000WriteImageStream(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress,
                           TPxJ2000Format Format, std::string* Error = nullptr);

// Content tests; the position is restored.
bool JP2TryImageStream(TStream& Stream);
bool J2KTryImageStream(TStream& Stream);

// OpenJPEG takes a compression ratio where the option record holds a fraction of the
// uncompressed size: 0 means lossless.
float J2000RateToRatio(double Rate);

void PxRegisterJ2000Codec();

}  // namespace pav
