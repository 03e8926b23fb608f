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
//   px24RGB, more colours   median cut (32x32x32 histogram) or NeuQuant, by the process-wide
//                           ColorReductionAlgorithm (-1: median cut below 128 colours, else
//                           NeuQuant; 0 NeuQuant; 1 median cut; others NeuQuant) and
//                           ColorReductionQuality (NeuQuant sampling: -1 by image size, 0..100)
//   other formats           nothing written, every index 0
// Colours the source does not hold map to the nearest entry (never outside the palette).
#include <cstdint>
#include <memory>
#include <vector>

#include "imagecore/container/bitmap.h"

namespace pav {

class TPxQuantizer {
 public:
  TPxQuantizer(TPxBitmap* SrcBitmap, TRGB* ColorMap, int NCol);
  // The same with explicit algorithm and quality in place of the process-wide settings.
  TPxQuantizer(TPxBitmap* SrcBitmap, TRGB* ColorMap, int NCol, int Algorithm, int Quality);
  ~TPxQuantizer();
  TPxQuantizer(const TPxQuantizer&) = delete;
  TPxQuantizer& operator=(const TPxQuantizer&) = delete;

  // Palette index of a colour of the source. Safe to call from several threads at once.
  int GetRGBIndex(TRGB cl) const;
  // The colour packed as red << 16 | green << 8 | blue.
  int GetRGBIndex(std::uint32_t rgb) const {
    return GetRGBIndex(TRGB{static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                            static_cast<std::uint8_t>(rgb >> 16)});
  }
  bool GetGrayScale() const { return fGrayScale; }
  // Entries written to ColorMap by the constructor.
  int GetColorCount() const { return fColorCount; }
  // 0 NeuQuant, 1 median cut, -1 no builder ran.
  int GetMethod() const { return fMC ? 1 : fNQ ? 0 : -1; }

  struct TMedianCut;
  struct TNeuQuant;

 private:
  void Build(int Algorithm, int Quality);

  std::unique_ptr<TMedianCut> fMC;
  std::unique_ptr<TNeuQuant> fNQ;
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

// A small per-thread memo of GetRGBIndex for loops over many pixels: photos repeat their
// colours, and the NeuQuant search is the costly part of a reduction. Same results as the
// quantiser itself.
class TPxIndexCache {
 public:
  explicit TPxIndexCache(const TPxQuantizer& Q) : fQ(Q), fKeys(kSlots, 0), fIndex(kSlots, 0) {}
  int GetRGBIndex(TRGB cl) {
    const std::uint32_t key = 0x1000000u | (static_cast<std::uint32_t>(cl.r) << 16) | (cl.g << 8) | cl.b;
    const std::uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (fKeys[slot] != key) {
      fKeys[slot] = key;
      fIndex[slot] = static_cast<std::int16_t>(fQ.GetRGBIndex(cl));
    }
    return fIndex[slot];
  }

 private:
  static constexpr int kBits = 14, kSlots = 1 << kBits;
  const TPxQuantizer& fQ;
  std::vector<std::uint32_t> fKeys;
  std::vector<std::int16_t> fIndex;
};

// NeuQuant's sampling factor (1 = every pixel .. 30) for an image of that many pixels.
int PxNeuQuantSamplingFactor(std::int64_t Pixels, int Quality);


}  // namespace pav
