/*
 * Selects pixels by colour into a byte grid, turns such a grid into mask marks or an outline, and
 * copies polygon-shaped areas between images. The grids are indexed y * w + x, and an empty grid
 * stands for a refused seed, which the mask and outline forms turn into no work. The polygon
 * copies take the bounding box first, then enlarge the target, and then test the centre of each
 * pixel in the box.
 */
#include "imagecore/proc/selection_edit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pav {

namespace {

// Each channel is judged alone, not as a distance: with tol 10 a pixel may be off by 10 in red,
// green and blue at once and still match.
bool Near(TRGB a, TRGB b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// Row of pixels as colours; 24-bit rows are used in place.
struct TColourRows {
  TPxBitmap& img;
  std::vector<TRGB> buf;
  explicit TColourRows(TPxBitmap& i) : img(i), buf(static_cast<std::size_t>(i.GetWidth())) {}
  // For formats other than 24-bit each call overwrites the one buffer, so a returned row must be
  // used up before the next call.
  const TRGB* Row(int y) {
    if (img.GetPixelFormat() == px24RGB) return reinterpret_cast<const TRGB*>(img.GetScanLine(y));
    for (int x = 0; x < img.GetWidth(); ++x) buf[x] = img.GetPixels(x, y);
    return buf.data();
  }
};

void GrowRegion(TPxRegionGrid& g, int w, int h) {
  // The marks go into a second grid. Written in place, they would be read as region cells later in
  // the scan and would spread on to the right and down.
  TPxRegionGrid out(g.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!g[static_cast<std::size_t>(y) * w + x]) continue;
      for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) out[static_cast<std::size_t>(yy) * w + xx] = 1;
    }
  g.swap(out);
}

}  // namespace

TPxRegionGrid PxMagicWandRegion(TPxBitmap& Image, int x, int y, int Tolerance, bool Grow) {
  const int w = Image.GetWidth(), h = Image.GetHeight();
  if (Image.IsEmpty() || x < 0 || y < 0 || x >= w || y >= h) return {};
  // The whole image as colours once: the span fill visits rows in any order.
  std::vector<TRGB> px(static_cast<std::size_t>(w) * h);
  {
    TColourRows rows(Image);
    for (int r = 0; r < h; ++r) std::memcpy(&px[static_cast<std::size_t>(r) * w], rows.Row(r), sizeof(TRGB) * w);
  }
  const TRGB seed = px[static_cast<std::size_t>(y) * w + x];
  TPxRegionGrid g(static_cast<std::size_t>(w) * h, 0);
  // A filled cell no longer matches, so the grid doubles as the visited set. Each accepted seed
  // fills at least its own cell, which is why the loop below must end.
  auto match = [&](int cx, int cy) {
    const std::size_t i = static_cast<std::size_t>(cy) * w + cx;
    return !g[i] && Near(px[i], seed, Tolerance);
  };
  std::vector<TPxPoint> stack{{x, y}};
  while (!stack.empty()) {
    const TPxPoint p = stack.back();
    stack.pop_back();
    // Another span may have filled this cell since it was pushed, so it is tested again.
    if (!match(p.x, p.y)) continue;
    int l = p.x, r = p.x;
    while (l > 0 && match(l - 1, p.y)) --l;
    while (r < w - 1 && match(r + 1, p.y)) ++r;
    std::memset(&g[static_cast<std::size_t>(p.y) * w + l], 1, r - l + 1);
    // One seed per run of matching pixels in the rows above and below.
    for (int ny : {p.y - 1, p.y + 1}) {
      if (ny < 0 || ny >= h) continue;
      bool inRun = false;
      for (int cx = l; cx <= r; ++cx) {
        const bool m = match(cx, ny);
        // If columns 3, 4 and 7 match under a span 2..8, only 3 and 7 are pushed. The popped seed
        // widens both ways by itself, also past the ends of this span.
        if (m && !inRun) stack.push_back({cx, ny});
        inRun = m;
      }
    }
  }
  if (Grow) GrowRegion(g, w, h);
  return g;
}

