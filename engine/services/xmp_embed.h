#pragma once
// An XMP packet put into a finished TIFF or PNG file in-process: what the metadata tool
// does when it copies a document's XMP into a rendered page, without starting it for each page
// file.
#include <string>

namespace pav {

// Adds `packet` to `file` (TIFF: tag 700 of the first page; PNG: an "XML:com.adobe.xmp" iTXt
// chunk before the image data). The file is replaced only when the whole new file was written.
// False, the file untouched, for any other format, a file that already holds XMP, or a file
// that does not parse: the caller then leaves the copy to the metadata tool.
bool embed_xmp_packet(const std::string& file, const std::string& packet);

}  // namespace pav
