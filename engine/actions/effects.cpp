/*
 * Applies blurs, noise, warps, tiling, tracing, level tables and ripples to a picture in place.
 * Many effects divide their distances or strength by the shared scale_ratio, so one amount gives
 * different pixel distances at different scales. Effects that read away from the pixel they write
 * must guard their source: the warps sample an untouched copy, while split blur, ripples and spray
 * rely on a fixed sequential order. The random effects draw from a seeded generator, so the order
 * of draws is part of the result.
 */
#include "engine/actions/effects.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/actions/action_units.h"
#include "engine/actions/pixel_rows.h"
#include "imagecore/proc/colour_models.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

// With a scale ratio of 2, a radius of 10 blurs by 5 pixels.
int edit_blur(TPxBitmap& image, double radius) {
  TImageProc proc(&image);
  proc.Blur(radius / scale_ratio);
  return 0;
}

int edit_gaussian_blur(TPxBitmap& image, int amount) {
  TImageProc proc(&image);
  proc.Blur(scaled_pixels(amount) / 5.0);
  return 0;
}

int edit_sharpen(TPxBitmap& image, int amount) {
  TImageProc proc(&image);
  proc.Sharpen(scaled_pixels(amount), 4);
  return 0;
}

int edit_auto_sharp(TPxBitmap& image) {
  TImageProc proc(&image);
  proc.AutoSharp(68, 0.035);
  return 0;
}

int edit_unsharp_mask(TPxBitmap& image, int amount) {
  TImageProc proc(&image);
  proc.UnsharpMask(4, amount / 20.0 / scale_ratio, 0.05);
  return 0;
}

// Each pixel becomes the mean of the four pixels s away on its diagonals. A coordinate that would
// leave the picture falls back to the pixel's own row or column: with s = 2, row 0 uses rows 0 and
// 2. Rows go top to bottom in place, so the upper source row is already blurred from row s on;
// running the rows in parallel would change the picture.
int edit_split_blur(TPxBitmap& image, int amount) {
  make_rgb24(image);
  const int s = scaled_pixels(amount), w = image.GetWidth(), h = image.GetHeight();
  if (s < 1 || image.IsEmpty()) return 0;
  const THeldRows rows(image);
  // Copies of the two source rows: either may be the row being written.
  std::vector<TRGB> up(static_cast<size_t>(w)), lo(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const int yu = y - s < 0 ? y : y - s, yl = y + s >= h ? y : y + s;
    std::copy(rows[yu], rows[yu] + w, up.begin());
    std::copy(rows[yl], rows[yl] + w, lo.begin());
    TRGB* row = rows[y];
    const auto avg = [](int a, int b, int c, int d) { return static_cast<std::uint8_t>((a + b + c + d) >> 2); };
    for (int x = 0; x < w; ++x) {
      const size_t xl = static_cast<size_t>(x - s < 0 ? x : x - s), xr = static_cast<size_t>(x + s >= w ? x : x + s);
      row[x] = TRGB{avg(up[xl].b, lo[xl].b, up[xr].b, lo[xr].b), avg(up[xl].g, lo[xl].g, up[xr].g, lo[xr].g),
                    avg(up[xl].r, lo[xl].r, up[xr].r, lo[xr].r)};
    }
  }
  return 0;
}

