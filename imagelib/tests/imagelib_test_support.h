#pragma once
// Fixtures and independent checks (ImageMagick) shared by the library and console tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/run_argv.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav::test {

namespace fs = std::filesystem;

inline bool have_magick() {
  return !argv_output({"convert", "-version"}).empty() && !argv_output({"compare", "-version"}).empty();
}

// ImageMagick's view of a file: identify -format.
inline std::string identify(const fs::path& file, const std::string& format) {
  return argv_output({"identify", "-format", format, file.string()});
}

// Pixels that differ between two images (compare -metric AE), -1 when compare fails.
inline long differing_pixels(const fs::path& a, const fs::path& b) {
  const std::string out = argv_output({"compare", "-metric", "AE", a.string(), b.string(), "null:"}, true);
  try {
    return std::stol(out);
  } catch (...) {
    return -1;
  }
}

inline void write_bytes(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (size) {
    ASSERT_EQ(std::fwrite(data, 1, size, f), size);
  }
  std::fclose(f);
}

inline std::string bytes_of(const fs::path& file) { return platform::read_file_bytes(file); }

// The library's fixtures, made once per build by ImageMagick: a 400x300 and a 100x80 colour
// picture, a 1-bit BMP and TIFF, a three-page TIFF, long and large BMPs.
inline fs::path imagelib_fixtures() {
  static const fs::path dir = cached_fixture_dir("imagelib", "v2", [](const fs::path& d) {
    auto magick = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "convert");
      return run_argv(args) == 0;
    };
    const std::string p = d.string() + "/";
    return magick({"-size", "400x300", "plasma:fractal", "-seed", "3", "-type", "TrueColor", "BMP3:" + p + "400x300.bmp"}) &&
           magick({"-size", "100x80", "gradient:red-blue", "(", "-size", "100x80", "gradient:", "-rotate", "90", ")",
                   "-compose", "Multiply", "-composite", "-type", "TrueColor", "BMP3:" + p + "100x80.bmp"}) &&
           magick({p + "100x80.bmp", "-threshold", "50%", "-monochrome", "BMP3:" + p + "1bit.bmp"}) &&
           magick({p + "100x80.bmp", "-threshold", "50%", "-type", "Bilevel", "-depth", "1", "TIFF:" + p + "1bit.tif"}) &&
           magick({"-size", "60x40", "xc:red", "-size", "60x40", "gradient:green-yellow", "-size", "60x40", "xc:blue",
                   "-type", "TrueColor", "-depth", "8", "TIFF:" + p + "3pages.tif"}) &&
           magick({"-size", "5000x10", "xc:orange", "-type", "TrueColor", "BMP3:" + p + "5000x10.bmp"}) &&
           magick({"-size", "10x5000", "xc:orange", "-type", "TrueColor", "BMP3:" + p + "10x5000.bmp"}) &&
           magick({"-size", "4999x4999", "xc:orange", "-type", "TrueColor", "BMP3:" + p + "4999x4999.bmp"});
  });
  return dir;
}

}  // namespace pav::test
