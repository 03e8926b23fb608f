/*
 * Opens files by name on POSIX handles and builds the names and folder for temporary files.
 * PxGetTempFileName joins PxTempFolder and PxUniqueTempFileName, which yields only a name;
 * TPxTemporaryFileStream is what creates a file. Failures in the constructors are raised as
 * exceptions, while PxFileExists answers false.
 */
#include "imagecore/container/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "imagecore/container/core_settings.h"
#include "platform/temp_names.h"

namespace pav {

namespace {
std::string full_path(const std::string& name) {
  // With an error code nothing is thrown here, so the caller's own error is raised, if need be
  // with the name as given.
  std::error_code ec;
  auto p = std::filesystem::absolute(name, ec);
  return ec ? name : p.string();
}
}  // namespace

TPxWideFileStream::TPxWideFileStream(const std::string& FileName, std::uint16_t Mode) {
  if (Mode == fmCreate) {
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError("Cannot create file \"" + full_path(FileName) + "\". " + std::strerror(errno));
    return;
  }
  // fmOpenRead with fmShareDenyWrite is 0x20: access 0, sharing 2. The sharing part is only
  // checked for its range.
  const int access = Mode & 3;
  const int sharing = (Mode & 0xF0) >> 4;
  if (access == 3 || sharing > 4)
    throw EFOpenError("Cannot open file \"" + full_path(FileName) + "\". " + std::strerror(EINVAL));
  const int flags = access == 0 ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR);
  FHandle = ::open(FileName.c_str(), flags | O_CLOEXEC);
  if (FHandle >= 0) {
    struct stat st;
    // A folder can be opened read-only without an error, so it has to be detected afterwards.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      // Set after close, which may change errno; the handle of -1 then leads to the throw below.
      errno = EISDIR;
    }
  }
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + full_path(FileName) + "\". " + std::strerror(errno));
}

TPxTemporaryFileStream::TPxTemporaryFileStream(const std::string& FileName) {
  // O_EXCL makes the call fail if the name exists, even as a link, so the file is always a new
  // one.
  FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (FHandle < 0) throw EInOutError("Unable to create " + FileName);
  ::unlink(FileName.c_str());  // gone from the folder now; the data lives until the handle closes
}

std::string PxUniqueTempFileName(const std::string& Prefix, const std::string& Folder) {
  // One generator per thread, so no lock is needed.
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> dist(0, 2147483646u);
  std::string name;
  do {
    // The pause moves the millisecond stamp on between two names made by the same thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "-%08X%02d%02d%02d%03d%ld%ld.tmp", dist(rng), tm.tm_hour, tm.tm_min, tm.tm_sec, ms,
                  static_cast<long>(::getpid()), static_cast<long>(::syscall(SYS_gettid)));
    name = Folder + Prefix + buf;
  } while (PxFileExists(name));
  // The name was free when tested, but nothing reserves it; the exclusive create settles who gets
  // it.
  return name;
}

std::string PxTempFolder() {
  // The process's one temporary folder, the job's own private one when it made one: every
  // layer writes there, and none decides anew (a refused shared folder stays refused).
  std::string folder = PxCoreSettings().DefTempPath;
  if (folder.empty()) folder = platform::engine_temp_folder();
  if (folder.empty()) throw std::runtime_error("no temporary folder can be used");
  // back() needs a non-empty string, which the throw above ensures.
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string PxGetTempFileName() { return PxUniqueTempFileName("pxtemp", PxTempFolder()); }

bool PxFileExists(const std::string& FileName) {
  if (PxCoreSettings().UseDefaultFileExists) {
    std::error_code ec;
    return std::filesystem::exists(FileName, ec) && !std::filesystem::is_directory(FileName, ec);
  }
  struct stat st;
  // stat follows links, and any failure counts as not existing.
  return ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace pav
