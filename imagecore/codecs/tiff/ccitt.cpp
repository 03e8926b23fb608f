/*
 * Turns bit-packed black-and-white rows into run-length fax codes and back, either row by row or
 * as a whole image. The decoders hold no state: each takes a bit position and returns the next
 * one, and the two-dimensional one also rewrites the caller's reference row for the row below. The
 * encoders keep unfinished bits and the reference row in a CCITTEncodeState that must go from row
 * to row, and a null row ends the data. Decoded rows hold white as 1 while the encoders expect
 * white as 0, so a decoded row has to be inverted before it is encoded again.
 */
#include "imagecore/codecs/tiff/ccitt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

namespace pav {
namespace {

// One code word: length in bits, the bits right-aligned, and the run it stands for
// (-3 an EOL, -1 a word that is consumed and ignored).
struct TCCITTCode {
  int32_t len;
  uint32_t code;
  // Paint and position arithmetic add this value directly, so the negative markers have to be
  // tested before a run is used.
  int32_t run;
};

// Per colour: terminating codes 0-63, make-up codes 64-1728 (64-90), the extended make-up
// codes 1792-2560 (91-103), EOL (104), 8-10 zero bits and a 1 (105-107), and EOLs preceded
// by 1-20 zero fill bits (108-127).
constexpr TCCITTCode kWhiteCodes[128] = {
    {8, 0x35, 0}, {6, 0x7, 1}, {4, 0x7, 2}, {4, 0x8, 3},
    {4, 0xB, 4}, {4, 0xC, 5}, {4, 0xE, 6}, {4, 0xF, 7},
    {5, 0x13, 8}, {5, 0x14, 9}, {5, 0x7, 10}, {5, 0x8, 11},
    {6, 0x8, 12}, {6, 0x3, 13}, {6, 0x34, 14}, {6, 0x35, 15},
    {6, 0x2A, 16}, {6, 0x2B, 17}, {7, 0x27, 18}, {7, 0xC, 19},
    {7, 0x8, 20}, {7, 0x17, 21}, {7, 0x3, 22}, {7, 0x4, 23},
    {7, 0x28, 24}, {7, 0x2B, 25}, {7, 0x13, 26}, {7, 0x24, 27},
    {7, 0x18, 28}, {8, 0x2, 29}, {8, 0x3, 30}, {8, 0x1A, 31},
    {8, 0x1B, 32}, {8, 0x12, 33}, {8, 0x13, 34}, {8, 0x14, 35},
    {8, 0x15, 36}, {8, 0x16, 37}, {8, 0x17, 38}, {8, 0x28, 39},
    {8, 0x29, 40}, {8, 0x2A, 41}, {8, 0x2B, 42}, {8, 0x2C, 43},
    {8, 0x2D, 44}, {8, 0x4, 45}, {8, 0x5, 46}, {8, 0xA, 47},
    {8, 0xB, 48}, {8, 0x52, 49}, {8, 0x53, 50}, {8, 0x54, 51},
    {8, 0x55, 52}, {8, 0x24, 53}, {8, 0x25, 54}, {8, 0x58, 55},
    {8, 0x59, 56}, {8, 0x5A, 57}, {8, 0x5B, 58}, {8, 0x4A, 59},
    {8, 0x4B, 60}, {8, 0x32, 61}, {8, 0x33, 62}, {8, 0x34, 63},
    {5, 0x1B, 64}, {5, 0x12, 128}, {6, 0x17, 192}, {7, 0x37, 256},
    {8, 0x36, 320}, {8, 0x37, 384}, {8, 0x64, 448}, {8, 0x65, 512},
    {8, 0x68, 576}, {8, 0x67, 640}, {9, 0xCC, 704}, {9, 0xCD, 768},
    {9, 0xD2, 832}, {9, 0xD3, 896}, {9, 0xD4, 960}, {9, 0xD5, 1024},
    {9, 0xD6, 1088}, {9, 0xD7, 1152}, {9, 0xD8, 1216}, {9, 0xD9, 1280},
    {9, 0xDA, 1344}, {9, 0xDB, 1408}, {9, 0x98, 1472}, {9, 0x99, 1536},
    {9, 0x9A, 1600}, {6, 0x18, 1664}, {9, 0x9B, 1728}, {11, 0x8, 1792},
    {11, 0xC, 1856}, {11, 0xD, 1920}, {12, 0x12, 1984}, {12, 0x13, 2048},
    {12, 0x14, 2112}, {12, 0x15, 2176}, {12, 0x16, 2240}, {12, 0x17, 2304},
    {12, 0x1C, 2368}, {12, 0x1D, 2432}, {12, 0x1E, 2496}, {12, 0x1F, 2560},
    {12, 0x1, -3}, {9, 0x1, -1}, {10, 0x1, -1}, {11, 0x1, -1},
    {13, 0x1, -3}, {14, 0x1, -3}, {15, 0x1, -3}, {16, 0x1, -3},
    {17, 0x1, -3}, {18, 0x1, -3}, {19, 0x1, -3}, {20, 0x1, -3},
    {21, 0x1, -3}, {22, 0x1, -3}, {23, 0x1, -3}, {24, 0x1, -3},
    {25, 0x1, -3}, {26, 0x1, -3}, {27, 0x1, -3}, {28, 0x1, -3},
    {29, 0x1, -3}, {30, 0x1, -3}, {31, 0x1, -3}, {32, 0x1, -3},
};

constexpr TCCITTCode kBlackCodes[128] = {
    {10, 0x37, 0}, {3, 0x2, 1}, {2, 0x3, 2}, {2, 0x2, 3},
    {3, 0x3, 4}, {4, 0x3, 5}, {4, 0x2, 6}, {5, 0x3, 7},
    {6, 0x5, 8}, {6, 0x4, 9}, {7, 0x4, 10}, {7, 0x5, 11},
    {7, 0x7, 12}, {8, 0x4, 13}, {8, 0x7, 14}, {9, 0x18, 15},
    {10, 0x17, 16}, {10, 0x18, 17}, {10, 0x8, 18}, {11, 0x67, 19},
    {11, 0x68, 20}, {11, 0x6C, 21}, {11, 0x37, 22}, {11, 0x28, 23},
    {11, 0x17, 24}, {11, 0x18, 25}, {12, 0xCA, 26}, {12, 0xCB, 27},
    {12, 0xCC, 28}, {12, 0xCD, 29}, {12, 0x68, 30}, {12, 0x69, 31},
    {12, 0x6A, 32}, {12, 0x6B, 33}, {12, 0xD2, 34}, {12, 0xD3, 35},
    {12, 0xD4, 36}, {12, 0xD5, 37}, {12, 0xD6, 38}, {12, 0xD7, 39},
    {12, 0x6C, 40}, {12, 0x6D, 41}, {12, 0xDA, 42}, {12, 0xDB, 43},
    {12, 0x54, 44}, {12, 0x55, 45}, {12, 0x56, 46}, {12, 0x57, 47},
    {12, 0x64, 48}, {12, 0x65, 49}, {12, 0x52, 50}, {12, 0x53, 51},
    {12, 0x24, 52}, {12, 0x37, 53}, {12, 0x38, 54}, {12, 0x27, 55},
    {12, 0x28, 56}, {12, 0x58, 57}, {12, 0x59, 58}, {12, 0x2B, 59},
    {12, 0x2C, 60}, {12, 0x5A, 61}, {12, 0x66, 62}, {12, 0x67, 63},
    {10, 0xF, 64}, {12, 0xC8, 128}, {12, 0xC9, 192}, {12, 0x5B, 256},
    {12, 0x33, 320}, {12, 0x34, 384}, {12, 0x35, 448}, {13, 0x6C, 512},
    {13, 0x6D, 576}, {13, 0x4A, 640}, {13, 0x4B, 704}, {13, 0x4C, 768},
    {13, 0x4D, 832}, {13, 0x72, 896}, {13, 0x73, 960}, {13, 0x74, 1024},
    {13, 0x75, 1088}, {13, 0x76, 1152}, {13, 0x77, 1216}, {13, 0x52, 1280},
    {13, 0x53, 1344}, {13, 0x54, 1408}, {13, 0x55, 1472}, {13, 0x5A, 1536},
    {13, 0x5B, 1600}, {13, 0x64, 1664}, {13, 0x65, 1728}, {11, 0x8, 1792},
    {11, 0xC, 1856}, {11, 0xD, 1920}, {12, 0x12, 1984}, {12, 0x13, 2048},
    {12, 0x14, 2112}, {12, 0x15, 2176}, {12, 0x16, 2240}, {12, 0x17, 2304},
    {12, 0x1C, 2368}, {12, 0x1D, 2432}, {12, 0x1E, 2496}, {12, 0x1F, 2560},
    {12, 0x1, -3}, {9, 0x1, -1}, {10, 0x1, -1}, {11, 0x1, -1},
    {13, 0x1, -3}, {14, 0x1, -3}, {15, 0x1, -3}, {16, 0x1, -3},
    {17, 0x1, -3}, {18, 0x1, -3}, {19, 0x1, -3}, {20, 0x1, -3},
    {21, 0x1, -3}, {22, 0x1, -3}, {23, 0x1, -3}, {24, 0x1, -3},
    {25, 0x1, -3}, {26, 0x1, -3}, {27, 0x1, -3}, {28, 0x1, -3},
    {29, 0x1, -3}, {30, 0x1, -3}, {31, 0x1, -3}, {32, 0x1, -3},
};

constexpr int kEOLIndex = 104;
constexpr int kDataEndIndex = 127;  // what a read at or past the end of the data yields
// One past the last table index. It must be tested before Code() is called, because it does not
// select an entry.
constexpr int kNoCode = 128;

// Two-dimensional modes in the order they are tried.
enum Mode {
  // The seven vertical modes must stay adjacent and in this order, because the decoder takes mode
  // - kV0 as the distance from b1: kVL3 gives -3 and kVR3 gives +3. The order must also match
  // kModes.
  kZeros12, kPass, kHorizontal, kVL3, kVL2, kVL1, kV0, kVR1, kVR2, kVR3, kUncompressed2D,
  kUncompressed1D, kEOL, kModeCount
};
constexpr TCCITTCode kModes[kModeCount] = {
    {12, 0x0, 0}, {4, 0x1, 0}, {3, 0x1, 0}, {7, 0x2, 0}, {6, 0x2, 0},  {3, 0x2, 0}, {1, 0x1, 0},
    {3, 0x3, 0},  {6, 0x3, 0}, {7, 0x3, 0}, {10, 0xF, 0}, {12, 0xF, 0}, {12, 0x1, 0},
};

// Binary code trees, one per colour, stored as node arrays: a node's value is the code
// index at a leaf and kNoCode at an inner node.
struct CodeTree {
  struct Node {
    int16_t child[2] = {-1, -1};
    int16_t value = kNoCode;
  };
  // Node 0 is the root and exists from the start. Children are indices rather than pointers, so
  // they stay valid when the vector grows.
  std::vector<Node> nodes{1};

