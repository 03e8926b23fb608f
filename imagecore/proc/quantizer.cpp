/*
 * Turns the colours of one image into a small palette at construction, then answers
 * colour-to-index queries against it. The constructor tries the cheap routes first: an existing
 * palette, a grey ramp, then a hash table of exact colours. Only a px24RGB image with too many
 * colours reaches Build, which runs median cut or a neural network over the pixels and keeps that
 * builder for lookups. GetRGBIndex follows the same branches, so the flags and tables left by the
 * constructor decide how a query is answered. Queries change no member, so the constructor must
 * finish before they start.
 */
#include "imagecore/proc/quantizer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagecore/container/core_settings.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

namespace {
// Must stay equal to 2 to the power of the bits Slot returns, because probing wraps with
// kExactSlots - 1.
constexpr int kExactSlots = 1024;  // 4x the largest palette: short probe runs
// The extra bit 24 keeps every key non-zero, black included, so 0 can mark an empty slot.
inline std::uint32_t Key(TRGB c) { return 0x1000000u | (static_cast<std::uint32_t>(c.r) << 16) | (c.g << 8) | c.b; }
inline std::uint32_t Slot(std::uint32_t key) { return (key * 2654435761u) >> 22; }  // 10 bits
// Keeps the top five bits of each channel, red highest: r 255, g 128, b 8 gives 31, 16, 1 and cell
// 31 * 1024 + 16 * 32 + 1 = 32257.
inline int Cell(TRGB c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }
inline double RoundEven(double v) { return std::nearbyint(v); }
}  // namespace

// ---- median cut ----

struct TPxQuantizer::TMedianCut {
  // A block of the 32 x 32 x 32 colour cube. lo is inclusive and hi exclusive, hist holds the
  // pixel counts per level of each channel for this block alone, and count is their sum in any one
  // channel.
  struct Box {
    double score = 0;
    double mean[3] = {0, 0, 0};  // 5-bit levels, red, green, blue
    std::int64_t count = 0;
    std::int64_t hist[3][32] = {};
    int lo[3] = {0, 0, 0};
    int hi[3] = {32, 32, 32};
  };
  std::vector<std::uint32_t> cells = std::vector<std::uint32_t>(32768, 0);
  std::vector<Box> boxes;
  // Cell to palette index. Cells that end up in no box keep 0.
  std::uint8_t lookup[32768] = {};
  std::int64_t total = 0;

  static std::uint8_t Level(int cell, int c) { return static_cast<std::uint8_t>((cell >> (10 - 5 * c)) & 31); }

  // The score is the squared distance of the box's pixels from their mean, summed over the
  // channels and divided by the pixel count of the whole image. Large, widely spread boxes
  // therefore score highest, and a box of a single cell scores about 0.
  void Stats(Box& b) const {
    b.score = 0;
    if (b.count == 0) return;
    for (int c = 0; c < 3; ++c) {
      double s1 = 0, s2 = 0;
      for (int j = b.lo[c]; j < b.hi[c]; ++j) {
        s1 += static_cast<double>(j) * b.hist[c][j];
        s2 += static_cast<double>(j) * j * b.hist[c][j];
      }
      b.mean[c] = s1 / b.count;
      b.score += s2 - b.mean[c] * b.mean[c] * b.count;
    }
    b.score /= static_cast<double>(total);
  }

