#pragma once
// TPxGlobalSettings: the one process-wide object holding the defaults the codecs, the hub and the
// image operations share, and the format registry. Reached through GlobalSettingsInstance().
//
// Values the image container reads itself (grey weights, temporary-file threshold, temporary
// folder, relative streams, core count) live in PxCoreSettings(); the fields here of the same
// name are references to them, so both views always agree.
//
// Threads: the object is created and the registry filled by PxInitialize() on the start-up thread,
// before workers exist. EnableCMS is read through PxEnableCMS(), which honours a per-thread
// override (TPxCMSScope), so a worker that switches colour management for its own job never
// changes what another worker's load or save sees.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/io/lzw_coders.h"
#include "imagecore/container/core_settings.h"

namespace pav {

// The most bytes one image may take when Workers images are in flight on a machine of
// MachineBytes of memory (0: ask the system): each conversion step may hold about three copies
// of its image, so a third of each worker's share, never less than 256 MiB.
std::int64_t PxImageMemoryCap(std::uint64_t MachineBytes, int Workers);
// Narrows (or widens) MaxImageBytes for Workers images decoded side by side.
void PxSetImageWorkers(int Workers);

class TPxFileFormatInfo;

class TPxGlobalSettings {
 public:
  TPxGlobalSettings();
  ~TPxGlobalSettings();
  TPxGlobalSettings(const TPxGlobalSettings&) = delete;
  TPxGlobalSettings& operator=(const TPxGlobalSettings&) = delete;

  // Frees the instance; the next GlobalSettingsInstance() builds a fresh one with the defaults
  // (and without registry rows or coders, which only ImageIOInitialization installs).
  static void DestroySingletonInstance();

  // ---- shared with the image container (references into PxCoreSettings()) ----
  int& RedToGrayCoef;
  int& GreenToGrayCoef;
  int& BlueToGrayCoef;
  std::int64_t& DefMinFileSize;
  bool& AutoLocateOnDisk;
  bool& AutoFragmentBitmap;
  std::string& DefTempPath;
  bool& UseDefaultFileExists;
  bool& UseRelativeStreams;
  std::atomic<int>& DefaultCoresCount;
  int& DefaultDPIX;
  int& DefaultDPIY;
  int& DefaultResampleFilter;
  int& ColorReductionAlgorithm;
  int& ColorReductionQuality;

  // ---- codec and hub defaults ----
  int DefaultPreviewsZoomFilter = 9;
  int PanZoomQualityFilter = 0;
  int MaxImageEMFSize = 8000;
  bool UseCMYKProfile = true;
  // Process default of colour management with ICC profiles; read it through PxEnableCMS().
  std::atomic<bool> EnableCMS{false};
  int ObjectsTIFFTag = 40101;
  bool MMX = true;
  int SystemDPIX = 96;
  int SystemDPIY = 96;
  int SystemColors = 24;
  bool IsRemoteSession = false;
  bool UnicodeOS = true;
  std::string PreviewAdditionalMultipageExts = "mpg,mpeg,wmv,avi";

  // Size gate every codec calls before it allocates an image (PxCheckImageSize, codec.h): a
  // share of this machine's memory, narrowed by PxSetImageWorkers when several images are
  // decoded at once.
  std::int64_t MaxImageSide = std::int64_t(1) << 24;
  std::int64_t MaxImageBytes = PxImageMemoryCap(0, 1);

  // ---- coders (installed by ImageIOInitialization) ----
  TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC = nullptr;
  TGIFLZWCompFunc DefGIF_LZWCOMPFUNC = nullptr;
  TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC = nullptr;
  TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC = nullptr;

  // ---- format registry rows, in priority order (registry.h operates on it) ----
  std::unique_ptr<std::vector<std::unique_ptr<TPxFileFormatInfo>>> FileFormats;
};

// The process's instance, created with the defaults on first use (no lock: see above).
TPxGlobalSettings& GlobalSettingsInstance();

// Colour management as the calling thread sees it: its TPxCMSScope override, else the process value.
bool PxEnableCMS();

// Switches colour management for the calling thread only, for the scope's lifetime.
class TPxCMSScope {
 public:
  explicit TPxCMSScope(bool Enable);
  ~TPxCMSScope();
  TPxCMSScope(const TPxCMSScope&) = delete;
  TPxCMSScope& operator=(const TPxCMSScope&) = delete;

 private:
  int fPrevious;
};

// Unit start-up and shut-down of image I/O, run by PxInitialize / PxFinalize: the LZW coders,
// the built-in registry and the codecs' slots (codec.h).
void ImageIOInitialization();
void ImageIOFinalization();

}  // namespace pav
