/*
 * Converts images between colour depths and counts or reduces their colours. The free functions
 * for 1-bit expansion, ordered dither and global threshold fill a second bitmap in row bands; the
 * in-place variants then hand its pixels to the original through PxAdoptPixels. The TImageProc
 * methods wrap these functions or hold their own algorithm: those that change the image save an
 * undo step when auto undo is on, before the pixels change, and end with Update and FinishWork. In
 * the black and white results a set bit is the light side, which is why output rows are cleared
 * first and only light pixels are written.
 */
#include "imagecore/proc/color_depth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/proc/channels.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/quantizer.h"
#include "imagecore/proc/row_bands.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

// Entry i holds the eight pixels of source byte i as 24 bytes, highest bit first: 0x81 gives 255
// in bytes 0..2 and 21..23, and 0 between. The static local is built once, on first use, and C++
// makes that safe when several bands arrive together.
const std::uint8_t* PxExpansionTable() {
  static const auto table = [] {
    std::array<std::uint8_t, 256 * 24> t{};
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 8; ++j) {
        const std::uint8_t v = (i & (0x80 >> j)) ? 255 : 0;
        std::memset(&t[i * 24 + j * 3], v, 3);
      }
    return t;
  }();
  return table.data();
}

namespace {

void Report(const TProgressRec* p, int per) {
  if (p && p->fOnProgress) p->fOnProgress(p->Sender, per);
}

// The format must take exactly one int. snprintf cuts the text to 63 characters, so buf cannot
// overflow.
std::string Fmt(const char* f, int v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Progress of the rows-done formula Trunc(100 / (H + 0.5) * done), as a row counter for bands.
std::function<int(int)> RowsDonePercent(int h) {
  // The extra 0.5 keeps the figure below 100 even after the last row: with h = 4 and done = 4 the
  // result is 88.
  return [h](int done) { return static_cast<int>(100.0 / (h + 0.5) * done); };
}

}  // namespace

// ---- 1-bit expansion ----

void PxExpand1BitRowTo24(const std::uint8_t* Source, std::uint8_t* Target, int Count) {
  const std::uint8_t* table = PxExpansionTable();
  const int full = Count / 8;
  for (int i = 0; i < full; ++i) std::memcpy(Target + i * 24, table + Source[i] * 24, 24);
  // Handles the pixels of a last, partly used byte. Count = 10 copies 24 bytes for the first
  // source byte and 6 for the second. Without the test, a Count divisible by 8 would read one
  // source byte too many.
  if (Count % 8) std::memcpy(Target + full * 24, table + Source[full] * 24, (Count % 8) * 3);
}

void PxConvert1BitTo24(TPxBitmap* Bitmap, const TProgressRec* Progress) {
  if (!Bitmap || Bitmap->GetPixelFormat() != px1g || Bitmap->IsEmpty()) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  auto out = TPxBitmap::CreateSized(w, h, px24RGB);
  // If the new bitmap could not be created, the source is left as it was. It is given up only
  // after the last row has been read.
  if (out->IsEmpty()) return;
  TPxProgressEvent handler = Progress ? Progress->fOnProgress : TPxProgressEvent{};
  TPxRowProgress prog(handler, Progress ? Progress->Sender : nullptr, RowsDonePercent(h));
  PxForEachRowBand(h, PxRowWorkers(Bitmap, out.get()), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      PxExpand1BitRowTo24(Bitmap->GetScanLine(y), out->GetScanLine(y), w);
      prog.Done();
    }
  });
  PxAdoptPixels(Bitmap, std::move(out));
}

void PxConvert1BitTBitmapTo24(TPxSysBitmap* Source, TPxSysBitmap* Target, const TProgressRec* Progress) {
  if (!Source || !Target || Source->BitCount() != 1) return;
  const int w = Source->Width(), h = Source->Height();
  // Target takes the size and 24-bit depth here, before its scan lines are used; on failure
  // nothing is written.
  if (!Target->SetSize(w, h, 24)) return;
  for (int y = 0; y < h; ++y) {
    PxExpand1BitRowTo24(Source->ScanLine(y), Target->ScanLine(y), w);
    Report(Progress, static_cast<int>(100.0 / (h + 0.5) * (y + 1)));
  }
}

