// Pixel format conversion of TPxBitmap: every (source, target) pair runs as a row loop.
// Pairs that pass through 24-bit colour do it one row at a time into a scratch row, so the
// caller's source image is never changed. Threshold reduction to 1 bit and palette building
// look at the whole image and run before (or instead of) the row loop.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/container/convert_internal.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/row_work.h"

namespace pav {

namespace {
// Process-wide and read without a lock by conversions, so install it before other threads convert
// images. While it is null, a colour source bound for px8p skips the builder branch.
TPxPaletteBuilder g_palette_builder = nullptr;
}  // namespace

void PxSetPaletteBuilder(TPxPaletteBuilder Builder) { g_palette_builder = Builder; }

float PxClampUnit(float f) {
  if (!(f > 0.0f)) return 0.0f;  // also NaN
  return f < 1.0f ? f : 1.0f;
}

namespace {

// Settings of one conversion, filled once and then only read, so row bands running in parallel can
// share one instance.
struct Ctx {
  int rc, gc, bc;       // grey weights, read once per conversion
  const TRGB* palette;  // source palette (px8p)
  int y8(const TRGB& c) const { return (c.r * rc + c.g * gc + c.b * bc) / 100; }
};

// Fixed weights adding up to 1000, independent of the grey settings. The largest sum, 65535 *
// 1000, still fits a 32-bit int.
inline std::uint16_t y16(int R, int G, int B) { return static_cast<std::uint16_t>((R * 212 + G * 713 + B * 75) / 1000); }
inline float yf(const TRGB& c) { return static_cast<float>((c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722) / 255.0); }
inline std::uint8_t f8(float f) { return static_cast<std::uint8_t>(PxClampUnit(f) * 255.0f); }
inline std::uint16_t f16(float f) { return static_cast<std::uint16_t>(PxClampUnit(f) * 65535.0f); }

// The grey stretch of grey sources to colour: levels raised to lo, lowered to hi, scaled by d.
struct Stretch {
  bool on = false;
  int lo = 0, hi = 0;
  double d = 0;
  Stretch(bool enable, double black, double white) {
    // Equal black and white levels, such as 0 and 0, mean no stretch; this also keeps d, the
    // divisor below, from being zero.
    if (!enable || white - black == 0) return;
    on = true;
    d = white - black;
    lo = static_cast<int>(black);
    hi = static_cast<int>(white);
  }
  // With black 50 and white 200, level 125 gives 75 / 150 * 255 = 127.5, stored as 127; level 20
  // gives 0 and 230 gives 255. Levels are in the source's own units, so a px16g source needs
  // limits on the 0..65535 scale.
  std::uint8_t operator()(int level) const {
    level = std::max(level, lo);
    level = std::min(level, hi);
    return PxClampByte(static_cast<int>((level - lo) / d * 255.0));
  }
};

// ---- any source row -> px24RGB row ----
void to24(TPxPixelFormat f, const std::uint8_t* s, TRGB* d, int w, const Ctx& c, const Stretch& st) {
  switch (f) {
    case px1g:
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = (s[x >> 3] & PxBitMask[x & 7]) ? 255 : 0;
        d[x] = TRGB{v, v, v};
      }
      break;
    case px8p:
      for (int x = 0; x < w; ++x) d[x] = c.palette ? c.palette[s[x]] : TRGB{0, 0, 0};
      break;
    case px8g:
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = st.on ? st(s[x]) : s[x];
        d[x] = TRGB{v, v, v};
      }
      break;
    case px16g: {
      auto* p = reinterpret_cast<const std::uint16_t*>(s);
      for (int x = 0; x < w; ++x) {
        // The stretch works on the full 16-bit level and scales to 8 bits in one step; without it
        // the high byte is kept.
        const std::uint8_t v = st.on ? st(p[x]) : static_cast<std::uint8_t>(p[x] >> 8);
        d[x] = TRGB{v, v, v};
      }
      break;
    }
    case px24RGB: std::memcpy(d, s, static_cast<std::size_t>(w) * 3); break;
    case px32f: {
      auto* p = reinterpret_cast<const float*>(s);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = f8(p[x]);
        d[x] = TRGB{v, v, v};
      }
      break;
    }
    case pxCMYK: {
      auto* p = reinterpret_cast<const TCMYK*>(s);
      for (int x = 0; x < w; ++x) d[x] = CMYKToRGB(p[x]);
      break;
    }
    case px48RGB: {
      auto* p = reinterpret_cast<const TRGB48*>(s);
      // Taking the high byte exactly undoes the widening by 257 used in from24: 171 becomes 43947,
      // and 43947 >> 8 is 171.
      for (int x = 0; x < w; ++x) d[x] = PxCreateRGB(p[x].r >> 8, p[x].g >> 8, p[x].b >> 8);
      break;
    }
    case pxCIELab: {
      auto* p = reinterpret_cast<const TCIELab*>(s);
      for (int x = 0; x < w; ++x) d[x] = PxCIELabToRGB(p[x]);
      break;
    }
    case px32RGB: {
      auto* p = reinterpret_cast<const TRGBA*>(s);
      // Alpha is dropped here, and from24 writes 255 for it, so a px32RGB target reached through
      // 24 bits is opaque.
      for (int x = 0; x < w; ++x) d[x] = TRGB{p[x].b, p[x].g, p[x].r};
      break;
    }
    // An unlisted format gives a black row, so the scratch row does not keep the pixels of the
    // previous one.
    default: std::memset(d, 0, static_cast<std::size_t>(w) * 3); break;
  }
}

