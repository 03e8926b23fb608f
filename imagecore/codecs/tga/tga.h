#pragma once
// TGA codec: Truevision TGA images of types 1, 2, 3 (colour-mapped, true-colour, grey or
// black-and-white) and their run-length forms 9, 10, 11, with the TGA 2.0 extension area and
// footer. Reads 8-bit mapped, 16/24/32-bit true-colour and 1/8-bit grey data in all four origins;
// writes 1, 8, 24 and 32 bits.
#include "imagecore/io/codec.h"

namespace pav {

// Fills ctx.Bitmap (px1g for 1-bit data, else px24RGB) and the TGA_ fields of ctx.Params; 32-bit
// pixels or a 32-bit colour map give ctx.Mask unless ctx.IgnoreAlpha (an all-zero alpha is no
// alpha). Layouts it does not decode fail; data that ends early gives zero rows, flagged.
void TGAReadImageStream(TPxReadContext& ctx);
// Writes a px24RGB or px1g image (other formats fail). The depth follows BitsPerSample and
// SamplesPerPixel; ctx.Mask (or the image's alpha channel) makes a 32-bit file.
void TGAWriteImageStream(TPxWriteContext& ctx);
// A plausible 18-byte header: image type 1-3 or 9-11, depth 1/4/8/16/24/32, map type 0 or 1,
// width and height not 0.
bool TGATryImageStream(TStream& Stream);

void PxRegisterTGACodec();

}  // namespace pav
