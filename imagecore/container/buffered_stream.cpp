/*
 * Keeps a block of the input or output in memory so that many small reads and writes become few
 * calls on the wrapped stream. The reader tracks an absolute input position plus an index into its
 * buffer; Read refills the buffer when it runs out, while Seek only moves the index or empties the
 * buffer. The writer collects bytes until its buffer is full and hands them on in Flush. Both hold
 * a reference to the wrapped stream, which must outlive them.
 */
#include "imagecore/container/buffered_stream.h"

#include <algorithm>
#include <cstring>

namespace pav {

TPxBufferedReadStream::TPxBufferedReadStream(TStream& InputStream, std::int32_t BufferSize, bool UseRelativePosition)
    : fStream(InputStream), fBufferSize(std::max<std::int32_t>(BufferSize, 1)) {
  const std::int64_t pos = fStream.GetPosition();
  fRelativePosition = UseRelativePosition ? pos : 0;
  fSize = fStream.GetSize();
  // fPosition counts from the start of the input even in relative mode; Seek subtracts
  // fRelativePosition from what it returns.
  fPosition = std::min(pos, fSize);
  fMemory.reset(new std::uint8_t[static_cast<std::size_t>(fBufferSize)]);
  FillBuffer();
}

void TPxBufferedReadStream::FillBuffer() {
  fPositionBuf = 0;
  fBufferValid = 0;
  // A failed seek leaves the buffer marked empty, which Read takes as the end of the data.
  if (fStream.Seek(fPosition, soBeginning) != fPosition) return;
  const std::int64_t want = std::min<std::int64_t>(fBufferSize, fSize - fPosition);
  if (want > 0) fBufferValid = static_cast<std::int32_t>(std::max<std::int64_t>(0, fStream.Read(fMemory.get(), want)));
}

std::int64_t TPxBufferedReadStream::Read(void* Buffer, std::int64_t Count) {
  Count = std::min(Count, fSize - fPosition);
  if (Count <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::int64_t done = 0;
  while (Count > 0) {
    if (fPositionBuf >= fBufferValid) {
      // A read as large as the buffer goes straight into the caller's memory: no copy, and
      // one call to the input instead of one per buffer.
      if (Count >= fBufferSize) {
        // The direct read moves fPosition without filling the buffer, so the old bytes must be
        // given up: Seek would otherwise measure from a wrong buffer start.
        fPositionBuf = fBufferValid = 0;
        if (fStream.Seek(fPosition, soBeginning) != fPosition) break;
        const std::int64_t got = std::max<std::int64_t>(0, fStream.Read(out + done, Count));
        fPosition += got;
        done += got;
        break;
      }
      FillBuffer();
      if (fBufferValid == 0) break;  // the input delivered less than its size: stop, never stale bytes
    }
    const std::int64_t c = std::min<std::int64_t>(Count, fBufferValid - fPositionBuf);
    std::memcpy(out + done, fMemory.get() + fPositionBuf, static_cast<std::size_t>(c));
    fPositionBuf += static_cast<std::int32_t>(c);
    fPosition += c;
    done += c;
    Count -= c;
  }
  return done;
}

std::int64_t TPxBufferedReadStream::Write(const void*, std::int64_t) {
  throw EStreamError("TPxBufferedReadStream cannot write!");
}

std::int64_t TPxBufferedReadStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t target = fPosition;
  if (Origin == soBeginning) target = fRelativePosition + Offset;
  else if (Origin == soCurrent) target = fPosition + Offset;
  else if (Origin == soEnd) target = fSize + Offset;
  // A relative reader shows the input from its origin on: nothing before it is reachable.
  target = std::clamp<std::int64_t>(target, fRelativePosition, fSize);
  // fPosition - fPositionBuf is the input offset of the buffer's first byte, so d is the target's
  // index in the buffer. With fPosition 110 and fPositionBuf 10, a move to 105 gives d = 5 and
  // costs no input call.
  const std::int64_t d = target - fPosition + fPositionBuf;
  if (d >= 0 && d < fBufferValid) {
    fPositionBuf = static_cast<std::int32_t>(d);
    fPosition = target;
  } else if (target != fPosition) {
    // The buffer is filled by the next read, which may not need it at all.
    fPosition = target;
    fPositionBuf = fBufferValid = 0;
  }
  return fPosition - fRelativePosition;
}

TPxBufferedWriteStream::TPxBufferedWriteStream(TStream& OutputStream, std::int32_t BufferSize)
    : fStream(OutputStream), fBufferSize(std::max<std::int32_t>(BufferSize, 1)) {
  fMemory.reset(new std::uint8_t[static_cast<std::size_t>(fBufferSize)]);
}

TPxBufferedWriteStream::~TPxBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
    // Destruction cannot report; callers that must know call Flush() first.
  }
}

std::int64_t TPxBufferedWriteStream::Read(void*, std::int64_t) {
  throw EStreamError("TPxBufferedWriteStream cannot read!");
}

std::int64_t TPxBufferedWriteStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  for (std::int64_t left = Count; left > 0;) {
    const std::int64_t c = std::min<std::int64_t>(left, fBufferSize - fBufferPos);
    std::memcpy(fMemory.get() + fBufferPos, in, static_cast<std::size_t>(c));
    fBufferPos += static_cast<std::int32_t>(c);
    in += c;
    left -= c;
    // Emptying a full buffer at once leaves room for at least one byte on the next pass, so the
    // loop advances.
    if (fBufferPos == fBufferSize) Flush();
  }
  return Count;
}

void TPxBufferedWriteStream::Flush() {
  if (fBufferPos <= 0) return;
  const std::int32_t n = fBufferPos;
  // Cleared before the write, so that after a failure the bytes are dropped and the destructor
  // does not send them again.
  fBufferPos = 0;
  if (fStream.Write(fMemory.get(), n) != n) throw EWriteError("Stream write error");
}

std::int64_t TPxBufferedWriteStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  // The held bytes belong at the current output position and must go out before it moves.
  Flush();
  return fStream.Seek(Offset, Origin);
}

}  // namespace pav