  // Walks the code from its highest bit down, adding nodes as needed, and marks the last one as a
  // leaf. The codes of one colour must be prefix-free, since a lookup stops at the first leaf: {4,
  // 0x7} follows 0, 1, 1, 1 from the root.
  void Insert(const TCCITTCode& c, int index) {
    int n = 0;
    for (int b = c.len - 1; b >= 0; --b) {
      const int bit = (c.code >> b) & 1;
      if (nodes[n].child[bit] < 0) {
        nodes[n].child[bit] = int16_t(nodes.size());
        nodes.emplace_back();
      }
      n = nodes[n].child[bit];
    }
    nodes[n].value = int16_t(index);
  }
};

struct CodeTrees {
  CodeTree tree[2];  // 0 white, 1 black
  CodeTrees() {
    for (int i = 0; i < 128; ++i) {
      tree[0].Insert(kWhiteCodes[i], i);
      tree[1].Insert(kBlackCodes[i], i);
    }
  }
};

const CodeTrees& Trees() {
  // Built on the first call and only read afterwards. The language makes the initialisation of a
  // local static run once even when several threads arrive together.
  static const CodeTrees trees;
  return trees;
}

const TCCITTCode& Code(int colour, int index) {
  return colour ? kBlackCodes[index] : kWhiteCodes[index];
}

// Builds the table that mirrors the bits of a byte: 0x12 has bits 1 and 4 set, which become 0x40
// and 0x08, giving 0x48.
constexpr std::array<uint8_t, 256> MakeReverse() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = uint8_t(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReverse = MakeReverse();

// Reads the coded data as a sequence of bits, first bit first, whatever the fill order;
// bits past the end read as 0.
class BitSource {
 public:
  // Only a fill order of 2 mirrors the bytes; other values read them as they are. The span is not
  // copied, so the data must outlive this object.
  BitSource(std::span<const uint8_t> src, int fill_order) : src_(src), lsb_(fill_order == 2) {}
  uint64_t Bits() const { return uint64_t(src_.size()) * 8; }
  bool AtEnd(uint64_t p) const { return p >= Bits(); }
  // 32 bits from p, the bit at p in the most significant place.
  uint32_t Window(uint64_t p) const {
    uint64_t v = 0;
    const uint64_t at = p >> 3;
    // Five bytes are needed because 32 bits starting inside a byte can reach into a fifth. With p
    // & 7 equal to 3, the shifts and the cast drop the 3 bits before p and the 5 bits after the
    // window.
    for (uint64_t i = 0; i < 5; ++i) v = v << 8 | Byte(at + i);
    return uint32_t((v << (p & 7)) >> 8);
  }
  int Bit(uint64_t p) const { return (Byte(p >> 3) >> (7 - (p & 7))) & 1; }

 private:
  uint8_t Byte(uint64_t i) const {
    if (i >= src_.size()) return 0;
    return lsb_ ? kReverse[src_[i]] : src_[i];
  }
  std::span<const uint8_t> src_;
  bool lsb_;
};

// Index of the code word of `colour` at p: kDataEndIndex at the end, kNoCode for 32 zeros.
int DecodeWord(const BitSource& bits, int colour, uint64_t p) {
  if (bits.AtEnd(p)) return kDataEndIndex;
  const auto& nodes = Trees().tree[colour].nodes;
  uint32_t w = bits.Window(p);
  int n = 0;
  for (int i = 0; i < 32; ++i, w <<= 1) {
    n = nodes[n].child[w >> 31];
    if (n < 0) return kNoCode;
    if (nodes[n].value != kNoCode) return nodes[n].value;
  }
  return kNoCode;
}

int Pel(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// First position at or after `from` whose bit equals `value`, or width.
int FindPel(const uint8_t* row, int from, int width, int value) {
  int x = std::max(from, 0);
  // After the XOR the wanted pels are 1 bits, so one zero test skips eight pels. Looking for 0 in
  // 0xF7 gives 0x08, whose four leading zeros place the hit at x + 4.
  const uint8_t flip = value ? 0x00 : 0xFF;
  while (x < width) {
    // Whole bytes are used only when all eight pels lie inside the row. A partial last byte is
    // tested pel by pel, so its padding bits cannot be taken for a hit.
    if ((x & 7) == 0 && x + 8 <= width) {
      const uint8_t b = row[x >> 3] ^ flip;
      if (b == 0) {
        x += 8;
        continue;
      }
      return x + std::countl_zero(b);
    }
    if (Pel(row, x) == value) return x;
    ++x;
  }
  return width;
}

// Clears bits [from, to): paints black in a decoded row.
void ClearBits(uint8_t* row, int from, int to) {
  if (from >= to) return;
  const int first = from >> 3, last = (to - 1) >> 3;
  // The head mask covers the first byte from `from` on and the tail mask the last byte up to to -
  // 1. For [3, 6) they are 0x1F and 0xFC, and since both fall in one byte their overlap 0x1C is
  // cleared.
  const uint8_t head = uint8_t(0xFF >> (from & 7));
  const uint8_t tail = uint8_t(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] &= uint8_t(~(head & tail));
    return;
  }
  row[first] &= uint8_t(~head);
  std::memset(row + first + 1, 0, size_t(last - first - 1));
  row[last] &= uint8_t(~tail);
}

// Decoded rows: white 1, black 0. Colour here is 0 white, 1 black.
void Paint(uint8_t* row, int64_t from, int64_t to, int colour, int width) {
  // White needs no work because the decoders fill the row with 1 bits before they paint. Clamping
  // both ends keeps a run that is too long from writing outside the row.
  if (colour == 0) return;
  ClearBits(row, int(std::clamp<int64_t>(from, 0, width)), int(std::clamp<int64_t>(to, 0, width)));
}

size_t RowBytes(int width) { return (size_t(width) + 7) / 8; }

bool RowFits(std::span<uint8_t> row, int width) {
  return width > 0 && row.size() >= RowBytes(width);
}

// A horizontal-mode run: make-up words ended by a terminating word; -1 when the words
// run out or meet anything else.
int64_t DecodeRun(const BitSource& bits, int colour, uint64_t& p) {
  int64_t sum = 0;
  for (;;) {
    const int idx = DecodeWord(bits, colour, p);
    // The comparison covers EOLs, the short zero words, the end of the data and kNoCode, so the
    // table lookup below only sees real runs.
    if (idx >= kEOLIndex) return -1;
    p += uint64_t(Code(colour, idx).len);
    sum += Code(colour, idx).run;
    if (idx < 64) return sum;
  }
}

// Reads alternating runs, white first, until the row is full. Damage clears the clean flag but
// does not stop the row at once: unknown bits are skipped one at a time, and an early end fills
// the rest with the current colour.
CCITTRowResult DecodeRow1D(uint8_t* row, const BitSource& bits, uint64_t p, int width) {
  std::memset(row, 0xFF, RowBytes(width));
  CCITTRowResult r;
  int colour = 0;
  int64_t x = 0;
  bool makeup = false;
  uint64_t start = p;
  // A make-up word can fill the row while its terminating word is still unread. With a width of
  // 64, the word for 64 brings x to 64 and the word for 0 follows; leaving it would make the next
  // row start with it.
  while (x < width || makeup) {
    if (bits.AtEnd(p)) {
      Paint(row, x, width, colour, width);
      r.clean = false;
      break;
    }
    const int idx = DecodeWord(bits, colour, p);
    if (idx == kNoCode) {
      ++p;
      // Moving start along with p lets an EOL after skipped leading bits still count as one before
      // the first code.
      ++start;
      r.clean = false;
      continue;
    }
    const TCCITTCode& c = Code(colour, idx);
    if (c.run == -3) {
      if (p == start) {  // EOL before the row's first code: skip it
        p += uint64_t(c.len);
        start = p;
        continue;
      }
      // An EOL inside the row ends it early. It is consumed here, so the next row starts with the
      // bits after it.
      Paint(row, x, width, colour, width);
      p += uint64_t(c.len);
      r.clean = false;
      break;
    }
    p += uint64_t(c.len);
    if (c.run == -1) {
      makeup = true;
      r.clean = false;
      continue;
    }
    Paint(row, x, x + c.run, colour, width);
    x += c.run;
    // A make-up word is followed by more of the same colour; only a terminating word switches it.
    if (idx > 63) {
      makeup = true;
    } else {
      makeup = false;
      colour ^= 1;
    }
  }
  if (x > width) r.clean = false;
  r.bit_pos = p;
  return r;
}

// Uncompressed-mode words until an exit word; returns the colour of the next run.
int DecodeUncompressed(uint8_t* row, const BitSource& bits, uint64_t& p, int64_t& a0,
                       int colour, int width, bool& clean) {
  while (a0 < width && !bits.AtEnd(p)) {
    int zeros = 0;
    while (zeros <= 11 && !bits.AtEnd(p) && bits.Bit(p) == 0) {
      ++zeros;
      ++p;
    }
    if (zeros > 10 || bits.AtEnd(p)) {
      clean = false;
      break;
    }
    ++p;  // the 1 bit
    const int64_t at = std::max<int64_t>(a0, 0);
    if (zeros <= 4) {
      Paint(row, at + zeros, at + zeros + 1, 1, width);
      a0 = at + zeros + 1;
    } else if (zeros == 5) {
      a0 = at + 5;
    } else {
      a0 = at + (zeros - 6);
      if (bits.AtEnd(p)) break;
      colour = bits.Bit(p++);
      break;
    }
  }
  return colour;
}

}  // namespace

void CCITTInitCodeTrees() { Trees(); }

CCITTRowResult CCITTDecodeRow1D(std::span<uint8_t> row, std::span<const uint8_t> src,
                                int fill_order, uint64_t bit_pos, int width) {
  // A buffer that is too small or a width below 1 leaves the row untouched and returns the
  // position unchanged.
  if (!RowFits(row, width)) return {bit_pos, false};
  return DecodeRow1D(row.data(), BitSource(src, fill_order), bit_pos, width);
}

CCITTRowResult CCITTDecodeRowMH(std::span<uint8_t> row, std::span<const uint8_t> src,
                                int fill_order, uint64_t bit_pos, int width) {
  CCITTRowResult r = CCITTDecodeRow1D(row, src, fill_order, bit_pos, width);
  // Each row of this scheme starts on a byte boundary, so position 13 becomes 16 while 16 stays.
  r.bit_pos = (r.bit_pos + 7) & ~uint64_t(7);
  return r;
}

// Codes are read relative to the changes in ref, which must hold the row above in decoded form, or
// all 1 bits for the first row. Each pass reads one mode, paints up to the new a0 and goes on
// until the row is full, an error ends it or the data runs out.
CCITTRowResult CCITTDecodeRow2D(std::span<uint8_t> row, std::span<const uint8_t> src, bool eol,
                                int fill_order, uint64_t bit_pos, std::span<uint8_t> ref,
                                int width) {
  if (!RowFits(row, width) || !RowFits(ref, width)) return {bit_pos, false};
  const BitSource bits(src, fill_order);
  uint8_t* out = row.data();
  const uint8_t* refl = ref.data();
  std::memset(out, 0xFF, RowBytes(width));
  CCITTRowResult r;
  int colour = 0;  // 0 white, 1 black
  // The start is an imaginary white pel before the row, which lets a change at pel 0 be found.
  // Painting therefore uses max(a0, 0).
  int64_t a0 = -1;
  uint64_t p = bit_pos;
  const uint64_t start = p;
  bool ended = false;
  while (a0 < width && !bits.AtEnd(p)) {
    const uint64_t mode_at = p;
    const uint32_t w = bits.Window(p);
    // If no mode matches, this default stays: twelve bits are skipped and the row is marked as not
    // clean. `matched` separates that case from twelve real zero bits.
    int mode = kZeros12;
    bool matched = false;
    for (int m = 0; m < kModeCount; ++m) {
      if ((w >> (32 - kModes[m].len)) == kModes[m].code) {
        mode = m;
        matched = true;
        break;
      }
    }
    p += uint64_t(kModes[mode].len);
    // More than eleven zeros before a 1 are an EOL with fill bits, so the zeros are skipped and
    // the word is handled as a plain EOL.
    if (eol && matched && mode == kZeros12) {
      while (!bits.AtEnd(p) && bits.Bit(p) == 0) ++p;
      if (bits.AtEnd(p)) break;
      ++p;
      mode = kEOL;
    }
    // Reference changes: b1 is the first change to the right of a0 to the opposite colour
    // (a pel before the row counts as white), b2 the next change after it.
    // Decoded rows hold white as 1, so a pel of colour c has bit value 1 - c.
    auto b1b2 = [&](int64_t& b1, int64_t& b2) {
      // Going first to a pel of the current colour and then to the opposite one skips changes of
      // the wrong direction. With ref holding 3 white, 2 black and then white pels, a0 = -1 and
      // white as the colour give b1 = 3 and b2 = 5.
      const int cur = 1 - colour, opp = colour;
      const int from = a0 < 0 ? 0 : FindPel(refl, int(a0), width, cur);
      b1 = FindPel(refl, from, width, opp);
      b2 = FindPel(refl, int(b1), width, cur);
    };
    int64_t b1, b2;
    switch (mode) {
      case kPass:
        b1b2(b1, b2);
        Paint(out, std::max<int64_t>(a0, 0), b2, colour, width);
        a0 = std::max(b2, a0 + 1);
        break;
      case kHorizontal: {
        const int64_t r1 = DecodeRun(bits, colour, p);
        const int64_t r2 = r1 < 0 ? -1 : DecodeRun(bits, colour ^ 1, p);
        if (r1 < 0 || r2 < 0) {
          // `break` leaves only the switch here, so the flag is what ends the row loop.
          ended = true;
          break;
        }
        const int64_t at = std::max<int64_t>(a0, 0);
        // Both ends are held to the width before painting, so a0 never passes the right edge here,
        // and a sum that is too long only clears the clean flag.
        const int64_t e1 = std::min<int64_t>(at + r1, width);
        const int64_t e2 = std::min<int64_t>(e1 + r2, width);
        if (at + r1 + r2 > width) r.clean = false;
        Paint(out, at, e1, colour, width);
        Paint(out, e1, e2, colour ^ 1, width);
        a0 = e2;
        break;
      }
      case kVL3: case kVL2: case kVL1: case kV0: case kVR1: case kVR2: case kVR3: {
        b1b2(b1, b2);
        const int64_t lo = std::max<int64_t>(a0, 0);
        int64_t a1 = b1 + (mode - kV0);
        // a1 may not lie left of a0 or beyond the width. A run of no pels is accepted at the start
        // of the row, where it means a black first pel, and for kV0; otherwise it marks the row.
        // After clamping, decoding goes on, and it still ends because each mode consumes bits.
        if (a1 < lo || a1 > width || (a1 == lo && a0 >= 0 && mode != kV0)) r.clean = false;
        a1 = std::clamp<int64_t>(a1, lo, width);
        Paint(out, lo, a1, colour, width);
        a0 = a1;
        colour ^= 1;
        break;
      }
      case kUncompressed2D:
      case kUncompressed1D:
        colour = DecodeUncompressed(out, bits, p, a0, colour, width, r.clean);
        break;
      case kEOL:
        // Before the first pel an EOL is a row header, and a tag bit follows it. A 0 bit means
        // two-dimensional codes follow, so the loop simply continues.
        if (mode_at == start || a0 < 0) {
          if (bits.AtEnd(p)) {
            ended = true;
            break;
          }
          if (bits.Bit(p++) == 1) {  // tag bit 1: a one-dimensional row follows
            CCITTRowResult r1 = DecodeRow1D(out, bits, p, width);
            // The next row may be two-dimensional, so a one-dimensional row has to become the
            // reference too.
            std::memcpy(ref.data(), out, RowBytes(width));
            r1.clean = r1.clean && r.clean;
            return r1;
          }
          break;
        }
        // An EOL inside the row ends it; the next row begins with that EOL.
        p = mode_at;
        ended = true;
        r.clean = false;
        break;
      default:  // twelve zero bits without EOL handling, or no mode at all
        r.clean = false;
        break;
    }
    if (ended) break;
  }
  if (a0 < width) {
    Paint(out, std::max<int64_t>(a0, 0), width, colour, width);
    r.clean = false;
  }
  // Done for damaged rows as well, so the next row is decoded against what was really output.
  std::memcpy(ref.data(), out, RowBytes(width));
  r.bit_pos = p;
  return r;
}

// Decodes the rows one after another, each starting at the bit where the last one stopped. A
// damaged row does not stop the loop; the result is false if one or more rows were not clean,
// though the rows have been written. Once the data has run out, the remaining rows come out white.
bool CCITTDecodeImage(std::span<const uint8_t> src, CCITTScheme scheme, int fill_order,
                      int width, int rows, std::span<uint8_t> out, size_t stride,
                      bool g4_eol) {
  if (width <= 0 || rows < 0 || stride < RowBytes(width)) return false;
  // The last row needs only its own bytes, not a full stride: 5 rows of width 20 with a stride of
  // 4 need 4 * 4 + 3 = 19 bytes. Testing rows > 0 first keeps the unsigned subtraction from
  // wrapping.
  if (rows > 0 && (uint64_t(rows) - 1) * stride + RowBytes(width) > out.size()) return false;
  // All 1 bits make the white row that the first two-dimensional row refers to.
  std::vector<uint8_t> ref(RowBytes(width), 0xFF);
  uint64_t p = 0;
  bool clean = true;
  for (int y = 0; y < rows; ++y) {
    std::span<uint8_t> row = out.subspan(size_t(y) * stride, RowBytes(width));
    CCITTRowResult r;
    switch (scheme) {
      case CCITTScheme::kMH: r = CCITTDecodeRowMH(row, src, fill_order, p, width); break;
      case CCITTScheme::kG3_1D: r = CCITTDecodeRow1D(row, src, fill_order, p, width); break;
      case CCITTScheme::kG3_2D:
        r = CCITTDecodeRow2D(row, src, true, fill_order, p, ref, width);
        break;
      case CCITTScheme::kG4:
        r = CCITTDecodeRow2D(row, src, g4_eol, fill_order, p, ref, width);
        break;
    }
    p = r.bit_pos;
    clean = clean && r.clean;
  }
  return clean;
}

// ---- Encoding ----

namespace {

// Collects code bits most significant first and writes whole bytes in the fill order.
class BitSink {
 public:
  BitSink(std::vector<uint8_t>& out, int fill_order, const CCITTEncodeState* carry)
      : out_(out), lsb_(fill_order == 2) {
    if (carry && carry->carry_bits > 0) {
      // The carried bits sit at the top of their byte, while acc_ holds pending bits at the
      // bottom.
      acc_ = carry->carry_byte >> (8 - carry->carry_bits);
      n_ = carry->carry_bits;
    }
  }
  // The code must have no bits above len, since it is merged with OR. Between calls fewer than 8
  // bits are pending: with 3 pending, an 8-bit code sends out one byte and leaves 3.
  void Put(uint32_t code, int len) {
    acc_ = acc_ << len | code;
    n_ += len;
    while (n_ >= 8) {
      n_ -= 8;
      Emit(uint8_t(acc_ >> n_));
    }
    acc_ &= (uint64_t(1) << n_) - 1;
  }
  void PutRun(int64_t run, int colour) {
    while (run >= 64) {
      // A run of 3000 becomes 2560 (index 103), then 384 (index 69) and the terminating word for
      // 56. The terminating word is written even when 0 remains, because the decoder reads on
      // until it finds one.
      const int64_t m = run <= 2560 ? run / 64 * 64 : 2560;
      const int idx = m <= 1728 ? 63 + int(m / 64) : 91 + int((m - 1792) / 64);
      const TCCITTCode& c = Code(colour, idx);
      Put(c.code, c.len);
      run -= m;
    }
    const TCCITTCode& c = Code(colour, int(run));
    Put(c.code, c.len);
  }
  void Pad() {
    if (n_ > 0) Put(0, 8 - n_);
  }
  void Keep(CCITTEncodeState& s) const {
    // The unfinished byte stays in the state and not in the output, so the next row can continue
    // inside it. It is kept before any fill-order mirroring, which Emit does to whole bytes.
    s.carry_bits = n_;
    s.carry_byte = n_ ? uint8_t(acc_ << (8 - n_)) : 0;
  }

