#include "engine/writers/writer_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/writers/pav_convert.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/proc/image_proc.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

bool bilevel_tiff(const TMainSettings& s) { return s.tif_compr == 1 || s.tif_compr == 3 || s.tif_compr == 4 || s.tif_compr == 5; }

// Half to even, as the key formula asks.
int round_even(double v) { return static_cast<int>(std::nearbyint(v)); }

// PNG transparency key: the key colour fully transparent, close colours partly.
void apply_png_key(TPxBitmap& bmp, TRGB key) {
  TPxBitmap* alpha = bmp.GetAlphaChannel();
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  for (int y = 0; y < h; ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(bmp.GetScanLine(y));
    std::uint8_t* a = alpha->GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      const int d = 30 * std::abs(row[x].r - key.r) + 59 * std::abs(row[x].g - key.g) + 11 * std::abs(row[x].b - key.b);
      a[x] = static_cast<std::uint8_t>(std::min(255, round_even(d * 10 / 100.0)));
    }
  }
  alpha->SyncFull();
}

// GIF key: the image colour nearest the wanted one, columns left to right, rows top down.
TRGB nearest_colour(TPxBitmap& bmp, TRGB want) {
  int best = 1000;
  TRGB key = want;
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const TRGB c = bmp.GetPixels(x, y);
      const int d = std::abs(c.r - want.r) + std::abs(c.g - want.g) + std::abs(c.b - want.b);
      if (d < best) {
        best = d;
        key = c;
      }
    }
  return key;
}

TColor to_tcolor(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r | (g << 8) | (b << 16); }

// The entries of an icon, each scaled from the page by the icon writer: the chosen sizes, or one
// entry of the page's own size (at most 256 a side, proportions kept). Pages with alpha keep it
// in 32-bit entries; the others take the depth their parameters give.
void set_icon_entries(TPxIOParams& p, const TMainSettings& s, TPxBitmap& bmp) {
  std::vector<TPxIconSize> sizes;
  if (s.ico_create_multi_size) {
    for (int n : icon_sizes(s)) sizes.push_back({n, n});
  } else {
    const int w = bmp.GetWidth(), h = bmp.GetHeight(), side = std::max(w, h);
    if (side <= 256) sizes.push_back({w, h});
    else sizes.push_back({std::max(1, static_cast<int>(std::lround(w * 256.0 / side))),
                          std::max(1, static_cast<int>(std::lround(h * 256.0 / side)))});
  }
  const int bits = bmp.GetHasAlphaChannel() ? 32 : 0;
  for (int i = 0; i < 16; ++i) {
    p.ICO_Sizes[i] = i < static_cast<int>(sizes.size()) ? sizes[static_cast<std::size_t>(i)] : TPxIconSize{};
    p.ICO_BitCount[i] = bits;
  }
}

// A 24-bit page reduced to 256 colours, of 8 bits in one sample unless the job chose a depth.
void to_palette(const TMainSettings& s, TPxBitmap& bmp, TPxIOParams& p) {
  if (bmp.GetPixelFormat() != px24RGB && bmp.GetPixelFormat() != px16g) return;
  TImageProc(&bmp).ConvertTo(256, pxThreshold);
  if (!s.use_optimum_colors && !s.use_defined_colors) {
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
  }
}

}  // namespace

bool format_keeps_alpha(int format) {
  return !(format == iofJPEG || format == iofPCX || format == iofPXM);
}

void set_encoding_options(int format, const TMainSettings& s, TPxIOParams& p) {
  for (const options::OptionRow& row : options::option_rows())
    for (const options::HubLink& link : row.hub)
      if (link.format == format) link.set(p, options::value(s, row));
  if (format == iofJPEG) p.JPEG_CromaSubsampling = ioJPEG_NONE;
}