  // Trial split of box b on channel c into lower / upper; false when it cannot be split.
  bool Trial(const Box& b, int c, Box& lower, Box& upper) const {
    const int lo = b.lo[c], hi = b.hi[c];
    // A channel with one level left has nothing to separate.
    if (hi == lo + 1) return false;
    const std::int64_t n = b.count;
    const double m = b.mean[c];
    // Only cuts between the midpoint of lo and the mean and the midpoint of the mean and hi are
    // tried, which avoids slivers at the ends. With lo 0, hi 32 and mean 10 that is levels 5 to
    // 21.
    const int start = static_cast<int>(RoundEven((lo + m) * 0.5));
    const int end = static_cast<int>(RoundEven((m + hi) * 0.5));
    // The last candidate can be level 32, one past the histogram, hence the range check.
    auto h = [&](int j) -> std::int64_t { return (j >= 0 && j < 32) ? b.hist[c][j] : 0; };
    std::int64_t low = 0;
    for (int j = lo; j < start; ++j) low += h(j);
    double part = 0, best = -1;
    int cut = start;
    std::int64_t lowcount = n;
    for (int e = start; e <= end; ++e) {
      low += h(e);
      // Once all pixels are below the cut the upper side is empty, and n - low would be a zero
      // divisor. If this happens on the first candidate, lowcount is still n and the split is
      // refused below.
      if (low == n) break;
      part += static_cast<double>(e) * h(e) / n;
      const double v = static_cast<double>(low) / static_cast<double>(n - low) * (m - part) * (m - part);
      if (v > best) {
        best = v;
        cut = e;
        lowcount = low;
      }
    }
    lower = b;
    upper = b;
    lower.count = lowcount;
    lower.hi[c] = cut + 1;
    upper.count = n - lowcount;
    upper.lo[c] = cut + 1;
    if (lower.count == 0 || upper.count == 0) return false;
    // Per-channel histograms of the lower box from the cells inside it; the upper box keeps the rest.
    std::memset(lower.hist, 0, sizeof(lower.hist));
    // The histograms are per channel, so cutting one channel changes the other two in ways they
    // cannot tell. The lower box is recounted from the cells, and the upper one follows by
    // subtraction.
    for (int r = lower.lo[0]; r < lower.hi[0]; ++r)
      for (int g = lower.lo[1]; g < lower.hi[1]; ++g)
        for (int bl = lower.lo[2]; bl < lower.hi[2]; ++bl) {
          const std::uint32_t k = cells[(r << 10) | (g << 5) | bl];
          lower.hist[0][r] += k;
          lower.hist[1][g] += k;
          lower.hist[2][bl] += k;
        }
    for (int ch = 0; ch < 3; ++ch)
      for (int j = 0; j < 32; ++j) upper.hist[ch][j] -= lower.hist[ch][j];
    // Shrinking must come before later splits: tight bounds let Trial recognise a channel with a
    // single level and keep its search range on occupied levels.
    Shrink(lower);
    Shrink(upper);
    Stats(lower);
    Stats(upper);
    return true;
  }

  // Pulls the bounds in to the outermost occupied levels of each channel. Counts are unaffected,
  // since only empty levels are dropped.
  static void Shrink(Box& b) {
    for (int c = 0; c < 3; ++c) {
      int first = -1, last = -1;
      for (int j = b.lo[c]; j < b.hi[c]; ++j)
        if (b.hist[c][j] != 0) {
          if (first < 0) first = j;
          last = j;
        }
      if (first >= 0) {
        b.lo[c] = first;
        b.hi[c] = last + 1;
      }
    }
  }

  // Tries all three channels and keeps the split whose halves have the lowest summed score; ties
  // go to red, then green. The lower half replaces the box and the upper half is appended, so
  // existing box indexes stay valid.
  bool Split(int index) {
    // Above any real result: a channel of levels 0..31 has a variance of at most 15.5 * 15.5 =
    // 240.25, so three channels give at most 720.75.
    constexpr double kFail = 17523.6;
    Box parts[3][2];
    double res[3];
    for (int c = 0; c < 3; ++c)
      res[c] = Trial(boxes[index], c, parts[c][0], parts[c][1]) ? parts[c][0].score + parts[c][1].score : kFail;
    int pick = -1;
    if (res[0] < kFail && res[0] <= res[1] && res[0] <= res[2])
      pick = 0;
    else if (res[1] < kFail && res[1] <= res[0] && res[1] <= res[2])
      pick = 1;
    else if (res[2] < kFail)
      pick = 2;
    if (pick < 0) return false;
    boxes[index] = parts[pick][0];
    boxes.push_back(parts[pick][1]);
    return true;
  }

