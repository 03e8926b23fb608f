#pragma once
// JPEG lossless decoder: the predictive process with Huffman coding (SOF3 frames), 2 to 16 bits,
// 1 to 4 components, as DICOM stores grey and RGB images. libjpeg 6b cannot decode these, so the
// decoder is our own. It reads a memory buffer and never past it; a bad table, a bad code or data
// that end early fail with a reason.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "imagecore/container/pixel_format.h"

namespace pav {

// The frame and its first scan.
struct TPxLosslessJpegInfo {
  int Width = 0, Height = 0;
  int Components = 0;      // 1 to 4
  int Precision = 0;       // P, 2 to 16 bits a sample
  int Predictor = 0;       // selection value 1 to 7
  int PointTransform = 0;  // Pt: the low bits the encoder dropped
  int RestartInterval = 0; // in samples of every scan component (MCUs), 0 = none
  int Scans = 0;           // scans decoded (after PxLosslessJpegDecode)
};

// Where the samples go. Rows are asked for top first, each once a scan; a row holds Width
// pixels of Components samples, 1 byte a sample when Precision <= 8, else 2 (native order).
struct TPxLosslessJpegTarget {
  std::function<std::uint8_t*(int Row)> Row;
  int Order[4] = {0, 1, 2, 3};       // position of frame component c within a pixel
  TProgressRec* Progress = nullptr;  // reported as the coded data are consumed; abort stops
};

// Reads the markers up to the first scan header; false with a reason when they are damaged, the
// frame is not a lossless one, or it cannot hold as many samples as the data could code.
bool PxLosslessJpegReadInfo(const std::uint8_t* Data, std::size_t Size, TPxLosslessJpegInfo& Info,
                            std::string& Error);
// Decodes every scan into Target. Samples come out shifted left by the point transform.
bool PxLosslessJpegDecode(const std::uint8_t* Data, std::size_t Size, const TPxLosslessJpegTarget& Target,
                          TPxLosslessJpegInfo& Info, std::string& Error);

}  // namespace pav
