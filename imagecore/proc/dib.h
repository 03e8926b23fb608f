#pragma once
// Exchange of images with packed device-independent bitmaps (DIB: a 40-byte BITMAPINFOHEADER,
// the colour table, the rows padded to 4 bytes), as the clipboard and the annotation and video
// readers pass them, and copies of system bitmaps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/sys_bitmap.h"

namespace pav {

// One packed DIB in memory (the global memory block of the clipboard).
using TPxDIB = std::vector<std::uint8_t>;

// A DIB of the rectangle [x1, x2) x [y1, y2) (0 for x2 or y2: the width or height), clipped to
// the image. px1g, px8p, px8g and px24RGB keep their depth (1, 8, 8, 24 bits); other formats go
// through a 24-bit copy. Resolutions in dots per inch. Empty when memory cannot be had.
TPxDIB _CopyBitmaptoDIBEx(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, double DpiX, double DpiY);

// Fills Target from a packed DIB of Size bytes (or from the header at Dib and the rows at
// Pixels, PixelsSize bytes, when Pixels is given): px1g for 1 bit, else px24RGB. Handles 1, 4, 8,
// 16 (5-5-5 or bit fields), 24 and 32 bits and the packed and planar YUV FourCCs of video
// frames; rows bottom-up for a positive height, top-down for a negative one. Returns biBitCount,
// or 0 (Target empty) for a header or size that does not hold together. Pixels a compression
// does not cover stay black.
int PxCopyDIBToBitmap(const std::uint8_t* Dib, std::size_t Size, TPxBitmap* Target, const std::uint8_t* Pixels = nullptr,
                      std::size_t PixelsSize = 0);

// Gamma curve on every byte of an uncompressed 24-bit DIB; other DIBs are left unchanged.
void PxGammaCorrectDIB(TPxDIB& Dib, double Gamma);

// Target becomes a copy of Source (an empty Source gives a 1 x 1 target of its depth).
void PxCopyTBitmap(TPxSysBitmap* Source, TPxSysBitmap* Target);
std::unique_ptr<TPxSysBitmap> PxCloneTBitmap(TPxSysBitmap* Source);

}  // namespace pav
