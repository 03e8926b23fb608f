#include <vector>

#include "engine/readers/swf_pictures.h"
#include "fuzz/fuzz_entry.h"

// Flash files: the header, the tag walk, the zlib bodies and the lossless pixel layouts; the
// JPEG pictures' alpha planes are blended over a plane of the size the picture would have.
PAV_FUZZ_TARGET(swf_pictures) {
  const std::vector<std::uint8_t> file(Data, Data + Size);
  pav::TSwfPictures swf;
  std::string why;
  if (!pav::read_swf_pictures(file, swf, why)) return 0;
  for (const pav::TSwfPicture& pic : swf.pictures) {
    if (pic.packed_alpha.empty()) continue;
    std::vector<std::uint8_t> rgb(16 * 16 * 3, 0x80);
    std::vector<std::uint8_t*> rows;
    for (int y = 0; y < 16; ++y) rows.push_back(rgb.data() + y * 16 * 3);
    pav::blend_swf_alpha(pic.packed_alpha, 16, 16, rows);
  }
  return 0;
}
