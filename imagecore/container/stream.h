#pragma once
// The stream base every image file goes through, with the handle, memory and view streams.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pav {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The file beneath a stream as it stands now: a file changed in any way (written, truncated,
// replaced) no longer compares equal, so structures learnt from a file may be kept under it.
struct TPxFileIdentity {
  std::uint64_t Device = 0, Inode = 0;
  std::int64_t Size = 0, ModifiedNs = 0;
  bool operator==(const TPxFileIdentity&) const = default;
};

class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes delivered (fewer at the end of the data, 0 for Count <= 0).
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  // Bytes taken; fewer means the medium refused the rest.
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(std::int64_t NewSize);
  virtual std::int64_t GetSize();
  // False for streams that are not a file, or whose position 0 is not the file's.
  virtual bool GetFileIdentity(TPxFileIdentity&) { return false; }
  // Up to Count bytes at Pos (fewer at the end of the data) without moving the stream, callable
  // from several threads at once; -1 when the stream cannot read that way. Count 0 asks only
  // whether it can.
  virtual std::int64_t ReadAt(std::int64_t, void*, std::int64_t) { return -1; }

  std::int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }
  // Exactly Count bytes or EReadError / EWriteError.
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
};

// A stream over an operating-system file descriptor; owns it when `owned`.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int fd, bool owned = false) : FHandle(fd), fOwned(owned) {}
  ~THandleStream() override;
  THandleStream(const THandleStream&) = delete;
  THandleStream& operator=(const THandleStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override;
  bool GetFileIdentity(TPxFileIdentity& Id) override;
  std::int64_t ReadAt(std::int64_t Pos, void* Buffer, std::int64_t Count) override;
  int Handle() const { return FHandle; }

 protected:
  THandleStream() = default;
  int FHandle = -1;
  bool fOwned = true;
};

// A growable stream over memory it owns.
class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(fData.size()); }
  std::uint8_t* Memory() { return fData.data(); }
  const std::vector<std::uint8_t>& Data() const { return fData; }

 private:
  std::vector<std::uint8_t> fData;
  std::int64_t fPos = 0;
};

// A read-only view of a block the caller owns: writes store nothing, SetSize does nothing.
class TPxMemStream : public TStream {
 public:
  TPxMemStream(const void* Ptr, std::int64_t Size) : fPtr(static_cast<const std::uint8_t*>(Ptr)), fSize(Size) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t) override {}
  std::int64_t GetSize() override { return fSize; }

 private:
  const std::uint8_t* fPtr;
  std::int64_t fSize;
  std::int64_t fPos = 0;
};

// Copies Count bytes from Source's position (0: the whole source from its start); returns the count.
std::int64_t PxCopyStream(TStream& Dest, TStream& Source, std::int64_t Count);
// Writes Count bytes; sets *Aborting when the stream takes fewer.
void PxSafeStreamWrite(TStream& Stream, bool* Aborting, const void* Buffer, std::int64_t Count);
// Writes the text and CR LF.
void PxWriteLine(TStream& Stream, const std::string& Text);

}  // namespace pav
