#pragma once
// An output file written under a temporary name beside its target and renamed over the target
// only once the writer succeeded; dropped uncommitted, it leaves nothing behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "imagecore/container/stream.h"

namespace pav {

class TPxPendingFile {
 public:
  explicit TPxPendingFile(const std::string& Target) : fTarget(Target) {
    const std::filesystem::path t(Target);
    const auto dir = t.parent_path().empty() ? std::filesystem::path(".") : t.parent_path();
    std::string tmpl = (dir / ("." + t.filename().string() + ".qvpXXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + Target + "\". " + std::strerror(errno));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    fName = tmpl;
    fStream = std::make_unique<THandleStream>(fd, true);
  }
  ~TPxPendingFile() {
    fStream.reset();
    if (!fCommitted) ::unlink(fName.c_str());
  }
  TPxPendingFile(const TPxPendingFile&) = delete;
  TPxPendingFile& operator=(const TPxPendingFile&) = delete;
  TStream& Stream() { return *fStream; }
  const std::string& Target() const { return fTarget; }
  // False with errno when the rename failed (the temporary file is then removed).
  bool Commit() {
    fStream.reset();
    fCommitted = ::rename(fName.c_str(), fTarget.c_str()) == 0;
    return fCommitted;
  }

 private:
  std::string fTarget, fName;
  std::unique_ptr<THandleStream> fStream;
  bool fCommitted = false;
};

}  // namespace pav
