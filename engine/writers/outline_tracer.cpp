#include "engine/writers/outline_tracer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/writers/potrace_bits.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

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

}  // namespace outline_arcs

using namespace outline_arcs;

std::optional<TTracedDrawing> trace_outlines(TPxBitmap& page, double scale, std::string* why) {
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
  param->opticurve = 0;  // every curve stays a curve of its own: the arcs follow each
  PotraceBits bits(w, h);
  fill_bits(page, bits);
  PotraceState state(potrace_trace(param.get(), bits.get()));
  if (!state || state->status != POTRACE_STATUS_OK) {
    *why = "the outline tracer failed on the page";
    return std::nullopt;
  }
  TTracedDrawing d;
  d.has_extents = true;
  d.max_x = micro(w * scale);
  d.max_y = micro(h * scale);
  std::size_t segments = 0;
  for (const potrace_path_t* p = state->plist; p; p = p->next) segments += std::size_t(p->curve.n);
  d.vertices.reserve(segments * 4);
  Polyline out{d, scale};
  for (const potrace_path_t* p = state->plist; p; p = p->next) out.add(p->curve);
  return d;
}

}  // namespace pav
