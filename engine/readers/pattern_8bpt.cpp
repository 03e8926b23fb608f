#include "engine/readers/pattern_8bpt.h"

#include <algorithm>
#include <cstring>

#include "engine/services/failure_reason.h"
#include "engine/services/text_utils.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/byte_encoders.h"
#include "imagecore/io/codec.h"

namespace pav {

namespace {

// Big-endian fields over [p, end): a read past the end leaves `ok` false and gives 0.
struct TCursor {
  const std::uint8_t* p;
  const std::uint8_t* end;
  bool ok = true;
  std::size_t left() const { return std::size_t(end - p); }
  std::uint32_t be(int n) {
    if (!ok || left() < std::size_t(n)) return ok = false, 0;
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | *p++;
    return v;
  }
  std::uint32_t u32() { return be(4); }
  std::uint32_t u16() { return be(2); }
  std::uint32_t u8() { return be(1); }
  std::int32_t s32() { return std::int32_t(be(4)); }
  bool skip(std::uint64_t n) {
    if (!ok || left() < n) return ok = false;
    p += n;
    return true;
  }
};

struct TRect {
  std::int64_t rows = 0, cols = 0;
};
TRect read_rect(TCursor& c) {
  const std::int64_t top = c.s32(), left = c.s32(), bottom = c.s32(), right = c.s32();
  return {bottom - top, right - left};
}

// One pattern's pixel block, [c.p, c.end) bounded by the block's end. Null when it is skipped.
std::unique_ptr<TPxBitmap> decode_pattern(TCursor c, int mode) {
  const int channels = mode == 1 ? 1 : mode == 3 ? 3 : 0;  // indexed and other modes: no colour table read
  const TRect rect = read_rect(c);
  c.u32();  // channel slots
  if (!c.ok || channels == 0 || rect.rows != rect.cols || !PxCheckImageSize(rect.cols, rect.rows, 24)) return nullptr;
  const int side = int(rect.rows);
  // Every channel holds at least a row table and its PackBits rows, two bytes per 128 samples at
  // best: a block that cannot hold them cannot fill the picture, so it sizes no allocation.
  const std::uint64_t leastPerChannel =
      2 * std::uint64_t(side) + std::uint64_t(side) * 2 * ((std::uint64_t(side) + 127) / 128);
  if (c.left() / std::uint64_t(channels) < leastPerChannel) return nullptr;
  auto bmp = TPxBitmap::CreateSized(side, side, px24RGB);
  if (!bmp || bmp->IsEmpty()) return nullptr;
  std::vector<std::uint8_t> row, counts;
  for (int ch = 0; ch < channels; ++ch) {
    c.u32(), c.u32(), c.u32();  // written flag, length, pixel depth
    const TRect cr = read_rect(c);
    const std::uint32_t depth = c.u16(), packed = c.u8();
    if (!c.ok || cr.rows != side || cr.cols != side || (depth != 8 && depth != 16)) return nullptr;
    const std::size_t bps = depth / 8, rowBytes = std::size_t(side) * bps;
    row.resize(rowBytes);
    const std::uint8_t* table = nullptr;
    if (packed) {
      table = c.p;
      if (!c.skip(2 * std::uint64_t(side))) return nullptr;  // a row table longer than the block
    }
    for (int y = 0; y < side; ++y) {
      if (packed) {
        const std::size_t n = std::size_t(table[2 * y]) << 8 | table[2 * y + 1];
        const std::size_t take = std::min(n, c.left());
        PxDecodePackBits(c.p, take, row.data(), rowBytes);
        c.p += take;
      } else {
        if (c.left() < rowBytes) return nullptr;
        std::memcpy(row.data(), c.p, rowBytes);
        c.p += rowBytes;
      }
      // 16-bit samples are big-endian: their high byte comes first.
      std::uint8_t* d = bmp->GetScanLine(y);
      for (int x = 0; x < side; ++x) {
        const std::uint8_t v = row[std::size_t(x) * bps];
        if (channels == 1) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
        else d[3 * x + 2 - ch] = v;  // red, green, blue into the blue-first pixel
      }
    }
  }
  return bmp;
}

}  // namespace

bool decode_8bpt(const std::uint8_t* data, std::size_t size, std::vector<std::unique_ptr<TPxBitmap>>& pages,
                 std::string& reason) {
  pages.clear();
  TCursor c{data, data + size};
  if (size < 4 || std::memcmp(data, "8BPT", 4) != 0) return reason = "not a Photoshop pattern file", false;
  c.p += 4;
  if (c.u16() != 1) return reason = "not a Photoshop pattern file of version 1", false;
  const std::uint32_t count = c.u32();
  if (!c.ok || count == 0) return reason = "the pattern file holds no pattern", false;
  for (std::uint32_t i = 0; i < count && c.ok; ++i) {
    c.u32();  // pattern version
    const std::uint32_t mode = c.u32();
    c.u16(), c.u16();
    const std::uint64_t name = c.u32();
    if (!c.skip(2 * name) || !c.skip(37)) break;  // a name past the end ends the file
    c.u32();  // block version
    const std::uint64_t length = c.u32();
    if (!c.ok) break;
    const std::uint8_t* blockEnd = c.p + std::min<std::uint64_t>(length, c.left());
    if (auto page = decode_pattern(TCursor{c.p, blockEnd}, int(mode))) pages.push_back(std::move(page));
    if (length > c.left()) break;
    c.p = blockEnd;
  }
  if (pages.empty()) return reason = "the pattern file holds no pattern that can be read", false;
  return true;
}

}  // namespace pav
