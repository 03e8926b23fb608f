#pragma once
// Actions that turn or mirror the working image: rotate by an angle, auto_rotate (deskew, or
// turn landscape and portrait pictures), mirror. Each returns 0.
#include "engine/actions/action_table.h"

namespace pav {

// Counter-clockwise degrees, clockwise when `clockwise`; the uncovered corners get `background`.
int edit_rotate(TPxBitmap& image, int angle, bool clockwise, TColor background);
// Mode 1 (or below) the detected skew; 2 and 22 turn a landscape picture +90, 21 -90; 3 and 31
// turn a portrait picture -90, 32 +90; 4 nothing here. Quality 0-2 picks the antialiasing mode,
// any other quality turns nothing.
int edit_auto_rotate(TPxBitmap& image, TColor background, bool antialias, int quality, int mode);
int edit_mirror(TPxBitmap& image, bool vertical);

void add_rotate_routines(TActionRoutineSet& set);

}  // namespace pav
