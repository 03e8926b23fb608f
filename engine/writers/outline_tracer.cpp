#include "engine/writers/outline_tracer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/writers/potrace_bits.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

namespace outline_arcs {

using Point = potrace_dpoint_t;

Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point between(double t, Point a, Point b) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// The number as six decimals give it: the tracer program's drawings carry no more, and a
// drawing traced here is the same drawing to the last digit.
double micro(double v) {
  // Most numbers: the product is within far less than its distance from a half of the exact
  // decimal's, so rounding it rounds as the text does, and the quotient of two exact doubles is
  // the double nearest the rounded decimal, as reading the text gives.
  const double m = v * 1e6;
  if (std::fabs(m) < 0x1p40) {
    const double f = std::fabs(m - std::trunc(m));
    if (std::fabs(f - 0.5) > 1e-3) return std::nearbyint(m) / 1e6;
  }
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return v;
  double out = v;
  std::from_chars(b, r.ptr, out);
  return out;
}

// The bulge of the arc leaving along v and arriving along w: the tangent of a quarter of the
// angle it turns.
double bulge(Point v, Point w) {
  const double vxw = cross(v, w);
  if (vxw == 0.0) return 0.0;
  return (std::sqrt(dot(v, v) * dot(w, w)) - dot(v, w)) / vxw;
}

struct Polyline {
  TTracedDrawing& d;
  double scale;

  Point at(const Point& p) const { return {p.x * scale, p.y * scale}; }
  void vertex(Point p, double b) { d.vertices.push_back({micro(p.x), micro(p.y), micro(b)}); }

  // Two arcs from a to b meeting smoothly, tangent to ac at a and to cb at b; the end vertex is
  // the next piece's start.
  void arcs(Point a, Point c, Point b) {
    const Point v = sub(a, c), w = sub(b, c);
    const double v2 = dot(v, v), w2 = dot(w, w), vw = dot(v, w), nvw = std::sqrt(v2 * w2);
    const double qa = v2 + 2 * vw + w2, qb = v2 + 2 * nvw + w2, qc = 4 * nvw;
    if (cross(v, w) == 0 || qa == 0) {
      vertex(a, 0);
      return;
    }
    const double t = (qb - std::sqrt(qb * qb - qa * qc)) / qa;
    const Point g = between(t, c, between(0.5, a, b));
    vertex(a, -bulge(sub(a, g), v));
    vertex(g, -bulge(w, sub(b, g)));
  }

  // A cubic from a to d as two pairs of arcs, split where its tangents' three-quarter points meet.
  void curve(Point a, Point b, Point c, Point dd) {
    const Point e = between(0.75, a, b), g = between(0.75, dd, c), f = between(0.5, e, g);
    arcs(a, e, f);
    arcs(f, g, dd);
  }

  void add(const potrace_curve_t& c) {
    TTracedPolyline pl;
    pl.layer = "0";
    pl.closed = true;
    pl.first = d.vertices.size();
    const int n = c.n;
    for (int i = 0; i < n; ++i) {
      const Point from = at(c.c[(i + n - 1) % n][2]);
      if (c.tag[i] == POTRACE_CORNER) {
        vertex(from, 0);
        vertex(at(c.c[i][1]), 0);
      } else {
        curve(from, at(c.c[i][0]), at(c.c[i][1]), at(c.c[i][2]));
      }
    }
    pl.count = d.vertices.size() - pl.first;
    d.polylines.push_back(std::move(pl));
  }
};

// The page's ink in the tracer's bitmap, its top row last (the drawing's y points up).
void fill_bits(TPxBitmap& page, PotraceBits& bits) {
  const int w = page.GetWidth(), h = page.GetHeight();
  const std::size_t row_bytes = (std::size_t(w) + 7) / 8;
  constexpr int kBytes = kPotraceWordBits / 8;
  const int tail = w % kPotraceWordBits;
  const potrace_word tail_mask = tail == 0 ? ~potrace_word(0) : ~potrace_word(0) << (kPotraceWordBits - tail);
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* src = page.GetScanLine(r);
    potrace_word* dst = bits.row(h - 1 - r);
    for (int j = 0; j < bits.dy; ++j) {
      potrace_word word = 0;
      for (int k = 0; k < kBytes; ++k) {
        const std::size_t at = std::size_t(j) * kBytes + k;
        // Set bits are white; past the row's end is white too.
        const std::uint8_t ink = at < row_bytes ? std::uint8_t(~src[at]) : 0;
        word = (word << 8) | ink;
      }
      dst[j] = word;
    }
    dst[bits.dy - 1] &= tail_mask;
  }
}

