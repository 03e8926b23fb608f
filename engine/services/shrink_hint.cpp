#include "engine/services/shrink_hint.h"

#include <cstdint>
#include <utility>

#include "imagecore/codecs/jpeg/jpeg.h"

namespace pav {

TPavShrinkHint shrink_hint(int width, int height, int orientation, bool upright, int target_width, int target_height) {
  if (width <= 0 || height <= 0 || target_width <= 0 || target_height <= 0) return {};
  // Orientations 5 to 8 are a transpose and quarter turns: the upright axes are the stored ones
  // exchanged.
  const bool swapped = upright && orientation >= 5 && orientation <= 8;
  const int up_w = swapped ? height : width, up_h = swapped ? width : height;
  const std::int64_t want_w = std::int64_t(target_width) * 2, want_h = std::int64_t(target_height) * 2;
  if (want_w >= up_w || want_h >= up_h) return {};
  int min_w = static_cast<int>(want_w), min_h = static_cast<int>(want_h);
  if (swapped) std::swap(min_w, min_h);
  if (PxJpegScaleEighths(width, height, min_w, min_h) >= 8) return {};
  return {min_w, min_h, up_w, up_h};
}

}  // namespace pav
