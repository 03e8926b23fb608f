/*
 * Grows a heap block with spare room so that adding bytes seldom reallocates; both append methods
 * enlarge the array through SetSize first and then write into the new tail.
 */
#include "imagecore/container/byte_array.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pav {

TPxByteArray::TPxByteArray(std::int32_t InitBlockSize) : fBlockSize(std::max<std::int32_t>(InitBlockSize, 1)) {
  fData.reset(new std::uint8_t[static_cast<std::size_t>(fBlockSize)]);
  fRSize = fBlockSize;
}

void TPxByteArray::SetSize(std::int32_t Value) {
  if (Value < 0) Value = 0;
  const bool grow = Value > fSize;
  if ((grow && Value > fRSize) || (!grow && Value < fRSize - fBlockSize)) {
    // One spare block is added on top: with a block size of 100, growing from 100 to 101 reserves
    // 201 bytes, and later sizes from 101 to 201 keep that block. Reallocating invalidates
    // pointers taken from Data().
    std::int64_t reserve = static_cast<std::int64_t>(Value) + fBlockSize;
    if (reserve > INT32_MAX) throw std::bad_alloc();
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(reserve)]);
    std::memcpy(block.get(), fData.get(), static_cast<std::size_t>(std::min(fSize, Value)));
    fData = std::move(block);
    fRSize = static_cast<std::int32_t>(reserve);
  }
  fSize = Value;
}

void TPxByteArray::AddByte(std::uint8_t b) {
  if (fSize == INT32_MAX) throw std::bad_alloc();
  SetSize(fSize + 1);
  fData[static_cast<std::size_t>(fSize - 1)] = b;
}

std::int32_t TPxByteArray::AppendFromStream(TStream& Stream, std::int32_t Count) {
  if (Count <= 0) return 0;
  const std::int32_t s = fSize;
  if (static_cast<std::int64_t>(s) + Count > INT32_MAX) throw std::bad_alloc();
  SetSize(s + Count);
  const std::int64_t r = std::max<std::int64_t>(0, Stream.Read(fData.get() + s, Count));
  // Gives back the room for bytes that did not arrive; a failed read returns to size s.
  SetSize(s + static_cast<std::int32_t>(r));
  return static_cast<std::int32_t>(r);
}

}  // namespace pav
