// The processing object's filter, edge, effect and object members: each runs the free routine of
// its unit inside the processing frame (or the analysis frame for the measuring ones).
#include <cstdio>
#include <string>

#include "imagecore/container/color.h"
#include "imagecore/proc/alpha_effects.h"
#include "imagecore/proc/blur.h"
#include "imagecore/proc/convolve.h"
#include "imagecore/proc/edges.h"
#include "imagecore/proc/effects.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/outline.h"
#include "imagecore/proc/proc_frame.h"
#include "imagecore/proc/rank_filters.h"
#include "imagecore/proc/warp_draw.h"

namespace pav {

namespace {

// The pixel formats a member accepts, given to the frame, PrepareBitmap or BeginImageAnalysis. The
// sets must match the routine behind the member: PxWave, for example, returns without a change
// unless the bitmap is px24RGB.
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});
constexpr TPxPixelFormatSet k8and24 = PxFormatSet({px8g, px24RGB});
constexpr TPxPixelFormatSet k1and24 = PxFormatSet({px1g, px24RGB});
constexpr TPxPixelFormatSet k1 = PxFormatSet({px1g});

// Formats an undo caption. The arguments go through C varargs, so their types must fit the format
// exactly: double for %f, int or a smaller integer for %d, and no std::string. Text beyond 159
// characters is cut off, and the returned string is a copy that does not depend on the local
// buffer.
template <class... A>
std::string Cap(const char* fmt, A... a) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a...);
  return buf;
}

}  // namespace

// ---- convolution and presets ----
void TImageProc::Convolve(const std::vector<double>& Kernel, int KernelWidth, int KernelHeight, double Factor) {
  // pb and x1 to y2 are not parameters of these members but names supplied by PX_FRAME, so the
  // call in the last argument can use them. Passing this as the sender tells the OnProgress
  // handler which object is working.
  PX_FRAME(k24, "Convolve", PxConvolve(pb, Kernel, KernelWidth, KernelHeight, Factor, x1, y1, x2, y2, OnProgress, this));
}
void TImageProc::ApplyFilter(const TGraphFilter& filter) {
  PX_FRAME(k24, "ApplyFilter", PxApplyFilter24(pb, filter, x1, y1, x2, y2, OnProgress, this));
}
// Goes through ApplyFilter and so enters one frame, under the caption "ApplyFilter".
void TImageProc::ApplyFilterPreset(int filter) { ApplyFilter(PxGetFilterPreset(filter)); }

// ---- blur and sharpening ----
void TImageProc::Blur(double radius) {
  // This routine takes the sender before the handler, unlike most of the others, and gets no
  // rectangle, so pb is the whole of what it knows about the area.
  PX_FRAME(k8and24, Cap("Blur %f", radius), PxGaussianBlur(pb, this, OnProgress, radius));
}
void TImageProc::Sharpen(int Intensity, int Neighbourhood) {
  // The routine expects the neighbourhood before the intensity, the reverse of this member. Both
  // are int, so swapping them would compile without complaint.
  PX_FRAME(k24, Cap("Sharpen %d, %d", Intensity, Neighbourhood),
           PxSharpenBitmap(pb, x1, y1, x2, y2, Neighbourhood, Intensity, OnProgress, this));
}
void TImageProc::UnsharpMask(double Radius, double Amount, double Threshold) {
  PX_FRAME(k24, Cap("UnsharpMask %f, %f, %f", Radius, Amount, Threshold),
           PxUnsharpMaskBitmap(pb, x1, y1, x2, y2, Radius, Amount, Threshold, OnProgress, this));
}
void TImageProc::AutoSharp(int Intensity, double rate) {
  PX_FRAME(k24, Cap("AutoSharp %d, %f", Intensity, rate), PxAutoSharpBitmap(pb, Intensity, rate, OnProgress, this));
}
void TImageProc::MotionBlur(double angle, int radius, int sigma) {
  // The angle comes first here and after the sigma in the routine; mixed up, the numbers would
  // convert silently.
  PX_FRAME(k8and24, Cap("MotionBlur %f, %d, %d", angle, radius, sigma),
           PxMotionBlurBitmap(pb, radius, sigma, angle, OnProgress, this));
}

