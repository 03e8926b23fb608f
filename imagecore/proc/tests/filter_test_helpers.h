#pragma once
// Fixtures of the filter tests: synthetic photos, PPM/PGM files for ImageMagick, PSNR, thread counts.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"

namespace pav::test {

// A photo-like px24RGB image: gradients, soft discs, hard edges and fine noise (deterministic).
std::unique_ptr<TPxBitmap> photo(int w, int h);
// Uniform image of one colour (px24RGB) or grey (px8g).
std::unique_ptr<TPxBitmap> uniform(int w, int h, TRGB c);
std::unique_ptr<TPxBitmap> uniform8(int w, int h, std::uint8_t v);

// P6 (px24RGB) or P5 (px8g) files.
void write_pnm(TPxBitmap* b, const std::filesystem::path& p);
std::unique_ptr<TPxBitmap> read_pnm(const std::filesystem::path& p);

// Runs a program with arguments (no shell); true when it exited with 0.
bool run(const std::vector<std::string>& argv);
// Runs `convert in <args> out` on the image and reads the result.
std::unique_ptr<TPxBitmap> convert(TPxBitmap* in, const std::vector<std::string>& args);

double psnr(TPxBitmap* a, TPxBitmap* b);
int max_diff(TPxBitmap* a, TPxBitmap* b);
bool same_pixels(TPxBitmap* a, TPxBitmap* b);

// A private temporary folder for the test process.
std::filesystem::path temp_dir();

// Sets the number of row workers for the life of the object (then back to one per core).
class ScopedCores {
 public:
  explicit ScopedCores(int n);
  ~ScopedCores();
  ScopedCores(const ScopedCores&) = delete;
  ScopedCores& operator=(const ScopedCores&) = delete;
};

}  // namespace pav::test
