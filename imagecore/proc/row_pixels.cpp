/*
 * Holds the row-level work under the image operations: moving bit runs, exchanging channels,
 * finding background values, copying rectangles, and reading rows with padding or as colours. The
 * byte helpers take bare pointers and counts and leave the buffer sizes to the caller, while the
 * bitmap helpers fetch their rows through GetScanLine. PxBackgroundFillValue turns a colour into a
 * Fill value, and PxFillPixelBytes turns such a value into the bytes of one pixel. TPxRowWindow
 * alone keeps state between calls, a small ring of padded row copies.
 */
#include "imagecore/proc/row_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "imagecore/container/color.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

// Builds each target byte from the two run bytes that overlap it and merges it under a mask.
// Example: TargetBit 3 and Count 7 touch (7 + 3 + 7) >> 3 = 2 bytes; the first takes 5 bits under
// mask 0x1F, the second the other 2 under mask 0xC0.
void PxCopyBits(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t TargetBit, std::int64_t SourceBit,
                std::int64_t Count, std::int64_t SourceBytes) {
  if (Count < 1 || TargetBit < 0 || SourceBit < 0) return;
  const std::uint8_t* src = Source + (SourceBit >> 3);
  const std::int64_t srcAvail = SourceBytes - (SourceBit >> 3);
  const int sshift = static_cast<int>(SourceBit & 7);
  const int tshift = static_cast<int>(TargetBit & 7);
  std::uint8_t* dst = Target + (TargetBit >> 3);
  // The run's last bytes may ask for a source byte past the end, as runByte reads one ahead; the
  // bound turns that into 0 instead of a read outside the row.
  auto srcByte = [&](std::int64_t i) -> unsigned { return (i >= 0 && i < srcAvail) ? src[i] : 0u; };
  // Source bits aligned to bit 0 of the run: byte k of the run is bits k*8 .. k*8+7.
  auto runByte = [&](std::int64_t k) -> unsigned {
    // With sshift 0 the second term is a byte value shifted right by 8, which is 0, so the aligned
    // case needs no branch.
    return ((srcByte(k) << sshift) | (srcByte(k + 1) >> (8 - sshift))) & 0xFF;
  };
  const std::int64_t tbytes = (Count + tshift + 7) >> 3;
  for (std::int64_t t = 0; t < tbytes; ++t) {
    // Target byte t holds run bits starting at t*8 - tshift.
    const std::int64_t first = t * 8 - tshift;
    unsigned v;
    // An unaligned target byte starts with the last tshift bits of the previous run byte, followed
    // by the leading bits of the current one.
    if (tshift == 0)
      v = runByte(t);
    else
      v = ((t > 0 ? runByte(t - 1) << (8 - tshift) : 0u) | (runByte(t) >> tshift)) & 0xFF;
    // Mask of the target bits inside the run.
    unsigned mask = 0xFF;
    if (first < 0) mask &= 0xFFu >> tshift;
    const std::int64_t endBit = first + 8;  // exclusive, in run coordinates
    // The last byte starts inside the run, so endBit - Count is at most 7 and at least one bit
    // stays in the mask.
    if (endBit > Count) mask &= (0xFFu << (endBit - Count)) & 0xFF;
    dst[t] = static_cast<std::uint8_t>((dst[t] & ~mask) | (v & mask));
  }
}

void PxCopyBitsSlow(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t TargetBit, std::int64_t SourceBit,
                    std::int64_t Count, std::int64_t) {
  if (Count < 1 || TargetBit < 0 || SourceBit < 0) return;
  for (std::int64_t i = 0; i < Count; ++i) PxSetBit(Target, TargetBit + i, PxGetBit(Source, SourceBit + i));
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Byte shuffles take five pixels a step where the processor has them (any x86-64 of the last
// fifteen years; the build itself assumes only the first x86-64). Each step loads and stores 16
// bytes, the last of which is the next step's first and is written back as it was, so the loop
// stops six pixels before the end and the rest go one by one.
bool HaveByteShuffles() {
  // The static makes the processor query run once; later calls only read the result.
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

[[gnu::target("ssse3")]] std::int64_t SwapRBSteps(std::uint8_t* t, const std::uint8_t* s, std::int64_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::int64_t i = 0;
  // A step at pixel i touches bytes 3i to 3i + 15, which stay inside 3n only while i + 6 <= n. For
  // n = 12 the steps start at 0 and 5, and the returned 10 leaves two pixels to the caller.
  for (; i + 6 <= n; i += 5)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 3 * i),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)), order));
  return i;
}

