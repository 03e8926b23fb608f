#pragma once
// Images as the library hands them in and out: complete image files in memory. Buffers handed
// out are remembered until they are given back, so that a foreign or repeated release is
// refused instead of freeing what is not ours.
#include <cstdint>
#include <memory>
#include <string>

#include "imagecore/container/bitmap.h"

namespace pav {

// Decodes an image file in memory, format by content. Throws when nothing decodes it, the
// size is not above 0 or the image comes out empty.
std::unique_ptr<TPxBitmap> decode_image_buffer(const void* data, std::int64_t size);

enum class TBufferForm {
  bmp,      // always an uncompressed BMP
  by_size,  // uncompressed BMP below 5000 pixels on both sides, else JPEG of quality 90
};
// A 1-bit black-and-white image becomes 24-bit colour; other formats stay as they are.
void widen_black_white(TPxBitmap& image);

// Encodes the image as a buffer of the library's own allocation (null when its length does not
// fit 32 bits) and remembers it as handed out. Throws when the image cannot be encoded.
std::uint8_t* hand_out_image(TPxBitmap& image, TBufferForm form, std::int32_t& size);
// A buffer holding a copy of the bytes, remembered as handed out.
std::uint8_t* hand_out_bytes(const void* data, std::size_t size);
// Frees a buffer handed out and not yet given back: true. Any other pointer: false, nothing
// freed. Null: true.
bool take_back_buffer(void* buffer);

// Loads page `index` (from 0) of a file, format by its extension.
std::unique_ptr<TPxBitmap> load_file_page(const std::string& path, int index);
// Saves through a temporary file that is put at `path` only once it is complete: a failed
// save leaves nothing at `path`. Format by the extension of `path`, with the parameters of io.
// Throws with the reason.
class TImageIO;
void save_image_file(TImageIO& io, const std::string& path);

}  // namespace pav
