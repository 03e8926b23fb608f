#pragma once
// Stylize looks: `stylize2` weighs one of 30 colour matrices by an intensity; `stylize` runs one
// of 13 fixed recipes of tone and colour steps. The steps and the tone-curve builder are public
// for the image library's thumbnails and for tests.
#include <string_view>
#include <vector>

#include "engine/actions/action_random.h"
#include "engine/actions/action_table.h"

namespace pav {

struct TStylizeMatrix {
  std::string_view name;
  float m[3][4];  // rows red, green, blue; columns red, green, blue, offset (in full scales)
};
// Presets 0 .. 29.
const TStylizeMatrix& stylize_matrix(int preset);
constexpr int kStylizeMatrices = 30;

// The matrix a preset applies at an intensity (odd intensities lose 1 toward zero): diagonal
// 1 + (e - 1) |e| I / 100, off the diagonal e e I / 100, offsets e I / 100.
void stylize2_working_matrix(int preset, int intensity, float m[3][4]);

// Preset 0 and presets outside 0 .. 29 leave the image as it is (not even converted).
int edit_stylize2(TPxBitmap& image, int preset, int intensity);
// Presets 1 .. 13; any other number only makes the image 24-bit. `seed` drives the grain steps.
int edit_stylize(TPxBitmap& image, int preset, TActionSeed seed = {});

// 999 entries: entry nearest(x(t)) of the cubic Bezier through the four points receives
// nearest(y(t)) (raised to lo and lowered to hi where those are not 0), for t = i / 1000. Entries
// 0 .. 255 that no sample reached take the nearest reached entry below them (at the start the
// first reached one).
std::vector<float> tone_curve_table(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                                    float lo, float hi);

// The steps, each on a px24RGB image.
enum class TCurveChannels { all, red, green, blue };
void curve_step(TPxBitmap& image, TCurveChannels ch, float x0, float y0, float x1, float y1, float x2, float y2,
                float x3, float y3);
void brightness_curve(TPxBitmap& image, float x);
void vibrance_adjust(TPxBitmap& image, int a);
void saturation_adjust(TPxBitmap& image, int a);
void brightness_add(TPxBitmap& image, int a);
void to_grey(TPxBitmap& image);
void contrast_adjust(TPxBitmap& image, int a);
void gamma_adjust(TPxBitmap& image, float x);
void vignette(TPxBitmap& image, int width, int strength);
void soft_vignette(TPxBitmap& image, int width, int strength);
void level_scale(TPxBitmap& image, int a);
void clip_ends(TPxBitmap& image, int a);
void noise_add(TPxBitmap& image, int a, TActionSeed seed = {});
void tint_toward(TPxBitmap& image, int red, int green, int blue, int strength);
void channel_lift(TPxBitmap& image, int red, int green, int blue);
void sepia_blend(TPxBitmap& image, int a);

void add_stylize_routines(TActionRoutineSet& set);

}  // namespace pav
