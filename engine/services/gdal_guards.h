#pragma once
// How GDAL opens a stranger's file, in the engine and in GDAL's programs alike: by the driver
// its extension names (a ".mif" never opens as a virtual dataset that copies other files), with
// the virtual drivers skipped and no address fetched.
#include <string>
#include <utility>
#include <vector>

#include "platform/tool_command.h"

namespace pav {

// The drivers a source may be opened with, by its extension; null for an extension of no GIS
// format named here (then every registered driver, the virtual ones excepted).
const char* const* gdal_drivers_for(const std::string& path);

// GDAL's configuration options of every open: {name, value}.
const std::vector<std::pair<const char*, const char*>>& gdal_guard_options();

// A command of a GDAL program ("ogr2ogr.exe") that reads `source`: the guard options as
// "--config" arguments and in its environment, and "-if" for each driver of the source.
platform::ToolCommand gdal_program_command(const std::string& program, const std::string& source);

}  // namespace pav
