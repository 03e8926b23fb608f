#include "imagecore/codecs/png/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "imagecore/codecs/png/deflate_join.h"
#include "imagecore/container/thread_pool.h"

namespace pav {

namespace {

constexpr std::size_t kWindow = 32768;
// Parts well above the window, so that the priming costs little, and small enough that every
// core has several of a large image.
constexpr std::size_t kPart = std::size_t(1) << 20;
// libdeflate takes no dictionary: larger parts keep what the unprimed starts lose under 0.1 %.
constexpr std::size_t kUnprimedPart = std::size_t(1) << 22;
// On one thread nothing runs beside a part, and every part but the last is walked block by block
// to be joined (a seventh of a photo's coding time): the data goes in as few parts as this size
// allows, of equal size.
constexpr std::size_t kOneThreadPart = std::size_t(32) << 20;
constexpr std::size_t kHeader = 2, kTrailer = 4;
constexpr int kZlibDefaultLevel = 6;  // what zlib's Z_DEFAULT_COMPRESSION stands for

// At levels 5 to 9 libdeflate codes photographs in about half zlib's time, its stream of 4 MiB
// parts as small as zlib's primed 1 MiB parts or smaller. Data that packs to under a quarter
// (drawings, flat areas) is where zlib's matching wins by up to 4 % and zlib runs fast, so such a
// part is also coded by zlib and the shorter coding kept. At 1 to 4 zlib's streams of
// photographs are 1-4 % smaller than libdeflate's, so zlib alone codes those (and 0, stored).
bool UseLibdeflate(int level) { return level >= 5; }
constexpr std::size_t kTryZlibBelow = 4;  // packed size times this under the input: try zlib too

// A byte buffer that grows without clearing: every byte is written before it is read.
class RawBytes {
 public:
  std::uint8_t* reserve(std::size_t n) {
    if (n > size_) data_.reset(new std::uint8_t[n]), size_ = n;
    return data_.get();
  }
  std::uint8_t* data() const { return data_.get(); }
  void swap(RawBytes& o) noexcept {
    data_.swap(o.data_);
    std::swap(size_, o.size_);
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

struct Part {
  RawBytes packed;  // kHeader bytes of room, the data, kTrailer of room
  std::size_t used = 0;
  uLong adler = 1;
  std::size_t size = 0;
};

// One thread's compressors and input buffer, kept from part to part: a fresh zlib state and
// fresh buffers for every part would cost more in page faults than the compression itself.
class PartCoder {
 public:
  explicit PartCoder(int level) {
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib refused the level");
    if (UseLibdeflate(level) && !(fast_ = libdeflate_alloc_compressor(level)))
      throw std::runtime_error("libdeflate could not allocate its compressor");
  }
  ~PartCoder() {
    deflateEnd(&z_);
    if (fast_) libdeflate_free_compressor(fast_);
  }
  PartCoder(const PartCoder&) = delete;
  PartCoder& operator=(const PartCoder&) = delete;

  // Raw deflate of [begin, end), ending on a byte boundary with the stream left open unless
  // `last`; zlib's coding is primed with up to 32 KiB before `begin`.
  void code(const TPxSegmentSource& source, std::size_t begin, std::size_t end, bool last, Part& part) {
    const std::size_t dict = std::min(begin, kWindow);
    const std::size_t n = end - begin;
    std::uint8_t* in = in_.reserve(dict + n + 1);
    source(begin - dict, end, in);
    part.size = n;
    if (!fast_) {
      part.adler = adler32(1, in + dict, static_cast<uInt>(n));
      part.used = code_zlib(in, dict, n, last, part.packed);
      return;
    }
    part.adler = libdeflate_adler32(1, in + dict, n);
    // libdeflate writes whole streams only: a part before the last is turned into an open one.
    const std::size_t room = libdeflate_deflate_compress_bound(fast_, n) + 8;
    std::uint8_t* out = part.packed.reserve(kHeader + room + kTrailer) + kHeader;
    std::size_t used = libdeflate_deflate_compress(fast_, in + dict, n, out, room - 8);
    if (used && !last) used = PxDeflateMakeJoinable(out, used);
    if (!used) throw std::runtime_error("libdeflate could not compress the data");
    part.used = used;
    if (used * kTryZlibBelow >= n) return;
    const std::size_t other = code_zlib(in, dict, n, last, alt_);
    if (other < used) part.packed.swap(alt_), part.used = other;
  }

 private:
  // zlib's coding of in[dict, dict + n) into `to` after kHeader bytes of room; returns its size.
  std::size_t code_zlib(std::uint8_t* in, std::size_t dict, std::size_t n, bool last, RawBytes& to) {
    if (deflateReset(&z_) != Z_OK) throw std::runtime_error("zlib could not compress the data");
    if (dict > 0 && deflateSetDictionary(&z_, in, static_cast<uInt>(dict)) != Z_OK)
      throw std::runtime_error("zlib refused the dictionary");
    // Room for a sync flush's empty block and the final block's end besides the bound.
    const std::size_t room = deflateBound(&z_, static_cast<uLong>(n)) + 64;
    z_.next_in = in + dict;
    z_.avail_in = static_cast<uInt>(n);
    z_.next_out = to.reserve(kHeader + room + kTrailer) + kHeader;
    z_.avail_out = static_cast<uInt>(room);
    const int r = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (last ? r != Z_STREAM_END : (r != Z_OK || z_.avail_out == 0)) throw std::runtime_error("zlib could not compress the data");
    return room - z_.avail_out;
  }

  z_stream z_{};
  libdeflate_compressor* fast_ = nullptr;
  RawBytes in_, alt_;
};

}  // namespace

void PxDeflateSegmentsTo(std::size_t Size, const TPxSegmentSource& Source, int Level, int Threads,
                         const TPxSegmentSink& Sink) {
  Level = Level < 0 ? kZlibDefaultLevel : std::min(Level, 9);
  Threads = std::max(1, Threads);
  // Threads whose cores the job's other files leave idle join while the data is coded: worth
  // cutting it into parts for only then, as a part walked to be joined costs a seventh more.
  const int lent = PxCoresToLend();
  std::size_t part = UseLibdeflate(Level) ? kUnprimedPart : kPart;
  if (Threads == 1 && UseLibdeflate(Level) && Size > part) {
    // Equal parts: as few as kOneThreadPart allows on its own; for helpers, about kUnprimedPart
    // each, as no tiny last part is worth its own thread and every part before it is walked
    // (a photo of 17 MiB costs a tenth more in 4 parts, a sixth in 5).
    const std::size_t n = lent == 0 ? (Size + kOneThreadPart - 1) / kOneThreadPart
                                    : std::max<std::size_t>(2, (Size + part / 2) / part);
    part = (Size + n - 1) / n;
  }
  const std::size_t parts = std::max<std::size_t>(1, (Size + part - 1) / part);
  const bool alone = Threads == 1 && lent == 0;
  // A few parts per thread at a time: the cores stay busy and only two rounds are held in memory,
  // one being compressed while the one before goes to the sink.
  const std::size_t round = std::size_t(Threads + lent) * 2;
  std::vector<Part> work[2] = {std::vector<Part>(std::min(round, parts)), std::vector<Part>(std::min(round, parts))};
  std::vector<std::unique_ptr<PartCoder>> coders(static_cast<std::size_t>(Threads + lent));
  // zlib header: deflate, 32 KiB window, the level's flag, check bits.
  const unsigned flevel = Level < 2 ? 0 : Level < 6 ? 1 : Level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (flevel << 6);
  header += 31 - header % 31;
  uLong adler = 1;
  // Hands the n parts of round `first` to the sink, in order.
  auto sink_round = [&](std::vector<Part>& done, std::size_t first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      Part& p = done[i];
      const std::size_t k = first + i;
      adler = k == 0 ? p.adler : adler32_combine(adler, p.adler, static_cast<z_off_t>(p.size));
      std::uint8_t* data = p.packed.data() + kHeader;
      std::size_t size = p.used;
      if (k == 0) {
        data -= kHeader, size += kHeader;
        data[0] = static_cast<std::uint8_t>(header >> 8), data[1] = static_cast<std::uint8_t>(header);
      }
      if (k + 1 == parts) {
        std::uint8_t* t = data + size;
        for (int j = 0; j < 4; ++j) t[j] = static_cast<std::uint8_t>(adler >> (24 - 8 * j));
        size += kTrailer;
      }
      Sink(data, size);
    }
  };
  // The sink of the round before runs on a thread of its own while this round is compressed: the
  // writing (CRCs, file writes) is serial and would otherwise leave every core but one idle.
  std::exception_ptr sink_error;
  std::jthread sinker;
  auto wait_sink = [&] {
    if (sinker.joinable()) sinker.join();
    if (sink_error) std::rethrow_exception(sink_error);
  };
  for (std::size_t first = 0, r = 0; first < parts; first += round, ++r) {
    const std::size_t n = std::min(round, parts - first);
    std::vector<Part>& cur = work[r % 2];
    PxRunItems(static_cast<int>(n), Threads, [&](int i, int slot) {
      auto& coder = coders[std::size_t(slot)];
      if (!coder) coder = std::make_unique<PartCoder>(Level);
      const std::size_t k = first + std::size_t(i), b = k * part, e = std::min(Size, b + part);
      coder->code(Source, b, e, k + 1 == parts, cur[std::size_t(i)]);
    }, lent);
    wait_sink();
    if (alone) {
      sink_round(cur, first, n);
      continue;
    }
    sinker = std::jthread([&sink_round, &sink_error, &cur, first, n] {
      try {
        sink_round(cur, first, n);
      } catch (...) {
        sink_error = std::current_exception();
      }
    });
  }
  wait_sink();
}

std::vector<std::uint8_t> PxDeflateSegments(std::size_t Size, const TPxSegmentSource& Source, int Level, int Threads) {
  std::vector<std::uint8_t> out;
  PxDeflateSegmentsTo(Size, Source, Level, Threads,
                      [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

}  // namespace pav
