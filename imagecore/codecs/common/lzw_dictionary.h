#pragma once
// The string table shared by the GIF and TIFF LZW encoders: an open-addressed hash of
// (prefix code, next byte) -> code, 5003 slots, probed downwards.
#include <array>
#include <cstdint>

namespace pav {

class LZWHashDictionary {
 public:
  void Clear() { keys_.fill(-1); }

  // On a hit stores the string's code in `code` and returns true; on a miss `slot` is the
  // free slot where Insert must put the string.
  bool Find(int prefix, uint8_t byte, int& code, int& slot) const {
    const int32_t key = (int32_t(byte) << 12) + prefix;
    int i = (int(byte) << 4) ^ prefix;  // < 4096 <= kSize
    if (keys_[i] != key && keys_[i] >= 0) {
      const int step = i == 0 ? 1 : kSize - i;
      do {
        i -= step;
        if (i < 0) i += kSize;
      } while (keys_[i] != key && keys_[i] >= 0);
    }
    slot = i;
    if (keys_[i] == key) {
      code = codes_[i];
      return true;
    }
    return false;
  }

  void Insert(int slot, int prefix, uint8_t byte, int code) {
    keys_[slot] = (int32_t(byte) << 12) + prefix;
    codes_[slot] = uint16_t(code);
  }

 private:
  static constexpr int kSize = 5003;
  std::array<int32_t, kSize> keys_{};
  std::array<uint16_t, kSize> codes_{};
};

}  // namespace pav
