#pragma once
// The raster converter (ImageMagick's convert, "convert.exe" in the tool table). ImageMagick never guesses a format from content here: every input carries
// an explicit coder prefix taken from its extension ("tiff:/tmp/qvp1.tif"), and so does every
// output, so a crafted file cannot reach a coder the caller did not ask for.
#include <string>
#include <string_view>
#include <vector>

#include "engine/services/tool_runner.h"

namespace pav {

// The ImageMagick coder for a file extension ("tif" -> "TIFF"); empty for an extension this
// system never hands to the converter. Frame picks such as "[1]" are kept after the path.
std::string magick_coder_for(std::string_view path);
// "<CODER>:<path>[frame]"; empty when the extension has no coder.
std::string magick_file_arg(const std::string& path, int frame = -1);

// convert [before...] <coder:input> [after...] <coder:output>. False (and no command) when the
// input or output has no coder.
bool magick_command(const std::string& input, const std::string& output, const std::vector<std::string>& before,
                    const std::vector<std::string>& after, ToolCommand& cmd, int input_frame = -1);
// Builds and runs it; true when the output exists and is not empty afterwards.
bool run_magick(const std::string& input, const std::string& output, const std::vector<std::string>& before = {},
                const std::vector<std::string>& after = {}, int input_frame = -1);

}  // namespace pav
