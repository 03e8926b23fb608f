/*
 * Recolours a picture or swaps its background through a soft 8-bit mask, where 255 marks the key
 * colour and 0 a colour too far from it. The mask is measured on the pixels before they change, a
 * second picture supplies the new colours, and a weighted blend writes the result into the working
 * image. Pixels are handled as 24-bit RGB, so images are converted before their rows are read.
 */
#include "engine/actions/colour_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/actions/action_units.h"
#include "engine/actions/effects.h"
#include "engine/actions/pixel_rows.h"
#include "engine/services/file_utils.h"
#include "imagecore/proc/colour_models.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

namespace {

// mask(x, y) := value(picture pixel) for every pixel, rows split over the pool. The mask is a
// fresh px8g image of the picture's size; an error while building leaves it all 0.
template <class F>
std::unique_ptr<TPxBitmap> build_mask(TPxBitmap& picture, F&& value) {
  auto mask = std::make_unique<TPxBitmap>(picture.GetWidth(), picture.GetHeight(), px8g);
  if (mask->IsEmpty()) return mask;
  try {
    THeldRows src(picture), dst(*mask);
    const int w = picture.GetWidth();
    // Rows may run at the same time, so the value function must not write to anything shared
    // between pixels.
    for_each_row_index(picture, [&](int y) {
      const TRGB* s = src[y];
      auto* d = reinterpret_cast<std::uint8_t*>(dst[y]);
      for (int x = 0; x < w; ++x) d[x] = value(s[x]);
    });
  } catch (...) {
    // A half-built mask would change part of the picture; all zeros makes the blend keep the image
    // as it is.
    mask->Fill(0);
  }
  return mask;
}

// A mask softened by the blur action's radius 2.
void soften(TPxBitmap& mask) { edit_blur(mask, 2.0); }

bool many_colours(TPxBitmap& image) {
  TImageProc proc;
  proc.SetAttachedPxBitmap(&image);
  // Above 400 colours the mask's edges are softened; at exactly 400 they stay hard.
  return proc.CalcImageNumColors() > 400;
}

// Every pixel of the w x h area at the top left of image: nearest(over * a + (1 - a) * image),
// a = mask / 255.
void blend_through_mask(TPxBitmap& image, TPxBitmap& over, TPxBitmap& mask, int w, int h) {
  THeldRows img(image), pic(over), m(mask);
  for_each_row_index(image, [&](int y) {
    // The loop follows the image's rows, but the other picture and the mask need only reach w x h,
    // so rows past h must not be read from them.
    if (y >= h) return;
    TRGB* d = img[y];
    const TRGB* s = pic[y];
    const auto* a = reinterpret_cast<const std::uint8_t*>(m[y]);
    for (int x = 0; x < w; ++x) {
      // A mask value of 51 gives k = 0.2, so 200 over 100 becomes 120.
      const double k = a[x] / 255.0;
      d[x] = TRGB{PxRoundByte(s[x].b * k + (1 - k) * d[x].b), PxRoundByte(s[x].g * k + (1 - k) * d[x].g),
                  PxRoundByte(s[x].r * k + (1 - k) * d[x].r)};
    }
  });
}

}  // namespace

std::unique_ptr<TPxBitmap> colour_key_mask_hsv(TPxBitmap& picture, TRGB key, int tolerance, bool blur) {
  make_rgb24(picture);
  double h0, s0, v0;
  PxRGBToHSVf(key, h0, s0, v0);
  // Tolerance 0 gives 102 and 99 gives 3; the smaller factor shrinks distances, so more colours
  // match.
  const double widen = 102 - std::clamp(tolerance, 0, 99);
  const bool grey_key = s0 < 0.01;
  auto mask = build_mask(picture, [&](TRGB c) {
    double h, s, v;
    PxRGBToHSVf(c, h, s, v);
    double r;
    if (grey_key) {
      // A nearly grey key has no meaningful hue, so saturation and brightness alone are compared.
      r = std::sqrt((s - s0) * (s - s0) + (v - v0) * (v - v0)) * widen / 50;
    } else {
      double dh = std::fabs(h - h0);
      // Hue is a circle of length 1: 0.95 and 0.05 are 0.1 apart, not 0.9.
      dh = std::min(dh, 1 - dh);
      // Hue weighs about seven times as much as saturation or brightness. At tolerance 60 (factor
      // 42) a hue difference of 0.1 alone gives r = 0.41 and a mask near 150.
      r = std::sqrt(0.96 * dh * dh + 0.02 * (s - s0) * (s - s0) + 0.02 * (v - v0) * (v - v0)) * widen / 10;
    }
    // Past half strength the mask drops straight to 0, so distant colours are left alone instead
    // of being faintly tinted.
    if (r > 0.5) r = 1;
    return PxRoundByte((1 - std::max(r, 0.0)) * 255);
  });
  if (blur) soften(*mask);
  return mask;
}

