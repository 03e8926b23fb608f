#pragma once
// Colour depth, black-and-white and negative actions. The image keeps the pixel format the
// operation leaves (1 bit for black and white, a palette for fewer colours). Each returns 0.
#include "engine/actions/action_table.h"

namespace pav {

// Without a flag: `colours` colours by threshold. Otherwise each set flag in this order: grey
// palette (256 grey levels), grey levels in 24 bits, high colour, true colour, negative.
int edit_change_color_depth(TPxBitmap& image, int colours, int, bool grey_palette, bool grey24, bool high_colour,
                            bool true_colour, bool negative, int);
// Method 0 ordered dither, 1 Floyd-Steinberg, 2 automatic threshold, 3 maximum-entropy
// threshold, 4 the given threshold, 5 grey levels in 24 bits; any other method changes nothing.
int edit_convert_to_black_white(TPxBitmap& image, int method, int threshold);
// Black and white (automatic threshold) unless already 1 bit, then groups of at most `size`
// pixels of the noise colour (black dots with `black`, white dots otherwise) are removed.
int edit_remove_noise(TPxBitmap& image, int size, bool black);
int edit_invert(TPxBitmap& image);

void add_depth_bw_routines(TActionRoutineSet& set);

}  // namespace pav