 private:
  void Emit(uint8_t b) { out_.push_back(lsb_ ? kReverse[b] : b); }
  std::vector<uint8_t>& out_;
  bool lsb_;
  uint64_t acc_ = 0;
  int n_ = 0;
};

constexpr uint32_t kEOLCode = 1;
constexpr int kEOLLen = 12;

// Encoder rows: 0 white, 1 black; a pel before the row is white.
int EncPel(const uint8_t* row, int64_t x) { return x < 0 ? 0 : Pel(row, int(x)); }

// The first change after position a (a >= -1), or width.
int64_t NextChange(const uint8_t* row, int64_t a, int width) {
  // In the row 00110000, a = -1 gives 2, a = 2 gives 4 and a = 4 gives the width, 8.
  if (a >= width) return width;
  return FindPel(row, int(a + 1), width, EncPel(row, a) ^ 1);
}

// Runs alternate from white, so a row that begins with black first gets a white run of 0.
void EncodeLine1D(BitSink& sink, const uint8_t* row, int width) {
  int colour = 0;
  int64_t x = 0;
  while (x < width) {
    const int64_t end = FindPel(row, int(x), width, colour ^ 1);
    sink.PutRun(end - x, colour);
    x = end;
    colour ^= 1;
  }
}

// Codes each change of the row against the row above: pass if the reference run ends before a1,
// vertical if a1 is within 3 pels of b1, otherwise two explicit runs. With black at 3-4 above,
// black at 4-5 here and a width of 16, it writes +1, +1 and 0, the bits 011 011 1.
void EncodeLine2D(BitSink& sink, const uint8_t* row, const uint8_t* ref, int width) {
  static constexpr TCCITTCode kVertical[7] = {  // by a1 - b1 from -3 to +3
      {7, 0x2, 0}, {6, 0x2, 0}, {3, 0x2, 0}, {1, 0x1, 0}, {3, 0x3, 0}, {6, 0x3, 0}, {7, 0x3, 0}};
  int64_t a0 = -1;
  int colour = 0;
  int64_t a1 = NextChange(row, -1, width);
  int64_t b1 = NextChange(ref, -1, width);
  for (;;) {
    const int64_t b2 = NextChange(ref, b1, width);
    if (b2 < a1) {
      sink.Put(0x1, 4);  // pass
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      const TCCITTCode& v = kVertical[a1 - b1 + 3];
      sink.Put(v.code, v.len);
      a0 = a1;
      colour ^= 1;
    } else {
      const int64_t a2 = NextChange(row, a1, width);
      sink.Put(0x1, 3);  // horizontal
      sink.PutRun(a1 - std::max<int64_t>(a0, 0), colour);
      sink.PutRun(a2 - a1, colour ^ 1);
      a0 = a2;
    }
    if (a0 >= width) break;
    a1 = NextChange(row, a0, width);
    b1 = NextChange(ref, a0, width);
    // b1 has to be a change to the opposite of the current colour. If the pel there already has
    // the current colour, the next change is the right one; the decoder applies the same rule.
    if (b1 < width && EncPel(ref, b1) == colour) b1 = NextChange(ref, b1, width);
  }
}

void StartReference(CCITTEncodeState& s, int width) {
  // A zeroed row is white in encoder form. The size is rounded up to 4 bytes, so a width of 33
  // gives 8.
  s.ref.assign((size_t(std::max(width, 0)) + 31) / 32 * 4, 0);
}

void CopyReference(CCITTEncodeState& s, const uint8_t* row, int width) {
  // The buffer is sized when a state's first row is coded, so later rows must keep that width
  // until a null row resets the state.
  std::memcpy(s.ref.data(), row, RowBytes(width));
}

}  // namespace

void CCITTEncodeRow1D(const uint8_t* row, int width, std::vector<uint8_t>& out, int fill_order,
                      CCITTEncodeState& state) {
  BitSink sink(out, fill_order, &state);
  if (!row) {
    // A null row fills the last byte with zero bits, after which nothing is carried.
    sink.Pad();
  } else if (width > 0) {
    EncodeLine1D(sink, row, width);
  }
  sink.Keep(state);
}

void CCITTEncodeRowG3Fax1D(const uint8_t* row, int width, std::vector<uint8_t>& out, int fill_order,
                           CCITTEncodeState& state) {
  BitSink sink(out, fill_order, &state);
  if (!row) {
    sink.Pad();
    state = CCITTEncodeState{};
    return;
  }
  // An empty row writes nothing and leaves the carried bits in the state for the next call.
  if (width <= 0) return;
  // Readers of T.4 data find each row by its EOL.
  sink.Put(kEOLCode, kEOLLen);
  EncodeLine1D(sink, row, width);
  sink.Keep(state);
}

void CCITTEncodeRowMH(const uint8_t* row, int width, std::vector<uint8_t>& out,
                      int fill_order) {
  // The local state together with the null-row call makes each row start and end on a byte
  // boundary, as CCITTDecodeRowMH expects.
  CCITTEncodeState state;
  CCITTEncodeRow1D(row, width, out, fill_order, state);
  CCITTEncodeRow1D(nullptr, 0, out, fill_order, state);
}

void CCITTEncodeRowG3Fax2D(const uint8_t* row, int width, std::vector<uint8_t>& out,
                           int fill_order, CCITTEncodeState& state) {
  BitSink sink(out, fill_order, &state);
  if (!row) {
    sink.Put(kEOLCode, kEOLLen);
    sink.Pad();
    state = CCITTEncodeState{};
    return;
  }
  if (width <= 0) return;
  sink.Put(kEOLCode, kEOLLen);
  // An empty reference marks the first row after a reset, and only that row is coded in one
  // dimension. The bit after the EOL tells the reader which form follows: 1 for one-dimensional, 0
  // for two-dimensional.
  if (state.ref.empty()) {
    sink.Put(1, 1);
    EncodeLine1D(sink, row, width);
    StartReference(state, width);
  } else {
    sink.Put(0, 1);
    EncodeLine2D(sink, row, state.ref.data(), width);
  }
  // The copy must come after the coding, which still needs the previous row.
  CopyReference(state, row, width);
  sink.Keep(state);
}

void CCITTEncodeRowG4Fax(const uint8_t* row, int width, std::vector<uint8_t>& out,
                         int fill_order, CCITTEncodeState& state) {
  BitSink sink(out, fill_order, &state);
  if (!row) {
    // Two EOLs in a row mark the end of the data. The rows themselves carry no EOL, so a reader
    // has to know the width to find where each one ends.
    sink.Put(kEOLCode, kEOLLen);
    sink.Put(kEOLCode, kEOLLen);
    sink.Pad();
    state = CCITTEncodeState{};
    return;
  }
  if (width <= 0) return;
  // The first row is coded against an all-white row, matching the white reference that
  // CCITTDecodeImage starts with.
  if (state.ref.empty()) StartReference(state, width);
  EncodeLine2D(sink, row, state.ref.data(), width);
  CopyReference(state, row, width);
  sink.Keep(state);
}

}  // namespace pav
