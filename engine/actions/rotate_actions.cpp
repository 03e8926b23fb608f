/*
 * Turns or flips the working image in place through a TImageProc attached to it. The automatic
 * turn first reduces its mode to one angle, taken from skew detection or from comparing width with
 * height, and then makes at most one Rotate call. The registered lambdas unpack an action line's
 * arguments and hand them to these functions.
 */
#include "engine/actions/rotate_actions.h"

#include "imagecore/proc/image_proc.h"

namespace pav {

int edit_rotate(TPxBitmap& image, int angle, bool clockwise, TColor background) {
  if (clockwise) angle = -angle;
  if (angle == 0) return 0;
  TImageProc proc;
  proc.SetAttachedPxBitmap(&image);
  proc.Rotate(angle, true, pxrFast, background);
  return 0;
}

int edit_auto_rotate(TPxBitmap& image, TColor background, bool antialias, int quality, int mode) {
  if (mode < 1) mode = 1;
  if (mode == 4 || quality < 0 || quality > 2 || image.IsEmpty()) return 0;
  const int W = image.GetWidth(), H = image.GetHeight();
  TImageProc proc;
  proc.SetAttachedPxBitmap(&image);
  double angle = 0;
  switch (mode) {
    case 1: angle = proc.SkewDetection(500, 50, 0.1, true); break;
    // The comparisons here and below are strict, so a square picture keeps angle 0 and is not
    // turned.
    case 2: case 22: angle = H < W ? 90 : 0; break;
    case 21: angle = H < W ? -90 : 0; break;
    case 3: case 31: angle = W < H ? -90 : 0; break;
    case 32: angle = W < H ? 90 : 0; break;
    default: break;
  }
  // Modes without a case also arrive here with angle 0 and change nothing.
  if (angle != 0) proc.Rotate(angle, antialias, static_cast<TPxAntialiasMode>(quality), background);
  return 0;
}

int edit_mirror(TPxBitmap& image, bool vertical) {
  TImageProc proc;
  proc.SetAttachedPxBitmap(&image);
  proc.Flip(vertical ? fdVertical : fdHorizontal);
  return 0;
}

void add_rotate_routines(TActionRoutineSet& set) {
  set.emplace("edit_rotate", [](TActionContext& c, TActionCall& a) { return edit_rotate(*c.image, a.i(0), a.f(2), a.c(1)); });
  set.emplace("edit_auto_rotate", [](TActionContext& c, TActionCall& a) {
    return edit_auto_rotate(*c.image, a.c(0), a.f(1), a.i(2), a.i(3));
  });
  set.emplace("edit_mirror", [](TActionContext& c, TActionCall& a) { return edit_mirror(*c.image, a.f(0)); });
}

}  // namespace pav
