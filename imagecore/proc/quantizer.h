#pragma once
// TPxQuantizer: builds a palette of at most NCol colours (clamped to 1..256) for one image and
// maps the image's colours to palette indexes. It never changes the image, which must outlive it.
//
//   TRGB pal[256];
//   TPxQuantizer q(&image, pal, 256);   // pal[0..] filled
//   idx = q.GetRGBIndex(pixel);         // for every pixel
//
// Palettes by source:
//   px8p                    its own palette entries 0..NCol-1, indexes by palette lookup
//   grey (no colour pixel)  an even ramp reaching white: entry i = Round(255 * i / (NCol - 1))
//   px24RGB, <= NCol colours  those colours in order of first appearance (rows from the top)
//   px24RGB, more colours   median cut (32x32x32 histogram) or NeuQuant, by the settings below
//   other formats           nothing written, every index 0
// Colours the source does not hold map to the nearest entry (never outside the palette).
#include <cstdint>
#include <memory>

#include "imagecore/container/bitmap.h"

namespace pav {

// Process-wide colour-reduction choices (the codec settings keep them here).
struct TPxColorReduction {
  // -1: median cut below 128 colours, else NeuQuant; 0 NeuQuant; 1 median cut; others NeuQuant.
  int Algorithm = -1;
  // NeuQuant sampling: -1 from the image size, else 0 (coarse) .. 100 (every pixel).
  int Quality = -1;
};
TPxColorReduction& PxColorReduction();

class TPxQuantizer {
 public:
  TPxQuantizer(TPxBitmap* SrcBitmap, TRGB* ColorMap, int NCol);
  // The same with explicit algorithm and quality in place of the process-wide ones.
  TPxQuantizer(TPxBitmap* SrcBitmap, TRGB* ColorMap, int NCol, int Algorithm, int Quality);
  ~TPxQuantizer();
  TPxQuantizer(const TPxQuantizer&) = delete;
  TPxQuantizer& operator=(const TPxQuantizer&) = delete;

  // Palette index of a colour of the source. Safe to call from several threads at once.
  int GetRGBIndex(TRGB cl) const;
  bool GetGrayScale() const { return fGrayScale; }
  // Entries written to ColorMap by the constructor.
  int GetColorCount() const { return fColorCount; }
  // 0 NeuQuant, 1 median cut, -1 no builder ran.
  int GetMethod() const { return fQT ? fMethod : -1; }

  struct TMedianCut;
  struct TNeuQuant;

 private:
  void Build(int Algorithm, int Quality);

  int fMethod = -1;
  std::unique_ptr<TMedianCut> fMC;
  std::unique_ptr<TNeuQuant> fNQ;
  void* fQT = nullptr;  // the builder in use (fMC or fNQ)
  bool fGrayScale = false;
  std::unique_ptr<std::uint32_t[]> fExactKeys;  // open-addressed table of exact colours -> index
  std::unique_ptr<std::int16_t[]> fExactIndex;
  bool fExact = false;
  int fNCol = 0;
  int fColorCount = 0;
  TPxBitmap* fSrcBmp = nullptr;
  TRGB* fColorMap = nullptr;
  TPxPixelFormat fSrcFormat = pxnull;
};

// NeuQuant's sampling factor (1 = every pixel .. 30) for an image of that many pixels.
int PxNeuQuantSamplingFactor(std::int64_t Pixels, int Quality);

// True when the image holds no colour: formats without colour channels, a palette of grey
// entries, or colour pixels that all have equal channels.
bool PxIsGrayScale(TPxBitmap* Bitmap);

}  // namespace pav
