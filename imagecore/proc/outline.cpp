/*
 * Turns a mask into outlines and uses those outlines to find the bounding boxes of an image's
 * objects. The mask is enlarged into a grid of cells, the background cells next to objects are
 * marked and then walked step by step, and each walk is recorded as a chain code. That code is
 * shrunk back to image scale and replayed as points. Object separation builds its own 8-bit mask
 * with a one pixel frame, traces it, and merges the boxes of the resulting outlines.
 */
#include "imagecore/proc/outline.h"

#include <algorithm>
#include <cstring>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"

namespace pav {

TPxChainCode::TPxChainCode(int aSCALE) : SCALE(aSCALE), fCode(512, 0) {}

// Keeps a 0 after the last code, so the buffer grows one place early: at alength 511 it doubles to
// 1024 before the code goes to 511 and the 0 to 512.
void TPxChainCode::add(char c) {
  if (alength >= length - 1) {
    length *= 2;
    fCode.resize(static_cast<std::size_t>(length), 0);
  }
  fCode[static_cast<std::size_t>(alength++)] = c;
  fCode[static_cast<std::size_t>(alength)] = 0;
}

// Scans from the left, testing the full run before the shorter one. With SCALE 3, 0000022 gives a
// single 0: 000 becomes 0, then 00 and 22 are dropped. A lone leftover code is copied at that
// scale. With SCALE 1 the code comes out unchanged.
TPxChainCode TPxChainCode::postProcess() const {
  TPxChainCode out(SCALE);
  const int S = std::max(SCALE, 1);
  auto equal_run = [&](int p, int n) {
    if (n <= 0 || p + n > alength) return false;
    for (int i = 1; i < n; ++i)
      if (fCode[static_cast<std::size_t>(p + i)] != fCode[static_cast<std::size_t>(p)]) return false;
    return true;
  };
  int p = 0;
  while (p < alength) {
    if (equal_run(p, S)) {
      out.add(fCode[static_cast<std::size_t>(p)]);
      p += S;
    } else if (S > 1 && equal_run(p, S - 1)) {
      p += S - 1;
    } else {
      out.add(fCode[static_cast<std::size_t>(p)]);
      ++p;
    }
  }
  return out;
}

namespace {

// Freeman directions with rows growing downwards: 0 east, 2 north, 4 west, 6 south.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// Straight steps come before diagonal ones, so the walk does not cut past a straight neighbour
// that is still unvisited.
constexpr int kOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};

bool mask_set(TPxBitmap* m, const std::uint8_t* row, int x) {
  switch (m->GetPixelFormat()) {
    case px1g: return (row[x >> 3] & PxBitMask[x & 7]) != 0;
    case px8g:
    case px8p: return row[x] != 0;
    default: return PxPackRGB(m->GetPixels(x, 0)) != 0;
  }
}

}  // namespace

