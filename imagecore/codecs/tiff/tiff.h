#pragma once
// The TIFF codec: reader, writer, page count and page surgery. Directory access is in io/tiff_structure.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/io/tiff_structure.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"

namespace pav {

class TPxIOParams;

struct TTIFFReadOptions {
  bool TranslateBase = true;   // offsets count from the stream position at entry (else from 0)
  bool ExifThumbnail = false;  // EXIF thumbnail mode (pages up to 400 x 400)
  bool ExifBlock = false;      // EXIF block mode: IFD0 stands in for a missing EXIF directory
  const TTIFFHeader* Header = nullptr;  // header already read by the caller (stream after it)
};

// Reads page ctx.Params.TIFF_ImageIndex() of the TIFF at ctx.Stream's position into ctx.Bitmap
// and the parameter record (with ctx.Preview or no bitmap the parameters only). ctx.PageCount
// gets the number of IFDs of the main chain; an index past them is no failure, the count tells.
// A failure goes through ctx.Fail with its reason, data that ended early through ctx.Incomplete
// (the missing rows are zero). A page with alpha returns it in ctx.Mask (px8g, the page's size)
// unless ctx.IgnoreAlpha.
void TIFFReadImageStream(TPxReadContext& ctx, const TTIFFReadOptions& Options = {});

// Writes ctx.Bitmap as a new little-endian TIFF at ctx.Stream's position, or with
// ctx.InsertMode as one more page of the little-endian TIFF that starts there, linked before
// page TIFF_ImageIndex() of ctx.Params (appended past the end). TagsOnly writes a structure of
// tags without an image (the bitmap is not looked at). ctx.Result: 1 for a new file, the page
// count after an insertion, 0 when refused; a failure goes through ctx.Fail with its reason.
void TIFFWriteImageStream(TPxWriteContext& ctx, bool TagsOnly = false);

// Pages of the TIFF at the stream's position (0 when it is not a TIFF): the directories of its
// main chain, nothing of them decoded.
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
