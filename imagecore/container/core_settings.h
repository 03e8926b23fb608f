#pragma once
// The process-wide settings the image container reads. The I/O layer's TPxGlobalSettings
// keeps these in this one object (PxCoreSettings()), so that the container never depends on it.
#include <atomic>
#include <cstdint>
#include <climits>
#include <string>

#include "imagecore/container/pixel_format.h"

namespace pav {

struct TPxCoreSettings {
  // Grey weights in percent, read at every grey computation.
  int RedToGrayCoef = 21;
  int GreenToGrayCoef = 71;
  int BlueToGrayCoef = 8;
  // Pixel size in bytes above which images go to a temporary file; -1: physical memory / 1.1.
  std::int64_t DefMinFileSize = -1;
  bool AutoLocateOnDisk = true;    // images without memory go to a temporary file
  bool AutoFragmentBitmap = true;  // images without one memory block try row fragments
  // Largest single pixel block (or fragment) the image storage asks for; lowered to exercise
  // the fragment and temporary-file fall-backs without exhausting memory.
  std::int64_t MaxPixelBlock = INT64_MAX;
  std::string DefTempPath;         // temporary folder; empty: the per-user temporary folder
  bool UseDefaultFileExists = false;
  bool UseRelativeStreams = false;
  std::atomic<int> DefaultCoresCount{-1};  // -1 until PxGetCoresCount has counted

  // Colour-managed CMYK transforms the I/O layer may install; null means the plain formulas.
  TRGB (*CMYKToRGBHook)(std::uint32_t cmyk) = nullptr;
  std::uint32_t (*RGBToCMYKHook)(std::uint32_t rgb) = nullptr;

  // Defaults the image algorithms read (the I/O layer shows them as TPxGlobalSettings fields of
  // the same name). They outlive start-up and shut-down: Reset leaves them alone.
  int DefaultDPIX = 300;
  int DefaultDPIY = 300;
  // TResampleFilter values: 9 = rfFastLinear; the engine sets 8 = rfLinear when a job starts.
  int DefaultResampleFilter = 9;
  int ColorReductionAlgorithm = -1;  // -1 automatic, 0 NeuQuant, 1 median cut
  int ColorReductionQuality = -1;    // -1 automatic, else 0..100

  void Reset();
};

// The one process-wide instance (created with defaults, reset by PxInitialize).
TPxCoreSettings& PxCoreSettings();

}  // namespace pav
