#pragma once
// LZW coding of TIFF strips and tiles (compression 5): 9 to 12 bit codes packed most
// significant bit first, the code width growing one code early, Clear 256 and EOI 257.
// Both coders keep their state from row to row of one strip in a handle the caller owns.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imagecore/io/lzw_coders.h"

namespace pav {

// Decodes the next line_size bytes of a strip. The first call (id empty) creates the state
// for `strip`, which must stay alive until the state is freed; later calls ignore `strip`
// and `fill_order` (1: first bit of a byte is its most significant, 2: least significant).
// The decoder never reads past the strip: a strip without EOI ends there, and the lines
// after the end come back with valid == 0. A line cut short by EOI or by a code beyond the
// table has valid < line_size. data is nullptr after a Clear followed by a code outside the
// table or a table that would pass 4096 entries; every later call returns nullptr too.
// The returned bytes stay valid until the next call.
TIFFLZWLine TIFFLZWDecompress(std::span<const uint8_t> strip, size_t line_size,
                              TIFFLZWDecodeId& id, int fill_order);

// Decodes a whole strip into `out` (its size is the expected byte count). Returns the number
// of bytes the stream supplied (the rest of `out` is zero), or -1 for a corrupt stream.
int64_t TIFFLZWDecodeStrip(std::span<const uint8_t> strip, int fill_order,
                           std::span<uint8_t> out);

// Appends the codes for `data` to `out`, continuing the code stream held in `id`; the first
// call (id empty) starts it with a Clear code. Output is in fill order 1.
void TIFFLZWCompress(std::span<const uint8_t> data, std::vector<uint8_t>& out,
                     TIFFLZWEncodeId& id);
// Ends the strip: writes the pending code and EOI, pads to a byte and frees the state.
// With an empty id it writes a complete empty stream (Clear, EOI).
void TIFFLZWCompressEnd(std::vector<uint8_t>& out, TIFFLZWEncodeId& id);

}  // namespace pav
