#include "imagecore/codecs/tiff/lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "imagecore/codecs/common/lzw_dictionary.h"

namespace pav {
namespace {

constexpr int kClear = 256, kEOI = 257, kFirstFree = 258, kMaxCodes = 4096;

uint8_t ReverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

struct TIFFLZWDecoder {
  std::span<const uint8_t> src;
  std::vector<uint8_t> reversed;  // the strip in fill order 1 when it came in fill order 2
  uint64_t bit = 0;
  int width = 9;
  int next_free = kFirstFree;
  int prev = -1;  // -1 at the start and after a Clear
  bool ended = false;
  bool failed = false;
  // The coding libtiff wrote before 5.0: codes packed least significant bit first and the width
  // growing when the table reaches it, not one code early.
  bool old_style = false;
  // Every table string is kept whole in one arena, so a code is copied with one memcpy.
  std::vector<uint8_t> arena;
  std::array<uint32_t, kMaxCodes> offset{};
  std::array<uint16_t, kMaxCodes> length{};
  std::vector<uint8_t> out;  // the line, plus bytes decoded past it for the next line
  size_t waiting = 0, consumed = 0;

  void Reset() {
    arena.resize(256);
    next_free = kFirstFree;
    width = 9;
    prev = -1;
  }

  bool ReadCode(int& code) {
    if (bit + width > uint64_t(src.size()) * 8) return false;
    const size_t byte = bit >> 3;
    uint32_t v = 0;
    if (old_style) {
      for (size_t i = 3; i-- > 0;) v = v << 8 | (byte + i < src.size() ? src[byte + i] : 0);
      code = int((v >> (bit & 7)) & ((1u << width) - 1));
    } else {
      for (size_t i = 0; i < 3; ++i) v = v << 8 | (byte + i < src.size() ? src[byte + i] : 0);
      code = int((v >> (24 - width - (bit & 7))) & ((1u << width) - 1));
    }
    bit += width;
    return true;
  }

  void Output(int code) {
    const size_t n = length[code];
    if (out.size() < waiting + n) out.resize(waiting + n + 1024);
    std::memcpy(out.data() + waiting, arena.data() + offset[code], n);
    waiting += n;
  }

  // Adds prev's string followed by `byte`; false when the table is already full. An old-style
  // coder that went on past a full table without Clear kept writing 12-bit codes: libtiff's
  // decoder takes them, the new entries past 4,095 being ones no 12-bit code can name.
  bool Add(uint8_t byte) {
    if (next_free >= kMaxCodes) return old_style;
    const size_t n = length[prev];
    const size_t at = arena.size();
    arena.resize(at + n + 1);
    std::memmove(arena.data() + at, arena.data() + offset[prev], n);
    arena[at + n] = byte;
    offset[next_free] = uint32_t(at);
    length[next_free] = uint16_t(n + 1);
    ++next_free;
    const int early = old_style ? 0 : 1;
    if (next_free == 512 - early || next_free == 1024 - early || next_free == 2048 - early) ++width;
    return true;
  }

