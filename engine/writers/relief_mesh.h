#pragma once
// A height map as a closed solid: the surface over the grid of samples (two triangles a cell),
// walls down from its border and a base at height 0, written as binary STL. Cells are one unit
// wide; row 0 of the map is the far edge (+y), so the relief seen from above is not mirrored.
#include <cstdint>
#include <string>
#include <vector>

namespace pav {

struct TReliefGrid {
  int width = 0, height = 0;  // samples a row, rows
  std::vector<float> z;       // row by row, every value above 0
};

// Facets of the solid of a width x height grid; 0 when the grid has fewer than 2 x 2 samples.
std::int64_t relief_facet_count(int width, int height);
// The largest solid written (facets): about 1 GB of STL.
inline constexpr std::int64_t kMaxReliefFacets = 20'000'000;

// Empty when a grid of this size can be written, else the reason (too small or too large).
std::string relief_size_problem(int width, int height);
// Writes the solid to `stl`; false with the reason when the grid is too small or too large, or
// the file cannot be written.
bool write_relief_stl(const TReliefGrid& grid, const std::string& stl, std::string* why);

}  // namespace pav
