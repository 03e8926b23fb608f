#include "imagecore/codecs/png/png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "imagecore/container/thread_pool.h"

namespace pav {

namespace {

constexpr std::size_t kWindow = 32768;

struct Segment {
  std::vector<std::uint8_t> packed;
  uLong adler = 1;
  std::size_t size = 0;
};

// Raw deflate of [begin, end), primed with up to 32 KiB before `begin`.
void deflate_part(const TPxSegmentSource& source, std::size_t begin, std::size_t end, bool last, int level,
                  Segment& seg) {
  const std::size_t dict = std::min(begin, kWindow);
  std::vector<std::uint8_t> in(dict + (end - begin));
  source(begin - dict, end, in.data());
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib refused the level");
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end_guard{z};
  if (dict > 0 && deflateSetDictionary(&z, in.data(), static_cast<uInt>(dict)) != Z_OK)
    throw std::runtime_error("zlib refused the dictionary");
  const std::size_t n = end - begin;
  seg.size = n;
  seg.adler = adler32(1, in.data() + dict, 0);
  // adler32 over the part in pieces that fit uInt.
  for (std::size_t at = 0; at < n;) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(n - at, 1u << 30));
    seg.adler = adler32(seg.adler, in.data() + dict + at, step);
    at += step;
  }
  seg.packed.resize(deflateBound(&z, static_cast<uLong>(n)) + 64);
  z.next_in = in.data() + dict;
  z.avail_in = static_cast<uInt>(n);
  z.next_out = seg.packed.data();
  z.avail_out = static_cast<uInt>(seg.packed.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  int r = deflate(&z, flush);
  while (r == Z_OK && z.avail_out == 0) {
    const std::size_t used = seg.packed.size();
    seg.packed.resize(used * 2);
    z.next_out = seg.packed.data() + used;
    z.avail_out = static_cast<uInt>(seg.packed.size() - used);
    r = deflate(&z, flush);
  }
  if (last ? r != Z_STREAM_END : r != Z_OK) throw std::runtime_error("zlib could not compress the data");
  seg.packed.resize(seg.packed.size() - z.avail_out);
}

}  // namespace

std::vector<std::uint8_t> PxDeflateSegments(std::size_t Size, const TPxSegmentSource& Source, int Level, int Segments) {
  Level = std::clamp(Level, 0, 9);
  // Parts well above the window, so that the priming costs little; at most 1 GiB each.
  const std::size_t most = std::max<std::size_t>(1, Size / (4 * kWindow));
  std::size_t n = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, Segments)), 1, most);
  n = std::max(n, (Size + (std::size_t(1) << 30) - 1) >> 30);
  std::vector<Segment> segs(n);
  const std::size_t part = Size / n;
  PxRunBands(static_cast<int>(n), static_cast<int>(n), [&](int first, int count, int) {
    for (int i = first; i < first + count; ++i) {
      const std::size_t b = part * std::size_t(i), e = std::size_t(i) + 1 == n ? Size : b + part;
      deflate_part(Source, b, e, std::size_t(i) + 1 == n, Level, segs[std::size_t(i)]);
    }
  });
  // zlib header: deflate, 32 KiB window, the level's flag, check bits.
  const unsigned flevel = Level < 2 ? 0 : Level < 6 ? 1 : Level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (flevel << 6);
  header += 31 - header % 31;
  std::size_t total = 6;
  for (const Segment& s : segs) total += s.packed.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back(static_cast<std::uint8_t>(header >> 8));
  out.push_back(static_cast<std::uint8_t>(header));
  uLong adler = 1;
  bool first = true;
  for (const Segment& s : segs) {
    out.insert(out.end(), s.packed.begin(), s.packed.end());
    adler = first ? s.adler : adler32_combine(adler, s.adler, static_cast<z_off_t>(s.size));
    first = false;
  }
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(adler >> (8 * k)));
  return out;
}

}  // namespace pav
