#pragma once
// Outline tracing of masks into polygons (chain codes) and the bounding boxes of the objects of
// an image.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/point.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

// Ends each outline in the point list of PxMaskToOutlines.
constexpr std::int32_t kPxOutlineEnd = 2147483647;

// Freeman chain code ("0" east, then counter-clockwise in 45 degree steps) of an outline traced
// at SCALE times the image's size.
class TPxChainCode {
 public:
  explicit TPxChainCode(int aSCALE);
  void add(char c);
  // Undoes the scaling: runs of SCALE equal codes become one code, runs of SCALE - 1 none.
  TPxChainCode postProcess() const;
  const char* code() const { return fCode.data(); }
  std::string str() const { return std::string(fCode.data(), static_cast<std::size_t>(alength)); }

  int SCALE;
  int alength = 0;
  int length = 512;

 private:
  std::vector<char> fCode;
};

// Outlines of the set pixels (non-zero for 8-bit masks) of columns x1..x2, rows y1..y2
// (inclusive) traced at scale aSCALE; each outline's points, then {kPxOutlineEnd, kPxOutlineEnd}.
std::vector<TPxPoint> PxMaskToOutlines(TPxBitmap* Mask, int x1, int y1, int x2, int y2, int aSCALE);

// Bounding boxes (inclusive) of the objects of an image: px1g white pixels; px24RGB pixels
// outside the background range (UseRange) or at least as bright as the image's mean grey;
// other formats grey >= 200. Boxes that overlap (MergeCommonAreas) or contain one another merge.
std::vector<TPxRect> PxSeparateObjects(TPxBitmap* Bitmap, bool MergeCommonAreas, int Quality, TRGB BackgroundColorBegin,
                                       TRGB BackgroundColorEnd, bool UseRange);

}  // namespace pav
