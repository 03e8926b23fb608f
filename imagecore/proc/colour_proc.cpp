// The processing object's colour, tone, threshold, Fourier and hidden-data methods: each runs the
// free routine of its unit inside the processing frame.
#include <cstdio>
#include <functional>

#include "imagecore/proc/colour_adjust.h"
#include "imagecore/proc/fft.h"
#include "imagecore/proc/hidden_data.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/proc_frame.h"
#include "imagecore/proc/thresholds.h"
#include "imagecore/proc/tone.h"

namespace pav {

namespace {

// The px24RGB set is what most methods here hand to the frame.
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// Formats up to three real numbers. Arguments that fmt does not use are ignored by snprintf, which
// also cuts the text to fit buf. Since the values travel as variadic doubles, fmt may hold only
// conversions for double, such as %f.
std::string Caption(const char* fmt, double a, double b = 0, double c = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}
// The integer twin of Caption, separate because variadic arguments are not converted to suit the
// format: a %d needs an int.
std::string CaptionI(const char* fmt, int a, int b = 0, int c = 0, int d = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}

}  // namespace

// PX_FRAME receives the accepted formats, the undo caption and the expression to run. The name pb
// is not declared in these methods; it is the bitmap the frame provides.
void TImageProc::HSVvar(int oHue, int oSat, int oVal) {
  PX_FRAME(k24, CaptionI("HSVvar %d, %d, %d", oHue, oSat, oVal), PxHSVvar(*pb, oHue, oSat, oVal));
}
void TImageProc::HSLvar(int oHue, int oSat, int oLum) {
  PX_FRAME(k24, CaptionI("HSLvar %d, %d, %d", oHue, oSat, oLum), PxHSLvar(*pb, oHue, oSat, oLum));
}
void TImageProc::Contrast(double vv) {
  // The means are those of the whole attached image, also when a selection is worked on.
  int r = 128, g = 128, b = 128;
  if (Bitmap()) PxCalcBitmapAverage(Bitmap(), r, g, b);
  PX_FRAME(k24, Caption("Contrast %f", vv), PxContrast(*pb, vv, r, g, b));
}
void TImageProc::IntensityRGBAll(int r, int g, int b) {
  PX_FRAME(k24, CaptionI("IntensityRGBAll %d, %d, %d", r, g, b), PxIntensityRGBAll(*pb, r, g, b));
}
void TImageProc::GammaCorrect(double Gamma, std::uint8_t Channel) {
  // Refused before the frame is entered, so a Gamma of zero, below zero or NaN does not start an
  // operation.
  if (!(Gamma > 0)) return;
  // px48RGB is accepted as well, because PxGammaCorrect has a separate 65536-entry table for
  // 16-bit samples.
  PX_FRAME(PxFormatSet({px24RGB, px48RGB}), "GammaCorrect", PxGammaCorrect(*pb, Gamma, Channel));
}
void TImageProc::WhiteBalance_coef(double Red, double Green, double Blue) {
  PX_FRAME(k24, Caption("WhiteBalance_coef %f, %f, %f", Red, Green, Blue), PxWhiteBalanceCoef(*pb, Red, Green, Blue));
}
void TImageProc::WhiteBalance_GrayWorld() { PX_FRAME(k24, "WhiteBalance_GrayWorld", PxWhiteBalanceGrayWorld(*pb)); }
void TImageProc::WhiteBalance_WhiteAt(int WhiteX, int WhiteY) {
  PX_FRAME(k24, CaptionI("WhiteBalance_WhiteAt %d, %d", WhiteX, WhiteY), PxWhiteBalanceWhiteAt(*pb, WhiteX, WhiteY));
}
void TImageProc::WhiteBalance_AutoWhite() { PX_FRAME(k24, "WhiteBalance_AutoWhite", PxWhiteBalanceAutoWhite(*pb)); }
void TImageProc::AdjustGainOffset() {
  PX_FRAME(PxFormatSet({px24RGB, px48RGB}), "AdjustGainOffset", PxAdjustGainOffset(*pb));
}
void TImageProc::AdjustBrightnessContrastSaturation(int Brightness, int Contrast, int Saturation) {
  PX_FRAME(k24, CaptionI("AdjustBrightnessContrastSaturation %d, %d, %d", Brightness, Contrast, Saturation),
           PxAdjustBrightnessContrastSaturation(*pb, Brightness, Contrast, Saturation));
}
void TImageProc::Contrast2(double Amount) { PX_FRAME(k24, Caption("Contrast2 %f", Amount), PxContrast2(*pb, Amount)); }
void TImageProc::Contrast3(int Change, int Midpoint, bool DoRed, bool DoGreen, bool DoBlue) {
  PX_FRAME(k24, "Contrast3", PxContrast3(*pb, Change, Midpoint, DoRed, DoGreen, DoBlue));
}
void TImageProc::Intensity(int LoLimit, int HiLimit, int Change, bool UseAverageRGB, bool DoRed, bool DoGreen,
                           bool DoBlue) {
  PX_FRAME(k24, "Intensity", PxIntensity(*pb, LoLimit, HiLimit, Change, UseAverageRGB, DoRed, DoGreen, DoBlue));
}
void TImageProc::AdjustSaturation(int Amount) {
  PX_FRAME(k24, CaptionI("AdjustSaturation %d", Amount), PxAdjustSaturation(*pb, Amount));
}
void TImageProc::AdjustTint(int Amount) { PX_FRAME(k24, CaptionI("AdjustTint %d", Amount), PxAdjustTint(*pb, Amount)); }
void TImageProc::AdjustLumSatHistogram(double Saturation, double Luminance) {
  PX_FRAME(k24, Caption("AdjustLumSatHistogram %f, %f", Saturation, Luminance),
           PxAdjustLumSatHistogram(*pb, Saturation, Luminance));
}
void TImageProc::AdjustTemperature(int Temperature) {
  PX_FRAME(k24, "AdjustTemperature", PxAdjustTemperature(*pb, Temperature));
}
void TImageProc::Colorize(int Hue, int Saturation, double Luminosity) {
  // Formatted here because the caption mixes integers with a real number, while Caption and
  // CaptionI take one type each.
  char buf[128];
  std::snprintf(buf, sizeof buf, "Colorize %d, %d, %f", Hue, Saturation, Luminosity);
  PX_FRAME(PxFormatSet({px8p, px24RGB}), buf, PxColorize(*pb, Hue, Saturation, Luminosity));
}
// The array parameter is really a pointer, so the compiler does not check the size; the caller
// must supply 256 entries.
void TImageProc::MapGrayToColor(const TRGB Map[256]) { PX_FRAME(k24, "MapGrayToColor", PxMapGrayToColor(*pb, Map)); }
void TImageProc::ShiftChannel(int OffsetX, int OffsetY, int Channel, int FillValue) {
  // Uses all four integer slots of CaptionI; a further value would need a wider helper.
  PX_FRAME(PxFormatSet({px24RGB, px48RGB}), CaptionI("ShiftChannel %d, %d, %d, %d", OffsetX, OffsetY, Channel, FillValue),
           PxShiftChannel(*pb, OffsetX, OffsetY, Channel, FillValue));
}
void TImageProc::CastColor(int x, int y, TRGB NewColor, int Tolerance) {
  PX_FRAME(k24, "CastColor", PxCastColor(*pb, x, y, NewColor, Tolerance));
}
// Seed is passed on to PxRandom but does not appear in the caption.
void TImageProc::Random(double Mean, double StdDev, std::uint64_t Seed) {
  PX_FRAME(PxFormatSet({px8g, px24RGB}), Caption("Random %f, %f", Mean, StdDev), PxRandom(*pb, Mean, StdDev, Seed));
}
void TImageProc::Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal) {
  PX_FRAME(k24, "Threshold", PxThreshold(*pb, DownLimit, UpLimit, DownVal, UpVal));
}
void TImageProc::Threshold2(int LoThreshold, int HiThreshold, bool Red, bool Green, bool Blue) {
  PX_FRAME(k24, "Threshold2", PxThreshold2(*pb, LoThreshold, HiThreshold, Red, Green, Blue));
}
void TImageProc::HistEqualize(TRGB LoThresh, TRGB HiThresh) {
  PX_FRAME(k24, "HistEqualize", PxHistEqualize(*pb, LoThresh, HiThresh));
}
void TImageProc::HistAutoEqualize() { PX_FRAME(k24, "HistAutoEqualize", PxHistAutoEqualize(*pb)); }
// Inside this method the parameter CastColor hides the method of the same name.
void TImageProc::CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor) {
  PX_FRAME(k24, "CastColorRange", PxCastColorRange(*pb, BeginColor, EndColor, CastColor));
}
// Writes the frame out by hand because the match count has to be returned.
std::int64_t TImageProc::MatchHSVRange(int HueBegin, int HueEnd, int SatBegin, int SatEnd, int ValBegin, int ValEnd,
                                       bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                                       TRGB NonMatchColor) {
  // The rectangle is required by BeginImageProcessing but not used afterwards; the matching works
  // on the whole of *pb.
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  // When the frame cannot start, 0 is returned and there is nothing to end.
  if (!BeginImageProcessing(k24, x1, y1, x2, y2, "MatchHSVRange", pb)) return 0;
  const std::int64_t n = PxMatchHSVRange(*pb, HueBegin, HueEnd, SatBegin, SatEnd, ValBegin, ValEnd, ColorizeMatched,
                                         MatchColor, ColorizeNonMatched, NonMatchColor);
  // The count is taken before this call, since pb is handed back here and must not be used
  // afterwards.
  EndImageProcessing(pb);
  FinishWork();
  return n;
}
void TImageProc::FTClearZone(int tx1, int ty1, int tx2, int ty2, bool GrayScale) {
  // Passes the object's own OnProgress on, with this as the sender.
  PX_FRAME(k24, "FTClearZone", PxFTClearZone(*pb, tx1, ty1, tx2, ty2, GrayScale, OnProgress, this));
}