// ---- rank, morphology and noise ----
void TImageProc::RemoveIsolatedPixels(int NoiseColor, int PixelsCount) {
  // Nothing to remove, so the call ends before the frame is entered.
  if (PixelsCount == 0) return;
  PX_FRAME(k1, Cap("RemoveIsolatedPixels %d, %d", NoiseColor, PixelsCount),
           PxRemoveIsolatedPixels(pb, x1, y1, x2, y2, NoiseColor, PixelsCount));
}
void TImageProc::Maximum(int WindowSize) {
  // Maximum, Minimum, Opening and Closing share PxMorphology and differ in the operation constant
  // alone, so a change to that routine affects all four.
  PX_FRAME(k1and24, Cap("Maximum %d", WindowSize), PxMorphology(pb, WindowSize, pxmMaximum, OnProgress, this, x1, y1, x2, y2));
}
void TImageProc::Minimum(int WindowSize) {
  PX_FRAME(k1and24, Cap("Minimum %d", WindowSize), PxMorphology(pb, WindowSize, pxmMinimum, OnProgress, this, x1, y1, x2, y2));
}
void TImageProc::Opening(int WindowSize) {
  PX_FRAME(k1and24, Cap("Opening %d", WindowSize), PxMorphology(pb, WindowSize, pxmOpening, OnProgress, this, x1, y1, x2, y2));
}
void TImageProc::Closing(int WindowSize) {
  PX_FRAME(k1and24, Cap("Closing %d", WindowSize), PxMorphology(pb, WindowSize, pxmClosing, OnProgress, this, x1, y1, x2, y2));
}
void TImageProc::RemoveNoise(int Iterations, bool InvertImage) {
  // The routine receives neither the rectangle nor the progress handler, so it reports nothing
  // while it runs.
  PX_FRAME(k1, "RemoveNoise", PxRemoveNoise(pb, Iterations, InvertImage));
}
void TImageProc::MedianFilter(int WindowX, int WindowY, int Brightness, int Contrast, int Multiplier, int Threshold,
                              TPxMedFilType MedianOp) {
  PX_FRAME(k24, "MedianFilter",
           PxMedianFilter(pb, WindowX, WindowY, Brightness, Contrast, Multiplier, Threshold, MedianOp));
}
void TImageProc::WallisFilter(int WinWidth, int WinHeight, int Mean, int StDev, int InGain, int Edge, int Limit,
                              bool Thresholding) {
  PX_FRAME(k24, "WallisFilter",
           PxWallisFilter(pb, WinWidth, WinHeight, Mean, StDev, InGain, Edge, Limit, Thresholding));
}
void TImageProc::CalcDensityHistogram(std::vector<int>& VertHist, std::vector<int>& HorizHist, int norm_vert,
                                      int norm_horiz) {
  // Cleared before the analysis is tried, so a caller gets empty lists instead of old values when
  // it cannot start.
  VertHist.clear();
  HorizHist.clear();
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  // Fills in the rectangle and pb. When it fails, the matching EndImageAnalysis and FinishWork are
  // skipped too.
  if (!BeginImageAnalysis(0, x1, y1, x2, y2, pb)) return;
  PxDensityHistogram(pb, x1, y1, x2, y2, norm_vert, norm_horiz, VertHist, HorizHist, OnProgress, this);
  EndImageAnalysis(pb);
  FinishWork();
}

// ---- edges and skew ----
void TImageProc::EdgeDetect_ShenCastan(double Ratio, double Smooth, int WindowSize, int ThinFactor, bool DoHysteresis) {
  // Written out instead of using PX_FRAME, because the detector works on fPxBitmap itself and not
  // on a pb with a rectangle. Nothing is saved or changed when the preparation fails.
  if (!PrepareBitmap(k24)) return;
  // The undo copy has to be taken before the next call, which overwrites the pixels.
  if (fAutoUndo) SaveUndoCaptioned("EdgeDetect");
  // The same bitmap is passed twice, so the result lands in the image itself. The window size goes
  // before the ratio and the smoothing, unlike in this member's own parameters.
  PxShenCastan(fPxBitmap, fPxBitmap, WindowSize, Ratio, Smooth, ThinFactor, DoHysteresis, OnProgress, this);
  Update();
  FinishWork();
}
void TImageProc::EdgeDetect_Sobel() {
  if (!PrepareBitmap(0)) return;
  if (fAutoUndo) SaveUndoCaptioned("EdgeDetect_Sobel");
  PxSobel(fPxBitmap, OnProgress, this);
  Update();
  FinishWork();
}
double TImageProc::SkewDetection(int ResampleWidth, int AngleRange, double Precision, bool EdgeDetect) {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  // A return of 0 can mean a straight image or an analysis that did not start; the caller cannot
  // tell them apart by the result.
  if (!BeginImageAnalysis(k1and24, x1, y1, x2, y2, pb)) return 0;
  const double r = PxSkewDetection(pb, ResampleWidth, AngleRange, OnProgress, EdgeDetect, Precision);
  EndImageAnalysis(pb);
  FinishWork();
  return r;
}
double TImageProc::SkewDetectionFine(double StartingAngle, double resolution, int range, bool maxQuality) {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  // On failure the starting angle is handed back, so a coarse angle from SkewDetection is kept
  // instead of being lost to 0.
  if (!BeginImageAnalysis(k1and24, x1, y1, x2, y2, pb)) return StartingAngle;
  // The routine takes these parameters in almost the opposite order, with the starting angle last.
  const double r = PxSkewDetectionFine(pb, range, maxQuality, resolution, StartingAngle);
  EndImageAnalysis(pb);
  FinishWork();
  return r;
}
int TImageProc::CalcOrientation() {
  // Measures fPxBitmap directly, so there is no undo step and no Update; 0 is returned when the
  // image cannot be prepared.
  if (!PrepareBitmap(0)) return 0;
  const int r = PxCalcOrientation(fPxBitmap);
  FinishWork();
  return r;
}

