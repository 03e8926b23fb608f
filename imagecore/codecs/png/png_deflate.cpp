#include "imagecore/codecs/png/png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include "imagecore/container/thread_pool.h"

namespace pav {

namespace {

constexpr std::size_t kWindow = 32768;
// Parts well above the window, so that the priming costs little, and small enough that every
// core has several of a large image.
constexpr std::size_t kPart = std::size_t(1) << 20;
constexpr std::size_t kHeader = 2, kTrailer = 4;

// A byte buffer that grows without clearing: every byte is written before it is read.
class RawBytes {
 public:
  std::uint8_t* reserve(std::size_t n) {
    if (n > size_) data_.reset(new std::uint8_t[n]), size_ = n;
    return data_.get();
  }
  std::uint8_t* data() const { return data_.get(); }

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

// One thread's compressor and input buffer, kept from part to part: a fresh zlib state and fresh
// buffers for every part would cost more in page faults than the compression itself.
class PartCoder {
 public:
  explicit PartCoder(int level) {
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib refused the level");
  }
  ~PartCoder() { deflateEnd(&z_); }
  PartCoder(const PartCoder&) = delete;
  PartCoder& operator=(const PartCoder&) = delete;

  // Raw deflate of [begin, end), primed with up to 32 KiB before `begin`.
  void code(const TPxSegmentSource& source, std::size_t begin, std::size_t end, bool last, Part& part) {
    const std::size_t dict = std::min(begin, kWindow);
    const std::size_t n = end - begin;
    std::uint8_t* in = in_.reserve(dict + n + 1);
    source(begin - dict, end, in);
    if (deflateReset(&z_) != Z_OK) throw std::runtime_error("zlib could not compress the data");
    if (dict > 0 && deflateSetDictionary(&z_, in, static_cast<uInt>(dict)) != Z_OK)
      throw std::runtime_error("zlib refused the dictionary");
    part.size = n;
    part.adler = adler32(1, in + dict, static_cast<uInt>(n));
    // Room for a sync flush's empty block and the final block's end besides the bound.
    const std::size_t room = deflateBound(&z_, static_cast<uLong>(n)) + 64;
    z_.next_in = in + dict;
    z_.avail_in = static_cast<uInt>(n);
    z_.next_out = part.packed.reserve(kHeader + room + kTrailer) + kHeader;
    z_.avail_out = static_cast<uInt>(room);
    const int r = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (last ? r != Z_STREAM_END : (r != Z_OK || z_.avail_out == 0)) throw std::runtime_error("zlib could not compress the data");
    part.used = room - z_.avail_out;
  }

 private:
  z_stream z_{};
  RawBytes in_;
};

}  // namespace

void PxDeflateSegmentsTo(std::size_t Size, const TPxSegmentSource& Source, int Level, int Threads,
                         const TPxSegmentSink& Sink) {
  Level = std::clamp(Level, 0, 9);
  Threads = std::max(1, Threads);
  const std::size_t parts = std::max<std::size_t>(1, (Size + kPart - 1) / kPart);
  // A few parts per thread at a time: the cores stay busy and only two rounds are held in memory,
  // one being compressed while the one before goes to the sink.
  const std::size_t round = std::size_t(Threads) * 2;
  std::vector<Part> work[2] = {std::vector<Part>(std::min(round, parts)), std::vector<Part>(std::min(round, parts))};
  std::vector<std::unique_ptr<PartCoder>> coders(static_cast<std::size_t>(Threads));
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
      const std::size_t k = first + std::size_t(i), b = k * kPart, e = std::min(Size, b + kPart);
      coder->code(Source, b, e, k + 1 == parts, cur[std::size_t(i)]);
    });
    wait_sink();
    if (Threads == 1) {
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
