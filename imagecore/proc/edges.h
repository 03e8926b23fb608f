#pragma once
// Edge detectors (Shen-Castan, Sobel), skew detection (Hough transform and row-profile search)
// and page orientation.
#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

// Shen-Castan edge detector: reads Source as 24-bit and makes Target a px1g image of the same
// size with black edges on white (Source and Target may be the same image). Progress
// 16, 33, 50, 66, 83, 100 when a handler is given.
void PxShenCastan(TPxBitmap* Source, TPxBitmap* Target, int WindowSize, double Ratio, double Smooth, int ThinFactor,
                  bool DoHysteresis, const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);

// Skew of a page in degrees (positive when the lines fall to the right). The page is reduced to
// ResampleWidth pixels wide (< 1: kept) and edge-detected when EdgeDetect is set (24-bit pages
// always are when not reduced); the Hough search covers AngleRange degrees in Precision steps.
double PxSkewDetection(TPxBitmap* Bitmap, int ResampleWidth, int AngleRange, const TPxProgressEvent& OnProgress,
                       bool EdgeDetect, double Precision);
// The Hough search over the black pixels of a px1g image (0 for other formats, bad arguments
// or no vote). Only pixels inside the width vote.
double PxHoughSkew(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress, int AngleRange, double Precision);

// Sobel magnitude of the grey image, Trunc(sqrt(gx^2 + gy^2) / 4) stored in its low 8 bits;
// the image becomes px8g with a border of 0.
void PxSobel(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress = {}, void* Sender = nullptr);
// The angle near StartingAngle whose rotated copy has the most varying row profile.
double PxSkewDetectionFine(TPxBitmap* Bitmap, int Range, bool MaxQuality, double Resolution, double StartingAngle);
// Sum of the squared differences of neighbouring entries of the row profile (norm 1000).
long long PxRowProfileVariation(TPxBitmap* Bitmap);
// 90 when the column profile varies more than the row profile, else 0.
int PxCalcOrientation(TPxBitmap* Bitmap);

}  // namespace pav
