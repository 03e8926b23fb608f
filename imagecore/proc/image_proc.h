#pragma once
// TImageProc: the operations object of the image core. Callers make one without owner, attach
// their TPxBitmap, call one method and free it; nothing is kept between calls.
//
//   TImageProc proc;                    // no owner: AutoUndo false
//   proc.SetAttachedPxBitmap(&image);
//   proc.ConvertTo(256, pxOrdered);
//
// Every changing method runs inside the processing frame: BeginImageProcessing (undo entry when
// AutoUndo, format check with automatic conversion, work rectangle) ... EndImageProcessing, then
// FinishWork (progress 100, OnFinishWork). Without an image, or when the format check fails, a
// method does nothing and raises nothing. Failures inside the work (memory) propagate.
//
// This system has no image view, so there is never a selection mask: the work rectangle is the
// whole image and ProcBitmap is the attached image itself.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/convolve.h"
#include "imagecore/proc/crop.h"
#include "imagecore/proc/effects.h"
#include "imagecore/proc/rank_filters.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/rotate.h"
#include "imagecore/proc/warp_draw.h"

namespace pav {

// A set of pixel formats, one bit per TPxPixelFormat value.
using TPxPixelFormatSet = std::uint16_t;
constexpr TPxPixelFormatSet PxFormatSet(std::initializer_list<TPxPixelFormat> formats) {
  TPxPixelFormatSet s = 0;
  for (TPxPixelFormat f : formats) s = static_cast<TPxPixelFormatSet>(s | (1u << f));
  return s;
}
constexpr bool PxInFormatSet(TPxPixelFormatSet s, TPxPixelFormat f) { return (s >> f) & 1u; }
constexpr TPxPixelFormatSet pxAllFormats = 0x7FE;  // px1g .. px32RGB

enum TPxUndoSource : std::uint8_t {
  pxuUnknown,
  pxuImage,
  pxuSelection,
  pxuObject,
  pxuLayer,
  pxuFullLayer,
  pxuObjectsAndLayers
};

enum TPxThreshMode : std::uint8_t { pxtMean, pxtMedian, pxtMeanMinMax };
enum TPxCmpMode : std::uint8_t { pxcmpRMSE, pxcmpHamming, pxcmpCovariance };

// One entry of the histogram record: counters of red, green, blue and grey for one level.
struct TPxHistogramEntry {
  std::uint32_t r, g, b, gray;
};
using TPxHistogram = TPxHistogramEntry[256];

using TPxNotifyEvent = std::function<void(void* Sender)>;
using TPxSaveUndoEvent = std::function<void(void* Sender, TPxUndoSource Source)>;

class TImageProc {
 public:
  // With an owner, AutoUndo is on (every operation saves an undo entry first).
  explicit TImageProc(void* Owner = nullptr);
  // CreateFromBitmap: no owner, the image attached.
  explicit TImageProc(TPxBitmap* Bitmap);
  explicit TImageProc(TPxSysBitmap* Bitmap);
  ~TImageProc();
  TImageProc(const TImageProc&) = delete;
  TImageProc& operator=(const TImageProc&) = delete;

  // ---- attachment ----
  TPxBitmap* GetAttachedPxBitmap() const { return fPxBitmapCreated ? nullptr : fPxBitmap; }
  // The image the operations work on (the caller's; it must outlive its use). Nil: no image.
  void SetAttachedPxBitmap(TPxBitmap* Value);
  TPxSysBitmap* GetAttachedBitmap() const { return fBitmap; }
  // Works on a system bitmap's pixels without copying.
  void SetAttachedBitmap(TPxSysBitmap* Value);
  // The image operations work on: the attached one or the object's own.
  TPxBitmap* Bitmap() const { return fPxBitmap; }
  // Called after an operation: a wrapped system bitmap loses the alpha channel.
  void Update();

  // ---- properties ----
  bool GetAutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool v) { fAutoUndo = v; }
  bool GetAutoConvertFormat() const { return fAutoConvertFormat; }
  void SetAutoConvertFormat(bool v) { fAutoConvertFormat = v; }
  TColor GetBackground() const { return fBackground; }
  void SetBackground(TColor v) { fBackground = v; }
  int GetUndoLimit() const { return fUndoLimit; }
  void SetUndoLimit(int v) { fUndoLimit = v < 0 ? 0 : v; }
  TPxLocation GetUndoLocation() const { return fUndoLocation; }
  void SetUndoLocation(TPxLocation v) { fUndoLocation = v; }
  std::string GetImageCoreVersion() const { return "8.0.0"; }
  // Resolution for images handed on (no view here: the process-wide default).
  int GetDpiX() const;
  int GetDpiY() const;