  void Run(TPxBitmap* src, TRGB* map, int ncol, int& written) {
    const int w = src->GetWidth(), h = src->GetHeight();
    total = static_cast<std::int64_t>(w) * h;
    // Cell counts per band, added afterwards.
    const int bands = PxRowWorkers(src);
    // Sized before the bands start, so the pointers taken to its elements stay valid. With one
    // band it is empty and the counts go straight into cells.
    std::vector<std::vector<std::uint32_t>> part(bands > 1 ? bands : 0);
    int next = 0;
    std::mutex lock;
    PxForEachRowBand(h, bands, [&](int y0, int y1) {
      std::vector<std::uint32_t>* mine = &cells;
      if (bands > 1) {
        // The lock covers only claiming a histogram; the counting that follows is on data private
        // to the band.
        std::lock_guard<std::mutex> g(lock);
        part[next].assign(32768, 0);
        mine = &part[next++];
      }
      auto& hc = *mine;
      for (int y = y0; y < y1; ++y) {
        const TRGB* p = reinterpret_cast<const TRGB*>(src->GetScanLine(y));
        for (int x = 0; x < w; ++x) ++hc[Cell(p[x])];
      }
    });
    for (const auto& p : part)
      if (!p.empty())
        for (int i = 0; i < 32768; ++i) cells[i] += p[i];
    Box b0;
    b0.count = total;
    for (int i = 0; i < 32768; ++i)
      for (int c = 0; c < 3; ++c) b0.hist[c][Level(i, c)] += cells[i];
    boxes.reserve(ncol);
    Stats(b0);
    boxes.push_back(b0);
    // Splits the box with the highest score until there are ncol boxes or none is left with a
    // score above 0, so fewer colours than asked for can result.
    while (static_cast<int>(boxes.size()) < ncol) {
      int best = -1;
      double score = 0;
      for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
        if (boxes[i].score > score) {
          score = boxes[i].score;
          best = i;
        }
      if (best < 0) break;
      // A box that cannot be split gets score 0 so that it is not chosen again; otherwise this
      // loop would not end.
      if (!Split(best)) boxes[best].score = 0;
    }
    written = static_cast<int>(boxes.size());
    for (int i = 0; i < written; ++i) {
      const Box& bx = boxes[i];
      // TRGB is filled blue, green, red, while mean is ordered red, green, blue. Levels scale back
      // by 8, so a mean of 15.5 rounds to 16 and gives 128, and the highest value is 248.
      map[i] = TRGB{static_cast<std::uint8_t>(RoundEven(bx.mean[2]) * 8), static_cast<std::uint8_t>(RoundEven(bx.mean[1]) * 8),
                    static_cast<std::uint8_t>(RoundEven(bx.mean[0]) * 8)};
      for (int r = bx.lo[0]; r < bx.hi[0]; ++r)
        for (int g = bx.lo[1]; g < bx.hi[1]; ++g)
          for (int bl = bx.lo[2]; bl < bx.hi[2]; ++bl) lookup[(r << 10) | (g << 5) | bl] = static_cast<std::uint8_t>(i);
    }
  }
};

// ---- NeuQuant (Kohonen network with frequency-sensitive bias) ----

struct TPxQuantizer::TNeuQuant {
  int netsize = 0;
  // Channel values carry four fraction bits (0..4080) while learning and are plain bytes
  // afterwards. The fourth element keeps the palette index once BuildIndex reorders the entries.
  std::vector<std::array<std::int32_t, 4>> network;  // b, g, r, original index
  std::vector<std::int32_t> bias, freq, radpower;
  std::int32_t netindex[256] = {};

