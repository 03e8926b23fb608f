/*
 * Turns a grid of heights into a closed triangle solid and writes it as binary STL. The size is
 * checked first, then the header and facet count go out, then the buffered facets: the surface,
 * followed by walls and base along the border. The count comes from a formula before a facet
 * exists, so the formula and the loops must change together.
 */
#include "engine/writers/relief_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

namespace pav {

namespace {

struct V {
  float x, y, z;
};

// Binary STL facets, buffered.
class StlWriter {
 public:
  explicit StlWriter(std::ofstream& out) : out_(out) { buf_.reserve(kChunk); }
  ~StlWriter() { flush(); }
  // The normal is the cross product of b - a and c - a, so the corner order decides which side
  // faces out. A triangle without area keeps a zero normal instead of dividing by zero.
  void facet(const V& a, const V& b, const V& c) {
    const V u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
    V n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0) n = {n.x / len, n.y / len, n.z / len};
    const float f[12] = {n.x, n.y, n.z, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    const std::size_t at = buf_.size();
    // One record is 50 bytes: twelve floats (48) and a two-byte attribute count, left zero.
    buf_.resize(at + 50);
    std::memcpy(buf_.data() + at, f, sizeof f);  // little-endian floats, as the format has them
    buf_[at + 48] = buf_[at + 49] = 0;
    // Flushing one record early keeps the buffer within its reserved size, so it does not
    // reallocate.
    if (buf_.size() >= kChunk - 50) flush();
  }
  void flush() {
    if (!buf_.empty()) out_.write(buf_.data(), std::streamsize(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  std::ofstream& out_;
  std::vector<char> buf_;
};

}  // namespace

std::int64_t relief_facet_count(int width, int height) {
  if (width < 2 || height < 2) return 0;
  // 64-bit, as the products can overflow an int. A 3 x 2 grid has cx 2 and cy 1: 4 surface, 12
  // wall and 6 base facets, 22 in all.
  const std::int64_t cx = width - 1, cy = height - 1;
  // Surface, walls (two triangles per border edge) and the base fan (one per border edge).
  return 2 * cx * cy + 2 * (2 * cx + 2 * cy) + (2 * cx + 2 * cy);
}

std::string relief_size_problem(int width, int height) {
  const std::int64_t facets = relief_facet_count(width, height);
  if (facets == 0) return "a relief needs at least 2 x 2 pixels";
  if (facets > kMaxReliefFacets)
    return "the page is too large for a relief (" + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; at most " + std::to_string(kMaxReliefFacets) + " facets)";
  return {};
}

bool write_relief_stl(const TReliefGrid& g, const std::string& stl, std::string* why) {
  if (std::string problem = relief_size_problem(g.width, g.height); !problem.empty()) {
    *why = std::move(problem);
    return false;
  }
  // top() indexes z unchecked, so the sizes must agree before it is used.
  if (g.z.size() != std::size_t(g.width) * std::size_t(g.height)) {
    *why = "the relief's heights do not fill its grid";
    return false;
  }
  const std::int64_t facets = relief_facet_count(g.width, g.height);
  std::ofstream out(stl, std::ios::binary | std::ios::trunc);
  if (!out) {
    *why = "the relief file could not be created";
    return false;
  }
  char header[80] = {};
  std::snprintf(header, sizeof header, "relief %d x %d", g.width, g.height);
  out.write(header, sizeof header);
  // The facet limit checked above keeps this within 32 bits.
  const std::uint32_t n = std::uint32_t(facets);
  const unsigned char count[4] = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  out.write(reinterpret_cast<const char*>(count), 4);
  {
    // The inner block ends the writer's life, and its destructor hands over the last buffer before
    // the stream is checked.
    StlWriter w(out);
    const int W = g.width, H = g.height;
    // Sample (x, row) sits at (x, H - 1 - row).
    auto top = [&](int x, int row) { return V{float(x), float(H - 1 - row), g.z[std::size_t(row) * W + x]}; };
    auto base = [&](int x, int row) { return V{float(x), float(H - 1 - row), 0.0f}; };
    for (int row = 0; row + 1 < H; ++row)
      for (int x = 0; x + 1 < W; ++x) {
        // Counter-clockwise seen from above: the normals point up.
        const V a = top(x, row + 1), b = top(x + 1, row + 1), c = top(x + 1, row), d = top(x, row);
        w.facet(a, b, c);
        w.facet(a, c, d);
      }
    // The border once round, counter-clockwise seen from above: outside lies to the right.
    std::vector<std::pair<int, int>> ring;
    // Each side leaves its end corner to the next, so no sample appears twice. For 3 x 2 the order
    // is (0,1) (1,1) (2,1) (2,0) (1,0) (0,0).
    ring.reserve(std::size_t(2 * (W - 1) + 2 * (H - 1)) + 1);
    for (int x = 0; x < W - 1; ++x) ring.push_back({x, H - 1});
    for (int row = H - 1; row > 0; --row) ring.push_back({W - 1, row});
    for (int x = W - 1; x > 0; --x) ring.push_back({x, 0});
    for (int row = 0; row < H - 1; ++row) ring.push_back({0, row});
    const V centre{float(W - 1) / 2, float(H - 1) / 2, 0.0f};
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const auto [px, pr] = ring[i];
      // The modulo joins the last sample to the first, which closes the wall.
      const auto [qx, qr] = ring[(i + 1) % ring.size()];
      const V pt = top(px, pr), qt = top(qx, qr), pb = base(px, pr), qb = base(qx, qr);
      w.facet(pb, qb, qt);
      w.facet(pb, qt, pt);
      w.facet(centre, qb, pb);  // the base faces down
    }
  }
  // Pushes out what the stream still holds, so a late write error shows in the test below.
  out.flush();
  if (!out) {
    *why = "the relief file could not be written";
    return false;
  }
  return true;
}

}  // namespace pav
