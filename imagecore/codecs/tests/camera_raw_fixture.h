#pragma once
// Camera files built byte by byte for the camera raw tests, which develop them beside dcraw_emu:
// a tiny DNG of a known Bayer scene (IFD0 an uncompressed RGB preview, its sub-directory a
// 12-bit RGGB mosaic) and a Phantom .cine recording of several shots.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pav::testing::camera {

// A little-endian TIFF directory with typed entries; values placed behind the directory.
struct Entry {
  std::uint16_t tag, type;
  std::vector<std::uint8_t> data;  // little-endian values
  std::uint32_t count;
};
inline Entry Short(std::uint16_t tag, std::vector<std::uint16_t> v) {
  Entry e{tag, 3, {}, std::uint32_t(v.size())};
  for (auto x : v) e.data.push_back(std::uint8_t(x)), e.data.push_back(std::uint8_t(x >> 8));
  return e;
}
inline Entry Long(std::uint16_t tag, std::vector<std::uint32_t> v) {
  Entry e{tag, 4, {}, std::uint32_t(v.size())};
  for (auto x : v)
    for (int i = 0; i < 4; ++i) e.data.push_back(std::uint8_t(x >> (8 * i)));
  return e;
}
inline Entry Bytes(std::uint16_t tag, std::vector<std::uint8_t> v) { return Entry{tag, 1, v, std::uint32_t(v.size())}; }
inline Entry Ascii(std::uint16_t tag, const std::string& s) {
  Entry e{tag, 2, std::vector<std::uint8_t>(s.begin(), s.end()), 0};
  e.data.push_back(0);
  e.count = std::uint32_t(e.data.size());
  return e;
}
inline Entry SRational(std::uint16_t tag, std::vector<int> num, int den) {
  Entry e{tag, 10, {}, std::uint32_t(num.size())};
  for (int n : num)
    for (std::uint32_t x : {std::uint32_t(n), std::uint32_t(den)})
      for (int i = 0; i < 4; ++i) e.data.push_back(std::uint8_t(x >> (8 * i)));
  return e;
}

inline Entry Rational(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> v) {
  Entry e{tag, 5, {}, std::uint32_t(v.size())};
  for (auto [n, d] : v)
    for (std::uint32_t x : {n, d})
      for (int i = 0; i < 4; ++i) e.data.push_back(std::uint8_t(x >> (8 * i)));
  return e;
}

// Appends a directory at the end of f; returns its offset. Entry values that name offsets
// (strips, sub-directories) are patched by the caller through `patch`.
inline std::uint32_t PutIfd(std::vector<std::uint8_t>& f, std::vector<Entry> entries, std::map<std::uint16_t, std::size_t>* valueAt = nullptr) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const std::uint32_t at = std::uint32_t(f.size());
  auto put16 = [&](std::uint32_t v) { f.push_back(std::uint8_t(v)), f.push_back(std::uint8_t(v >> 8)); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(std::uint32_t(entries.size()));
  std::uint32_t extra = at + 2 + 12 * std::uint32_t(entries.size()) + 4;
  std::vector<std::uint8_t> tail;
  for (const auto& e : entries) {
    put16(e.tag), put16(e.type), put32(e.count);
    if (valueAt) (*valueAt)[e.tag] = e.data.size() <= 4 ? f.size() : extra + tail.size();
    if (e.data.size() <= 4) {
      for (std::size_t i = 0; i < 4; ++i) f.push_back(i < e.data.size() ? e.data[i] : 0);
    } else {
      put32(extra + std::uint32_t(tail.size()));
      tail.insert(tail.end(), e.data.begin(), e.data.end());
      if (tail.size() & 1) tail.push_back(0);
    }
  }
  put32(0);
  f.insert(f.end(), tail.begin(), tail.end());
  return at;
}
inline void Patch32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = std::uint8_t(v >> (8 * i));
}

inline constexpr int kW = 64, kH = 48, kPW = 16, kPH = 12;