// ---- ordered dither and thresholds ----

void PxConvert24ToBWOrdered(TPxBitmap* Bitmap, const TProgressRec* Progress) {
  if (!Bitmap || Bitmap->GetPixelFormat() != px24RGB || Bitmap->IsEmpty()) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  auto out = TPxBitmap::CreateSized(w, h, px1g);
  if (out->IsEmpty()) return;
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  TPxProgressEvent handler = Progress ? Progress->fOnProgress : TPxProgressEvent{};
  TPxRowProgress prog(handler, Progress ? Progress->Sender : nullptr,
                      [h](int done) { return static_cast<int>(done * 100 / (h + 0.5)); });
  PxForEachRowBand(h, PxRowWorkers(Bitmap, out.get()), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const TRGB* s = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
      std::uint8_t* d = out->GetScanLine(y);
      std::memset(d, 0, static_cast<std::size_t>(out->GetRowLen()));
      for (int x = 0; x < w; ++x) {
        const TRGB c = s[x];
        // Grey 0..255 becomes 0..63, so grey 200 gives 50. Near-white pixels get 64, above
        // anything the shift can yield, so they come out white even at a matrix cell of 63.
        const int t = (c.r > 250 && c.g > 250 && c.b > 250) ? 64 : (gw.Gray(c) >> 2);
        // The 8 by 8 pattern is indexed by absolute x and y, so it runs on without a seam where
        // one band ends and the next begins.
        if (t > PxDitherMatrix[x & 7][y & 7]) d[x >> 3] |= PxBitMask[x & 7];
      }
      prog.Done();
    }
  });
  PxAdoptPixels(Bitmap, std::move(out));
}

namespace {

// 256-entry grey histogram of a whole image.
std::array<std::int64_t, 256> GrayHistogram(TPxBitmap* b) {
  std::array<std::int64_t, 256> hist{};
  const int w = b->GetWidth();
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  std::vector<std::uint8_t> g(w);
  std::vector<TRGB> work(w);
  for (int y = 0; y < b->GetHeight(); ++y) {
    PxRowToGray(b, b->GetScanLine(y), g.data(), work.data(), gw);
    for (int x = 0; x < w; ++x) ++hist[g[x]];
  }
  return hist;
}

// Picks the level that maximises the summed entropy of the dark and the light class. Level t means
// levels 0..t-1 are dark and t..255 light, which matches the g >= t test of the caller. P is the
// share of dark pixels, H their part of the total entropy ht.
int MaxEntropyThreshold(TPxBitmap* b) {
  const auto hist = GrayHistogram(b);
  const double n = static_cast<double>(b->GetWidth()) * b->GetHeight();
  double p[256], ht = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = hist[i] / n;
    if (p[i] > 0) ht -= p[i] * std::log(p[i]);
  }
  int threshold = -2;
  double best = 0, psi = 0, P = 0, H = 0;
  for (int t = 1; t < 256; ++t) {
    P += p[t - 1];
    if (p[t - 1] > 0) H -= p[t - 1] * std::log(p[t - 1]);
    // log(P - P * P) is log(P) + log(1 - P), the terms that normalise both classes. The test keeps
    // out log(0) and division by zero while one class is empty; psi then holds its last value and
    // cannot beat best.
    if (P > 0 && P < 1) psi = std::log(P - P * P) + H / P + (ht - H) / (1 - P);
    if (psi > best) {
      best = psi;
      threshold = t;
    }
  }
  if (threshold == -2) {
    // No level split gains entropy (one or two grey levels): cut between the lowest and the
    // highest level, so both keep their side; a single level keeps its own side of 128.
    int lo = 0, hi = 255;
    while (lo < 255 && hist[lo] == 0) ++lo;
    while (hi > 0 && hist[hi] == 0) --hi;
    // Levels 10 and 20 give 16, and the neighbours 10 and 11 give 11: the lower one turns black
    // and the upper one white in both cases.
    threshold = hi > lo ? (lo + hi) / 2 + 1 : 128;
  }
  return threshold;
}

}  // namespace

