#pragma once
// Replacing a file without ever writing through a link or leaving it half written. The new file
// is made beside the final name under a short random name (created exclusively, never through a
// link, so a long final name still fits the 255-byte limit), filled, then renamed over the
// final name: a link planted at the final name is replaced, never followed, and the old file
// stays until the new one is complete.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pav::platform {

// One temporary file beside a final name. commit() renames it over the final name; a file
// that was not committed is removed when the object goes.
class AtomicFile {
 public:
  // Creates the temporary file in the folder of `final_path` (which must exist) with `mode`,
  // subject to the umask. On failure ok() is false and error() says why.
  explicit AtomicFile(std::string final_path, unsigned mode = 0666);
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return !error_; }
  const std::error_code& error() const { return error_; }
  // The open descriptor of the temporary file (-1 once committed or abandoned). Writing through
  // it is safe in any folder; opening temp_path() again is safe only in a private folder.
  int fd() const { return fd_; }
  const std::string& temp_path() const { return temp_; }
  const std::string& final_path() const { return final_; }

  // Appends bytes; a short write (full disk) is an error. Errors stick: later calls do nothing.
  std::error_code write(const void* data, std::size_t size);
  // Appends the whole content of the file `source`.
  std::error_code copy_from(const std::string& source);
  // Flushes and closes the file (a failed flush or close is a failed write) and renames it over
  // the final name.
  std::error_code commit();
  // Removes the temporary file; the final name is untouched.
  void abandon();

 private:
  std::string final_, temp_;
  int fd_ = -1;
  std::error_code error_;
  bool committed_ = false;
};

// Writes `data` through an AtomicFile. On failure `path` is untouched and std::runtime_error
// names the file and the reason. Use mode 0600 for anything that can hold a password.
void write_file_atomic(const std::filesystem::path& path, std::string_view data, unsigned mode = 0644);

// Creates `path` as a new file, mode 0600: never an existing file, never through a link; then
// writes `data`. Throws std::runtime_error naming the file and the reason.
void write_new_private_file(const std::filesystem::path& path, std::string_view data);

}  // namespace pav::platform