// From pixel 1 on: each pixel swapped less the one before it swapped.
[[gnu::target("ssse3")]] std::int64_t DifferenceSteps(std::uint8_t* t, const std::uint8_t* s, std::int64_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  // Starts at 1 because the step also loads the pixel before i, and pixel 0 has none.
  std::int64_t i = 1;
  for (; i + 6 <= n; i += 5) {
    const __m128i cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)), order);
    const __m128i prev = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i - 3)), order);
    // The sixteenth byte stored is a difference of unswapped bytes and not yet right. Pixel i + 5
    // still lies inside the row, so the next step or the caller's loop overwrites it.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 3 * i), _mm_sub_epi8(cur, prev));
  }
  return i;
}
#else
bool HaveByteShuffles() { return false; }
std::int64_t SwapRBSteps(std::uint8_t*, const std::uint8_t*, std::int64_t) { return 0; }
std::int64_t DifferenceSteps(std::uint8_t*, const std::uint8_t*, std::int64_t) { return 1; }
#endif

}  // namespace

void PxCopySwapRB(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t n) {
  const std::int64_t done = HaveByteShuffles() ? SwapRBSteps(Target, Source, n) : 0;
  Target += 3 * done, Source += 3 * done;
  for (std::int64_t i = done; i < n; ++i, Target += 3, Source += 3) {
    // All three bytes are read before the first is written, which is what lets Target be Source.
    const std::uint8_t a = Source[0], b = Source[1], c = Source[2];
    Target[0] = c;
    Target[1] = b;
    Target[2] = a;
  }
}

void PxCopySwapRBDifferences(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t n) {
  if (n <= 0) return;
  Target[0] = Source[2], Target[1] = Source[1], Target[2] = Source[0];
  for (std::int64_t i = HaveByteShuffles() ? DifferenceSteps(Target, Source, n) : 1; i < n; ++i) {
    const std::uint8_t* c = Source + 3 * i;
    std::uint8_t* o = Target + 3 * i;
    // c[-1], c[-2] and c[-3] are the previous source pixel in swapped order. Pixels 10, 20, 30 and
    // 12, 19, 35 give 30, 20, 10 and then 5, 255, 2, the -1 wrapping to 255. Working in place
    // would subtract differences already written.
    o[0] = std::uint8_t(c[2] - c[-1]), o[1] = std::uint8_t(c[1] - c[-2]), o[2] = std::uint8_t(c[0] - c[-3]);
  }
}

void PxSwapRB(std::uint8_t* Buffer, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i, Buffer += 3) {
    const std::uint8_t t = Buffer[0];
    Buffer[0] = Buffer[2];
    Buffer[2] = t;
  }
}

void PxSwapRB48(std::uint16_t* Buffer, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i, Buffer += 3) {
    const std::uint16_t t = Buffer[0];
    Buffer[0] = Buffer[2];
    Buffer[2] = t;
  }
}

void PxSwapRBTriples(TRGB* Entries, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint8_t t = Entries[i].r;
    Entries[i].r = Entries[i].b;
    Entries[i].b = t;
  }
}

// Whole bytes are inverted, so in a packed 1-bit row the unused bits after the last pixel flip
// too.
void PxInvertBytes(std::uint8_t* Buffer, std::int64_t Length) {
  for (std::int64_t i = 0; i < Length; ++i) Buffer[i] = static_cast<std::uint8_t>(~Buffer[i]);
}

