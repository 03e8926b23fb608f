#pragma once
// Pixel formats, colour records and the progress record every image operation shares.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace pav {

// One byte on disk and in memory; the order of the values is fixed (files store them).
enum TPxPixelFormat : std::uint8_t {
  pxnull = 0,   // no image
  px1g = 1,     // 1 bit, set = white, leftmost pixel in the most significant bit
  px8p = 2,     // palette index into a 256-entry TPxRGBPalette
  px8g = 3,     // grey 0..255
  px16g = 4,    // grey word 0..65535
  px24RGB = 5,  // TRGB (b, g, r)
  px32f = 6,    // float grey, 0.0 black .. 1.0 white
  pxCMYK = 7,   // TCMYK
  px48RGB = 8,  // TRGB48 (r, g, b words: red first, unlike the 8-bit records)
  pxCIELab = 9, // TCIELab
  px32RGB = 10, // TRGBA (b, g, r, a)
};
constexpr int kPxPixelFormatCount = 11;

// Bits per pixel and channels per pixel, indexed by TPxPixelFormat. The only source of both.
inline constexpr int PxPixelFormatBitCount[kPxPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
inline constexpr int PxPixelFormatChannelCount[kPxPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

// Mask of pixel x of a px1g row: byte x / 8, bit PxBitMask[x % 8].
inline constexpr std::uint8_t PxBitMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};

// The ordered-dither matrix: the value for column x, row y is PxDitherMatrix[x % 8][y % 8].
inline constexpr std::uint8_t PxDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

#pragma pack(push, 1)
struct TRGB {
  std::uint8_t b, g, r;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
struct TRGBA {
  std::uint8_t b, g, r, a;
  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};
struct TRGB48 {
  std::uint16_t r, g, b;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
struct TCMYK {
  std::uint8_t c, m, y, k;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
struct TCIELab {
  std::uint8_t l;  // L* x 2.55
  std::int8_t a, b;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGBA) == 4 && sizeof(TRGB48) == 6);
static_assert(sizeof(TCMYK) == 4 && sizeof(TCIELab) == 3);

// A palette is consecutive TRGB entries; a px8p image owns 256 of them.
using TPxRGBPalette = TRGB;
constexpr int kPxPaletteEntries = 256;

// System colour value: r in bits 0-7, g 8-15, b 16-23. A high byte of 0x80 marks a system colour.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

// Where the pixels of an image live.
enum TPxLocation : std::uint8_t { pxMemory, pxFile, pxTBitmap };

// Access to rows of a file-located image: read when mapped, write back when released.
using TPxDataAccess = std::uint8_t;
constexpr TPxDataAccess pxdRead = 1;
constexpr TPxDataAccess pxdWrite = 2;

enum TPxBitmapOrigin : std::uint8_t { pxboTOPLEFT, pxboBOTTOMLEFT };
enum TPxMemoryAllocator : std::uint8_t { pxmaVCL, pxmaSystem, pxmaAuto };
// How a conversion to px1g decides black or white.
enum TPxDitherMethod : std::uint8_t { pxOrdered, pxThreshold };

// Progress and abort record handed to codecs and image operations.
// fOnProgress(Sender, percent) is called only when assigned; *Aborting is the caller's abort flag,
// which a reader sets to true when it meets bad data.
using TPxProgressEvent = std::function<void(void* Sender, int per)>;
struct TProgressRec {
  TPxProgressEvent fOnProgress;
  void* Sender = nullptr;
  std::int32_t val = 0;
  std::int32_t tot = 0;
  double per1 = 0;
  double per2 = 0;
  bool* Aborting = nullptr;

  // Reports step `step` with per1 = 100 / steps set by the operation.
  void Report(int step) const {
    if (fOnProgress) fOnProgress(Sender, static_cast<int>(step * per1));
  }
  bool Aborted() const { return Aborting && *Aborting; }
  void Abort() const {
    if (Aborting) *Aborting = true;
  }
};

}  // namespace pav
