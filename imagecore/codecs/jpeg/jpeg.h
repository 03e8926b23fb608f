#pragma once
// JPEG codec glue over libjpeg (API 62): decode a stream into a TPxBitmap, encode one, and carry
// ICC profiles between APP2 segments and their bytes. The library stays inside jpeg.cpp.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/color_space.h"
#include "imagecore/io/jpeg_markers.h"

namespace pav {

// A library error while writing (the text is the library's message).
class EPxJpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Colour spaces in the order of the parameter record's JPEG colour-space option.
enum TPxJpegColor : int { pxjRGB = 0, pxjGRAYLEV = 1, pxjYCbCr = 2, pxjCMYK = 3, pxjYCbCrK = 4 };
enum TPxJpegDct : int { pxjISLOW = 0, pxjIFAST = 1, pxjFLOAT = 2 };
// pxjAUTOCALC: the smallest of 1/8, 1/4, 1/2 and 1 that keeps the requested size; pxjATLEAST: the
// smallest N/8 (N 1..8) whose decoded size is still at least the requested one.
enum TPxJpegScale : int { pxjAUTOCALC, pxjFULLSIZE, pxjHALF, pxjQUARTER, pxjEIGHTH, pxjATLEAST };
enum TPxJpegSampling : int { pxjSubNone, pxjSubMedium, pxjSubHigh };

// Converts Width pixels of one row between layouts (the process-wide colour converter).
using TPxRowConverter = std::function<void(const void* In, TPxColorSpace InSpace, void* Out, TPxColorSpace OutSpace, int Width)>;

struct TPxJpegReadOptions {
  TPxJpegScale Scale = pxjFULLSIZE;
  int RequestedWidth = 0, RequestedHeight = 0;  // for pxjAUTOCALC and pxjATLEAST (axes as stored)
  TPxJpegDct DCTMethod = pxjISLOW;
  bool Preview = false;
  bool RawColors = false;          // no colour conversion (YCbCr rows as stored)
  bool InvertCMYK = false;         // complement CMYK samples before converting them
  bool NativePixelFormat = false;  // grey stays px8g, CMYK stays pxCMYK
  bool ColorManaged = false;       // colour rows go through Convert (else the library gives b, g, r)
  int MaxRows = -1;                // rows to decode; negative: all
  TPxRowConverter Convert;         // null: the built-in conversions
  std::int64_t MaxPixels = std::int64_t(1) << 28;
  std::int64_t MaxMemory = std::int64_t(1) << 31;  // libjpeg's working memory
  TStream* TableStream = nullptr;  // abbreviated tables read before the image
};

struct TPxJpegReadResult {
  int Width = 0, Height = 0;                  // decoded (scaled) size; full size in preview
  int OriginalWidth = 0, OriginalHeight = 0;
  int SamplesPerPixel = 0;
  int ColorSpace = -1;                        // TPxJpegColor, -1 when the library knows none
  bool Progressive = false;
  int ScaleUsed = 1;                          // denominator: 1, 2, 4 or 8 (0: an N/8 of another N)
  int ScaleEighths = 8;                       // the scale as N/8
  int DpiX = 0, DpiY = 0;                     // from the JFIF density (1 x 1 without JFIF)
  int WarningTot = 0, WarningCode = 0;
  int Rows = 0;
};

// The N of the smallest scale N/8 (N 1..8) at which a Width x Height JPEG still decodes to at
// least MinWidth x MinHeight (libjpeg rounds the scaled sides up); 8 when only the full size does.
int PxJpegScaleEighths(int Width, int Height, int MinWidth, int MinHeight);

// Decodes the JPEG found within 150 bytes of ctx.Stream's position into ctx.Bitmap (a null bitmap
// takes the header only). A failure goes through ctx.Fail with its reason (the library's message
// where it has one); the rows decoded so far stay in the bitmap. Nothing of ctx.Params is read or
// set, so a codec decoding a JPEG part of its file runs it in a TPxPartRead (io/codec.h). Markers
// (may be null) is rebuilt from the APPn and COM segments, the first APP0 left out. Returns the
// rows decoded.
int PxJpegDecode(TPxReadContext& ctx, const TPxJpegReadOptions& Options, TPxJpegReadResult& Result,
                 TPxMarkerList* Markers);

struct TPxJpegWriteOptions {
  TPxJpegColor ColorSpace = pxjYCbCr;
  int Quality = 80;
  int Smooth = 0;
  bool OptimalHuffman = false;
  bool Progressive = false;
  TPxJpegSampling Subsampling = pxjSubHigh;
  TPxJpegDct DCTMethod = pxjISLOW;
  int DpiX = 0, DpiY = 0, DefaultDpiX = 300, DefaultDpiY = 300;
  TPxRowConverter Convert;  // b, g, r to CMYK rows; null: the built-in conversion
  bool DirectCMYK = false;  // a pxCMYK bitmap's bytes go to the library as they stand (TIFF)
};

// Encodes Bitmap (any format; converted to 24-bit first) at the stream's position. Markers (may be
// null) are sorted and written after the library's own headers, APP14 entries left out. A short
// write sets *Progress.Aborting; a library error raises EPxJpegException.
void PxJpegEncode(TStream& Stream, TPxBitmap& Bitmap, const TPxJpegWriteOptions& Options, TPxMarkerList* Markers,
                  TProgressRec& Progress);

// The ICC profile of the APP2 "ICC_PROFILE" segments after the stream's position, pieces joined by
// number; empty when there is none or the pieces do not form one complete profile. Position restored.
std::vector<std::uint8_t> JPEGReadICCProfile(TStream& Stream);

// Replaces the APP2 entries of Markers by the profile cut into pieces of at most 32000 bytes.
void JPEGAddICCMarkers(TPxMarkerList& Markers, const std::uint8_t* Profile, std::int64_t Length);

}  // namespace pav
