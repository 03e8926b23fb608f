#pragma once
// Canvas size and clone: a sheet size in a unit, a resolution and a colour. The canvas dialog
// also places the picture on the new canvas with a handle dragged inside a small square; the
// handle's geometry lives here so that it is the same with and without a window.
#include <string>
#include <string_view>

#include "gui/logic/actions/codec_support.h"
#include "gui/logic/color/color_math.h"

namespace pav::gui {

// The square that stands for the canvas and the handle on it, in logical pixels.
inline constexpr float kCanvasSquare = 106.0f;
inline constexpr float kCanvasHandle = 24.0f;
// A handle closer than this to an edge or to the centre line snaps onto it.
inline constexpr float kCanvasSnap = 3.0f;

struct CanvasOffset {
  float x = 0, y = 0;  // the handle's top-left corner from the square's
  bool operator==(const CanvasOffset&) const = default;
};

// Grid points: index 0..8 row by row (top left .. bottom right), -1 for a free position.
int canvas_anchor_of(int pos_x, int pos_y);
void canvas_anchor_position(int anchor, int& pos_x, int& pos_y);

struct CanvasDrag {
  CanvasOffset offset;  // where the handle goes
  int pos_x = 50, pos_y = 50;
  int anchor = 4;
};
// A handle dragged to `proposed`: kept inside the square, its centre in percent of the square,
// snapped to the edges and then to the centre lines.
CanvasDrag canvas_drag(CanvasOffset proposed);
// Where the handle sits for a position in percent (kept inside the square).
CanvasOffset canvas_place(int pos_x, int pos_y);
// An arrow key: the next grid point in that direction (dx, dy of -1, 0, 1); the other axis goes
// to its nearest grid line, so a step always lands on a grid point.
CanvasDrag canvas_step(int pos_x, int pos_y, int dx, int dy);

struct CanvasModel {
  std::string width = "100", height = "100", resolution = "300";
  int size_unit = 0;  // pixels, inches, cm
  int res_unit = 0;   // pixels/inch, pixels/cm
  Rgb color{255, 255, 255};
  int anchor = 4;
  int pos_x = 50, pos_y = 50;
};
std::string encode(const CanvasModel& m, char separator);
bool decode(std::string_view line, CanvasModel& m);
// The model after a drag or a step.
void apply_drag(CanvasModel& m, const CanvasDrag& d);

inline constexpr IntRange kCloneCount{1, 100};

struct CloneModel {
  std::string width = "100", height = "100", resolution = "300";
  int size_unit = 0;
  int res_unit = 0;
  int rows = 2, columns = 2;
  Rgb color{255, 255, 255};
  bool fit = true;
};
std::string encode(const CloneModel& m, char separator);
bool decode(std::string_view line, CloneModel& m);

}  // namespace pav::gui