// ---- px24RGB row -> any target row (px1g by the ordered rule; px8p not here) ----
void from24(TPxPixelFormat f, const TRGB* s, std::uint8_t* d, int w, int y, const Ctx& c) {
  switch (f) {
    case px1g: {
      // The loop only sets bits, so the row must start at zero. Rounding up covers a partial last
      // byte: w = 10 clears 2 bytes.
      std::memset(d, 0, static_cast<std::size_t>((w + 7) / 8));
      // Set when the matrix entry lies below a quarter of the grey: pure white gets no dot.
      for (int x = 0; x < w; ++x)
        if (4 * PxDitherMatrix[x & 7][y & 7] < c.y8(s[x])) d[x >> 3] |= PxBitMask[x & 7];
      break;
    }
    case px8g:
      for (int x = 0; x < w; ++x) d[x] = static_cast<std::uint8_t>(c.y8(s[x]));
      break;
    case px16g: {
      auto* p = reinterpret_cast<std::uint16_t*>(d);
      // The factor 257 spreads 0..255 evenly over 0..65535 (255 * 257 = 65535), so white stays
      // full white.
      for (int x = 0; x < w; ++x) p[x] = y16(s[x].r * 257, s[x].g * 257, s[x].b * 257);
      break;
    }
    case px24RGB: std::memcpy(d, s, static_cast<std::size_t>(w) * 3); break;
    case px32f: {
      auto* p = reinterpret_cast<float*>(d);
      for (int x = 0; x < w; ++x) p[x] = yf(s[x]);
      break;
    }
    case pxCMYK: {
      auto* p = reinterpret_cast<TCMYK*>(d);
      for (int x = 0; x < w; ++x) p[x] = PxUnpackCMYK(RGBToCMYK(PxPackRGB(s[x])));
      break;
    }
    case px48RGB: {
      auto* p = reinterpret_cast<TRGB48*>(d);
      for (int x = 0; x < w; ++x) p[x] = PxCreateRGB48(s[x].r * 257, s[x].g * 257, s[x].b * 257);
      break;
    }
    case pxCIELab: {
      auto* p = reinterpret_cast<TCIELab*>(d);
      for (int x = 0; x < w; ++x) p[x] = PxRGBToCIELab(s[x]);
      break;
    }
    case px32RGB: {
      auto* p = reinterpret_cast<TRGBA*>(d);
      for (int x = 0; x < w; ++x) p[x] = TRGBA{s[x].b, s[x].g, s[x].r, 255};
      break;
    }
    default: break;
  }
}

// Makes index i mean grey i, which lets grey levels be stored directly as px8p indexes. The
// palette must already have room for kPxPaletteEntries entries.
void set_grey_ramp(TPxBitmap* t) {
  for (int i = 0; i < kPxPaletteEntries; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    t->GetPaletteBuffer()[i] = TRGB{v, v, v};
  }
}

