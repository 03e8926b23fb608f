/*
 * Builds a drop shadow by painting a rectangle on a larger canvas, blurring it and laying the
 * picture on top. The geometry comes from shadow_layout alone; add_shadow does the drawing for
 * both public functions and for the action lines. An optional alpha plane goes through the same
 * fill, blur and cover steps as the colours, and the canvas replaces the image only at the end.
 */
#include "engine/actions/shadows.h"

#include <algorithm>

#include "engine/actions/action_units.h"
#include "engine/actions/pixel_rows.h"
#include "imagecore/proc/blur.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

namespace {

struct TShadowLayout {
  int canvas_w, canvas_h;
  int x1, y1, x2, y2;  // the shadow rectangle, both corners included
  int grow;            // pixels the alpha rectangle extends past it
  int picture_x, picture_y;
};

// With W = 100 and d = 15 the one-sided shadow starts at g = 10 and ends at 109 on a canvas 115
// wide, as wide as the picture. All around with d = 10, o is 4: the shadow spans 5..114 and the
// picture 10..109, so 5 pixels show on each side.
TShadowLayout shadow_layout(int W, int H, int d, bool all_around) {
  if (!all_around) {
    const int g = action_round(d / 1.5);
    return {W + d, H + d, g, g, W + g - 1, H + g - 1, 0, 0, 0};
  }
  const int o = action_round(d * 0.4);
  return {W + 2 * d, H + 2 * d, o + 1, o + 1, W + 2 * d - o - 2, H + 2 * d - o - 2, 1, d, d};
}

int add_shadow(TPxBitmap& image, int shadow_colour, int background_colour, int blur, int distance, bool transparent,
               bool all_around, std::string* why) {
  if (image.IsEmpty()) return 0;
  const int b = std::max(0, scaled_pixels(blur)), d = std::max(0, scaled_pixels(distance));
  // One pixel format on both sides of the copy: 16-bit, 48-bit or CMYK pictures included.
  make_rgb24(image);
  image.RemoveAlphaChannel();
  const int W = image.GetWidth(), H = image.GetHeight();
  const TShadowLayout l = shadow_layout(W, H, d, all_around);
  if (!new_size_allowed(l.canvas_w, l.canvas_h, 32, why)) return 1;
  auto canvas = TPxBitmap::CreateSized(l.canvas_w, l.canvas_h, px24RGB);
  if (!canvas || canvas->IsEmpty()) return action_failed(why, "no memory for the shadow canvas");
  canvas->Fill(PxBackgroundFillValue(canvas.get(), static_cast<TColor>(background_colour)));
  canvas->FillRect(l.x1, l.y1, l.x2, l.y2, PxBackgroundFillValue(canvas.get(), static_cast<TColor>(shadow_colour)));
  std::unique_ptr<TPxBitmap> alpha;
  if (transparent) {
    alpha = TPxBitmap::CreateAsAlphaChannel(l.canvas_w, l.canvas_h, pxMemory);
    alpha->Fill(0);
    alpha->FillRect(l.x1 - l.grow, l.y1 - l.grow, l.x2 + l.grow, l.y2 + l.grow, 255);
  }
  // The radius is half the blur width, so widths of 0 and 1 keep a hard edge.
  if (b / 2 > 0) {
    PxGaussianBlur(canvas.get(), nullptr, nullptr, b / 2);
    if (alpha) PxGaussianBlur(alpha.get(), nullptr, nullptr, b / 2);
  }
  // The picture goes on after the blur, so that only the shadow is softened.
  image.CopyRectTo(canvas.get(), 0, 0, l.picture_x, l.picture_y, W, H);
  if (alpha) {
    // The blur also softened the alpha under the picture, so that area is set back to 255.
    alpha->FillRect(l.picture_x, l.picture_y, l.picture_x + W - 1, l.picture_y + H - 1, 255);
    canvas->SetAlphaChannel(std::move(alpha));
  }
  image.Assign(canvas.get());
  return 0;
}

}  // namespace

// No reason text is passed on here; the action lines call add_shadow directly to give it the
// context's note.
int edit_add_shadow(TPxBitmap& image, int shadow_colour, int background_colour, int blur, int distance) {
  return add_shadow(image, shadow_colour, background_colour, blur, distance, false, false, nullptr);
}

int edit_add_shadow2(TPxBitmap& image, int shadow_colour, int background_colour, int blur, int distance,
                     bool transparent, bool all_around) {
  return add_shadow(image, shadow_colour, background_colour, blur, distance, transparent, all_around, nullptr);
}

void add_shadow_routines(TActionRoutineSet& set) {
  // The lines give blur width and distance first, then the two colours.
  set.emplace("edit_add_shadow", [](TActionContext& c, TActionCall& a) {
    return add_shadow(*c.image, a.c(2), a.c(3), a.i(0), a.i(1), false, false, &c.note);
  });
  set.emplace("edit_add_shadow2", [](TActionContext& c, TActionCall& a) {
    return add_shadow(*c.image, a.c(2), a.c(3), a.i(0), a.i(1), a.f(4), a.f(5), &c.note);
  });
}

}  // namespace pav
