#pragma once
// Tajima DST embroidery: a 512-byte text header with the design's extents, then 3-byte stitch
// records. The stitch path is drawn in thread colours on a white canvas.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pav {

class TPavRead;
class TPxBitmap;

struct TDstRecord {
  int dx = 0, dy = 0;  // file units (0.1 mm), dy upwards
  std::uint8_t kind = 0;  // third byte AND 0xC3
};
inline constexpr std::uint8_t kDstStitch = 0x03, kDstJump = 0x83, kDstColourChange = 0xC3;

struct TDstDesign {
  int width = 0, height = 0;  // |+X| + |-X|, |+Y| + |-Y| from the header
  std::vector<TDstRecord> records;
};

// Header extents and every record; false with a reason for a file shorter than the header, an
// extent that is no number, or a last record cut by the end of the file (one stray byte is
// ignored).
bool dst_decode(const std::uint8_t* data, std::size_t size, TDstDesign& design, std::string& reason);
// The design drawn at vector zoom Zoom (per cent): measured first, then drawn shifted so that its
// smallest position lands at 1, on a canvas that holds the header's extents and every stitch.
// A design without extents is one white pixel. Null with a reason when the canvas fails the gate.
std::unique_ptr<TPxBitmap> dst_draw(const TDstDesign& design, int Zoom, std::string& reason);

// The reader unit: 0 when o_file holds the drawing. In embroidery_dst_reader.cpp, so the decoder
// links without the reader chain (the fuzz targets take it alone).
int dst_read_new(TPavRead& r, int unused);

}  // namespace pav
