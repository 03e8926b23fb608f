/*
 * Converts lists of action commands to and from the bytes of an actions file, and reads and writes
 * such files. The path functions wrap the two converters and turn failures of the file layer into
 * ActFileError, so callers have one type to catch.
 */
#include "gui/logic/act_file.h"

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav::gui {

namespace fs = std::filesystem;
using platform::TextEncoding;

std::string encode_act(const std::vector<std::string>& commands) {
  // The error names only the text before the first "(" or line break: "Crop(1\n2)" is reported as
  // "Crop".
  for (const std::string& c : commands)
    if (c.find_first_of("\r\n") != std::string::npos)
      throw ActFileError("the action " + std::string(platform::trim_blanks(c.substr(0, c.find_first_of("(\r\n")))) +
                         " holds a line break and cannot be saved");
  return platform::encode_lines(commands, TextEncoding::Utf16LE);
}

std::vector<std::string> decode_act(std::string_view bytes) {
  return platform::split_lines(platform::decode_text(bytes, TextEncoding::Utf16LE));
}

std::vector<std::string> read_act_file(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) throw ActFileError("\"" + path.string() + "\": " + ec.message());
  if (size > kMaxActFileBytes) throw ActFileError("\"" + path.string() + "\": too large for an actions file");
  try {
    return decode_act(platform::read_file_bytes(path));
  } catch (const std::exception& e) {
    throw ActFileError(e.what());
  }
}

void write_act_file(const fs::path& path, const std::vector<std::string>& commands, unsigned mode) {
  // Encoding comes first, so a refused command throws before the file is touched.
  const std::string bytes = encode_act(commands);
  try {
    platform::write_file_atomic(path, bytes, mode);
  } catch (const std::exception& e) {
    throw ActFileError(e.what());
  }
}

}  // namespace pav::gui