// Ordered 1-bit rows of the grey sources that carry more than 8 bits of level.
void ordered16(const std::uint16_t* s, std::uint8_t* d, int w, int y) {
  std::memset(d, 0, static_cast<std::size_t>((w + 7) / 8));
  // The factor 257 puts the 8-bit matrix rule on the 16-bit scale: a level v * 257 sets its bit
  // exactly where v would in the px8g rule.
  for (int x = 0; x < w; ++x)
    if (4 * 257 * PxDitherMatrix[x & 7][y & 7] < s[x]) d[x >> 3] |= PxBitMask[x & 7];
}
void orderedf(const float* s, std::uint8_t* d, int w, int y) {
  std::memset(d, 0, static_cast<std::size_t>((w + 7) / 8));
  for (int x = 0; x < w; ++x)
    if (4.0f * PxDitherMatrix[x & 7][y & 7] < PxClampUnit(s[x]) * 255.0f) d[x >> 3] |= PxBitMask[x & 7];
}

// Converts one row by the direct rule of the pair; false when the pair goes through 24 bits.
bool direct_row(TPxPixelFormat sf, TPxPixelFormat tf, const std::uint8_t* s, std::uint8_t* d, int w, int y,
                const Ctx& c, const Stretch& dst) {
  switch (sf) {
    case px1g: {
      if (tf == px8p) {
        // The index is the bit itself; CopyAndConvertFormat has set entry 0 to black and entry 1
        // to white.
        for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] & PxBitMask[x & 7]) ? 1 : 0;
        return true;
      }
      if (tf == pxCMYK || tf == pxCIELab) return false;
      // Every other target: one of two ready-made pixels.
      std::uint8_t on[8] = {}, off[8] = {};
      const int n = PxPixelFormatBitCount[tf] / 8;
      switch (tf) {
        case px8g: on[0] = 255; break;
        case px16g: std::memset(on, 0xFF, 2); break;
        case px24RGB: std::memset(on, 0xFF, 3); break;
        case px32f: { const float one = 1.0f; std::memcpy(on, &one, 4); break; }
        case px48RGB: std::memset(on, 0xFF, 6); break;
        // Both ready-made pixels get alpha 255; without this the black one would carry alpha 0.
        case px32RGB: std::memset(on, 0xFF, 4); off[3] = 255; break;
        default: return false;
      }
      for (int x = 0; x < w; ++x) std::memcpy(d + x * n, (s[x >> 3] & PxBitMask[x & 7]) ? on : off, n);
      return true;
    }
    case px8p: return false;  // by a lookup table, see convert_rows
    case px8g:
      switch (tf) {
        // A plain copy works because the target palette is the grey ramp by now, so index and
        // level are the same number.
        case px8p: std::memcpy(d, s, static_cast<std::size_t>(w)); return true;
        case px16g: for (int x = 0; x < w; ++x) reinterpret_cast<std::uint16_t*>(d)[x] = s[x] * 257; return true;
        case px24RGB:
          for (int x = 0; x < w; ++x) {
            const std::uint8_t v = dst.on ? dst(s[x]) : s[x];
            reinterpret_cast<TRGB*>(d)[x] = TRGB{v, v, v};
          }
          return true;
        case px32f: for (int x = 0; x < w; ++x) reinterpret_cast<float*>(d)[x] = s[x] / 255.0f; return true;
        case px48RGB:
          for (int x = 0; x < w; ++x) {
            const std::uint16_t v = s[x] * 257;
            reinterpret_cast<TRGB48*>(d)[x] = TRGB48{v, v, v};
          }
          return true;
        case px32RGB: for (int x = 0; x < w; ++x) reinterpret_cast<TRGBA*>(d)[x] = TRGBA{s[x], s[x], s[x], 255}; return true;
        case px1g:
          std::memset(d, 0, static_cast<std::size_t>((w + 7) / 8));
          for (int x = 0; x < w; ++x)
            if (4 * PxDitherMatrix[x & 7][y & 7] < s[x]) d[x >> 3] |= PxBitMask[x & 7];
          return true;
        default: return false;
      }
    case px16g: {
      auto* p = reinterpret_cast<const std::uint16_t*>(s);
      switch (tf) {
        case px8p:
        case px8g: for (int x = 0; x < w; ++x) d[x] = static_cast<std::uint8_t>(p[x] >> 8); return true;
        case px24RGB:
          for (int x = 0; x < w; ++x) {
            const std::uint8_t v = dst.on ? dst(p[x]) : static_cast<std::uint8_t>(p[x] >> 8);
            reinterpret_cast<TRGB*>(d)[x] = TRGB{v, v, v};
          }
          return true;
        case px32f: for (int x = 0; x < w; ++x) reinterpret_cast<float*>(d)[x] = p[x] / 65535.0f; return true;
        case px48RGB: for (int x = 0; x < w; ++x) reinterpret_cast<TRGB48*>(d)[x] = TRGB48{p[x], p[x], p[x]}; return true;
        case px32RGB:
          for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(p[x] >> 8);
            reinterpret_cast<TRGBA*>(d)[x] = TRGBA{v, v, v, 255};
          }
          return true;
        case px1g: ordered16(p, d, w, y); return true;
        default: return false;
      }
    }
    case px32f: {
      auto* p = reinterpret_cast<const float*>(s);
      switch (tf) {
        case px8p:
        case px8g: for (int x = 0; x < w; ++x) d[x] = f8(p[x]); return true;
        case px16g: for (int x = 0; x < w; ++x) reinterpret_cast<std::uint16_t*>(d)[x] = f16(p[x]); return true;
        case px48RGB:
          for (int x = 0; x < w; ++x) {
            const std::uint16_t v = f16(p[x]);
            reinterpret_cast<TRGB48*>(d)[x] = TRGB48{v, v, v};
          }
          return true;
        case px1g: orderedf(p, d, w, y); return true;
        default: return false;  // 24 / 32RGB equal the path through 24 bits
      }
    }
    case px48RGB: {
      auto* p = reinterpret_cast<const TRGB48*>(s);
      switch (tf) {
        // Uses all 16 bits of each channel; the route through 24 bits would first cut them to 8.
        case px16g: for (int x = 0; x < w; ++x) reinterpret_cast<std::uint16_t*>(d)[x] = y16(p[x].r, p[x].g, p[x].b); return true;
        case px32f:
          // Scaled to 1.0 for white (65535 in every channel).
          for (int x = 0; x < w; ++x)
            reinterpret_cast<float*>(d)[x] =
                static_cast<float>((p[x].r * 0.2126 + p[x].g * 0.7152 + p[x].b * 0.0722) / 65535.0);
          return true;
        default: return false;
      }
    }
    // The remaining sources have no rule of their own: to24 unpacks them, or copies a px24RGB row
    // as it is, and from24 finishes.
    default: return false;
  }
}