namespace {

// Adds uniform noise of range n: one draw per channel or one per pixel. Each row has its own
// stream, so the rows can run in parallel and a seed gives the same picture on any core count.
void add_noise(TPxBitmap& image, int amount, bool per_channel, TActionSeed seed) {
  make_rgb24(image);
  // The range shrinks with the square root of the scale ratio: amount 10 gives 30 at ratio 1 and
  // 15 at ratio 4.
  const int n = action_round(amount * 3 / std::sqrt(scale_ratio));
  if (n < 1 || image.IsEmpty()) return;
  const TActionRandom base(seed);
  // Taking off half the range lets the noise both darken and brighten.
  const int half = n / 2;
  for_each_rgb_row(image, [&](TRGB* row, int w, int y) {
    TActionRandom rnd = base.stream(static_cast<std::uint64_t>(y));
    for (int x = 0; x < w; ++x) {
      TRGB& p = row[x];
      if (per_channel) {
        // Separate statements fix the draw order as blue, green, red, which a given seed depends
        // on.
        p.b = clamp_byte(p.b + rnd(n) - half);
        p.g = clamp_byte(p.g + rnd(n) - half);
        p.r = clamp_byte(p.r + rnd(n) - half);
      } else {
        const int o = rnd(n) - half;
        p = TRGB{clamp_byte(p.b + o), clamp_byte(p.g + o), clamp_byte(p.r + o)};
      }
    }
  });
}

// The bilinear sample with wrap of a px24RGB image at (sx, sy), for the warping effects.
class TWrapSampler {
 public:
  explicit TWrapSampler(TPxBitmap& source) : fW(source.GetWidth()), fH(source.GetHeight()), fRows(source) {}

  TRGB at(double sx, double sy) const {
    // Far points are first brought within one turn of the image, which keeps the wrap and the
    // fraction but keeps the truncation inside the integer range.
    sx = std::fmod(sx, fW), sy = std::fmod(sy, fH);
    int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    double wx[2], wy[2];
    weights(sx, ix, wx);
    weights(sy, iy, wy);
    ix = wrap(ix, fW), iy = wrap(iy, fH);
    double b = 0, g = 0, r = 0;
    for (int j = 0; j < 2; ++j) {
      // The neighbour past the last row or column is the first one: with height 10, iy 9 and j 1
      // give 10 - 9 - 1 = 0.
      const int yy = iy + j >= fH ? fH - iy - j : iy + j;
      const TRGB* row = fRows[yy];
      for (int i = 0; i < 2; ++i) {
        const int xx = ix + i >= fW ? fW - ix - i : ix + i;
        const double k = wx[i] * wy[j];
        b += k * row[xx].b, g += k * row[xx].g, r += k * row[xx].r;
      }
    }
    return TRGB{PxRoundByte(b), PxRoundByte(g), PxRoundByte(r)};
  }

 private:
  // The index was truncated towards zero, so below zero the weights swap. For s = -2.25 the index
  // is -2 and the weights are 0.25 and 0.75; in a width of 10, wrap turns -2 into 7, so columns 7
  // and 8 are mixed in those shares.
  static void weights(double s, int i, double w[2]) {
    if (s >= 0) {
      const double f = s - i;
      w[0] = 1 - f, w[1] = f;
    } else {
      const double f = i - s;
      w[0] = f, w[1] = 1 - f;
    }
  }
  static int wrap(int i, int n) {
    if (i < 0) return n - ((-i) % n) - 1;
    if (i > n - 1) return i % n;
    return i;
  }
  int fW, fH;
  THeldRows fRows;
};

// Every output pixel from the copy through Source(x, y, sx, sy): false keeps the pixel as it is.
template <class F>
void warp_from_copy(TPxBitmap& image, F&& source) {
  std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopy(&image);
  const TWrapSampler sample(*copy);
  for_each_rgb_row(image, [&](TRGB* row, int w, int y) {
    for (int x = 0; x < w; ++x) {
      double sx, sy;
      if (source(x, y, sx, sy)) row[x] = sample.at(sx, sy);
    }
  });
}

void map_levels(TPxBitmap& image, int (*level)(int c, int amount), int amount) {
  make_rgb24(image);
  if (image.IsEmpty()) return;
  std::uint8_t t[256];
  for (int c = 0; c < 256; ++c) t[c] = clamp_byte(level(c, amount));
  map_all_channels(image, t);
}

}  // namespace

int edit_color_noise(TPxBitmap& image, int amount, TActionSeed seed) {
  add_noise(image, amount, true, seed);
  return 0;
}