  // Finds the nearest neuron twice, by plain distance and by distance less a bias. The plain
  // winner has its frequency raised and its bias lowered, while all others slowly gain bias, so
  // neurons that rarely win get their turn. The biased winner is returned and is the one to be
  // moved.
  int Contest(int b, int g, int r) {
    std::int64_t bestd = INT32_MAX, bestbiasd = INT32_MAX;
    int bestpos = -1, bestbiaspos = -1;
    for (int i = 0; i < netsize; ++i) {
      const auto& n = network[i];
      std::int64_t dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
      if (dist < bestd) {
        bestd = dist;
        bestpos = i;
      }
      // The bias has 16 fraction bits and the distance 4, so 12 are shifted off.
      const std::int64_t biasdist = dist - (bias[i] >> 12);
      if (biasdist < bestbiasd) {
        bestbiasd = biasdist;
        bestbiaspos = i;
      }
      const std::int32_t betafreq = freq[i] >> 10;
      freq[i] -= betafreq;
      bias[i] += betafreq << 10;
    }
    freq[bestpos] += 64;
    bias[bestpos] -= 65536;
    return bestbiaspos;
  }

  // Moves neuron i towards the sample by alpha / 1024 of the gap; at the initial alpha of 1024 it
  // lands on the sample.
  void AlterSingle(int alpha, int i, int b, int g, int r) {
    auto& n = network[i];
    n[0] -= static_cast<std::int32_t>(static_cast<std::int64_t>(n[0] - b) * alpha / 1024);
    n[1] -= static_cast<std::int32_t>(static_cast<std::int64_t>(n[1] - g) * alpha / 1024);
    n[2] -= static_cast<std::int32_t>(static_cast<std::int64_t>(n[2] - r) * alpha / 1024);
  }

  // Moves the neighbours on both sides of i, less with growing distance. Both limits are
  // exclusive, so the distance m stays below rad and inside the part of radpower that RadPower
  // filled.
  void AlterNeigh(int rad, int i, int b, int g, int r) {
    const int lo = std::max(i - rad, -1), hi = std::min(i + rad, netsize);
    int j = i + 1, k = i - 1, m = 1;
    while (j < hi || k > lo) {
      const std::int64_t a = radpower[m++];
      auto move = [&](std::array<std::int32_t, 4>& n) {
        n[0] -= static_cast<std::int32_t>(a * (n[0] - b) / 262144);
        n[1] -= static_cast<std::int32_t>(a * (n[1] - g) / 262144);
        n[2] -= static_cast<std::int32_t>(a * (n[2] - r) / 262144);
      };
      if (j < hi) move(network[j++]);
      if (k > lo) move(network[k--]);
    }
  }

  // Weights fall off with the square of the distance: at rad 32 and distance 16 the factor is
  // (1024 - 256) * 256 / 1024 = 192, or three quarters of alpha. They are scaled by 1024 * 256 =
  // 262144, the divisor in AlterNeigh. A rad of 0 skips the loop and so the division.
  void RadPower(int rad, int alpha) {
    for (int j = 0; j < rad; ++j)
      radpower[j] = static_cast<std::int32_t>(static_cast<std::int64_t>(alpha) * (((rad * rad - j * j) * 256) / (rad * rad)));
  }