// Two negative values ask for a computed threshold: -1 takes the grey of the average colour, -2
// the entropy split. Anything else is returned unchecked, so 0 makes every pixel white and 256
// makes every pixel black.
int PxResolveThreshold(TPxBitmap* Source, int Threshold) {
  if (Threshold == -1) {
    int r, g, b;
    PxCalcBitmapAverage(Source, r, g, b);
    return TPxGrayWeights::Current().Gray(r, g, b);
  }
  if (Threshold == -2) return MaxEntropyThreshold(Source);
  return Threshold;
}

void PxConvert24ToBWThresholdInto(TPxBitmap* Source, TPxBitmap* Dest, int Threshold, const TProgressRec* Progress) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  // A 1-bit source is copied whatever Dest looks like. For other formats Dest must already be px1g
  // and of equal size, or the call returns without writing.
  if (Source->GetPixelFormat() == px1g) {
    Dest->Assign(Source);
    return;
  }
  if (Dest->GetPixelFormat() != px1g || Dest->GetWidth() != Source->GetWidth() ||
      Dest->GetHeight() != Source->GetHeight())
    return;
  // Resolved once from the whole image before the bands start, so all rows are cut at the same
  // level.
  const int t = PxResolveThreshold(Source, Threshold);
  const int w = Source->GetWidth(), h = Source->GetHeight();
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  TPxProgressEvent handler = Progress ? Progress->fOnProgress : TPxProgressEvent{};
  TPxRowProgress prog(handler, Progress ? Progress->Sender : nullptr,
                      [h](int done) { return static_cast<int>(done * 100 / (h + 0.5)); });
  PxForEachRowBand(h, PxRowWorkers(Source, Dest), [&](int y0, int y1) {
    // The scratch rows live inside the band function, so bands running side by side do not write
    // into each other's buffers.
    std::vector<std::uint8_t> g(w);
    std::vector<TRGB> work(w);
    for (int y = y0; y < y1; ++y) {
      PxRowToGray(Source, Source->GetScanLine(y), g.data(), work.data(), gw);
      std::uint8_t* d = Dest->GetScanLine(y);
      std::memset(d, 0, static_cast<std::size_t>(Dest->GetRowLen()));
      // A pixel exactly at the threshold becomes white.
      for (int x = 0; x < w; ++x)
        if (g[x] >= t) d[x >> 3] |= PxBitMask[x & 7];
      prog.Done();
    }
  });
}

void PxConvert24ToBWThreshold(TPxBitmap* Bitmap, int Threshold, const TProgressRec* Progress) {
  if (!Bitmap || (Bitmap->GetPixelFormat() != px24RGB && Bitmap->GetPixelFormat() != px8g) || Bitmap->IsEmpty()) return;
  auto out = TPxBitmap::CreateSized(Bitmap->GetWidth(), Bitmap->GetHeight(), px1g);
  if (out->IsEmpty()) return;
  PxConvert24ToBWThresholdInto(Bitmap, out.get(), Threshold, Progress);
  PxAdoptPixels(Bitmap, std::move(out));
}

// ---- two colours, row conversion ----

std::unique_ptr<TPxBitmap> PxBitmapTo1BitIfTwoColors(TPxBitmap* Bitmap, TRGB& Color1, TRGB& Color2) {
  // The first pixel fixes Color1, and the first different one fixes Color2, whose pixels get a set
  // bit. Null comes back for an image of one colour as well as for three or more; by then Color1
  // and Color2 may already have been overwritten.
  if (!Bitmap || Bitmap->IsEmpty()) return nullptr;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  auto out = TPxBitmap::CreateSized(w, h, px1g);
  if (out->IsEmpty()) return nullptr;
  std::vector<TRGB> row(w);
  int colors = 0;
  for (int y = 0; y < h; ++y) {
    PxRowToRGB(Bitmap, Bitmap->GetScanLine(y), row.data());
    std::uint8_t* d = out->GetScanLine(y);
    std::memset(d, 0, static_cast<std::size_t>(out->GetRowLen()));
    for (int x = 0; x < w; ++x) {
      const TRGB c = row[x];
      if (colors == 0) {
        Color1 = c;
        colors = 1;
      }
      if (c == Color1) continue;
      if (colors == 1) {
        Color2 = c;
        colors = 2;
      } else if (!(c == Color2)) {
        return nullptr;  // a third colour
      }
      d[x >> 3] |= PxBitMask[x & 7];
    }
  }
  if (colors != 2) return nullptr;
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  auto grey = [&](TRGB c) { return std::nearbyint((gw.r * c.r + gw.g * c.g + gw.b * c.b) / 100.0); };
  // Makes the set bit stand for the lighter colour. If the scan met white first and black second,
  // all bits are flipped and the colours exchanged together, so the pairing of bit and colour
  // holds. Equal greys keep the scan order.
  if (grey(Color2) < grey(Color1)) {
    PxInvertBitmap16(out.get());
    std::swap(Color1, Color2);
  }
  return out;
}

