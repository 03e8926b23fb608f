#pragma once
// BMP and DIB codec: Windows (40, 64, 108, 124-byte and other info headers) and OS/2 (12-byte
// core header) bitmaps at 1, 4, 8, 16, 24 and 32 bits, uncompressed, RLE4/RLE8 or bit fields,
// bottom-up or top-down. Writes 1, 4, 8, 24 and 32 bits with the four header versions.
#include <cstdint>
#include <vector>

#include "imagecore/io/codec.h"

namespace pav {

// Reads the image at ctx.Stream (the file header, or the info header when ctx.IsDIB or
// Params.IsResource). ctx.DataLength: bytes of BMP data, 0 when unknown. 32-bit alpha comes
// back in ctx.Mask unless ctx.IgnoreAlpha (and not when every alpha byte is 0 or 255).
void BMPReadImageStream(TPxReadContext& ctx);
// Writes a complete BMP file at the stream's position; ctx.HandleTransparency writes the alpha.
void BMPWriteImageStream(TPxWriteContext& ctx);
bool BMPTryImageStream(TStream& Stream);

// One row of palette indices (one a byte) as RLE codes, ending with the end-of-line code.
std::vector<std::uint8_t> BMPEncodeRLE8Row(const std::uint8_t* Indices, int Width);
std::vector<std::uint8_t> BMPEncodeRLE4Row(const std::uint8_t* Indices, int Width);

void PxRegisterBMPCodec();

}  // namespace pav
