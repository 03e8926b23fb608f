// Pixel data without a picture format: the ".rgb" alpha layout, ".scn" scanner files and ".sspl"
// bitmap records, each decoder on the same bytes.
#include <string>

#include "engine/readers/raw_pixel_readers.h"
#include "fuzz/fuzz_entry.h"
#include "imagecore/container/bitmap.h"

PAV_FUZZ_TARGET(raw_pixels) {
  pav::fuzz::Start();
  std::string why;
  pav::decode_rgb_alpha(Data, Size, why);
  pav::decode_scn(Data, Size, why);
  pav::decode_sspl(Data, Size, why);
  return 0;
}
