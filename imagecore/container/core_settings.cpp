/*
 * Puts the container's shared settings back to their start values and hands out the one instance
 * that holds them.
 */
#include "imagecore/container/core_settings.h"

namespace pav {

void TPxCoreSettings::Reset() {
  RedToGrayCoef = 21;
  GreenToGrayCoef = 71;
  BlueToGrayCoef = 8;
  DefMinFileSize = -1;
  AutoLocateOnDisk = true;
  AutoFragmentBitmap = true;
  MaxPixelBlock = INT64_MAX;
  DefTempPath.clear();
  UseDefaultFileExists = false;
  UseRelativeStreams = false;
  DefaultCoresCount.store(-1);
  CMYKToRGBHook = nullptr;
  RGBToCMYKHook = nullptr;
}

TPxCoreSettings& PxCoreSettings() {
  // Built on the first call, which the language makes thread-safe.
  static TPxCoreSettings settings;
  return settings;
}

}  // namespace pav
