#pragma once
// The decode hint for a JPEG page whose first step shrinks it: the decoder may read it at the
// smallest DCT scale N/8 that still leaves twice the step's target on both axes, so that the
// resampling after it works from enough detail.
#include "engine/services/page_list.h"

namespace pav {

// For a `width` x `height` JPEG (the axes as stored) with EXIF `orientation`, turned upright
// on load when `upright`, shrunk by its first step to `target_width` x `target_height` (upright).
// Empty when the target is not positive or no scale below 8/8 keeps twice the target.
TPavShrinkHint shrink_hint(int width, int height, int orientation, bool upright, int target_width, int target_height);

}  // namespace pav
