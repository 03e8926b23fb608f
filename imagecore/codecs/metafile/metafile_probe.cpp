/*
 * Recognises EMF and WMF streams by a few fixed header fields, read through a helper that restores
 * the stream position.
 */
#include "imagecore/codecs/metafile/metafile_probe.h"

#include <cstdint>

namespace pav {

namespace {
std::int64_t peek(TStream& s, std::uint8_t* b, std::int64_t n) {
  const auto p = s.GetPosition();
  const auto got = s.Read(b, n);
  s.SetPosition(p);
  return got;
}
std::uint32_t u32(const std::uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24; }
std::uint16_t u16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }
}  // namespace

bool EMFTryImageStream(TStream& Stream) {
  std::uint8_t b[44];
  if (peek(Stream, b, 44) < 44) return false;
  return u32(b) == 1 && u32(b + 40) == 0x464D4520;
}

bool WMFTryImageStream(TStream& Stream) {
  std::uint8_t b[40];
  const auto n = peek(Stream, b, 40);
  int at = 0;
  // Behind a 22-byte placeable header the standard header starts at 22, so 22 + 18 = 40 bytes are
  // needed; without one, 18 are enough.
  if (n >= 4 && u32(b) == 0x9AC6CDD7) at = 22;
  if (n < at + 18) return false;
  return u16(b + at) == 1 && u16(b + at + 2) == 9 && u16(b + at + 16) == 0;
}


}  // namespace pav