  // Decodes codes until `line_size` bytes wait or the line ends early.
  void Fill(size_t line_size) {
    int code;
    while (waiting < line_size && !ended && !failed) {
      if (!ReadCode(code)) {
        ended = true;
        break;
      }
      if (code == kClear) {
        Reset();
        do {
          if (!ReadCode(code)) {
            ended = true;
            return;
          }
        } while (code == kClear);
        if (code == kEOI) {
          ended = true;
          return;
        }
        if (code >= next_free) {
          failed = true;
          return;
        }
        Output(code);
        prev = code;
        continue;
      }
      if (code == kEOI) {
        ended = true;
        return;
      }
      if (prev < 0) {  // the stream did not begin with Clear: start as after one
        if (code >= 256) {
          failed = true;
          return;
        }
        Output(code);
        prev = code;
        continue;
      }
      if (code > next_free) return;  // ends this line only
      if (code < next_free) {
        Output(code);
        if (!Add(arena[offset[code]])) {
          failed = true;
          return;
        }
      } else {
        if (!Add(arena[offset[prev]])) {
          failed = true;
          return;
        }
        Output(code);
      }
      prev = code;
    }
  }
};

void TIFFLZWDecoderDeleter::operator()(TIFFLZWDecoder* d) const { delete d; }

TIFFLZWLine TIFFLZWDecompress(std::span<const uint8_t> strip, size_t line_size,
                              TIFFLZWDecodeId& id, int fill_order) {
  if (!id) {
    id.reset(new TIFFLZWDecoder);
    TIFFLZWDecoder& d = *id;
    if (fill_order == 2) {
      d.reversed.resize(strip.size());
      for (size_t i = 0; i < strip.size(); ++i) d.reversed[i] = ReverseBits(strip[i]);
      d.src = d.reversed;
    } else {
      d.src = strip;
    }
    // A new-style stream starts with Clear most significant bit first (0x80); an old-style one
    // with Clear least significant bit first (0x00, then bit 0 set).
    d.old_style = d.src.size() >= 2 && d.src[0] == 0 && (d.src[1] & 1) != 0;
    d.arena.reserve(4096);
    d.arena.resize(256);
    for (int i = 0; i < 256; ++i) {
      d.arena[i] = uint8_t(i);
      d.offset[i] = uint32_t(i);
      d.length[i] = 1;
    }
    d.length[kClear] = d.length[kEOI] = 0;
  }
  TIFFLZWDecoder& d = *id;
  if (d.failed) return {};
  // Bytes decoded past the previous line begin this one.
  if (d.consumed > 0) {
    std::memmove(d.out.data(), d.out.data() + d.consumed, d.waiting - d.consumed);
    d.waiting -= d.consumed;
    d.consumed = 0;
  }
  if (d.out.size() < line_size + 1) d.out.resize(line_size + 1);
  d.Fill(line_size);
  if (d.failed) return {};
  const size_t valid = std::min(d.waiting, line_size);
  if (valid < line_size) std::memset(d.out.data() + valid, 0, line_size - valid);
  d.consumed = valid;
  return {d.out.data(), valid};
}

int64_t TIFFLZWDecodeStrip(std::span<const uint8_t> strip, int fill_order,
                           std::span<uint8_t> out) {
  TIFFLZWDecodeId id;
  const TIFFLZWLine line = TIFFLZWDecompress(strip, out.size(), id, fill_order);
  if (!line.data) return -1;
  if (!out.empty()) std::memcpy(out.data(), line.data, out.size());
  return int64_t(line.valid);
}

namespace {

// The first index from `i` on where `data` holds another byte than `b` (data.size() if none),
// eight bytes a step.
size_t RunEnd(std::span<const uint8_t> data, size_t i, uint8_t b) {
  const uint64_t pattern = 0x0101010101010101ull * b;
  const size_t n = data.size();
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, data.data() + i, 8);
    if (const uint64_t x = w ^ pattern; x != 0) {
      if constexpr (std::endian::native == std::endian::little) return i + size_t(std::countr_zero(x) >> 3);
      else return i + size_t(std::countl_zero(x) >> 3);
    }
  }
  while (i < n && data[i] == b) ++i;
  return i;
}

}  // namespace

struct TIFFLZWEncoder {
  LZWHashDictionary dict;
  int width = 9, max_code = 511, next_free = kFirstFree;
  int prefix = -1;
  bool clear_pending = false;
  uint64_t acc = 0;  // the low acc_bits bits wait to be written, first bit highest
  int acc_bits = 0;
  uint8_t* at = nullptr;  // where the next byte goes while Feed runs
  // Runs of one byte value, most of a drawn page, skip the hash and are taken whole: for a code
  // that stands for a run, run_of holds the byte + 1 (0 for other strings) and run_len its
  // length; run_codes[b][k - 1] is the code of the run of k bytes b. A run string of k + 1 bytes
  // is only ever added once the one of k bytes is in, so the lengths of a byte's runs are
  // 1 .. run_codes[b].size(). Such strings live only here, never in `dict`; the codes come out
  // as a byte-by-byte coder with one table would give them.
  std::array<uint16_t, kMaxCodes> run_of{}, run_len{};
  std::array<std::vector<uint16_t>, 256> run_codes;