// Steps along the ink's outlines: each change from ink to paper along a row or down a column.
std::int64_t outline_steps(const PotraceBits& bits) {
  std::int64_t steps = 0;
  const potrace_word* above = nullptr;
  for (int y = 0; y < bits.bm.h; ++y) {
    const potrace_word* r = bits.words.data() + std::size_t(y) * bits.dy;
    potrace_word carry = 0;  // the last pixel of the word before, in the top bit
    for (int j = 0; j < bits.dy; ++j) {
      steps += __builtin_popcountll(r[j] ^ ((r[j] >> 1) | carry));
      carry = r[j] << (kPotraceWordBits - 1);
      steps += __builtin_popcountll(above ? r[j] ^ above[j] : r[j]);
    }
    steps += carry != 0;  // ink at the row's right end
    above = r;
  }
  return steps;
}

// Rows of the tracer's bitmap [lo, hi], traced on their own.
struct Band {
  int lo, hi;
};

// The tracer decides an ambiguous turn by the pixels up to four rows around it, and no outline
// crosses a blank row: pages cut in gaps of more blank rows than that trace, band by band, into
// the same outlines, in the same order (top band first), as in one piece.
constexpr int kBlankGap = 6;
// The band bitmaps (each from row 0 to its top, twice over inside the tracer) stay within this.
constexpr std::int64_t kBandBudgetBytes = 256ll << 20;

std::vector<Band> bands_of(const PotraceBits& bits, int wanted) {
  const int h = bits.bm.h;
  std::vector<Band> out;
  const std::int64_t page_bytes = std::max<std::int64_t>(1, std::int64_t(bits.words.size()) * sizeof(potrace_word));
  wanted = int(std::min<std::int64_t>(wanted, std::max<std::int64_t>(1, kBandBudgetBytes / (2 * page_bytes))));
  if (wanted <= 1) return {{0, h - 1}};
  // Ink a row, as the work it brings; cuts go in the middle of long enough blank runs.
  std::vector<int> ink(std::size_t(h), 0);
  std::int64_t total = 0;
  for (int y = 0; y < h; ++y) {
    const potrace_word* r = bits.words.data() + std::size_t(y) * bits.dy;
    for (int j = 0; j < bits.dy; ++j) ink[std::size_t(y)] += __builtin_popcountll(r[j]);
    total += ink[std::size_t(y)];
  }
  // From the top, as the tracer scans.
  const std::int64_t share = total / wanted + 1;
  std::int64_t done = 0;
  int top = h - 1;
  for (int y = h - 1; y >= 0 && int(out.size()) + 1 < wanted;) {
    if (ink[std::size_t(y)] != 0) {
      done += ink[std::size_t(y)];
      --y;
      continue;
    }
    const int run_top = y;
    while (y >= 0 && ink[std::size_t(y)] == 0) --y;
    const int run_bottom = y + 1;
    if (y < 0 || run_top == h - 1 || run_top - run_bottom + 1 < kBlankGap) continue;
    if (done >= share * std::int64_t(out.size() + 1)) {
      const int cut = (run_top + run_bottom) / 2;  // rows above it go to the band above
      out.push_back({cut + 1, top});
      top = cut;
    }
  }
  out.push_back({0, top});
  return out;
}

// The outlines in the order the tracer lists a page's: each outer outline followed by its holes,
// the outlines inside those holes after every outline of the level above, and so on. The tops
// are the bands' outer outlines, top band first; no outline holds one of another band.
std::vector<const potrace_path_t*> drawing_order(const std::vector<const potrace_path_t*>& tops) {
  std::vector<const potrace_path_t*> out, level = tops, next;
  while (!level.empty()) {
    next.clear();
    for (const potrace_path_t* first : level)
      for (const potrace_path_t* p = first; p; p = p->sibling) {
        out.push_back(p);
        for (const potrace_path_t* hole = p->childlist; hole; hole = hole->sibling) {
          out.push_back(hole);
          if (hole->childlist) next.push_back(hole->childlist);
        }
      }
    level.swap(next);
  }
  return out;
}

}  // namespace outline_arcs

