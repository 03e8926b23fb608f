/*
 * Makes a finished raw deflate stream continuable without inflating it. The blocks are walked
 * symbol by symbol only to find where the last one begins and ends, so lengths and distances are
 * skipped, not computed. BitReader supplies the bits, Huffman decodes symbols with either the
 * fixed tables or those ReadTables takes from a block. Data are changed only after the whole
 * stream has been followed, so a result of 0 leaves them as they were.
 */
#include "imagecore/codecs/png/deflate_join.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace pav {

namespace {

struct Bad {};  // the stream is not what a deflate compressor writes

// Least significant bit first, as deflate packs its bits; reads past the end as zeros, which
// the caller catches by the position.
class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  // Position in bits of the next unread bit: 3 bytes loaded with 5 bits left over gives 19.
  std::size_t pos() const { return next_ * 8 - std::size_t(have_); }
  std::uint32_t peek(int k) {
    if (have_ < k) refill();
    return static_cast<std::uint32_t>(buf_ & ((std::uint64_t(1) << k) - 1));
  }
  // Takes only bits already buffered, so a peek of at least k bits has to come first.
  void skip(int k) { buf_ >>= k, have_ -= k; }
  std::uint32_t bits(int k) {
    const std::uint32_t v = peek(k);
    skip(k);
    return v;
  }
  void seek_byte(std::size_t byte) { next_ = byte, have_ = 0, buf_ = 0; }

 private:
  // Tops the buffer up to 56 bits or more, eight bytes at a time away from the end. The bits of
  // a byte loaded in part are its own, so loading it again later changes nothing.
  void refill() {
    if (next_ + 8 <= n_) {
      // The first byte in memory must land in the lowest bits, so this load relies on a
      // little-endian machine. With 5 bits left, 7 whole bytes fit: next_ moves by 58 >> 3 = 7 and
      // have_ becomes 5 | 56 = 61.
      std::uint64_t w;
      std::memcpy(&w, p_ + next_, 8);
      buf_ |= w << have_;
      next_ += std::size_t(63 - have_) >> 3;
      have_ |= 56;
      return;
    }
    while (have_ <= 56) {
      buf_ |= std::uint64_t(next_ < n_ ? p_[next_] : 0) << have_;
      ++next_, have_ += 8;
    }
    // Ends a decode that keeps finding symbols in the zeros beyond the data.
    if (next_ > n_ + 16) throw Bad{};
  }

  const std::uint8_t* p_;
  std::size_t n_, next_ = 0;
  int have_ = 0;
  std::uint64_t buf_ = 0;
};

// A canonical Huffman code: codes of up to kFast bits through one small table (it stays in the
// first-level cache), longer ones counted out bit by bit as the code is defined.
class Huffman {
 public:
  void build(const std::uint8_t* lens, int n) {
    std::fill(std::begin(count_), std::end(count_), 0);
    for (int i = 0; i < n; ++i) ++count_[lens[i]];
    count_[0] = 0;
    int offs[16] = {}, next[16] = {};
    for (int l = 1; l < 16; ++l) offs[l] = offs[l - 1] + count_[l - 1] * (l > 1);
    // First code of each length. Lengths 1, 2, 2 give 0 for length 1 and (0 + 1) << 1 = 2 for
    // length 2, so the codes are 0, 10 and 11.
    for (int l = 1, code = 0; l < 16; ++l) next[l] = code = (code + count_[l - 1]) << 1;
    // left counts the codes still free at each length; three codes of length 1 give 2 - 3 = -1. An
    // incomplete set passes, since a block may use a single distance code, and decode rejects the
    // unassigned ones.
    for (int l = 1, left = 1; l < 16; ++l)
      if ((left = (left << 1) - count_[l]) < 0) throw Bad{};  // more codes of a length than room
    std::fill(std::begin(table_), std::end(table_), kNone);
    for (int s = 0; s < n; ++s) {
      const int l = lens[s];
      if (!l) continue;
      sorted_[offs[l]++] = static_cast<std::uint16_t>(s);
      if (l > kFast) continue;
      int c = next[l]++, r = 0;
      // Codes are sent from their top bit while the reader puts the first bit lowest, so the code
      // is reversed. Code 110 becomes 011, and every table index whose low three bits are 3 gets
      // the entry. An entry holds the symbol above four bits of length, at most 287 * 16 + 15, so
      // it cannot equal kNone.
      for (int b = 0; b < l; ++b, c >>= 1) r = r << 1 | (c & 1);
      for (int k = r; k < (1 << kFast); k += 1 << l) table_[k] = static_cast<std::uint16_t>(s << 4 | l);
    }
  }
  int decode(BitReader& in) const {
    const std::uint16_t e = table_[in.peek(kFast)];
    if (e != kNone) {
      in.skip(e & 15);
      return e >> 4;
    }
    // Reached by long or unassigned codes. first is the lowest code of the current length and
    // index the number of symbols with shorter codes, so the difference from first leads straight
    // into sorted_.
    const std::uint32_t bits = in.peek(15);
    int code = 0, first = 0, index = 0;
    for (int l = 1; l < 16; ++l) {
      code |= int(bits >> (l - 1)) & 1;
      if (code - first < count_[l]) {
        in.skip(l);
        return sorted_[index + code - first];
      }
      index += count_[l], first = (first + count_[l]) << 1, code <<= 1;
    }
    throw Bad{};
  }

