#pragma once
// Test helpers of the small-format codec tests (ICO/CUR, PNM, WBMP, PCX/DCX, TGA): a pattern
// image, our decode through the hub and ImageMagick's as RGBA bytes, and loads from bytes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"

namespace pav::testing {

constexpr int kPatW = 37, kPatH = 23;  // odd sizes exercise row padding and half bytes

// A colourful P6 with a flat band (runs for the run-length coders); Alpha adds a PAM twin with an
// alpha ramp, written as PNG by ImageMagick when asked.
inline std::vector<uint8_t> PatternPPM(int W = kPatW, int H = kPatH) {
  std::string s = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool flat = x < 9;
      s += static_cast<char>(flat ? 200 : (x * 7) & 255);
      s += static_cast<char>(flat ? 30 : (y * 11) & 255);
      s += static_cast<char>(flat ? 90 : (x * y) & 255);
    }
  return {s.begin(), s.end()};
}

struct Rgba {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // r, g, b, a
  bool ok = false;
};

// ImageMagick's decode of File (or File[Index]) as RGBA, with Extra options after the input.
inline Rgba MagickRGBA(const std::string& File, TempDir& Dir, int Index = -1, const std::vector<std::string>& Extra = {}) {
  Rgba d;
  const std::string out = Dir / "magick.rgba", info = Dir / "magick.txt";
  const std::string in = Index >= 0 ? File + "[" + std::to_string(Index) + "]" : File;
  std::vector<std::string> cmd = {"convert", in};
  cmd.insert(cmd.end(), Extra.begin(), Extra.end());
  cmd.insert(cmd.end(), {"-depth", "8", "rgba:" + out});
  if (RunTool(cmd) != 0) return d;
  d.px = ReadFile(out);
  d.ok = true;
  return d;
}

// Our decode of a file through the hub; Setup may change the parameters first.
inline Rgba OurRGBA(const std::string& File, int Format = -1, const std::function<void(TImageIO&)>& Setup = {},
                    TImageIO* Info = nullptr) {
  TPxBitmap bmp;
  TImageIO io(&bmp);
  if (Setup) Setup(io);
  io.LoadFromFile(File, Format);
  Rgba d;
  if (Info) Info->AssignParams(io.Params());
  if (io.Aborting()) {
    ADD_FAILURE() << File << ": " << io.ErrorText();
    return d;
  }
  d.w = bmp.GetWidth(), d.h = bmp.GetHeight();
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      const TRGB c = bmp.GetPixels(x, y);
      d.px.insert(d.px.end(), {c.r, c.g, c.b, bmp.GetHasAlphaChannel() ? bmp.GetAlpha(x, y) : uint8_t(255)});
    }
  d.ok = true;
  return d;
}

// Largest channel difference; alpha only where both pixels are not fully transparent for colour.
inline void ExpectSame(const Rgba& a, const Rgba& b, int Tolerance, const std::string& What) {
  ASSERT_TRUE(a.ok && b.ok) << What;
  ASSERT_EQ(a.px.size(), b.px.size()) << What;
  int worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < a.px.size(); i += 4) {
    const bool clear = a.px[i + 3] == 0 && b.px[i + 3] == 0;  // the colour of a clear pixel is free
    for (int k = clear ? 3 : 0; k < 4; ++k) {
      const int d = std::abs(int(a.px[i + k]) - int(b.px[i + k]));
      if (d > worst) worst = d, at = i / 4;
    }
  }
  EXPECT_LE(worst, Tolerance) << What << " (pixel " << at << ": " << int(a.px[4 * at]) << "," << int(a.px[4 * at + 1])
                              << "," << int(a.px[4 * at + 2]) << "," << int(a.px[4 * at + 3]) << " against "
                              << int(b.px[4 * at]) << "," << int(b.px[4 * at + 1]) << "," << int(b.px[4 * at + 2]) << ","
                              << int(b.px[4 * at + 3]) << ")";
}

struct Loaded {
  bool aborting = false, incomplete = false;
  std::string error;
  std::unique_ptr<TPxBitmap> bmp = std::make_unique<TPxBitmap>();
  std::unique_ptr<TImageIO> io;
};

// Loads bytes as Format through the hub's stream form.
inline Loaded LoadBytes(const std::vector<uint8_t>& f, int Format, const std::function<void(TImageIO&)>& Setup = {}) {
  Loaded r;
  r.io = std::make_unique<TImageIO>(r.bmp.get());
  if (Setup) Setup(*r.io);
  TPxMemStream m(f.data(), int64_t(f.size()));
  r.io->LoadFromStreamFormat(m, Format);
  r.aborting = r.io->Aborting();
  r.error = r.io->ErrorText();
  r.incomplete = r.io->Params().Incomplete;
  return r;
}

// Cuts of a file and random byte changes must load without crashing; a cut shorter than
// MustFlagBelow bytes (the pixel data's end) must fail or be flagged incomplete.
inline void ExpectHostileSafe(const std::vector<uint8_t>& Good, int Format, const std::string& What,
                              size_t MustFlagBelow) {
  for (size_t n = 0; n < Good.size(); n += std::max<size_t>(1, Good.size() / 97)) {
    std::vector<uint8_t> cut(Good.begin(), Good.begin() + n);
    auto r = LoadBytes(cut, Format);
    if (n < MustFlagBelow) {
      EXPECT_TRUE(r.aborting || r.incomplete) << What << " cut to " << n << " bytes loaded as complete";
    }
  }
  uint32_t seed = 12345;
  for (int k = 0; k < 300; ++k) {
    auto bad = Good;
    for (int j = 0; j < 4; ++j) {
      seed = seed * 1103515245 + 12345;
      bad[(seed >> 8) % std::min<size_t>(bad.size(), 64 + (seed & 1) * bad.size())] = uint8_t(seed >> 24);
    }
    LoadBytes(bad, Format);  // any result but a crash
  }
}

inline bool HaveMagick() { return HaveTool("convert") && HaveTool("identify"); }

// identify -verbose reads the file without complaint.
inline bool IdentifyReads(const std::string& File) { return RunTool({"identify", "-verbose", File}) == 0; }

}  // namespace pav::testing
