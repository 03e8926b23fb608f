/*
 * Owns one descriptor and closes it on destruction; a negative value means there is nothing to
 * close.
 */
#pragma once
// A file descriptor closed with its scope.
#include <unistd.h>

namespace pav::platform {

struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int f) : fd(f) {}
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // The source drops to -1, so its destructor cannot close the descriptor now owned here.
  UniqueFd(UniqueFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
};

}  // namespace pav::platform
