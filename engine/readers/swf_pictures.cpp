#include "engine/readers/swf_pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace pav {

namespace {

// A Flash file is read whole: larger ones are refused before anything is unpacked.
constexpr std::size_t kMaxSwfBytes = std::size_t(256) << 20;
// One bitmap definition's pixels at most (a 16384 × 16384 picture).
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t(1) << 30;
// Pictures one file may give.
constexpr std::size_t kMaxPictures = 10000;

enum Tag : int {
  kEnd = 0,
  kDefineBits = 6,
  kJpegTables = 8,
  kDefineBitsLossless = 20,
  kDefineBitsJpeg2 = 21,
  kDefineBitsJpeg3 = 35,
  kDefineBitsLossless2 = 36,
  kDefineBitsJpeg4 = 90,
};

std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }

// zlib data unpacked, `limit` bytes at most; false for damaged data or data that would pass the
// limit. With `exact`, anything but exactly `limit` bytes is false too. The output grows with what
// the stream gives: a small file stating a huge length costs no huge cleared buffer.
bool unpack(const std::uint8_t* data, std::size_t size, std::size_t limit, bool exact, std::vector<std::uint8_t>& out) {
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(std::min<std::size_t>(size, 0xFFFFFFFFu));
  constexpr std::size_t kFirstStep = std::size_t(64) << 10;
  std::size_t got = 0;
  int rc = Z_OK;
  while (rc == Z_OK && got < limit) {
    if (got == out.size()) out.resize(std::min(limit, std::max(kFirstStep, out.size() * 2)));
    const std::size_t room = std::min<std::size_t>(out.size() - got, 0xFFFFFFFFu);
    z.next_out = out.data() + got;
    z.avail_out = uInt(room);
    rc = inflate(&z, Z_NO_FLUSH);
    got += room - z.avail_out;
  }
  // More data past the limit means the stated size was wrong.
  bool over = false;
  if (rc == Z_OK && got == limit) {
    std::uint8_t probe;
    z.next_out = &probe;
    z.avail_out = 1;
    const int more = inflate(&z, Z_NO_FLUSH);
    over = z.avail_out == 0 && (more == Z_OK || more == Z_STREAM_END);
  }
  inflateEnd(&z);
  out.resize(got);
  if (over) return false;
  // A cut stream (the file ended early) keeps what came through, unless the size must be whole.
  if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return false;
  return exact ? got == limit : got > 0;
}

// The bit-packed frame rectangle's length in bytes (5 bits give the field size, 4 fields).
std::size_t rect_bytes(std::uint8_t first) { return (5 + 4 * std::size_t(first >> 3) + 7) / 8; }

// The erroneous header some writers put before JPEG data (an end marker, then a start marker)
// and the same pair between the tables and the picture: libjpeg stops at the first end marker.
void drop_marker_pairs(std::vector<std::uint8_t>& jpeg) {
  static const std::uint8_t pair[] = {0xFF, 0xD9, 0xFF, 0xD8};
  for (int n = 0; n < 2; ++n) {
    auto it = std::search(jpeg.begin(), jpeg.end(), std::begin(pair), std::end(pair));
    if (it == jpeg.end()) return;
    jpeg.erase(it, it + 4);
  }
}

bool is_jpeg(const std::vector<std::uint8_t>& d) { return d.size() > 2 && d[0] == 0xFF && d[1] == 0xD8; }

