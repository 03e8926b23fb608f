/*
 * Builds repeatable pictures from arithmetic and reduces results to a hash or a PSNR that a test
 * can compare with a fixed number. ProcTest gives each test default core settings and its own
 * folder. WritePPM, RunTool and ReadPPM together can pass an image through an external program and
 * back. Stored hashes depend on the order in which bytes are mixed and on each step of the picture
 * generators, so changing either invalidates them.
 */
#pragma once
// Shared fixtures of the processing tests: generated images, checksums, PPM files for
// ImageMagick, a private temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/row_bands.h"
#include "platform/process.h"

namespace pav::proctest {

class ProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running in parallel apart, and the test name separates
    // the tests within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("pavproc_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    PxCoreSettings().Reset();
    // The path is set after Reset, which would otherwise discard it.
    PxCoreSettings().DefTempPath = dir_.string();
  }
  void TearDown() override {
    // The worker count outlives a test, so it is put back here in case the test changed it.
    PxSetRowWorkers(0);
    PxCoreSettings().Reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// FNV-1a over the pixel bytes of every row (fill bytes and unused bits left out), then the palette
// of a px8p image.
inline std::uint64_t Checksum(TPxBitmap* b) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint8_t v) { h = (h ^ v) * 1099511628211ull; };
  // The product is taken in 64 bits so that a wide image cannot overflow int.
  const std::int64_t bits = static_cast<std::int64_t>(b->GetWidth()) * b->GetBitCount();
  for (int y = 0; y < b->GetHeight(); ++y) {
    const std::uint8_t* r = b->GetScanLine(y);
    for (std::int64_t i = 0; i < bits / 8; ++i) mix(r[i]);
    // A 13-pixel px1g row has one whole byte and 5 bits: 0xFF00 >> 5 is 0x7F8, cut to 0xF8, which
    // keeps the five high bits where the last pixels sit.
    if (bits % 8) mix(r[bits / 8] & static_cast<std::uint8_t>(0xFF00 >> (bits % 8)));
  }
  if (b->GetPixelFormat() == px8p)
    for (int i = 0; i < 256; ++i) {
      const TRGB c = b->GetPalette(i);
      mix(c.b), mix(c.g), mix(c.r);
    }
  return h;
}

inline std::uint64_t Checksum(const TRGB* pal, int n) {
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i)
    for (std::uint8_t v : {pal[i].b, pal[i].g, pal[i].r}) h = (h ^ v) * 1099511628211ull;
  return h;
}

// A smooth "photo": gradients, soft discs and a little deterministic noise.
inline std::unique_ptr<TPxBitmap> MakePhoto(int w, int h) {
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  std::uint32_t seed = 12345;
  auto rnd = [&] {
    // The fixed seed and wrapping unsigned arithmetic give the same sequence on each run. The
    // result uses the upper bits because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) & 0x7FFF);
  };
  for (int y = 0; y < h; ++y) {
    TRGB* p = b->GetPPixels_px24RGB(0, y);
    for (int x = 0; x < w; ++x) {
      const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      const double d1 = std::hypot(fx - 0.3, fy - 0.4), d2 = std::hypot(fx - 0.7, fy - 0.6);
      double r = 200 * fx + 40 * std::sin(fy * 9) + 60 * std::exp(-d1 * d1 * 30);
      double g = 120 + 100 * std::sin(fx * 5 + fy * 3) * std::cos(fy * 4);
      double bl = 230 * fy + 90 * std::exp(-d2 * d2 * 25) - 30 * fx;
      // One offset from -4 to 4 is drawn per pixel and shared by its three channels, so the noise
      // alters brightness and not hue.
      const int n = rnd() % 9 - 4;
      // The offset can push a value out of range, for example 253 + 4 = 257, so it is clamped
      // before the narrowing cast.
      auto c = [&](double v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + n, 0, 255)); };
      p[x] = TRGB{c(bl), c(g), c(r)};
    }
  }
  return b;
}

// Grey ramp image (all channels equal), value = (x + y * 3) mod 256.
inline std::unique_ptr<TPxBitmap> MakeGreyRamp24(int w, int h) {
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each step right adds 4 and each row down adds 3, so (5, 2) holds 26. The mask wraps at
      // 256, which makes (64, 0) black again.
      const auto v = static_cast<std::uint8_t>((x * 4 + y * 3) & 255);
      b->SetPixels_px24RGB(x, y, TRGB{v, v, v});
    }
  return b;
}

inline void WritePPM(TPxBitmap* b, const std::filesystem::path& p) {
  std::ofstream f(p, std::ios::binary);
  f << "P6\n" << b->GetWidth() << " " << b->GetHeight() << "\n255\n";
  for (int y = 0; y < b->GetHeight(); ++y)
    for (int x = 0; x < b->GetWidth(); ++x) {
      const TRGB c = b->GetPixels_px24RGB(x, y);
      const char rgb[3] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
      f.write(rgb, 3);
    }
}

inline std::unique_ptr<TPxBitmap> ReadPPM(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  f >> magic >> w >> h >> maxv;
  // Exactly one whitespace byte separates the header from the samples. Extraction with >> leaves
  // it in the stream, and keeping it would shift each sample by one byte.
  f.get();
  if (magic != "P6" || w <= 0 || h <= 0 || maxv != 255) return nullptr;
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    f.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    // The file stores r, g, b, while TRGB is initialised as b, g, r.
    for (int x = 0; x < w; ++x) b->SetPixels_px24RGB(x, y, TRGB{row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  // A file that ends early sets the stream's fail state, so the caller gets null and not a partly
  // filled image.
  return f ? std::move(b) : nullptr;
}

// The loops take their size from a, so b must be at least as large.
inline double PSNR(TPxBitmap* a, TPxBitmap* b) {
  double se = 0;
  for (int y = 0; y < a->GetHeight(); ++y)
    for (int x = 0; x < a->GetWidth(); ++x) {
      const TRGB p = a->GetPixels_px24RGB(x, y), q = b->GetPixels_px24RGB(x, y);
      se += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
    }
  const double mse = se / (3.0 * a->GetWidth() * a->GetHeight());
  // Identical images would divide by zero and get 99 instead. If each sample is off by 1, mse is 1
  // and the result is about 48.1 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Runs a tool from an argument vector; its exit code, or -1 when it did not run.
inline int RunTool(const std::vector<std::string>& argv) {
  std::error_code ec;
  platform::SpawnOptions opt;
  opt.out = platform::Redirect::null();
  opt.err = platform::Redirect::null();
  auto child = platform::ChildProcess::spawn(argv, opt, ec);
  if (ec || !child.valid()) return -1;
  const auto r = child.wait_forever();
  // A child that ended in some other way than a normal exit also gives -1, so comparing with 0 is
  // enough for a caller.
  return r.end == platform::WaitEnd::Exited ? r.exit_code : -1;
}

}  // namespace pav::proctest
