#pragma once
// An XMP packet put into a finished TIFF, PNG or JPEG file in-process: what the metadata tool
// does when it copies a document's XMP into a rendered page, without starting it for each page
// file.
#include <string>

namespace pav {

// Adds `packet` to `file` (TIFF: tag 700 of the first page; PNG: an "XML:com.adobe.xmp" iTXt
// chunk before the image data; JPEG: an XMP APP1 segment after the JFIF and EXIF segments). The
// file is replaced only when the whole new file was written. False, the file untouched, for any
// other format, a file that already holds XMP, a packet the format cannot hold in one piece, or
// a file that does not parse.
bool embed_xmp_packet(const std::string& file, const std::string& packet);

}  // namespace pav
