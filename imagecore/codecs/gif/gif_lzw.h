#pragma once
// LZW coding of GIF image data: variable code width from the minimum code size + 1 up to
// 12 bits, codes packed least significant bit first, the data split into sub-blocks.
// Pixels are one colour index per byte, width x height bytes, rows top to bottom.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imagecore/io/lzw_coders.h"

namespace pav {

// Decodes one image's data starting at `pos` in `src` (the minimum code size byte, then the
// sub-blocks up to the zero-length block) into `pixels` (width x height bytes). On success
// returns true and moves `pos` past the terminating block; on failure returns false and
// leaves `pos` unchanged. Rows the data does not reach keep what `pixels` held.
bool GIFLZWDecompress(std::span<const uint8_t> src, size_t& pos, int height, int width,
                      bool interlaced, std::span<uint8_t> pixels);

// Appends the minimum code size byte, the sub-blocks (at most 254 bytes each) and the zero
// terminator for width x height index bytes. Index bits above the code size are dropped.
void GIFLZWCompress(std::vector<uint8_t>& out, int height, int width, bool interlaced,
                    std::span<const uint8_t> pixels, int bits_per_pixel);

}  // namespace pav