// Mean-grey threshold into a px1g target, from any source through 24-bit rows. A pixel darker
// than the threshold is black; one exactly at it goes by its own half of the range, so a
// uniform image (all black included) keeps its shade.
void threshold_into(TPxBitmap* src, TPxBitmap* dst, const Ctx& c, const Stretch& st) {
  // Two passes over the source: the first finds the mean colour, the second compares each pixel's
  // grey with the grey of that mean. Rows are converted again in the second pass, so memory stays
  // at one scratch row per band.
  const int w = src->GetWidth(), h = src->GetHeight();
  const TPxPixelFormat sf = src->GetPixelFormat();
  const bool parallel = PxRowsShareable({src, dst});
  // Whole-number sums, so the bands may add theirs in any order.
  std::mutex sumLock;
  std::uint64_t sr = 0, sg = 0, sb = 0;
  PxForRowBands(h, w, parallel, [&](int y0, int count) {
    std::vector<TRGB> row(static_cast<std::size_t>(w));
    // Each band sums into its own variables and takes the lock once at its end, so the pixel loop
    // runs without locking.
    std::uint64_t r = 0, g = 0, b = 0;
    for (int y = y0; y < y0 + count; ++y) {
      to24(sf, src->GetScanLine(y), row.data(), w, c, st);
      for (const TRGB& p : row) {
        r += p.r;
        g += p.g;
        b += p.b;
      }
    }
    std::lock_guard<std::mutex> hold(sumLock);
    sr += r, sg += g, sb += b;
  });
  // n is a divisor, so the image must have at least one pixel; CopyAndConvertFormat turns away
  // empty images first.
  const std::uint64_t n = static_cast<std::uint64_t>(w) * h;
  const TRGB mean = PxCreateRGB(static_cast<std::uint8_t>(sr / n), static_cast<std::uint8_t>(sg / n),
                                static_cast<std::uint8_t>(sb / n));
  const int t = c.y8(mean);
  PxForRowBands(h, w, parallel, [&](int y0, int count) {
    std::vector<TRGB> row(static_cast<std::size_t>(w));
    for (int y = y0; y < y0 + count; ++y) {
      to24(sf, src->GetScanLine(y), row.data(), w, c, st);
      std::uint8_t* d = dst->GetScanLine(y);
      std::memset(d, 0, static_cast<std::size_t>((w + 7) / 8));
      for (int x = 0; x < w; ++x) {
        const int g = c.y8(row[x]);
        // A uniform grey 100 gives t = 100 and turns black because 100 < 128; a uniform 200 turns
        // white. In a mixed image with t = 100, a 99 and a 100 are black and a 101 is white.
        const bool black = g < t || (g == t && t < 128);
        if (!black) d[x >> 3] |= PxBitMask[x & 7];
      }
    }
  });
}

}  // namespace

