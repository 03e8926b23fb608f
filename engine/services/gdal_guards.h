#pragma once
// How GDAL opens a stranger's file: by the driver its extension names (a ".mif" never opens as
// a virtual dataset that copies other files), with the virtual drivers skipped and no address
// fetched. Every GDAL open of the engine goes through the GDAL module, which applies these; no
// GDAL program is run on a source.
#include <string>
#include <utility>
#include <vector>

namespace pav {

// The drivers a source may be opened with, by its extension; null for an extension of no GIS
// format named here (then every registered driver, the virtual ones excepted).
const char* const* gdal_drivers_for(const std::string& path);

// GDAL's configuration options of every open: {name, value}.
const std::vector<std::pair<const char*, const char*>>& gdal_guard_options();

}  // namespace pav
