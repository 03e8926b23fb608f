#pragma once
// What the PostScript and PDF page writers share: fitting the image to the paper, the sample
// layout they record, and the coded forms of a page image (fax, JPEG) built in memory.
#include <cstdint>
#include <memory>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

class TPxIOParams;

// The image size scaled by min(PaperHeight / Height, PaperWidth / Width), each side to the nearest
// integer and at least 1: the image as large as fits, its aspect ratio kept.
void PxFitPageImage(int Width, int Height, int PaperWidth, int PaperHeight, int& FitWidth, int& FitHeight);

// A page source in one of the two layouts the writers know: px1g (bilevel) or px24RGB (colour).
// Any other format is converted into Converted, and Image points at that copy.
struct TPxPageSource {
  TPxBitmap* Image = nullptr;
  std::unique_ptr<TPxBitmap> Converted;
  bool Bilevel = false;
};
// Picks the layout and records it in the parameter record (BitsPerSample, SamplesPerPixel: 1 and
// 1 for bilevel, 8 and 3 for colour). False without memory for the conversion.
bool PxPreparePageSource(TPxBitmap& Bitmap, TPxIOParams& Params, TPxPageSource& Source);

// Fax data of a px1g image, rows as stored (1 = white, so BlackIs1 true restores them), fill order
// 1, padded with zero bytes to a multiple of 4. G4 = T.6, else T.4 two-dimensional.
std::vector<std::uint8_t> PxEncodePageFax(TPxBitmap& Bitmap, bool G4, TProgressRec& Progress);

// The image as a JPEG stream through the registered JPEG writer with the record's JPEG settings.
// Empty (and Progress aborted) when the writer is missing or fails.
std::vector<std::uint8_t> PxEncodePageJpeg(TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress);

}  // namespace pav
