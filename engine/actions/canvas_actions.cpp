/*
 * Most canvas changes here reduce to one step: work out where the picture's top-left corner lands
 * on the new canvas, then have PxCrop cut that canvas as a rectangle that may reach beyond the
 * picture. The sized forms first turn units and resolution into whole pixels and pass the size
 * gate before the image is touched, so a refused size leaves it as it was. Cropping uses the same
 * PxCrop call with a rectangle held inside the picture, while an inside border is painted straight
 * onto the pixels. The last function registers the routines under their names and sends failure
 * reasons to the context's note.
 */
#include "engine/actions/canvas_actions.h"

#include <algorithm>

#include "engine/actions/action_units.h"
#include "imagecore/container/color.h"
#include "imagecore/proc/crop.h"
#include "imagecore/proc/pixel_rows.h"

namespace pav {

namespace {

// Where a W x H picture lands on a cw x ch canvas by anchor 1-9.
void anchor_origin(int anchor, int cw, int ch, int W, int H, int& x0, int& y0) {
  // Anchors run row by row through a 3 x 3 grid: anchor 6 gives column 2 and row 1, the middle of
  // the right edge.
  if (anchor < 1 || anchor > 9) anchor = 5;
  const int column = (anchor - 1) % 3, row = (anchor - 1) / 3;
  // The origin goes negative when the canvas is smaller than the picture: cw 100 and W 301 centred
  // give 50 - 150 = -100, so columns are cut on both sides.
  x0 = column == 0 ? 0 : column == 1 ? cw / 2 - W / 2 : cw - W;
  y0 = row == 0 ? 0 : row == 1 ? ch / 2 - H / 2 : ch - H;
}

// The picture at (x0, y0) of a new cw x ch canvas painted with `colour` (alpha `new_alpha` where
// the picture does not reach): the canvas is the picture's rectangle seen from (-x0, -y0).
int place_on_canvas(TPxBitmap& image, int cw, int ch, int x0, int y0, TColor colour, std::uint8_t new_alpha,
                    std::string* why) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  if (!new_size_allowed(cw, ch, image.GetBitCount(), why)) return 1;
  // PxCrop takes inclusive corners, hence the -1: a picture placed at x0 = 20 on a canvas 140 wide
  // is the range -20 to 119, which is 140 columns.
  if (!PxCrop(&image, -x0, -y0, cw - 1 - x0, ch - 1 - y0, colour, new_alpha))
    return action_failed(why, "the new canvas could not be made");
  return 0;
}

// Canvas sizes of the 24-bit forms: units, resolution and the scale ratio.
void canvas_pixels(int size_unit, int resolution_unit, float width, float height, float resolution, int& cw, int& ch) {
  const float dpi = action_dpi(resolution, resolution_unit);
  // Rounding comes last, after the unit and the scale ratio, so no error builds up: 21 cm at 300
  // dpi is 2480.3, giving 2480 pixels at ratio 1 and 1240 at ratio 2.
  cw = scaled_pixels(size_in_pixels(width, size_unit, dpi));
  ch = scaled_pixels(size_in_pixels(height, size_unit, dpi));
}

}  // namespace

// The sizes are used as given, with no scale ratio applied here, and the image is not converted to
// another format first.
int edit_canvas_size(TPxBitmap& image, int cw, int ch, int anchor, TColor colour, std::string* why) {
  int x0 = 0, y0 = 0;
  anchor_origin(anchor, cw, ch, image.GetWidth(), image.GetHeight(), x0, y0);
  return place_on_canvas(image, cw, ch, x0, y0, colour, 255, why);
}

int edit_canvas_size2(TPxBitmap& image, int size_unit, int resolution_unit, float width, float height,
                      float resolution, int anchor, TColor colour, std::string* why) {
  int cw = 0, ch = 0, x0 = 0, y0 = 0;
  canvas_pixels(size_unit, resolution_unit, width, height, resolution, cw, ch);
  // This test must stay ahead of the format change, or a refused size would still leave the image
  // converted to 24-bit.
  if (!new_size_allowed(cw, ch, 24, why)) return 1;
  // The canvas is 24-bit: the picture joins it in that format.
  image.SetPixelFormat(px24RGB);
  anchor_origin(anchor, cw, ch, image.GetWidth(), image.GetHeight(), x0, y0);
  return place_on_canvas(image, cw, ch, x0, y0, colour, 0, why);
}