void TPxBitmap::CopyAndConvertFormat(TPxBitmap* Source) {
  // The target must already have its storage, size and format; this call fills in the pixels.
  // Unsuitable pairs (null, itself, a pxTBitmap target, different sizes, empty images) return
  // silently with nothing changed.
  if (!Source || Source == this) return;
  if (GetLocation() == pxTBitmap) return;
  const int w = GetWidth(), h = GetHeight();
  if (w != Source->GetWidth() || h != Source->GetHeight()) return;
  const TPxPixelFormat sf = Source->GetPixelFormat(), tf = GetPixelFormat();
  if (IsEmpty() || Source->IsEmpty()) return;

  if (sf != tf && sf != pxnull && tf != pxnull) {
    const TPxCoreSettings& cs = PxCoreSettings();
    const Ctx c{cs.RedToGrayCoef, cs.GreenToGrayCoef, cs.BlueToGrayCoef, Source->GetPaletteBuffer()};
    // There are two sets of limits: the source's apply on the way to pxCMYK and pxCIELab, the
    // target's own when the target is px24RGB.
    const Stretch viaStretch(sf == px8g || sf == px16g, Source->fBlackValue, Source->fWhiteValue);
    const Stretch dstStretch(tf == px24RGB && (sf == px8g || sf == px16g), fBlackValue, fWhiteValue);
    const TPxDataAccess myAccess = fAccess, srcAccess = Source->fAccess;
    // Both access modes are overridden for the duration of the work and put back on the normal
    // exit and in the catch block.
    fAccess = pxdWrite;
    Source->fAccess = pxdRead;
    try {
      if (tf == px1g && fDefaultDitherMethod == pxThreshold) {
        threshold_into(Source, this, c, Stretch(false, 0, 0));
      } else if (tf == px8p && sf != px1g && sf != px8g && sf != px16g && sf != px32f && g_palette_builder) {
        // Only colour sources get here; the builder supplies both palette and indexes, so the row
        // loop is skipped.
        g_palette_builder(Source, this);
      } else {
        if (tf == px8p) {
          if (sf == px1g) {
            std::fill_n(GetPaletteBuffer(), GetPaletteLength(), TRGB{0, 0, 0});
            GetPaletteBuffer()[1] = TRGB{255, 255, 255};
          } else {
            set_grey_ramp(this);
          }
        }
        // A palette source is converted through a table of its 256 target pixels.
        std::vector<std::uint8_t> lut;
        const int tn = PxPixelFormatBitCount[tf] / 8;
        // px1g is left out because its dots depend on x and y, which a table by index cannot
        // express, and a 1-bit pixel has no whole byte to copy.
        if (sf == px8p && tf != px1g) {
          TRGB pal[256] = {};
          for (int i = 0; i < 256; ++i) pal[i] = c.palette ? c.palette[i] : TRGB{0, 0, 0};
          lut.resize(256 * static_cast<std::size_t>(tn));
          // The palette is converted as if it were a row of 256 pixels, so costly formulas such as
          // CIELab run once per entry and not once per pixel. y is 0 because only the px1g rule
          // uses it.
          from24(tf, pal, lut.data(), 256, 0, c);
        }
        const bool parallel = PxRowsShareable({this, Source});
        PxForRowBands(h, w, parallel, [&](int y0, int count) {
          // Each band has its own scratch row, sized only when a pair goes through 24 bits; the
          // table, c and the stretches are shared but only read.
          std::vector<TRGB> row;
          for (int y = y0; y < y0 + count; ++y) {
            const std::uint8_t* s = Source->GetScanLine(y);
            std::uint8_t* d = GetScanLine(y);
            // The order is table, direct rule, 24-bit route; the first that applies finishes the
            // row.
            if (!lut.empty()) {
              for (int x = 0; x < w; ++x) std::memcpy(d + x * tn, lut.data() + s[x] * tn, tn);
              continue;
            }
            if (direct_row(sf, tf, s, d, w, y, c, dstStretch)) continue;
            row.resize(static_cast<std::size_t>(w));
            // The rules of grey sources to colour stretch them, those to other targets do not.
            to24(sf, s, row.data(), w, c, (tf == pxCMYK || tf == pxCIELab) ? viaStretch : Stretch(false, 0, 0));
            from24(tf, row.data(), d, w, y, c);
          }
        });
      }
    } catch (...) {
      // Same clean-up as on the normal exit, then the exception goes on to the caller; the
      // allocation of the lookup table, for one, can throw.
      UnMapAllRows();
      Source->UnMapAllRows();
      fAccess = myAccess;
      Source->fAccess = srcAccess;
      throw;
    }
    UnMapAllRows();
    Source->UnMapAllRows();
    fAccess = myAccess;
    Source->fAccess = srcAccess;
    // The stretch is now part of the pixels. Equal limits switch it off, so it is not applied a
    // second time.
    if (dstStretch.on) fBlackValue = fWhiteValue = 0;
  }
  if (Source->GetHasAlphaChannel()) GetAlphaChannel()->Assign(Source->GetAlphaChannel());
}

