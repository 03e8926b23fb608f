#pragma once
// Shared helpers of the processing tests: small images from values, private temporary folders,
// PPM files for ImageMagick and the comparison of pixel buffers.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/core_settings.h"

namespace pav::test {

// Temporary files in a private folder; settings restored afterwards.
class ProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pxproc_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    PxCoreSettings().Reset();
    PxCoreSettings().DefTempPath = dir_.string();
  }
  void TearDown() override {
    PxCoreSettings().Reset();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

inline std::unique_ptr<TPxBitmap> make(int w, int h, TPxPixelFormat f, bool file = false) {
  auto b = std::make_unique<TPxBitmap>();
  if (file) b->SetMinFileSize(0);
  b->Allocate(w, h, f);
  return b;
}

// 24-bit image whose pixel (x, y) is fn(x, y).
template <typename Fn>
std::unique_ptr<TPxBitmap> rgb_image(int w, int h, Fn fn, bool file = false) {
  auto b = make(w, h, px24RGB, file);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px24RGB(x, y, fn(x, y));
  b->UnMapAllRows();
  return b;
}

template <typename Fn>
std::unique_ptr<TPxBitmap> grey_image(int w, int h, Fn fn, bool file = false) {
  auto b = make(w, h, px8g, file);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px8(x, y, static_cast<std::uint8_t>(fn(x, y)));
  b->UnMapAllRows();
  return b;
}

template <typename Fn>
std::unique_ptr<TPxBitmap> bit_image(int w, int h, Fn fn) {
  auto b = make(w, h, px1g);
  for (int y = 0; y < h; ++y) {
    std::memset(b->GetScanLine(y), 0, static_cast<std::size_t>(b->GetRowLen()));
    for (int x = 0; x < w; ++x) b->SetPixels_px1g(x, y, fn(x, y));
  }
  return b;
}

// The pixel bytes of every row (without row fill bytes; 1-bit rows by bits).
inline std::vector<std::uint8_t> pixels(TPxBitmap* b) {
  std::vector<std::uint8_t> v;
  const int w = b->GetWidth();
  for (int y = 0; y < b->GetHeight(); ++y) {
    const std::uint8_t* r = b->GetScanLine(y);
    if (b->GetPixelFormat() == px1g) {
      for (int x = 0; x < w; ++x) v.push_back((r[x >> 3] >> (7 - (x & 7))) & 1);
    } else {
      v.insert(v.end(), r, r + static_cast<std::size_t>(w) * (b->GetBitCount() / 8));
    }
  }
  b->UnMapAllRows();
  return v;
}

// Runs a program with an argument vector; its exit status.
inline int run(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads an 8-bit binary PPM into a px24RGB image (null on a bad file).
inline std::unique_ptr<TPxBitmap> read_ppm(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  in.get();
  if (magic != "P6" || w <= 0 || h <= 0 || maxv != 255) return nullptr;
  auto b = make(w, h, px24RGB);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    auto* d = reinterpret_cast<TRGB*>(b->GetScanLine(y));
    for (int x = 0; x < w; ++x) d[x] = TRGB{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
  return in ? std::move(b) : nullptr;
}

inline void write_ppm(TPxBitmap* b, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << b->GetWidth() << " " << b->GetHeight() << "\n255\n";
  for (int y = 0; y < b->GetHeight(); ++y)
    for (int x = 0; x < b->GetWidth(); ++x) {
      const TRGB c = b->GetPixels(x, y);
      const char px[3] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
      out.write(px, 3);
    }
}

// PSNR of two same-sized 24-bit images over the rectangle that leaves `border` pixels out.
inline double psnr(TPxBitmap* a, TPxBitmap* b, int border) {
  double se = 0;
  long n = 0;
  for (int y = border; y < a->GetHeight() - border; ++y)
    for (int x = border; x < a->GetWidth() - border; ++x) {
      const TRGB p = a->GetPixels(x, y), q = b->GetPixels(x, y);
      const int d[3] = {p.r - q.r, p.g - q.g, p.b - q.b};
      for (int v : d) se += v * v;
      n += 3;
    }
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / n));
}

}  // namespace pav::test