  TPxProgressEvent OnProgress;
  TPxNotifyEvent OnFinishWork;
  TPxSaveUndoEvent OnSaveUndo;

  // ---- the processing frame ----
  bool BeginImageProcessing(TPxPixelFormatSet allowedFormats, int& x1, int& y1, int& x2, int& y2,
                            const std::string& OpName, TPxBitmap*& ProcBitmap);
  void EndImageProcessing(TPxBitmap* ProcBitmap);
  bool BeginImageAnalysis(TPxPixelFormatSet allowedFormats, int& x1, int& y1, int& x2, int& y2,
                          TPxBitmap*& ProcBitmap);
  void EndImageAnalysis(TPxBitmap* ProcBitmap);
  // Work rectangle (x2, y2 exclusive); false: no selection (always, without a view).
  bool GetReSel(int& x1, int& y1, int& x2, int& y2);
  // Image present and in an allowed format (converted when AutoConvertFormat). Empty set: any.
  bool PrepareBitmap(TPxPixelFormatSet allowedFormats);
  bool EnsureAllowedFormat(TPxPixelFormatSet allowedFormats);
  // Progress 100, then OnFinishWork.
  void FinishWork();
  // Calls OnProgress with this object as Sender when set.
  void Progress(int per) {
    if (OnProgress) OnProgress(this, per);
  }

  // ---- undo and redo (index 0 of the captions = newest; of the peeks = oldest) ----
  bool CanUndo() const { return !fUndo.empty(); }
  bool CanRedo() const { return !fRedo.empty(); }
  int UndoCount() const { return static_cast<int>(fUndo.size()); }
  int RedoCount() const { return static_cast<int>(fRedo.size()); }
  std::string GetUndoCaptions(int index) const;
  void SetUndoCaptions(int index, const std::string& Caption);
  std::string GetRedoCaptions(int index) const;
  void SaveUndo(TPxUndoSource Source = pxuImage);
  void SaveUndoCaptioned(const std::string& Caption, TPxUndoSource Source = pxuImage);
  void SaveRedo(TPxUndoSource Source = pxuImage);
  void SaveRedoCaptioned(const std::string& Caption, TPxUndoSource Source = pxuImage);
  void Undo(bool AutoRedo = false) { UndoAt(0, AutoRedo); }
  void UndoAt(int Position, bool AutoRedo = false);
  void Redo() { RedoAt(0); }
  void RedoAt(int Position);
  void UndoRect(int x1, int y1, int x2, int y2);
  TPxUndoSource UndoPeekAt(int Position) const;
  TPxUndoSource RedoPeekAt(int Position) const;
  void ClearUndo();
  void ClearRedo();
  void ClearAllUndo() { fUndo.clear(); }
  void ClearAllRedo() { fRedo.clear(); }
  void ClearUndoAt(int Position);

  // ---- colour depth (color_depth.cpp) ----
  // < 3 colours: 1 bit (ordered, or automatic threshold for pxThreshold); 3..1024: the 24-bit
  // image keeps its format with at most NumColors (at most 256) colours; above: no change.
  void ConvertTo(int NumColors, TPxDitherMethod DitherMethod);
  // As ConvertTo, writing the palette used (black, white for 1 bit) to Palette; 0 does nothing.
  void ConvertToPalette(int NumColors, TRGB* Palette, TPxDitherMethod DitherMethod);
  void ConvertToBWOrdered();
  // -1 automatic (grey of the mean colour), -2 maximum entropy, else a fixed grey level.
  void ConvertToBWThreshold(int Threshold);
  void ConvertToBW_FloydSteinberg();
  // WinSize below 2 is refused (no change).
  void ConvertToBWLocalThreshold(int WinSize, TPxThreshMode Mode, int Offset);
  void ConvertToGray();
  void ConvertTo24Bit();
  // Distinct colours of the image, in any pixel format (px1g: 2).
  int CalcImageNumColors();
  void CalcImagePalette(TRGB* Palette, int MaxCol);