std::unique_ptr<TPxBitmap> colour_key_mask_rgb(TPxBitmap& picture, TRGB key, int tolerance) {
  make_rgb24(picture);
  const double widen = 101 - std::clamp(tolerance, 0, 100);
  return build_mask(picture, [&](TRGB c) {
    // The mean channel difference sets the mask: at tolerance 51 the factor is 50, so a mean of 30
    // gives 225. At tolerance 100 even the largest difference takes off just about 5.
    const int d = std::abs(c.r - key.r) + std::abs(c.g - key.g) + std::abs(c.b - key.b);
    const double x = std::min(255.0, widen * (d / 3.0) / 50);
    return PxRoundByte(255 - x);
  });
}

int edit_color_replace(TPxBitmap& image, int from, int to, int tolerance) {
  if (tolerance == 0) tolerance = 1;
  if (tolerance == 100) tolerance = 99;
  const TRGB c1 = action_rgb(from), c2 = action_rgb(to);
  double h1, s1, v1, h2, s2, v2;
  PxRGBToHSVf(c1, h1, s1, v1);
  PxRGBToHSVf(c2, h2, s2, v2);
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  // The mask must be taken before the blend, while the image still holds its old colours.
  const std::unique_ptr<TPxBitmap> mask = colour_key_mask_hsv(image, c1, tolerance, many_colours(image));
  // The recoloured picture, then blended into the image by the mask.
  const std::unique_ptr<TPxBitmap> recoloured = TPxBitmap::CreateCopy(&image);
  for_each_rgb_pixel(*recoloured, [&](TRGB& p) {
    double h, s, v;
    PxRGBToHSVf(p, h, s, v);
    // Scaling by the ratio keeps shading: going from brightness 0.8 to 0.4 turns a pixel of 0.6
    // into 0.3. A key of zero brightness has no ratio, so the target value is used directly.
    const double v_new = v1 == 0 ? v2 : std::min(1.0, v * v2 / v1);
    const double s_new = s1 == 0 ? s2 : std::min(1.0, s * s2 / s1);
    p = PxHSVfToRGB(h2, s_new, v_new);
  });
  blend_through_mask(image, *recoloured, *mask, image.GetWidth(), image.GetHeight());
  return 0;
}

int edit_replace_background(TPxBitmap& image, const std::string& file, bool stretch, int key, int tolerance,
                            std::string* why) {
  if (!exists_file(file)) return action_failed(why, "the background picture is missing");
  std::unique_ptr<TPxBitmap> picture;
  try {
    // Loading comes before any change to the image, so an exception here fails the line with its
    // reason and leaves the picture untouched.
    picture = load_action_picture(file);
  } catch (const std::exception& e) {
    return action_failed(why, e.what());
  }
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  image.RemoveAlphaChannel(false);
  make_rgb24(*picture);
  picture->RemoveAlphaChannel(false);
  const int W = image.GetWidth(), H = image.GetHeight();
  if (stretch) {
    PxResampleInPlace(picture.get(), rfLinear, W, H);
  } else if (scale_ratio != 1) {
    // An unstretched background follows the job's scale ratio; the lower limit of 1 keeps a tiny
    // picture from rounding to nothing.
    const int w = std::max(1, scaled_pixels(picture->GetWidth())), h = std::max(1, scaled_pixels(picture->GetHeight()));
    PxResampleInPlace(picture.get(), rfLinear, w, h);
  }
  // Only the overlap at the top left is blended; image pixels beyond a smaller background keep
  // their colour even where they match the key.
  const int w = std::min(W, picture->GetWidth()), h = std::min(H, picture->GetHeight());
  std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopy(&image);
  const std::unique_ptr<TPxBitmap> mask =
      colour_key_mask_hsv(*copy, action_rgb(key), tolerance, many_colours(image));
  blend_through_mask(image, *picture, *mask, w, h);
  return 0;
}

// Colour replacement passes no note because it gives no failure reason of its own; the background
// routine does.
void add_colour_key_routines(TActionRoutineSet& set) {
  set.emplace("edit_color_replace",
              [](TActionContext& c, TActionCall& a) { return edit_color_replace(*c.image, a.c(0), a.c(1), a.i(2)); });
  set.emplace("edit_replace_background", [](TActionContext& c, TActionCall& a) {
    return edit_replace_background(*c.image, a.t(0), a.f(1), a.c(2), a.i(3), &c.note);
  });
}

}  // namespace pav
