#pragma once
// PNG codec glue over libpng: decode a stream into a TPxBitmap (with its alpha channel) and encode
// one. The library stays inside png_read.cpp and png_write.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"

namespace pav {

struct TPxPngReadOptions {
  bool NativePixelFormat = false;  // 8/16-bit grey stays px8g/px16g, palette stays px8p
  int DefaultDpiX = 300, DefaultDpiY = 300;
  std::int64_t MaxPixels = std::int64_t(1) << 28;
};

struct TPxPngReadResult {
  int Width = 0, Height = 0, BitsPerSample = 0, SamplesPerPixel = 0;
  int DpiX = 0, DpiY = 0;
  bool Interlaced = false;
  std::vector<TRGB> ColorMap;  // the PLTE entries of a palette image
  bool HasBackground = false;
  TRGB Background{0, 0, 0};
  std::vector<std::string> TextKeys, TextValues;  // every text chunk, XMP and raw profiles included
  std::vector<std::uint8_t> Exif;  // the eXIf chunk: a bare TIFF structure
  std::vector<std::uint8_t> Icc;   // the iCCP chunk's profile, inflated
};

// Decodes ctx.Stream into ctx.Bitmap (with its alpha channel); with ctx.Preview or no bitmap only
// the facts of the header are read. The facts go to Result, a failure through ctx.Fail with
// libpng's reason; the rows read so far stay in the bitmap.
void PxPngDecode(TPxReadContext& ctx, const TPxPngReadOptions& Options, TPxPngReadResult& Result);
// True when the stream starts with 89 50 4E 47; the position is restored.
bool PNGTryImageStream(TStream& Stream);

enum TPxPngFilter : int { pxpFilterNone, pxpFilterSub, pxpFilterPaeth, pxpFilterUp, pxpFilterAvg, pxpFilterAll };

struct TPxPngWriteOptions {
  int SamplesPerPixel = 3;  // 1: grey, palette or 1-bit; otherwise RGB (with alpha when a mask is given)
  int BitsPerSample = 8;
  bool Interlaced = false;
  TRGB Background{255, 255, 255};
  TPxPngFilter Filter = pxpFilterAll;
  int Compression = 6;
  std::vector<std::string> TextKeys, TextValues;  // UTF-8; written as Latin-1 tEXt
  int DpiX = 0, DpiY = 0;
  // Metadata, each written when not empty: eXIf (a bare TIFF structure), iCCP (a profile the
  // library refuses is left out), the XMP packet as iTXt "XML:com.adobe.xmp" and the IPTC
  // resource block (Photoshop form) as zTXt "Raw profile type iptc", where readers look for them.
  std::vector<std::uint8_t> Exif, Icc, Iptc;
  std::string Xmp;
};

// Whether a Latin-1 text is a PNG keyword: 1 to 79 printable Latin-1 characters, no leading,
// trailing or double space.
bool PxPngValidKeyword(const std::string& Latin1);

// The text of a "Raw profile type" chunk for Bytes (a blank line, the name, the length, the bytes
// in hexadecimal lines), and back; Parse gives false for a text that is no such profile.
std::string PxPngRawProfileText(const std::string& Name, const std::vector<std::uint8_t>& Bytes);
bool PxPngParseRawProfile(const std::string& Text, std::vector<std::uint8_t>& Bytes);

// Encodes ctx.Bitmap to ctx.Stream; AlphaMask (px8g of the same size, or null) gives the
// transparency. A short write sets ctx.Progress's Aborting; a library error fails the context
// with "Error on creating PNG".
void PxPngEncode(TPxWriteContext& ctx, const TPxPngWriteOptions& Options, TPxBitmap* AlphaMask);

}  // namespace pav
