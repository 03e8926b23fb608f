#pragma once
// WBMP codec: Wireless Bitmap type 0 (uncompressed, one bit per pixel, 1 = white).
#include "imagecore/io/codec.h"

namespace pav {

// A multi-byte integer: 7 bits a byte, high bit set when another follows; at most 4 bytes.
// -1 when the stream ends inside it.
int WBMPReadMultiByteInt(TStream& Stream);
// Fills a px1g image; a bad header or data that ends early fails.
void WBMPReadImageStream(TPxReadContext& ctx);
// Writes the image as one bit per pixel, scaled down so that no side exceeds 255 pixels.
void WBMPWriteImageStream(TPxWriteContext& ctx);

void PxRegisterWBMPCodec();

}  // namespace pav