int PxFindNearestPaletteColor(const TRGB* Palette, int Count, TRGB Color) {
  // The largest possible distance is 3 * 255 = 765, so 1000 lets the first entry always win its
  // comparison.
  int best = 1000, result = 0;
  for (int i = 0; i < Count; ++i) {
    const int d = std::abs(Palette[i].r - Color.r) + std::abs(Palette[i].g - Color.g) + std::abs(Palette[i].b - Color.b);
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

// Lets Fill paint a 1x1 image and copies the result, so the bytes agree with Fill for each format.
// The vector is empty when that image could not be made, so callers must check before using it.
std::vector<std::uint8_t> PxFillPixelBytes(TPxPixelFormat f, double Value) {
  TPxBitmap one(1, 1, f);
  std::vector<std::uint8_t> px;
  if (one.IsEmpty()) return px;
  // Cleared first, so that a byte which Fill does not write comes out as 0 and not as leftover
  // memory.
  if (f == px32RGB) std::memset(one.GetScanLine(0), 0, 4);
  one.Fill(Value);
  // PxBytesPerPixel gives 0 for px1g, whose single pixel still takes up one byte.
  const int n = f == px1g ? 1 : PxBytesPerPixel(f);
  const std::uint8_t* row = one.GetScanLine(0);
  px.assign(row, row + n);
  return px;
}

double PxBackgroundFillValue(TPxBitmap* b, TColor c) {
  const TRGB rgb = PxColorToRGB(c);
  const int grey = PxRGBToGray(rgb);
  switch (b->GetPixelFormat()) {
    case px1g: return (rgb.r && rgb.g && rgb.b) ? 1 : 0;
    case px8g: return grey;
    // 257 spreads a byte over the full 16-bit range: 255 becomes 65535 and 128 becomes 32896,
    // whose high byte is 128 again.
    case px16g: return grey * 257;
    case px32f: return grey / 255.0;
    case px8p: {
      int best = 0, bestD = 1 << 30;
      for (int i = 0; i < b->GetPaletteLength(); ++i) {
        const TRGB p = b->GetPalette(i);
        const int dr = p.r - rgb.r, dg = p.g - rgb.g, db = p.b - rgb.b;
        // Squared distance can choose another entry than PxFindNearestPaletteColor does. For
        // black, the entry (6, 6, 0) wins here over (10, 0, 0) with 72 against 100, while the sums
        // 12 and 10 favour the other.
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
          bestD = d;
          best = i;
        }
      }
      return best;
    }
    default: return static_cast<double>(PxSwapRedBlue(PxPackRGB(rgb)));
  }
}

// The order matters: Source loses its own alpha channel before the switch, and Bitmap's minimum
// file size is read before it and put back after it, so Bitmap keeps its own setting. The new
// alpha channel is attached last, to the pixels it belongs to.
void PxTakeImage(TPxBitmap* Bitmap, TPxBitmap* Source, std::unique_ptr<TPxBitmap> alpha) {
  const std::int64_t minFile = Bitmap->GetMinFileSize();
  Source->SetAlphaChannel(nullptr);
  Source->SwitchTo(Bitmap);
  Bitmap->SetMinFileSize(minFile);
  Bitmap->SetAlphaChannel(std::move(alpha));
}

std::unique_ptr<TPxBitmap> PxCopyAlpha(TPxBitmap* b) {
  if (!b->GetHasAlphaChannel()) return nullptr;
  TPxBitmap* a = b->GetAlphaChannel();
  auto c = TPxBitmap::CreateCopy(a);
  // Set explicitly, so the copy's flag does not depend on what CreateCopy carries over.
  c->SetFull(a->GetFull());
  return c;
}

// Does no clipping, so the rectangle must already lie inside both images, as after PxClipRect. In
// the byte branch x1 > x2 would turn into a huge size for memcpy.
void PxCopyRectBack(TPxBitmap* Source, TPxBitmap* Target, int x1, int y1, int x2, int y2) {
  const int bits = Source->GetBitCount();
  if (bits % 8 != 0) {  // bit rows: whole bytes inside, bit by bit at the ends
    for (int y = y1; y < y2; ++y) {
      std::vector<std::uint8_t> s(Source->GetScanLine(y), Source->GetScanLine(y) + Source->GetRowLen());
      std::uint8_t* t = Target->GetScanLine(y);
      for (int x = x1; x < x2; ++x) {
        const std::uint8_t m = PxBitMask[x & 7];
        // Sets or clears one bit under its mask, so pixels outside x1..x2-1 that share the byte
        // keep their value.
        t[x >> 3] = static_cast<std::uint8_t>((s[x >> 3] & m) ? (t[x >> 3] | m) : (t[x >> 3] & ~m));
      }
    }
  } else {
    const int bpp = bits / 8;
    for (int y = y1; y < y2; ++y) {
      const std::uint8_t* s = Source->GetScanLine(y);
      std::memcpy(Target->GetScanLine(y) + static_cast<std::int64_t>(x1) * bpp, s + static_cast<std::int64_t>(x1) * bpp,
                  static_cast<std::size_t>(x2 - x1) * bpp);
    }
  }
  // Row pointers obtained from either image before this point must not be used after it.
  Source->UnMapAllRows();
  Target->UnMapAllRows();
}

// The coordinates are changed even when the result is false. At width 100, columns -5..20 become
// 0..20, while 120..130 become 120..100 and are reported as empty.
bool PxClipRect(TPxBitmap* Bitmap, int& x1, int& y1, int& x2, int& y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->GetWidth());
  y2 = std::min(y2, Bitmap->GetHeight());
  return x1 < x2 && y1 < y2;
}