void TPxBitmap::SetPixelFormat(TPxPixelFormat Value) {
  if (Value == fPixelFormat) return;
  ChangePixelFormat(Value);
}

void TPxBitmap::ChangePixelFormat(TPxPixelFormat Value) {
  if (GetLocation() == pxTBitmap) {
    // The system bitmap holds 1-, 8-, 24- and 32-bit pixels only: convert in memory and move
    // the result back; other formats leave the image as it is.
    if (Value != px1g && Value != px8p && Value != px8g && Value != px24RGB && Value != px32RGB) return;
    // The nested call finds the location changed to pxMemory and so takes the path below; the last
    // step moves the converted image back.
    SetLocation(pxMemory);
    ChangePixelFormat(Value);
    SetLocation(pxTBitmap);
    return;
  }
  if (Value == fPixelFormat) return;
  TPxBitmap old;
  // The image moves into old, which serves as the conversion source and lives until this function
  // returns.
  SwitchTo(&old);
  const TPxPixelFormat oldFormat = old.GetPixelFormat();
  if (old.IsEmpty()) {
    fPixelFormat = Value;
    fWidth = old.fWidth;
    fHeight = old.fHeight;
    return;
  }
  if (!Allocate(old.GetWidth(), old.GetHeight(), Value)) {
    old.SwitchTo(this);  // no storage for the new format: the image stays as it was
    return;
  }
  // Runs after Allocate has given this image the new format at the same size, since
  // CopyAndConvertFormat returns without converting when the sizes differ.
  if (oldFormat != pxnull) CopyAndConvertFormat(&old);
}

}  // namespace pav
