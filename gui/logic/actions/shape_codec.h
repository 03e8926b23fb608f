#pragma once
// The shapes dialog: one point, line, rectangle or ellipse at a pixel position with a pen and,
// for rectangles and ellipses, a fill colour (always written, after the fill flag).
#include <string>
#include <string_view>

#include "gui/logic/actions/codec_support.h"
#include "gui/logic/color/color_math.h"

namespace pav::gui {

inline constexpr IntRange kShapeRange{0, 10000};

enum ShapeType { shape_point = 0, shape_line = 1, shape_rectangle = 2, shape_ellipse = 3 };

struct ShapeModel {
  int type = shape_point;
  int x = 100, y = 100, w = 100, h = 100;
  int point_shape = 0;  // 0 square, 1 circle
  Rgb pen{255, 255, 255};
  int pen_width = 5;
  bool antialias = false;
  bool fill = false;
  Rgb fill_color{255, 255, 255};
};
std::string encode(const ShapeModel& m, char separator);
// The name picks the type; the values are read only with the type's own argument count.
bool decode(std::string_view line, ShapeModel& m);
inline bool shape_has_size(int type) { return type != shape_point; }
inline bool shape_has_fill(int type) { return type == shape_rectangle || type == shape_ellipse; }

}  // namespace pav::gui
