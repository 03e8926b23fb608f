/*
 * Turns GIF code streams into colour indexes and back. Both directions place pixels through the
 * same row cursor, so interlacing is handled in one spot and the coders see a single run of
 * pixels. The decoder joins the sub-blocks first, then rebuilds the string table as it reads; the
 * encoder looks strings up in a hash dictionary and packs codes into blocks as it goes. Each must
 * widen its codes at the same point in the stream, or every later code is misread.
 */
#include "imagecore/codecs/gif/gif_lzw.h"

#include <algorithm>
#include <array>

#include "imagecore/codecs/common/lzw_dictionary.h"

namespace pav {
namespace {

constexpr int kMaxCodes = 4096;

// Walks the rows of an image in storage or interlace order.
class RowCursor {
 public:
  RowCursor(int height, int width, bool interlaced)
      : height_(height), width_(width), interlaced_(interlaced) {}
  bool Done() const { return row_ >= height_; }
  int Row() const { return row_; }
  int Column() const { return col_; }
  // Row() may index pixels only while Done() is false. The loop below skips passes that have no
  // rows: an interlaced height of 5 gives rows 0, 4, 2, 1, 3.
  void Advance() {
    if (++col_ < width_) return;
    col_ = 0;
    if (!interlaced_) {
      ++row_;
      return;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    row_ += kStep[pass_];
    while (row_ >= height_ && pass_ < 3) row_ = kStart[++pass_];
  }

 private:
  int height_, width_;
  bool interlaced_;
  int row_ = 0, col_ = 0, pass_ = 0;
};

}  // namespace

bool GIFLZWDecompress(std::span<const uint8_t> src, size_t& pos, int height, int width,
                      bool interlaced, std::span<uint8_t> pixels) {
  if (height <= 0 || width <= 0 || pos >= src.size()) return false;
  // The product is taken in 64 bits so that large dimensions cannot wrap and pass the check.
  if (uint64_t(height) * uint64_t(width) > pixels.size()) return false;
  size_t p = pos;
  const int min_size = src[p++];
  if (min_size < 2 || min_size > 9) return false;

  // Gather the sub-blocks; a missing terminator means the data simply ends there.
  std::vector<uint8_t> data;
  while (p < src.size()) {
    const size_t n = src[p++];
    if (n == 0) break;
    const size_t take = std::min(n, src.size() - p);
    data.insert(data.end(), src.begin() + p, src.begin() + p + take);
    p += take;
  }
  if (data.empty()) return false;

  const int clear = 1 << min_size, end = clear + 1;
  std::array<uint16_t, kMaxCodes> prefix{};
  std::array<uint8_t, kMaxCodes> suffix{};
  std::array<uint8_t, kMaxCodes> first{};  // first byte of each code's string
  std::array<uint8_t, kMaxCodes> stack{};
  for (int i = 0; i < clear; ++i) suffix[i] = first[i] = uint8_t(i);

  const uint64_t total_bits = uint64_t(data.size()) * 8;
  uint64_t bit = 0;
  int code_width = min_size + 1, next_free = end + 1;
  int prev = -1;
  RowCursor cursor(height, width, interlaced);
  auto data_remains = [&] { return (bit + 7) / 8 < data.size(); };
  // Returns false, consuming nothing, when fewer than code_width bits are left.
  auto read_code = [&](int& code) {
    if (bit + code_width > total_bits) return false;
    code = 0;
    for (int i = 0; i < code_width; ++i, ++bit)
      code |= ((data[bit >> 3] >> (bit & 7)) & 1) << i;
    return true;
  };
  // Following prefixes yields a string last byte first, so the stack reverses it. Whatever runs
  // past the last pixel is dropped.
  auto emit = [&](int code) {
    int n = 0;
    while (code >= clear) {  // codes here are always below next_free, so chains end
      stack[n++] = suffix[code];
      code = prefix[code];
    }
    stack[n++] = uint8_t(code);
    while (n > 0 && !cursor.Done()) {
      pixels[size_t(cursor.Row()) * width + cursor.Column()] = stack[--n];
      cursor.Advance();
    }
  };

  int code;
  bool ok = true;
  // Running out of codes is not an error: ok stays true and the remaining pixels are untouched.
  while (!cursor.Done() && read_code(code)) {
    if (code == end) break;
    if (code == clear) {
      code_width = min_size + 1;
      next_free = end + 1;
      bool more;
      do {
        more = read_code(code);
      } while (more && code == clear);
      if (!more) break;
      if (code == end) {
        ok = !data_remains();
        break;
      }
      // Only the single-index codes exist right after a clear, so a higher code is drawn as index
      // 0.
      if (code >= next_free) code = 0;
      emit(code);
      prev = code;
      continue;
    }
    if (code > next_free || (code == next_free && prev < 0)) {
      ok = false;
      break;
    }
    // A full table adds nothing more: an encoder may defer its clear code, and the codes it
    // sends meanwhile still refer to the full table.
    const bool add = prev >= 0 && next_free < kMaxCodes;
    if (code == next_free && !add) {
      ok = false;
      break;
    }
    if (add) {
      // The entry is stored before emit because code may be this very entry. With min_size 2,
      // codes 4, 1, 6 make entry 6 from prefix 1 and suffix first[1], so 6 draws 1, 1.
      prefix[next_free] = uint16_t(prev);
      suffix[next_free] = code < next_free ? first[code] : first[prev];
      first[next_free] = first[prev];
      ++next_free;
      if (next_free == (1 << code_width) && code_width < 12) ++code_width;
    }
    emit(code);
    prev = code;
  }
  // Pixels drawn before the bad code stay in the caller's buffer.
  if (!ok) return false;
  pos = p;
  return true;
}

void GIFLZWCompress(std::vector<uint8_t>& out, int height, int width, bool interlaced,
                    std::span<const uint8_t> pixels, int bits_per_pixel) {
  const int min_size = bits_per_pixel <= 1 ? 2 : std::min(bits_per_pixel, 8);
  out.push_back(uint8_t(min_size));
  const uint64_t count = height > 0 && width > 0 ? uint64_t(height) * uint64_t(width) : 0;
  if (count == 0 || count > pixels.size()) {
    out.push_back(0);
    return;
  }
  const int init_width = min_size + 1;
  const int clear = 1 << min_size, end = clear + 1;
  int code_width = init_width, max_code = (1 << code_width) - 1, next_free = clear + 2;
  bool clear_pending = false;

  std::array<uint8_t, 254> block{};
  size_t block_len = 0;
  uint32_t acc = 0;
  int acc_bits = 0;
  auto flush_block = [&] {
    if (block_len == 0) return;
    out.push_back(uint8_t(block_len));
    out.insert(out.end(), block.begin(), block.begin() + block_len);
    block_len = 0;
  };
  auto put_byte = [&](uint8_t b) {
    block[block_len++] = b;
    if (block_len == block.size()) flush_block();
  };
  auto put_code = [&](int code) {
    // At most 7 bits wait here between calls, so a 12-bit code fits easily.
    acc |= uint32_t(code) << acc_bits;
    acc_bits += code_width;
    while (acc_bits >= 8) {
      put_byte(uint8_t(acc));
      acc >>= 8;
      acc_bits -= 8;
    }
    // Checked after the bits are packed, so the clear code itself still goes out at the old width.
    if (clear_pending) {
      code_width = init_width;
      max_code = (1 << code_width) - 1;
      clear_pending = false;
    } else if (next_free > max_code) {
      ++code_width;
      // At 12 bits the limit becomes 4096, which next_free never exceeds, so the width stops
      // growing.
      max_code = code_width == 12 ? kMaxCodes : (1 << code_width) - 1;
    }
  };

  LZWHashDictionary dict;
  dict.Clear();
  put_code(clear);

  RowCursor cursor(height, width, interlaced);
  auto pixel = [&] { return pixels[size_t(cursor.Row()) * width + cursor.Column()]; };
  int prefix = pixel() & (clear - 1);
  cursor.Advance();
  for (; !cursor.Done(); cursor.Advance()) {
    const uint8_t p = pixel() & uint8_t(clear - 1);
    int code, slot;
    if (dict.Find(prefix, p, code, slot)) {
      prefix = code;
      continue;
    }
    put_code(prefix);
    if (next_free < kMaxCodes) {
      // The slot comes from the failed lookup above, so the dictionary must not change in between.
      dict.Insert(slot, prefix, p, next_free++);
    } else {
      dict.Clear();
      next_free = clear + 2;
      clear_pending = true;
      put_code(clear);
    }
    prefix = p;
  }
  put_code(prefix);
  put_code(end);
  // The last partial byte is padded with zero bits.
  if (acc_bits > 0) put_byte(uint8_t(acc));
  flush_block();
  out.push_back(0);
}

}  // namespace pav
