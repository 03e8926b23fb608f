#pragma once
// JPEG 2000 (JP2 file format and bare J2K code stream) through OpenJPEG. The library stays inside
// jpeg2000.cpp; callers see the hub's codec slots, which other codecs also call for JPEG 2000 parts
// of their files (through a TPxPartRead, io/codec.h).
#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"

namespace pav {

// Decodes the JP2 or J2K stream at ctx.Stream's position into ctx.Bitmap (px24RGB, or px1g for
// 1-bit grey) and fills ctx.Params (ImageCount, BitsPerSample, SamplesPerPixel, sizes, default
// resolution); with ctx.Preview only the record. An opacity component comes back in ctx.Mask
// unless ctx.IgnoreAlpha. A failure goes through ctx.Fail with its reason.
void J2000ReadImage(TPxReadContext& ctx);

// Encodes ctx.Bitmap as a J2K code stream when ctx.FileType is iofJ2K, else as a JP2 file, with
// the record's J2000_ColorSpace, J2000_Rate (a fraction of the uncompressed size; 1 or more, or 0
// and less, is lossless) and J2000_ScalableBy. A failure goes through ctx.Fail with its reason.
void J2000WriteImage(TPxWriteContext& ctx);

// Content tests; the position is restored.
bool JP2TryImageStream(TStream& Stream);
bool J2KTryImageStream(TStream& Stream);

// OpenJPEG takes a compression ratio where the option record holds a fraction of the
// uncompressed size: 0 means lossless.
float J2000RateToRatio(double Rate);

void PxRegisterJ2000Codec();

}  // namespace pav