  void Run(TPxBitmap* src, TRGB* map, int ncol, int quality) {
    netsize = ncol;
    const int w = src->GetWidth(), h = src->GetHeight();
    const std::int64_t pixels = static_cast<std::int64_t>(w) * h;
    const std::int64_t lengthcount = pixels * 3;
    const int sf = PxNeuQuantSamplingFactor(pixels, quality);
    network.assign(netsize, {0, 0, 0, 0});
    bias.assign(netsize, 0);
    freq.assign(netsize, 65536 / netsize);
    radpower.assign(std::max(netsize / 8, 1), 0);
    for (int i = 0; i < netsize; ++i) {
      // Neurons start evenly spaced along the grey diagonal; with 256 of them the last is 4080,
      // which is 255 with four fraction bits.
      const std::int32_t v = (i << 12) / netsize;
      network[i] = {v, v, v, 0};
    }
    // Learning.
    const int alphadec = 30 + (sf - 1) / 3;
    const std::int64_t samples = lengthcount / (3 * sf);
    std::int64_t delta = samples / 100;
    // Keeps the modulo below from dividing by zero when there are fewer than 100 samples.
    if (delta < 1) delta = 1;
    int alpha = 1024;
    // The radius has six fraction bits. For 256 colours it starts at 32 neurons; below 16 colours
    // rad becomes 0 and only the winner moves.
    int radius = (netsize / 8) * 64;
    int rad = radius >> 6;
    if (rad <= 1) rad = 0;
    RadPower(rad, alpha);
    std::int64_t step;
    // The steps are primes. One that does not divide the pixel count reaches every pixel before
    // repeating: in an image of 9980 pixels a step of 499 would return to the start after 20
    // samples, so 491 is used.
    if (lengthcount % 499 != 0)
      step = 499;
    else if (lengthcount % 491 != 0)
      step = 491;
    else if (lengthcount % 487 != 0)
      step = 487;
    else
      step = 503;
    std::int64_t pos = 0;
    int lastRow = -1;
    const TRGB* row = nullptr;
    for (std::int64_t i = 0; i < samples;) {
      const int y = static_cast<int>(pos / w), x = static_cast<int>(pos % w);
      if (y != lastRow) {
        row = reinterpret_cast<const TRGB*>(src->GetScanLine(y));
        lastRow = y;
      }
      const TRGB p = row[x];
      const int b = p.b << 4, g = p.g << 4, r = p.r << 4;
      const int j = Contest(b, g, r);
      AlterSingle(alpha, j, b, g, r);
      if (rad > 0) AlterNeigh(rad, j, b, g, r);
      // The step can exceed the size of a small image, so wrapping may take several subtractions:
      // from 0 in a 10-pixel image, 499 wraps to 9.
      pos += step;
      while (pos >= pixels) pos -= pixels;
      ++i;
      // About a hundred times per run the learning rate and the radius shrink, so early samples
      // arrange the network and late ones refine it.
      if (i % delta == 0) {
        alpha -= alpha / alphadec;
        radius -= radius / 30;
        rad = radius >> 6;
        if (rad <= 1) rad = 0;
        RadPower(rad, alpha);
      }
    }
    // Unbias and write the palette.
    for (int i = 0; i < netsize; ++i) {
      for (int c = 0; c < 3; ++c) network[i][c] = std::clamp((network[i][c] + 8) >> 4, 0, 255);
      // The index and the palette entry must be stored before BuildIndex sorts the network, or
      // Search would return sorted positions instead of palette indexes.
      network[i][3] = i;
      map[i] = TRGB{static_cast<std::uint8_t>(network[i][0]), static_cast<std::uint8_t>(network[i][1]),
                    static_cast<std::uint8_t>(network[i][2])};
    }
    BuildIndex();
  }

  // Sorts the network by green and records for each green value where Search should start: the
  // middle of the entries with that value, or the first greater one. Greens 10, 10, 40 give start
  // 1 for 10, start 2 for 11..39 and start 2 from 40 upwards.
  void BuildIndex() {
    int previous = 0, startpos = 0;
    const int maxnetpos = netsize - 1;
    for (int i = 0; i < netsize; ++i) {
      int smallpos = i, smallval = network[i][1];
      for (int j = i + 1; j < netsize; ++j)
        if (network[j][1] < smallval) {
          smallpos = j;
          smallval = network[j][1];
        }
      if (smallpos != i) std::swap(network[i], network[smallpos]);
      if (smallval != previous) {
        netindex[previous] = (startpos + i) >> 1;
        for (int j = previous + 1; j < smallval; ++j) netindex[j] = i;
        previous = smallval;
        startpos = i;
      }
    }
    netindex[previous] = (startpos + maxnetpos) >> 1;
    for (int j = previous + 1; j < 256; ++j) netindex[j] = maxnetpos;
  }

