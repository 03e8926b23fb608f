#pragma once
// A growable byte buffer that reserves room in fixed steps.
#include <cstdint>
#include <memory>

#include "imagecore/container/stream.h"

namespace pav {

class TPxByteArray {
 public:
  explicit TPxByteArray(std::int32_t InitBlockSize);
  std::int32_t GetSize() const { return fSize; }
  // Grows or shrinks keeping the common content; reallocates only past the reservation or when
  // the size falls more than BlockSize below it. Raises std::bad_alloc (the old block stays).
  void SetSize(std::int32_t Value);
  std::int32_t GetBlockSize() const { return fBlockSize; }
  void SetBlockSize(std::int32_t v) { fBlockSize = v > 0 ? v : 1; }
  std::int32_t Reserved() const { return fRSize; }
  void AddByte(std::uint8_t b);
  // Appends up to Count bytes read from Stream; returns the number that arrived.
  std::int32_t AppendFromStream(TStream& Stream, std::int32_t Count);
  std::uint8_t* Data() { return fData.get(); }

 private:
  std::int32_t fSize = 0;
  std::int32_t fRSize = 0;
  std::int32_t fBlockSize;
  std::unique_ptr<std::uint8_t[]> fData;
};

}  // namespace pav
