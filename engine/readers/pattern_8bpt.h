#pragma once
// Photoshop pattern files (".pat" starting "8BPT", big-endian): every square grey or RGB pattern
// of 8 or 16 bits a channel, raw or PackBits, becomes one page of the intermediate TIFF.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pav {

class TPavRead;
class TPxBitmap;

// The patterns of a file in file order, as px24RGB images. Patterns that are not square, not grey
// or RGB, of another depth, or whose name, row table or data runs past its block are skipped;
// data cut by the end of the file ends the list. False with a reason when the file is no pattern
// file or holds none that can be read.
bool decode_8bpt(const std::uint8_t* data, std::size_t size, std::vector<std::unique_ptr<TPxBitmap>>& pages,
                 std::string& reason);

// The reader unit: 0 when o_file holds the patterns, 1 (nothing written) otherwise. In
// pattern_8bpt_reader.cpp, so the decoder links without the reader chain (the fuzz targets take
// it alone).
int new_pat_read(TPavRead& r, int unused);

}  // namespace pav
