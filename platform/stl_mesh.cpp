/*
 * Reads an STL file into a list of triangles, deciding first from its size and header whether it
 * is binary or ASCII. Binary files are decoded record by record from little-endian bytes. ASCII
 * files are split into lines and passed over twice, once to count the facets and once to fill
 * them. A file that detection cannot open or measure is taken for ASCII, so the text reader is
 * what then throws.
 */
#include "platform/stl_mesh.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace pav::platform {

namespace {

namespace fs = std::filesystem;

// Builds the number byte by byte, so the host's byte order does not matter: 2C 01 00 00 gives 300.
// The top byte is widened to unsigned before its shift, since as an int a value of 128 or more
// would run into the sign bit.
std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

float le_float(const unsigned char* p) {
  const std::uint32_t u = le32(p);
  float f;
  // Copies the bit pattern; reading the integer through a float pointer would break the aliasing
  // rules.
  std::memcpy(&f, &u, 4);
  return f;
}

// Up to three numbers separated by runs of blanks and tabs; a text that is no number gives 0.
TVertex three_numbers(std::string_view t) {
  float v[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < t.size() && t[j] != ' ' && t[j] != '\t') ++j;
    std::string_view n = t.substr(i, j - i);
    // from_chars accepts a leading minus but no plus.
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    float f = 0;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), f);
    // The whole token has to parse: "1.5x" gives 0, and so do "nan", "inf" and values beyond the
    // float range such as "1e50". Missing numbers keep their 0.
    v[k] = ec == std::errc() && end == n.data() + n.size() && std::isfinite(f) ? f : 0;
    i = j;
  }
  return {v[0], v[1], v[2]};
}

// Cross product of the edges V1-V2 and V1-V3, scaled to length 1, so the vertex order sets its
// direction. For (0,0,0), (2,0,0), (0,2,0) the product is (0,0,4) and the result (0,0,1). A
// triangle without area keeps the zero vector instead of dividing by zero.
TVertex computed_normal(const TTriangle& t) {
  const float ax = t.V2.X - t.V1.X, ay = t.V2.Y - t.V1.Y, az = t.V2.Z - t.V1.Z;
  const float bx = t.V3.X - t.V1.X, by = t.V3.Y - t.V1.Y, bz = t.V3.Z - t.V1.Z;
  TVertex n{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
  const float len = std::sqrt(n.X * n.X + n.Y * n.Y + n.Z * n.Z);
  if (len > 0) n = {n.X / len, n.Y / len, n.Z / len};
  return n;
}

// Its own small helpers: the model tool builds this file without the rest of the platform layer.
std::string_view stl_trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

std::string stl_lower(std::string t) {
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// The file's lines, ended by CR, LF or CR LF.
std::vector<std::string> text_lines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("\"" + path + "\": cannot be read");
  const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\r' && all[i] != '\n') continue;
    lines.emplace_back(all, from, i - from);
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
    if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
    from = i + 1;
  }
  // Keeps a last line that has no line end; a text that ends with one gets no extra empty line.
  if (from < all.size()) lines.emplace_back(all, from);
  return lines;
}

}  // namespace

TSTLFormat detect_stl_format(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size < 84) return sfASCII;
  std::ifstream f(path, std::ios::binary);
  unsigned char head[84];
  if (!f.read(reinterpret_cast<char*>(head), 84)) return sfASCII;
  // 12 triangles need exactly 84 + 600 = 684 bytes. The 64-bit product keeps a huge stored count
  // from wrapping round to a size that happens to match.
  if (std::uint64_t(size) != 84 + 50 * std::uint64_t(le32(head + 80))) return sfASCII;
  const std::string_view h(reinterpret_cast<const char*>(head), 80);
  if (h.find("solid") == std::string_view::npos) return sfBinary;
  // Some binary files carry "solid" in their header as well; padding with zero bytes, for one,
  // still marks them as binary.
  for (unsigned char c : h)
    if (c < 32 && c != 10 && c != 13) return sfBinary;
  return sfASCII;
}

std::vector<TTriangle> read_stl(const std::string& path, TSTLFormat* format) {
  const TSTLFormat fmt = detect_stl_format(path);
  if (format) *format = fmt;
  std::vector<TTriangle> t;
  if (fmt == sfBinary) {
    // The count was checked against the file size: it cannot ask for more than the file holds.
    std::ifstream f(path, std::ios::binary);
    unsigned char head[84];
    if (!f.read(reinterpret_cast<char*>(head), 84)) throw std::runtime_error("\"" + path + "\": cannot be read");
    const std::uint32_t count = le32(head + 80);
    t.reserve(count);
    std::vector<unsigned char> rec(50);
    for (std::uint32_t i = 0; i < count; ++i) {
      // The file is opened anew after detection, so it may have become shorter since its size was
      // checked.
      if (!f.read(reinterpret_cast<char*>(rec.data()), 50)) throw std::runtime_error("\"" + path + "\": truncated");
      TTriangle tr;
      // A record holds twelve floats in this order, 12 bytes per vector, so V2 (k = 2) starts at
      // byte 24. The last 2 of its 50 bytes are read but not used.
      TVertex* v[4] = {&tr.Normal, &tr.V1, &tr.V2, &tr.V3};
      for (int k = 0; k < 4; ++k)
        *v[k] = {le_float(&rec[k * 12]), le_float(&rec[k * 12 + 4]), le_float(&rec[k * 12 + 8])};
      t.push_back(tr);
    }
    return t;
  }
  const std::vector<std::string> lines = text_lines(path);
  std::size_t counted = 0;
  for (const std::string& l : lines)
    if (stl_lower(std::string(stl_trim(l))).find("facet normal") != std::string::npos) ++counted;
  t.assign(counted, TTriangle{});
  std::size_t q = 0;
  int vertex = 0;
  for (const std::string& raw : lines) {
    // Keeps t[q] within the counted facets; whatever follows the last one is ignored.
    if (q >= counted) break;
    const std::string_view l = stl_trim(raw);
    if (const std::size_t p = l.find("facet normal"); p != std::string_view::npos) {
      t[q].Normal = three_numbers(stl_trim(l.substr(p + 12)));
    } else if (const std::size_t v = l.find("vertex"); v != std::string_view::npos) {
      TVertex* slot[3] = {&t[q].V1, &t[q].V2, &t[q].V3};
      *slot[vertex] = three_numbers(stl_trim(l.substr(v + 6)));
      // The third vertex completes a triangle and moves on to the next; loop and facet end lines
      // play no part.
      if (++vertex == 3) {
        vertex = 0;
        ++q;
      }
    }
  }
  // q is the number of triangles that got three vertices: 3 counted facets with 8 vertex lines
  // leave q at 2, and the unfinished third is dropped.
  if (q != counted) {
    t.resize(q);
    for (TTriangle& tr : t) tr.Normal = computed_normal(tr);
  }
  return t;
}

}  // namespace pav::platform