// Returns the number of target bytes for the row, or 0 if the pair of depths is not supported or
// the input is unusable.
int PxConvertRow(const std::uint8_t* Source, std::uint8_t* Target, int SourceBits, const TPxQuantizer* Quantizer,
                 const TRGB* Palette, int PaletteCount, int Width, int TargetBits) {
  if (!Source || !Target || Width <= 0) return 0;
  const int w = Width;
  auto bytesOf = [w](int bits) -> int {
    switch (bits) {
      case 1: return (w + 7) >> 3;
      case 4: return (w + 1) >> 1;
      case 8: return w;
      case 24: return 3 * w;
      default: return 0;
    }
  };
  // An index past the palette, or a missing palette, reads as black.
  auto pal = [&](int i) -> TRGB { return (Palette && i < PaletteCount) ? Palette[i] : TRGB{0, 0, 0}; };
  // The leftmost pixel sits in the highest bit, and below in the high nibble: pixel 3 is bit 4 of
  // byte 0 in a 1-bit row and the low nibble of byte 1 in a 4-bit row.
  auto bit = [&](int x) { return (Source[x >> 3] >> (7 - (x & 7))) & 1; };
  auto nib = [&](int x) { return (x & 1) ? (Source[x >> 1] & 15) : (Source[x >> 1] >> 4); };
  const int result = bytesOf(TargetBits);
  if (result == 0) return 0;
  if (SourceBits == TargetBits && SourceBits != 32) {
    std::memcpy(Target, Source, result);
    return result;
  }
  // The key joins both depths as decimal digits: 104 is 1 to 4 bits, 2408 is 24 to 8.
  switch (SourceBits * 100 + TargetBits) {
    case 104:
      // Two pixels share a byte and are ORed in, so the caller must pass a zeroed Target. The same
      // holds for the 24 to 4 bit case.
      for (int x = 0; x < w; ++x) Target[x >> 1] |= bit(x) << ((x & 1) ? 0 : 4);
      return result;
    case 108:
      for (int x = 0; x < w; ++x) Target[x] = static_cast<std::uint8_t>(bit(x));
      return result;
    case 408:
      for (int x = 0; x < w; ++x) Target[x] = static_cast<std::uint8_t>(nib(x));
      return result;
    case 124:
    case 424:
    case 824:
      for (int x = 0; x < w; ++x) {
        const int v = SourceBits == 1 ? bit(x) : (SourceBits == 4 ? nib(x) : Source[x]);
        // The cast gives the returned temporary an address; it lives until memcpy is done.
        std::memcpy(Target + 3 * x, &static_cast<const TRGB&>(pal(v)), 3);
      }
      return result;
    case 801:
      std::memset(Target, 0, result);
      // Only the lowest bit of the index counts, so index 2 ends up as 0 and index 3 as 1.
      for (int x = 0; x < w; ++x)
        if (Source[x] & 1) Target[x >> 3] |= PxBitMask[x & 7];
      return result;
    case 2404:
    case 2408: {
      const TRGB* s = reinterpret_cast<const TRGB*>(Source);
      for (int x = 0; x < w; ++x) {
        // Without a quantizer every pixel gets index 0.
        const int idx = Quantizer ? Quantizer->GetRGBIndex(s[x]) : 0;
        if (TargetBits == 8)
          Target[x] = static_cast<std::uint8_t>(idx);
        else
          Target[x >> 1] |= static_cast<std::uint8_t>((idx & 15) << ((x & 1) ? 0 : 4));
      }
      return result;
    }
    case 3224:
      // Keeps the first three bytes of each four-byte pixel and drops the fourth.
      for (int x = 0; x < w; ++x) std::memcpy(Target + 3 * x, Source + 4 * x, 3);
      return result;
    default:
      return 0;
  }
}

