#pragma once
// The TIFF reader's state of one page (filled from the directory) and the pixel decoder that
// turns its strips or tiles into a bitmap. Internal to imagecore/codecs/tiff.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/codecs/tiff/lzw.h"
#include "imagecore/io/tiff_structure.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/color_conversion.h"

namespace pav {

struct TTIFFVars {
  int ImageWidth = 0, ImageHeight = 0;
  int SamplesPerPixel = 1, BitsPerSample = 1;
  int SampleFormat = 1;
  int RowsPerStrip = 0, TileWidth = -1, TileLength = -1;
  int PhotometricInterpretation = 2, PlanarConfiguration = 1, Orientation = 1, Compression = 1;
  std::vector<std::uint32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TRGB> ColorMap;
  int ResolutionUnit = 2;
  double XResolution = 0, YResolution = 0;
  int Predictor = 1;
  std::vector<std::uint8_t> JPEGTables;
  int T4Options = 0, T6Options = 0, FillOrder = 1;
  double XPosition = 0, YPosition = 0;
  std::string DocumentName, ImageDescription, PageName, Software, Artist;
  int PageNumber = 0, PageCount = 0;
  int InkSet = 1, NumberOfInks = 4;
  int YCbCrSubSampling[2] = {2, 2};
  int JPEGProc = 0, JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0, JPEGRestartInterval = 0;
  TTIFFLZWDecompFunc LZWDecompFunc = nullptr;
  bool intel = true;
  bool IgnoreAlpha = false;
  int ExtraSamples = 0;
  int ExtraSamplesCount = 0;
  int ExtraSamplesVal[10] = {};
  TPxColorProfiles Profiles;
  bool ColorManaged = false;
};

// The pixel format a page is decoded into (Native: keep palette, 16-bit, CMYK pixels).
TPxPixelFormat TIFFPagePixelFormat(const TTIFFVars& Vars, bool Native);
// Whether the page carries an alpha sample the decoder collects.
bool TIFFPageHasAlpha(const TTIFFVars& Vars);
// Checks that the decoder handles the page's layout; the reason otherwise.
bool TIFFCheckLayout(const TTIFFVars& Vars, std::string& Reason);

// Decodes the page into ctx.Bitmap (allocated in TIFFPagePixelFormat at the page size) and, when
// Mask is given (px8g, same size), its alpha. A failure goes through ctx.Fail; data that ended
// early or was damaged through ctx.Incomplete (the rest of the image is zero).
void TIFFDecodePage(TPxReadContext& ctx, TTIFFEnv& Env, const TTIFFVars& Vars, TPxBitmap* Mask);

}  // namespace pav
