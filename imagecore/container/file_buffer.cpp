/*
 * Lends out ranges of a file or memory store as heap blocks. Map reads a range and records it in
 * fMapped; UnMap finds it again by address and writes it back if it was mapped for writing. Until
 * then the store does not show the changes, so CopyTo unmaps everything first.
 */
#include "imagecore/container/file_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imagecore/container/file_stream.h"

namespace pav {

TPxFileBuffer::~TPxFileBuffer() { DeAllocate(); }

bool TPxFileBuffer::AllocateFile(std::int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  DeAllocate();
  if (InSize < 0) return false;
  try {
    fFileName = PxUniqueTempFileName(Descriptor, PxTempFolder());
    if (UseDisk)
      fSimFile = std::make_unique<TPxTemporaryFileStream>(fFileName);
    else
      fSimFile = std::make_unique<TMemoryStream>();
    fSimFile->SetSize(InSize);
    return true;
  } catch (...) {
    return false;  // the store stays until the next DeAllocate
  }
}

std::uint8_t* TPxFileBuffer::Map(std::int64_t InPos, std::int64_t InSize, TPxDataAccess DataAccess) {
  TPxMappedRange r;
  r.InPos = InPos;
  r.InSize = InSize;
  r.DataAccess = DataAccess;
  r.Ptr.reset(new std::uint8_t[static_cast<std::size_t>(std::max<std::int64_t>(InSize, 1))]);
  std::int64_t got = 0;
  // Without pxdRead the block is all zeros, so a write-only caller must fill the whole range or
  // UnMap stores zeros over the rest.
  if (fSimFile && (DataAccess & pxdRead) && fSimFile->Seek(InPos, soBeginning) == InPos)
    got = std::max<std::int64_t>(0, fSimFile->Read(r.Ptr.get(), InSize));
  // Never hand out what the heap block held before: the unread tail is zero.
  if (got < InSize) std::memset(r.Ptr.get() + got, 0, static_cast<std::size_t>(InSize - got));
  // Taken before r is moved; the heap block itself stays put when fMapped grows.
  std::uint8_t* p = r.Ptr.get();
  fMapped.push_back(std::move(r));
  return p;
}

void TPxFileBuffer::UnMap(void* ptr) {
  auto it = std::find_if(fMapped.begin(), fMapped.end(), [ptr](const TPxMappedRange& r) { return r.Ptr.get() == ptr; });
  if (it == fMapped.end()) return;
  TPxMappedRange r = std::move(*it);
  // Leaves the list before the write, so a failing write is not retried by UnMapAll and the block
  // is freed either way.
  fMapped.erase(it);
  if (fSimFile && (r.DataAccess & pxdWrite)) {
    if (fSimFile->Seek(r.InPos, soBeginning) != r.InPos) throw EWriteError("Temporary file seek error");
    fSimFile->WriteBuffer(r.Ptr.get(), r.InSize);
  }
}

void TPxFileBuffer::UnMapAll() {
  while (!fMapped.empty()) UnMap(fMapped.back().Ptr.get());
}

void TPxFileBuffer::DeAllocate() noexcept {
  if (fSimFile) {
    try {
      UnMapAll();
    } catch (...) {
      // The store is being thrown away: a failed write-back loses nothing that is kept.
    }
    // A throw stops UnMapAll at the failing range; those still listed are dropped unwritten.
    fMapped.clear();
    fSimFile.reset();
  }
  fMapped.clear();
  // The temporary file was unlinked when it was created, so no name is left to delete.
  fFileName.clear();
}

void TPxFileBuffer::CopyTo(TPxFileBuffer& Dest, std::int64_t InPos, std::int64_t InSize) {
  if (!IsAllocated() || !Dest.IsAllocated() || InSize <= 0) return;
  UnMapAll();
  // Dest's pending ranges must go out now, or a later UnMap could overwrite the copied bytes.
  Dest.UnMapAll();
  fSimFile->SetPosition(InPos);
  Dest.fSimFile->SetPosition(InPos);
  // At most 1 MiB at a time: 2.5 MiB goes as 1, 1 and 0.5.
  const std::int64_t chunk = std::min<std::int64_t>(InSize, 1048576);
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[static_cast<std::size_t>(chunk)]);
  for (std::int64_t left = InSize; left > 0;) {
    const std::int64_t n = std::min(left, chunk);
    fSimFile->ReadBuffer(buf.get(), n);
    Dest.fSimFile->WriteBuffer(buf.get(), n);
    left -= n;
  }
}

}  // namespace pav