  // Walks outwards from the start position in both directions. As the entries are sorted by green,
  // a side is finished once its green difference alone reaches the best distance so far. The
  // distance is the sum of the absolute channel differences, at most 765, so the initial 1000
  // accepts the first entry seen.
  int Search(int b, int g, int r) const {
    int bestd = 1000, best = -1;
    int i = netindex[g], j = i - 1;
    while (i < netsize || j >= 0) {
      if (i < netsize) {
        const auto& p = network[i];
        int dist = p[1] - g;
        if (dist >= bestd) {
          i = netsize;
        } else {
          ++i;
          // Negative when the green asked for is above every entry and the search starts at the
          // last one.
          if (dist < 0) dist = -dist;
          dist += std::abs(p[0] - b);
          if (dist < bestd) {
            dist += std::abs(p[2] - r);
            if (dist < bestd) {
              bestd = dist;
              best = p[3];
            }
          }
        }
      }
      if (j >= 0) {
        const auto& p = network[j];
        int dist = g - p[1];
        if (dist >= bestd) {
          j = -1;
        } else {
          --j;
          if (dist < 0) dist = -dist;
          dist += std::abs(p[0] - b);
          if (dist < bestd) {
            dist += std::abs(p[2] - r);
            if (dist < bestd) {
              bestd = dist;
              best = p[3];
            }
          }
        }
      }
    }
    return best < 0 ? 0 : best;
  }

};

// ---- the quantiser ----

int PxNeuQuantSamplingFactor(std::int64_t pixels, int quality) {
  // By size, the factor grows from 2 at 2000 pixels to 15 at 150000 and stops at 30. An explicit
  // quality of 100 gives 1, 50 gives 15 and 0 gives 30.
  if (quality == -1) {
    if (pixels < 2000) return 1;
    return static_cast<int>(std::clamp(RoundEven((pixels - 2000) * 13.0 / 148000.0 + 2.0), 1.0, 30.0));
  }
  return static_cast<int>((100 - std::clamp(quality, 0, 100)) / 100.0 * 29.0) + 1;
}

TPxQuantizer::TPxQuantizer(TPxBitmap* SrcBitmap, TRGB* ColorMap, int NCol)
    : TPxQuantizer(SrcBitmap, ColorMap, NCol, PxCoreSettings().ColorReductionAlgorithm,
                   PxCoreSettings().ColorReductionQuality) {}