namespace {

void MarkGrid(TPxBitmap& Image, const TPxRegionGrid& Grid, int Alpha, TPxMask& Mask) {
  const int w = Image.GetWidth(), h = Image.GetHeight();
  // For an image with pixels, the empty grid of a refused seed fails this test, so the mask is
  // neither allocated nor cleared.
  if (Grid.size() != static_cast<std::size_t>(w) * h) return;
  // A mask that already fits keeps its depth and its earlier marks, so several calls can build up
  // one selection.
  if (Mask.Width() != w || Mask.Height() != h || Mask.BitsPerPixel() == 0) {
    Mask.AllocateBits(w, h, 8);
    Mask.Fill(0);
  }
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx)
      if (Grid[static_cast<std::size_t>(yy) * w + xx]) Mask.SetPixel(xx, yy, Alpha);
}

}  // namespace

void PxMagicWandMask(TPxBitmap& Image, int x, int y, int Alpha, TPxMask& Mask, int Tolerance, bool Grow) {
  MarkGrid(Image, PxMagicWandRegion(Image, x, y, Tolerance, Grow), Alpha, Mask);
}

void PxSelectColorMask(TPxBitmap& Image, int x, int y, int Alpha, TPxMask& Mask, int Tolerance) {
  MarkGrid(Image, PxSelectColorRegion(Image, x, y, Tolerance), Alpha, Mask);
}

void PxClearSel(TPxBitmap& Image, TPxMask& Mask, TColor Background) {
  if (Image.IsEmpty() || Mask.IsEmpty()) return;
  // The mask bounds are inclusive, hence the - 1 in the clipping and the + 1 in the box size:
  // columns 2..5 give a box 4 wide.
  const int x1 = std::max(0, Mask.X1()), y1 = std::max(0, Mask.Y1());
  const int x2 = std::min(Image.GetWidth() - 1, Mask.X2()), y2 = std::min(Image.GetHeight() - 1, Mask.Y2());
  if (x2 < x1 || y2 < y1) return;
  TPxBitmap box(x2 - x1 + 1, y2 - y1 + 1, Image.GetPixelFormat());
  if (box.IsEmpty()) return;
  // The box takes over the image's palette so that an index means the same colour in both.
  if (Image.GetPixelFormat() == px8p) Image.CopyPaletteTo(&box);
  box.Fill(Background);
  Mask.CopyPxBitmap(&Image, &box, false, true, false);
}

TPxRegionGrid PxSelectColorRegion(TPxBitmap& Image, int x, int y, int Tolerance) {
  const int w = Image.GetWidth(), h = Image.GetHeight();
  if (Image.IsEmpty() || x < 0 || y < 0 || x >= w || y >= h) return {};
  const TRGB seed = Image.GetPixels(x, y);
  TPxRegionGrid g(static_cast<std::size_t>(w) * h, 0);
  TColourRows rows(Image);
  for (int r = 0; r < h; ++r) {
    const TRGB* p = rows.Row(r);
    for (int c = 0; c < w; ++c) g[static_cast<std::size_t>(r) * w + c] = Near(p[c], seed, Tolerance) ? 1 : 0;
  }
  return g;
}