int edit_mono_noise(TPxBitmap& image, int amount, TActionSeed seed) {
  add_noise(image, amount, false, seed);
  return 0;
}

int edit_antialias(TPxBitmap& image, int amount) {
  // The size is taken before the first resample, because that changes the image and the second
  // must return to it. Amount 300 widens 1000 pixels to 1100 and back; the interpolation does the
  // smoothing.
  const int w = image.GetWidth(), h = image.GetHeight();
  if (image.IsEmpty()) return 0;
  TImageProc proc(&image);
  proc.ConvertTo24Bit();
  proc.Resample(action_round((amount / 3000.0 + 1) * w), -1, rfLinear, false);
  proc.Resample(w, h, rfLinear, false);
  return 0;
}

// A pixel at distance d from the centre reads from distance 0.5 * d / (1 - d / R), so the middle
// is enlarged about twice. With R = 100, distance 20 reads from 12.5 and distance 50 from 50.
// Beyond R the factor turns negative and the sample comes from the opposite side of the centre.
int edit_fisheye(TPxBitmap& image, int amount) {
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  const double cx = image.GetWidth() * 0.5, cy = image.GetHeight() * 0.5;
  const double R = image.GetWidth() * (amount / 55.0 + 0.01);
  warp_from_copy(image, [&](int x, int y, double& sx, double& sy) {
    const double dx = x - cx, dy = y - cy;
    const double d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    if (d == 0) {
      sx = cx, sy = cy;
      return true;
    }
    const double q = 1 - d / R;
    // At exactly R the source point is infinitely far away, so the pixel keeps its colour.
    if (q == 0) return false;
    const double k = (1 / q - 1) * R * 0.5;
    sx = dx * k / d + cx, sy = dy * k / d + cy;
    return std::isfinite(sx) && std::isfinite(sy);
  });
  return 0;
}

// Moves each level the share amount / 255 of its way to white: 51 takes 100 to 131, and 255 makes
// everything white.
int edit_lightness(TPxBitmap& image, int amount) {
  map_levels(image, [](int c, int a) { return c + a * (255 - c) / 255; }, amount);
  return 0;
}

// Takes the share amount / 255 off each level: 51 takes 100 to 80.
int edit_darkness(TPxBitmap& image, int amount) {
  map_levels(image, [](int c, int a) { return c - a * c / 255; }, amount);
  return 0;
}

// A block takes the colour of its top left pixel, not an average. The first pass must finish
// before the second, which reads only the block-head rows and writes only the others, so rows
// within a pass do not depend on each other.
int edit_mosaic(TPxBitmap& image, int amount) {
  make_rgb24(image);
  const int s = scaled_pixels(amount);
  if (s < 2 || image.IsEmpty()) return 0;
  const int w = image.GetWidth();
  const THeldRows rows(image);
  // The first row of each block row takes its blocks' colours, then the other rows copy it.
  for_each_row_index(image, [&](int y) {
    if (y % s != 0) return;
    TRGB* row = rows[y];
    // In-place copying works because a block's first column keeps its own value: with s = 8, x =
    // 13 reads column 8.
    for (int x = 0; x < w; ++x) row[x] = row[x - x % s];
  });
  for_each_row_index(image, [&](int y) {
    if (y % s != 0) std::copy(rows[y - y % s], rows[y - y % s] + w, rows[y]);
  });
  return 0;
}

