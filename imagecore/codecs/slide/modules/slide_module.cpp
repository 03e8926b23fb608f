// The module of the slide reader (OpenSlide), loaded on first use (slide.h).
#include "imagecore/codecs/slide/modules/slide_module.h"

#include <openslide/openslide.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imagecore/codecs/common/rgba_pixels.h"

namespace pav {
namespace slide_module {

namespace {

// Closes the slide on every return path, early failures included.
struct SlideClose {
  void operator()(openslide_t* s) const { openslide_close(s); }
};
using SlidePtr = std::unique_ptr<openslide_t, SlideClose>;

// An open slide without a pending error, or null with the reason.
SlidePtr open_slide(const std::string& Path, std::string* Reason) {
  SlidePtr s(openslide_open(Path.c_str()));
  const char* err = s ? openslide_get_error(s.get()) : nullptr;
  // OpenSlide returns null for a file it does not recognise, but a handle with an error set for
  // one it recognises and cannot open. The error text belongs to the handle, so it is copied into
  // Reason before the handle closes.
  if (!s || err) {
    if (Reason) *Reason = err ? std::string("the slide could not be read: ") + err : "not a slide OpenSlide reads";
    return nullptr;
  }
  return s;
}

// The slide's background colour as 0xRRGGBB (white when it names none).
std::uint32_t background_of(openslide_t* s) {
  const char* v = openslide_get_property_value(s, OPENSLIDE_PROPERTY_NAME_BACKGROUND_COLOR);
  if (!v) return 0xFFFFFF;
  char* end = nullptr;
  const unsigned long c = std::strtoul(v, &end, 16);
  // The whole value must parse as hexadecimal: "F0F0F0" is taken, while "12G" stops early and
  // gives white.
  return end && *end == 0 && c <= 0xFFFFFF ? std::uint32_t(c) : 0xFFFFFF;
}

}  // namespace

int PxSlideLevelCount(const std::string& Path, std::string* Reason) {
  SlidePtr s = open_slide(Path, Reason);
  if (!s) return 0;
  // OpenSlide reports -1 on an error, which becomes 0 here.
  return std::max(openslide_get_level_count(s.get()), 0);
}

std::unique_ptr<TPxBitmap> PxSlideRead(const std::string& Path, int Level, std::string* Reason) {
  SlidePtr s = open_slide(Path, Reason);
  if (!s) return nullptr;
  const int levels = openslide_get_level_count(s.get());
  const int level = std::max(Level, 0);
  if (level >= levels) {
    if (Reason) *Reason = "the slide has no level " + std::to_string(level) + " (it has " + std::to_string(std::max(levels, 0)) + ")";
    return nullptr;
  }
  std::int64_t w = 0, h = 0;
  openslide_get_level_dimensions(s.get(), level, &w, &h);
  // The size gate comes before the allocation, so a huge level is refused without claiming memory.
  if (!PxCheckDecodeSize(w, h, Reason)) return nullptr;
  const double downsample = openslide_get_level_downsample(s.get(), level);
  const std::uint32_t bg = background_of(s.get());
  auto bmp = std::make_unique<TPxBitmap>();
  if (!bmp->Allocate(int(w), int(h), px24RGB)) {
    if (Reason) *Reason = "not enough memory for the slide level";
    return nullptr;
  }
  // Bands of rows, each read at its place in full-resolution coordinates, premultiplied ARGB.
  const int band = int(std::clamp<std::int64_t>((std::int64_t(1) << 24) / std::max<std::int64_t>(w, 1), 1, h));
  // A band holds about 2^24 pixels, at least one row and at most the whole level: a width of
  // 100000 gives 167 rows.
  std::vector<std::uint32_t> buf(std::size_t(w) * band);
  for (int y0 = 0; y0 < h; y0 += band) {
    const int rows = int(std::min<std::int64_t>(band, h - y0));
    // The position is in level 0 coordinates but the size is in this level's pixels: with a
    // downsample of 4, row 167 is read from y = 668.
    openslide_read_region(s.get(), buf.data(), 0, std::int64_t(y0 * downsample), level, w, rows);
    // The read itself returns no status, so the handle's error is checked after each band; a
    // failure discards the partly filled bitmap.
    if (const char* err = openslide_get_error(s.get())) {
      if (Reason) *Reason = std::string("the slide could not be read: ") + err;
      return nullptr;
    }
    for (int y = 0; y < rows; ++y) {
      const std::uint32_t* src = buf.data() + std::size_t(y) * w;
      std::uint8_t* row = bmp->GetScanLine(y0 + y);
      for (std::int64_t x = 0; x < w; ++x) {
        const std::uint32_t p = src[x];
        const std::uint32_t a = p >> 24;
        std::uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        // With alpha 0 there is no colour to recover and the division below would be by zero, so
        // the background stands in.
        if (a == 0) {
          r = bg >> 16, g = (bg >> 8) & 255, b = bg & 255;
        } else if (a != 255) {
          // Undoes the premultiplication with rounding: red 64 at alpha 128 gives (16320 + 64) /
          // 128 = 128. The limit of 255 covers a colour value above its alpha.
          r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
          g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
          b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
        }
        // px24RGB is stored blue first.
        row[3 * x] = std::uint8_t(b), row[3 * x + 1] = std::uint8_t(g), row[3 * x + 2] = std::uint8_t(r);
      }
    }
  }
  return bmp;
}

}  // namespace slide_module
}  // namespace pav

// The table is static, so the pointer outlives the call. It travels untyped, so both sides must
// agree on the fields of TPxSlideModule.
extern "C" const void* pav_slide_table() {
  namespace m = pav::slide_module;
  static const pav::TPxSlideModule table{m::PxSlideLevelCount, m::PxSlideRead};
  return &table;
}
