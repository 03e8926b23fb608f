#pragma once
// Editing actions files (".act"): one action command per line, UTF-16 LE with the mark FF FE,
// CR LF after every line. Read with or without a mark (UTF-8 with its mark too), any line break.
// default2.act, a job's action list and the copies kept with menu items all use it.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pav::gui {

// A file that cannot be read or written, or a command that cannot be a line; the message names
// the file or the action.
class ActFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Larger files are refused before they are read.
inline constexpr std::uintmax_t kMaxActFileBytes = 16u << 20;

// The file bytes of the commands. A command holding CR or LF would become two lines: refused.
std::string encode_act(const std::vector<std::string>& commands);
// The lines of file bytes (blank and comment lines included; readers skip them).
std::vector<std::string> decode_act(std::string_view bytes);

std::vector<std::string> read_act_file(const std::filesystem::path& path);
// Written under a temporary name and renamed: on failure the old file stays as it was.
void write_act_file(const std::filesystem::path& path, const std::vector<std::string>& commands,
                    unsigned mode = 0644);

}  // namespace pav::gui
