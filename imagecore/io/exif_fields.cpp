// The derived EXIF properties of TPxIOParams: dates as values, GPS positions as signed degrees.
#include <cmath>
#include <cstdio>

#include "imagecore/container/text_routines.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/io_params.h"

namespace pav {

// The text field is the only storage behind each pair here: the getter parses it on each call and
// the setter overwrites it, so the two views cannot drift apart.
double TPxIOParams::EXIF_DateTime2() const { return EXIFDateToDateTime(EXIF_DateTime); }
void TPxIOParams::SetEXIF_DateTime2(double v) { EXIF_DateTime = DateTimeToEXIFDate(v); }
double TPxIOParams::EXIF_DateTimeOriginal2() const { return EXIFDateToDateTime(EXIF_DateTimeOriginal); }
void TPxIOParams::SetEXIF_DateTimeOriginal2(double v) { EXIF_DateTimeOriginal = DateTimeToEXIFDate(v); }
double TPxIOParams::EXIF_DateTimeDigitized2() const { return EXIFDateToDateTime(EXIF_DateTimeDigitized); }
void TPxIOParams::SetEXIF_DateTimeDigitized2(double v) { EXIF_DateTimeDigitized = DateTimeToEXIFDate(v); }

namespace {

// The parts are added as magnitudes and ref alone decides the sign: 48, 30, 36 with "S" gives -(48
// + 0.5 + 0.01) = -48.51.
double Signed(double d, double m, double s, const std::string& ref, const char* negative) {
  const double v = d + m / 60 + s / 3600;
  return ref == negative ? -v : v;
}

// The inverse of Signed: -48.51 becomes neg, 48 degrees, 30 minutes (from 30.6) and about 36
// seconds. Seconds keep their fraction, so the value survives the round trip up to floating-point
// rounding. Zero counts as positive.
void Split(double x, std::string& ref, const char* pos, const char* neg, double& d, double& m, double& s) {
  ref = x >= 0 ? pos : neg;
  const double a = std::fabs(x);
  d = std::trunc(a);
  const double fm = (a - d) * 60;
  m = std::trunc(fm);
  s = (fm - m) * 60;
}

// The second trim handles blanks that stood before a closing NUL, as in "N \0".
std::string CleanRef(std::string r) {
  r = PxTrimA(r);
  if (!r.empty() && r.back() == '\0') r.pop_back();
  return PxTrimA(r);
}

std::string PositionText(double d, double m, double s, const std::string& ref) {
  const std::string r = CleanRef(ref);
  // Zero degrees without a reference means no position was stored; zero with "N" or "E" is a real
  // place and is still printed.
  if (d == 0 && r.empty()) return {};
  // Zero seconds may mean that the minutes carry the fraction: 30.5 minutes print as 30' 30".
  const double secs = s == 0 ? (m - std::trunc(m)) * 60 : s;
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", secs);
  std::string st = b;
  if (st.find('.') != std::string::npos) {
    while (!st.empty() && st.back() == '0') st.pop_back();
    // "36.00" shrinks to "36." in the loop and to "36" here, while "36.50" stops at "36.5".
    if (!st.empty() && st.back() == '.') st.pop_back();
  }
  return std::to_string(static_cast<long long>(std::trunc(d))) + "\u00B0 " +
         std::to_string(static_cast<long long>(std::trunc(m))) + "' " + st + "\" " + PxUpperCaseA(r);
}

}  // namespace

double TPxIOParams::EXIF_GPSLatitude() const {
  return Signed(EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes, EXIF_GPSLatitudeSeconds, EXIF_GPSLatitudeRef, "S");
}
void TPxIOParams::SetEXIF_GPSLatitude(double v) {
  Split(v, EXIF_GPSLatitudeRef, "N", "S", EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes, EXIF_GPSLatitudeSeconds);
}
double TPxIOParams::EXIF_GPSLongitude() const {
  return Signed(EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes, EXIF_GPSLongitudeSeconds, EXIF_GPSLongitudeRef, "W");
}
void TPxIOParams::SetEXIF_GPSLongitude(double v) {
  Split(v, EXIF_GPSLongitudeRef, "E", "W", EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes, EXIF_GPSLongitudeSeconds);
}
std::string TPxIOParams::EXIF_GPSLatitude_Str() const {
  return PositionText(EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes, EXIF_GPSLatitudeSeconds, EXIF_GPSLatitudeRef);
}
std::string TPxIOParams::EXIF_GPSLongitude_Str() const {
  return PositionText(EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes, EXIF_GPSLongitudeSeconds, EXIF_GPSLongitudeRef);
}

// Created on the first call and owned by this object; the creation takes no lock.
TPxImagingAnnot& TPxIOParams::ImagingAnnot() {
  if (!fImagingAnnot) fImagingAnnot = std::make_unique<TPxImagingAnnot>(this);
  return *fImagingAnnot;
}

}  // namespace pav
