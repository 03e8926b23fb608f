#pragma once
// A file mapped read-only into memory for signature searches: the bytes are paged in as a
// search reaches them, never copied into a buffer of the file's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pav {

class TMappedFile {
 public:
  // Maps the file; ok() is false (with error()) when it cannot be opened or mapped. An empty
  // file maps to no bytes and is ok.
  explicit TMappedFile(const std::string& path);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }
  // The first position at or after `from` where `what` starts; npos when there is none.
  std::size_t find(std::string_view what, std::size_t from = 0) const;

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
  std::string error_;
};

}  // namespace pav