int edit_canvas_size4(TPxBitmap& image, int size_unit, int resolution_unit, float width, float height,
                      float resolution, int x, int y, TColor colour, std::string* why) {
  int cw = 0, ch = 0;
  canvas_pixels(size_unit, resolution_unit, width, height, resolution, cw, ch);
  if (!new_size_allowed(cw, ch, 24, why)) return 1;
  image.SetPixelFormat(px24RGB);
  const int W = image.GetWidth(), H = image.GetHeight();
  // The picture's centre goes to the percentage point and is then pushed back inside: with cw
  // 1000, W 200 and x 95 the origin is 950 - 100 = 850, which the next test moves to 800.
  int x0 = std::max(0, action_round(double(x) * cw / 100) - W / 2);
  int y0 = std::max(0, action_round(double(y) * ch / 100) - H / 2);
  // The far-edge tests run last and win: a picture 1200 wide on a canvas of 1000 gets x0 = -200,
  // so its right edge is kept and its left columns are cut.
  if (x0 + W > cw) x0 = cw - W;
  if (y0 + H > ch) y0 = ch - H;
  return place_on_canvas(image, cw, ch, x0, y0, colour, 0, why);
}

int edit_square(TPxBitmap& image, const std::string& selector, TColor colour, int position, std::string* why) {
  const int W = image.GetWidth(), H = image.GetHeight();
  const int side = selector == "1" ? std::min(W, H) : std::max(W, H);
  // Position matters along the axis where the sides differ. A 300 x 200 picture on a square of 300
  // starts at x 0 for left and right alike, while top and bottom move it to y 0 or y 100.
  const int anchor = position == 1 ? 2 : position == 2 ? 4 : position == 4 ? 6 : position == 5 ? 8 : 5;
  return edit_canvas_size(image, side, side, anchor, colour, why);
}

int edit_add_border(TPxBitmap& image, bool inside, int width, TColor colour, bool transparent, std::string* why) {
  // A thin border can vanish at a large ratio: width 1 at ratio 4 rounds to 0.
  const int b = scaled_pixels(width);
  if (b < 0) return action_failed(why, "a border of " + std::to_string(b) + " pixels");
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  const int W = image.GetWidth(), H = image.GetHeight();
  if (!inside) {
    // The sum is made in 64 bits and capped, so a huge border cannot wrap to a small or negative
    // size before the size gate sees it.
    return place_on_canvas(image, int(std::min<std::int64_t>(INT32_MAX, std::int64_t(W) + 2 * std::int64_t(b))),
                           int(std::min<std::int64_t>(INT32_MAX, std::int64_t(H) + 2 * std::int64_t(b))), b, b,
                           colour, transparent ? 0 : 255, why);
  }
  if (b == 0) return 0;
  // The colour is turned once into a fill value for this image's format. The four strips overlap
  // at the corners, which does no harm as they share that value.
  const double v = PxBackgroundFillValue(&image, colour);
  image.FillRect(0, 0, W - 1, b - 1, v);
  image.FillRect(0, H - b, W - 1, H - 1, v);
  image.FillRect(0, 0, b - 1, H - 1, v);
  image.FillRect(W - b, 0, W - 1, H - 1, v);
  return 0;
}

