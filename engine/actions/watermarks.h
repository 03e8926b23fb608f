#pragma once
// Image watermarks: one picture (the overlay) laid over another (the base) pixel by pixel, placed
// by per cent of the base (centred) or in pixels, optionally scaled, fitted and turned, blended
// by an opacity, by the overlay's alpha or around a transparent key colour. The base changes in
// place; the overlay is consumed (scaled, turned, given alpha). Each returns 0; an error inside
// the image core reaches the caller as an exception.
#include "engine/actions/action_table.h"

namespace pav {

// The transparent colour of a watermark: used only with `on`; `key` is R + 256 G + 65536 B.
struct TWatermarkKey {
  bool on = false;
  int key = 0;
  int tolerance = 0;
};

// The oldest form: per-cent placement, turning, and a key that leaves the base visible.
int edit_watermark(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, TWatermarkKey key, int angle);
// Scaled by `scale` per cent; `absolute`: x and y are the top-left corner in pixels, not divided
// by the scale ratio.
int edit_watermark2(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, TWatermarkKey key, int scale,
                    bool absolute);
// Fit above 0: the overlay fits inside `fit` per cent of the base (scale ignored); otherwise it is
// scaled by `scale` per cent and the scale ratio. `absolute`: pixels divided by the scale ratio.
int edit_watermark3(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, TWatermarkKey key, int scale,
                    int angle, bool absolute, int fit);
// edit_watermark3's placement and blending for a ready-made overlay (no scaling); the overlay may
// stick out of the base, where it is cut.
int overlay_bitmap(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, TWatermarkKey key, int angle,
                   bool absolute);
// The working image laid over the background picture (its size divided by the scale ratio);
// the working image then becomes the result, with the background's size.
int edit_static_background(TPxBitmap& image, TPxBitmap& background, int x, int y, int opacity, TWatermarkKey key,
                           bool absolute);

// The overlay laid on opaquely with its top-left corner at (x0, y0) in pixels, kept inside the
// base, no scaling.
void paste_overlay(TPxBitmap& base, TPxBitmap& overlay, int x0, int y0);

void add_watermark_routines(TActionRoutineSet& set);

}  // namespace pav
