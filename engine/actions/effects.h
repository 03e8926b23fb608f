#pragma once
// Filters and effects, each with one amount: the blurring and sharpening actions hand the work
// to the image core; the own effects work on 24-bit rows. Pixel-sized amounts are divided by the
// scale ratio where the comment says "scaled". Each returns 0 unless its comment says otherwise.
#include "engine/actions/action_random.h"
#include "engine/actions/action_table.h"

namespace pav {

int edit_blur(TPxBitmap& image, double radius);  // scaled
int edit_gaussian_blur(TPxBitmap& image, int amount);  // scaled, radius amount / 5
int edit_sharpen(TPxBitmap& image, int amount);  // scaled
int edit_auto_sharp(TPxBitmap& image);
int edit_unsharp_mask(TPxBitmap& image, int amount);  // scaled
// Four-point average at the scaled distance, in place from the top (rows above are already
// changed, so it stays sequential). A distance below 1 changes nothing.
int edit_split_blur(TPxBitmap& image, int amount);
// Uniform offsets of range amount x 3 / sqrt(scale ratio): one per channel, or one per pixel.
int edit_color_noise(TPxBitmap& image, int amount, TActionSeed seed = {});
int edit_mono_noise(TPxBitmap& image, int amount, TActionSeed seed = {});
// Enlarge by amount / 3000 and shrink back, both linear.
int edit_antialias(TPxBitmap& image, int amount);
int edit_fisheye(TPxBitmap& image, int amount);
int edit_lightness(TPxBitmap& image, int amount);
int edit_darkness(TPxBitmap& image, int amount);
int edit_mosaic(TPxBitmap& image, int amount);  // scaled block side; below 2 changes nothing
// Rotation growing with the radius by a whole number of radians (amounts below 8 give none).
int edit_twist(TPxBitmap& image, int amount);
// The picture shrunk and repeated `amount` times across and down; 1 for an amount below 1.
int edit_tile(TPxBitmap& image, int amount, std::string* why = nullptr);
// Black contours between the regions of the picture reduced to 2 x amount colours.
int edit_trace(TPxBitmap& image, int amount);
int edit_solorize(TPxBitmap& image, int amount);
int edit_posterize(TPxBitmap& image, int amount);
// Vertical shifts of each column by up to the scaled amount: random, sawtooth, triangle.
int edit_ripple_random(TPxBitmap& image, int amount, TActionSeed seed = {});
int edit_ripple_tooth(TPxBitmap& image, int amount);
int edit_ripple_triangle(TPxBitmap& image, int amount);
// Pixels taken from random neighbours up to the scaled amount away (only moves colours).
int edit_spray(TPxBitmap& image, int amount, TActionSeed seed = {});

void add_effect_routines(TActionRoutineSet& set);

}  // namespace pav