// Starts from the whole picture and narrows the rectangle by one of two modes, with edges taking
// precedence over centre. With neither flag set the full picture is kept.
int edit_crop(TPxBitmap& image, int top, int bottom, int left, int right, int height, int width, bool edges,
              bool centre, std::string* why) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  top = scaled_pixels(top), bottom = scaled_pixels(bottom), left = scaled_pixels(left), right = scaled_pixels(right);
  height = scaled_pixels(height), width = scaled_pixels(width);
  const int W = image.GetWidth(), H = image.GetHeight();
  int x1 = 0, y1 = 0, x2 = W - 1, y2 = H - 1;
  if (edges) {
    // Edges that meet or cross keep the middle row (column).
    y1 = top, y2 = H - bottom - 1;
    // With H 100, top 10 and bottom 20 keep rows 10 to 79, while top 60 and bottom 50 add up to
    // 110 and leave row 49 alone. The 64-bit sum keeps large arguments from overflowing.
    if (std::int64_t(top) + bottom >= H) y1 = y2 = H / 2 - 1;
    x1 = left, x2 = W - right - 1;
    if (std::int64_t(left) + right >= W) x1 = x2 = W / 2 - 1;
  } else if (centre) {
    if (width < 1 || height < 1)
      return action_failed(why, "a cut of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // Taking the smaller size keeps the start at 0 for an oversized cut: W 100 with width 300
    // gives 0 to 299, trimmed to 99 below, and width 40 gives 30 to 69.
    x1 = W / 2 - std::min(width, W) / 2;
    y1 = H / 2 - std::min(height, H) / 2;
    x2 = int(std::min<std::int64_t>(INT32_MAX, std::int64_t(x1) + width - 1));
    y2 = int(std::min<std::int64_t>(INT32_MAX, std::int64_t(y1) + height - 1));
  }
  // The rectangle is held inside the picture so that a crop never adds canvas; a negative edge
  // value, for example, counts as 0.
  x2 = std::min(x2, W - 1), y2 = std::min(y2, H - 1);
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  if (x2 < x1 || y2 < y1) return action_failed(why, "nothing of the image is left");
  if (!PxCrop(&image, x1, y1, x2, y2)) return action_failed(why, "the cut image could not be made");
  return 0;
}

int edit_auto_crop(TPxBitmap& image, bool corner, int corner_code, TColor colour, int tolerance, std::string* why) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  const int W = image.GetWidth(), H = image.GetHeight();
  TRGB background = PxColorToRGB(colour);
  if (corner) {
    const TRGB tl = image.GetPixels(0, 0), tr = image.GetPixels(W - 1, 0), bl = image.GetPixels(0, H - 1),
               br = image.GetPixels(W - 1, H - 1);
    // Code 4 takes the top-left colour (also when no other corner shares it); so does any code
    // above 4.
    background = corner_code == 1 ? tr : corner_code == 2 ? bl : corner_code == 3 ? br : tl;
  }
  // The tolerance becomes a limit on the summed channel differences: 10 gives 36, and 7 gives
  // 25.2, rounded to 25.
  PxAutoCropSum(&image, action_round(tolerance * 18.0 / 5.0), background, true);
  return 0;
}

// The indices and getters must agree with the kinds in the keyword table: a getter of the wrong
// type or an index past the end throws. A name already in the set keeps its first routine, as
// emplace does not overwrite.
void add_canvas_routines(TActionRoutineSet& set) {
  // Argument layouts as the keyword table reads them; sizes come height first.
  set.emplace("edit_canvas_size", [](TActionContext& c, TActionCall& a) {
    return edit_canvas_size(*c.image, a.i(1), a.i(0), a.i(2), a.c(3), &c.note);
  });
  set.emplace("edit_canvas_size2", [](TActionContext& c, TActionCall& a) {
    return edit_canvas_size2(*c.image, a.i(3), a.i(4), a.r(1), a.r(0), a.r(2), a.i(5), a.c(6), &c.note);
  });
  set.emplace("edit_canvas_size4", [](TActionContext& c, TActionCall& a) {
    return edit_canvas_size4(*c.image, a.i(3), a.i(4), a.r(1), a.r(0), a.r(2), a.i(5), a.i(6), a.c(7), &c.note);
  });
  set.emplace("edit_square", [](TActionContext& c, TActionCall& a) {
    return edit_square(*c.image, a.t(0), a.c(1), a.i(2), &c.note);
  });
  set.emplace("edit_add_border", [](TActionContext& c, TActionCall& a) {
    return edit_add_border(*c.image, a.f(2), a.i(0), a.c(1), a.f(3), &c.note);
  });
  set.emplace("edit_crop", [](TActionContext& c, TActionCall& a) {
    // Four values cut the edges, two (height; width) a centred rectangle.
    const bool edges = a.args.size() == 4, centre = a.args.size() == 2;
    // The edge values are passed as top, bottom, left, right; the unused group of each form is
    // filled with zeros.
    return edges ? edit_crop(*c.image, a.i(0), a.i(1), a.i(2), a.i(3), 0, 0, true, false, &c.note)
                 : edit_crop(*c.image, 0, 0, 0, 0, a.i(0), a.i(1), false, centre, &c.note);
  });
  set.emplace("edit_auto_crop", [](TActionContext& c, TActionCall& a) {
    return edit_auto_crop(*c.image, a.f(0), a.i(1), a.c(2), a.i(3), &c.note);
  });
}

}  // namespace pav
