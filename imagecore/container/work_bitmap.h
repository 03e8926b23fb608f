#pragma once
// A plain work buffer of rows (8 or 32 bits a pixel) without a pixel format, for the resampler.
// Rows are 32-bit aligned and stored bottom-up in one block; contents are undefined.
#include <cstdint>

namespace pav {

class TPxWorkBitmap {
 public:
  TPxWorkBitmap(int BmpWidth, int BmpHeight, int BmpBitCount);
  ~TPxWorkBitmap();
  TPxWorkBitmap(const TPxWorkBitmap&) = delete;
  TPxWorkBitmap& operator=(const TPxWorkBitmap&) = delete;
  // Reallocates unless the three values are unchanged; false when the block cannot be had.
  bool Allocate(int BmpWidth, int BmpHeight, int BmpBitCount);
  std::uint8_t* GetScanline(int row) { return static_cast<std::uint8_t*>(Bits) + (Height - 1 - row) * RowLen; }
  std::uint8_t* GetPByte(int row, int col) { return GetScanline(row) + col; }
  float* GetPSingle(int row, int col) { return reinterpret_cast<float*>(GetScanline(row) + col * 4); }

  int Width = 0, Height = 0, BitCount = 0;
  std::int64_t RowLen = 0;
  void* Bits = nullptr;
};

}  // namespace pav
