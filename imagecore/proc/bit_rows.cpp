/*
 * Copies bit runs between packed rows at unrelated bit offsets, exchanges the outer samples of
 * three-sample pixels, inverts bytes and searches palettes. The functions keep no state, so they
 * can be called in any order. Buffers belong to the caller, and apart from the SourceBytes limit
 * of PxCopyBits their lengths are not checked.
 */
#include "imagecore/proc/bit_rows.h"

#include <cstdlib>
#include <cstring>

namespace pav {

// Works one target byte at a time: the run is shifted by the source offset, then by the target
// offset, and merged under a mask so that neighbouring bits survive.
void PxCopyBits(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t TargetBit, std::int64_t SourceBit,
                std::int64_t Count, std::int64_t SourceBytes) {
  if (Count < 1 || TargetBit < 0 || SourceBit < 0) return;
  const std::uint8_t* src = Source + (SourceBit >> 3);
  const std::int64_t srcAvail = SourceBytes - (SourceBit >> 3);
  const int sshift = static_cast<int>(SourceBit & 7);
  const int tshift = static_cast<int>(TargetBit & 7);
  std::uint8_t* dst = Target + (TargetBit >> 3);
  // Guards the look-ahead: runByte(k) also asks for byte k + 1, which may lie past the end of the
  // source.
  auto srcByte = [&](std::int64_t i) -> unsigned { return (i >= 0 && i < srcAvail) ? src[i] : 0u; };
  // Source bits aligned to bit 0 of the run: byte k of the run is bits k*8 .. k*8+7.
  auto runByte = [&](std::int64_t k) -> unsigned {
    return ((srcByte(k) << sshift) | (srcByte(k + 1) >> (8 - sshift))) & 0xFF;
  };
  // TargetBit 6 and Count 5 give tshift 6 and (5 + 6 + 7) >> 3 = 2 bytes: mask 0x03 takes two bits
  // in the first, 0xE0 three in the second.
  const std::int64_t tbytes = (Count + tshift + 7) >> 3;
  for (std::int64_t t = 0; t < tbytes; ++t) {
    // Target byte t holds run bits starting at t*8 - tshift.
    const std::int64_t first = t * 8 - tshift;
    unsigned v;
    if (tshift == 0)
      v = runByte(t);
    else
      v = ((t > 0 ? runByte(t - 1) << (8 - tshift) : 0u) | (runByte(t) >> tshift)) & 0xFF;
    // Mask of the target bits inside the run.
    unsigned mask = 0xFF;
    if (first < 0) mask &= 0xFFu >> tshift;
    const std::int64_t endBit = first + 8;  // exclusive, in run coordinates
    if (endBit > Count) mask &= (0xFFu << (endBit - Count)) & 0xFF;
    dst[t] = static_cast<std::uint8_t>((dst[t] & ~mask) | (v & mask));
  }
}

void PxCopyBitsSlow(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t TargetBit, std::int64_t SourceBit,
                    std::int64_t Count, std::int64_t) {
  if (Count < 1 || TargetBit < 0 || SourceBit < 0) return;
  for (std::int64_t i = 0; i < Count; ++i) PxSetBit(Target, TargetBit + i, PxGetBit(Source, SourceBit + i));
}

void PxCopySwapRB(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i, Target += 3, Source += 3) {
    // All three bytes are read before one is written, so Target may be the same buffer as Source.
    const std::uint8_t a = Source[0], b = Source[1], c = Source[2];
    Target[0] = c;
    Target[1] = b;
    Target[2] = a;
  }
}

void PxSwapRB(std::uint8_t* Buffer, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i, Buffer += 3) {
    const std::uint8_t t = Buffer[0];
    Buffer[0] = Buffer[2];
    Buffer[2] = t;
  }
}

void PxSwapRB48(std::uint16_t* Buffer, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i, Buffer += 3) {
    const std::uint16_t t = Buffer[0];
    Buffer[0] = Buffer[2];
    Buffer[2] = t;
  }
}

void PxSwapRBTriples(TRGB* Entries, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint8_t t = Entries[i].r;
    Entries[i].r = Entries[i].b;
    Entries[i].b = t;
  }
}

void PxInvertBytes(std::uint8_t* Buffer, std::int64_t Length) {
  for (std::int64_t i = 0; i < Length; ++i) Buffer[i] = static_cast<std::uint8_t>(~Buffer[i]);
}

int PxFindNearestPaletteColor(const TRGB* Palette, int Count, TRGB Color) {
  // The largest possible distance is 3 x 255 = 765, so the first entry replaces this start value
  // whatever its colour.
  int best = 1000, result = 0;
  for (int i = 0; i < Count; ++i) {
    const int d = std::abs(Palette[i].r - Color.r) + std::abs(Palette[i].g - Color.g) + std::abs(Palette[i].b - Color.b);
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

}  // namespace pav
