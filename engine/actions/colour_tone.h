#pragma once
// Colour and tone actions: pixel values change in place, the size stays. Each returns 0 unless
// its comment says otherwise.
#include "engine/actions/action_table.h"

namespace pav {

// Exposure by amount per cent (may be negative) through a 256-level table. 1 when the stop flag
// ends it (rows done so far stay changed).
int edit_exposure(TPxBitmap& image, int amount);
// Contrast amount squared / 100 with its sign (limited to -100..100), then brightness offset.
int edit_bc(TPxBitmap& image, int brightness, int contrast);
int edit_gamma(TPxBitmap& image, double gamma);
int edit_rgb(TPxBitmap& image, int red, int green, int blue);
int edit_hsv(TPxBitmap& image, int hue, int saturation, int value);
// Hue shift in degrees and saturation change in per cent in the real HSV model, each pixel
// keeping its channel mean. `unused` is the keyword's lightness, which has no meaning here.
// 1 when a row could not be worked on (the rows before it stay changed).
int edit_hls(TPxBitmap& image, int hue_shift, int unused, int saturation);
// Grey-histogram stretch with 0.5 % clipped at each end.
int edit_auto_colors(TPxBitmap& image);
// The same with intensity / 2 per cent clipped at each end.
int edit_auto_enhance(TPxBitmap& image, int intensity);
// Channel gains that take the mean of the bright pixels to the channel maxima.
int edit_auto_white(TPxBitmap& image);
// Channel gains that take the reference colour to the channel maxima; a reference channel of 0
// keeps its gain at 1.
int edit_white_balance(TPxBitmap& image, int red, int green, int blue);
// A coloured filter of `density` per cent over the picture; optionally each pixel keeps its
// luminosity. `colour` is R + 256 G + 65536 B.
int edit_photo_filter(TPxBitmap& image, int colour, int density, bool preserve_luminosity);

void add_colour_tone_routines(TActionRoutineSet& set);

}  // namespace pav
