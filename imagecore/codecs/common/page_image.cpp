// Shared steps of the PostScript and PDF page writers.
#include "imagecore/codecs/common/page_image.h"

#include <algorithm>
#include <cmath>

#include "imagecore/codecs/tiff/ccitt.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/pixel_copy.h"

namespace pav {

// Both outputs stay untouched when Width or Height is 0 or less, so the caller sets them
// beforehand. A 400 x 203 image on 600 x 800 paper has ratios 1.5 and about 3.94; the smaller wins
// and gives 600 x 304, since 304.5 goes to the even 304.
void PxFitPageImage(int Width, int Height, int PaperWidth, int PaperHeight, int& FitWidth, int& FitHeight) {
  if (Width <= 0 || Height <= 0) return;
  const double f = std::min(static_cast<double>(PaperHeight) / Height, static_cast<double>(PaperWidth) / Width);
  // Halves go to the even neighbour, as the paper sizes of the page writers have always been rounded.
  FitWidth = std::max(1, static_cast<int>(std::nearbyint(Width * f)));
  FitHeight = std::max(1, static_cast<int>(std::nearbyint(Height * f)));
}

// Image either borrows Bitmap or points at the copy Source owns, so both must live as long as
// Image is used.
bool PxPreparePageSource(TPxBitmap& Bitmap, TPxIOParams& Params, TPxPageSource& Source) {
  Source = {};
  const auto fmt = Bitmap.GetPixelFormat();
  if (fmt == px1g || fmt == px24RGB) {
    Source.Image = &Bitmap;
  } else {
    Source.Converted = PxCopyAs24Bit(Bitmap);
    if (!Source.Converted) return false;
    Source.Image = Source.Converted.get();
  }
  Source.Bilevel = Source.Image->GetPixelFormat() == px1g;
  Params.BitsPerSample = Source.Bilevel ? 1 : 8;
  Params.SamplesPerPixel = Source.Bilevel ? 1 : 3;
  return true;
}

std::vector<std::uint8_t> PxEncodePageFax(TPxBitmap& Bitmap, bool G4, TProgressRec& /*Progress*/) {
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  std::vector<std::uint8_t> out;
  // A guess at the coded size, a quarter of the packed rows plus 64 bytes; the vector grows past
  // it when needed.
  out.reserve(static_cast<std::size_t>((static_cast<std::int64_t>(w) + 7) / 8) * static_cast<std::size_t>(h) / 4 + 64);
  // One state runs through all rows and the closing null row, so rows must be coded top to bottom.
  CCITTEncodeState state;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = Bitmap.GetScanLine(y);
    if (G4) CCITTEncodeRowG4Fax(row, w, out, 1, state);
    else CCITTEncodeRowG3Fax2D(row, w, out, 1, state);
  }
  if (G4) CCITTEncodeRowG4Fax(nullptr, w, out, 1, state);
  else CCITTEncodeRowG3Fax2D(nullptr, w, out, 1, state);
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

std::vector<std::uint8_t> PxEncodePageJpeg(TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress) {
  const TPxCodec* jpeg = PxFindCodec(iofJPEG);
  if (!jpeg || !jpeg->Write) {
    Progress.Abort();
    return {};
  }
  TMemoryStream m;
  TPxWriteContext ctx(m, Bitmap, Params, Progress);
  ctx.FileType = iofJPEG;
  jpeg->Write(ctx);
  // The writer shares Progress, so its failure shows here as an abort and the partial stream is
  // dropped.
  if (Progress.Aborted()) return {};
  return m.Data();
}

}  // namespace pav