void prepare_page_for(int format, const TMainSettings& s, TPxBitmap& bmp, TPxIOParams& p, bool intermediate) {
  if (format == iofTGA) {
    p.BitsPerSample = std::max(p.BitsPerSample, 8);
  } else if (format == iofPNG) {
    if (s.use_original_colors || s.use_defined_colors) {
      if (s.samples_per_pixel == 1) p.BitsPerSample = s.bits_per_sample > 1 ? 8 : 1;
      else if (s.samples_per_pixel == 3) p.BitsPerSample = 8;
    }
    if (s.png_transpar) {
      bmp.SetPixelFormat(px24RGB);
      TRGB k{s.png_color_blue, s.png_color_green, s.png_color_red};
      if (s.png_auto) k = bmp.GetPixels(0, bmp.GetHeight() - 1);
      apply_png_key(bmp, k);
      p.PNG_Background = k;
    }
    if (!s.copy_alpha && !s.png_transpar) bmp.RemoveAlphaChannel(false);
    if (s.png_optimized && bmp.GetHasAlphaChannel()) {
      bmp.GetAlphaChannel()->SyncFull();
      if (bmp.GetAlphaChannel()->GetFull()) bmp.RemoveAlphaChannel(false);
    }
  } else if (format == iofGIF) {
    p.GIF_WinWidth = bmp.GetWidth();
    p.GIF_WinHeight = bmp.GetHeight();
    to_palette(s, bmp, p);
    p.SamplesPerPixel = 1;
    if (s.gif_transpar) {
      bmp.RemoveAlphaChannel(false);
      TRGB k = s.gif_auto ? bmp.GetPixels(0, bmp.GetHeight() - 1)
                          : nearest_colour(bmp, TRGB{s.gif_color_blue, s.gif_color_green, s.gif_color_red});
      p.GIF_TranspColor = k;
      p.GIF_FlagTranspColor = true;
    } else if (bmp.GetHasAlphaChannel()) {
      bmp.RemoveAlphaChannel(true, to_tcolor(s.transp_red, s.transp_green, s.transp_blue));
    }
  } else if (format == iofTIFF) {
    const bool bilevel = bilevel_tiff(s);
    const bool cmyk = s.tif_cmyk && !bilevel && !intermediate;
    if (bilevel) {
      TImageProc(&bmp).ConvertToBWThreshold(127);
      p.BitsPerSample = 1;
      p.SamplesPerPixel = 1;
    }
    p.TIFF_PhotometInterpret = ioTIFF_RGB;
    if (cmyk) {
      p.TIFF_PhotometInterpret = ioTIFF_CMYK;
      if (s.tif_compr == 6) p.TIFF_JPEGColorSpace = ioJPEG_CMYK;
      // Inks hold no transparency: the page is flattened on white, then separated.
      if (bmp.GetHasAlphaChannel()) {
        bmp.SetPixelFormat(px24RGB);
        bmp.RemoveAlphaChannel(true, clWhite);
      }
      bmp.SetPixelFormat(pxCMYK);
    }
    const bool full = s.tif_compr == 0 || s.tif_compr == 2 || s.tif_compr == 6 || s.tif_compr == 7;
    if ((cmyk || (bmp.GetHasAlphaChannel() && s.copy_alpha)) && full) {
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 4;
    }
    // JPEG inside TIFF carries three colour samples, or four inks for CMYK: a CMYK page
    // keeps its four samples so the file stays a valid CMYK TIFF.
    if (s.tif_compr == 6) {
      p.BitsPerSample = 8;
      p.SamplesPerPixel = cmyk ? 4 : 3;
      if (!cmyk) bmp.RemoveAlphaChannel(false);
    }
  } else if (format == iofBMP) {
    p.BMP_HandleTransparency = true;
    if (!s.copy_alpha) bmp.RemoveAlphaChannel(false);
    if (s.bmp_compressed) to_palette(s, bmp, p);
  } else if (format == iofICO) {
    set_icon_entries(p, s, bmp);
  }
}

}  // namespace pav
