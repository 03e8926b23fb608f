#pragma once
// Byte-level helpers for TIFF-structured blocks (EXIF, maker notes, the tag editor): value sizes
// by type, reads that check every offset against the block, and little/big-endian appends.
#include <cstdint>
#include <cstring>
#include <vector>

namespace pav::tiffbytes {

// Bytes per value of TIFF types 1..13 (13 is the 32-bit IFD offset type); 0 for any other type.
inline int TypeSize(int Type) {
  static constexpr int k[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return Type >= 0 && Type < 14 ? k[Type] : 0;
}

inline std::uint16_t Get16(const std::uint8_t* p, bool BigEndian) {
  return BigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
inline std::uint32_t Get32(const std::uint8_t* p, bool BigEndian) {
  return BigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                   : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}
inline void Set16(std::uint8_t* p, std::uint16_t v, bool BigEndian) {
  if (BigEndian) p[0] = std::uint8_t(v >> 8), p[1] = std::uint8_t(v);
  else p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8);
}
inline void Set32(std::uint8_t* p, std::uint32_t v, bool BigEndian) {
  for (int i = 0; i < 4; ++i) p[BigEndian ? 3 - i : i] = std::uint8_t(v >> (8 * i));
}
inline void Put16(std::vector<std::uint8_t>& out, std::uint16_t v, bool BigEndian) {
  const auto n = out.size();
  out.resize(n + 2);
  Set16(out.data() + n, v, BigEndian);
}
inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v, bool BigEndian) {
  const auto n = out.size();
  out.resize(n + 4);
  Set32(out.data() + n, v, BigEndian);
}

// A block of bytes read from a file: every access is checked against its size.
struct Span {
  const std::uint8_t* Data = nullptr;
  std::uint64_t Size = 0;
  bool Has(std::uint64_t Offset, std::uint64_t Length) const { return Offset <= Size && Length <= Size - Offset; }
};

}  // namespace pav::tiffbytes