// ---- TImageProc methods ----

namespace {
// Every pixel of a px24RGB image through the quantiser's palette, in row bands.
void Reduce(TImageProc& proc, TPxBitmap* b, int NumColors, TRGB* Palette) {
  // The quantizer must be built before the loop: it works from the original pixels, and the loop
  // replaces them. The image stays 24-bit; just its set of colours shrinks.
  TPxQuantizer q(b, Palette, NumColors);
  const int w = b->GetWidth(), h = b->GetHeight();
  TPxRowProgress prog(proc.OnProgress, &proc, RowsDonePercent(h));
  PxForEachRowBand(h, PxRowWorkers(b), [&](int y0, int y1) {
    // One cache per band, so lookups share no changing state between bands.
    TPxIndexCache cache(q);
    for (int y = y0; y < y1; ++y) {
      TRGB* p = reinterpret_cast<TRGB*>(b->GetScanLine(y));
      for (int x = 0; x < w; ++x) p[x] = Palette[cache.GetRGBIndex(p[x])];
      prog.Done();
    }
  });
}

TProgressRec ProgressOf(TImageProc& proc) {
  TProgressRec r;
  r.fOnProgress = proc.OnProgress;
  r.Sender = &proc;
  return r;
}
}  // namespace

void TImageProc::ConvertTo(int NumColors, TPxDitherMethod DitherMethod) {
  if (GetAutoUndo()) SaveUndoCaptioned(Fmt("ConvertTo %d", NumColors));  // as it was, before any conversion
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  const TProgressRec pr = ProgressOf(*this);
  // Fewer than 3 colours yields a 1-bit image, cut at the average grey unless ordered dither is
  // asked for. Up to 1024 goes through the quantizer, and above that the image only becomes
  // 24-bit.
  if (NumColors < 3) {
    if (DitherMethod == pxOrdered)
      PxConvert24ToBWOrdered(Bitmap(), &pr);
    else
      PxConvert24ToBWThreshold(Bitmap(), -1, &pr);
  } else if (NumColors <= 1024) {
    std::vector<TRGB> pal(256);
    Reduce(*this, Bitmap(), NumColors, pal.data());
  }
  Update();
  FinishWork();
}

void TImageProc::ConvertToPalette(int NumColors, TRGB* Palette, TPxDitherMethod DitherMethod) {
  if (NumColors == 0 || !Palette) return;
  if (GetAutoUndo()) SaveUndoCaptioned("ConvertToPalette");
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  const TProgressRec pr = ProgressOf(*this);
  if (NumColors < 3) {
    if (DitherMethod == pxOrdered)
      PxConvert24ToBWOrdered(Bitmap(), &pr);
    else
      PxConvert24ToBWThreshold(Bitmap(), -1, &pr);
    // Describes the 1-bit result to the caller: bit 0 black, bit 1 white. The second entry is
    // written only when the caller asked for more than one colour.
    Palette[0] = TRGB{0, 0, 0};
    if (NumColors > 1) Palette[1] = TRGB{255, 255, 255};
  } else if (NumColors <= 1024) {
    Reduce(*this, Bitmap(), NumColors, Palette);
  }
  Update();
  FinishWork();
}

void TImageProc::ConvertToBWOrdered() {
  if (GetAutoUndo()) SaveUndoCaptioned("ConvertToBWOrdered");
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  const TProgressRec pr = ProgressOf(*this);
  PxConvert24ToBWOrdered(Bitmap(), &pr);
  Update();
  FinishWork();
}

