#pragma once
// Drop shadows: the picture on an enlarged canvas over a soft rectangle of the shadow colour.
// Blur width and distance are pixels divided by the scale ratio; below 0 they count as 0.
// Colours are R + 256 G + 65536 B. Both return 0.
#include "engine/actions/action_table.h"

namespace pav {

// The shadow falls right and down by the distance.
int edit_add_shadow(TPxBitmap& image, int shadow_colour, int background_colour, int blur, int distance);
// As edit_add_shadow; `transparent` gives a canvas whose alpha is 0 away from the shadow and
// 255 over the picture; `all_around` puts the picture in the middle of a shadow on every side.
// Without `transparent` the result has no alpha channel.
int edit_add_shadow2(TPxBitmap& image, int shadow_colour, int background_colour, int blur, int distance,
                     bool transparent, bool all_around);

void add_shadow_routines(TActionRoutineSet& set);

}  // namespace pav
