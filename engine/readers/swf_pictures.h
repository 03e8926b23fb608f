#pragma once
// The pictures a Flash (SWF) file carries in its bitmap definitions: JPEG pictures (with their
// shared tables put back, and a separate alpha plane where the file has one), PNG and GIF files
// kept whole, and the zlib-packed lossless bitmaps decoded to RGB on white. The file may be
// uncompressed ("FWS") or zlib-compressed ("CWS"); LZMA ("ZWS") files are refused with a reason.
// Every length read from the file is checked against the bytes that are there.
#include <cstdint>
#include <string>
#include <vector>

namespace pav {

struct TSwfPicture {
  // An encoded picture file (JPEG, PNG or GIF) as the hub reads it; empty for a lossless bitmap.
  std::vector<std::uint8_t> encoded;
  // JPEG pictures with transparency: the alpha plane, still zlib-packed (one byte a pixel once
  // unpacked, in the picture's size).
  std::vector<std::uint8_t> packed_alpha;
  // Lossless bitmaps: width × height pixels, 3 bytes each (r, g, b), alpha blended onto white.
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

struct TSwfPictures {
  int version = 0, frames = 0;
  // The JPEG-born pictures first, then the lossless ones, each in file order.
  std::vector<TSwfPicture> pictures;
  // Definitions that were skipped (damaged or too large), with the first reason.
  int skipped = 0;
  std::string skipped_reason;
};

// False, with the reason, when the data is no Flash file that can be read; a file without
// pictures is read (and gives none).
bool read_swf_pictures(const std::vector<std::uint8_t>& file, TSwfPictures& out, std::string& why);

// A JPEG picture's packed alpha plane over its decoded colours (3 bytes a pixel, r g b or b g r
// alike), blended onto white in place. False when the plane does not unpack to exactly one byte
// per pixel.
bool blend_swf_alpha(const std::vector<std::uint8_t>& packed_alpha, int width, int height,
                     std::vector<std::uint8_t*>& rows);

}  // namespace pav
