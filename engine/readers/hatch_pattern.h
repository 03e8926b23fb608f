#pragma once
// CAD hatch patterns (".pat"): a "*" header line, then one family of parallel lines a line:
// angle, origin x and y, offset along and across, and an optional dash list. Drawn as black
// lines on a white 256 x 256 preview tile.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

class TPavRead;
class TLineCanvas;

struct TPat_line {
  float angle = 0, x = 0, y = 0, dx = 0, dy = 0;
  std::vector<float> ds;  // > 0 drawn length, <= 0 pen-up length
  float kk = 0;           // scale divisor, in the first element: a length L is L x 72 / kk pixels
};
using TPat_lines = std::vector<TPat_line>;

// The preview tile's side in pixels.
inline constexpr int kPatTile = 256;

// A number with "." or "," as its decimal separator whatever the locale; 0 when it is none.
float pat_str_to_float(std::string_view text);
// 0 with the families of a pattern text, 1 when it is not one (no "*" header, no family line,
// vector zoom not above 0).
int pat_parse_text(std::string_view text, TPat_lines& lines, int vector_zoom);
// Draws family `index` over the canvas: every line of it that crosses the tile, once.
void pat_render_line(const TPat_lines& lines, std::size_t index, TLineCanvas& canvas);

// The reader unit: 0 when o_file holds the tile. In hatch_pattern_reader.cpp, so the decoder
// links without the reader chain (the fuzz targets take it alone).
int pat_read(TPavRead& r, int unused);

}  // namespace pav