int edit_twist(TPxBitmap& image, int amount) {
  make_rgb24(image);
  // The strength is rounded to whole radians: amount 50 is 180 degrees and gives 3, while amounts
  // 1 to 7 give 0 and change nothing.
  const int k = action_round(action_round(amount * 360 / 100.0) * std::numbers::pi / 180);
  if (k == 0 || image.IsEmpty()) return 0;
  const int W = image.GetWidth(), H = image.GetHeight();
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const double D = std::sqrt(static_cast<double>(W - 1) * (W - 1) + static_cast<double>(H - 1) * (H - 1));
  warp_from_copy(image, [&](int x, int y, double& sx, double& sy) {
    const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy);
    // The centre has no angle. This also covers a 1 by 1 image, where D is 0 and must not divide.
    if (r == 0) {
      sx = cx, sy = cy;
      return true;
    }
    double t;
    if (dx == 0)
      t = dy > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    else
      t = std::atan(dy / dx) + (dx < 0 ? std::numbers::pi : 0.0);
    // The turn grows with the distance from the centre. At a corner r / D is 0.5, so it reaches 5
    // * k radians.
    t -= r / D * 10 * k;
    sx = std::cos(t) * r + cx, sy = std::sin(t) * r + cy;
    return true;
  });
  return 0;
}

int edit_tile(TPxBitmap& image, int amount, std::string* why) {
  if (amount <= 0) return action_failed(why, "the tile count must be at least 1");
  if (image.IsEmpty()) return 0;
  const int W = image.GetWidth(), H = image.GetHeight();
  // Tiles are at least 5 pixels a side, so a large count is not always reached: width 20 with
  // amount 10 gives 4 tiles across. Width 103 with amount 10 gives 10 tiles of 10 and a clipped
  // eleventh column.
  const int tw = std::max(5, W / amount), th = std::max(5, H / amount);
  const int n = W / tw, m = H / th;
  std::unique_ptr<TPxBitmap> tile = TPxBitmap::CreateCopy(&image);
  tile->RemoveAlphaChannel();
  {
    TImageProc proc(tile.get());
    proc.Resample(tw, th, rfLinear, false);
  }
  // The copy needs one pixel format on both sides.
  if (tile->GetPixelFormat() != image.GetPixelFormat()) {
    make_rgb24(image);
    make_rgb24(*tile);
  }
  // Whole cells, then one clipped column and row where the cells leave a rest.
  const int cols = n + (tw * n < W ? 1 : 0), rows = m + (th * m < H ? 1 : 0);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) tile->CopyRectTo(&image, 0, 0, tw * i, th * j, tw, th);
  return 0;
}

// Reduces a copy to at most 2 * amount colours and draws black where a pixel's index differs from
// its right or lower neighbour's. Comparisons use the copy, so lines already drawn do not create
// new edges. The last row and last two columns are not tested themselves, though lines can be
// drawn into them as neighbours.
int edit_trace(TPxBitmap& image, int amount) {
  make_rgb24(image);
  if (amount <= 0 || image.IsEmpty()) return 0;
  const int W = image.GetWidth(), H = image.GetHeight();
  std::unique_ptr<TPxBitmap> idx = TPxBitmap::CreateCopy(&image);
  idx->RemoveAlphaChannel();
  std::vector<TRGB> palette(256);
  {
    TImageProc proc(idx.get());
    proc.ConvertToPalette(std::min(2 * amount, 256), palette.data(), pxThreshold);
  }
  // A reduction to very few colours can leave one bit per pixel, which has to be read bit by bit
  // instead of by byte.
  const bool bits = idx->GetPixelFormat() == px1g;
  if (!bits && idx->GetPixelFormat() != px8p) idx->SetPixelFormat(px8p);
  const auto index = [&](const std::uint8_t* row, int x) { return bits ? int(PxGetBit(row, x)) : int(row[x]); };
  // The pass carries its state from pixel to pixel: it stays sequential.
  const THeldRows rows(image);
  std::vector<std::uint8_t> here(static_cast<size_t>(idx->GetRowLen())), below(here.size());
  bool seen = false;
  int b = 0;
  for (int y = 0; y + 1 < H; ++y) {
    const std::uint8_t* p = idx->GetScanLine(y);
    std::copy(p, p + here.size(), here.begin());
    p = idx->GetScanLine(y + 1);
    std::copy(p, p + below.size(), below.begin());
    TRGB* row = rows[y];
    TRGB* next = rows[y + 1];
    for (int x = 0; x + 2 < W; ++x) {
      const int c = index(here.data(), x);
      const int nb[2] = {index(here.data(), x + 1), index(below.data(), x)};
      TRGB* target[2] = {&row[x + 1], &next[x]};
      for (int k = 0; k < 2; ++k) {
        if (nb[k] == c) continue;
        // The first differing neighbour sets b for the whole picture. From then on the line falls
        // on the side whose index is not b: on this pixel when c differs from b, otherwise on the
        // neighbour.
        if (!seen) {
          b = nb[k], seen = true;
          row[x] = TRGB{0, 0, 0};
        } else if (c != b) {
          row[x] = TRGB{0, 0, 0};
        } else {
          *target[k] = TRGB{0, 0, 0};
        }
      }
    }
  }
  return 0;
}

