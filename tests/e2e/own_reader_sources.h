#pragma once
// Small sources of the engine's own readers, made byte by byte: the end-to-end tests of those
// readers and of the way their pages travel share them.
#include <cstdint>
#include <string>
#include <vector>

namespace pav::test::own_sources {

using Bytes = std::vector<std::uint8_t>;

inline void le16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
inline void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

inline Bytes headered_raw() {  // 3 x 2, planar 16-bit red, green, blue
  Bytes b(16, 0);
  b[4] = 3, b[8] = 2;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 6; ++i) le16(b, unsigned(c == 0 ? 250 : c == 1 ? 10 * i : 5) * 257);
  return b;
}
inline Bytes rgb_alpha() {  // 2 x 1: opaque green, half-clear red
  Bytes b(48, 0);
  b[32] = 2, b[36] = 1;
  b.insert(b.end(), {255, 0, 255, 0, 128, 255, 0, 0});
  return b;
}
inline Bytes scanner() {  // 4 x 2 grey
  Bytes b;
  text(b, "MIME-Version: 1.0\r\n<i pix height=\"2\" width=\"4\"/>ImageData\r\n\r\n");
  for (int i = 0; i < 8; ++i) le16(b, unsigned(i) * 0x200);
  return b;
}
inline Bytes bitmap_page() {  // one 8 x 2 record at (2, 1): its top row white
  Bytes b;
  text(b, "BITMAP 2,1,1,2,0,");
  b.insert(b.end(), {0x00, 0xFF});
  return b;
}
inline Bytes hatch() {
  const std::string s = "*CROSS\n0, 0,0, 0,3.175\n90, 0,0, 0,3.175\n";
  return {s.begin(), s.end()};
}
inline Bytes embroidery() {  // extents 20/20/10/10, one stitch 10 to the right from the centre
  std::string h = "LA:E\r+X:   20\r-X:   20\r+Y:   10\r-Y:   10\r";
  h.resize(512, ' ');
  Bytes b(h.begin(), h.end());
  b.insert(b.end(), {0x05, 0x00, 0x03});  // dx +9 +1 = +10, a stitch
  return b;
}
inline Bytes photoshop_pattern() {  // one 2 x 2 grey pattern, raw
  Bytes b;
  text(b, "8BPT");
  b.insert(b.end(), {0, 1, 0, 0, 0, 1});
  b.insert(b.end(), {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 2, 0, 0, 0, 0});
  b.push_back(36);
  b.resize(b.size() + 36, 'x');
  b.insert(b.end(), {0, 0, 0, 3});
  Bytes block = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1};
  block.insert(block.end(), {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 8, 0});
  block.insert(block.end(), {10, 90, 170, 250});
  b.insert(b.end(), {0, 0, 0, std::uint8_t(block.size())});
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

}  // namespace pav::test::own_sources
