#pragma once
// A profile libpng takes for one of the sRGB profiles it knows by checksum (HP's "sRGB
// IEC61966-2.1" of cameras and Windows, ICC's black-scaled v2 profile of the web): a real
// Debian profile padded to that profile's length, with its header's length, intent and ID and
// its Adler-32 and CRC-32 made to match, so that libpng's check of the profile fires as it does
// for the original. The padding is unreferenced by the tag table, so the profile stays valid.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace pav::test {

// What libpng's sRGB table holds for a profile: its length, rendering intent, profile ID and
// the checksums of its bytes.
struct TKnownSrgb {
  std::uint32_t length, intent, id[4], adler, crc;
};
// HP's profile (no ID; libpng calls it "known incorrect" and takes it for sRGB).
inline constexpr TKnownSrgb kHpSrgb{3144, 0, {0, 0, 0, 0}, 0xf784f3fb, 0x182ea552};
// ICC's sRGB_IEC61966-2-1_black_scaled.icc.
inline constexpr TKnownSrgb kIccBlackScaledSrgb{3048, 0, {0x29f83dde, 0xaff255ae, 0x7842fae4, 0xca83390d}, 0x0a3fd9f6,
                                                0x3b8772b9};

inline std::uint32_t crc32_of(const std::vector<std::uint8_t>& b) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t v : b) c = table[(c ^ v) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline std::uint32_t adler32_of(const std::vector<std::uint8_t>& b) {
  std::uint64_t a = 1, s = 0;
  for (std::uint8_t v : b) a = (a + v) % 65521, s = (s + a) % 65521;
  return static_cast<std::uint32_t>(s << 16 | a);
}

// `base` (a valid profile shorter than the known one by at least 64 bytes, its length a
// multiple of 4) made into one libpng matches with `known`; empty when it cannot be.
inline std::vector<std::uint8_t> libpng_known_srgb(std::vector<std::uint8_t> p, const TKnownSrgb& known) {
  constexpr std::int64_t M = 65521;
  const std::size_t from = p.size(), L = known.length;
  if (from < 132 || from % 4 != 0 || from + 64 > L) return {};
  p.resize(L, 0x80);
  auto set32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  set32(0, known.length);
  set32(64, known.intent);
  for (int i = 0; i < 4; ++i) set32(84 + 4 * i, known.id[i]);
  auto signed_mod = [&](std::int64_t v) {
    v %= M;
    if (v < 0) v += M;
    return v > M / 2 ? v - M : v;
  };
  const std::size_t n = L - from;
  // Adler-32 low half: the sum of the bytes, spread over the padding.
  std::uint32_t ad = adler32_of(p);
  std::int64_t dA = signed_mod(std::int64_t(known.adler & 0xFFFF) - std::int64_t(ad & 0xFFFF));
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t share = dA / std::int64_t(n - i);
    p[from + i] = static_cast<std::uint8_t>(p[from + i] + share);
    dA -= share;
  }
  // High half: one unit moved from a later byte to an earlier one adds their distance to it and
  // leaves the sum alone.
  ad = adler32_of(p);
  std::int64_t dB = signed_mod(std::int64_t(known.adler >> 16) - std::int64_t(ad >> 16));
  for (std::size_t k = 0; dB != 0 && from + k < L - 1 - k; ++k) {
    const std::size_t a = from + k, b = L - 1 - k;
    const std::int64_t d = std::int64_t(b - a), units = std::min<std::int64_t>(std::abs(dB) / d, 40);
    const int sign = dB > 0 ? 1 : -1;
    p[a] = static_cast<std::uint8_t>(p[a] + sign * units);
    p[b] = static_cast<std::uint8_t>(p[b] - sign * units);
    dB -= sign * units * d;
  }
  if (adler32_of(p) != known.adler) return {};
  // CRC-32: steps of +1, -1, -1, +1 on four bytes keep both Adler sums; each changes the CRC by
  // a fixed pattern, and the steps on separate quads add up by XOR. Choose the set by
  // elimination over GF(2).
  const std::uint32_t crc0 = crc32_of(p);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> basis;  // pivot vector, steps it is made of
  std::vector<std::size_t> quads;
  for (std::size_t at = from; at + 4 <= L && quads.size() < 64; at += 4) {
    auto q = p;
    q[at] += 1, q[at + 1] -= 1, q[at + 2] -= 1, q[at + 3] += 1;
    std::uint32_t v = crc32_of(q) ^ crc0;
    std::uint64_t made = std::uint64_t(1) << quads.size();
    quads.push_back(at);
    for (const auto& [bv, bm] : basis)
      if ((v ^ bv) < v) v ^= bv, made ^= bm;
    if (v) basis.emplace_back(v, made);
    std::sort(basis.begin(), basis.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  }
  std::uint32_t want = crc0 ^ known.crc;
  std::uint64_t steps = 0;
  for (const auto& [bv, bm] : basis)
    if ((want ^ bv) < want) want ^= bv, steps ^= bm;
  if (want != 0) return {};
  for (std::size_t i = 0; i < quads.size(); ++i)
    if (steps >> i & 1) {
      const std::size_t at = quads[i];
      p[at] += 1, p[at + 1] -= 1, p[at + 2] -= 1, p[at + 3] += 1;
    }
  if (crc32_of(p) != known.crc || adler32_of(p) != known.adler) return {};
  return p;
}

}  // namespace pav::test
