#include "imagecore/container/startup.h"

#include <cmath>
#include <mutex>

#include "imagecore/container/core_settings.h"

namespace pav {

namespace {
struct UnitHooks {
  void (*init)() = nullptr;
  void (*fini)() = nullptr;
};
UnitHooks g_hooks[kPxCoreUnitCount];
std::mutex g_lock;  // guards the count and both sequences
int g_count = 0;
std::int32_t g_cosine[256];

void run(void (*f)()) {
  if (f) f();
}

void PxUtilsInitialize() {
  PxCoreSettings().Reset();
  PxBuildCosineTable();
}
}  // namespace

void PxSetCoreUnitHooks(TPxCoreUnit unit, void (*init)(), void (*fini)()) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_hooks[unit] = UnitHooks{init, fini};
}

void PxInitialize() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_count == 0) {
    // A step that raises leaves the count unchanged, so the next call tries everything again.
    PxUtilsInitialize();
    run(g_hooks[pxuImageIO].init);
    run(g_hooks[pxuImageProc].init);
    run(g_hooks[pxuCCITT].init);
  }
  ++g_count;
}

void PxFinalize() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_count == 0) return;
  if (--g_count == 0) {
    run(g_hooks[pxuCCITT].fini);
    run(g_hooks[pxuImageProc].fini);
    run(g_hooks[pxuImageIO].fini);
    run(g_hooks[pxuJ2000].fini);
    PxCoreSettings().Reset();  // settings changed before the tear-down are gone
  }
}

int PxInitializeCount() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_count;
}

void PxBuildCosineTable() {
  for (int i = 0; i < 256; ++i)
    g_cosine[i] = static_cast<std::int32_t>(std::nearbyint(64.0 - 64.0 * std::cos(M_PI * i / 255.0)));
}

const std::int32_t* PxCosineTable() { return g_cosine; }

}  // namespace pav