std::vector<TPxPoint> PxMagicWandPolygon(TPxBitmap& Image, int x, int y, int Tolerance, bool Grow) {
  const TPxRegionGrid g = PxMagicWandRegion(Image, x, y, Tolerance, Grow);
  if (g.empty()) return {};
  const int w = Image.GetWidth(), h = Image.GetHeight();
  // The region at four times the size, with a one-cell empty frame so neighbours never leave it.
  const int W = w * 4 + 2, H = h * 4 + 2;
  std::vector<std::uint8_t> big(static_cast<std::size_t>(W) * H, 0);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      if (g[static_cast<std::size_t>(r) * w + c])
        for (int j = 0; j < 4; ++j) std::memset(&big[static_cast<std::size_t>(r * 4 + j + 1) * W + c * 4 + 1], 1, 4);
  // Any nonzero value counts as inside, so cells already changed to 2 by the scan below do not
  // make their neighbours look like border cells.
  auto at = [&](int cx, int cy) { return big[static_cast<std::size_t>(cy) * W + cx]; };
  // Border cells: region cells with a 4-neighbour outside the region.
  for (int cy = 1; cy < H - 1; ++cy)
    for (int cx = 1; cx < W - 1; ++cx)
      if (at(cx, cy) && (!at(cx - 1, cy) || !at(cx + 1, cy) || !at(cx, cy - 1) || !at(cx, cy + 1)))
        big[static_cast<std::size_t>(cy) * W + cx] = 2;
  int sx = -1, sy = -1;
  for (int cy = 1; cy < H - 1 && sx < 0; ++cy)
    for (int cx = 1; cx < W - 1; ++cx)
      if (at(cx, cy) == 2) {
        sx = cx, sy = cy;
        break;
      }
  // Clockwise on screen (rows grow downwards): E, SE, S, SW, W, NW, N, NE.
  static constexpr int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  std::vector<TPxPoint> out;
  // Cells go back to pixel indices, so a right or bottom corner names the last pixel inside: a
  // strip of 3 pixels, cells 1..12, gives x 0 and 2.
  auto emit = [&](int cx, int cy) { out.push_back({(cx - 1) / 4, (cy - 1) / 4}); };
  // The start is the first border cell in reading order, so nothing lies above it or to its left
  // in its row. Direction 7 makes the first search begin at NW, pass the empty cells above and
  // turn clockwise from there.
  int cx = sx, cy = sy, d = 7, firstDir = -1, lastDir = -1;
  const std::int64_t limit = static_cast<std::int64_t>(W) * H * 8;
  for (std::int64_t step = 0; step < limit; ++step) {
    // The outside is on the left of a clockwise walk, so the search begins there: 45 degrees left
    // after a straight move, 90 after a diagonal one. After E (0) and after SE (1) alike it begins
    // at NE (7).
    const int start = (d % 2 == 0) ? (d + 7) % 8 : (d + 6) % 8;
    int nd = -1;
    for (int k = 0; k < 8; ++k) {
      const int t = (start + k) % 8;
      if (at(cx + dx[t], cy + dy[t]) == 2) {
        nd = t;
        break;
      }
    }
    if (nd < 0) {  // a single border cell
      emit(cx, cy);
      break;
    }
    // Being back at the start cell is not enough, since the border may pass through it more than
    // once; the walk is closed when it would also leave in the first direction again.
    if (cx == sx && cy == sy && nd == firstDir) break;
    if (firstDir < 0) firstDir = nd;
    // A point is written only where the direction changes, so a straight run adds one point,
    // however long it is.
    if (nd != lastDir) emit(cx, cy);
    lastDir = nd;
    d = nd;
    cx += dx[nd];
    cy += dy[nd];
  }
  return out;
}

namespace {

struct TBox {
  int x1, y1, x2, y2;  // x2, y2 exclusive
};

// Points are pixel corners, so the largest coordinate is already the exclusive edge: (0,0), (4,0),
// (4,3) cover columns 0..3 and rows 0..2. A flat polygon, or a list of separators alone, gives
// false.
bool PolygonBox(const std::vector<TPxPoint>& pts, TBox& b) {
  if (pts.size() < 3) return false;
  b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const auto& p : pts) {
    if (p.x == kPxPolygonSeparator) continue;
    b.x1 = std::min(b.x1, p.x), b.y1 = std::min(b.y1, p.y);
    b.x2 = std::max(b.x2, p.x), b.y2 = std::max(b.y2, p.y);
  }
  return b.x1 < b.x2 && b.y1 < b.y2;
}

// Even-odd inside test of a pixel centre against every polygon of the list.
bool InsidePolygons(const std::vector<TPxPoint>& pts, int px, int py) {
  const double X = px + 0.5, Y = py + 0.5;
  // One flag runs through all polygons, so a polygon lying inside another cuts a hole.
  bool in = false;
  std::size_t i = 0;
  while (i < pts.size()) {
    std::size_t j = i;
    while (j < pts.size() && pts[j].x != kPxPolygonSeparator) ++j;
    for (std::size_t a = i; a < j; ++a) {
      const TPxPoint& p = pts[a];
      // The last point joins back to the first of its own polygon, so callers need not repeat it.
      const TPxPoint& q = pts[a + 1 < j ? a + 1 : i];
      // Y ends in .5 and the points are whole numbers, so no vertex lies on the test line. A
      // horizontal edge has both ends on one side and is skipped, which keeps the division below
      // from meeting zero.
      if ((p.y > Y) != (q.y > Y)) {
        const double xc = p.x + (Y - p.y) * (q.x - p.x) / static_cast<double>(q.y - p.y);
        // Only crossings to the right count: between edges at x 0 and 4, pixel 1 (X = 1.5) sees
        // just the one at 4 and is inside.
        if (X < xc) in = !in;
      }
    }
    i = j + 1;
  }
  return in;
}

