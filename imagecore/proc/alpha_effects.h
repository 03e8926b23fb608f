#pragma once
// Effects made from the alpha channel: soft drop shadow, inner shadow, the shadow of a rectangle
// and rounded corners.
#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

// Drop shadow from the alpha channel (created opaque when missing, so a plain image shadows its
// whole rectangle). AdaptSize first grows the canvas, centred, by
// m = max(2 max(|OffSetX|, |OffSetY|) + Trunc(Radius x 5), 1) in width and height (new area
// transparent). The alpha is blurred (Radius), moved by the offset and, where the image was
// transparent, gives a ShadowColor pixel whose alpha is divided by k = 3 - 2 Intensity / 100
// (Intensity clamped to 0..100); half-transparent pixels are composited over the shadow; opaque
// pixels keep colour and alpha. 1-bit images: shadow pixels become black.
void PxSoftShadow(TPxBitmap* Bitmap, double Radius, int OffSetX, int OffSetY, bool AdaptSize, TRGB ShadowColor,
                  int Intensity);

// Inner shadow of a px24RGB image: its alpha, on a transparent margin m (as above), is blurred and
// moved by the offset; each pixel moves toward ShadowColor by (255 - s) / 256, s the blurred
// alpha there. Other formats are left alone.
void PxInnerShadow(TPxBitmap* Bitmap, double Radius, int OffSetX, int OffSetY, TRGB ShadowColor);

// The soft shadow of Rect (inclusive) moved by the offset, on the alpha channel only: outside
// Rect, alpha = max(alpha, blurred shadow x Intensity / 100). A Radius of 0 uses the 3 x 3
// "Blur" preset twice (radius 2) in place of the Gaussian. The colour pixels are left alone.
void PxShadowRect(TPxBitmap* Bitmap, const TPxRect& Rect, int OffSetX, int OffSetY, int Intensity, double Radius);

// Makes the four corners of the alpha channel transparent outside quarter curves of
// RoundWidth x RoundHeight (cubic Bezier quarter ellipses of RoundWidth + RoundHeight points).
// A width or height of 0 or below does nothing.
void PxRoundCorners(TPxBitmap* Bitmap, int RoundWidth, int RoundHeight);

}  // namespace pav
