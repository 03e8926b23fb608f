#include "imagecore/container/memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "imagecore/container/thread_pool.h"
#include "platform/sysinfo.h"

namespace pav {

namespace {
// PxAutoAlloc keeps its source tag in a header that keeps the result 16-byte aligned.
constexpr std::size_t kAutoHeader = 16;
constexpr std::int64_t kHeapLimit = 1048576;

// Freed pixel blocks of 1 MiB and more are kept for the next large image. The steps of a
// conversion free one image and make the next of about its size, and the pages of a document
// follow each other at one size: a kept block is already mapped, where a fresh one costs an
// unmap (a TLB flush on every core) and a page fault per page. (The C heap maps blocks of this
// size afresh each time: its threshold rises only to the size of the last block freed.) A slot
// for each of several workers' pages. Plain data with no destructor, so images freed during
// exit still find it.
constexpr std::size_t kKeptMin = std::size_t(1) << 20;
constexpr int kKeptSlots = 8;
struct TKeptBlock {
  void* p;
  std::size_t size;
};
struct TKeptBlocks {
  std::mutex lock;
  TKeptBlock slot[kKeptSlots];
  int count;
};
constinit TKeptBlocks gKept{};

// Requests from this size on are large images: their misses give back every kept block.
constexpr std::size_t kKeptLarge = std::size_t(8) << 20;

// A kept block of at least Size bytes and at most half as big again, or null. On a miss the
// kept blocks go back to the system, so keeping never adds to the peak memory of a job; a
// request under 8 MiB gives back only the blocks under 8 MiB, so that the row buffers and
// small pages between two large images do not cost the large block its reuse.
void* take_kept(std::size_t Size) {
  TKeptBlock freed[kKeptSlots];
  int nFreed = 0;
  void* found = nullptr;
  {
    std::lock_guard<std::mutex> g(gKept.lock);
    int best = -1;
    for (int i = 0; i < gKept.count; ++i) {
      const std::size_t s = gKept.slot[i].size;
      if (s >= Size && s - Size <= Size / 2 && (best < 0 || s < gKept.slot[best].size)) best = i;
    }
    if (best >= 0) {
      found = gKept.slot[best].p;
      gKept.slot[best] = gKept.slot[--gKept.count];
    } else {
      int kept = 0;
      for (int i = 0; i < gKept.count; ++i) {
        if (Size >= kKeptLarge || gKept.slot[i].size < kKeptLarge) freed[nFreed++] = gKept.slot[i];
        else gKept.slot[kept++] = gKept.slot[i];
      }
      gKept.count = kept;
    }
  }
  for (int i = 0; i < nFreed; ++i) std::free(freed[i].p);
  return found;
}

// Keeps a large block instead of freeing it; false when it is not kept.
bool keep_block(void* p) {
  const std::size_t size = malloc_usable_size(p);
  if (size < kKeptMin) return false;
  void* oldest = nullptr;
  {
    std::lock_guard<std::mutex> g(gKept.lock);
    if (gKept.count == kKeptSlots) {
      oldest = gKept.slot[0].p;
      for (int i = 1; i < kKeptSlots; ++i) gKept.slot[i - 1] = gKept.slot[i];
      --gKept.count;
    }
    gKept.slot[gKept.count++] = {p, size};
  }
  std::free(oldest);
  return true;
}

// Blocks from this size on are faulted in (or cleared) by every core at once. A fresh block is
// cleared by the kernel page by page on first touch, under a lock of the 2 MiB range it lies
// in: the threads that fill an image row band by row band queue for the same few ranges, and
// on a virtual machine each first touch of a page also waits for the host. Ranges of their own
// per thread let the cores clear side by side.
constexpr std::size_t kSpreadMin = std::size_t(4) << 20;
constexpr std::size_t kSpreadChunk = std::size_t(2) << 20;

// Zeroes [p, p + Size) on the band workers. `fresh`: the block is untouched zeroed memory, so
// one written zero per 4 KiB page is enough to fault it in.
void spread_zero(void* p, std::size_t Size, bool fresh) {
  auto* b = static_cast<unsigned char*>(p);
  const std::size_t lead = (kSpreadChunk - reinterpret_cast<std::uintptr_t>(b) % kSpreadChunk) % kSpreadChunk;
  const std::size_t head = std::min(lead, Size);
  const int chunks = static_cast<int>((Size - head + kSpreadChunk - 1) / kSpreadChunk);
  auto clear = [fresh](unsigned char* from, std::size_t n) {
    if (!fresh) return static_cast<void>(std::memset(from, 0, n));
    constexpr std::size_t kPage = 4096;
    for (std::size_t i = 0; i < n; i += kPage) from[i] = 0;
    if (n) from[n - 1] = 0;
  };
  clear(b, head);
  PxRunItems(chunks, PxGetCoresCount(), [&](int k, int) {
    const std::size_t at = head + std::size_t(k) * kSpreadChunk;
    clear(b + at, std::min(kSpreadChunk, Size - at));
  });
}

void* alloc_zero(std::size_t Size) {
  if (Size >= kKeptMin) {
    if (void* p = take_kept(Size)) {
      if (Size >= kSpreadMin) spread_zero(p, Size, false);
      else std::memset(p, 0, Size);
      return p;
    }
  }
  void* p = std::calloc(Size ? Size : 1, 1);
  if (p && Size >= kSpreadMin) {
    // Large images are written whole soon after they are made: 2 MiB pages mean a fault per
    // 512 pages.
    platform::advise_large_pages(p, Size);
    spread_zero(p, Size, true);
  }
  return p;
}

void free_block(void* p) {
  if (p && !keep_block(p)) std::free(p);
}

}  // namespace

void* PxGlobalAllocZero(std::size_t Size) { return alloc_zero(Size); }

void PxGlobalFreeAndNil(void*& p) {
  free_block(p);
  p = nullptr;
}

void PxReleaseKeptBlocks() {
  TKeptBlock freed[kKeptSlots];
  int n = 0;
  {
    std::lock_guard<std::mutex> g(gKept.lock);
    for (int i = 0; i < gKept.count; ++i) freed[n++] = gKept.slot[i];
    gKept.count = 0;
  }
  for (int i = 0; i < n; ++i) std::free(freed[i].p);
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
    block = static_cast<unsigned char*>(alloc_zero(total));
    tag = 1;
  }
  if (!block) return nullptr;
  block[0] = tag;
  return block + kAutoHeader;
}

void PxAutoFree(void*& p) {
  if (!p) return;
  // Both sources are the C heap here; the tag stays for the contract and for debugging.
  free_block(static_cast<unsigned char*>(p) - kAutoHeader);
  p = nullptr;
}

void PxTryGetMem(void*& p, std::int64_t Size) {
  p = (Size < 0) ? nullptr : std::malloc(static_cast<std::size_t>(Size ? Size : 1));
}

std::int64_t PxGetPhysicalMemory(bool Available) {
  return static_cast<std::int64_t>(Available ? platform::available_memory() : platform::total_memory());
}

}  // namespace pav