// Works directly on the attached bitmap instead of a frame's pb, so it does the undo, update and
// finishing steps itself. The returned count is not negative.
int TImageProc::WriteHiddenData(const std::uint8_t* data, int count) {
  if (!PrepareBitmap(k24)) return 0;
  // The undo copy has to be taken before the pixels are changed, otherwise it would hold the
  // altered image.
  if (GetAutoUndo()) SaveUndoCaptioned("WriteHiddenData");
  const int n = PxWriteHiddenData(*Bitmap(), data, count);
  Update();
  FinishWork();
  // A negative result from the routine reaches the caller as 0, the same value as for a bitmap
  // that could not be prepared.
  return n < 0 ? 0 : n;
}
int TImageProc::WriteHiddenText(const std::string& text) {
  // The length comes from size(), so zero bytes inside the text are passed along and no terminator
  // is added.
  return WriteHiddenData(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}
// Reading saves no undo state and calls no Update, in contrast to the methods that write. data
// must have room for maxlen bytes.
int TImageProc::ReadHiddenData(std::uint8_t* data, int maxlen) {
  if (!PrepareBitmap(k24)) return 0;
  const int n = PxReadHiddenData(*Bitmap(), data, maxlen);
  FinishWork();
  return n;
}
std::string TImageProc::ReadHiddenText() {
  if (!PrepareBitmap(k24)) return {};
  return PxReadHiddenText(*Bitmap());
}
// A bitmap that cannot be prepared counts as having no space.
int TImageProc::GetHiddenDataSpace() { return PrepareBitmap(k24) ? PxGetHiddenDataSpace(*Bitmap()) : 0; }
void TImageProc::ClearHiddenText() {
  if (!PrepareBitmap(k24)) return;
  if (GetAutoUndo()) SaveUndoCaptioned("ClearHiddenText");
  PxClearHiddenText(*Bitmap());
  Update();
  FinishWork();
}
// Works on the attached bitmap as a whole. The key is derived from the text of Passkey on each
// call and is not kept by this method.
void TImageProc::ScramblePixels(const std::string& Passkey) {
  if (!PrepareBitmap(0)) return;
  if (GetAutoUndo()) SaveUndoCaptioned("Scramble");
  PxScramblePixels(*Bitmap(), PxScrambleKeyFromText(Passkey));
  Update();
  FinishWork();
}
void TImageProc::UnscramblePixels(const std::string& Passkey) {
  if (!PrepareBitmap(0)) return;
  if (GetAutoUndo()) SaveUndoCaptioned("Unscramble");
  // The key comes from the same function as in ScramblePixels, so the caller must supply the same
  // text to get the matching key.
  PxUnscramblePixels(*Bitmap(), PxScrambleKeyFromText(Passkey));
  Update();
  FinishWork();
}
// Fills the attached bitmap itself with the colour from GetBackground(), after saving it for undo
// when automatic undo is on.
void TImageProc::Clear() {
  if (!PrepareBitmap(0)) return;
  if (GetAutoUndo()) SaveUndoCaptioned("Clear");
  Bitmap()->Fill(GetBackground());
  Update();
  FinishWork();
}

}  // namespace pav
