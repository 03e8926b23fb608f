#pragma once
// Fill and image effects: red-eye removal, deinterlacing, reflection, concentric waves, radial
// lens correction and bump mapping.
#include <cstdint>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

enum TPxDeinterlaceMode : std::uint8_t { pxdDiscard, pxdIntelliMerge };

// Fills columns x1..x2-1, rows y1..y2-1 (clipped): px1g white when the colour's grey level
// (the process-wide weights) is at least 128, else black; px8g its grey level; px24RGB the
// colour; other formats through TPxBitmap::FillRect. The alpha channel is kept.
void PxFillBitmap(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, TRGB FillColor,
                  const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

// Red-eye correction of every px24RGB pixel whose red share is above 0.7.
void PxRemoveRedEyes(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

// pxdDiscard: every other row is replaced by the row below it. pxdIntelliMerge: the same only
// when the mean grey difference of row pairs is above 5; returns false when it left the image.
bool PxDeinterlace(TPxBitmap* Bitmap, TPxDeinterlaceMode Mode);

// The canvas doubles downwards with a mirrored copy whose alpha fades out.
void PxReflection(TPxBitmap* Bitmap, int MinAlpha, int MaxAlpha, int Percentage,
                  const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

// A concentric wave around the centre, sampled bilinearly (neighbours outside count as black).
void PxWave(TPxBitmap* Bitmap, int Amplitude, int Wavelength, int Phase, bool Reflective,
            const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

// Radial lens correction channel by channel: f = A r^3 + B r^2 + C r + D (coefficients in the
// order red, green, blue).
void PxRadialStretch(TPxBitmap* Bitmap, const double Red[4], const double Green[4], const double Blue[4],
                     const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

// Lighting from the grey slopes; pcf is the share (per cent) of the original colour.
void PxBumpMapping(TPxBitmap* Bitmap, int LightX, int LightY, int LampX, int LampY, int pcf, TRGB Color,
                   const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

}  // namespace pav
