#pragma once
// Table-driven colour adjustments on px24RGB images (gamma also on px48RGB). Each works on the
// whole bitmap it is given and leaves a bitmap of another format unchanged. The processing
// object's methods of the same name (without the Px prefix) run these inside their frame.
#include <cstdint>

#include "imagecore/container/bitmap.h"

namespace pav {

// A set of colour channels.
using TPxChannels = std::uint8_t;
constexpr TPxChannels pxcRed = 1, pxcGreen = 2, pxcBlue = 4;
constexpr TPxChannels pxcAll = pxcRed | pxcGreen | pxcBlue;

// Every pixel shifted in the 0..99 HSV model. (0, 0, 0) leaves the image as it is (the model's
// 100 steps would otherwise move most pixels); the hue shift may be any size.
void PxHSVvar(TPxBitmap& Bitmap, int oHue, int oSat, int oVal);
// Every pixel shifted in HSL by oHue degrees, oSat and oLum per cent.
void PxHSLvar(TPxBitmap& Bitmap, int oHue, int oSat, int oLum);
// Contrast around the channel means mR, mG, mB (of the whole attached image): factor vv / 10 + 1
// for vv >= 0, 1 - sqrt(-vv) / 10 below.
void PxContrast(TPxBitmap& Bitmap, double vv, int mR, int mG, int mB);
// Adds r, g, b to the channels, clamped.
void PxIntensityRGBAll(TPxBitmap& Bitmap, int r, int g, int b);
// Level^(1 / Gamma) on the chosen channels of px24RGB or px48RGB. A Gamma of 0 or below is
// refused (false, image unchanged).
bool PxGammaCorrect(TPxBitmap& Bitmap, double Gamma, TPxChannels Channel);
// Multiplies blue by Gains[0], green by Gains[1], red by Gains[2] (truncated, clamped).
// The caller hands a px24RGB bitmap. Progress goes to OnProgress(Sender, per cent) when set.
void PxApplyChannelGains(TPxBitmap& Bitmap, const double Gains[3], const TPxProgressEvent& OnProgress = nullptr,
                         void* Sender = nullptr);
// Matches each channel's histogram of Target to that of a px24RGB Reference.
void PxAutoLevelsRGB(TPxBitmap& Reference, TPxBitmap& Target);
// One channel of PxAutoLevelsRGB: Channel 0 blue, 1 green, 2 red; Target px24RGB or px48RGB.
void PxMatchChannelHistogram(TPxBitmap& Target, int Channel, const std::int64_t RefHist[256], std::int64_t RefCount);

}  // namespace pav
