#pragma once
// White balance, tone and colour operations on whole bitmaps (px24RGB unless noted; a bitmap of
// another format is left unchanged). The processing object's methods of the same names run these
// inside their frame.
#include <cstdint>

#include "imagecore/container/bitmap.h"

namespace pav {

// ---- white balance: each ends in PxApplyChannelGains ----
void PxWhiteBalanceCoef(TPxBitmap& Bitmap, double Red, double Green, double Blue);
// Gain of a channel = largest channel mean / its mean, means over non-zero samples.
// A channel without a non-zero sample keeps gain 1.
void PxWhiteBalanceGrayWorld(TPxBitmap& Bitmap);
// Gain = channel maximum / max(1, the channel at (WhiteX, WhiteY)). A position outside the image
// does nothing.
void PxWhiteBalanceWhiteAt(TPxBitmap& Bitmap, int WhiteX, int WhiteY);
// Gain = 255 / mean of the bright, nearly neutral pixels (HSL S < 0.3, L > 0.7, outside three hue bands).
void PxWhiteBalanceAutoWhite(TPxBitmap& Bitmap);
// Stretches each channel's min..max to the full range (px24RGB, px48RGB). A flat channel stays.
void PxAdjustGainOffset(TPxBitmap& Bitmap);

// ---- tone and colour ----
void PxAdjustBrightnessContrastSaturation(TPxBitmap& Bitmap, int Brightness, int Contrast, int Saturation);
// Value equalisation weighted by histogram^Amount (0: nearly nothing, 1: full equalisation).
void PxContrast2(TPxBitmap& Bitmap, double Amount);
void PxAdjustLumSatHistogram(TPxBitmap& Bitmap, double Saturation, double Luminance);
void PxContrast3(TPxBitmap& Bitmap, int Change, int Midpoint, bool DoRed, bool DoGreen, bool DoBlue);
void PxIntensity(TPxBitmap& Bitmap, int LoLimit, int HiLimit, int Change, bool UseAverageRGB, bool DoRed,
                 bool DoGreen, bool DoBlue);
// Amount -100 (grey) .. 0 (unchanged) .. above (more saturated).
void PxAdjustSaturation(TPxBitmap& Bitmap, int Amount);
// Rotates the chroma of every pixel by Amount degrees.
void PxAdjustTint(TPxBitmap& Bitmap, int Amount);
// As above, leaving pixels with every channel in FixedStart..FixedEnd unchanged.
void PxAdjustTint(TPxBitmap& Bitmap, int Amount, TRGB FixedStart, TRGB FixedEnd);
// As above, leaving pixels of the colour at (FixedX, FixedY) unchanged (nothing fixed when outside).
void PxAdjustTintFixedAt(TPxBitmap& Bitmap, int Amount, int FixedX, int FixedY);
// Blackbody colour of the temperature (1000..40000 K) as channel gains.
void PxAdjustTemperature(TPxBitmap& Bitmap, int Kelvin);
// Row of the blackbody table (kelvin limited to 1000..40000).
TRGB PxBlackbodyColor(int Kelvin);
// Grey level -> HSV(hue, saturation, luminosity x level); px24RGB pixels or px8p palette entries.
void PxColorize(TPxBitmap& Bitmap, int Hue, int Saturation, double Luminosity);
void PxMapGrayToColor(TPxBitmap& Bitmap, const TRGB Map[256]);
// One channel taken from (x - OffsetX, y - OffsetY): px24RGB byte (0 b, 1 g, 2 r) or px48RGB
// word (0 r, 1 g, 2 b); outside the image FillValue, or the nearest edge sample when negative.
void PxShiftChannel(TPxBitmap& Bitmap, int OffsetX, int OffsetY, int Channel, int FillValue);
// The magic-wand region at (x, y) painted NewColor / given alpha NewAlpha.
void PxCastColor(TPxBitmap& Bitmap, int x, int y, TRGB NewColor, int Tolerance);
void PxCastAlpha(TPxBitmap& Bitmap, int x, int y, int NewAlpha, int Tolerance);
// Every sample (px8g, px24RGB) = Nearest(255 x (Mean + StdDev x N)), N standard normal from a
// generator of this call seeded with Seed (same seed, same image).
void PxRandom(TPxBitmap& Bitmap, double Mean, double StdDev, std::uint64_t Seed);

}  // namespace pav