int edit_solorize(TPxBitmap& image, int amount) {
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  // The brightness limit falls as the amount rises: about 92.9 at 0, 46.6 at 50 and 0 at 100.
  // Pixels whose channel mean lies above it are inverted.
  const float t = 255.0f - (100.0f - static_cast<float>(255 - amount * 255 / 100) / 7.0f) * 255.0f / 100.0f;
  for_each_rgb_pixel(image, [&](TRGB& p) {
    if ((p.b + p.g + p.r) / 3.0f > t)
      p = TRGB{static_cast<std::uint8_t>(255 - p.b), static_cast<std::uint8_t>(255 - p.g), static_cast<std::uint8_t>(255 - p.r)};
  });
  return 0;
}

int edit_posterize(TPxBitmap& image, int amount) {
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  // The amount counts in steps of ten. At 100 the level base is held at 1, since 0 would make the
  // divisions below fail.
  const int a = amount / 10, b = a == 10 ? 1 : 10 - a;
  // Amount 50 gives c = 13 levels, e about 19.7 and d = 21.25, so value 100 falls in step 5 and
  // becomes 106. Amount 100 leaves three levels: 0, 127 and 255.
  const int c = action_round(b * 255 / 100.0);
  const double e = 256.0 / c, d = 255.0 / (c - 1);
  std::uint8_t t[256];
  for (int v = 0; v < 256; ++v) t[v] = PxTruncByte(std::floor(std::floor(v / e) * d));
  map_all_channels(image, t);
  return 0;
}

namespace {

// The ripples: for rows from H - c - 1 up to 0, pixel (x, n) goes to (x, n + o), with the
// offset o (a byte) starting at 0 on every row and moved by Next after every column. Rows are
// written below themselves, so the order matters: sequential.
template <class Next>
void ripple(TPxBitmap& image, int amount, Next&& next) {
  make_rgb24(image);
  const int s = scaled_pixels(amount), W = image.GetWidth(), H = image.GetHeight();
  if (s < 1 || image.IsEmpty()) return;
  const int c = std::min(H / 2, s);
  if (c < 1) return;
  const THeldRows rows(image);
  // Going upwards means row n is still unshifted when it is read, as earlier passes wrote only
  // below it. Starting at H - c - 1 keeps n + o inside the picture as long as `next` returns no
  // more than c.
  for (int n = H - c - 1; n >= 0; --n) {
    std::uint8_t o = 0;
    bool down = false;
    for (int x = 0; x < W; ++x) {
      rows[n + o][x] = rows[n][x];
      o = next(o, c, down);
    }
  }
}

}  // namespace

int edit_ripple_random(TPxBitmap& image, int amount, TActionSeed seed) {
  TActionRandom rnd(seed);
  ripple(image, amount, [&](std::uint8_t, int c, bool&) { return static_cast<std::uint8_t>(rnd(c)); });
  return 0;
}

