#pragma once
// Headerless raw pixels: the caller sets the image's size and pixel format; the BMPRAW_ fields of
// the parameter record describe the bytes (bytes to skip, row alignment, channel order,
// interleaved or planar samples, binary or decimal / hexadecimal text).
#include "imagecore/io/codec.h"

namespace pav {

// Fills ctx.Bitmap (already allocated by the caller). Data that ends early leaves the remaining
// rows zero and marks the load incomplete. Hexadecimal text for px32f raises "Format unsupported".
void BMPRAWReadImageStream(TPxReadContext& ctx);
void BMPRAWWriteImageStream(TPxWriteContext& ctx);
void PxRegisterBMPRAWCodec();

}  // namespace pav
