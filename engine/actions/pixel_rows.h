#pragma once
// Row loops of the own pixel actions: every one works on the 24-bit rows of the working image
// (bytes blue, green, red) and, where a pixel depends only on itself, splits the rows over the
// image core's thread pool.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

// Makes the working image px24RGB whatever it holds (1 bit, grey, palette, 48-bit, CMYK ...),
// so that a row loop never reads past a narrower row. The alpha channel stays.
inline void make_rgb24(TPxBitmap& image) {
  if (!image.IsEmpty() && image.GetPixelFormat() != px24RGB) image.SetPixelFormat(px24RGB);
}

inline TRGB* rgb_row(TPxBitmap& image, int y) { return reinterpret_cast<TRGB*>(image.GetScanLine(y)); }

inline std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Fn(row, width, y) for every row of a px24RGB image; rows of different bands run in parallel,
// so Fn may only touch its own row.
template <class F>
void for_each_rgb_row(TPxBitmap& image, F&& fn) {
  const int w = image.GetWidth();
  PxForEachRow(image, [&](int y, std::uint8_t* row) { fn(reinterpret_cast<TRGB*>(row), w, y); });
}

// Fn(pixel) for every pixel of a px24RGB image, rows split over the pool.
template <class F>
void for_each_rgb_pixel(TPxBitmap& image, F&& fn) {
  for_each_rgb_row(image, [&](TRGB* row, int w, int) {
    for (int x = 0; x < w; ++x) fn(row[x]);
  });
}

// Every channel of a px24RGB image through one table.
inline void map_all_channels(TPxBitmap& image, const std::uint8_t table[256]) {
  PxMapRGB24(image, table, table, table);
}

// Pointers to every row of a px24RGB image, all valid together (also for an image kept in a
// temporary file, whose rows are otherwise mapped one at a time), for the effects that read other
// rows than the one they write. Taken on the calling thread; released at scope end.
class THeldRows {
 public:
  explicit THeldRows(TPxBitmap& image) : fImage(image) {
    fRows.reserve(static_cast<size_t>(image.GetHeight()));
    for (int y = 0; y < image.GetHeight(); ++y) fRows.push_back(reinterpret_cast<TRGB*>(image.GetRow(y)));
  }
  ~THeldRows() { fImage.UnMapAllRows(); }
  THeldRows(const THeldRows&) = delete;
  THeldRows& operator=(const THeldRows&) = delete;
  TRGB* operator[](int y) const { return fRows[static_cast<size_t>(y)]; }

 private:
  TPxBitmap& fImage;
  std::vector<TRGB*> fRows;
};

// Fn(y) for every row of image, rows split over the pool as PxForEachRow splits them (one band
// for an image in a temporary file); for loops over THeldRows.
template <class F>
void for_each_row_index(TPxBitmap& image, F&& fn) {
  PxRunBands(image.GetHeight(), PxColourBands(image), [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y) fn(y);
  });
}

}  // namespace pav
