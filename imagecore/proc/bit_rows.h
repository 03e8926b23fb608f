#pragma once
// Row-level helpers for packed 1-bit rows and three-byte pixels, shared by the codecs, the
// container and the colour-depth conversions. Bit 0 of a row is the most significant bit of byte 0.
#include <cstddef>
#include <cstdint>

#include "imagecore/container/pixel_format.h"

namespace pav {

inline bool PxGetBit(const std::uint8_t* Row, std::int64_t n) { return (Row[n >> 3] & PxBitMask[n & 7]) != 0; }
inline void PxSetBit(std::uint8_t* Row, std::int64_t n, int Value) {
  if (Value != 0)
    Row[n >> 3] |= PxBitMask[n & 7];
  else
    Row[n >> 3] &= static_cast<std::uint8_t>(~PxBitMask[n & 7]);
}

// Copies Count bits from Source (starting at bit SourceBit) to Target (starting at bit TargetBit),
// keeping the target's other bits. Only the first SourceBytes bytes of Source are read; bits past
// them read as 0. Nothing happens for Count < 1 or a negative offset.
void PxCopyBits(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t TargetBit, std::int64_t SourceBit,
                std::int64_t Count, std::int64_t SourceBytes);
// The same, one bit at a time (SourceBytes is not used: the caller guarantees the source bits).
void PxCopyBitsSlow(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t TargetBit, std::int64_t SourceBit,
                    std::int64_t Count, std::int64_t SourceBytes);

// Copies n three-byte pixels exchanging their first and third byte (RGB <-> BGR).
void PxCopySwapRB(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t n);
void PxSwapRB(std::uint8_t* Buffer, std::int64_t n);
// Six-byte pixels: exchanges the first and third 16-bit sample.
void PxSwapRB48(std::uint16_t* Buffer, std::int64_t n);
void PxSwapRBTriples(TRGB* Entries, std::int64_t n);
// Bitwise not of every byte.
void PxInvertBytes(std::uint8_t* Buffer, std::int64_t Length);

// Index of the palette entry nearest to Color by |dr| + |dg| + |db|; the first of equals wins;
// 0 for an empty palette.
int PxFindNearestPaletteColor(const TRGB* Palette, int Count, TRGB Color);

}  // namespace pav