// Allocates all slots at once. Width 100, three bytes a pixel, PadX 2 and PadY 1 give a stride of
// 104 * 3 = 312 bytes and three slots. Needs whole-byte pixels.
TPxRowWindow::TPxRowWindow(TPxBitmap* Source, int BytesPerPixel, int PadX, int PadY)
    : fSource(Source),
      fBpp(BytesPerPixel),
      fPadX(PadX),
      fWidth(Source->GetWidth()),
      fHeight(Source->GetHeight()),
      fSlots(2 * PadY + 1) {
  fStride = static_cast<std::int64_t>(fWidth + 2 * PadX) * fBpp;
  fData.resize(static_cast<std::size_t>(fStride * fSlots));
  // -1 marks an empty slot, since a clamped row number is never negative.
  fRowOf.assign(static_cast<std::size_t>(fSlots), -1);
}

const std::uint8_t* TPxRowWindow::Row(int y) {
  // Needs an image with at least one row; with height 0 the upper bound would fall below the lower
  // one, which std::clamp does not allow.
  y = std::clamp(y, 0, fHeight - 1);
  // Neighbouring rows fall into different slots. With three slots, rows 4, 5 and 6 use 1, 2 and 0,
  // and row 7 then replaces row 4, so a pointer to row 4 stops being valid for it.
  const int slot = y % fSlots;
  std::uint8_t* dst = fData.data() + slot * fStride;
  if (fRowOf[static_cast<std::size_t>(slot)] != y) {
    const std::uint8_t* src = fSource->GetScanLine(y);
    std::memcpy(dst + static_cast<std::int64_t>(fPadX) * fBpp, src, static_cast<std::size_t>(fWidth) * fBpp);
    for (int i = 0; i < fPadX; ++i) {
      std::memcpy(dst + static_cast<std::int64_t>(i) * fBpp, src, static_cast<std::size_t>(fBpp));
      std::memcpy(dst + static_cast<std::int64_t>(fPadX + fWidth + i) * fBpp, src + static_cast<std::int64_t>(fWidth - 1) * fBpp,
                  static_cast<std::size_t>(fBpp));
    }
    fRowOf[static_cast<std::size_t>(slot)] = y;
  }
  return dst + static_cast<std::int64_t>(fPadX) * fBpp;
}

namespace {
std::uint8_t Wide(std::uint16_t v, TPxWideScale s) {
  return s == TPxWideScale::HighByte ? static_cast<std::uint8_t>(v >> 8)
                                     : static_cast<std::uint8_t>(static_cast<int>(v / 65535.0 * 255.0));
}
// Values outside 0..1 saturate instead of wrapping: 1.5 gives 255 and -0.2 gives 0.
std::uint8_t FloatByte(float f) {
  const double v = static_cast<double>(f) * 255.0;
  if (!(v > 0)) return 0;  // also NaN
  return v >= 255 ? 255 : static_cast<std::uint8_t>(static_cast<int>(v));
}
}  // namespace

