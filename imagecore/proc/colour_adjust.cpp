/*
 * Changes the colours of a bitmap in place, either pixel by pixel through HSV or HSL or through
 * lookup tables built once per call. Histogram matching first counts the levels of the target,
 * then builds one table that moves its channel towards the reference's distribution;
 * PxAutoLevelsRGB gathers the reference counts and runs it for blue, green and red in turn. The
 * loops that write pixels run rows in parallel, so their row functions share read-only data, apart
 * from the progress count, which a mutex guards.
 */
#include "imagecore/proc/colour_adjust.h"

#include <mutex>
#include <cmath>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/proc/colour_models.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

namespace {
bool Is24(TPxBitmap& b) { return !b.IsEmpty() && b.GetPixelFormat() == px24RGB; }
}  // namespace

void PxHSVvar(TPxBitmap& Bitmap, int oHue, int oSat, int oVal) {
  if (!Is24(Bitmap) || (oHue == 0 && oSat == 0 && oVal == 0)) return;
  oHue %= 360;  // keeps H + oHue far from overflow; PxHSVToRGB wraps the rest
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < w; ++x) {
      int h, s, v;
      PxRGBToHSV(p[x], h, s, v);
      PxHSVToRGB(p[x], h + oHue, s + oSat, v + oVal);
    }
  });
}

void PxHSLvar(TPxBitmap& Bitmap, int oHue, int oSat, int oLum) {
  if (!Is24(Bitmap)) return;
  // The model takes hue as a fraction of a turn and the other two as fractions of 1: an oHue of 90
  // becomes 0.25, an oSat of 20 becomes 0.2.
  const double dh = oHue / 360.0, ds = oSat / 100.0, dl = oLum / 100.0;
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < w; ++x) {
      double h, s, l;
      PxRGBToHSL(p[x], h, s, l);
      p[x] = PxHSLToRGB(h + dh, s + ds, l + dl);
    }
  });
}

void PxContrast(TPxBitmap& Bitmap, double vv, int mR, int mG, int mB) {
  if (!Is24(Bitmap)) return;
  // A vv of 10 doubles the distance from the mean, -25 halves it and -100 makes k zero, which
  // flattens the channel to its mean. With a mean of 100 and k = 2, level 120 becomes 140 and
  // level 40 becomes -20, clamped to 0.
  const double k = vv >= 0 ? vv / 10 + 1 : 1 - std::sqrt(-vv) / 10;
  std::uint8_t tr[256], tg[256], tb[256];
  for (int i = 0; i < 256; ++i) {
    tr[i] = PxClampByte(PxRoundEven((i - mR) * k + mR));
    tg[i] = PxClampByte(PxRoundEven((i - mG) * k + mG));
    tb[i] = PxClampByte(PxRoundEven((i - mB) * k + mB));
  }
  PxMapRGB24(Bitmap, tb, tg, tr);
}

void PxIntensityRGBAll(TPxBitmap& Bitmap, int r, int g, int b) {
  if (!Is24(Bitmap)) return;
  std::uint8_t tr[256], tg[256], tb[256];
  for (int i = 0; i < 256; ++i) {
    // Wide arguments cannot overflow: clamp them to the reachable range first.
    tr[i] = PxClampByte(i + PxClampInt(r, -256, 256));
    tg[i] = PxClampByte(i + PxClampInt(g, -256, 256));
    tb[i] = PxClampByte(i + PxClampInt(b, -256, 256));
  }
  PxMapRGB24(Bitmap, tb, tg, tr);
}

bool PxGammaCorrect(TPxBitmap& Bitmap, double Gamma, TPxChannels Channel) {
  // Written as a negation so that a NaN Gamma is refused too; infinity is caught by isfinite.
  if (Bitmap.IsEmpty() || !(Gamma > 0) || !std::isfinite(Gamma)) return false;
  const bool doR = Channel & pxcRed, doG = Channel & pxcGreen, doB = Channel & pxcBlue;
  const int w = Bitmap.GetWidth();
  const double e = 1 / Gamma;
  if (Bitmap.GetPixelFormat() == px24RGB) {
    // Channels that are not chosen go through the identity table, so one three-table loop serves
    // every combination of channels.
    std::uint8_t t[256], id[256];
    for (int i = 0; i < 256; ++i) {
      // Gamma 2 gives e = 0.5: level 64 becomes 255 * sqrt(64 / 255) = 127.75, stored as 128.
      t[i] = PxClampByte(PxRoundEven(255 * std::pow(i / 255.0, e)));
      id[i] = static_cast<std::uint8_t>(i);
    }
    PxMapRGB24(Bitmap, doB ? t : id, doG ? t : id, doR ? t : id);
    return true;
  }
  if (Bitmap.GetPixelFormat() == px48RGB) {
    std::vector<std::uint16_t> t(65536);
    for (int i = 0; i < 65536; ++i) t[i] = PxClampWord(PxRoundEven(65535 * std::pow(i / 65535.0, e)));
    PxForEachRow(Bitmap, [&](int, std::uint8_t* row) {
      TRGB48* p = reinterpret_cast<TRGB48*>(row);
      for (int x = 0; x < w; ++x) {
        if (doR) p[x].r = t[p[x].r];
        if (doG) p[x].g = t[p[x].g];
        if (doB) p[x].b = t[p[x].b];
      }
    });
    return true;
  }
  return false;
}

