/*
 * Builds and runs ImageMagick command lines in which both files carry a coder prefix. run_magick
 * lets magick_command assemble the arguments, and that takes each prefixed name from
 * magick_file_arg; an empty name stops the chain before a process starts.
 */
#include "engine/writers/raster_converter.h"

#include "engine/services/text_utils.h"
#include "formats/tool_coders.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pav {

std::string magick_coder_for(std::string_view path) {
  const std::string e = own_extension(path);
  // The size test covers both no extension and a lone dot, so substr(1) has a character left to
  // look up.
  return e.size() > 1 ? std::string(formats::magick_write_coder(e.substr(1))) : std::string();
}

std::string magick_file_arg(const std::string& path, int frame) {
  std::string coder = magick_coder_for(path);
  if (coder.empty()) return {};
  std::string a = coder + ":" + path;
  // Frame 0 is a real pick, giving "[0]"; a negative frame adds nothing.
  if (frame >= 0) a += "[" + std::to_string(frame) + "]";
  return a;
}

bool magick_command(const std::string& input, const std::string& output, const std::vector<std::string>& before,
                    const std::vector<std::string>& after, ToolCommand& cmd, int input_frame) {
  const std::string in = magick_file_arg(input, input_frame);
  const std::string out = magick_file_arg(output);
  // Checked before cmd is assigned, so a refusal leaves the caller's command as it was.
  if (in.empty() || out.empty()) return false;
  cmd = ToolCommand("convert.exe");
  for (const auto& a : before) cmd.arg(a);
  cmd.arg(in);
  for (const auto& a : after) cmd.arg(a);
  cmd.arg(out);
  return true;
}

bool run_magick(const std::string& input, const std::string& output, const std::vector<std::string>& before,
                const std::vector<std::string>& after, int input_frame) {
  ToolCommand cmd;
  if (!magick_command(input, output, before, after, cmd, input_frame)) return false;
  run_and_wait(cmd, kHidden);
  std::error_code ec;
  return std::filesystem::is_regular_file(output, ec) && std::filesystem::file_size(output, ec) > 0;
}

}  // namespace pav