std::vector<TPxPoint> PxMaskToOutlines(TPxBitmap* Mask, int x1, int y1, int x2, int y2, int aSCALE) {
  std::vector<TPxPoint> points;
  if (!Mask || Mask->IsEmpty()) return points;
  PxOrderCorners(x1, y1, x2, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Mask->GetWidth() - 1);
  y2 = std::min(y2, Mask->GetHeight() - 1);
  if (x1 > x2 || y1 > y2) return points;
  const int S = std::max(aSCALE, 1);
  // Two spare cells on each side leave room for the border of objects at the edge. A range 5
  // pixels wide at S 3 gives 19 cells, with the first pixel in cells 2 to 4.
  const int gw = S * (x2 - x1 + 1) + 4, gh = S * (y2 - y1 + 1) + 4;
  // Cell values: 0 object, 1 background, 2 border not yet walked, 3 border already walked.
  std::vector<std::uint8_t> g(static_cast<std::size_t>(gw) * gh, 1);
  auto at = [&](int x, int y) -> std::uint8_t& { return g[static_cast<std::size_t>(y) * gw + x]; };
  for (int y = y1; y <= y2; ++y) {
    const std::uint8_t* row = Mask->GetScanLine(y);
    const bool other = Mask->GetPixelFormat() != px1g && Mask->GetPixelFormat() != px8g && Mask->GetPixelFormat() != px8p;
    for (int x = x1; x <= x2; ++x) {
      const bool set = other ? PxPackRGB(Mask->GetPixels(x, y)) != 0 : mask_set(Mask, row, x);
      if (!set) continue;
      for (int j = 0; j < S; ++j)
        for (int i = 0; i < S; ++i) at(2 + (x - x1) * S + i, 2 + (y - y1) * S + j) = 0;
    }
  }
  Mask->UnMapAllRows();
  // Border cells: the background cell in front of every run of object cells, in all four sweeps.
  for (int y = 0; y < gh; ++y) {
    for (int x = 1; x < gw; ++x)
      if (at(x, y) == 0 && at(x - 1, y) != 0) at(x - 1, y) = 2;
    for (int x = gw - 2; x >= 0; --x)
      if (at(x, y) == 0 && at(x + 1, y) != 0) at(x + 1, y) = 2;
  }
  for (int x = 0; x < gw; ++x) {
    for (int y = 1; y < gh; ++y)
      if (at(x, y) == 0 && at(x, y - 1) != 0) at(x, y - 1) = 2;
    for (int y = gh - 2; y >= 0; --y)
      if (at(x, y) == 0 && at(x, y + 1) != 0) at(x, y + 1) = 2;
  }
  // With S 3, cell 1 gives -1 / 3 = 0 and so x1; with S 1 it gives x1 - 1.
  auto to_image = [&](int gx, int gy) {
    // Truncating division, so the cells left of and above column and row 0 map onto them.
    return TPxPoint{(gx - 2) / S + x1, (gy - 2) / S + y1};
  };
  for (int sy = 0; sy < gh; ++sy)
    for (int sx = 0; sx < gw; ++sx) {
      // An unwalked border cell starts a new outline, so cells that an earlier walk left behind at
      // a fork become outlines of their own.
      if (at(sx, sy) != 2) continue;
      TPxChainCode chain(S);
      int x = sx, y = sy;
      at(x, y) = 3;
      for (;;) {
        int found = -1;
        for (int d : kOrder) {
          const int nx = x + kDx[d], ny = y + kDy[d];
          if (nx >= 0 && ny >= 0 && nx < gw && ny < gh && at(nx, ny) == 2) {
            found = d;
            break;
          }
        }
        // The walk ends when no unwalked neighbour is left; the start point is not repeated at the
        // end.
        if (found < 0) break;
        chain.add(static_cast<char>('0' + found));
        x += kDx[found];
        y += kDy[found];
        at(x, y) = 3;
      }
      const TPxChainCode code = chain.postProcess();
      TPxPoint p = to_image(sx, sy);
      points.push_back(p);
      for (int i = 0; i < code.alength; ++i) {
        const int d = code.code()[i] - '0';
        p.x += kDx[d];
        p.y += kDy[d];
        points.push_back(p);
      }
      points.push_back(TPxPoint{kPxOutlineEnd, kPxOutlineEnd});
    }
  return points;
}