void PxApplyChannelGains(TPxBitmap& Bitmap, const double Gains[3], const TPxProgressEvent& OnProgress, void* Sender) {
  if (Bitmap.IsEmpty()) return;
  std::uint8_t t[3][256];
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 256; ++i) {
      // A gain of 1.5 turns level 100 into 150, and level 200 into 300, which is stored as 255.
      const double v = std::trunc(i * Gains[k]);
      t[k][i] = v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
    }
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  // Rows finish out of order across bands: the count of finished rows is reported under a
  // lock, so the handler sees one caller at a time and rising values.
  std::mutex progressLock;
  int done = 0, lastSent = -1;
  PxForEachRow(Bitmap, [&](int, std::uint8_t* p) {
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = t[0][p[0]];
      p[1] = t[1][p[1]];
      p[2] = t[2][p[2]];
    }
    if (OnProgress) {
      std::lock_guard<std::mutex> lock(progressLock);
      // done is read before it is incremented, so an image of 4 rows reports 0, 25, 50 and 75. The
      // 64-bit product keeps done * 100 from overflowing on tall images.
      const int per = static_cast<int>(static_cast<std::int64_t>(done++) * 100 / h);
      if (per > lastSent) {
        lastSent = per;
        OnProgress(Sender, per);
      }
    }
  });
}

void PxMatchChannelHistogram(TPxBitmap& Target, int Channel, const std::int64_t RefHist[256], std::int64_t RefCount) {
  // RefCount is a divisor below, so an empty reference leaves the target as it is.
  if (Target.IsEmpty() || Channel < 0 || Channel > 2 || RefCount <= 0) return;
  const TPxPixelFormat pf = Target.GetPixelFormat();
  if (pf != px24RGB && pf != px48RGB) return;
  const int w = Target.GetWidth(), hgt = Target.GetHeight();
  // 48-bit words are r, g, b: blue (channel 0) is the third word.
  const int word = 2 - Channel;
  // Both formats are counted in 256 bins; 16-bit samples fall into the bin of their high byte.
  std::int64_t hist[256] = {};
  for (int y = 0; y < hgt; ++y) {
    const std::uint8_t* row = Target.GetScanLine(y);
    if (pf == px24RGB)
      for (int x = 0; x < w; ++x) ++hist[row[x * 3 + Channel]];
    else
      for (int x = 0; x < w; ++x) ++hist[reinterpret_cast<const std::uint16_t*>(row)[x * 3 + word] >> 8];
  }
  const double n = static_cast<double>(w) * hgt;
  int eq[256];
  double R[256];
  std::int64_t cum = 0, rcum = 0;
  for (int i = 0; i < 256; ++i) {
    cum += hist[i];
    rcum += RefHist[i];
    // The cumulative share of the target scaled to 0..255: a level with half of the pixels at or
    // below it gets 127.
    eq[i] = static_cast<int>(cum * (255 / n));
    R[i] = (255.0 / RefCount) * rcum;
  }
  int s[256];
  for (int i = 0; i < 256; ++i) {
    // Finds the level whose reference curve lies nearest to i; the strict comparison keeps the
    // lowest level on a tie. If the whole reference sits at level 200, R is 0 below 200 and 255
    // from there on, so i = 100 gives 0 and i = 128 gives 200.
    int best = 0;
    double bd = std::fabs(i - R[0]);
    for (int j = 1; j < 256; ++j) {
      const double d = std::fabs(i - R[j]);
      if (d < bd) bd = d, best = j;
    }
    s[i] = best;
  }
  // Equalise, then map through the inverse reference curve: one table.
  std::uint8_t map[256];
  for (int v = 0; v < 256; ++v) map[v] = static_cast<std::uint8_t>(s[PxClampInt(eq[v], 0, 255)]);
  PxForEachRow(Target, [&](int, std::uint8_t* row) {
    if (pf == px24RGB) {
      for (int x = 0; x < w; ++x) row[x * 3 + Channel] = map[row[x * 3 + Channel]];
    } else {
      std::uint16_t* p = reinterpret_cast<std::uint16_t*>(row);
      // Multiplying by 257 repeats the byte in both halves of the word, so 255 reaches 65535 and
      // 128 becomes 32896.
      for (int x = 0; x < w; ++x) p[x * 3 + word] = static_cast<std::uint16_t>(map[p[x * 3 + word] >> 8] * 257);
    }
  });
}

void PxAutoLevelsRGB(TPxBitmap& Reference, TPxBitmap& Target) {
  // The format of Target is checked by PxMatchChannelHistogram, which also accepts px48RGB.
  if (!Is24(Reference) || Target.IsEmpty()) return;
  std::int64_t hist[3][256] = {};
  const int w = Reference.GetWidth(), h = Reference.GetHeight();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = Reference.GetScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      ++hist[0][p[0]];
      ++hist[1][p[1]];
      ++hist[2][p[2]];
    }
  }
  const std::int64_t n = static_cast<std::int64_t>(w) * h;
  // The reference counts are complete before the first write to Target, and a call changes just
  // its own channel, so the order of the channels does not matter.
  for (int c = 0; c < 3; ++c) PxMatchChannelHistogram(Target, c, hist[c], n);
}

}  // namespace pav
