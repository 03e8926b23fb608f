#pragma once
// File streams by name, self-deleting temporary files and unique temporary names.
#include <cstdint>
#include <string>

#include "imagecore/container/stream.h"

namespace pav {

constexpr std::uint16_t fmCreate = 0xFF00;     // create or replace, read and write
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenWrite = 0x0001;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;  // $20: the mode of every read

// A file stream opened by name (UTF-8). Mode fmCreate creates; any other opens an existing file with
// the access of its two low bits (3 is refused) and the sharing part in bits 4-7 (above 4 refused).
// Raises EFCreateError / EFOpenError with the full path and the system's reason.
class TPxWideFileStream : public THandleStream {
 public:
  TPxWideFileStream(const std::string& FileName, std::uint16_t Mode);
};

// A new file that nobody else can open and that disappears with the stream: it is created
// exclusively (mode 0600) and unlinked at once. Raises EInOutError "Unable to create <name>".
class TPxTemporaryFileStream : public THandleStream {
 public:
  explicit TPxTemporaryFileStream(const std::string& FileName);
};

// Folder + Prefix + "-" + 8 hex digits + hhmmsszzz + process id + thread id + ".tmp", after a 1 ms
// pause, repeated while such a file exists. Folder must end with "/".
std::string PxUniqueTempFileName(const std::string& Prefix, const std::string& Folder);
// The image core's temporary folder with a trailing "/": DefTempPath, else the process's one temporary
// folder (platform/temp_names.h); throws when there is none.
std::string PxTempFolder();
// A unique "pxtemp" name in that folder; the file is not created.
std::string PxGetTempFileName();
// True for an existing name that is not a folder (links followed).
bool PxFileExists(const std::string& FileName);

}  // namespace pav
