/*
 * Finds where a JPEG image starts and how many bytes it takes, from marker codes and segment
 * lengths alone.
 */
#include "imagecore/codecs/jpeg/jpeg_scan.h"

#include "imagecore/container/buffered_stream.h"

namespace pav {

std::int64_t JPEGFindImageStart(TStream& Stream, bool Search) {
  const std::int64_t s = Stream.GetPosition();
  // The last of the 150 candidates, offset 149, needs bytes 149 to 151, hence 152.
  std::uint8_t win[152 + 2];
  const std::int64_t got = Stream.Read(win, Search ? 152 : 3);
  Stream.Seek(s, soBeginning);
  const std::int64_t last = Search ? 149 : 0;
  for (std::int64_t i = 0; i <= last && i + 3 <= got; ++i) {
    if (win[i] == 0xFF && win[i + 1] == 0xD8 && win[i + 2] == 0xFF) return Search ? s + i : 0;
  }
  return -1;
}

std::int64_t JPEGStreamLength(TStream& Stream) {
  const std::int64_t s = Stream.GetPosition();
  std::int64_t reached = 0;
  {
    TPxBufferedReadStream in(Stream, 8192, true);
    std::uint8_t b;
    auto next = [&](std::uint8_t& v) { return in.Read(&v, 1) == 1; };
    while (next(b)) {
      if (b != 0xFF) continue;
      std::uint8_t m;
      if (!next(m)) break;
      if (m == 0xD9) break;
      if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
        std::uint8_t l[2];
        if (in.Read(l, 2) != 2) break;
        const int len = l[0] << 8 | l[1];
        // The length counts its own two bytes. Jumping over the payload keeps an FF D9 inside it,
        // such as the end of an embedded thumbnail, from ending the walk.
        if (len > 2) in.Seek(len - 2, soCurrent);
      }
    }
    reached = in.GetPosition();
  }
  Stream.Seek(s, soBeginning);
  return reached;
}

}  // namespace pav
