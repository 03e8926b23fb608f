#pragma once
// Read-ahead and write-behind buffers between a codec and its file stream.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "imagecore/container/stream.h"

namespace pav {

// Read-only. Positions count from the input position at creation when UseRelativePosition,
// else from 0. Reads past the end return fewer bytes; seeks are clamped to the input.
class TPxBufferedReadStream : public TStream {
 public:
  TPxBufferedReadStream(TStream& InputStream, std::int32_t BufferSize, bool UseRelativePosition);
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void*, std::int64_t) override;  // raises
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return fSize - fRelativePosition; }
  bool GetFileIdentity(TPxFileIdentity& Id) override { return fRelativePosition == 0 && fStream.GetFileIdentity(Id); }
  std::int64_t ReadAt(std::int64_t Pos, void* Buffer, std::int64_t Count) override {
    if (Pos < 0) return -1;
    const std::int64_t n = fStream.ReadAt(Pos + fRelativePosition, Buffer, Count);
    return n < 0 ? n : std::min(n, std::max<std::int64_t>(0, GetSize() - Pos));
  }

 private:
  void FillBuffer();
  TStream& fStream;
  std::int32_t fBufferSize;
  std::unique_ptr<std::uint8_t[]> fMemory;
  std::int64_t fPosition = 0;
  std::int32_t fPositionBuf = 0;
  std::int32_t fBufferValid = 0;  // bytes the last fill really delivered
  std::int64_t fSize = 0;
  std::int64_t fRelativePosition = 0;
};

// Write-only. Flushed by Seek, Flush and destruction; a short write of the output stream raises
// EWriteError from Write, Seek and Flush (destruction cannot report it: call Flush first).
class TPxBufferedWriteStream : public TStream {
 public:
  TPxBufferedWriteStream(TStream& OutputStream, std::int32_t BufferSize);
  ~TPxBufferedWriteStream() override;
  std::int64_t Read(void*, std::int64_t) override;  // raises
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void Flush();

 private:
  TStream& fStream;
  std::unique_ptr<std::uint8_t[]> fMemory;
  std::int32_t fBufferSize;
  std::int32_t fBufferPos = 0;
};

}  // namespace pav
