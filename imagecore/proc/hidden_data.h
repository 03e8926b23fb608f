#pragma once
// Bytes hidden in the parity of the channel bytes of a px24RGB image, and a keyed scrambling of
// the pixel memory of any image. The scrambling hides a picture from casual view and is undone
// with the same key; it is not a protection of the data.
#include <array>
#include <cstdint>
#include <string>

#include "imagecore/container/bitmap.h"

namespace pav {

// Hides Count bytes after an 8-byte header (marker 0, little-endian length), one bit per channel
// byte, least significant bit first, rows from the top. Count -1 writes an erased header (seven
// FF bytes). Returns the number of data bytes really hidden (fewer when the image is too small);
// -1 when the image is not px24RGB.
int PxWriteHiddenData(TPxBitmap& Bitmap, const std::uint8_t* Data, int Count);
int PxWriteHiddenText(TPxBitmap& Bitmap, const std::string& Text);
// Copies at most MaxLen hidden bytes to Data (may be null when MaxLen is 0) and returns the
// stored length, or 0 when no valid record is there. The header is always read in full.
int PxReadHiddenData(TPxBitmap& Bitmap, std::uint8_t* Data, int MaxLen);
std::string PxReadHiddenText(TPxBitmap& Bitmap);
// Width x height x 3 div 8 - 8 (never below 0): the data bytes the image can hold.
int PxGetHiddenDataSpace(TPxBitmap& Bitmap);
// Zero bytes over the whole space, then an empty record.
void PxClearHiddenText(TPxBitmap& Bitmap);

// A 16-byte key (four little-endian 32-bit words).
using TPxScrambleKey = std::array<std::uint8_t, 16>;
TPxScrambleKey PxScrambleKeyFromText(const std::string& Text);
// Every row of the image and of its alpha channel: 8-byte blocks through a keyed 64-bit block
// permutation (a TEA-family round function, 32 cycles), a shorter tail XORed with the key.
// Any pixel format; the byte layout stays as it is.
void PxScramblePixels(TPxBitmap& Bitmap, const TPxScrambleKey& Key);
void PxUnscramblePixels(TPxBitmap& Bitmap, const TPxScrambleKey& Key);

}  // namespace pav
