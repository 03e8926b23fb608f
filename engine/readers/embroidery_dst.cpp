#include "engine/readers/embroidery_dst.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string_view>

#include "engine/readers/line_canvas.h"
#include "engine/services/text_utils.h"
#include "imagecore/container/bitmap.h"

namespace pav {

namespace {

constexpr std::size_t kHeader = 512;

struct TThread {
  std::uint8_t r, g, b;
};
constexpr TThread kPalette[16] = {{0, 0, 139},     {101, 67, 33},  {8, 69, 126},    {152, 105, 96},
                                  {205, 91, 69},   {184, 134, 11}, {47, 79, 79},    {49, 0, 98},
                                  {189, 183, 107}, {85, 104, 50},  {3, 192, 60},    {231, 84, 128},
                                  {233, 150, 122}, {86, 3, 25},    {255, 168, 18},  {255, 20, 147}};
// Colours from the 17th thread on come from this generator, so a file always draws alike.
constexpr std::uint32_t kThreadSeed = 20260;

// Steps of each bit, bit 7 first: dy of the upper four bits, dx of the lower four.
constexpr int kStepY[3][4] = {{1, -1, 9, -9}, {3, -3, 27, -27}, {0, 0, 81, -81}};
constexpr int kStepX[3][4] = {{-9, 9, -1, 1}, {-27, 27, -3, 3}, {-81, 81, 0, 0}};

TDstRecord decode_record(const std::uint8_t* b) {
  TDstRecord r;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i) {
      if (b[k] & (0x80 >> i)) r.dy += kStepY[k][i];
      if (b[k] & (0x08 >> i)) r.dx += kStepX[k][i];
    }
  r.kind = b[2] & 0xC3;
  return r;
}

// Nearest integer to v x zoom / 100, halves to the even neighbour.
int scaled(std::int64_t v, int zoom) { return int(std::nearbyint(double(v) * zoom / 100.0)); }

}  // namespace

bool dst_decode(const std::uint8_t* data, std::size_t size, TDstDesign& design, std::string& reason) {
  design = {};
  if (size < kHeader) return reason = "the DST file is shorter than its 512-byte header", false;
  const std::string_view head(reinterpret_cast<const char*>(data), kHeader);
  std::int64_t ext[4] = {};
  const char* labels[4] = {"+X", "-X", "+Y", "-Y"};
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = head.find(labels[i]);
    if (at == std::string_view::npos) continue;
    // The five characters after "label:".
    const std::string_view field = head.substr(std::min(at + 3, kHeader), 5);
    std::int64_t v = 0;
    if (field.size() < 5 || !parse_decimal(field, v))
      return reason = std::string("the DST extent ") + labels[i] + " is not a number", false;
    ext[i] = v < 0 ? -v : v;
  }
  design.width = int(ext[0] + ext[1]);
  design.height = int(ext[2] + ext[3]);
  // Records while the offset is before the last byte: one stray byte at the end is ignored.
  const std::size_t n = (size - kHeader) / 3;
  if ((size - kHeader) % 3 == 2) return reason = "the last DST stitch record is cut off", false;
  design.records.reserve(n);
  for (std::size_t i = 0; i < n; ++i) design.records.push_back(decode_record(data + kHeader + 3 * i));
  return true;
}

std::unique_ptr<TPxBitmap> dst_draw(const TDstDesign& d, int zoom, std::string& reason) {
  if (d.width == 0 || d.height == 0) {
    TLineCanvas blank(1, 1);
    auto b = blank.to_bitmap();
    if (!b) reason = blank.reason().empty() ? "not enough memory for the drawing" : blank.reason();
    return b;
  }
  // Measure: the scaled positions of every record, unshifted, with 0 inside the range.
  const std::int64_t x0 = d.width / 2, y0 = d.height / 2;
  int xmin = 0, ymin = 0;
  {
    std::int64_t x = x0, y = y0;
    for (const TDstRecord& r : d.records) {
      x += r.dx, y -= r.dy;
      const int px = scaled(x, zoom), py = scaled(y, zoom);
      xmin = std::min(xmin, px), ymin = std::min(ymin, py);
    }
  }
  const int sx = 1 - xmin, sy = 1 - ymin;
  const int pen = std::max(1, scaled(2, zoom));
  // The header's canvas: stitches past its right or bottom edge are clipped, as other readers of
  // the format draw them.
  const std::int64_t w = scaled(d.width + 2, zoom) + 1;
  const std::int64_t h = scaled(d.height + 2, zoom) + 1;
  TLineCanvas canvas(int(std::min<std::int64_t>(w, INT32_MAX)), int(std::min<std::int64_t>(h, INT32_MAX)));
  if (!canvas.ok()) return reason = canvas.reason(), nullptr;
  canvas.set_pen(kPalette[0].r, kPalette[0].g, kPalette[0].b, pen);
  int next = 1;
  std::mt19937 random(kThreadSeed);
  std::uniform_int_distribution<int> level(0, 254);
  std::int64_t x = x0, y = y0;
  double penX = sx + scaled(x, zoom), penY = sy + scaled(y, zoom);
  for (const TDstRecord& r : d.records) {
    x += r.dx, y -= r.dy;
    const double px = sx + scaled(x, zoom), py = sy + scaled(y, zoom);
    if (r.kind == kDstColourChange) {
      if (next <= 15) {
        const TThread& t = kPalette[next++];
        canvas.set_pen(t.r, t.g, t.b, pen);
      } else {
        const int cr = level(random), cg = level(random), cb = level(random);
        canvas.set_pen(std::uint8_t(cr), std::uint8_t(cg), std::uint8_t(cb), pen);
      }
    }
    if (r.kind == kDstStitch) canvas.line(penX, penY, px, py);
    penX = px, penY = py;
  }
  auto out = canvas.to_bitmap();
  if (!out) reason = "not enough memory for the drawing";
  return out;
}

}  // namespace pav
