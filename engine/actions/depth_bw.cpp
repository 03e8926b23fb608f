/*
 * Turns action arguments into sequences of TImageProc conversions for colour depth, black and
 * white, speck removal and negatives. The conversions work in place and each starts from the
 * format the previous one left, so their order decides the result.
 */
#include "engine/actions/depth_bw.h"

#include "imagecore/proc/image_proc.h"

namespace pav {

// `colours` counts only when no flag is set. The flags are not exclusive: with both grey palette
// and grey24 the palette image is taken back to 24 bits, and negative comes last so that it
// inverts the final form.
int edit_change_color_depth(TPxBitmap& image, int colours, int, bool grey_palette, bool grey24, bool high_colour,
                            bool true_colour, bool negative, int) {
  TImageProc proc(&image);
  if (!grey_palette && !grey24 && !high_colour && !true_colour && !negative) {
    proc.ConvertTo(colours, pxThreshold);
    return 0;
  }
  if (grey_palette) {
    proc.ConvertTo24Bit();
    proc.ConvertToGray();
    proc.ConvertTo(256, pxOrdered);
  }
  if (grey24) {
    proc.ConvertTo24Bit();
    proc.ConvertToGray();
  }
  // 65535 colours leaves a true-colour image as it is: high colour has no pixel format here.
  if (high_colour) proc.ConvertTo(65535, pxOrdered);
  if (true_colour) proc.ConvertTo24Bit();
  if (negative) proc.Negative();
  return 0;
}

int edit_convert_to_black_white(TPxBitmap& image, int method, int threshold) {
  TImageProc proc(&image);
  switch (method) {
    case 0: proc.ConvertToBWOrdered(); break;
    case 1: proc.ConvertToBW_FloydSteinberg(); break;
    // Negative values choose a way of finding the threshold, so method 4 given -1 or -2 behaves
    // like method 2 or 3.
    case 2: proc.ConvertToBWThreshold(-1); break;
    case 3: proc.ConvertToBWThreshold(-2); break;
    case 4: proc.ConvertToBWThreshold(threshold); break;
    case 5:
      proc.ConvertTo24Bit();
      proc.ConvertToGray();
      break;
    default: break;
  }
  return 0;
}

int edit_remove_noise(TPxBitmap& image, int size, bool black) {
  TImageProc proc(&image);
  // The removal below names its noise colour as a bit, 0 for black and 1 for white, so the image
  // must be 1 bit by then.
  if (image.GetPixelFormat() != px1g) proc.ConvertToBWThreshold(-1);
  proc.RemoveIsolatedPixels(black ? 0 : 1, size);
  return 0;
}

int edit_invert(TPxBitmap& image) {
  TImageProc proc(&image);
  proc.Negative();
  return 0;
}

void add_depth_bw_routines(TActionRoutineSet& set) {
  set.emplace("edit_change_color_depth", [](TActionContext& c, TActionCall& a) {
    return edit_change_color_depth(*c.image, a.i(0), a.i(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.i(7));
  });
  set.emplace("edit_convert_to_black_white",
              [](TActionContext& c, TActionCall& a) { return edit_convert_to_black_white(*c.image, a.i(0), a.i(1)); });
  set.emplace("edit_remove_noise",
              [](TActionContext& c, TActionCall& a) { return edit_remove_noise(*c.image, a.i(0), a.f(1)); });
  set.emplace("edit_invert", [](TActionContext& c, TActionCall&) { return edit_invert(*c.image); });
}

}  // namespace pav
