#pragma once
// Rewriting the metadata of an existing JPEG without re-encoding it: the stream is copied segment
// by segment, a new IPTC (APP13) or EXIF (APP1) segment goes in place of the old one, and every
// other byte, the compressed image included, is copied unchanged.
#include "imagecore/container/pixel_format.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/jpeg_markers.h"

namespace pav {

class TPxIOParams;

// From the input's position to its end. The new APP13 replaces the first APP13 (keeping that
// block's other Photoshop resources), or follows an initial run of APP0-APP12 segments, or goes
// before the first quantisation table, whichever comes first; later APP13 segments are dropped.
// False when the stream holds an invalid marker (the output is then incomplete) or no place was met.
bool JPEGInjectIPTC(TStream& Input, TStream& Output, const TPxIPTCInfoList& IPTC, TProgressRec& Progress);

// The new EXIF block follows the first APP0, or replaces (or follows) the first APP1; later EXIF
// APP1 segments are dropped, other APP1 segments stay. False without APP0 and APP1 (nothing
// written) or on an invalid marker.
bool JPEGInjectEXIF(TStream& Input, TStream& Output, TPxIOParams& IOParams, TProgressRec& Progress);

// Puts the EXIF block of IOParams into page pageIndex of the TIFF read from Input (its tags of the
// EXIF part replaced, the image's own tags kept) and writes the whole TIFF to Output. False when
// the input is no TIFF or has no such page (nothing written).
bool TIFFInjectEXIF(TStream& Input, TStream& Output, TPxIOParams& IOParams, int pageIndex);

}  // namespace pav
