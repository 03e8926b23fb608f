#pragma once
// An HPGL plot file read into what it draws: the commands real plotter files use (absolute and
// relative moves, circles, arcs, wedges, rectangles, labels, pens, widths and colours, input
// scaling, polygon mode with its fills and edges) become pen paths, outlines, fills and labels in
// plotter units (40 a millimetre). Line types become the dashes and dots they draw, hatched fills
// their hatch lines inside the polygon, and an input window (IW) clips what is drawn. A command
// this model does not draw (encoded polylines, turned plots, ...) is passed over with a note that
// names it: the rest of the plot is still drawn.
#include <string>
#include <string_view>
#include <vector>

namespace pav {

struct THpglPoint {
  double x = 0, y = 0;
  bool operator==(const THpglPoint&) const = default;
};

// One step of the pen: a move (pen up) or a line to the point (pen down).
struct THpglStep {
  bool down = false;
  THpglPoint p;
};

enum class THpglKind { path, outline, fill, label };

struct THpglItem {
  THpglKind kind = THpglKind::path;
  int pen = 1;
  double width_mm = -1;  // the plot's own pen width (PW); below 0: the job's width for the pen
  int colour = -1;       // the plot's own pen colour (PC) as 0xRRGGBB; -1: the job's colour
  // path: the pen's steps; outline: a closed line; fill: a filled polygon.
  std::vector<THpglStep> steps;
  std::vector<THpglPoint> points;
  // fill: where each further ring of the polygon begins in `points` (a polygon-mode shape may
  // hold several, filled even-odd: holes stay open).
  std::vector<std::size_t> ring_starts;
  // label: its text, anchor point, character height and width (plotter units), direction in
  // degrees (counter-clockwise) and origin (1-9 as the plotter's LO numbers).
  std::string text;
  THpglPoint at;
  double char_height = 0, char_width = 0, angle = 0;
  int origin = 1;
};

struct THpglPlot {
  std::vector<THpglItem> items;
  // One line for each command that was passed over, naming it.
  std::vector<std::string> notes;
};

// The plot of an HPGL text. Throws std::runtime_error with the reason when a number does not
// read or the plot holds more points than are drawn.
THpglPlot read_hpgl_plot(std::string_view text);

}  // namespace pav