// A lossless bitmap definition decoded onto white. Lossless2 colours are premultiplied by their
// alpha, so the white under them is added in proportion to the transparency.
bool decode_lossless(const std::uint8_t* p, std::size_t n, bool with_alpha, TSwfPicture& pic, std::string& why) {
  if (n < 7) return why = "a lossless bitmap is cut short", false;
  const int format = p[2], w = u16(p + 3), h = u16(p + 5);
  if (w == 0 || h == 0) return why = "a lossless bitmap has no size", false;
  std::size_t at = 7, colours = 0;
  if (format == 3) {
    if (n < 8) return why = "a lossless bitmap is cut short", false;
    colours = std::size_t(p[7]) + 1;
    at = 8;
  } else if (format != 5 && !(format == 4 && !with_alpha)) {
    return why = "a lossless bitmap has the unknown format " + std::to_string(format), false;
  }
  const std::size_t entry = with_alpha ? 4 : 3;
  std::size_t row = 0;
  if (format == 3) row = (std::size_t(w) + 3) & ~std::size_t(3);
  else if (format == 4) row = (std::size_t(w) * 2 + 3) & ~std::size_t(3);
  else row = std::size_t(w) * 4;
  const std::uint64_t need = std::uint64_t(colours) * entry + std::uint64_t(row) * h;
  if (need > kMaxPictureBytes || std::uint64_t(w) * h * 3 > kMaxPictureBytes)
    return why = "a lossless bitmap is larger than 1 GB", false;
  std::vector<std::uint8_t> px;
  if (!unpack(p + at, n - at, std::size_t(need), true, px)) return why = "a lossless bitmap's pixels are damaged", false;
  pic.width = w;
  pic.height = h;
  pic.rgb.assign(std::size_t(w) * h * 3, 0);
  auto put = [&](std::uint8_t* o, int r, int g, int b, int a) {
    if (!with_alpha) a = 255;
    const int white = 255 - a;
    o[0] = std::uint8_t(std::min(255, r + white));
    o[1] = std::uint8_t(std::min(255, g + white));
    o[2] = std::uint8_t(std::min(255, b + white));
  };
  const std::uint8_t* table = px.data();
  const std::uint8_t* pixels = px.data() + colours * entry;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = pixels + std::size_t(y) * row;
    std::uint8_t* o = pic.rgb.data() + std::size_t(y) * w * 3;
    for (int x = 0; x < w; ++x, o += 3) {
      if (format == 3) {
        const std::size_t i = src[x];
        // An index past the table is taken as transparent black.
        if (i >= colours) put(o, 0, 0, 0, with_alpha ? 0 : 255);
        else put(o, table[i * entry], table[i * entry + 1], table[i * entry + 2], with_alpha ? table[i * entry + 3] : 255);
      } else if (format == 4) {
        const int v = src[2 * x] << 8 | src[2 * x + 1];
        put(o, ((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31, 255);
      } else {
        const std::uint8_t* q = src + 4 * x;
        put(o, q[1], q[2], q[3], q[0]);
      }
    }
  }
  return true;
}

}  // namespace

bool blend_swf_alpha(const std::vector<std::uint8_t>& packed_alpha, int width, int height,
                     std::vector<std::uint8_t*>& rows) {
  if (width <= 0 || height <= 0 || rows.size() != std::size_t(height)) return false;
  if (std::uint64_t(width) * height > kMaxPictureBytes) return false;
  std::vector<std::uint8_t> a;
  if (!unpack(packed_alpha.data(), packed_alpha.size(), std::size_t(width) * height, true, a)) return false;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* o = rows[y];
    const std::uint8_t* alpha = a.data() + std::size_t(y) * width;
    for (int x = 0; x < width * 3; ++x) {
      const int k = alpha[x / 3];
      o[x] = std::uint8_t((o[x] * k + 255 * (255 - k) + 127) / 255);
    }
  }
  return true;
}

