/*
 * Turns bytes into ASCII85 text or PackBits runs and expands PackBits data again. The functions
 * keep no state of their own between calls; the ASCII85 encoder carries its line length in Chars
 * and advances the caller's Source and Dest pointers. The encoders do not check the room in Dest,
 * while the decoder is bounded on both sides.
 */
#include "imagecore/container/byte_encoders.h"

#include <algorithm>
#include <cstring>

namespace pav {

std::int32_t PxEncodeASCII85(const std::uint8_t*& Source, std::int32_t Count, std::uint8_t*& Dest,
                             std::int32_t& Chars) {
  std::int32_t written = 0;
  auto put = [&](std::uint8_t c) {
    *Dest++ = c;
    ++written;
  };
  while (Count > 0) {
    const int n = std::min(Count, 4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (i < n ? Source[i] : 0);
    Source += n;
    Count -= n;
    // Only a full group may shrink to z; a lone zero byte is padded and written as !!, since n + 1
    // digits tell a reader that n bytes were there.
    if (n == 4 && v == 0) {
      put('z');
      Chars += 1;
    } else {
      std::uint8_t digits[5];
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<std::uint8_t>(33 + v % 85);
        v /= 85;
      }
      for (int i = 0; i <= n; ++i) put(digits[i]);
      Chars += n + 1;
    }
    if (Chars > 74) {
      put('\r');
      put('\n');
      Chars = 0;
    }
  }
  put('~');
  put('>');
  put('\r');
  put('\n');
  return written;
}

std::int32_t PxEncodePackBits(const std::uint8_t* Source, std::int32_t Count, std::uint8_t* Dest) {
  std::int32_t out = 0, i = 0;
  while (i < Count) {
    std::int32_t run = 1;
    while (i + run < Count && run < 128 && Source[i + run] == Source[i]) ++run;
    if (run >= 2) {
      Dest[out++] = static_cast<std::uint8_t>(1 - run);
      Dest[out++] = Source[i];
      i += run;
      continue;
    }
    // A literal takes the first byte of an equal pair and ends before the second: A B B B becomes
    // 1 A B, 255 B, then 128.
    std::int32_t len = 1;
    while (i + len < Count && len < 128 && Source[i + len] != Source[i + len - 1]) ++len;
    Dest[out++] = static_cast<std::uint8_t>(len - 1);
    std::memcpy(Dest + out, Source + i, static_cast<std::size_t>(len));
    out += len;
    i += len;
  }
  Dest[out++] = 128;
  return out;
}

std::size_t PxDecodePackBits(const std::uint8_t* Source, std::size_t Count, std::uint8_t* Dest, std::size_t DestLen) {
  std::memset(Dest, 0, DestLen);
  std::size_t i = 0, o = 0;
  while (i < Count && o < DestLen) {
    const int h = static_cast<std::int8_t>(Source[i++]);
    if (h >= 0) {
      const std::size_t k = std::min<std::size_t>({static_cast<std::size_t>(h) + 1, Count - i, DestLen - o});
      std::memcpy(Dest + o, Source + i, k);
      // i may jump past Count when the data is cut short; the loop condition then ends decoding.
      o += k, i += static_cast<std::size_t>(h) + 1;
    } else if (h != -128) {
      if (i >= Count) break;
      const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(1 - h), DestLen - o);
      std::memset(Dest + o, Source[i++], k);
      o += k;
    }
  }
  return o;
}

}  // namespace pav
