/*
 * Manages a temporary file through one descriptor, one name and one sticky error. The constructor
 * opens it, write() and copy_from() append, and commit() flushes, closes and renames; after a
 * failure these calls hand back the stored error. abandon() is the single cleanup path, shared by
 * the destructor, move assignment and a failed commit. Of the two free functions, one wraps this
 * sequence and throws on an error, while the other writes straight to a newly created final name
 * and removes it if the writing fails.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pav::platform {

namespace {

// Reads errno, so it has to come before any other call that could change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Keeps the slash: "/a/b.txt" gives "/a/", and a bare name gives an empty string, meaning the
// current folder. Sharing the target's folder also lets rename() work, as it cannot cross file
// systems.
std::string folder_of(const std::string& path) {
  const std::size_t p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// ".qvp" and ten random letters or digits: short, hidden, and not guessable in advance.
std::string random_name() {
  // Exactly 32 characters, so the low five bits of a byte choose one evenly: 35 & 31 is 3, the
  // letter d.
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  unsigned char bytes[10] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy source: the clock still makes a name the exclusive create can check.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long v = static_cast<unsigned long long>(ts.tv_nsec) ^ (static_cast<unsigned long long>(::getpid()) << 32);
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(v);
      v = v * 6364136223846793005ull + 1442695040888963407ull;
    }
  }
  std::string n = ".qvp";
  for (unsigned char b : bytes) n += kAlphabet[b & 31];
  return n;
}

}  // namespace

AtomicFile::AtomicFile(std::string final_path, unsigned mode) : final_(std::move(final_path)) {
  const std::string folder = folder_of(final_);
  for (int attempt = 0; attempt < 32; ++attempt) {
    const std::string name = folder + random_name();
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd_ >= 0) {
      temp_ = name;
      return;
    }
    // Only a name already taken is worth another try with a new one.
    if (errno != EEXIST) break;
  }
  error_ = last_error();
}

AtomicFile::~AtomicFile() { abandon(); }

// The source is left with no descriptor, no name and committed set, so its destructor neither
// closes nor unlinks what now belongs here.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : final_(std::move(other.final_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      committed_(std::exchange(other.committed_, true)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is dropped first, or its descriptor and temporary name would leak.
    abandon();
    final_ = std::move(other.final_);
    temp_ = std::exchange(other.temp_, {});
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    committed_ = std::exchange(other.committed_, true);
  }
  return *this;
}

std::error_code AtomicFile::write(const void* data, std::size_t size) {
  if (error_) return error_;
  if (fd_ < 0) return error_ = std::make_error_code(std::errc::bad_file_descriptor);
  const char* p = static_cast<const char*>(data);
  // write() may take only part of the buffer, so the loop goes on from where it stopped. Being
  // interrupted is not an error.
  while (size > 0) {
    const ssize_t w = ::write(fd_, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return error_ = last_error();
    if (w == 0) return error_ = std::make_error_code(std::errc::no_space_on_device);
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return {};
}

std::error_code AtomicFile::copy_from(const std::string& source) {
  if (error_) return error_;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return error_ = last_error();
  std::vector<char> buf(1 << 18);
  for (;;) {
    const ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error_ = last_error();
      break;
    }
    // write() has already stored its error in error_, so leaving the loop is enough; at the end of
    // the source error_ is still clear.
    if (r == 0 || write(buf.data(), static_cast<std::size_t>(r))) break;
  }
  ::close(in);
  return error_;
}

// The rename comes last, so the final name never refers to data whose flush or close failed.
std::error_code AtomicFile::commit() {
  if (error_) return error_;
  if (fd_ < 0) return error_ = std::make_error_code(std::errc::bad_file_descriptor);
  // Space is only sure once the data is out: a full disk may answer the flush, not the write.
  if (::fsync(fd_) != 0 && errno != EINVAL) error_ = last_error();
  // The descriptor is closed even after a failed flush, and the first error is the one kept.
  if (::close(fd_) != 0 && !error_) error_ = last_error();
  // Cleared whatever close() answered, so that abandon() cannot close the number a second time.
  fd_ = -1;
  if (!error_ && ::rename(temp_.c_str(), final_.c_str()) != 0) error_ = last_error();
  if (error_) {
    abandon();
    return error_;
  }
  committed_ = true;
  temp_.clear();
  return {};
}

// Can be called repeatedly: descriptor and name are cleared, so a second call finds nothing to do.
// After a commit the name is empty as well.
void AtomicFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void write_file_atomic(const std::filesystem::path& path, std::string_view data, unsigned mode) {
  AtomicFile f(path.has_parent_path() ? path.string() : "./" + path.string(), mode);
  std::error_code ec = f.error();
  if (!ec) ec = f.write(data.data(), data.size());
  if (!ec) ec = f.commit();
  // Leaving by the exception destroys f, which removes a temporary file still there.
  if (ec) throw std::runtime_error("\"" + path.string() + "\": cannot write: " + ec.message());
}

void write_new_private_file(const std::filesystem::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("\"" + path.string() + "\": cannot create: " + last_error().message());
  std::error_code ec;
  for (std::size_t done = 0; done < data.size() && !ec;) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ec = n < 0 ? last_error() : std::make_error_code(std::errc::no_space_on_device);
    else done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !ec) ec = last_error();
  // The exclusive create proved the file to be this call's own, so removing it destroys nobody
  // else's data.
  if (ec) {
    ::unlink(path.c_str());
    throw std::runtime_error("\"" + path.string() + "\": cannot write: " + ec.message());
  }
}

}  // namespace pav::platform
