#pragma once
// Allocators behind image pixels and checked size arithmetic.
#include <cstddef>
#include <cstdint>

namespace pav {

// A zero-filled block from the system allocator, or null.
void* PxGlobalAllocZero(std::size_t Size);
// Releases a block of PxGlobalAllocZero and clears the variable. Blocks of 8 MiB and more are
// kept for the next large allocation of about their size (zeroed again when it is handed out).
void PxGlobalFreeAndNil(void*& p);
// Gives every kept block back to the system.
void PxReleaseKeptBlocks();
// Heap below 1 MiB, else zero-filled system memory; the block remembers its source. Null on failure.
void* PxAutoAlloc(std::int64_t Size);
void PxAutoFree(void*& p);
// A heap block, or null instead of an out-of-memory error.
void PxTryGetMem(void*& p, std::int64_t Size);
// Physical memory in bytes: available when Available, else installed (0 when unknown).
std::int64_t PxGetPhysicalMemory(bool Available);

// a * b and a + b in 64 bits; false on overflow or a negative operand.
inline bool PxCheckedMul(std::int64_t a, std::int64_t b, std::int64_t& out) {
  return a >= 0 && b >= 0 && !__builtin_mul_overflow(a, b, &out);
}
inline bool PxCheckedAdd(std::int64_t a, std::int64_t b, std::int64_t& out) {
  return a >= 0 && b >= 0 && !__builtin_add_overflow(a, b, &out);
}

}  // namespace pav
