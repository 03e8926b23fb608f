#pragma once
// Camera RAW (read only) through LibRaw's memory interface. The library stays in camera_raw.cpp.
#include <memory>
#include <string>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"

namespace pav {

// True when LibRaw recognises the data from the position on as a camera RAW file; position restored.
bool RAWTryImageStream(TStream& Stream);

void PxRegisterRAWCodec();

// The development a dcraw command line "-W -o 1" plus these options asks for: no automatic
// brightening, sRGB output, LibRaw's own defaults otherwise (gamma, interpolation).
struct TPxRawDevelop {
  bool Bits16 = false;     // -6: 16 bits a channel (px48RGB), else px24RGB
  bool HalfSize = false;   // -h
  int WhiteBalance = 0;    // 1: -a (automatic), 2: -w (the camera's), 0: none
  double Brightness = 1;   // -b
  int Quality = -1;        // -q N; -1: the default interpolation
  int Shot = 0;            // -s N: the picture of a file holding several
};

// One LibRaw context per call, so calls on several threads need no lock. Sizes from the file
// pass the decode size gate before anything is developed. Null with the reason otherwise.
std::unique_ptr<TPxBitmap> PxRawDevelopFile(const std::string& Path, const TPxRawDevelop& Options, std::string* Reason);

// The pictures (shots) the file holds as LibRaw counts them; 0 with the reason when LibRaw does
// not take the file.
int PxRawShotCountOfFile(const std::string& Path, std::string* Reason);

// The camera's embedded preview (LibRaw's thumbnail) decoded; null with the reason when there is
// none that decodes.
std::unique_ptr<TPxBitmap> PxRawEmbeddedPreviewOfFile(const std::string& Path, std::string* Reason);

}  // namespace pav
