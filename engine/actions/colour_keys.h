#pragma once
// Colour keys: grey masks that say how close each pixel is to a key colour (255 the key itself,
// 0 far from it), and the two actions that blend something into the keyed pixels through such a
// mask: colour replacement and background replacement.
#include <string>

#include "engine/actions/action_table.h"

namespace pav {

// Closeness in hue, saturation and value to `key` of every pixel of a px24RGB picture, as a
// px8g mask of its size. The tolerance (0..99) widens the match; a grey key compares saturation
// and value only. With `blur` the mask is softened (radius 2, divided by the scale ratio).
std::unique_ptr<TPxBitmap> colour_key_mask_hsv(TPxBitmap& picture, TRGB key, int tolerance, bool blur);
// Closeness in red, green and blue (mean absolute difference) to `key`, tolerance 0..100.
std::unique_ptr<TPxBitmap> colour_key_mask_rgb(TPxBitmap& picture, TRGB key, int tolerance);

// Pixels near `from` take the hue of `to`, their saturation and value scaled by the ratio of the
// two colours', blended by the mask. Colours are R + 256 G + 65536 B.
int edit_color_replace(TPxBitmap& image, int from, int to, int tolerance);
// Where the image has the key colour, the picture from `file` shows through (stretched to the
// image, or at the top left in its own size divided by the scale ratio). 1 when the picture is
// missing or cannot be decoded.
int edit_replace_background(TPxBitmap& image, const std::string& file, bool stretch, int key, int tolerance,
                            std::string* why = nullptr);

void add_colour_key_routines(TActionRoutineSet& set);

}  // namespace pav
