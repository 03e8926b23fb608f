#pragma once
// Drawing one image into another through a projective mapping (perspective quadrilateral and the
// 3D-turned projection) and field morphing between two sets of lines.
#include <memory>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

// Corners of a quadrilateral in target pixels: top-left, top-right, bottom-right, bottom-left of
// the drawn image.
struct TPxQuadCoords {
  double x[4] = {};
  double y[4] = {};
};

// Draws Source into the quadrilateral Quad of a px24RGB Target by the inverse square-to-
// quadrilateral mapping with nearest-pixel sampling. Each covered pixel moves toward the source
// colour by a = the source's alpha (255 without one), kept between AlphaMin and AlphaMax when both
// are at least 0. With MergeAlpha a Target with an alpha channel keeps the larger of its alpha
// and a. A degenerate quadrilateral, or another Target format, draws nothing.
void PxPerspectiveDrawQuad(TPxBitmap* Target, TPxBitmap* Source, const TPxQuadCoords& Quad, int AlphaMin, int AlphaMax,
                           bool MergeAlpha);

// Source fitted into DestWidth x DestHeight (aspect kept), turned by RotateY degrees about the
// vertical axis and RotateX about the horizontal one, projected with x' = x depth / (depth + z),
// placed at the destination centre plus the translation and drawn into Target. Result receives
// the four corners. With SpecularAlphaMin and SpecularAlphaMax both at least 0 a mirrored copy is
// drawn below it, its alpha running from SpecularAlphaMax at the mirror line to SpecularAlphaMin.
void PxProjectDraw(TPxBitmap* Target, TPxBitmap* Source, int CenterDestX, int CenterDestY, int DestWidth,
                   int DestHeight, double Depth, int TranslateX, int TranslateY, double RotateX, double RotateY,
                   int SpecularAlphaMin, int SpecularAlphaMax, bool MergeAlpha, TPxQuadCoords& Result);

// A directed line (P to Q) of a field-morphing pair.
struct TPxMorphLine {
  double x1, y1, x2, y2;
};

// Field morphing after Beier and Neely: for each of Frames - 1 steps t = k / Frames the lines are
// interpolated from SourceLines toward TargetLines (pairs by index, the shorter list counts) and
// Bitmap warped onto them is appended to List as a new px24RGB image of Bitmap's size.
void PxFieldMorph(TPxBitmap* Bitmap, const std::vector<TPxMorphLine>& SourceLines,
                  const std::vector<TPxMorphLine>& TargetLines, std::vector<std::unique_ptr<TPxBitmap>>& List,
                  int Frames);

}  // namespace pav
