#pragma once
// 3D test fixtures and checks: the 10 x 20 x 30 box as a binary STL, and admesh's account of
// an STL (bounding box and facet count, optionally the volume).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "engine/direct/tests/direct_test_helpers.h"

namespace pav::test {

// A binary STL of 12 facets wound outwards.
inline std::string cube_stl() {
  static const float v[8][3] = {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}, {0, 20, 0},
                                {0, 0, 30}, {10, 0, 30}, {10, 20, 30}, {0, 20, 30}};
  static const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                               {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::string b(80, '\0');
  auto put32 = [&](std::uint32_t x) {
    for (int i = 0; i < 4; ++i) b += char((x >> (8 * i)) & 0xff);
  };
  auto putf = [&](float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, 4);
    put32(u);
  };
  put32(12);
  for (const auto& t : f) {
    for (int i = 0; i < 3; ++i) putf(0);
    for (int k : t)
      for (int i = 0; i < 3; ++i) putf(v[k][i]);
    b += std::string(2, '\0');
  }
  return b;
}

// admesh's "x0 x1 y0 y1 z0 z1 /facets" (rounded), and the volume when asked for.
inline std::string admesh_box(const std::string& stl, const std::filesystem::path& scratch, double* volume = nullptr) {
  const std::string a = program_output({"admesh", stl}, scratch);
  std::string r;
  for (const char* axis : {"X", "Y", "Z"}) {
    std::smatch m;
    if (std::regex_search(a, m, std::regex(std::string("Min ") + axis + " = +([-0-9.]+), Max " + axis + " = +([-0-9.]+)")))
      r += std::to_string(std::lround(std::stod(m[1]))) + " " + std::to_string(std::lround(std::stod(m[2]))) + " ";
  }
  std::smatch m;
  if (std::regex_search(a, m, std::regex("Number of facets +: +(\\d+)"))) r += "/" + m[1].str();
  if (volume && std::regex_search(a, m, std::regex("Volume +: +([-0-9.]+)"))) *volume = std::stod(m[1]);
  return r;
}

}  // namespace pav::test
