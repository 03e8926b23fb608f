#pragma once
// Rotation by any angle and mirroring. Angles are in degrees, positive counter-clockwise as
// displayed (row 0 on top). Every rotation enlarges the canvas to hold the whole rotated image and
// fills the uncovered area with a background; the alpha channel turns alongside with background 0.
#include <cstdint>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

enum TPxAntialiasMode : std::uint8_t { pxrFast = 0, pxrBilinear = 1, pxrBicubic = 2 };
enum TFlipDir : std::uint8_t { fdHorizontal = 0, fdVertical = 1 };

// Mirrors any pixel format and the alpha channel.
void PxFlipBitmap(TPxBitmap* Bitmap, TFlipDir Dir);

// Quarter turns (1 = 90 degrees counter-clockwise, 2 = half turn, 3 = clockwise), exact, any format.
void PxQuarterTurn(TPxBitmap* Bitmap, int Turns);

// The routines below rotate the pixels alone and drop an alpha channel; PxRotateEx turns it alongside.
// Three-shear rotation of px24RGB (12-bit fixed-point blending when AntiAlias); other formats go
// to PxRotate1Bit, white background when Background's red, green and blue are all non-zero.
void PxRotateBitmap(TPxBitmap* Bitmap, bool AntiAlias, void* Sender, const TPxProgressEvent& OnProgress,
                    TRGB Background, double Angle);
// The same for px8g (and px8p indexes taken as values); other formats are left alone.
void PxRotate8Bit(TPxBitmap* Bitmap, bool AntiAlias, std::uint8_t Background, void* Sender,
                  const TPxProgressEvent& OnProgress, double Angle);
// Nearest-neighbour rotation of px1g images and of 8-bit images.
void PxRotate1Bit(TPxBitmap* Bitmap, bool WhiteBackground, const TPxProgressEvent& OnProgress, void* Sender,
                  double Angle);
void PxRotate8BitFast(TPxBitmap* Bitmap, std::uint8_t Background, double Angle);
// Inverse-mapping rotation with bilinear (pxrFast counts as bilinear) or bicubic sampling.
// PxRotateSmooth works on every format with a direct sample layout: px8g, px16g, px24RGB, px32f,
// pxCMYK, px48RGB, pxCIELab, px32RGB (px1g and px8p are left alone).
void PxRotateSmooth(TPxBitmap* Bitmap, TColor BackgroundColor, TPxAntialiasMode Mode, void* Sender,
                    const TPxProgressEvent& OnProgress, double Angle);
void PxRotateSmooth24(TPxBitmap* Bitmap, TColor BackgroundColor, TPxAntialiasMode Mode, void* Sender,
                      const TPxProgressEvent& OnProgress, double Angle);
void PxRotateSmooth8(TPxBitmap* Bitmap, std::uint8_t Background, TPxAntialiasMode Mode, double Angle);
// Nearest-neighbour inverse mapping, every pixel format. Backgrounds are painted as
// PxBackgroundFillValue gives them (grey formats their grey, 1-bit white when red, green and blue
// are all non-zero, palettes the nearest entry).
void PxRotateNearest(TPxBitmap* Bitmap, TColor Background, void* Sender, const TPxProgressEvent& OnProgress,
                     double Angle);
void PxRotateNearestInto(TPxBitmap* Source, TPxBitmap* Target, TColor Background, void* Sender,
                         const TPxProgressEvent& OnProgress, double Angle);

// The path choice of the image's rotation, with its alpha channel:
//   AntiAlias false: nearest neighbour; whole multiples of 90 degrees: exact turns;
//   px24RGB / px8g with pxrFast: three shears; px1g and px8p: converted, rotated, converted back;
//   every other case: PxRotateSmooth with Mode.
void PxRotateEx(TPxBitmap* Bitmap, double Angle, bool AntiAlias, TPxAntialiasMode Mode, TColor BackgroundColor,
                const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

}  // namespace pav
