/*
 * Turns a picture into SVG paths by reducing its colours, indexing the pixels and running potrace
 * once for each colour. Transparency is taken as a yes-or-no mask first, because the picture is
 * then flattened and loses it. Colours are ranked by area, and each layer's bitmap holds its own
 * pixels and those of every higher rank, so later paths paint over earlier ones. `svg` is complete
 * only when true is returned.
 */
#include "engine/writers/color_tracer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/writers/potrace_bits.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {

constexpr int kColours = 64;
// Tracing keeps a few bytes a pixel and one bitmap a layer: larger pictures are refused.
constexpr std::int64_t kMaxTracePixels = 64ll * 1000 * 1000;

// Writes at most two decimals, without trailing zeros: 12.50 becomes "12.5" and 100.00 becomes
// "100". The fixed ".2f" form always has a point, which stops the stripping before the zeros of
// the whole part. A rounded negative zero is replaced so that "-0" never appears.
void number(std::string& out, double v) {
  char buf[32];
  const double r = std::nearbyint(v * 100) / 100;
  std::snprintf(buf, sizeof buf, "%.2f", r == 0 ? 0.0 : r);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  out += s;
}

void point(std::string& out, const potrace_dpoint_t& p) {
  number(out, p.x);
  out += ',';
  number(out, p.y);
}

// Every outline of the traced list as one path text; holes cancel by the even-odd rule.
std::string path_data(const potrace_path_t* list) {
  std::string d;
  for (const potrace_path_t* p = list; p; p = p->next) {
    const potrace_curve_t& c = p->curve;
    if (c.n < 1) continue;
    d += 'M';
    // A potrace curve is closed and stores only the end point of each segment, so the last
    // segment's end is where the first one starts.
    point(d, c.c[c.n - 1][2]);
    for (int i = 0; i < c.n; ++i) {
      // A corner is two straight lines, by way of c[i][1] to c[i][2], and its c[i][0] is not used.
      // Other segments are Bezier curves with two control points and an end.
      if (c.tag[i] == POTRACE_CORNER) {
        d += 'L';
        point(d, c.c[i][1]);
        d += ' ';
        point(d, c.c[i][2]);
      } else {
        d += 'C';
        point(d, c.c[i][0]);
        d += ' ';
        point(d, c.c[i][1]);
        d += ' ';
        point(d, c.c[i][2]);
      }
    }
    d += 'Z';
  }
  return d;
}

std::string hex_colour(std::uint32_t rgb) {
  char buf[8];
  // Eight bytes fit '#', six digits and the ending zero exactly; the mask keeps a seventh digit
  // from appearing.
  std::snprintf(buf, sizeof buf, "#%06x", unsigned(rgb & 0xFFFFFF));
  return buf;
}

}  // namespace

bool trace_colour_layers(TPxBitmap& picture, std::string& svg, std::string* why) {
  const int w = picture.GetWidth(), h = picture.GetHeight();
  if (w < 1 || h < 1) {
    *why = "the picture is empty";
    return false;
  }
  // Multiplied in 64 bits: 50000 x 50000 is 2,500,000,000, beyond a 32-bit int.
  if (std::int64_t(w) * h > kMaxTracePixels) {
    *why = "the picture is too large to trace (" + std::to_string(w) + " x " + std::to_string(h) +
           " pixels; at most 64 megapixels)";
    return false;
  }
  // Two levels of transparency: a pixel is drawn or it is not.
  std::vector<std::uint8_t> opaque(std::size_t(w) * std::size_t(h), 1);
  if (picture.GetHasAlphaChannel()) {
    TPxBitmap* a = picture.GetAlphaChannel();
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = a->GetScanLine(y);
      std::uint8_t* o = &opaque[std::size_t(y) * w];
      // 127 counts as transparent and 128 as drawn. This has to be read before the alpha channel
      // is removed below.
      for (int x = 0; x < w; ++x) o[x] = row[x] >= 128;
    }
    picture.SetPixelFormat(px24RGB);
    picture.RemoveAlphaChannel(true, clWhite);
  }
  {
    TImageProc proc(&picture);
    proc.ConvertTo(kColours, pxOrdered);
  }
  // The reduced picture is brought back to 24 bits because the scan lines are read as TRGB below;
  // any other format would make those reads wrong, hence the check.
  picture.SetPixelFormat(px24RGB);
  if (picture.GetPixelFormat() != px24RGB) {
    *why = "the picture could not be reduced to its colours";
    return false;
  }

  // Each pixel's colour index (-1: transparent); indices by first appearance.
  std::vector<std::uint32_t> colours;
  std::vector<std::int64_t> area;
  std::vector<std::int16_t> index(opaque.size(), -1);
  std::unordered_map<std::uint32_t, int> seen;
  for (int y = 0; y < h; ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(picture.GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      const std::size_t at = std::size_t(y) * w + x;
      if (!opaque[at]) continue;
      const std::uint32_t rgb = std::uint32_t(row[x].r) << 16 | std::uint32_t(row[x].g) << 8 | row[x].b;
      // The candidate index is the size before the push, so a new colour gets the next free place
      // in both `colours` and `area`, and a known one keeps its index.
      auto [it, fresh] = seen.try_emplace(rgb, int(colours.size()));
      if (fresh) {
        colours.push_back(rgb);
        area.push_back(0);
      }
      ++area[it->second];
      index[at] = std::int16_t(it->second);
    }
  }
  // A drawing of nothing would pass for the picture's trace.
  if (colours.empty()) {
    *why = "the picture is transparent throughout: there is nothing to trace";
    return false;
  }
  // Drawing order: the largest area at the bottom. rank[colour] = its place in that order.
  std::vector<int> order(colours.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  // The stable sort leaves colours of equal area in order of first appearance, so the same picture
  // gives the same layer order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return area[a] > area[b]; });
  std::vector<int> rank(colours.size());
  // The inverse of `order`: areas 10, 500 and 60 give order 1, 2, 0 and rank 2, 0, 1.
  for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = int(i);

  PotraceParam param(potrace_param_default());
  if (!param) {
    *why = "the tracer could not start";
    return false;
  }
  param->alphamax = 0;  // polygons: every vertex a corner
  param->opticurve = 0;
  // Potrace drops outlines of up to this area as specks; 0 keeps even a single pixel.
  param->turdsize = 0;

  const std::string sw = std::to_string(w), sh = std::to_string(h);
  svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        sw + "\" height=\"" + sh + "\" viewBox=\"0 0 " + sw + " " + sh + "\">\n";
  for (std::size_t layer = 0; layer < order.size(); ++layer) {
    PotraceBits bits(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int c = index[std::size_t(y) * w + x];
        // Layer 0 thus takes every opaque pixel and the last layer only the pixels of its own
        // colour. Transparent pixels, at -1, are in none; the test for c >= 0 must come first, as
        // c indexes `rank`.
        if (c >= 0 && rank[c] >= int(layer)) bits.set(x, y);
      }
    PotraceState state(potrace_trace(param.get(), bits.get()));
    if (!state || state->status != POTRACE_STATUS_OK) {
      *why = "the tracer failed on the colour " + hex_colour(colours[order[layer]]);
      return false;
    }
    const std::string d = path_data(state->plist);
    if (d.empty()) continue;
    svg += "<path fill=\"" + hex_colour(colours[order[layer]]) + "\" fill-rule=\"evenodd\" d=\"" + d + "\"/>\n";
  }
  svg += "</svg>\n";
  return true;
}

}  // namespace pav
