#pragma once
// Conversions to fewer colours or bits: ordered dither, thresholds, the row converter of the
// palette writers, the two-colour test, the expansion of 1-bit rows. The TImageProc methods of
// this unit (ConvertTo, ConvertToBW*, ConvertToGray, ConvertTo24Bit, CalcImage*) are declared
// with the class in image_proc.h.
#include <cstdint>
#include <memory>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/sys_bitmap.h"

namespace pav {

class TPxQuantizer;

// 24 bytes (8 pixels of 0 or 255, most significant bit first) for every byte value.
const std::uint8_t* PxExpansionTable();

// A px24RGB image replaced by its 1-bit ordered dither; other formats untouched.
void PxConvert24ToBWOrdered(TPxBitmap* Bitmap, const TProgressRec* Progress);
// A px24RGB or px8g image replaced by its 1-bit threshold conversion (-1 automatic, -2 maximum
// entropy).
void PxConvert24ToBWThreshold(TPxBitmap* Bitmap, int Threshold, const TProgressRec* Progress);
// Writes the 1-bit conversion of Source (any format) into Dest, a px1g image of the same size
// (a px1g Source is copied). A pixel whose grey is below the threshold is black.
void PxConvert24ToBWThresholdInto(TPxBitmap* Source, TPxBitmap* Dest, int Threshold, const TProgressRec* Progress);
// The threshold of -1 (grey of the mean colour) or -2 (maximum entropy) for an image; other
// values come back unchanged.
int PxResolveThreshold(TPxBitmap* Source, int Threshold);

// Count pixels of a 1-bit row as three-byte pixels of 0 or 255.
void PxExpand1BitRowTo24(const std::uint8_t* Source, std::uint8_t* Target, int Count);
// A px1g image becomes px24RGB black and white (alpha channel kept); other formats untouched.
void PxConvert1BitTo24(TPxBitmap* Bitmap, const TProgressRec* Progress = nullptr);
// Target becomes a 24-bit system bitmap of a 1-bit Source's size.
void PxConvert1BitTBitmapTo24(TPxSysBitmap* Source, TPxSysBitmap* Target, const TProgressRec* Progress);

// A new px1g image when Bitmap (any format) holds exactly two colours: Color1 the darker (bit
// clear), Color2 the other (bit set). Nil for one colour or more than two.
std::unique_ptr<TPxBitmap> PxBitmapTo1BitIfTwoColors(TPxBitmap* Bitmap, TRGB& Color1, TRGB& Color2);

// Converts one row of Width pixels from SourceBits (1, 4, 8, 24, 32) to TargetBits (1, 4, 8, 24);
// returns the bytes of the target row, 0 for a pair it does not convert. Rows that receive
// ORed values (1 -> 4, 24 -> 4) must be cleared by the caller.
int PxConvertRow(const std::uint8_t* Source, std::uint8_t* Target, int SourceBits, const TPxQuantizer* Quantizer,
                 const TRGB* Palette, int PaletteCount, int Width, int TargetBits);

}  // namespace pav
