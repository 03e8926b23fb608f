#pragma once
// DWF 6 packages: the 12 bytes "(DWF V06.00)" followed by a ZIP archive of a manifest, a global
// descriptor and one section per sheet. Sheets are merged and raster pages pulled out in
// memory: nothing of a package is unpacked to disk, and every part name, count and size is
// checked before it is used.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pav {

inline constexpr std::string_view kDwfHeader = "(DWF V06.00)";

// The parts of a package by name ("/" separated, as stored); nullopt for a file that is not a
// DWF 6 package, a part name that is absolute or climbs out ("..", "/etc/x"), a link, or
// counts and sizes beyond the caps.
using DwfParts = std::map<std::string, std::string>;
std::optional<DwfParts> read_dwf_parts(const std::string& file);
// The package bytes of the parts: header and ZIP; nullopt when the archive cannot be made.
std::optional<std::string> dwf_package_bytes(const DwfParts& parts);

// n 1: the sheet DWF copied over the destination; n >= 2: the sheet's section added to the
// destination as "Sheet n". 0 when the sheet was added; 1 when not, the destination then
// left as it was.
int dwf_append_sheet(const std::string& destination, const std::string& sheet, int n);

// Every ".w2d" part of the package, in the order of the part names, adds the TIFF it holds as
// the next page of the TIFF (the first page makes it). 0 when the TIFF exists afterwards, else 1.
int dwf_raster_pages(const std::string& dwf, const std::string& tiff);

}  // namespace pav
