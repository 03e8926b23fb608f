// DST embroidery: the header and stitch records, then the drawing of designs whose canvas is
// small enough to draw in a fuzzing step.
#include <string>

#include "engine/readers/embroidery_dst.h"
#include "fuzz/fuzz_entry.h"
#include "imagecore/container/bitmap.h"

PAV_FUZZ_TARGET(dst) {
  pav::fuzz::Start();
  pav::TDstDesign design;
  std::string why;
  if (!pav::dst_decode(Data, Size, design, why)) return 0;
  if (std::int64_t(design.width) * design.height <= (1 << 22)) pav::dst_draw(design, 100, why);
  return 0;
}
