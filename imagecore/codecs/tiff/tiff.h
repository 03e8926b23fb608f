#pragma once
// The TIFF codec: reader, writer, page count and page surgery. Directory access is in tags.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/codecs/tiff/tags.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"

namespace pav {

class TPxIOParams;

struct TTIFFReadOptions {
  bool Preview = false;        // fill the parameters only
  bool TranslateBase = true;   // offsets count from the stream position at entry (else from 0)
  bool IgnoreAlpha = false;    // build no mask
  bool ExifThumbnail = false;  // EXIF thumbnail mode (pages up to 400 x 400)
  bool ExifBlock = false;      // EXIF block mode: IFD0 stands in for a missing EXIF directory
  const TTIFFHeader* Header = nullptr;  // header already read by the caller (stream after it)
};

// Reads page IOParams->TIFF_ImageIndex() of the TIFF at the stream's position into Bitmap
// (null: parameters only) and the parameter record (null: count mode). PageCount gets the
// number of IFDs of the main chain. Failure sets the abort flag of Progress and *Error.
// A page with alpha returns it in *AlphaChannel (px8g, the page's size) when that is given.
// Note receives a remark when the data ended early (the missing rows are zero).
void TIFFReadImageStream(TPxBitmap* Bitmap, TStream& Stream, int& PageCount, TPxIOParams* IOParams,
                         TProgressRec& Progress, const TTIFFReadOptions& Options,
                         std::unique_ptr<TPxBitmap>* AlphaChannel, std::string* Error, std::string* Note = nullptr);

// Writes Bitmap (null: a structure of tags only) as a new little-endian TIFF at the stream's
// position, or with Insert as one more page of the little-endian TIFF that starts at the
// stream's position, linked before page IOParams.TIFF_ImageIndex() (appended past the end).
// Result: 1 for a new file, the page count after an insertion, 0 when refused. Failure sets the
// abort flag of Progress and *Error.
int TIFFWriteImageStream(TStream& Stream, bool Insert, TPxBitmap* Bitmap, TPxIOParams& IOParams,
                         TProgressRec& Progress, std::string* Error = nullptr);

// Pages of the TIFF at the stream's position (0 when it is not a TIFF).
int TIFFImageCount(TStream& Stream);

// Removes the pages Indexes (any order) from the TIFF at the stream's position, in place.
// The pages kept are rewritten with their strips, tiles, out-of-line values and EXIF, GPS and
// SubIFD directories. Returns the pages kept; 0 with the stream untouched for a stream that is
// not a TIFF, a damaged one, or when no page would be left (Error says why). The stream is
// written only once the whole result is built.
int TIFFDeletePages(TStream& Stream, const std::vector<int>& Indexes, std::string* Error = nullptr);
int TIFFDeleteImage(TStream& Stream, int Index);
// The same on a file: the result goes to a temporary name in the file's folder and is renamed
// over it, so the file is either untouched or complete.
int TIFFDeletePagesFile(const std::string& FileName, const std::vector<int>& Indexes, std::string* Error = nullptr);

// Registers the TIFF codec with the hub.
// Appends every page of the TIFF file Source to Target as stored (their data copied, nothing
// decoded); a missing Target is created from Source's pages. The target is replaced only when
// complete. The pages appended, 0 (with Error) on failure.
int TIFFAppendPagesFile(const std::string& Source, const std::string& Target, std::string* Error = nullptr);

void PxRegisterTIFFCodec();

}  // namespace pav