void TImageProc::ConvertToBWThreshold(int Threshold) {
  if (GetAutoUndo()) SaveUndoCaptioned(Fmt("ConvertToBWThreshold %d", Threshold));
  if (!PrepareBitmap(0)) return;
  // A grey image is cut as it stands, not widened to RGB first: with weights adding up to 100
  // its grey is the grey of that RGB form.
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  const bool grey = Bitmap()->GetPixelFormat() == px8g && !Bitmap()->GetHasAlphaChannel() && gw.r + gw.g + gw.b == 100;
  // Other images are brought to 24-bit here, including grey ones with an alpha channel, so the
  // converter below sees one of the two formats it accepts.
  if (!grey && !EnsureAllowedFormat(PxFormatSet({px24RGB}))) return;
  const TProgressRec pr = ProgressOf(*this);
  PxConvert24ToBWThreshold(Bitmap(), Threshold, &pr);
  Update();
  FinishWork();
}

void TImageProc::ConvertToBW_FloydSteinberg() {
  if (GetAutoUndo()) SaveUndoCaptioned("ConvertToBW_FloydSteinberg");
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  TPxBitmap* b = Bitmap();
  const int w = b->GetWidth(), h = b->GetHeight();
  auto out = TPxBitmap::CreateSized(w, h, px1g);
  if (out->IsEmpty()) return;
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  // err holds the error already owed to the current row, next what it passes to the row below.
  // Each row needs the finished result of the one before, so this loop runs in sequence and not in
  // bands.
  std::vector<double> err(w, 0.0), next(w, 0.0);
  int d = 1;
  for (int y = 0; y < h; ++y) {
    std::fill(next.begin(), next.end(), 0.0);
    const TRGB* s = reinterpret_cast<const TRGB*>(b->GetScanLine(y));
    std::uint8_t* o = out->GetScanLine(y);
    std::memset(o, 0, static_cast<std::size_t>(out->GetRowLen()));
    for (int i = 0; i < w; ++i) {
      // Rows run alternately left to right and right to left, and d is the step. This keeps the
      // error from drifting to one side.
      const int c = d > 0 ? i : w - 1 - i;
      const double v = gw.Gray(s[c]) + err[c];
      const double outv = std::floor(v + 0.5) >= 128 ? 255.0 : 0.0;
      if (outv > 0) o[c >> 3] |= PxBitMask[c & 7];
      // The error is shared out as 7/16 ahead, 5/16 below, 3/16 below behind and 1/16 below ahead.
      // Grey 100 turns black with e = 100 and passes on 43.75, 31.25, 18.75 and 6.25. Shares that
      // fall outside the row are dropped.
      const double e = v - outv;
      next[c] += e * 5 / 16;
      if (c + d >= 0 && c + d < w) {
        err[c + d] += e * 7 / 16;
        next[c + d] += e * 1 / 16;
      }
      if (c - d >= 0 && c - d < w) next[c - d] += e * 3 / 16;
    }
    std::swap(err, next);
    d = -d;
    Progress(static_cast<int>(y * (100.0 / h)));
  }
  b->Assign(out.get());
  Update();
  FinishWork();
}

