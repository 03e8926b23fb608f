#pragma once
// TIFF test helpers: decode with our reader, and flatten a bitmap into ImageMagick's raw layouts.
#include <memory>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/codecs/tiff/tiff.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/io_params.h"

namespace pav::testing {

struct Decoded {
  std::unique_ptr<TPxBitmap> bmp = std::make_unique<TPxBitmap>();
  std::unique_ptr<TPxBitmap> mask;
  int pages = 0;
  bool failed = false;
  std::string error, note;
};

// Our reader through its context: Preview reads the parameters only; the page's alpha comes back
// in *mask when one is asked for; *err gets the failure's reason, *note that of data that ended early.
inline void ReadTiff(TPxBitmap* b, TStream& s, int& pages, TPxIOParams* p, TProgressRec& pr, bool preview = false,
                     std::unique_ptr<TPxBitmap>* mask = nullptr, std::string* err = nullptr, std::string* note = nullptr) {
  TPxReadContext ctx(s, b, *p, pr);
  ctx.Preview = preview;
  ctx.IgnoreAlpha = !mask;
  TIFFReadImageStream(ctx);
  pages = ctx.PageCount;
  if (mask) *mask = std::move(ctx.Mask);
  std::string* out = ctx.Aborted() ? err : note;
  if (out) *out = ctx.Error;
}

// Our writer through its context (a null bitmap writes tags only): the result, *err the reason.
inline int WriteTiff(TStream& s, bool insert, TPxBitmap* b, TPxIOParams& p, TProgressRec& pr, std::string* err = nullptr) {
  TPxBitmap none;
  TPxWriteContext ctx(s, b ? *b : none, p, pr);
  ctx.InsertMode = insert;
  TIFFWriteImageStream(ctx, !b);
  if (err) *err = ctx.Error;
  return ctx.Result;
}

inline Decoded DecodeTiff(const std::string& path, int page = 0, bool native = true) {
  Decoded d;
  TPxWideFileStream f(path, fmOpenRead);
  TPxIOParams p;
  p.IsNativePixelFormat = native;
  p.SetTIFF_ImageIndex(page);
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  ReadTiff(d.bmp.get(), f, d.pages, &p, pr, false, &d.mask, &d.error, &d.note);
  d.failed = abort;
  return d;
}

// The bitmap as ImageMagick writes it raw: "rgb" (8 or 16 bits, LSB), "gray", "cmyk".
inline std::vector<uint8_t> Flatten(TPxBitmap& b) {
  std::vector<uint8_t> out;
  const int w = b.GetWidth(), h = b.GetHeight();
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = b.GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      switch (b.GetPixelFormat()) {
        case px1g: out.push_back((s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0); break;
        case px8g: out.push_back(s[x]); break;
        case px16g: out.push_back(s[2 * x]), out.push_back(s[2 * x + 1]); break;
        case px8p: {
          const TRGB c = b.GetPalette(s[x]);
          out.insert(out.end(), {c.r, c.g, c.b});
          break;
        }
        case px24RGB: out.insert(out.end(), {s[3 * x + 2], s[3 * x + 1], s[3 * x]}); break;
        case px48RGB: out.insert(out.end(), s + 6 * x, s + 6 * x + 6); break;
        case pxCMYK:
          for (int c = 0; c < 4; ++c) out.push_back(uint8_t(255 - s[4 * x + c]));
          break;
        default: break;
      }
    }
  }
  return out;
}

inline const char* ImLayout(TPxPixelFormat f) {
  switch (f) {
    case px1g: case px8g: case px16g: return "gray";
    case pxCMYK: return "cmyk";
    default: return "rgb";
  }
}
inline int ImDepth(TPxPixelFormat f) { return f == px16g || f == px48RGB ? 16 : 8; }

// ImageMagick's decode of a file in the layout of our bitmap.
inline std::vector<uint8_t> ImDecode(const TempDir& dir, const std::string& path, TPxPixelFormat f,
                                     bool alpha = false) {
  const std::string out = dir / "im.raw";
  std::vector<std::string> args = {"convert", path + "[0]", "-endian", "LSB", "-depth", std::to_string(ImDepth(f))};
  if (alpha) args.insert(args.end(), {"-alpha", "extract"});
  else args.insert(args.end(), {"-alpha", "off"});
  args.push_back(std::string(alpha ? "gray" : ImLayout(f)) + ":" + out);
  if (RunTool(args) != 0) return {};
  return ReadFile(out);
}

}  // namespace pav::testing
