/*
 * Maps a regular file in the constructor and searches its bytes in place. File errors are kept as
 * text with ok_ left false, so callers check ok() first. The mapping lasts until the destructor,
 * and pointers or views into it must not outlive the object.
 */
#include "engine/services/mapped_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pav {

TMappedFile::TMappedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = "the file cannot be opened (" + std::error_code(errno, std::generic_category()).message() + ")";
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error_ = "the file cannot be read";
    return;
  }
  size_ = std::size_t(st.st_size);
  // mmap refuses a length of zero, so an empty file keeps a null data_.
  if (size_ > 0) {
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      size_ = 0;
      error_ = "the file cannot be mapped (" + std::error_code(errno, std::generic_category()).message() + ")";
      return;
    }
    ::madvise(p, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(p);
  }
  ::close(fd);
  // The mapping stays valid after its descriptor is closed.
  ok_ = true;
}

TMappedFile::~TMappedFile() {
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::size_t TMappedFile::find(std::string_view what, std::size_t from) const {
  // Testing `from` first keeps the subtraction from wrapping.
  if (what.empty() || from >= size_ || what.size() > size_ - from) return std::string_view::npos;
  const void* hit = ::memmem(data_ + from, size_ - from, what.data(), what.size());
  return hit ? std::size_t(static_cast<const std::uint8_t*>(hit) - data_) : std::string_view::npos;
}

}  // namespace pav
