#pragma once
// The string table shared by the GIF and TIFF LZW encoders: an open-addressed hash of
// (prefix code, next byte) -> code. A coder looks a string up for every input byte, so the
// table is kept at most a quarter full (4096 codes in 16384 slots): nearly every look-up is
// one probe, and an entry is one word holding both the key and the code.
#include <array>
#include <cstdint>

namespace pav {

class LZWHashDictionary {
 public:
  void Clear() { slots_.fill(0); }

  // On a hit stores the string's code in `code` and returns true; on a miss `slot` is the
  // free slot where Insert must put the string.
  bool Find(int prefix, uint8_t byte, int& code, int& slot) const {
    const uint32_t key = uint32_t(byte) << 12 | uint32_t(prefix);
    uint32_t i = (key * 0x9E3779B1u) >> (32 - kBits);
    for (;;) {
      const uint32_t e = slots_[i];
      // 0 marks a free slot: every code a coder adds is past its Clear code, so never 0.
      if (e == 0) {
        slot = int(i);
        return false;
      }
      if (e >> 12 == key) {
        code = int(e & 0xFFF);
        return true;
      }
      i = (i + 1) & (kSize - 1);
    }
  }

  void Insert(int slot, int prefix, uint8_t byte, int code) {
    slots_[std::size_t(slot)] = (uint32_t(byte) << 12 | uint32_t(prefix)) << 12 | uint32_t(code);
  }

 private:
  static constexpr int kBits = 14;
  static constexpr uint32_t kSize = uint32_t(1) << kBits;
  std::array<uint32_t, kSize> slots_{};
};

}  // namespace pav
