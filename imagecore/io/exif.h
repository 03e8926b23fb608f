#pragma once
// The EXIF block: the "Exif" identifier and two zero bytes followed by a small TIFF structure
// (IFD0 with the image-level tags, an EXIF and a GPS sub-IFD, and optionally IFD1 holding a JPEG
// thumbnail). Maps that structure onto the EXIF_ fields of TPxIOParams in both directions.
//
// Parsing works on the bytes of the block with every offset and count checked against it, and no
// directory is read twice (a looping chain ends). Written blocks are little-endian.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"

namespace pav {

class TPxIOParams;

constexpr int kPxEXIFThumbnailMaxSide = 400;  // larger thumbnails are refused on reading

// The IFD1 thumbnail is an old-style JPEG stream; the JPEG codec installs its coder at
// registration. Decode fills Thumb, false for a damaged thumbnail or one larger than
// kPxEXIFThumbnailMaxSide on a side; Encode gives the stream, empty when it cannot be written.
struct TPxEXIFThumbnailCoder {
  bool (*Decode)(TStream& Jpeg, TPxBitmap& Thumb) = nullptr;
  std::vector<std::uint8_t> (*Encode)(TPxBitmap& Thumb) = nullptr;
};
void PxSetEXIFThumbnailCoder(const TPxEXIFThumbnailCoder& Coder);

// True when the payload begins with "Exif" and a zero byte (the sixth byte is not examined).
bool IsEXIFBuffer(const std::uint8_t* Data, std::int64_t Size);

// Builds the block from Params: with WithHeader the APP1 payload (identifier first), without it
// the bare TIFF structure. The thumbnail EXIF_Bitmap, when not empty, goes to IFD1 as JPEG.
std::vector<std::uint8_t> EXIFSaveToBuffer(TPxIOParams& Params, bool WithHeader);

// One directory entry of the EXIF part, little-endian values; values longer than 4 bytes are the
// caller's to place.
struct TPxEXIFTag {
  std::uint16_t Tag = 0, Type = 0;
  std::uint32_t Count = 0;
  std::vector<std::uint8_t> Bytes;
};

// For a TIFF page being written: writes the EXIF and GPS directories of Params at the end of Stream
// (offsets counting from stream position Origin) and returns the page directory's tags of the EXIF
// part, ExifIFD and GPSInfo pointing at what was written. Without EXIF_HasEXIFData only the
// description and resolution tags come back. Throws EWriteError when the stream takes less.
std::vector<TPxEXIFTag> EXIFWriteTIFFDirectories(TPxIOParams& Params, TStream& Stream, std::int64_t Origin);

// Reads an APP1 payload. False (Params untouched) when it is no EXIF block; otherwise true, with
// the fields the structure holds (a damaged structure leaves the others at their defaults), the
// maker note, and the thumbnail in EXIF_Bitmap (empty when absent, damaged or over 400 pixels),
// turned upright by the block's orientation.
bool EXIFLoadFromBuffer(const std::uint8_t* Data, std::int64_t Size, TPxIOParams& Params);

// Reads the EXIF part of a TIFF structure whose offsets count from Data[0]. BlockMode: IFD0 is
// also read as the EXIF IFD when it has no EXIF pointer (tag 34665). Fields go straight into
// Params through their properties.
void EXIFReadTIFFStructure(const std::uint8_t* Data, std::int64_t Size, TPxIOParams& Params, bool BlockMode);

// The EXIF fields of the TIFF structure at the stream's position (HD Photo files); position
// restored; always true.
bool EXIFLoadFromTIFFStream(TStream& Stream, TPxIOParams& Params);

// The first TIFF header ("II"/"MM", 42, 0x4F52 or 0x5352, first IFD inside the stream) within
// 131072 bytes of the stream's position, counted from that position; -1 when none. Position restored.
std::int64_t FindTIFFHeader(TStream& Stream);

// The EXIF fields and the JPEG thumbnail of the TIFF structure at the stream's position (camera
// RAW files); position restored; always true.
bool RAWLoadEXIFAndThumbnail(TStream& Stream, TPxIOParams& Params);
// The same for a TIFF structure already in memory, offsets counting from Data[0].
bool RAWLoadEXIFAndThumbnail(const std::uint8_t* Data, std::int64_t Size, TPxIOParams& Params);

// "yyyy:mm:dd hh:mm:ss" <-> days since 1899-12-30 (0 for a text that does not parse, and an empty
// text for 0). The separators are ":" whatever the locale.
double EXIFDateToDateTime(const std::string& Text);
std::string DateTimeToEXIFDate(double Value);


}  // namespace pav