void PxRowToRGB(TPxBitmap* Bitmap, const std::uint8_t* Row, TRGB* Out, TPxWideScale Wscale) {
  const int w = Bitmap->GetWidth();
  switch (Bitmap->GetPixelFormat()) {
    case px1g:
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = (Row[x >> 3] & PxBitMask[x & 7]) ? 255 : 0;
        Out[x] = TRGB{v, v, v};
      }
      break;
    case px8p: {
      const TRGB* pal = Bitmap->GetPaletteBuffer();
      const int n = Bitmap->GetPaletteLength();
      for (int x = 0; x < w; ++x) Out[x] = (pal && Row[x] < n) ? pal[Row[x]] : TRGB{0, 0, 0};
      break;
    }
    case px8g:
      for (int x = 0; x < w; ++x) Out[x] = TRGB{Row[x], Row[x], Row[x]};
      break;
    case px16g: {
      const auto* p = reinterpret_cast<const std::uint16_t*>(Row);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = Wide(p[x], Wscale);
        Out[x] = TRGB{v, v, v};
      }
      break;
    }
    case px24RGB: {
      const auto* p = reinterpret_cast<const TRGB*>(Row);
      for (int x = 0; x < w; ++x) Out[x] = p[x];
      break;
    }
    case px32f: {
      const auto* p = reinterpret_cast<const float*>(Row);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = FloatByte(p[x]);
        Out[x] = TRGB{v, v, v};
      }
      break;
    }
    case pxCMYK: {
      const auto* p = reinterpret_cast<const TCMYK*>(Row);
      for (int x = 0; x < w; ++x) Out[x] = CMYKToRGB(p[x]);
      break;
    }
    case px48RGB: {
      const auto* p = reinterpret_cast<const TRGB48*>(Row);
      // Each sample is reduced on its own and passed by channel name, so the result does not
      // depend on the memory order of TRGB48.
      for (int x = 0; x < w; ++x) Out[x] = PxCreateRGB(Wide(p[x].r, Wscale), Wide(p[x].g, Wscale), Wide(p[x].b, Wscale));
      break;
    }
    case pxCIELab: {
      const auto* p = reinterpret_cast<const TCIELab*>(Row);
      for (int x = 0; x < w; ++x) Out[x] = PxCIELabToRGB(p[x]);
      break;
    }
    case px32RGB: {
      const auto* p = reinterpret_cast<const TRGBA*>(Row);
      // The fourth byte of the pixel is dropped, not blended into the colour.
      for (int x = 0; x < w; ++x) Out[x] = TRGB{p[x].b, p[x].g, p[x].r};
      break;
    }
    default:
      for (int x = 0; x < w; ++x) Out[x] = TRGB{0, 0, 0};
  }
}

// Work is scratch space that is overwritten for every format but px8g, so parallel bands each need
// their own.
void PxRowToGray(TPxBitmap* Bitmap, const std::uint8_t* Row, std::uint8_t* Out, TRGB* Work, const TPxGrayWeights& W) {
  const int w = Bitmap->GetWidth();
  switch (Bitmap->GetPixelFormat()) {
    case px8g:
      for (int x = 0; x < w; ++x) Out[x] = Row[x];
      return;
    case px16g:
    case px32f:
    case px1g:
      PxRowToRGB(Bitmap, Row, Work);
      for (int x = 0; x < w; ++x) Out[x] = Work[x].r;
      return;
    default:
      PxRowToRGB(Bitmap, Row, Work);
      // Clamped before the narrowing cast, because a weighted sum of 256 would otherwise wrap to 0
      // and turn white into black.
      for (int x = 0; x < w; ++x) Out[x] = static_cast<std::uint8_t>(PxClampInt(W.Gray(Work[x]), 0, 255));
  }
}

}  // namespace pav