// Makes Target at least w x h, keeping its pixels; new area is 0.
bool GrowTo(TPxBitmap& Target, TPxPixelFormat pf, int w, int h) {
  const int ow = Target.IsEmpty() ? 0 : Target.GetWidth(), oh = Target.IsEmpty() ? 0 : Target.GetHeight();
  if (ow >= w && oh >= h) return true;
  // Each side takes the larger value, so the image never shrinks: 10 x 4 asked to hold 6 x 8
  // becomes 10 x 8.
  TPxBitmap grown(std::max(ow, w), std::max(oh, h), pf);
  if (grown.IsEmpty()) return false;
  grown.Fill(0);
  if (pf == px8p && !Target.IsEmpty()) Target.CopyPaletteTo(&grown);
  const std::int64_t copyLen = std::min(Target.IsEmpty() ? 0 : Target.GetRowLen(), grown.GetRowLen());
  for (int y = 0; y < oh; ++y) std::memcpy(grown.GetScanLine(y), Target.GetScanLine(y), copyLen);
  // Target is replaced only here, after the new bitmap is complete; a failed allocation above
  // leaves it as it was.
  grown.SwitchTo(&Target);
  return true;
}

void CopyPixel(TPxBitmap& src, int sx, int sy, TPxBitmap& dst, int dx, int dy) {
  // Pixels outside either image are passed over, so where a polygon reaches past the source the
  // target keeps what it had.
  if (sx < 0 || sy < 0 || sx >= src.GetWidth() || sy >= src.GetHeight()) return;
  if (dx < 0 || dy < 0 || dx >= dst.GetWidth() || dy >= dst.GetHeight()) return;
  if (src.GetPixelFormat() == px1g) {
    const bool v = src.GetPixels_px1g(sx, sy);
    dst.SetPixels_px1g(dx, dy, v);
    return;
  }
  const int bpp = src.GetBitCount() / 8;
  std::memcpy(dst.GetScanLine(dy) + static_cast<std::int64_t>(dx) * bpp, src.GetScanLine(sy) + static_cast<std::int64_t>(sx) * bpp, bpp);
}

}  // namespace

void PxCopyFromPolygon(TPxBitmap& Source, TPxBitmap& Target, const std::vector<TPxPoint>& Points, int DstX, int DstY) {
  TBox b;
  if (Source.IsEmpty() || !PolygonBox(Points, b) || DstX < 0 || DstY < 0) return;
  const TPxPixelFormat pf = Source.GetPixelFormat();
  if (!Target.IsEmpty() && Target.GetPixelFormat() != pf) return;
  if (!GrowTo(Target, pf, DstX + (b.x2 - b.x1), DstY + (b.y2 - b.y1))) return;
  // This comes after the growth and replaces the palette of a Target that already had pixels,
  // because the indices copied below are Source's.
  if (pf == px8p) Source.CopyPaletteTo(&Target);
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x)
      if (InsidePolygons(Points, x, y)) CopyPixel(Source, x, y, Target, DstX + x - b.x1, DstY + y - b.y1);
}

void PxCopyToPolygon(TPxBitmap& Source, TPxBitmap& Target, const std::vector<TPxPoint>& Points, int SrcX, int SrcY) {
  TBox b;
  // A box starting left of or above the image is refused, as GrowTo adds room only to the right
  // and below. SrcX and SrcY may be negative; CopyPixel then skips those pixels.
  if (Source.IsEmpty() || !PolygonBox(Points, b) || b.x1 < 0 || b.y1 < 0) return;
  const TPxPixelFormat pf = Source.GetPixelFormat();
  if (!Target.IsEmpty() && Target.GetPixelFormat() != pf) return;
  if (!GrowTo(Target, pf, b.x2, b.y2)) return;
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x)
      if (InsidePolygons(Points, x, y)) CopyPixel(Source, SrcX + x - b.x1, SrcY + y - b.y1, Target, x, y);
}

bool PxClipboardAvailable() { return false; }

}  // namespace pav
