#pragma once
// Canon CRW files: a 14-byte header (byte order "II"/"MM", a 32-bit header length, "HEAPCCDR")
// followed by a heap of records that runs to the end of the file. A heap's last four bytes give
// the position of its record table (a 16-bit count, then 10-byte records: type, size, offset, all
// relative to the heap). Some records are heaps themselves.
//
// Every position and size from the file is checked against the file's end in 64 bits; nested
// heaps are walked at most once each, to a bounded depth, within a bounded total.
#include <cstdint>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"

namespace pav {

class TPxIOParams;

// True when the 14 bytes at the stream's position form a CRW header (position restored).
bool CRWIsHeader(TStream& Stream);

// The camera texts, the sensor size, the smallest embedded JPEG (into EXIF_Bitmap, emptied first)
// and the two Canon setting records (into EXIF_MakerNote) of the CRW file starting at the stream's
// position. False (Params untouched) when the data has no CRW header. Position restored.
bool CRWReadMetadata(TStream& Stream, TPxIOParams& Params);

// Loads the largest embedded JPEG of the CRW file at the stream's position into Bitmap. False
// (Bitmap emptied) when the data is no CRW file or holds no JPEG that decodes. Position restored.
bool RAWLoadEmbeddedJpeg(TPxBitmap& Bitmap, TStream& Stream);

}  // namespace pav
