#pragma once
// The round trip of the tool actions: the working image saved to a temporary file, an outside
// program run on it, its output loaded back. Programs come from the utl folder of the running
// program (the action's app_path), then from the PATH.
#include <string>
#include <string_view>

#include "engine/services/tool_runner.h"
#include "imagecore/container/bitmap.h"

namespace pav {

// The program for a tool name ("convert.exe"), searched in app_path's utl folder and, unless
// `utl_only`, on the PATH; empty with the reason in `why` when it is not there.
std::string action_tool(const std::string& app_path, std::string_view name, bool utl_only, std::string* why);
// Writes the image where a tool reads it (format by the extension); false when nothing was written.
bool save_for_tool(TPxBitmap& image, const std::string& path, int bits_per_sample = 0, int samples = 0);
// Loads a tool's output into the image; false (image unchanged) when the file is not there.
bool load_from_tool(TPxBitmap& image, const std::string& path);

}  // namespace pav
