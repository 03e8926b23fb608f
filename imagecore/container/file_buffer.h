#pragma once
// Backing store of images that live in a temporary file: byte ranges are mapped into heap blocks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/pixel_format.h"
#include "imagecore/container/stream.h"

namespace pav {

struct TPxMappedRange {
  std::int64_t InPos = 0;
  std::int64_t InSize = 0;
  std::unique_ptr<std::uint8_t[]> Ptr;
  TPxDataAccess DataAccess = 0;
};

class TPxFileBuffer {
 public:
  TPxFileBuffer() = default;
  ~TPxFileBuffer();
  TPxFileBuffer(const TPxFileBuffer&) = delete;
  TPxFileBuffer& operator=(const TPxFileBuffer&) = delete;

  // A store of InSize bytes: a self-deleting temporary file named from Descriptor when UseDisk,
  // else memory. False (never an exception) when it cannot be had.
  bool AllocateFile(std::int64_t InSize, const std::string& Descriptor, bool UseDisk);
  // A heap block of InSize bytes, filled from the store under pxdRead (bytes the store cannot
  // deliver are zero); written back by UnMap under pxdWrite.
  std::uint8_t* Map(std::int64_t InPos, std::int64_t InSize, TPxDataAccess DataAccess);
  // Writes back (raises EWriteError when the store takes fewer bytes) and frees the block.
  void UnMap(void* ptr);
  // Unmaps newest first, so that the oldest of overlapping writable ranges wins.
  void UnMapAll();
  bool IsAllocated() const { return fSimFile != nullptr; }
  void DeAllocate() noexcept;
  // Copies InSize bytes at InPos into Dest's store at the same offset (both must be allocated).
  void CopyTo(TPxFileBuffer& Dest, std::int64_t InPos, std::int64_t InSize);
  const std::string& FileName() const { return fFileName; }
  TStream* Store() { return fSimFile.get(); }

 private:
  std::unique_ptr<TStream> fSimFile;
  std::string fFileName;
  std::vector<TPxMappedRange> fMapped;
};

}  // namespace pav
