#pragma once
// Byte helpers the codecs share: little-endian fields, reads that report how much came, the
// whole rest of a stream for memory decoders, and the once-per-percent progress call.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "imagecore/container/pixel_format.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/global_settings.h"

namespace pav {

inline std::uint16_t PxGetLE16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }
inline std::uint32_t PxGetLE32(const std::uint8_t* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}
// A channel of Width bits (1..8) widened to 8 by repeating its bits, so that full scale stays
// full scale (5 bits: 31 -> 255, not 248).
inline std::uint8_t PxExpandBits(std::uint32_t v, int Width) {
  v &= (1u << Width) - 1;
  std::uint32_t out = 0;
  for (int have = 0; have < 8; have += Width) out = out << Width | v;
  return static_cast<std::uint8_t>(out >> (((8 + Width - 1) / Width) * Width - 8));
}
inline std::uint8_t PxExpand5(std::uint32_t v) { return static_cast<std::uint8_t>((v & 31) << 3 | (v & 31) >> 2); }

inline void PxPutLE16(std::uint8_t* b, std::uint32_t v) { b[0] = std::uint8_t(v), b[1] = std::uint8_t(v >> 8); }
inline void PxPutLE32(std::uint8_t* b, std::uint32_t v) { PxPutLE16(b, v & 0xFFFF), PxPutLE16(b + 2, v >> 16); }

// Reads up to Count bytes (several Read calls when the stream gives less); returns what came.
inline std::int64_t PxReadUpTo(TStream& s, void* Buffer, std::int64_t Count) {
  std::int64_t got = 0;
  auto* p = static_cast<std::uint8_t*>(Buffer);
  while (got < Count) {
    const auto r = s.Read(p + got, Count - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

// The rest of the stream from its position into Bytes, position restored, for libraries that
// decode from memory. False when it holds fewer than 16 bytes, more than the image size gate
// allows, or cannot be read whole.
inline bool PxReadRestOfStream(TStream& s, std::vector<std::uint8_t>& Bytes) {
  const std::int64_t pos = s.GetPosition(), size = s.GetSize() - pos;
  if (size < 16 || size > GlobalSettingsInstance().MaxImageBytes) return false;
  try {
    Bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::int64_t got = PxReadUpTo(s, Bytes.data(), size);
  s.SetPosition(pos);
  return got == size;
}

// Reads a stream forward through an 8192-byte cache (for byte-at-a-time parsers and packet
// decoders). Bytes past the end read as 0 and set Short.
class TPxCachedReader {
 public:
  explicit TPxCachedReader(TStream& s) : fS(s) {}
  bool Short = false;
  // Bytes read from the stream and not yet handed out.
  std::int64_t Buffered() const { return fFill - fPos; }
  // The next byte, or -1 at the end of the stream.
  int Next() {
    if (fPos == fFill && !refill()) return -1;
    return fBuf[fPos++];
  }
  void Get(std::uint8_t* d, std::int64_t n) {
    while (n > 0) {
      if (fPos == fFill && !refill()) {
        std::memset(d, 0, static_cast<std::size_t>(n));
        Short = true;
        return;
      }
      const std::int64_t k = n < fFill - fPos ? n : fFill - fPos;
      std::memcpy(d, fBuf + fPos, static_cast<std::size_t>(k));
      d += k, n -= k, fPos += static_cast<int>(k);
    }
  }

 private:
  bool refill() {
    fFill = static_cast<int>(PxReadUpTo(fS, fBuf, sizeof fBuf));
    fPos = 0;
    return fFill > 0;
  }
  TStream& fS;
  std::uint8_t fBuf[8192];
  int fFill = 0, fPos = 0;
};

// Calls the progress method when the percentage of Done / Total changes.
class TPxCodecProgress {
 public:
  TPxCodecProgress(TProgressRec& p, std::int64_t Total) : fP(p), fTotal(Total > 0 ? Total : 1) {}
  // False when the caller asked to stop.
  bool Step(std::int64_t Done) {
    const int per = static_cast<int>(Done * 100 / fTotal);
    if (per != fLast) {
      fLast = per;
      if (fP.fOnProgress) fP.fOnProgress(fP.Sender, per);
    }
    return !fP.Aborted();
  }

 private:
  TProgressRec& fP;
  std::int64_t fTotal;
  int fLast = -1;
};

}  // namespace pav
