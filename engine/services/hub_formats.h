#pragma once
// What the image hub reads and writes, asked of the format registry: the row of a name's
// extension and whether this build holds a codec for it. Routing by format asks here instead of
// keeping its own lists of extensions.
#include <string>
#include <string_view>

namespace pav {

// The registry's format id of an extension ("png", ".PNG"); 0 when no row lists it.
int hub_format_of_ext(std::string_view ext);
// The same for a file name's own extension.
int hub_format_of_file(std::string_view path);
// The hub reads (writes) the format: its row says so and its codec is part of this build.
bool hub_reads(int id);
bool hub_writes(int id);
// A raster format the hub writes (not a document or layer container such as PDF or PostScript,
// which have writers of their own).
bool hub_writes_raster(int id);
// The plain rasters, which the hub reads straight from the source page by page and whose header
// tells size and depth: TIFF, GIF, JPEG, PCX, BMP, ICO, PNG, TGA and PNM.
bool is_plain_raster(int id);
// A name whose extension is that of a plain raster the hub reads.
bool names_plain_raster(std::string_view path);

}  // namespace pav
