#pragma once
// Fixtures of the geometry action tests: images whose pixels tell where they came from, one
// action line run through the keyword table, and ImageMagick beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/actions/action_language.h"
#include "engine/actions/action_table.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"
#include "tests/support/shell_output.h"

namespace pav::test {

// Red = x, green = y, blue = (x * 7 + y * 13) & 255: every pixel of a small image differs from
// its neighbours, so a cut or a move shows in any pixel.
inline std::unique_ptr<TPxBitmap> position_image(int w, int h, TPxPixelFormat f = px24RGB) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixels_px24RGB(x, y, TRGB{std::uint8_t((x * 7 + y * 13) & 255), std::uint8_t(y & 255), std::uint8_t(x & 255)});
  if (f != px24RGB) b->SetPixelFormat(f);
  return b;
}

// The pixel at (x, y) as "r,g,b".
inline std::string pixel(TPxBitmap& b, int x, int y) {
  const TRGB c = b.GetPixels(x, y);
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

inline std::string size_of(TPxBitmap& b) { return std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight()); }

// One line on `image` through the table and this build's routines, at a scale ratio; true when
// the action succeeded. `note` receives the reason of a failure.
inline bool run_line(const std::string& line, TPxBitmap& image, double ratio = 1, std::string* note = nullptr,
                     TPxIOParams* params = nullptr) {
  TPxIOParams own;
  TActionContext ctx;
  ctx.image = &image;
  ctx.params = params ? params : &own;
  const double saved = scale_ratio;
  scale_ratio = ratio;
  const bool ok = run_action_line(line, ctx);
  scale_ratio = saved;
  if (note) *note = ctx.note;
  return ok;
}

inline void save(TPxBitmap& b, const std::filesystem::path& file) {
  TImageIO io(&b);
  io.SaveToFile(file.string());
}

// Pixels that differ between two files by ImageMagick ("0" when they match).
inline std::string differing_pixels(const std::string& a, const std::string& b) {
  return shell_output("(compare -metric AE '" + a + "' '" + b + "' null: 2>&1)");
}

}  // namespace pav::test
