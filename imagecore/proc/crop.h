#pragma once
// Operations that cut or extend the canvas without resampling: crop, the automatic crops, canvas
// size, tiling, rotate-and-crop, blending in a second image and text drawing.
#include <cstdint>
#include <string>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/proc/rotate.h"

namespace pav {

// Rectangles are TPxRect (inclusive right and bottom); alignments TPxHAlign / TPxVAlign.
inline bool PxSameRect(const TPxRect& a, const TPxRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Cuts Bitmap to columns x1..x2, rows y1..y2 (inclusive), alpha channel and palette with it. Parts
// of the rectangle outside the image take Background (alpha NewAlpha), so a rectangle larger than
// the image is a new canvas around it. False, with nothing changed, when x2 < x1 or y2 < y1 or the
// new image cannot be had; the whole image is a no-op (true).
bool PxCrop(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, TColor Background = clBlack,
            std::uint8_t NewAlpha = 255);
inline bool PxCrop(TPxBitmap* Bitmap, const TPxRect& r, TColor Background = clBlack) {
  return PxCrop(Bitmap, r.Left, r.Top, r.Right, r.Bottom, Background);
}

// The bounding box of the pixels that differ from Background by more than Tolerance in red, green
// or blue; with DoCrop the image is cut to it. An image that is background everywhere gives the
// whole image and stays as it is.
TPxRect PxAutoCrop(TPxBitmap* Bitmap, int Tolerance, TRGB Background, bool DoCrop);
TPxRect PxAutoCropWithColor(TPxBitmap* Bitmap, int Tolerance, TColor Background, bool DoCrop);
// The same with one threshold on the sum |dR| + |dG| + |dB| (0..765) against Background.
TPxRect PxAutoCropSum(TPxBitmap* Bitmap, int Threshold, TRGB Background, bool DoCrop);

// Border finder on the row and column brightness profiles: the first and last rows and columns
// whose profile lies (with its neighbour) within mean / BorderRate of the mean. False when
// BorderRate <= 0 (nothing happens). With DoCrop the image is cut to the result when it is a
// proper rectangle.
bool PxAutoCrop2(TPxBitmap* Bitmap, double BorderRate, bool DoCrop, TPxRect& Result);

// Cuts away the columns and rows whose alpha is 0 everywhere; nothing without an alpha channel or
// when no pixel is opaque at all.
void PxCropTransparentBorder(TPxBitmap* Bitmap);

// The canvas operation of the processing object (TPxBitmap::Resize with the background colour):
// nothing for a 0 side or the same size; an image under 2 x 2 is first cleared to Background;
// FillAlpha < 255 adds an alpha channel.
void PxImageResize(TPxBitmap* Bitmap, int NewWidth, int NewHeight, TPxHAlign HorizAlign, TPxVAlign VertAlign,
                   int FillAlpha, TColor Background);

// Repeats the image columns x rows times.
void PxMakeTile(TPxBitmap* Bitmap, int Columns, int Rows);

// Rotates (the canvas grows, Background fills it) and cuts the rotated canvas around its centre to
// the rectangle whose rotated box matches the old size.
void PxRotateAndCrop(TPxBitmap* Bitmap, double Angle, bool AntiAlias, TPxAntialiasMode Mode, TColor Background);

// Blends Other (stretched to the image by nearest neighbour) into a px24RGB image: each channel
// becomes own x Percent / 100 + other x (100 - Percent) / 100, rounded. Other formats: nothing.
void PxMergePxBitmap(TPxBitmap* Bitmap, TPxBitmap* Other, int Percent);

// Font styles, or-ed together.
using TPxFontStyles = std::uint8_t;
constexpr TPxFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// The font of a text drawing; Size in points at 96 pixels an inch.
struct TPxTextFont {
  std::string Name = "DejaVu Sans";
  int Size = 10;
  TColor Color = clBlack;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
};
// Special text positions (X with the width, Y with the height, of image and text).
constexpr int kPxTextMargin = -901;    // a twentieth of the side in from the start
constexpr int kPxTextCentre = -902;    // centred
constexpr int kPxTextFarMargin = -903; // a twentieth of the side in from the end
constexpr int kPxTextEnd = -904;       // flush with the end
// Draws Text once with its top left at (X, Y), turned Angle degrees counter-clockwise about that
// point. Images the drawing canvas takes (1-, 8- and 24-bit, 32-bit RGB) are drawn on; false for
// the others.
bool PxTextOut(TPxBitmap* Bitmap, int X, int Y, const std::string& Text, const TPxTextFont& Font, int Angle,
               bool AntiAlias);

}  // namespace pav
