#pragma once
// Content detection: the format id of image data from its first bytes.
#include <string>

#include "imagecore/container/stream.h"

namespace pav {

// The format id of the data at the stream's position, or 0; the position is unchanged. Never
// raises. Codec tests come from the codec slots (codec.h) in a fixed order.
int DetectFormatOfStream(TStream& Stream);
// The file's id, reconciled with its extension: with Strict, content and extension must agree
// (icon and cursor data take the extension's id); without, the content wins except that
// TIFF-structured data named as camera RAW is RAW. 0 for a missing or unreadable file.
int DetectFormatOfFile(const std::string& FileName, bool Strict);
// The same over a stream already open on that file (the position is unchanged).
int DetectFormatOfFileStream(TStream& Stream, const std::string& FileName, bool Strict);
// "RIFF" and, 4 bytes on, "AVI ".
bool AVITryImageStream(TStream& Stream);
// Position (from the stream's position) of the first FF D8 FF within the first 150 positions, or -1.
int JPEGFindImageStart(TStream& Stream);

}  // namespace pav
