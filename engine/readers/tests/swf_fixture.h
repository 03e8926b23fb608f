#pragma once
// Flash files written by the tests, tag by tag: a header with an empty frame rectangle, then the
// tags as given, then the end tag; zlib-compressed ("CWS") on request.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pav::test {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

inline Bytes zlib_pack(const Bytes& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  Bytes out(n);
  compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6);
  out.resize(n);
  return out;
}

// A tag: the long form whenever the body is 63 bytes or more.
inline void put_tag(Bytes& b, int code, const Bytes& body) {
  if (body.size() < 63) {
    put16(b, unsigned(code) << 6 | unsigned(body.size()));
  } else {
    put16(b, unsigned(code) << 6 | 0x3F);
    put32(b, std::uint32_t(body.size()));
  }
  b.insert(b.end(), body.begin(), body.end());
}

struct SwfTag {
  int code;
  Bytes body;
};

inline Bytes swf_file(const std::vector<SwfTag>& tags, bool compressed) {
  Bytes body = {0x00, 0x00, 0x0C, 0x01, 0x00};  // empty rectangle, 12 frames/s, 1 frame
  for (const SwfTag& t : tags) put_tag(body, t.code, t.body);
  put16(body, 0);
  Bytes file = {std::uint8_t(compressed ? 'C' : 'F'), 'W', 'S', 10};
  put32(file, std::uint32_t(body.size() + 8));
  const Bytes rest = compressed ? zlib_pack(body) : body;
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}

// A picture definition: the character id, then the fields after it.
inline Bytes with_id(std::uint16_t id, const Bytes& rest) {
  Bytes b;
  put16(b, id);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// DefineBitsLossless(2) format 5 from r g b (and alpha) bytes: stored as A R G B, premultiplied
// where there is alpha (one alpha for the whole picture here).
inline SwfTag lossless_rgb(std::uint16_t id, int w, int h, const Bytes& rgb, int alpha = -1) {
  Bytes px;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const int a = alpha < 0 ? 255 : alpha;
    px.push_back(std::uint8_t(alpha < 0 ? 0 : a));
    for (int c = 0; c < 3; ++c) px.push_back(std::uint8_t((rgb[i + c] * a + 127) / 255));
  }
  Bytes rest = {5};
  put16(rest, unsigned(w));
  put16(rest, unsigned(h));
  const Bytes packed = zlib_pack(px);
  rest.insert(rest.end(), packed.begin(), packed.end());
  return {alpha < 0 ? 20 : 36, with_id(id, rest)};
}

}  // namespace pav::test
