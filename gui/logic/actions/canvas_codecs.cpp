/*
 * Translates the canvas size and clone models to command lines and back, and does the arithmetic
 * for the handle in the canvas dialog. A drag or an arrow step yields a CanvasDrag, apply_drag
 * copies its position and anchor into the model, and encode then picks the command by that anchor.
 * Canvas_size2, Canvas_size4 and Clone start with the same five arguments, so sheet_text and
 * read_sheet must keep one order, height before width.
 */
#include "gui/logic/actions/canvas_codecs.h"

#include <algorithm>
#include <cmath>

#include "gui/logic/actions/geometry_codecs.h"

namespace pav::gui {

namespace {

constexpr int kGrid[3] = {0, 50, 100};
constexpr IntRange kSizeUnit{1, 3}, kResUnit{1, 2}, kPercent{0, 100};

// Height, width, resolution and the two units: the head both forms and the clone share.
template <class M>
bool read_sheet(const LineArgs& a, M& m) {
  // The three texts are stored before the units are checked, so a line with an unreadable unit
  // still changes them.
  m.height = std::string(a[1]);
  m.width = std::string(a[2]);
  m.resolution = std::string(a[3]);
  int v = 0;
  // Units count from 1 in the line and from 0 in the model. A number out of range is clamped, so
  // "9" gives 3 and then unit 2; only text that is no whole number fails.
  if (!a.whole(4, kSizeUnit, v)) return false;
  m.size_unit = v - 1;
  if (!a.whole(5, kResUnit, v)) return false;
  m.res_unit = v - 1;
  return true;
}

template <class M>
std::string sheet_text(const M& m) {
  return m.height + ";" + m.width + ";" + m.resolution + ";" + int_text(m.size_unit + 1) + ";" + int_text(m.res_unit + 1);
}

// The position of an anchor; one outside the grid is the centre.
void set_anchor(CanvasModel& m, int anchor) {
  m.anchor = anchor >= 0 && anchor <= 8 ? anchor : 4;
  canvas_anchor_position(m.anchor, m.pos_x, m.pos_y);
}

}  // namespace

// Both coordinates must lie exactly on a grid line: (50, 100) is column 1, row 2 and gives 7,
// while (50, 99) gives -1.
int canvas_anchor_of(int pos_x, int pos_y) {
  int col = -1, row = -1;
  for (int i = 0; i < 3; ++i) {
    if (pos_x == kGrid[i]) col = i;
    if (pos_y == kGrid[i]) row = i;
  }
  return col < 0 || row < 0 ? -1 : row * 3 + col;
}

void canvas_anchor_position(int anchor, int& pos_x, int& pos_y) {
  // An anchor off the grid, such as -1 for a free position, leaves the caller's values as they
  // were.
  if (anchor < 0 || anchor > 8) return;
  pos_x = kGrid[anchor % 3];
  pos_y = kGrid[anchor / 3];
}

CanvasDrag canvas_drag(CanvasOffset p) {
  // The handle's corner can travel 106 - 24 = 82 pixels and its centre lies 12 from the corner.
  const float room = kCanvasSquare - kCanvasHandle, half = kCanvasHandle / 2;
  float dx = std::clamp(p.x, 0.0f, room), dy = std::clamp(p.y, 0.0f, room);
  CanvasDrag d;
  // The centre alone never reaches 0 or 100 percent: at the left edge it is 12 / 106, about 11.
  // The edge snaps below set the end values explicitly.
  d.pos_x = round_even((half + dx) * 100.0f / kCanvasSquare);
  d.pos_y = round_even((half + dy) * 100.0f / kCanvasSquare);
  if (dx < kCanvasSnap) dx = 0, d.pos_x = 0;
  if (dy < kCanvasSnap) dy = 0, d.pos_y = 0;
  if (kCanvasSquare - (kCanvasHandle + dx) < kCanvasSnap) dx = room, d.pos_x = 100;
  if (kCanvasSquare - (kCanvasHandle + dy) < kCanvasSnap) dy = room, d.pos_y = 100;
  // A corner at 43 puts the centre at 55, two pixels from the middle line at 53, so the corner
  // moves to 41 and the position to 50.
  if (std::fabs(half + dx - kCanvasSquare / 2) < kCanvasSnap) dx = kCanvasSquare / 2 - half, d.pos_x = 50;
  if (std::fabs(half + dy - kCanvasSquare / 2) < kCanvasSnap) dy = kCanvasSquare / 2 - half, d.pos_y = 50;
  d.offset = {dx, dy};
  d.anchor = canvas_anchor_of(d.pos_x, d.pos_y);
  return d;
}

CanvasOffset canvas_place(int pos_x, int pos_y) {
  const float room = kCanvasSquare - kCanvasHandle, half = kCanvasHandle / 2;
  // The clamp makes the ends agree with canvas_drag: 0 gives -12 and becomes 0, 100 gives 94 and
  // becomes 82.
  const auto axis = [&](int pos) { return std::clamp(kCanvasSquare * float(pos) / 100.0f - half, 0.0f, room); };
  return {axis(pos_x), axis(pos_y)};
}

CanvasDrag canvas_step(int pos_x, int pos_y, int dx, int dy) {
  const auto next = [](int pos, int dir) {
    if (dir > 0) {
      for (int g : kGrid)
        if (g > pos) return g;
      return 100;
    }
    if (dir < 0) {
      for (int i = 2; i >= 0; --i)
        if (kGrid[i] < pos) return kGrid[i];
      return 0;
    }
    int best = 0;
    // The strict comparison gives a tie to the lower line, so 25 goes to 0 and 75 to 50.
    for (int g : kGrid)
      if (std::abs(g - pos) < std::abs(best - pos)) best = g;
    return best;
  };
  CanvasDrag d;
  d.pos_x = next(pos_x, dx);
  d.pos_y = next(pos_y, dy);
  d.anchor = canvas_anchor_of(d.pos_x, d.pos_y);
  d.offset = canvas_place(d.pos_x, d.pos_y);
  return d;
}

void apply_drag(CanvasModel& m, const CanvasDrag& d) {
  m.pos_x = d.pos_x;
  m.pos_y = d.pos_y;
  m.anchor = d.anchor;
}

std::string encode(const CanvasModel& m, char) {
  // A grid anchor is written from 1 to 9; without one the percentages are written instead.
  if (m.anchor >= 0 && m.anchor <= 8)
    return "Canvas_size2(" + sheet_text(m) + ";" + int_text(m.anchor + 1) + ";" + colour_text(m.color) + ")";
  return "Canvas_size4(" + sheet_text(m) + ";" + int_text(m.pos_x) + ";" + int_text(m.pos_y) + ";" +
         colour_text(m.color) + ")";
}

// False means the line was refused or has another name. Once the name fits the result is true, and
// an unreadable argument merely ends the loading, with the earlier fields kept.
bool decode(std::string_view line, CanvasModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  int v = 0;
  if (a->name == "canvas_size") {
    m.height = std::string((*a)[1]);
    m.width = std::string((*a)[2]);
    // The wide range keeps a wrong anchor wrong: 12 becomes 11 and set_anchor takes the centre,
    // where a clamp to 9 would have chosen the bottom right.
    if (!a->whole(3, {-1000, 1000}, v)) return true;
    set_anchor(m, v - 1);
    m.size_unit = 0;
    m.res_unit = 0;
    read_colour(*a, 4, m.color);
    return true;
  }
  if (a->name == "canvas_size2") {
    if (!read_sheet(*a, m) || !a->whole(6, {-1000, 1000}, v)) return true;
    set_anchor(m, v - 1);
    read_colour(*a, 7, m.color);
    return true;
  }
  if (a->name == "canvas_size4") {
    if (!read_sheet(*a, m)) return true;
    // Read into locals so that position and anchor change together or not at all.
    int x = 0, y = 0;
    if (!a->whole(6, kPercent, x) || !a->whole(7, kPercent, y)) return true;
    m.pos_x = x, m.pos_y = y;
    // A position on the grid regains its anchor, so 50;50 is written back as Canvas_size2 with
    // anchor 5.
    m.anchor = canvas_anchor_of(x, y);
    read_colour(*a, 8, m.color);
    return true;
  }
  return false;
}

std::string encode(const CloneModel& m, char) {
  return "Clone(" + sheet_text(m) + ";" + int_text(m.rows) + ";" + int_text(m.columns) + ";" + colour_text(m.color) +
         ";" + (m.fit ? "1" : "0") + ")";
}

bool decode(std::string_view line, CloneModel& m) {
  const auto a = read_line(line, CloseAt::First);
  // Six arguments besides the five of the sheet: rows, columns, three for the colour and the fit
  // flag.
  if (!a || a->name != "clone" || a->count() != 11) return false;
  if (!read_sheet(*a, m) || !a->whole(6, kCloneCount, m.rows) || !a->whole(7, kCloneCount, m.columns) ||
      !read_colour(*a, 8, m.color))
    return true;
  m.fit = (*a)[11] != "0";
  return true;
}

}  // namespace pav::gui