// ---- fill and effects ----
void TImageProc::Fill(TRGB FillColor) {
  // The byte-sized channels are promoted to int on their way into the format, which is why %d fits
  // them.
  PX_FRAME(pxAllFormats, Cap("Fill (%d, %d, %d)", FillColor.r, FillColor.g, FillColor.b),
           PxFillBitmap(pb, x1, y1, x2, y2, FillColor, OnProgress, this));
}
// Converts the colour and leaves the frame, caption and undo to the overload above.
void TImageProc::Fill(TColor FillColor) { Fill(PxColorToRGB(FillColor)); }
void TImageProc::AddSoftShadow(double radius, int OffSetX, int OffSetY, bool AdaptSize, TColor ShadowColor,
                               int Intensity) {
  if (!PrepareBitmap(0)) return;
  if (fAutoUndo) SaveUndoCaptioned("AddSoftShadow");
  // Gets the object's own bitmap and no rectangle, so the shadow belongs to the whole image and
  // not to a selection.
  PxSoftShadow(fPxBitmap, radius, OffSetX, OffSetY, AdaptSize, PxColorToRGB(ShadowColor), Intensity);
  Update();
  FinishWork();
}
void TImageProc::AddInnerShadow(double radius, int OffSetX, int OffSetY, TColor ShadowColor) {
  if (!PrepareBitmap(0)) return;
  // Follows the same order as AddSoftShadow: prepare, save the undo copy, change, Update,
  // FinishWork.
  if (fAutoUndo) SaveUndoCaptioned("AddInnerShadow");
  PxInnerShadow(fPxBitmap, radius, OffSetX, OffSetY, PxColorToRGB(ShadowColor));
  Update();
  FinishWork();
}
void TImageProc::RoundImage(int RoundWidth, int RoundHeight) {
  PX_FRAME(pxAllFormats, Cap("RoundImage %d, %d", RoundWidth, RoundHeight), PxRoundCorners(pb, RoundWidth, RoundHeight));
}
void TImageProc::Reflection(int minAlpha, int maxAlpha, int percentage) {
  // PxReflection assigns a bitmap of twice the height to pb, so the frame gets back a different
  // size from the one it handed out.
  PX_FRAME(k24, Cap("Reflection %d, %d, %d", minAlpha, maxAlpha, percentage),
           PxReflection(pb, minAlpha, maxAlpha, percentage, OnProgress, this));
}
void TImageProc::BumpMapping(int LightX, int LightY, int LampX, int LampY, int pcf, TRGB Color) {
  // The light position is compared with columns and rows counted from pb's top left corner. A
  // LampX or LampY of 0 makes the routine return at once, leaving the pixels as they were.
  PX_FRAME(k24, "BumpMapping", PxBumpMapping(pb, LightX, LightY, LampX, LampY, pcf, Color, OnProgress, this));
}
void TImageProc::Wave(int amplitude, int wavelength, int phase, bool reflective) {
  // An amplitude or wavelength of 0 still passes through the frame, but PxWave then changes no
  // pixel.
  PX_FRAME(k24, "Wave", PxWave(pb, amplitude, wavelength, phase, reflective, OnProgress, this));
}
void TImageProc::RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen,
                               double CGreen, double DGreen, double ABlue, double BBlue, double CBlue, double DBlue) {
  // For each channel the order is cubic, square, linear, constant, as PxRadialStretch indexes
  // them. A channel with 0, 0, 0, 1 stays as it is.
  const double r[4] = {ARed, BRed, CRed, DRed}, g[4] = {AGreen, BGreen, CGreen, DGreen}, b[4] = {ABlue, BBlue, CBlue, DBlue};
  PX_FRAME(k24, "RadialStretch", PxRadialStretch(pb, r, g, b, OnProgress, this));
}
void TImageProc::RemoveRedEyes() { PX_FRAME(k24, "RemoveRedEyes", PxRemoveRedEyes(pb, OnProgress, this)); }
void TImageProc::Deinterlace(TPxDeinterlaceMode mode) {
  if (!PrepareBitmap(k24)) return;
  // Saved before it is known whether the routine will change anything, so pxdIntelliMerge can
  // leave an undo step for an image that stayed the same.
  if (fAutoUndo) SaveUndoCaptioned("Deinterlace");
  PxDeinterlace(fPxBitmap, mode);  // no beep here: an unchanged image is the whole answer
  Update();
  FinishWork();
}
void TImageProc::ProjectDraw(TPxBitmap* Source, int centerDestX, int centerDestY, int destWidth, int destHeight,
                             double depth, int translateX, int translateY, double rotateX, double rotateY,
                             int specularAlphaMin, int specularAlphaMax, bool mergeAlpha, TPxQuadCoords& result) {
  // Reset before the frame, so a call that draws nothing does not leave the coordinates of an
  // earlier one.
  result = TPxQuadCoords{};
  PX_FRAME(k24, "ProjectDraw",
           PxProjectDraw(pb, Source, centerDestX, centerDestY, destWidth, destHeight, depth, translateX, translateY,
                         rotateX, rotateY, specularAlphaMin, specularAlphaMax, mergeAlpha, result));
}
void TImageProc::ProjectDraw(TPxBitmap* Source, int centerDestX, int centerDestY, double scale, double depth,
                             int translateX, int translateY, double rotateX, double rotateY, int specularAlphaMin,
                             int specularAlphaMax, bool mergeAlpha, TPxQuadCoords& result) {
  result = TPxQuadCoords{};
  // Source is dereferenced below for its size, so a null one ends here, with result already
  // cleared.
  if (!Source) return;
  // The scaled sides are cut to whole pixels: a width of 301 at scale 0.5 gives 150.
  ProjectDraw(Source, centerDestX, centerDestY, static_cast<int>(Source->GetWidth() * scale),
              static_cast<int>(Source->GetHeight() * scale), depth, translateX, translateY, rotateX, rotateY,
              specularAlphaMin, specularAlphaMax, mergeAlpha, result);
}
void TImageProc::PerspectiveDraw(TPxBitmap* Source, int x0, int y0, int x1_, int y1_, int x2_, int y2_, int x3, int y3,
                                 int alphaMin, int alphaMax, bool mergeAlpha) {
  // The corners are packed before the frame is entered. The parameters x1_ to y2_ carry an
  // underscore because the frame uses the plain names for its rectangle.
  TPxQuadCoords q;
  const int xs[4] = {x0, x1_, x2_, x3}, ys[4] = {y0, y1_, y2_, y3};
  for (int i = 0; i < 4; ++i) q.x[i] = xs[i], q.y[i] = ys[i];
  PX_FRAME(k24, "PerspectiveDraw", PxPerspectiveDrawQuad(pb, Source, q, alphaMin, alphaMax, mergeAlpha));
}

// ---- objects ----
std::vector<TPxRect> TImageProc::SeparateObjects(int Quality, bool MergeCommonAreas) {
  std::vector<TPxRect> r;
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  // An empty list is returned when the analysis cannot start, the same answer as for an image in
  // which nothing was found.
  if (!BeginImageAnalysis(0, x1, y1, x2, y2, pb)) return r;
  // Passes default colours with a false flag, while the overload below passes the caller's
  // background range with true; the two are otherwise alike.
  r = PxSeparateObjects(pb, MergeCommonAreas, Quality, TRGB{}, TRGB{}, false);
  EndImageAnalysis(pb);
  FinishWork();
  return r;
}
std::vector<TPxRect> TImageProc::SeparateObjects(int Quality, bool MergeCommonAreas, TRGB BackgroundColorBegin,
                                                 TRGB BackgroundColorEnd) {
  std::vector<TPxRect> r;
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  if (!BeginImageAnalysis(0, x1, y1, x2, y2, pb)) return r;
  r = PxSeparateObjects(pb, MergeCommonAreas, Quality, BackgroundColorBegin, BackgroundColorEnd, true);
  EndImageAnalysis(pb);
  FinishWork();
  return r;
}

}  // namespace pav