void TImageProc::ConvertToBWLocalThreshold(int WinSize, TPxThreshMode Mode, int Offset) {
  if (WinSize < 2) return;  // no window to take a threshold from
  if (GetAutoUndo()) SaveUndoCaptioned("ConvertToBWLocalThreshold");
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  TPxBitmap* b = Bitmap();
  const int w = b->GetWidth(), h = b->GetHeight();
  // Grey copy of the whole image, then the image becomes 1-bit.
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
  {
    const TPxGrayWeights gw = TPxGrayWeights::Current();
    std::vector<TRGB> work(w);
    for (int y = 0; y < h; ++y) PxRowToGray(b, b->GetScanLine(y), &grey[static_cast<std::size_t>(y) * w], work.data(), gw);
  }
  auto out = TPxBitmap::CreateSized(w, h, px1g);
  if (out->IsEmpty()) return;
  // The window spans 2 * half rows and columns, one more after the pixel than before it. WinSize 5
  // gives half = 2 and a window of 4 by 4, from x - 1 to x + 2.
  const int half = WinSize / 2;
  // Guards rowsDone and lastPer, which all bands share, and lets one band at a time call the
  // progress handler.
  std::mutex progressLock;
  int lastPer = -1, rowsDone = 0;
  PxForEachRowBand(h, PxRowWorkers(b), [&](int y0, int y1) {
    // Per column, the sum and histogram of the window rows. Moving down a row updates these, and
    // moving right adds or removes whole columns, so pixels are not summed again for each window.
    // The mean needs no histograms and skips them.
    std::vector<std::int64_t> colSum(w, 0);
    std::vector<std::array<std::uint32_t, 256>> colHist;
    const bool needHist = Mode != pxtMean;
    if (needHist) colHist.assign(w, {});
    auto addRow = [&](int r, int sign) {
      const std::uint8_t* g = &grey[static_cast<std::size_t>(r) * w];
      for (int x = 0; x < w; ++x) {
        colSum[x] += sign * g[x];
        // A sign of -1 becomes the largest 32-bit value, and unsigned wraparound makes adding it
        // subtract 1.
        if (needHist) colHist[x][g[x]] += static_cast<std::uint32_t>(sign);
      }
    };
    // Window rows of row y: y - half + 1 .. y + half, clipped.
    int top = std::max(y0 - half + 1, 0), bottom = std::min(y0 + half, h - 1);
    // Each band builds its first window from scratch. It may read grey rows that belong to other
    // bands, which works because grey no longer changes.
    for (int r = top; r <= bottom; ++r) addRow(r, 1);
    for (int y = y0; y < y1; ++y) {
      if (y > y0) {
        const int nt = std::max(y - half + 1, 0), nb = std::min(y + half, h - 1);
        // Rows that left the window are taken out and new ones added. The clipped limits make
        // either loop run zero times near the top or bottom edge.
        for (int r = top; r < nt; ++r) addRow(r, -1);
        for (int r = bottom + 1; r <= nb; ++r) addRow(r, 1);
        top = nt;
        bottom = nb;
      }
      const int rows = bottom - top + 1;
      std::uint8_t* o = out->GetScanLine(y);
      std::memset(o, 0, static_cast<std::size_t>(out->GetRowLen()));
      const std::uint8_t* gRow = &grey[static_cast<std::size_t>(y) * w];
      std::int64_t sum = 0;
      std::array<std::int32_t, 256> hist{};
      // An empty range, so at x = 0 the loop below adds columns 0..half and nothing is removed.
      int left = 0, right = -1;  // current window columns
      for (int x = 0; x < w; ++x) {
        const int nl = std::max(x - half + 1, 0), nr = std::min(x + half, w - 1);
        for (int c = right + 1; c <= nr; ++c) {
          sum += colSum[c];
          if (needHist)
            for (int v = 0; v < 256; ++v) hist[v] += colHist[c][v];
        }
        for (int c = left; c < nl; ++c) {
          sum -= colSum[c];
          if (needHist)
            for (int v = 0; v < 256; ++v) hist[v] -= colHist[c][v];
        }
        left = nl;
        right = nr;
        // The window shrinks at the borders, so the count is worked out per pixel: with half = 2
        // in a large image the corner pixel has 3 * 3 = 9 pixels, an inner one 16.
        const std::int64_t count = static_cast<std::int64_t>(rows) * (nr - nl + 1);
        int t;
        if (Mode == pxtMean) {
          t = static_cast<int>(sum / count);
        } else if (Mode == pxtMedian) {
          // Takes the first level whose running count exceeds half: for 16 pixels that is the 9th
          // smallest.
          const std::int64_t pos = count / 2;
          std::int64_t acc = 0;
          t = 255;
          for (int v = 0; v < 256; ++v) {
            acc += hist[v];
            if (acc > pos) {
              t = v;
              break;
            }
          }
        } else {
          int mn = 0, mx = 255;
          while (mn < 255 && hist[mn] == 0) ++mn;
          while (mx > 0 && hist[mx] == 0) --mx;
          // Midway between the darkest and lightest level present: 40 and 200 give 120.
          t = (mn + mx) >> 1;
        }
        // A positive Offset lowers the threshold and turns more pixels white: 120 with Offset 10
        // cuts at 110.
        t -= Offset;
        if (gRow[x] >= t) o[x >> 3] |= PxBitMask[x & 7];
      }
      if (OnProgress) {
        std::lock_guard<std::mutex> lock(progressLock);
        const int per = static_cast<int>(static_cast<double>(rowsDone++) / h * 100);
        if (per != lastPer) {
          lastPer = per;
          Progress(per);
        }
      }
    }
  });
  b->Assign(out.get());
  Update();
  FinishWork();
}