// With c = 3 the offsets run 0, 1, 2, 3, 0, 1 and so on.
int edit_ripple_tooth(TPxBitmap& image, int amount) {
  ripple(image, amount, [](std::uint8_t o, int c, bool&) { return static_cast<std::uint8_t>(o + 1 > c ? 0 : o + 1); });
  return 0;
}

// With c = 2 the offsets run 0, 1, 2, 1, 0, 1. The direction is kept in `down`, which starts
// afresh on each row, so all rows follow the same wave.
int edit_ripple_triangle(TPxBitmap& image, int amount) {
  ripple(image, amount, [](std::uint8_t o, int c, bool& down) {
    if (!down && o >= c) down = true;
    else if (down && o == 0) down = false;
    return static_cast<std::uint8_t>(down ? o - 1 : o + 1);
  });
  return 0;
}

int edit_spray(TPxBitmap& image, int amount, TActionSeed seed) {
  make_rgb24(image);
  const int s = scaled_pixels(amount), W = image.GetWidth(), H = image.GetHeight();
  if (s < 1 || image.IsEmpty()) return 0;
  const THeldRows rows(image);
  TActionRandom rnd(seed);
  // In place, column by column: later pixels may take colours already moved.
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y) {
      const int d = rnd(s);
      const int sx = x + d - rnd(2 * d);
      // A source outside the picture leaves the pixel as it is. Leaving here also skips the draw
      // for sy, so changing these checks or their order changes the picture a seed gives.
      if (sx < 0 || sx >= W) continue;
      const int sy = y + d - rnd(2 * d);
      if (sy < 0 || sy >= H) continue;
      rows[y][x] = rows[sy][sx];
    }
  return 0;
}

void add_effect_routines(TActionRoutineSet& set) {
  set.emplace("edit_blur", [](TActionContext& c, TActionCall& a) { return edit_blur(*c.image, a.d(0)); });
  // Registers the effects that take one integer. The function pointer is captured by value because
  // the stored routine outlives this helper.
  const auto one = [&set](const char* name, int (*fn)(TPxBitmap&, int)) {
    set.emplace(name, [fn](TActionContext& c, TActionCall& a) { return fn(*c.image, a.i(0)); });
  };
  one("edit_gaussian_blur", edit_gaussian_blur);
  one("edit_sharpen", edit_sharpen);
  one("edit_unsharp_mask", edit_unsharp_mask);
  one("edit_split_blur", edit_split_blur);
  one("edit_antialias", edit_antialias);
  one("edit_fisheye", edit_fisheye);
  one("edit_lightness", edit_lightness);
  one("edit_darkness", edit_darkness);
  one("edit_mosaic", edit_mosaic);
  one("edit_twist", edit_twist);
  one("edit_trace", edit_trace);
  one("edit_solorize", edit_solorize);
  one("edit_posterize", edit_posterize);
  one("edit_ripple_tooth", edit_ripple_tooth);
  one("edit_ripple_triangle", edit_ripple_triangle);
  set.emplace("edit_auto_sharp", [](TActionContext& c, TActionCall&) { return edit_auto_sharp(*c.image); });
  // The context's note receives the reason when the tile count is refused.
  set.emplace("edit_tile", [](TActionContext& c, TActionCall& a) { return edit_tile(*c.image, a.i(0), &c.note); });
  // The random effects are called without a seed here, so the default of their seed parameter
  // applies.
  set.emplace("edit_color_noise", [](TActionContext& c, TActionCall& a) { return edit_color_noise(*c.image, a.i(0)); });
  set.emplace("edit_mono_noise", [](TActionContext& c, TActionCall& a) { return edit_mono_noise(*c.image, a.i(0)); });
  set.emplace("edit_ripple_random",
              [](TActionContext& c, TActionCall& a) { return edit_ripple_random(*c.image, a.i(0)); });
  set.emplace("edit_spray", [](TActionContext& c, TActionCall& a) { return edit_spray(*c.image, a.i(0)); });
}

}  // namespace pav
