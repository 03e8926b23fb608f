#include "imagecore/container/memory.h"

#include <cstdlib>
#include <new>

#include "platform/sysinfo.h"

namespace pav {

namespace {
// PxAutoAlloc keeps its source tag in a header that keeps the result 16-byte aligned.
constexpr std::size_t kAutoHeader = 16;
constexpr std::int64_t kHeapLimit = 1048576;
}  // namespace

void* PxGlobalAllocZero(std::size_t Size) { return std::calloc(Size ? Size : 1, 1); }

void PxGlobalFreeAndNil(void*& p) {
  std::free(p);
  p = nullptr;
}

void* PxAutoAlloc(std::int64_t Size) {
  if (Size < 0 || static_cast<std::uint64_t>(Size) > SIZE_MAX - kAutoHeader) return nullptr;
  const std::size_t total = static_cast<std::size_t>(Size) + kAutoHeader;
  unsigned char* block = nullptr;
  unsigned char tag = 1;
  if (Size < kHeapLimit) {
    block = static_cast<unsigned char*>(std::malloc(total));
    tag = 0;
  }
  if (!block) {
    block = static_cast<unsigned char*>(PxGlobalAllocZero(total));
    tag = 1;
  }
  if (!block) return nullptr;
  block[0] = tag;
  return block + kAutoHeader;
}

void PxAutoFree(void*& p) {
  if (!p) return;
  // Both sources are the C heap here; the tag stays for the contract and for debugging.
  std::free(static_cast<unsigned char*>(p) - kAutoHeader);
  p = nullptr;
}

void PxTryGetMem(void*& p, std::int64_t Size) {
  p = (Size < 0) ? nullptr : std::malloc(static_cast<std::size_t>(Size ? Size : 1));
}

std::int64_t PxGetPhysicalMemory(bool Available) {
  return static_cast<std::int64_t>(Available ? platform::available_memory() : platform::total_memory());
}

}  // namespace pav