void TImageProc::ConvertToGray() {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  if (!BeginImageProcessing(PxFormatSet({px24RGB}), x1, y1, x2, y2, "ConvertToGray", pb)) return;
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  const int xe = std::min(x2, pb->GetWidth()), ye = std::min(y2, pb->GetHeight());
  const int rows = ye - y1;
  TPxRowProgress prog(OnProgress, this, [rows](int done) { return static_cast<int>(done * (100 / (rows - 1 + 0.5))); });
  PxForEachRowBand(rows, PxRowWorkers(pb), [&](int r0, int r1) {
    for (int y = y1 + r0; y < y1 + r1; ++y) {
      TRGB* p = reinterpret_cast<TRGB*>(pb->GetScanLine(y));
      for (int x = x1; x < xe; ++x) {
        // The three samples get the same grey, so the image stays 24-bit and pixels outside the
        // rectangle keep their colour.
        const auto v = static_cast<std::uint8_t>(gw.Gray(p[x]));
        p[x] = TRGB{v, v, v};
      }
      prog.Done();
    }
  });
  EndImageProcessing(pb);
  FinishWork();
}

void TImageProc::ConvertTo24Bit() {
  // Only a 1-bit image changes; other formats stay as they are (no format check conversion).
  if (!PrepareBitmap(0) || Bitmap()->GetPixelFormat() != px1g) return;
  // Saved only after the format test, so a call that changes nothing leaves no undo step.
  if (GetAutoUndo()) SaveUndoCaptioned("ConvertTo24Bit");
  const TProgressRec pr = ProgressOf(*this);
  PxConvert1BitTo24(Bitmap(), &pr);
  Update();
  FinishWork();
}

int TImageProc::CalcImageNumColors() {
  if (!PrepareBitmap(0)) return 0;
  TPxBitmap* b = Bitmap();
  const TPxPixelFormat f = b->GetPixelFormat();
  // Answered from the format alone, even if the image uses just one of its two colours.
  if (f == px1g) return 2;
  const int w = b->GetWidth(), h = b->GetHeight();
  const int bytes = b->GetBitCount() / 8;
  if (f == px24RGB || f == px8p || f == px8g) {
    // Colours as 24-bit keys in a bit set of 2^24 entries.
    std::vector<std::uint64_t> seen((1u << 24) / 64, 0);
    int count = 0;
    std::vector<TRGB> row(w);
    for (int y = 0; y < h; ++y) {
      PxRowToRGB(b, b->GetScanLine(y), row.data());
      for (int x = 0; x < w; ++x) {
        const std::uint32_t k = PxPackRGB(row[x]);
        // Word k / 64 and bit k % 64: key 130 is bit 2 of word 2. The table takes 2 MB whatever
        // the image size. Palette images are counted by the colours their pixels show, so unused
        // entries do not count and two equal entries count once.
        std::uint64_t& word = seen[k >> 6];
        const std::uint64_t m = std::uint64_t{1} << (k & 63);
        if (!(word & m)) {
          word |= m;
          ++count;
        }
      }
    }
    return count;
  }
  // Wider samples: the raw pixel bytes are the colour.
  std::vector<std::uint64_t> keys;
  keys.reserve(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = b->GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      std::uint64_t k = 0;
      // k starts at zero, so bytes the pixel does not fill are equal in all keys. The full pixel
      // is compared: two 32-bit pixels that differ only in their fourth byte count as two colours.
      std::memcpy(&k, p + static_cast<std::size_t>(x) * bytes, bytes);
      keys.push_back(k);
    }
  }
  // std::unique removes only adjacent duplicates, so the keys must be sorted first.
  std::sort(keys.begin(), keys.end());
  return static_cast<int>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

void TImageProc::CalcImagePalette(TRGB* Palette, int MaxCol) {
  if (!Palette || !PrepareBitmap(PxFormatSet({px24RGB}))) return;
  // Constructing the quantizer is the whole job: it fills Palette, and the object itself is then
  // dropped.
  TPxQuantizer q(Bitmap(), Palette, MaxCol);
}

}  // namespace pav
