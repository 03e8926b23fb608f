/*
 * Moves bytes between memory, file handles and streams. The handle classes loop over partial
 * system calls and report a short count on failure, and ReadBuffer and WriteBuffer turn such a
 * count into an exception. PxCopyStream and PxWriteLine build on those two, so they raise on a
 * short transfer, while PxSafeStreamWrite records it in a flag. Position is state kept by each
 * stream, and the size query of the base class moves it temporarily.
 */
#include "imagecore/container/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace pav {

// Streams that can change size override this; the rest refuse.
void TStream::SetSize(std::int64_t) { throw EStreamError("Stream size cannot be changed"); }

// Measures by seeking to the end, so the old position must be read first and restored last.
std::int64_t TStream::GetSize() {
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// A count of zero or less does nothing. When the exception is raised, part of the data may already
// have been consumed.
void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

THandleStream::~THandleStream() {
  if (fOwned && FHandle >= 0) ::close(FHandle);
}

std::int64_t THandleStream::Read(void* Buffer, std::int64_t Count) {
  std::int64_t done = 0;
  auto* p = static_cast<char*>(Buffer);
  while (done < Count) {
    // Requests are capped at 1 GiB, and the loop collects partial results. End of data and errors
    // both end it, so the caller sees just a smaller count.
    const ssize_t n = ::read(FHandle, p + done, static_cast<std::size_t>(std::min<std::int64_t>(Count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Reads at a given offset without moving the stream position. An error after some bytes returns
// those bytes, an error before the first returns -1. The loop body runs once even for Count 0, so
// a handle without positions is still detected.
std::int64_t THandleStream::ReadAt(std::int64_t Pos, void* Buffer, std::int64_t Count) {
  if (Pos < 0 || Count < 0) return -1;
  auto* p = static_cast<char*>(Buffer);
  std::int64_t done = 0;
  do {
    const ssize_t n = ::pread(FHandle, p + done, static_cast<std::size_t>(std::min<std::int64_t>(Count - done, 1 << 30)),
                              static_cast<off_t>(Pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -1;  // a pipe or a socket: no positions
    if (n == 0) break;
    done += n;
  } while (done < Count);
  return done;
}

std::int64_t THandleStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t done = 0;
  auto* p = static_cast<const char*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::write(FHandle, p + done, static_cast<std::size_t>(std::min<std::int64_t>(Count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    // An error or a write of zero bytes ends the loop with the count so far.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t THandleStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

void THandleStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EWriteError(std::string("Stream size cannot be set: ") + std::strerror(errno));
}

std::int64_t THandleStream::GetSize() {
  struct stat st{};
  // Regular files answer in one call; pipes and devices by seeking.
  if (::fstat(FHandle, &st) == 0 && S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
  return TStream::GetSize();
}

// Two handles on the same unmodified regular file yield equal values. For other kinds of handle
// the result is false and Id stays untouched.
bool THandleStream::GetFileIdentity(TPxFileIdentity& Id) {
  struct stat st{};
  if (::fstat(FHandle, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Id.Device = static_cast<std::uint64_t>(st.st_dev);
  Id.Inode = static_cast<std::uint64_t>(st.st_ino);
  Id.Size = static_cast<std::int64_t>(st.st_size);
  Id.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const std::int64_t size = GetSize();
  // Seek may leave the position past the end, so this test also keeps size - fPos positive.
  if (Count <= 0 || fPos >= size) return 0;
  const std::int64_t n = std::min(Count, size - fPos);
  std::memcpy(Buffer, fData.data() + fPos, static_cast<std::size_t>(n));
  fPos += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  std::int64_t end;
  // Overflow of the end position is refused like lack of memory: 0 is returned, with data and
  // position unchanged.
  if (__builtin_add_overflow(fPos, Count, &end)) return 0;
  if (end > GetSize()) {
    try {
      fData.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  std::memcpy(fData.data() + fPos, Buffer, static_cast<std::size_t>(Count));
  fPos = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  const std::int64_t base = Origin == soBeginning ? 0 : (Origin == soCurrent ? fPos : GetSize());
  // A target before the start becomes 0, while one past the end is kept; a later Write there grows
  // the data.
  fPos = std::max<std::int64_t>(0, base + Offset);
  return fPos;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  fData.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, NewSize)));  // bad_alloc passes
  // Shrinking below the position pulls it back to the new end.
  fPos = std::min(fPos, NewSize);
}

// Reads from the block at fPtr, with fSize as its fixed end.
std::int64_t TPxMemStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0 || fPos >= fSize) return 0;
  const std::int64_t n = std::min(Count, fSize - fPos);
  std::memcpy(Buffer, fPtr + fPos, static_cast<std::size_t>(n));
  fPos += n;
  return n;
}

std::int64_t TPxMemStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  const std::int64_t base = Origin == soBeginning ? 0 : (Origin == soCurrent ? fPos : fSize);
  fPos = std::max<std::int64_t>(0, base + Offset);
  return fPos;
}

// Count 0 means the whole source from its start; another count copies from the current position.
// Returns the number of bytes copied.
std::int64_t PxCopyStream(TStream& Dest, TStream& Source, std::int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  // Compression streams of the I/O layer cannot tell their size and report -1 here.
  const std::int64_t size = Source.GetSize();
  // At position 80 of 100, a request for 50 becomes 20. With an unknown size the count stands, and
  // a short source then raises in ReadBuffer; Count 0 has become -1 by now and copies nothing.
  if (size >= 0) Count = std::max<std::int64_t>(0, std::min(Count, size - Source.GetPosition()));
  if (Count <= 0) return 0;
  // One buffer serves all rounds: 400000 bytes travel as 196607, 196607 and 6786.
  const std::int64_t chunk = std::min<std::int64_t>(Count, 196607);
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[static_cast<std::size_t>(chunk)]);
  for (std::int64_t left = Count; left > 0;) {
    const std::int64_t n = std::min(left, chunk);
    Source.ReadBuffer(buf.get(), n);
    Dest.WriteBuffer(buf.get(), n);
    left -= n;
  }
  return Count;
}

// A short write sets the flag and nothing here clears it, so one flag can cover a series of
// writes. A null Aborting drops the result.
void PxSafeStreamWrite(TStream& Stream, bool* Aborting, const void* Buffer, std::int64_t Count) {
  if (Stream.Write(Buffer, Count) != std::max<std::int64_t>(Count, 0) && Aborting) *Aborting = true;
}

void PxWriteLine(TStream& Stream, const std::string& Text) {
  Stream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  Stream.WriteBuffer("\r\n", 2);
}

}  // namespace pav
