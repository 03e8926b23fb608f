// Writes small images in every format our writers make, as fuzz seeds:
// fuzz_seed_writer DIR creates DIR/<target>/own_<variant>.<ext>.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"

namespace {

namespace fs = std::filesystem;
using namespace pav;

// Paints in 24-bit first and converts at the end, so the loops need to know one pixel layout only,
// whatever format the seed asks for.
void picture(TPxBitmap& b, TPxPixelFormat f, bool alpha) {
  // An odd width makes writers deal with partial rows: 13 one-bit pixels do not fill two bytes,
  // and 13 * 3 = 39 bytes is no multiple of the four that BMP rows are padded to.
  const int w = 13, h = 9;
  TPxBitmap rgb;
  rgb.Allocate(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = rgb.GetScanLine(y);
    // The factors spread each channel over the byte range without wrapping: 12 * 19 = 228, 8 * 28
    // = 224, and x ^ y reaches 15 (x = 7, y = 8), giving 15 * 17 = 255.
    for (int x = 0; x < w; ++x) p[3 * x] = std::uint8_t(x * 19), p[3 * x + 1] = std::uint8_t(y * 28), p[3 * x + 2] = std::uint8_t((x ^ y) * 17);
  }
  if (alpha) {
    // The plane is attached first and then filled through the bitmap. Its values run from 0 at the
    // left edge to 12 * 20 = 240 at the right, so the seed holds many partly transparent levels.
    rgb.SetAlphaChannel(TPxBitmap::CreateAsAlphaChannel(w, h, pxMemory));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rgb.GetAlphaChannel()->GetScanLine(y)[x] = std::uint8_t(x * 20);
  }
  b.Assign(&rgb);
  if (f != px24RGB) b.ChangePixelFormat(f);
}

// One file to write. The extension in name is what tells the formats apart, as the save call is
// given only a path; target is the subfolder and matches the name of a fuzz target.
struct Seed {
  const char* target;
  const char* name;  // variant and extension
  TPxPixelFormat format;
  bool alpha;
  std::function<void(TPxIOParams&)> options;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  // The image core is started before the first bitmap or TImageIO is made.
  PxInitialize();
  const fs::path dir = argv[1];
  auto none = [](TPxIOParams&) {};
  // The pixel format has to suit the compression asked for: the fax codings G3 and G4 work on
  // one-bit pictures, and BMP run-length coding on palette ones.
  const Seed seeds[] = {
      {"bmp", "rgb.bmp", px24RGB, false, none},
      {"bmp", "grey.bmp", px8g, false, none},
      {"bmp", "bw.bmp", px1g, false, none},
      {"bmp", "rle8.bmp", px8p, false, [](TPxIOParams& p) { p.BMP_Compression = ioBMP_RLE; }},
      {"bmp", "alpha.bmp", px24RGB, true, [](TPxIOParams& p) { p.BMP_HandleTransparency = true; }},
      {"ico", "rgba.ico", px24RGB, true, none},
      {"ico", "pal.ico", px8p, false, none},
      {"pnm", "rgb.ppm", px24RGB, false, none},
      {"pnm", "grey.pgm", px8g, false, none},
      {"pnm", "bw.pbm", px1g, false, none},
      {"pnm", "bw.wbmp", px1g, false, none},
      {"pcx", "rgb.pcx", px24RGB, false, none},
      {"pcx", "pal.pcx", px8p, false, none},
      {"pcx", "rgb.dcx", px24RGB, false, none},
      {"tga", "rgb.tga", px24RGB, false, none},
      {"tga", "rgba.tga", px24RGB, true, none},
      {"tga", "plain.tga", px24RGB, false, [](TPxIOParams& p) { p.TGA_Compressed = false; }},
      {"tga", "grey.tga", px8g, false, none},
      {"gif", "pal.gif", px8p, false, none},
      {"gif", "bw.gif", px1g, false, none},
      {"psd", "rgb.psd", px24RGB, false, none},
      {"psd", "rgba.psd", px24RGB, true, none},
      {"psd", "grey.psd", px8g, false, none},
      {"tiff", "lzw.tif", px24RGB, false, [](TPxIOParams& p) { p.TIFF_Compression = ioTIFF_LZW; }},
      {"tiff", "g4.tif", px1g, false, [](TPxIOParams& p) { p.TIFF_Compression = ioTIFF_G4FAX; }},
      {"tiff", "g3.tif", px1g, false, [](TPxIOParams& p) { p.TIFF_Compression = ioTIFF_G3FAX2D; }},
      {"tiff", "packbits.tif", px8g, false, [](TPxIOParams& p) { p.TIFF_Compression = ioTIFF_PACKBITS; }},
      {"tiff", "jpeg.tif", px24RGB, false, [](TPxIOParams& p) { p.TIFF_Compression = ioTIFF_JPEG; }},
      {"tiff", "rgba.tif", px24RGB, true, [](TPxIOParams& p) { p.TIFF_Compression = ioTIFF_ZIP; }},
      {"jpeg", "rgb.jpg", px24RGB, false, none},
      {"jpeg", "progressive.jpg", px24RGB, false, [](TPxIOParams& p) { p.JPEG_Progressive = true; }},
      {"jpeg", "grey.jpg", px8g, false, none},
      {"png", "rgba.png", px24RGB, true, none},
      {"png", "pal.png", px8p, false, none},
      {"png", "interlaced.png", px24RGB, false, [](TPxIOParams& p) { p.PNG_Interlaced = true; }},
      {"png", "grey16.png", px16g, false, none},
      {"jpeg2000", "rgb.jp2", px24RGB, false, none},
      {"jpeg2000", "rgb.j2k", px24RGB, false, none},
      {"qoi", "rgba.qoi", px24RGB, true, none},
      {"qoi", "rgb.qoi", px24RGB, false, none},
  };
  int failed = 0;
  for (const Seed& s : seeds) {
    fs::create_directories(dir / s.target);
    TPxBitmap bmp;
    picture(bmp, s.format, s.alpha);
    // A new TImageIO for each seed keeps the options of one, such as BMP_Compression, from
    // reaching the next; they are set before the save that uses them.
    TImageIO io(&bmp);
    s.options(io.Params());
    const fs::path out = dir / s.target / (std::string("own_") + s.name);
    // An exception does not end the run, so the remaining seeds are still tried. Whether this one
    // counts as failed is decided below, from Aborting and the file's presence.
    try {
      io.SaveToFile(out.string());
    } catch (...) {
    }
    if (io.Aborting() || !fs::exists(out)) {
      std::fprintf(stderr, "seed %s not written: %s\n", out.c_str(), io.ErrorText().c_str());
      ++failed;
    }
  }
  // One failed seed is enough for exit code 1; a wrong argument count gives 2.
  return failed ? 1 : 0;
}
