#pragma once
// Selection by colour (magic wand), polygon copies between images, and the clipboard operations.
// There is no system clipboard outside the GUI: the clipboard operations here report that none
// is available and leave the image unchanged; the GUI brings its own clipboard.
#include <cstdint>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/point.h"
#include "imagecore/container/mask.h"

namespace pav {

// Width x height bytes, row by row: 1 where a pixel belongs to the region, else 0.
using TPxRegionGrid = std::vector<std::uint8_t>;

// The 4-connected region around (x, y) whose red, green and blue each differ from the seed's by
// at most Tolerance (span filling). With Grow every region pixel also marks its 3 x 3
// neighbourhood. Empty for a seed outside the image or an empty image. Any pixel format (pixels
// are compared as colours).
TPxRegionGrid PxMagicWandRegion(TPxBitmap& Image, int x, int y, int Tolerance, bool Grow);
// Every pixel, connected or not, within Tolerance of the seed pixel's colour in each channel.
TPxRegionGrid PxSelectColorRegion(TPxBitmap& Image, int x, int y, int Tolerance);
// Outline of the magic-wand region: the corners of the traced border (at 4 x resolution, then
// divided by 4). Empty for a seed outside the image.
std::vector<TPxPoint> PxMagicWandPolygon(TPxBitmap& Image, int x, int y, int Tolerance, bool Grow);

// Mask forms: the same regions marked with Alpha in Mask (allocated to the image's size as an
// 8-bit mask when it has no bits or another size; other pixels are left as they are).
void PxMagicWandMask(TPxBitmap& Image, int x, int y, int Alpha, TPxMask& Mask, int Tolerance, bool Grow);
void PxSelectColorMask(TPxBitmap& Image, int x, int y, int Alpha, TPxMask& Mask, int Tolerance);
// The masked pixels become Background (an 8-bit mask blends by its value). An empty mask does nothing.
void PxClearSel(TPxBitmap& Image, TPxMask& Mask, TColor Background);

// Polygon copies. Points hold one or more polygons separated by a point whose x is
// kPxPolygonSeparator; fewer than 3 points do nothing. Both images must have the same pixel
// format (else nothing happens).
constexpr int kPxPolygonSeparator = 1048575;
// Copies the polygon-shaped area of Source (its bounding box) into Target with the box's top-left
// at (DstX, DstY); Target grows to hold it. Even-odd fill of all polygons.
void PxCopyFromPolygon(TPxBitmap& Source, TPxBitmap& Target, const std::vector<TPxPoint>& Points, int DstX, int DstY);
// Copies the box-sized rectangle of Source at (SrcX, SrcY) into the polygon-shaped area of Target
// at the polygon's own position; Target grows to the box's right and bottom edge.
void PxCopyToPolygon(TPxBitmap& Source, TPxBitmap& Target, const std::vector<TPxPoint>& Points, int SrcX, int SrcY);

// The clipboard: not present outside the GUI.
bool PxClipboardAvailable();
inline constexpr const char* kPxNoClipboardMessage = "No clipboard is available outside the graphical interface";

}  // namespace pav
