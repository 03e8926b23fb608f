#pragma once
// Actions that change the canvas of the working image without scaling its pixels: canvas sizes,
// the square canvas, borders, crops and the automatic crop of a uniform border. Each returns 0,
// or 1 with the reason in `why` (the image unchanged).
#include <string>

#include "engine/actions/action_table.h"

namespace pav {

// A cw x ch canvas of the image's format painted with `colour`; the picture placed by anchor 1-9
// (1 top left ... 5 centre ... 9 bottom right; any other value the centre) and cut where the
// canvas is smaller. New areas are opaque.
int edit_canvas_size(TPxBitmap& image, int cw, int ch, int anchor, TColor colour, std::string* why = nullptr);
// The same in a size unit (1 inches, 2 centimetres, else pixels) at a resolution (-1: 300; unit 1
// per centimetre); sizes are divided by the scale ratio; the canvas is 24-bit and new areas are
// transparent.
int edit_canvas_size2(TPxBitmap& image, int size_unit, int resolution_unit, float width, float height,
                      float resolution, int anchor, TColor colour, std::string* why = nullptr);
// As edit_canvas_size2, with the picture's centre at x, y per cent of the canvas, kept inside it.
int edit_canvas_size4(TPxBitmap& image, int size_unit, int resolution_unit, float width, float height,
                      float resolution, int x, int y, TColor colour, std::string* why = nullptr);
// A square canvas of the smaller side (selector "1") or the larger; position 1 top, 2 left,
// 4 right, 5 bottom, else the centre.
int edit_square(TPxBitmap& image, const std::string& selector, TColor colour, int position, std::string* why = nullptr);
// A border of `width` pixels (divided by the scale ratio): painted over the picture's edge when
// `inside`, else around it, the new area transparent when `transparent`.
int edit_add_border(TPxBitmap& image, bool inside, int width, TColor colour, bool transparent,
                    std::string* why = nullptr);
// Removes top, bottom, left and right edges (`edges`), or keeps a centred width x height
// rectangle (`centre`); every value divided by the scale ratio.
int edit_crop(TPxBitmap& image, int top, int bottom, int left, int right, int height, int width, bool edges,
              bool centre, std::string* why = nullptr);
// Cuts away a uniform border: its colour from a corner (`corner`: code 0 top left, 1 top right,
// 2 bottom left, 3 bottom right, 4 the top-left colour when another corner shares it) or
// `colour`; pixels whose |dR| + |dG| + |dB| exceeds nearest(tolerance * 3.6) are content.
int edit_auto_crop(TPxBitmap& image, bool corner, int corner_code, TColor colour, int tolerance,
                   std::string* why = nullptr);

// This unit's routines for the keyword table.
void add_canvas_routines(TActionRoutineSet& set);

}  // namespace pav