TPxQuantizer::TPxQuantizer(TPxBitmap* SrcBitmap, TRGB* ColorMap, int NCol, int Algorithm, int Quality)
    : fNCol(std::clamp(NCol, 1, 256)), fSrcBmp(SrcBitmap), fColorMap(ColorMap) {
  // Leaves the colour count at 0 and the format at pxnull, so every later query returns 0.
  if (!fSrcBmp || fSrcBmp->IsEmpty() || !fColorMap) return;
  fSrcFormat = fSrcBmp->GetPixelFormat();
  fGrayScale = fSrcBmp->IsGrayScale();
  if (fSrcFormat == px8p) {
    const TRGB* pal = fSrcBmp->GetPaletteBuffer();
    // A palette shorter than NCol lowers the limit, which also bounds the searches in GetRGBIndex.
    fNCol = std::min(fNCol, fSrcBmp->GetPaletteLength());
    for (int i = 0; i < fNCol; ++i) fColorMap[i] = pal[i];
    fColorCount = fNCol;
    return;
  }
  // Tested before the exact colours, so a grey px24RGB image gets the even ramp even if it has few
  // shades. Four entries are 0, 85, 170, 255; a single one is 0, as the formula would divide by
  // zero.
  if (fGrayScale) {
    for (int i = 0; i < fNCol; ++i) {
      const auto v = static_cast<std::uint8_t>(fNCol == 1 ? 0 : RoundEven(255.0 * i / (fNCol - 1)));
      fColorMap[i] = TRGB{v, v, v};
    }
    fColorCount = fNCol;
    return;
  }
  if (fSrcFormat != px24RGB) return;
  // Exact colours, in order of first appearance, while there are at most NCol of them.
  fExactKeys = std::make_unique<std::uint32_t[]>(kExactSlots);
  fExactIndex = std::make_unique<std::int16_t[]>(kExactSlots);
  std::memset(fExactKeys.get(), 0, kExactSlots * sizeof(std::uint32_t));
  int k = 0;
  bool fits = true;
  const int w = fSrcBmp->GetWidth(), h = fSrcBmp->GetHeight();
  for (int y = 0; y < h && fits; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(fSrcBmp->GetScanLine(y));
    std::uint32_t lastKey = 0;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t key = Key(p[x]);
      // Skips the table for runs of one colour. The start value 0 equals no key.
      if (key == lastKey) continue;
      lastKey = key;
      std::uint32_t s = Slot(key);
      while (fExactKeys[s] != 0 && fExactKeys[s] != key) s = (s + 1) & (kExactSlots - 1);
      if (fExactKeys[s] == key) continue;
      // A new colour with the palette already full ends the attempt. The table therefore never
      // holds more than 256 of its 1024 slots, and each probe run meets an empty one.
      if (k == fNCol) {
        fits = false;
        break;
      }
      fExactKeys[s] = key;
      fExactIndex[s] = static_cast<std::int16_t>(k);
      fColorMap[k++] = p[x];
    }
  }
  if (fits) {
    fExact = true;
    fColorCount = k;
    return;
  }
  // The entries written so far are overwritten by Build. Median cut may write fewer than NCol, so
  // only the first GetColorCount() entries belong to the palette.
  fExactKeys.reset();
  fExactIndex.reset();
  Build(Algorithm, Quality);
}

void TPxQuantizer::Build(int Algorithm, int Quality) {
  const bool median = Algorithm == 1 || (Algorithm == -1 && fNCol < 128);
  if (median) {
    fMC = std::make_unique<TMedianCut>();
    fMC->Run(fSrcBmp, fColorMap, fNCol, fColorCount);
  } else {
    fNQ = std::make_unique<TNeuQuant>();
    fNQ->Run(fSrcBmp, fColorMap, fNCol, Quality);
    fColorCount = fNCol;
  }
}

// Defined here because the builders are incomplete types in the header, and unique_ptr needs the
// full types to delete them.
TPxQuantizer::~TPxQuantizer() = default;

int TPxQuantizer::GetRGBIndex(TRGB cl) const {
  if (fExact) {
    const std::uint32_t key = Key(cl);
    std::uint32_t s = Slot(key);
    while (fExactKeys[s] != 0) {
      if (fExactKeys[s] == key) return fExactIndex[s];
      s = (s + 1) & (kExactSlots - 1);
    }
    // Reached only for a colour the source does not contain.
    return PxFindNearestPaletteColor(fColorMap, fColorCount, cl);
  }
  if (fSrcFormat == px8p) {
    const TRGB* pal = fSrcBmp->GetPaletteBuffer();
    for (int i = 0; i < fNCol; ++i)
      if (pal[i] == cl) return i;
    return PxFindNearestPaletteColor(pal, fNCol, cl);
  }
  // Rounds r * (fNCol - 1) / 255 in integers; red alone is enough for a grey source. With four
  // entries, 128 gives (768 + 255) / 510 = 2, the entry 170.
  if (fGrayScale) return (cl.r * (fNCol - 1) * 2 + 255) / 510;
  if (fMC) return fMC->lookup[Cell(cl)] < fColorCount ? fMC->lookup[Cell(cl)] : 0;
  if (fNQ) return fNQ->Search(cl.b, cl.g, cl.r);
  return 0;
}

}  // namespace pav
