#pragma once
// Interleaved 8-bit RGB and RGBA pixels in and out of the container: the form the WebP, AVIF,
// JPEG XL and HEIF libraries take and give.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/container/bitmap.h"

namespace pav {

struct TPxRGBAPixels {
  int Width = 0, Height = 0;
  int Channels = 3;  // 3: r, g, b; 4: r, g, b, a
  std::vector<std::uint8_t> Data;  // rows packed, Width x Channels bytes each
  std::size_t Stride() const { return std::size_t(Width) * Channels; }
};

// The bitmap's pixels as r, g, b (and a, when WithAlpha and the bitmap has an alpha channel that
// is not opaque everywhere).
// Any pixel format; 16-bit samples keep their high byte.
TPxRGBAPixels PxBitmapToRGBA(TPxBitmap& Bitmap, bool WithAlpha);

// A px24RGB bitmap from interleaved rows of Channels (3 or 4) bytes a pixel, with an alpha
// channel when Alpha and Channels is 4. The size passes the image-size gate first: null with the
// reason otherwise, or without memory.
std::unique_ptr<TPxBitmap> PxBitmapFromRGBA(const std::uint8_t* Data, int Width, int Height, std::size_t Stride,
                                            int Channels, bool Alpha, std::string* Reason);

// The gate every library decoder passes a header's size through before it decodes: the
// container's size gate and the decoders' pixel limit. False with the reason.
bool PxCheckDecodeSize(std::int64_t Width, std::int64_t Height, std::string* Reason);

// One decoded picture of a file that holds several (animation frames, image items).
struct TPxDecodedFrame {
  std::unique_ptr<TPxBitmap> Image;
  int DurationMs = 0;  // display time of an animation frame; 0 for stills
  int DpiX = 0, DpiY = 0;  // the file's resolution; 0 where it gives none
  std::vector<std::uint8_t> Icc;  // the file's colour profile, the pixels still in it; empty when none
};
using TPxDecodedFrames = std::vector<TPxDecodedFrame>;

}  // namespace pav