 private:
  static constexpr int kFast = 10;
  static constexpr std::uint16_t kNone = 0xFFFF;
  std::uint16_t table_[1 << kFast];
  std::uint16_t sorted_[288];
  int count_[16];
};

constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void ReadTables(BitReader& in, Huffman& lit, Huffman& dist) {
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const int nlit = int(in.bits(5)) + 257, ndist = int(in.bits(5)) + 1, nclen = int(in.bits(4)) + 4;
  std::uint8_t clens[19] = {};
  for (int i = 0; i < nclen; ++i) clens[kOrder[i]] = static_cast<std::uint8_t>(in.bits(3));
  Huffman cl;
  cl.build(clens, 19);
  std::uint8_t lens[286 + 30] = {};
  // Literal and distance lengths form one sequence, so a repeat may run from the first set into
  // the second.
  for (int i = 0; i < nlit + ndist;) {
    const int s = cl.decode(in);
    int repeat = 1;
    std::uint8_t value = 0;
    if (s < 16) {
      value = static_cast<std::uint8_t>(s);
    } else if (s == 16) {
      if (i == 0) throw Bad{};
      value = lens[i - 1], repeat = 3 + int(in.bits(2));
    } else {
      repeat = s == 17 ? 3 + int(in.bits(3)) : 11 + int(in.bits(7));
    }
    // Tested before each fill, the first included, so oversized counts never write past the 316
    // entries of lens.
    if (i + repeat > nlit + ndist || nlit > 286 || ndist > 30) throw Bad{};
    std::fill(lens + i, lens + i + repeat, value);
    i += repeat;
  }
  lit.build(lens, nlit);
  dist.build(lens + nlit, ndist);
}

}  // namespace

std::size_t PxDeflateMakeJoinable(std::uint8_t* Data, std::size_t Size) {
  BitReader in(Data, Size);
  Huffman lit, dist, fixedLit, fixedDist;
  bool haveFixed = false;
  try {
    for (;;) {
      const std::size_t header = in.pos();
      const bool final = in.bits(1) != 0;
      const std::uint32_t type = in.bits(2);
      if (type == 0) {
        // Stored data begin at the next byte boundary: bit position 19 leads to byte 3. The length
        // and its complement come first, and the bytes behind them are jumped over.
        const std::size_t at = (in.pos() + 7) / 8;
        in.seek_byte(at);
        const std::uint32_t len = in.bits(16), nlen = in.bits(16);
        if ((len ^ nlen) != 0xFFFF || at + 4 + len > Size) throw Bad{};
        in.seek_byte(at + 4 + len);
      } else if (type == 3) {
        throw Bad{};
      } else {
        const Huffman* l = &lit;
        const Huffman* d = &dist;
        if (type == 1) {
          if (!haveFixed) {
            std::uint8_t lens[288 + 32];
            std::fill(lens, lens + 144, 8), std::fill(lens + 144, lens + 256, 9);
            std::fill(lens + 256, lens + 280, 7), std::fill(lens + 280, lens + 288, 8);
            std::fill(lens + 288, lens + 320, 5);
            fixedLit.build(lens, 288), fixedDist.build(lens + 288, 32);
            haveFixed = true;
          }
          l = &fixedLit, d = &fixedDist;
        } else {
          ReadTables(in, lit, dist);
        }
        for (;;) {
          const int s = l->decode(in);
          if (s < 256) continue;
          if (s == 256) break;
          // The fixed code also has symbols 286 and 287, and distances 30 and 31, which no valid
          // stream uses.
          if (s > 285) throw Bad{};
          in.bits(kLengthExtra[std::size_t(s - 257)]);
          const int ds = d->decode(in);
          if (ds > 29) throw Bad{};
          in.bits(kDistExtra[std::size_t(ds)]);
        }
      }
      // Catches symbols decoded from the zeros past the end, before anything is modified.
      if (in.pos() > Size * 8) throw Bad{};
      if (!final) continue;
      const std::size_t end = in.pos();
      // The final mark is the first bit of the block's header: position 19 is bit 3 of byte 2.
      Data[header / 8] &= static_cast<std::uint8_t>(~(1u << (header % 8)));
      // An empty stored block: three zero bits, zeros to the byte boundary, then 0000 FFFF.
      const std::size_t bytes = (end + 3 + 7) / 8;
      // Bits after the end in a shared byte may hold anything and would be read as the new block's
      // header, so they are cleared.
      if (end % 8) Data[end / 8] &= static_cast<std::uint8_t>((1u << (end % 8)) - 1);
      for (std::size_t k = (end + 7) / 8; k < bytes; ++k) Data[k] = 0;
      Data[bytes] = 0, Data[bytes + 1] = 0, Data[bytes + 2] = 0xFF, Data[bytes + 3] = 0xFF;
      return bytes + 4;
    }
  } catch (const Bad&) {
    return 0;
  }
}

}  // namespace pav
