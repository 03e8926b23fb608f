#pragma once
// HPGL plotter files as the direct converter's own steps see them: one command per line, each
// ending with ";". A line is a path step when it is PU, PD or PA (and for some steps PS) followed
// by coordinate pairs. Files are read with byte-order-mark detection (CP1252 without one) and
// written in CP1252 with CR LF after every line.
//
// Pen selections, line types and every other non-path line stay where they are: the clean-ups
// below only touch the path steps between two such lines (a "run"), so a pen change never moves
// before the strokes it was meant to follow.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

class TMainSettings;

struct TPltPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const TPltPoint&) const = default;
};

// The lines of a text file; a missing or unreadable file gives no lines.
std::vector<std::string> read_plt_lines(const std::string& path);
// CP1252, CR LF after every line, written whole or not at all. Throws when it cannot be written.
void write_plt_lines(const std::string& path, const std::vector<std::string>& lines);

// Every coordinate pair of a PU, PD, PA or PS line, in order: "PD1,2,3,4;" gives (1,2), (3,4).
// Numbers may be decimal ("10.5" rounds half to even); pairs are separated by "," or blanks.
// Empty when the line is not such a line, holds no complete pair, or a value is no number or
// lies outside the 32-bit range.
std::vector<TPltPoint> parse_plt_points(std::string_view line);
// The first pair of parse_plt_points; false when there is none.
bool parse_plt_point(std::string_view line, std::int32_t& x, std::int32_t& y);

// PU, PD, PA and PS lines with every coordinate times factor (rounded half to even); an IP line
// keeps its first six characters ("IP0,0,") and scales the pair after them. Other lines, and
// lines whose numbers cannot be read, come back unchanged.
std::string scale_plt_line(std::string_view line, double factor);

// Copies source to destination with CR LF written after every ";".
void split_plt_commands(const std::string& source, const std::string& destination);
// The file rewritten with one command per line; unchanged when the copy could not be made.
void plt_fix_one_line(const std::string& file);

// Drops a path group (a positioned pen-up and the pen-down steps after it) when the same group
// comes again later within the same run; the rest stays in order.
void plt_remove_dublicated(const std::string& file);
// Reorders the strokes of each run so that a stroke starts where the one before ended wherever
// one does (reversing strokes where that helps); a new stroke otherwise starts at the smallest x.
void plt_optimize(const std::string& file);
// Turns every path point by 90 degrees inside the drawing's extent, in place: 1 to the right
// ((x, y) -> (y, maxx - x)), 2 to the left ((x, y) -> (maxy - y, x)).
void plt_rotate(const std::string& file, int direction);

}  // namespace pav
