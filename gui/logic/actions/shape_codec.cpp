/*
 * Writes a shape as a command named after its type and reads it back by looking that name up. The
 * type decides the argument count and where the pen values start, so the three tables and both
 * functions must change together. Once the name is known, decode returns true even if the values
 * are not read.
 */
#include "gui/logic/actions/shape_codec.h"

#include "gui/logic/actions/geometry_codecs.h"

namespace pav::gui {

namespace {

constexpr std::string_view kNames[] = {"point", "line", "rectangle", "ellipse"};
constexpr std::string_view kWritten[] = {"Point", "Line", "Rectangle", "Ellipse"};
// Point: x, y, shape, three pen colours, pen width, antialias = 8. A line has width and height
// instead of the shape = 9; a fill flag and three fill colours bring the others to 13.
constexpr int kCounts[] = {8, 9, 13, 13};

}  // namespace

std::string encode(const ShapeModel& m, char) {
  // m.type indexes the table unchecked, so it must be 0 to 3.
  std::string s = std::string(kWritten[m.type]) + "(" + int_text(m.x) + ";" + int_text(m.y) + ";";
  if (m.type == shape_point)
    s += int_text(m.point_shape);
  else
    s += int_text(m.w) + ";" + int_text(m.h);
  s += ";" + colour_text(m.pen) + ";" + int_text(m.pen_width) + ";" + (m.antialias ? "1" : "0");
  if (shape_has_fill(m.type)) s += std::string(";") + (m.fill ? "1" : "0") + ";" + colour_text(m.fill_color);
  return s + ")";
}

bool decode(std::string_view line, ShapeModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  int type = -1;
  for (int i = 0; i < 4; ++i)
    if (a->name == kNames[i]) type = i;
  if (type < 0) return false;
  // Set before the count is checked: a known name with a wrong count changes the type and leaves
  // the other values alone.
  m.type = type;
  if (a->count() != kCounts[type]) return true;
  if (!a->whole(1, kShapeRange, m.x) || !a->whole(2, kShapeRange, m.y)) return true;
  int next = 3;
  if (type == shape_point) {
    if (!a->whole(3, {0, 1}, m.point_shape)) return true;
    next = 4;
  } else {
    if (!a->whole(3, kShapeRange, m.w) || !a->whole(4, kShapeRange, m.h)) return true;
    next = 5;
  }
  // The pen colour starts at 4 for a point and 5 otherwise, which puts the pen width at 7 or 8 and
  // antialias at 8 or 9.
  if (!read_colour(*a, next, m.pen) || !a->whole(next + 3, kShapeRange, m.pen_width)) return true;
  m.antialias = (*a)[next + 4] == "1";
  if (shape_has_fill(type)) {
    // Fixed positions work here because both filled shapes have a size, so their pen values end at
    // argument 9.
    m.fill = (*a)[10] == "1";
    read_colour(*a, 11, m.fill_color);
  }
  return true;
}

}  // namespace pav::gui