bool read_swf_pictures(const std::vector<std::uint8_t>& file, TSwfPictures& out, std::string& why) {
  out = {};
  if (file.size() < 3 || file[1] != 'W' || file[2] != 'S' || (file[0] != 'F' && file[0] != 'C' && file[0] != 'Z'))
    return why = "the file is no Flash file", false;
  if (file.size() < 8) return why = "the Flash file's header is cut short", false;
  if (file[0] == 'Z') return why = "LZMA-compressed Flash files are not read here", false;
  out.version = file[3];
  const std::uint32_t stated = u32(file.data() + 4);
  if (stated < 8 || stated > kMaxSwfBytes) return why = "the Flash file states a length beyond 256 MB", false;
  std::vector<std::uint8_t> body;
  if (file[0] == 'C') {
    if (!unpack(file.data() + 8, file.size() - 8, stated - 8, false, body))
      return why = "the compressed Flash file is damaged", false;
  } else {
    body.assign(file.begin() + 8, file.end());
  }
  // Frame rectangle, frame rate, frame count.
  if (body.empty() || rect_bytes(body[0]) + 4 > body.size()) return why = "the Flash file's header is cut short", false;
  std::size_t at = rect_bytes(body[0]);
  out.frames = u16(body.data() + at + 2);
  at += 4;

  std::vector<std::uint8_t> tables;
  std::vector<TSwfPicture> jpegs, lossless;
  auto skip = [&](const std::string& reason) {
    if (out.skipped++ == 0) out.skipped_reason = reason;
  };
  while (at + 2 <= body.size()) {
    const std::uint16_t head = u16(body.data() + at);
    at += 2;
    const int code = head >> 6;
    std::size_t len = head & 0x3F;
    if (len == 0x3F) {
      if (at + 4 > body.size()) break;
      len = u32(body.data() + at);
      at += 4;
    }
    if (code == kEnd) break;
    if (len > body.size() - at) {
      skip("a definition runs past the end of the file");
      break;
    }
    const std::uint8_t* p = body.data() + at;
    at += len;
    if (jpegs.size() + lossless.size() >= kMaxPictures) {
      skip("more than 10000 pictures");
      break;
    }
    std::string reason;
    switch (code) {
      case kJpegTables:
        tables.assign(p, p + len);
        break;
      case kDefineBits: {
        if (len <= 2) break;
        TSwfPicture pic;
        // The shared tables, without their end marker, then the picture without its start marker.
        std::vector<std::uint8_t> data(p + 2, p + len);
        drop_marker_pairs(data);
        std::vector<std::uint8_t> t = tables;
        drop_marker_pairs(t);
        if (t.size() >= 4 && is_jpeg(t) && is_jpeg(data)) {
          t.resize(t.size() - 2);
          t.insert(t.end(), data.begin() + 2, data.end());
          pic.encoded = std::move(t);
        } else {
          pic.encoded = std::move(data);
        }
        jpegs.push_back(std::move(pic));
        break;
      }
      case kDefineBitsJpeg2:
      case kDefineBitsJpeg3:
      case kDefineBitsJpeg4: {
        const std::size_t head_len = code == kDefineBitsJpeg2 ? 2 : code == kDefineBitsJpeg3 ? 6 : 8;
        if (len <= head_len) {
          skip("a JPEG definition is cut short");
          break;
        }
        std::size_t image_len = len - head_len;
        if (code != kDefineBitsJpeg2) {
          const std::uint32_t alpha_at = u32(p + 2);
          if (alpha_at > image_len) {
            skip("a JPEG definition's alpha lies past its end");
            break;
          }
          image_len = alpha_at;
        }
        TSwfPicture pic;
        pic.encoded.assign(p + head_len, p + head_len + image_len);
        if (is_jpeg(pic.encoded) || (pic.encoded.size() > 4 && pic.encoded[0] == 0xFF && pic.encoded[1] == 0xD9)) {
          drop_marker_pairs(pic.encoded);
          // The alpha plane belongs to JPEG pictures only; PNG and GIF carry their own.
          if (code != kDefineBitsJpeg2) pic.packed_alpha.assign(p + head_len + image_len, p + len);
        }
        if (pic.encoded.empty()) {
          skip("a JPEG definition holds no picture");
          break;
        }
        jpegs.push_back(std::move(pic));
        break;
      }
      case kDefineBitsLossless:
      case kDefineBitsLossless2: {
        TSwfPicture pic;
        if (decode_lossless(p, len, code == kDefineBitsLossless2, pic, reason)) lossless.push_back(std::move(pic));
        else skip(reason);
        break;
      }
      default:
        break;
    }
  }
  for (auto* list : {&jpegs, &lossless})
    for (TSwfPicture& pic : *list) out.pictures.push_back(std::move(pic));
  return true;
}

}  // namespace pav