// A DNG: IFD0 holds an uncompressed RGB preview, its sub-directory a 12-bit RGGB mosaic.
// Aspect above 1 makes the pixels wider than tall (DefaultScale), below 1 taller than wide.
inline std::vector<std::uint8_t> MakeDng(int orientation, double aspect = 1) {
  std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  std::vector<std::uint8_t> preview;
  for (int y = 0; y < kPH; ++y)
    for (int x = 0; x < kPW; ++x) preview.push_back(std::uint8_t(x * 15)), preview.push_back(std::uint8_t(y * 20)), preview.push_back(200);
  std::vector<std::uint8_t> mosaic;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // A smooth scene: red rises to the right, blue downwards, green in between.
      const int colour = (y & 1) * 2 + (x & 1);  // 0 R, 1 G, 2 G, 3 B
      const int v = colour == 0 ? 400 + x * 50 : colour == 3 ? 400 + y * 60 : 300 + (x + y) * 25;
      mosaic.push_back(std::uint8_t(v)), mosaic.push_back(std::uint8_t(v >> 8));
    }
  std::map<std::uint16_t, std::size_t> at0, at1;
  const std::uint32_t ifd0 = PutIfd(f,
                               {Long(254, {1}), Short(256, {kPW}), Short(257, {kPH}), Short(258, {8, 8, 8}), Short(259, {1}),
                                Short(262, {2}), Ascii(271, "Pictavo"), Ascii(272, "TestCam"), Long(273, {0}),
                                Short(274, {std::uint16_t(orientation)}), Short(277, {3}), Short(278, {kPH}),
                                Long(279, {std::uint32_t(preview.size())}), Long(330, {0}), Bytes(50706, {1, 4, 0, 0}),
                                Ascii(50708, "Pictavo TestCam"),
                                SRational(50721, {10000, -3000, -1000, -4000, 12000, 2000, -1000, 2000, 8000}, 10000),
                                Short(50778, {21})},
                               &at0);
  std::vector<Entry> raw = {Long(254, {0}), Short(256, {kW}), Short(257, {kH}), Short(258, {16}), Short(259, {1}),
                            Short(262, {32803}), Long(273, {0}), Short(277, {1}), Short(278, {kH}),
                            Long(279, {std::uint32_t(mosaic.size())}), Short(33421, {2, 2}), Bytes(33422, {0, 1, 1, 2}),
                            Short(50717, {4095})};
  if (aspect != 1) raw.push_back(Rational(50718, {{std::uint32_t(aspect * 100), 100}, {100, 100}}));
  const std::uint32_t ifd1 = PutIfd(f, raw, &at1);
  Patch32(f, 4, ifd0);
  Patch32(f, at0[330], ifd1);
  Patch32(f, at0[273], std::uint32_t(f.size()));
  f.insert(f.end(), preview.begin(), preview.end());
  Patch32(f, at1[273], std::uint32_t(f.size()));
  f.insert(f.end(), mosaic.begin(), mosaic.end());
  return f;
}

// A Phantom .cine recording of `shots` 8-bit 32 x 24 mosaics (GRBG), each shot a shifted ramp.
inline std::vector<std::uint8_t> MakeCine(int shots) {
  constexpr int W = 32, H = 24;
  const std::uint32_t head = 44, setup = head + 40, offsets = setup + 1500;
  std::vector<std::uint8_t> f(offsets + 8 * std::size_t(shots), 0);
  auto put16 = [&](std::size_t at, unsigned v) { f[at] = std::uint8_t(v), f[at + 1] = std::uint8_t(v >> 8); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  f[0] = 'C', f[1] = 'I';
  put16(2, 44), put16(4, 2), put16(6, 1);  // header size, compression 2 (raw), version
  put32(12, std::uint32_t(shots)), put32(20, std::uint32_t(shots));
  put32(24, head), put32(28, setup), put32(32, offsets);
  put32(head, 40), put32(head + 4, W), put32(head + 8, H), put16(head + 12, 1), put16(head + 14, 8);
  put32(setup + 792, 7);  // camera model
  put32(setup + 808, 3);  // colour filter array
  const double one = 1.0;
  for (std::size_t at : {setup + 888, setup + 896}) std::memcpy(&f[at], &one, 8);  // white balance
  put32(setup + 904, 8);                                                           // bits
  for (int k = 0; k < shots; ++k) {
    put32(offsets + 8 * std::size_t(k), std::uint32_t(f.size()));
    const std::size_t at = f.size();
    f.resize(at + 8 + W * H);
    put32(at, 8), put32(at + 4, W * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) f[at + 8 + std::size_t(y) * W + x] = std::uint8_t((x * 13 + y * 7 + k * 60) % 200 + 20);
  }
  return f;
}

}  // namespace pav::testing::camera