  TIFFLZWEncoder() {
    for (int b = 0; b < 256; ++b) {
      run_of[size_t(b)] = uint16_t(b + 1);
      run_len[size_t(b)] = 1;
      run_codes[size_t(b)].assign(1, uint16_t(b));
    }
  }
  void ClearTable() {
    dict.Clear();
    for (auto& codes : run_codes) codes.resize(1);
    next_free = kFirstFree;
  }
  // The string prefix + p becomes code next_free (`slot`: its place in the hash, for strings
  // that are no run), else the table starts again.
  [[gnu::always_inline]] void Add(int prefix, uint8_t p, bool run, int slot) {
    if (next_free <= 4093) {
      const auto code = uint16_t(next_free++);
      run_of[size_t(code)] = run ? uint16_t(p + 1) : uint16_t(0);
      if (run) {
        auto& codes = run_codes[p];
        codes.push_back(code);
        run_len[size_t(code)] = uint16_t(codes.size());
      } else {
        dict.Insert(slot, prefix, p, code);
      }
    } else {
      ClearTable();
      clear_pending = true;
      PutCode(kClear);
    }
  }

  // Never more than two bytes a code: fewer than 8 bits wait before it, at most 12 come.
  [[gnu::always_inline]] void PutCode(int code) {
    acc = acc << width | uint64_t(code);
    acc_bits += width - 8;
    *at++ = uint8_t(acc >> acc_bits);
    if (acc_bits >= 8) {
      acc_bits -= 8;
      *at++ = uint8_t(acc >> acc_bits);
    }
    if (clear_pending) {
      width = 9;
      max_code = 511;
      clear_pending = false;
    } else if (next_free >= max_code && width < 12) {
      ++width;
      max_code = (1 << width) - 1;
    }
  }

  // prefix is a run of p: it and the bytes p from data[i] on make a run of `total` bytes, coded
  // as the longest runs the table has, each adding the run one byte longer. Returns the index
  // after the run. Kept out of line so that the byte loop stays small.
  [[gnu::noinline]] size_t TakeRun(std::span<const uint8_t> data, size_t i, uint8_t p) {
    const size_t stop = RunEnd(data, i, p);
    size_t total = run_len[size_t(prefix)] + (stop - i);
    const auto& codes = run_codes[p];
    while (total > codes.size()) {
      const int longest = codes.back();
      total -= codes.size();
      PutCode(longest);
      Add(longest, p, true, 0);
    }
    prefix = codes[total - 1];
    return stop;
  }

  // The codes of one call, gathered here before they join `out`: the room the worst case needs
  // is kept from call to call rather than zero-filled in `out` for every row.
  std::vector<uint8_t> scratch;

  // Codes for `data` appended to `out`. Room for the worst case is made first (a code of at
  // most 12 bits for every byte, a Clear for every 3836 codes, the start and end codes).
  void Feed(std::span<const uint8_t> data, std::vector<uint8_t>& out, bool start, bool end) {
    const size_t n = data.size(), room = n + n / 2 + n / 2048 + 16;
    if (scratch.size() < room) scratch.resize(room);
    at = scratch.data();
    if (start) PutCode(kClear);
    size_t i = 0;
    if (prefix < 0 && !data.empty()) prefix = data[i++];
    for (; i < n; ++i) {
      const uint8_t p = data[i];
      if (run_of[size_t(prefix)] == p + 1) {
        i = TakeRun(data, i, p) - 1;
        continue;
      }
      int code, slot;
      if (dict.Find(prefix, p, code, slot)) {
        prefix = code;
        continue;
      }
      PutCode(prefix);
      Add(prefix, p, false, slot);
      prefix = p;
    }
    if (end) {
      if (prefix >= 0) PutCode(prefix);
      PutCode(kEOI);
      if (acc_bits > 0) *at++ = uint8_t(acc << (8 - acc_bits));
    }
    out.insert(out.end(), scratch.data(), at);
    at = nullptr;
  }
};

void TIFFLZWEncoderDeleter::operator()(TIFFLZWEncoder* e) const { delete e; }

void TIFFLZWCompress(std::span<const uint8_t> data, std::vector<uint8_t>& out,
                     TIFFLZWEncodeId& id) {
  const bool start = !id;
  if (start) {
    id.reset(new TIFFLZWEncoder);  // its table starts empty
  }
  id->Feed(data, out, start, false);
}

void TIFFLZWCompressEnd(std::vector<uint8_t>& out, TIFFLZWEncodeId& id) {
  const bool start = !id;
  if (start) {
    id.reset(new TIFFLZWEncoder);
  }
  id->Feed({}, out, start, true);
  id.reset();
}

}  // namespace pav