  // ---- channels and negative (channels.cpp) ----
  void Negative();
  void DisposeChannels(const std::string& newDispo);
  // New 24-bit grey images of one channel (0 blue, 1 green, 2 red or above); nil on failure.
  std::unique_ptr<TPxBitmap> GetRGBChannel(int ch);
  // 1 saturation, 2 value, anything else hue.
  std::unique_ptr<TPxBitmap> GetHSVChannel(int ch);
  void GetRGBChannelAll(TPxBitmap* BitmapR, TPxBitmap* BitmapG, TPxBitmap* BitmapB);
  void GetHSVChannelAll(TPxBitmap* BitmapH, TPxBitmap* BitmapS, TPxBitmap* BitmapV);

  // ---- colour, tone, thresholds, Fourier, hidden data (colour_proc.cpp) ----
  void HSVvar(int oHue, int oSat, int oVal);
  void HSLvar(int oHue, int oSat, int oLum);
  void Contrast(double vv);
  void IntensityRGBAll(int r, int g, int b);
  // Channel: pxcRed | pxcGreen | pxcBlue (colour_adjust.h). A Gamma of 0 or below does nothing.
  void GammaCorrect(double Gamma, std::uint8_t Channel);
  void WhiteBalance_coef(double Red, double Green, double Blue);
  void WhiteBalance_GrayWorld();
  void WhiteBalance_WhiteAt(int WhiteX, int WhiteY);
  void WhiteBalance_AutoWhite();
  void AdjustGainOffset();
  void AdjustBrightnessContrastSaturation(int Brightness, int Contrast, int Saturation);
  void Contrast2(double Amount);
  void Contrast3(int Change, int Midpoint, bool DoRed, bool DoGreen, bool DoBlue);
  void Intensity(int LoLimit, int HiLimit, int Change, bool UseAverageRGB, bool DoRed, bool DoGreen, bool DoBlue);
  void AdjustSaturation(int Amount);
  void AdjustTint(int Amount);
  void AdjustLumSatHistogram(double Saturation, double Luminance);
  void AdjustTemperature(int Temperature);
  void Colorize(int Hue, int Saturation, double Luminosity);
  void MapGrayToColor(const TRGB Map[256]);
  void ShiftChannel(int OffsetX, int OffsetY, int Channel, int FillValue);
  void CastColor(int x, int y, TRGB NewColor, int Tolerance);
  // Seed of the call's own generator; the same seed gives the same image.
  void Random(double Mean, double StdDev, std::uint64_t Seed);
  void AutoImageEnhance1(int SubsampledSize, int Slope, int Cut, int Neightbour);
  void AutoImageEnhance2(int ScaleCount, int ScaleCurve, double Variance, int ScaleHigh, bool Luminance);
  void AutoImageEnhance3(double Gamma, int Saturation);
  void Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal);
  void Threshold2(int LoThreshold, int HiThreshold, bool Red, bool Green, bool Blue);
  void HistEqualize(TRGB LoThresh, TRGB HiThresh);
  void HistAutoEqualize();
  void CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor);
  std::int64_t MatchHSVRange(int HueBegin, int HueEnd, int SatBegin, int SatEnd, int ValBegin, int ValEnd,
                             bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched, TRGB NonMatchColor);
  void FTClearZone(int tx1, int ty1, int tx2, int ty2, bool GrayScale);
  // Data bytes really hidden; 0 when the image is not 24-bit.
  int WriteHiddenData(const std::uint8_t* data, int count);
  int WriteHiddenText(const std::string& text);
  int ReadHiddenData(std::uint8_t* data, int maxlen);
  std::string ReadHiddenText();
  int GetHiddenDataSpace();
  void ClearHiddenText();
  // Keyed pixel scrambling (not a protection of the data): the same key restores the image.
  void ScramblePixels(const std::string& Passkey);
  void UnscramblePixels(const std::string& Passkey);
  // There is no clipboard outside the graphical interface: these report that nothing is there.
  bool IsClipboardAvailable() const { return false; }
  bool CopyToClipboard(bool) { return false; }
  bool SelCopyToClip(bool) { return false; }
  bool SelCutToClip(bool) { return false; }
  void PasteFromClipboard() {}
  // Fills the whole image with the background colour.
  void Clear();
  // Fills the masked selection with the background colour; without a view there is no mask, so
  // no pixel changes (undo and the finishing step still run).
  void ClearSel();

  // ---- analysis and marking (analysis.cpp) ----
  // Always clears Hist; counts a 24-bit image (others are converted first when allowed).
  void GetHistogram(TPxHistogramEntry* Hist);
  TRGB CalcAverageRGB();
  // Similarity 0..1 over the common area, on all three channels; 1 only for equal pixels.
  double CompareWith(TPxBitmap* SecondImage, TPxBitmap* DiffBitmap);
  double CalcStdDev();
  bool ComputeImageEquality(TPxBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                            double& mse_max, double& rmse_min, double& rmse_max, double& pae_min, double& pae_max,
                            double& mae_min, double& mae_max);
  double CompareHistogramWith(TPxBitmap* SecondImage, TPxCmpMode Mode, bool GrayScale);
  double GetDominantColor(TRGB& Color);
  void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int Alpha);
  void PaintMark(int Frequency, TRGB Color);
  void PaintPenMarker(int x, int y, int Width, TColor Color, TColor BackgroundColor, int Tolerance);

  // ---- geometry (resample.cpp, rotate.cpp, crop.cpp) ----
  // Resampling in place / into Target (sizes as PxCalcResampleSize resolves them; both sides
  // negative is refused and changes nothing).
  void Resample(int NewWidth, int NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio);
  void ResampleTo(TPxBitmap* Target, int TargetWidth, int TargetHeight, TResampleFilter FilterType,
                  bool bMaintainAspectRatio);
  // BackgroundColor -1: the object's Background. An angle of 0 does nothing.
  void Rotate(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor);
  void Flip(TFlipDir dir);
  // Inclusive corners; parts outside the image take Background; x2 < x1 or y2 < y1 does nothing.
  void Crop(int x1, int y1, int x2, int y2);
  void Crop(const TPxRect& Rect) { Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  TPxRect AutoCrop(int Tolerance, TRGB Background, bool DoCrop);
  TPxRect AutoCrop(int Tolerance, TColor Background, bool DoCrop) { return AutoCropWithColor(Tolerance, Background, DoCrop); }
  TPxRect AutoCropWithColor(int Tolerance, TColor Background, bool DoCrop);
  // BorderRate <= 0: nothing, the result is all 0.
  TPxRect AutoCrop2(double BorderRate, bool DoCrop);
  void CropTransparentBorder();
  void ImageResize(int newWidth, int newHeight, TPxHAlign HorizAlign, TPxVAlign VertAlign, int FillAlpha);
  void MakeTile(int columns, int rows);
  void RotateAndCrop(double Angle, bool antialias, TPxAntialiasMode AntialiasMode);
  void MergePxBitmap(TPxBitmap* DBitmap, int pcf);
  void Merge(TPxSysBitmap* DBitmap, int pcf);
  // A null AFont draws with the default font (TPxTextFont{}).
  void TextOut(int X, int Y, const std::string& sText, const TPxTextFont* AFont, int Angle, bool bAntiAlias);
  void TextOut(int X, int Y, const std::string& sText, const std::string& sFontName, int iFontSize, TColor cFontColor,
               TPxFontStyles Style, int Angle, bool bAntiAlias);
  // Needs a view's selection: here only the update happens.
  void CropSel(bool TransparencyOnly);

  // ---- filters, edges, effects and objects (filters_proc.cpp) ----
  // Kernel: KernelWidth x KernelHeight weights row by row, both sizes odd. A Factor of 0 changes nothing.
  void Convolve(const std::vector<double>& Kernel, int KernelWidth, int KernelHeight, double Factor);
  void ApplyFilter(const TGraphFilter& filter);
  // Throws std::out_of_range for an index outside the preset list.
  void ApplyFilterPreset(int filter);
  void Blur(double radius);
  void Sharpen(int Intensity, int Neighbourhood);
  void UnsharpMask(double Radius, double Amount, double Threshold);
  void AutoSharp(int Intensity, double rate);
  void MotionBlur(double angle, int radius, int sigma);
  // PixelsCount 0 does nothing at all (no undo either).
  void RemoveIsolatedPixels(int NoiseColor, int PixelsCount);
  void Maximum(int WindowSize);
  void Minimum(int WindowSize);
  void Opening(int WindowSize);
  void Closing(int WindowSize);
  void RemoveNoise(int Iterations, bool InvertImage);
  void MedianFilter(int WindowX, int WindowY, int Brightness, int Contrast, int Multiplier, int Threshold,
                    TPxMedFilType MedianOp);
  void WallisFilter(int WinWidth, int WinHeight, int Mean, int StDev, int InGain, int Edge, int Limit,
                    bool Thresholding);
  // Row sums into VertHist and column sums into HorizHist, scaled to the norms; empty when refused.
  void CalcDensityHistogram(std::vector<int>& VertHist, std::vector<int>& HorizHist, int norm_vert, int norm_horiz);
  // The image becomes px1g, black edges on white.
  void EdgeDetect_ShenCastan(double Ratio, double Smooth, int WindowSize, int ThinFactor, bool DoHysteresis);
  void EdgeDetect_Sobel();
  // Skew in degrees (0 when refused); rotating by it with Rotate levels the page.
  double SkewDetection(int ResampleWidth, int AngleRange, double Precision, bool EdgeDetect);
  double SkewDetectionFine(double StartingAngle, double resolution, int range, bool maxQuality);
  // 0 or 90.
  int CalcOrientation();
  void Fill(TRGB FillColor);
  void Fill(TColor FillColor);
  void AddSoftShadow(double radius, int OffSetX, int OffSetY, bool AdaptSize, TColor ShadowColor, int Intensity);
  void AddInnerShadow(double radius, int OffSetX, int OffSetY, TColor ShadowColor);
  void RoundImage(int RoundWidth, int RoundHeight);
  void Reflection(int minAlpha, int maxAlpha, int percentage);
  void BumpMapping(int LightX, int LightY, int LampX, int LampY, int pcf, TRGB Color);
  void Wave(int amplitude, int wavelength, int phase, bool reflective);
  void RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen, double CGreen,
                     double DGreen, double ABlue, double BBlue, double CBlue, double DBlue);
  void RemoveRedEyes();
  void Deinterlace(TPxDeinterlaceMode mode);
  void ProjectDraw(TPxBitmap* Source, int centerDestX, int centerDestY, int destWidth, int destHeight, double depth,
                   int translateX, int translateY, double rotateX, double rotateY, int specularAlphaMin,
                   int specularAlphaMax, bool mergeAlpha, TPxQuadCoords& result);
  // The same with the destination size Trunc(Source size x scale).
  void ProjectDraw(TPxBitmap* Source, int centerDestX, int centerDestY, double scale, double depth, int translateX,
                   int translateY, double rotateX, double rotateY, int specularAlphaMin, int specularAlphaMax,
                   bool mergeAlpha, TPxQuadCoords& result);
  void PerspectiveDraw(TPxBitmap* Source, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int alphaMin,
                       int alphaMax, bool mergeAlpha);
  // Bounding boxes of the objects; background from the image's mean grey or the colour range.
  std::vector<TPxRect> SeparateObjects(int Quality, bool MergeCommonAreas);
  std::vector<TPxRect> SeparateObjects(int Quality, bool MergeCommonAreas, TRGB BackgroundColorBegin,
                                       TRGB BackgroundColorEnd);

 private:
  bool SaveEntry(bool redo, TPxUndoSource Source);
  void RestoreEntry(bool redo, int Position);
  void Rewrap();

  struct TUndoEntry {
    std::unique_ptr<TPxBitmap> Image;
    TPxUndoSource Source = pxuUnknown;
    std::string Caption;
    int UndoInfo = -1;
  };

  bool fAutoUndo = false;
  TColor fBackground = 0;
  TPxBitmap* fPxBitmap = nullptr;
  std::unique_ptr<TPxBitmap> fOwnBitmap;
  bool fPxBitmapCreated = false;
  TPxSysBitmap* fBitmap = nullptr;
  bool fAutoConvertFormat = true;
  std::vector<TUndoEntry> fUndo, fRedo;  // oldest first
  TPxLocation fUndoLocation = pxFile;
  int fUndoLimit = 1;
};

// Mean red, green and blue of the whole image (row means, then their mean; integer divisions);
// 128, 128, 128 when a row cannot be read.
void PxCalcBitmapAverage(TPxBitmap* Bitmap, int& R, int& G, int& B);
// px24RGB: pixels whose alpha is 0 get Color. Other formats: nothing.
void PxSetTransparentRGB(TPxBitmap* Bitmap, TRGB Color);

// The container's SetPixelFormat; false when the image did not reach Format.
bool PxChangePixelFormat(TPxBitmap* Bitmap, TPxPixelFormat Format);
// Bitmap takes the pixels, size and format of Pixels (moved, not copied), keeping its own
// alpha channel and dither setting.
void PxAdoptPixels(TPxBitmap* Bitmap, std::unique_ptr<TPxBitmap> Pixels);

// Grey weights read once at the start of an operation.
struct TPxGrayWeights {
  int r, g, b;
  static TPxGrayWeights Current();
  int Gray(int R, int G, int B) const { return (r * R + g * G + b * B) / 100; }
  int Gray(TRGB c) const { return Gray(c.r, c.g, c.b); }
};

}  // namespace pav
