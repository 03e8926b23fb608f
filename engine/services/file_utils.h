#pragma once
// Small file rewrites and look-ups used around the outside tools.
#include <filesystem>
#include <string>
#include <string_view>

namespace pav {

namespace fs = std::filesystem;

// True for an existing regular file (a link to one counts); false for empty names and errors.
bool exists_file(const std::string& p);
// Removes the file, ignoring errors and empty names.
void remove_quiet(const std::string& p);
// Copies the file over the target; true when the target exists afterwards and nothing failed.
bool copy_file_over(const std::string& from, const std::string& to);
// Removes its file when it goes: the temporary files of a tool run never outlive the call,
// whatever path the call leaves by.
class ScopedFile {
 public:
  explicit ScopedFile(std::string path) : path_(std::move(path)) {}
  ~ScopedFile() { remove_quiet(path_); }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  const std::string& path() const { return path_; }
  operator const std::string&() const { return path_; }

 private:
  std::string path_;
};

// A folder of its own for one call (a fresh temporary name unless one is given), created at once
// and removed with its content when the object goes.
class ScopedFolder {
 public:
  ScopedFolder();
  explicit ScopedFolder(std::string path);
  ~ScopedFolder();
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const std::string& path() const { return path_; }
  operator const std::string&() const { return path_; }
  // A name inside the folder.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
};

// folder + name when nothing (not even a dangling link) stands there, else the first free
// "stem (n).ext"; folder ends with "/".
std::string free_name_in(const std::string& folder, const std::string& name);

// Copies source to target in blocks of 1000 bytes; in the first block only, the first
// occurrence of find (ASCII and Latin-1 letters compared without case, byte for byte)
// is replaced. An occurrence crossing the first 1000 bytes is not found.
// Throws std::runtime_error on read or write errors, after removing the partial target.
void replace_in_file_head(const fs::path& source, const fs::path& target, std::string_view find,
                          std::string_view replacement);

// Copies a text file without its first line when that line is empty or starts with a
// form feed (12). The source is read by its byte-order mark (else CP1252), the target is
// written in CP1252 with CR LF line ends. 0 when the target exists afterwards, else 1.
int strip_first_formfeed_line(const fs::path& source, const fs::path& target);

// In every line of the list file, replaces the first occurrence of the old path's file name
// (case-sensitive) by the new path's file name; saved in the encoding it was read with
// (UTF-16LE/BE or UTF-8 by their byte-order mark, else CP1252), CR LF line ends, and
// with the list's own permissions.
// Errors are ignored.
void replace_file_name_in_text(const fs::path& list, const fs::path& old_path, const fs::path& new_path);

// The first line whose lower-case text holds the lower-case key and a ":": the trimmed
// text after its first ":". Empty when there is none or the file cannot be read.
std::string read_tag_value(const fs::path& path, std::string_view key);

// Each line of 2 or more characters read two characters at a time (a final odd one is
// ignored) as hexadecimal bytes; a pair that is not hexadecimal writes 128.
// Throws std::runtime_error when the files cannot be read or written.
void hex_text_to_file(const fs::path& text_path, const fs::path& target);

// True when the first line of the text file holds more than 2 "."; false on any error.
bool is_text_dc2(const fs::path& path);

// The file URL of a path made absolute ("file:///..."), every byte but letters, digits and
// "/-_.~" written as %XX, so no character of a name can end or change the address.
std::string file_url(const std::string& path);
// A web address rather than a file path ("http://", "https://", "ftp://", "www.").
bool is_url(const std::string& name);

}  // namespace pav
