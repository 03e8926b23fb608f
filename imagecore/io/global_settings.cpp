/*
 * Creates the shared settings on first use, sizes the memory limit for images, and answers per
 * thread whether colour management is on. A static initialiser hands the start-up and shut-down
 * functions to the core. Start-up creates the settings before the codecs and registry rows are
 * installed, and shut-down removes the rows before the codecs.
 */
#include "imagecore/io/global_settings.h"

#include <algorithm>

#include "imagecore/container/startup.h"
#include "platform/sysinfo.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/registry.h"

namespace pav {

namespace {
std::unique_ptr<TPxGlobalSettings> g_instance;
// -1: no override on this thread, else 0 / 1.
thread_local int t_cms_override = -1;

// Hooks image I/O into PxInitialize / PxFinalize. This file is linked whenever anything reads
// the settings, so the hooks are always in place before the core starts.
const bool g_hooked = [] {
  PxSetCoreUnitHooks(pxuImageIO, &ImageIOInitialization, &ImageIOFinalization);
  return true;
}();
}  // namespace

TPxGlobalSettings::TPxGlobalSettings()
    : RedToGrayCoef(PxCoreSettings().RedToGrayCoef),
      GreenToGrayCoef(PxCoreSettings().GreenToGrayCoef),
      BlueToGrayCoef(PxCoreSettings().BlueToGrayCoef),
      DefMinFileSize(PxCoreSettings().DefMinFileSize),
      AutoLocateOnDisk(PxCoreSettings().AutoLocateOnDisk),
      AutoFragmentBitmap(PxCoreSettings().AutoFragmentBitmap),
      DefTempPath(PxCoreSettings().DefTempPath),
      UseDefaultFileExists(PxCoreSettings().UseDefaultFileExists),
      UseRelativeStreams(PxCoreSettings().UseRelativeStreams),
      DefaultCoresCount(PxCoreSettings().DefaultCoresCount),
      DefaultDPIX(PxCoreSettings().DefaultDPIX),
      DefaultDPIY(PxCoreSettings().DefaultDPIY),
      DefaultResampleFilter(PxCoreSettings().DefaultResampleFilter),
      ColorReductionAlgorithm(PxCoreSettings().ColorReductionAlgorithm),
      ColorReductionQuality(PxCoreSettings().ColorReductionQuality) {
  (void)g_hooked;
}

TPxGlobalSettings::~TPxGlobalSettings() = default;

// With 16 GiB and 4 workers the cap is 16 / 3 / 4, about 1.33 GiB; with 2 GiB it would be about
// 170 MiB and is raised to 256. If the system reports no size, 4 GiB is assumed, and a worker
// count below 1 counts as 1.
std::int64_t PxImageMemoryCap(std::uint64_t MachineBytes, int Workers) {
  if (MachineBytes == 0) MachineBytes = platform::total_memory();
  if (MachineBytes == 0) MachineBytes = std::uint64_t(4) << 30;
  const std::int64_t share = static_cast<std::int64_t>(MachineBytes / 3 / static_cast<std::uint64_t>(std::max(Workers, 1)));
  return std::max<std::int64_t>(share, std::int64_t(256) << 20);
}

// Computed afresh from the machine's memory, so repeated calls do not add up and a call with 1
// restores the default.
void PxSetImageWorkers(int Workers) { GlobalSettingsInstance().MaxImageBytes = PxImageMemoryCap(0, Workers); }

// References obtained earlier from GlobalSettingsInstance() dangle after this.
void TPxGlobalSettings::DestroySingletonInstance() { g_instance.reset(); }

TPxGlobalSettings& GlobalSettingsInstance() {
  if (!g_instance) g_instance = std::make_unique<TPxGlobalSettings>();
  return *g_instance;
}

bool PxEnableCMS() {
  if (t_cms_override >= 0) return t_cms_override != 0;
  // Relaxed order is enough because the flag is read by itself and publishes no other data.
  return GlobalSettingsInstance().EnableCMS.load(std::memory_order_relaxed);
}

// Saving the previous override lets scopes nest: the inner one hands back the outer one's value,
// or -1 for none. A scope must end on the thread that began it, since the override is
// thread-local.
TPxCMSScope::TPxCMSScope(bool Enable) : fPrevious(t_cms_override) { t_cms_override = Enable ? 1 : 0; }
TPxCMSScope::~TPxCMSScope() { t_cms_override = fPrevious; }

void ImageIOInitialization() {
  GlobalSettingsInstance();
  PxInstallCodecs();
  RegistryAddBuiltInFormats();
}

void ImageIOFinalization() {
  RegistryFree();
  PxClearCodecs();
}

}  // namespace pav
