#pragma once
// Two-dimensional Fourier transform of an image: one complex plane per colour channel (or one of
// grey levels) on a square power-of-two grid with the image centred in it, zero frequency at
// the grid's centre. Our own radix-2 transform, scaled by 1 / sqrt(N) in each direction, so
// forward followed by inverse returns the input.
#include <cstdint>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/proc/selection_edit.h"

namespace pav {

enum TPxFtImageType : std::uint8_t { pxitUnknown = 0, pxitRGB = 1, pxitGrayscale = 2 };

// Pointers to one coefficient of every plane (null for absent planes).
struct TPxComplexColor {
  float *real_Red = nullptr, *imag_Red = nullptr;
  float *real_Green = nullptr, *imag_Green = nullptr;
  float *real_Blue = nullptr, *imag_Blue = nullptr;
  float *real_gray = nullptr, *imag_gray = nullptr;
};

class TPxFtImage {
 public:
  TPxFtImage() = default;
  void Assign(const TPxFtImage& Source);

  // Preview size: the longer side max(side div 3, 128), the other in proportion.
  static void CalcSuitableSourceSize(int OrigWidth, int OrigHeight, int& NewWidth, int& NewHeight);
  // Smallest power of two not below the longer side.
  static int CalcFFTImageSize(int ImageWidth, int ImageHeight);

  // Transforms a px24RGB image (false, no planes, for another format or an empty image).
  bool BuildFT(TPxBitmap& Source, TPxFtImageType ImageType);
  // The log-magnitude spectrum as an N x N px24RGB image.
  void GetFTImage(TPxBitmap& Bitmap);
  // The inverse transform, each plane stretched to 0..255, as a px24RGB image of the source's size.
  void BuildBitmap(TPxBitmap& Bitmap);
  TPxComplexColor GetComplexImage(int x, int y);
  // Zero every coefficient within (HiPass) or beyond (LoPass) Radius of the centre.
  void HiPass(int Radius);
  void LoPass(int Radius);
  // Sets the coefficients of the rectangle (corners included, clipped to the grid).
  void ClearZone(int x1, int y1, int x2, int y2, float vreal, float vimag);
  // Sets the coefficients where Grid (FFTN x FFTN bytes) is non-zero.
  void ClearZone(const TPxRegionGrid& Grid, float vreal, float vimag);
  // Sets the coefficients where the mask is non-zero (inside its bounding box).
  void ClearZone(TPxMask& Mask, float vreal, float vimag);

  int FFTN = 0;
  bool NORMALIZE = false;
  int fOX = 0, fOY = 0;
  int fOrigBitmapWidth = 0, fOrigBitmapHeight = 0;
  TPxProgressEvent fOnProgress;
  void* fProgressSender = nullptr;
  TPxFtImageType fImageType = pxitUnknown;

 private:
  // A plane: N rows of N real parts followed by N imaginary parts.
  using Plane = std::vector<float>;
  void BuildTables(int N);
  void Transform1D(float* re, float* im, float direction) const;
  void Transform2D(Plane& p, float direction, int planeIndex, int planeCount);
  std::vector<Plane*> Planes();

  std::vector<double> sintab;
  std::vector<std::int32_t> bittab;
  int numpts = 0, nn = 0;
  double scalef = 0;
  Plane fftr, fftg, fftb, fftgray;
};

// The frequency rectangle (tx1, ty1)-(tx2, ty2) in preview-grid coordinates cleared on the
// transform of a px24RGB image, which is then replaced by the inverse transform.
void PxFTClearZone(TPxBitmap& Bitmap, int tx1, int ty1, int tx2, int ty2, bool GrayScale,
                   const TPxProgressEvent& OnProgress = nullptr, void* Sender = nullptr);

}  // namespace pav