namespace {

// Edges are inclusive, so boxes sharing just one row or column of pixels intersect.
bool intersect(const TPxRect& a, const TPxRect& b) {
  return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}
// True when either box lies within the other, so argument order does not matter.
bool contains(const TPxRect& a, const TPxRect& b) {
  return (a.Left <= b.Left && a.Top <= b.Top && a.Right >= b.Right && a.Bottom >= b.Bottom) ||
         (b.Left <= a.Left && b.Top <= a.Top && b.Right >= a.Right && b.Bottom >= a.Bottom);
}
TPxRect unite(const TPxRect& a, const TPxRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

}  // namespace

std::vector<TPxRect> PxSeparateObjects(TPxBitmap* Bitmap, bool MergeCommonAreas, int Quality, TRGB BackgroundColorBegin,
                                       TRGB BackgroundColorEnd, bool UseRange) {
  std::vector<TPxRect> rects;
  if (!Bitmap || Bitmap->IsEmpty()) return rects;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  const auto& s = PxCoreSettings();
  auto grey = [&](TRGB c) { return (s.RedToGrayCoef * c.r + s.GreenToGrayCoef * c.g + s.BlueToGrayCoef * c.b) / 100; };
  int meanGrey = 0;
  // The mean is taken per channel, cut to whole bytes and then turned into grey.
  if (f == px24RGB && !UseRange) {
    double sr = 0, sg = 0, sb = 0;
    for (int y = 0; y < H; ++y) {
      const TRGB* row = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
      for (int x = 0; x < W; ++x) {
        sr += row[x].r;
        sg += row[x].g;
        sb += row[x].b;
      }
    }
    const double n = static_cast<double>(W) * H;
    meanGrey = grey(TRGB{static_cast<std::uint8_t>(sb / n), static_cast<std::uint8_t>(sg / n), static_cast<std::uint8_t>(sr / n)});
  }
  auto inside = [](int v, int a, int b) { return v >= std::min(a, b) && v <= std::max(a, b); };
  // The frame around the image is background, so that only the image's own objects are traced.
  TPxBitmap mask(W + 2, H + 2, px8g);
  if (mask.IsEmpty()) return rects;
  mask.Fill(0);
  for (int y = 0; y < H; ++y) {
    std::vector<std::uint8_t> row(Bitmap->GetScanLine(y), Bitmap->GetScanLine(y) + Bitmap->GetRowLen());
    // Image pixel x, y lands at mask x + 1, y + 1, which leaves the frame at 0.
    std::uint8_t* m = mask.GetScanLine(y + 1) + 1;
    for (int x = 0; x < W; ++x) {
      bool object;
      if (f == px1g) {
        object = (row[static_cast<std::size_t>(x >> 3)] & PxBitMask[x & 7]) != 0;
      } else if (f == px24RGB) {
        const TRGB c = reinterpret_cast<const TRGB*>(row.data())[x];
        object = UseRange ? !(inside(c.r, BackgroundColorBegin.r, BackgroundColorEnd.r) &&
                              inside(c.g, BackgroundColorBegin.g, BackgroundColorEnd.g) &&
                              inside(c.b, BackgroundColorBegin.b, BackgroundColorEnd.b))
                          : grey(c) >= meanGrey;
      } else {
        object = grey(Bitmap->GetPixels(x, y)) >= 200;
      }
      m[x] = object ? 255 : 0;
    }
  }
  Bitmap->UnMapAllRows();
  const auto points = PxMaskToOutlines(&mask, 0, 0, W + 1, H + 1, Quality);
  auto joinable = [&](const TPxRect& a, const TPxRect& b) { return MergeCommonAreas ? intersect(a, b) : contains(a, b); };
  std::size_t start = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].x != kPxOutlineEnd) continue;
    const std::size_t n = i - start;
    if (n > 3) {
      TPxRect box{points[start].x, points[start].y, points[start].x, points[start].y};
      for (std::size_t k = start; k < i; ++k) box = unite(box, TPxRect{points[k].x, points[k].y, points[k].x, points[k].y});
      // A box that spans the whole mask, frame included, is dropped.
      if (!(box.Left <= 0 && box.Top <= 0 && box.Right >= W + 1 && box.Bottom >= H + 1)) {
        auto it = std::find_if(rects.begin(), rects.end(), [&](const TPxRect& r) { return joinable(r, box); });
        if (it != rects.end())
          *it = unite(*it, box);
        else
          rects.push_back(box);
      }
    }
    start = i + 1;
  }
  // Starts over after each merge, since the grown box may now meet one already compared and the
  // erase shifts the indexes. Each merge removes a box, so the loop ends.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t a = 0; a < rects.size() && !merged; ++a)
      for (std::size_t b = a + 1; b < rects.size() && !merged; ++b)
        if (joinable(rects[a], rects[b])) {
          rects[a] = unite(rects[a], rects[b]);
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(b));
          merged = true;
        }
  }
  std::vector<TPxRect> out;
  for (const auto& r : rects)
    if (r.Right - r.Left > 1 && r.Bottom - r.Top > 1) out.push_back(TPxRect{r.Left, r.Top, r.Right - 2, r.Bottom - 2});
  return out;
}

}  // namespace pav