std::optional<TTracedDrawing> trace_outlines(TPxBitmap& page, double scale, std::string* why, bool* too_large,
                                             std::int64_t max_steps) {
  if (too_large) *too_large = false;
  using namespace outline_arcs;
  const int w = page.GetWidth(), h = page.GetHeight();
  if (page.GetPixelFormat() != px1g || w <= 0 || h <= 0 || !std::isfinite(scale) || scale <= 0) {
    *why = "the page is not a black and white picture the tracer can take";
    return std::nullopt;
  }
  PotraceParam param(potrace_param_default());
  if (!param) {
    *why = "the tracer could not start";
    return std::nullopt;
  }
  param->opticurve = 0;  // as the DXF tracer runs: the arcs are fitted to each of its curves
  PotraceBits bits(w, h);
  fill_bits(page, bits);
  if (const std::int64_t steps = outline_steps(bits); steps > max_steps) {
    if (too_large) *too_large = true;
    *why = "the page's outlines are too long to trace here (" + std::to_string(steps) + " steps; at most " +
           std::to_string(max_steps) + ")";
    return std::nullopt;
  }
  const int workers = PxGetRowWorkers();
  const std::vector<Band> bands = bands_of(bits, workers);
  std::vector<PotraceState> states(bands.size());
  PxForEachRowBand(int(bands.size()), int(bands.size()), [&](int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      // The band's rows where they lie on the page, so every number is the one the whole page
      // gives; the rows below it are blank.
      PotraceBits band(w, bands[b].hi + 1);
      const std::size_t from = std::size_t(bands[b].lo) * bits.dy, to = std::size_t(bands[b].hi + 1) * bits.dy;
      std::copy(bits.words.begin() + std::ptrdiff_t(from), bits.words.begin() + std::ptrdiff_t(to),
                band.words.begin() + std::ptrdiff_t(from));
      states[b].reset(potrace_trace(param.get(), band.get()));
    }
  });
  for (const PotraceState& st : states)
    if (!st || st->status != POTRACE_STATUS_OK) {
      *why = "the outline tracer failed on the page";
      return std::nullopt;
    }
  std::vector<const potrace_path_t*> tops;
  for (const PotraceState& st : states)
    if (st->plist) tops.push_back(st->plist);
  const std::vector<const potrace_path_t*> order = drawing_order(tops);

  // The outlines in pieces of about equal length, each piece's vertices made on its own.
  std::size_t segments = 0;
  for (const potrace_path_t* p : order) segments += std::size_t(p->curve.n);
  const int pieces = int(std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(workers), order.size())));
  std::vector<std::size_t> piece_start(std::size_t(pieces) + 1, order.size());
  piece_start[0] = 0;
  {
    std::size_t run = 0;
    int k = 1;
    for (std::size_t i = 0; i < order.size() && k < pieces; ++i) {
      if (run >= segments * std::size_t(k) / std::size_t(pieces)) piece_start[std::size_t(k++)] = i;
      run += std::size_t(order[i]->curve.n);
    }
    for (; k < pieces; ++k) piece_start[std::size_t(k)] = order.size();
  }
  std::vector<TTracedDrawing> parts(std::size_t(pieces), TTracedDrawing{});
  PxForEachRowBand(pieces, pieces, [&](int k0, int k1) {
    for (int k = k0; k < k1; ++k) {
      TTracedDrawing& part = parts[std::size_t(k)];
      std::size_t n = 0;
      for (std::size_t i = piece_start[std::size_t(k)]; i < piece_start[std::size_t(k) + 1]; ++i)
        n += std::size_t(order[i]->curve.n);
      part.vertices.reserve(n * 4);
      Polyline out{part, scale};
      for (std::size_t i = piece_start[std::size_t(k)]; i < piece_start[std::size_t(k) + 1]; ++i) out.add(order[i]->curve);
    }
  });

  TTracedDrawing d;
  d.has_extents = true;
  d.max_x = micro(w * scale);
  d.max_y = micro(h * scale);
  std::size_t vertices = 0;
  for (const TTracedDrawing& p : parts) vertices += p.vertices.size();
  d.vertices.reserve(vertices);
  d.polylines.reserve(order.size());
  for (TTracedDrawing& p : parts) {
    const std::size_t base = d.vertices.size();
    d.vertices.insert(d.vertices.end(), p.vertices.begin(), p.vertices.end());
    for (TTracedPolyline& l : p.polylines) {
      l.first += base;
      d.polylines.push_back(std::move(l));
    }
  }
  return d;
}

}  // namespace pav
