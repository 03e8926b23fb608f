#pragma once
// Test helpers of the processing tests: small images from pixel lists, raw RGB exchange with
// ImageMagick, and running an operation with a chosen number of row workers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/row_bands.h"

namespace pav::testing {

// Image of w x h px24RGB pixels given as r, g, b triples row by row.
inline std::unique_ptr<TPxBitmap> MakeRGB(int w, int h, const std::vector<int>& rgb) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
      b->SetPixels_px24RGB(x, y, PxCreateRGB(rgb[i], rgb[i + 1], rgb[i + 2]));
    }
  return b;
}

// Deterministic noise with smooth gradients (so tables and neighbourhoods all get exercised).
inline std::unique_ptr<TPxBitmap> Noise(int w, int h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = b->GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      p[x * 3 + 0] = static_cast<std::uint8_t>((x * 255 / std::max(1, w - 1) + rng() % 32) & 0xFF);
      p[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
      p[x * 3 + 2] = static_cast<std::uint8_t>(rng());
    }
  }
  return b;
}

// The pixels as r, g, b bytes, row by row (the order of ImageMagick's "rgb:").
inline std::vector<std::uint8_t> RGBBytes(TPxBitmap& b) {
  std::vector<std::uint8_t> v;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels_px24RGB(x, y);
      v.insert(v.end(), {c.r, c.g, c.b});
    }
  return v;
}

inline std::unique_ptr<TPxBitmap> FromRGBBytes(int w, int h, const std::vector<std::uint8_t>& v) {
  std::vector<int> iv(v.begin(), v.end());
  return MakeRGB(w, h, iv);
}

inline TRGB Px(TPxBitmap& b, int x, int y) { return b.GetPixels_px24RGB(x, y); }

// Runs Op on a copy of Source with the given row workers and returns the copy.
inline std::unique_ptr<TPxBitmap> WithWorkers(int workers, TPxBitmap& Source, const std::function<void(TPxBitmap&)>& Op) {
  auto c = TPxBitmap::CreateCopy(&Source);
  const int saved = PxGetRowWorkers();
  PxSetRowWorkers(workers);
  Op(*c);
  PxSetRowWorkers(saved);
  return c;
}

// Same bytes in every row (row pointers, not row lengths, so padding does not count).
inline bool SamePixels(TPxBitmap& a, TPxBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  const std::size_t n = (static_cast<std::size_t>(a.GetWidth()) * a.GetBitCount() + 7) / 8;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), n) != 0) return false;
  return true;
}

// Largest per-sample difference between two byte vectors of one size.
inline int MaxDiff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 1 << 20;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// Source through ImageMagick with Args between input and output; empty on failure.
inline std::vector<std::uint8_t> ThroughConvert(TPxBitmap& Source, const std::vector<std::string>& Args) {
  TempDir dir;
  WriteFile(dir / "in.rgb", RGBBytes(Source));
  const std::string size = std::to_string(Source.GetWidth()) + "x" + std::to_string(Source.GetHeight());
  std::vector<std::string> cmd = {"convert", "-size", size, "-depth", "8", "rgb:" + (dir / "in.rgb")};
  cmd.insert(cmd.end(), Args.begin(), Args.end());
  cmd.insert(cmd.end(), {"-depth", "8", "rgb:" + (dir / "out.rgb")});
  if (RunTool(cmd) != 0) return {};
  return ReadFile(dir / "out.rgb");
}

}  // namespace pav::testing
