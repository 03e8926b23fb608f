#pragma once
// Readers of pixel data without a picture format around it: ".raw" files with the 16-byte
// header of 48-bit scans or laid out by the job's settings, ".rgb" with alpha, ".scn" scanner
// files (a text header and 16-bit grey samples) and ".sspl" pages of 1-bit bitmap records.
// The ".rgb", ".scn" and ".sspl" layouts are decoded from a memory buffer, in
// raw_pixel_decoders.cpp: the decoders link without the reader chain (the fuzz targets take them
// alone).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imagecore/container/pixel_format.h"

namespace pav {

class TPavRead;
class TPxBitmap;

// A w x h bitmap of format f (bits a pixel) that passes the image-size gate; null with a reason
// when it does not or memory runs out.
std::unique_ptr<TPxBitmap> raw_pixel_page(int w, int h, TPxPixelFormat f, int bits, std::string& reason);

// ".rgb": 48-byte header (width at 32, height at 36, little-endian 16 bits), then A, R, G, B
// bytes a pixel, top row first; the size must be exactly 48 + 4 x width x height.
std::unique_ptr<TPxBitmap> decode_rgb_alpha(const std::uint8_t* data, std::size_t size, std::string& reason);
// ".scn": the size from pix height="H" width="W" (or width first), then every "ImageData" block
// after CR LF CR LF as 16-bit little-endian samples, bits 4-11 kept; the last block wins. px8g.
std::unique_ptr<TPxBitmap> decode_scn(const std::uint8_t* data, std::size_t size, std::string& reason);
// ".sspl": every "BITMAP x, y, wb, h, f," record drawn on a white px1g page at (x, y).
std::unique_ptr<TPxBitmap> decode_sspl(const std::uint8_t* data, std::size_t size, std::string& reason);

// The reader units (0: o_file written). The two raw readers mark a 16-bit read on the file's
// own settings copy (raw_16bit) and on r.read_16_bit, for that file's writer only.
int bmp_raw_with_header_read(TPavRead& r, int unused);
int bmp_raw_without_header_read(TPavRead& r, int unused);
int rgb_read(TPavRead& r, int unused);
int scn_bio_read(TPavRead& r, int unused);
int spl_read(TPavRead& r, int unused);

}  // namespace pav
