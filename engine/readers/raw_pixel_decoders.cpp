#include "engine/readers/raw_pixel_readers.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/services/text_utils.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/codec.h"

namespace pav {

namespace {

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

std::unique_ptr<TPxBitmap> raw_pixel_page(int w, int h, TPxPixelFormat f, int bits, std::string& reason) {
  if (!PxCheckImageSize(w, h, bits, &reason)) return nullptr;
  auto b = TPxBitmap::CreateSized(w, h, f);
  if (!b || b->IsEmpty()) {
    reason = "not enough memory for the image";
    return nullptr;
  }
  return b;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TPxBitmap> decode_rgb_alpha(const std::uint8_t* data, std::size_t size, std::string& reason) {
  constexpr std::size_t kHead = 48;
  if (size < kHead) {
    reason = "the file is shorter than the header";
    return nullptr;
  }
  const std::uint32_t w = le16(data + 32), h = le16(data + 36);
  if ((size - kHead) % 4 != 0 || (size - kHead) / 4 != std::uint64_t(w) * h) {
    reason = "the file size does not match " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    return nullptr;
  }
  auto bmp = raw_pixel_page(int(w), int(h), px24RGB, 32, reason);
  if (!bmp) return nullptr;
  auto alpha = TPxBitmap::CreateSized(int(w), int(h), px8g);
  if (!alpha || alpha->IsEmpty()) {
    reason = "not enough memory for the alpha channel";
    return nullptr;
  }
  const std::uint8_t* p = data + kHead;
  for (int y = 0; y < int(h); ++y) {
    std::uint8_t* d = bmp->GetScanLine(y);
    std::uint8_t* a = alpha->GetScanLine(y);
    for (int x = 0; x < int(w); ++x, p += 4, d += 3) a[x] = p[0], d[2] = p[1], d[1] = p[2], d[0] = p[3];
  }
  bmp->SetAlphaChannel(std::move(alpha));
  return bmp;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The number of at most 10 characters from `at` up to the next double quote; npos when there
// is no quote in reach. `value` changes only when the text parses.
std::size_t quoted_number(std::string_view t, std::size_t at, std::int64_t& value) {
  if (at >= t.size()) return std::string_view::npos;
  const std::size_t q = t.find('"', at);
  if (q == std::string_view::npos || q - at > 10) return std::string_view::npos;
  std::int64_t v = 0;
  if (parse_decimal(t.substr(at, q - at), v)) value = v;
  return q;
}

}  // namespace

std::unique_ptr<TPxBitmap> decode_scn(const std::uint8_t* data, std::size_t size, std::string& reason) {
  const std::string_view t = text_of(data, size);
  std::int64_t w = 0, h = 0;
  for (std::size_t p = 0; p + 9 < size && (w <= 0 || h <= 0); ++p) {
    if (t.compare(p, 10, "pix height") == 0) {
      const std::size_t q = quoted_number(t, p + 12, h);
      if (q != std::string_view::npos) quoted_number(t, q + 9, w);
    } else if (t.compare(p, 9, "pix width") == 0) {
      const std::size_t q = quoted_number(t, p + 11, w);
      if (q != std::string_view::npos) quoted_number(t, q + 10, h);
    }
  }
  if (w <= 0 || h <= 0) {
    reason = "the scan names no image size";
    return nullptr;
  }
  if (!PxCheckImageSize(w, h, 8, &reason)) return nullptr;
  if (2 * w * h > std::int64_t(size)) {
    reason = "the scan's " + std::to_string(w) + " x " + std::to_string(h) + " samples are more than the file holds";
    return nullptr;
  }
  // Every block sets every pixel (black past the end of the data), so the last block is the
  // image: only it is decoded, which keeps a file of many blocks linear in its size.
  std::size_t last = std::string_view::npos;
  for (std::size_t at = t.find("ImageData"); at != std::string_view::npos; at = t.find("ImageData", at)) {
    const std::size_t crlf = t.find("\r\n\r\n", at + 9);
    if (crlf == std::string_view::npos) break;
    last = at = crlf + 4;
  }
  if (last == std::string_view::npos) {
    reason = "the scan holds no image data";
    return nullptr;
  }
  auto bmp = raw_pixel_page(int(w), int(h), px8g, 8, reason);
  if (!bmp) return nullptr;
  std::size_t p = last;
  for (int y = 0; y < int(h); ++y) {
    std::uint8_t* d = bmp->GetScanLine(y);
    for (int x = 0; x < int(w); ++x) {
      // Past the end of the data the block's pixels are black.
      if (p + 2 <= size) {
        d[x] = std::uint8_t(((std::uint32_t(data[p + 1]) << 8 | data[p]) >> 4) & 255);
        p += 2;
      } else {
        d[x] = 0;
      }
    }
  }
  return bmp;
}

// ---------------------------------------------------------------------------------------------

namespace {

struct TSsplRecord {
  std::int64_t x = 1, y = 1, wb = 1, h = 1;
  std::size_t data = 0;  // first pixel byte
};

// The header's fields x, y, wb, h from the text after the marker up to the fifth comma. A field
// is taken off the text only once it parsed, so the first bad one and all after it keep 1.
void read_sspl_fields(std::string_view header, TSsplRecord& rec) {
  const std::size_t blank = header.find(' ');
  if (blank == std::string_view::npos) return;
  std::string_view rest = trim_blanks(header.substr(blank, header.size() - 1 - blank));
  for (std::int64_t* field : {&rec.x, &rec.y, &rec.wb, &rec.h}) {
    const std::size_t comma = rest.find(',');
    std::int64_t v = 0;
    if (!parse_decimal(rest.substr(0, comma), v) || v < 0) continue;
    *field = v;
    rest = comma == std::string_view::npos ? std::string_view() : trim_blanks(rest.substr(comma + 1));
  }
}

}  // namespace

std::unique_ptr<TPxBitmap> decode_sspl(const std::uint8_t* data, std::size_t size, std::string& reason) {
  const std::string_view t = text_of(data, size);
  std::vector<TSsplRecord> records;
  std::int64_t pageW = 0, pageH = 0;
  for (std::size_t p = t.find("BITMAP"); p != std::string_view::npos && p + 6 < size; p = t.find("BITMAP", p + 1)) {
    TSsplRecord rec;
    std::size_t q = p, commas = 0;
    while (q < size && commas < 5)
      if (t[q++] == ',') ++commas;
    if (commas == 5) {
      read_sspl_fields(t.substr(p, q - p), rec);
      rec.data = q;
    } else {
      rec.data = size;  // a header cut off by the end: a 1 x 1 byte record with no data
    }
    // Sizes of one record stay far below what overflows; the page gate below bounds the rest.
    if (rec.wb > (std::int64_t(1) << 40) || rec.h > (std::int64_t(1) << 40) || rec.x > (std::int64_t(1) << 40) ||
        rec.y > (std::int64_t(1) << 40)) {
      reason = "a bitmap record is too large";
      return nullptr;
    }
    pageW = std::max(pageW, 8 * rec.wb + rec.x);
    pageH = std::max(pageH, rec.y + rec.h);
    records.push_back(rec);
  }
  if (records.empty()) {
    reason = "the page holds no bitmap record";
    return nullptr;
  }
  // Records fill at most the file's bytes of the page; the rest is white paper. A page far
  // beyond that (a record placed 11 million rows down in a 64-byte file) is damage and is not
  // allocated: up to 32 MiB of 1-bit page (A3 at 1200 dpi) is taken from any file, more only as
  // far as 16 times the file's bytes reach.
  const std::int64_t most = 16 * std::int64_t(size) + (std::int64_t(32) << 20);
  const std::int64_t stride = (pageW + 7) / 8;
  if (stride > most || (stride > 0 && pageH > most / stride)) {
    reason = "the bitmap records reach far beyond what their data can fill";
    return nullptr;
  }
  auto page = raw_pixel_page(int(std::min<std::int64_t>(pageW, INT32_MAX)),
                             int(std::min<std::int64_t>(pageH, INT32_MAX)), px1g, 1, reason);
  if (!page) return nullptr;
  page->Fill(1);
  for (const TSsplRecord& rec : records) {
    // Rows of the file run from the record's bottom row up; a record cut by the end of the
    // data keeps the rows it has.
    if (rec.wb == 0 || rec.h == 0) continue;
    const std::int64_t rowsThere = std::min<std::int64_t>(rec.h, std::int64_t(size - rec.data) / rec.wb);
    for (std::int64_t i = 0; i < rowsThere; ++i) {
      const int py = int(rec.y + rec.h - 1 - i);
      const std::uint8_t* row = data + rec.data + std::size_t(i * rec.wb);
      for (std::int64_t j = 0; j < rec.wb; ++j) {
        const std::int64_t left = rec.x + 8 * (rec.wb - 1 - j);  // the first byte holds the rightmost pixels
        for (int k = 0; k < 8; ++k) page->SetPixels_px1g(int(left + k), py, (row[j] >> k) & 1);
      }
    }
  }
  return page;
}

}  // namespace pav
