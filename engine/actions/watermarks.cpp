#include "engine/actions/watermarks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/actions/action_units.h"
#include "engine/actions/colour_keys.h"
#include "engine/actions/colour_tone.h"
#include "engine/actions/pixel_rows.h"
#include "engine/actions/resize_actions.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

namespace {

// How the overlay's pixels mix into the base.
enum class TMix : std::uint8_t {
  opacity,        // W v + I (1 - v)
  alpha,          // by the overlay's alpha alone
  alpha_opacity,  // by the overlay's alpha times the opacity
  key_or_opacity  // the base stays where W is within the tolerance of the key, else the opacity mix
};

// The four corner triangles of a turned overlay's bounding box that lie outside the turned
// rectangle: there the base stays visible instead of the rotation's fill.
struct TCorners {
  int angle = 0;  // 0..359; 0 and the quarter turns have no corners
  double t = 0, u = 0, m = 0, c = 0, l = 0;

  bool outside(double X, double Y) const {
    if (angle % 90 == 0) return false;
    if ((angle > 0 && angle < 90) || (angle > 180 && angle < 270))
      return (X <= c && Y <= m && X <= (m - Y) * t) || (X >= c && Y <= l && X >= c + u - (l - Y) / t) ||
             (X <= u && Y >= m && X <= (Y - m) / t) || (X >= u && Y >= l && X >= u + c - (Y - l) * t);
    return (X <= l && Y <= u && X <= (u - Y) * t) || (X >= l && Y <= c && X >= l + m - (c - Y) / t) ||
           (X <= m && Y >= u && X <= (Y - u) / t) || (X >= m && Y >= c && X >= m + l - (Y - c) * t);
  }
};

int reduced_angle(int angle) { return ((angle % 360) + 360) % 360; }

// Turns the overlay counter-clockwise by `angle` degrees with its alpha, the uncovered corners
// in the colour of the base's bottom-left pixel; the corners to leave out come back.
TCorners turn_overlay(TPxBitmap& base, TPxBitmap& overlay, int angle) {
  TCorners k;
  k.angle = reduced_angle(angle);
  if (k.angle == 0 || overlay.IsEmpty()) return k;
  double phi = k.angle;
  if (phi > 90 && phi < 180) phi -= 90;
  else if (phi > 180 && phi < 270) phi -= 180;
  else if (phi > 270) phi -= 270;
  const double r = phi * M_PI / 180, cp = std::cos(r), sp = std::sin(r);
  const double wo = overlay.GetWidth(), ho = overlay.GetHeight();
  k.t = sp != 0 ? cp / sp : 0;
  k.u = ho * sp;
  k.m = wo * sp;
  k.c = wo * cp;
  k.l = ho * cp;
  make_rgb24(base);
  const TRGB fill = base.GetPixels_px24RGB(0, base.GetHeight() - 1);
  make_rgb24(overlay);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&overlay);
  proc.Rotate(k.angle, true, pxrBilinear, TColor(fill.r | (fill.g << 8) | (fill.b << 16)));
  return k;
}

// The overlay's transparent colour as alpha, by closeness in red, green and blue: a copy masked
// by the key, stretched over the grey levels, and alpha = 255 - mask.
void key_to_alpha(TPxBitmap& overlay, const TWatermarkKey& key) {
  const std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopy(&overlay);
  std::unique_ptr<TPxBitmap> mask = colour_key_mask_rgb(*copy, action_rgb(key.key), key.tolerance);
  edit_auto_colors(*mask);  // leaves it px24RGB grey
  auto alpha = std::make_unique<TPxBitmap>(overlay.GetWidth(), overlay.GetHeight(), px8g);
  PxForEachRow(*alpha, [&](int y, std::uint8_t* a) {
    const TRGB* m = reinterpret_cast<const TRGB*>(mask->GetScanLine(y));
    for (int x = 0; x < alpha->GetWidth(); ++x) a[x] = static_cast<std::uint8_t>(255 - m[x].r);
  });
  overlay.SetAlphaChannel(std::move(alpha));
}

// The older rule: alpha 0 where every channel is within the tolerance of the key, else 255.
void key_to_alpha_exact(TPxBitmap& overlay, const TWatermarkKey& key) {
  const TRGB k = action_rgb(key.key);
  auto alpha = std::make_unique<TPxBitmap>(overlay.GetWidth(), overlay.GetHeight(), px8g);
  PxForEachRow(*alpha, [&](int y, std::uint8_t* a) {
    const TRGB* o = reinterpret_cast<const TRGB*>(overlay.GetScanLine(y));
    for (int x = 0; x < alpha->GetWidth(); ++x) {
      const bool near = std::abs(k.r - o[x].r) < key.tolerance && std::abs(k.g - o[x].g) < key.tolerance &&
                        std::abs(k.b - o[x].b) < key.tolerance;
      a[x] = near ? 0 : 255;
    }
  });
  overlay.SetAlphaChannel(std::move(alpha));
}

struct TPlace {
  int x0 = 0, y0 = 0, wa = 0, ha = 0;
};

// Top-left corner of the placed area in the base: per cent of the base at which the overlay's
// centre lands, or pixels (divided by the scale ratio when `divide`); then kept inside the base.
TPlace place(TPxBitmap& base, TPxBitmap& overlay, int x, int y, bool absolute, bool divide, bool whole) {
  TPlace p;
  const int wb = base.GetWidth(), hb = base.GetHeight(), wo = overlay.GetWidth(), ho = overlay.GetHeight();
  p.wa = whole ? wo : std::min(wo, wb);
  p.ha = whole ? ho : std::min(ho, hb);
  if (absolute) {
    p.x0 = divide ? scaled_pixels(x) : x;
    p.y0 = divide ? scaled_pixels(y) : y;
  } else {
    p.x0 = action_round(x * static_cast<double>(wb) / 100) - p.wa / 2;
    p.y0 = action_round(y * static_cast<double>(hb) / 100) - p.ha / 2;
  }
  p.x0 = std::min(std::max(p.x0, 0), wb - p.wa);
  p.y0 = std::min(std::max(p.y0, 0), hb - p.ha);
  return p;
}

// Lays the overlay's placed area on the base. Both are px24RGB here. `opaque_by_flag`: the
// opacity mix was chosen because no key applies, which makes the base's alpha opaque where
// written.
void blend(TPxBitmap& base, TPxBitmap& overlay, const TPlace& p, int opacity, TMix mix, const TWatermarkKey& key,
           const TCorners& corners, bool opaque_by_flag) {
  const int wb = base.GetWidth(), hb = base.GetHeight();
  // Only the rows and columns of the placed area that land inside the base.
  const int i0 = std::max(0, -p.x0), i1 = std::min(p.wa, wb - p.x0);
  const int j0 = std::max(0, -p.y0), j1 = std::min(p.ha, hb - p.y0);
  if (i1 <= i0 || j1 <= j0) return;
  const float v = static_cast<float>(std::clamp(opacity, 0, 100)) / 100.0f, nv = 1.0f - v;
  const TRGB k = action_rgb(key.key);
  const int tol = key.tolerance;
  TPxBitmap* oa = overlay.GetHasAlphaChannel() ? overlay.GetAlphaChannel() : nullptr;
  TPxBitmap* ba = base.GetHasAlphaChannel() ? base.GetAlphaChannel() : nullptr;
  THeldRows brow(base), orow(overlay);
  std::unique_ptr<THeldRows> barow, oarow;
  if (ba) barow = std::make_unique<THeldRows>(*ba);
  if (oa) oarow = std::make_unique<THeldRows>(*oa);
  const auto near_key = [&](TRGB w) {
    return std::abs(k.r - w.r) < tol && std::abs(k.g - w.g) < tol && std::abs(k.b - w.b) < tol;
  };
  PxRunBands(j1 - j0, PxColourBands(base), [&](int first, int count, int) {
    for (int j = j0 + first; j < j0 + first + count; ++j) {
      TRGB* I = brow[p.y0 + j] + p.x0;
      const TRGB* W = orow[j];
      const auto* OA = oa ? reinterpret_cast<const std::uint8_t*>((*oarow)[j]) : nullptr;
      auto* BA = ba ? reinterpret_cast<std::uint8_t*>((*barow)[p.y0 + j]) + p.x0 : nullptr;
      for (int i = i0; i < i1; ++i) {
        if (corners.outside(i, j)) continue;
        const TRGB w = W[i], b = I[i];
        const auto by = [&](double a) {
          return TRGB{PxRoundByte(a * w.b + (1 - a) * b.b), PxRoundByte(a * w.g + (1 - a) * b.g),
                      PxRoundByte(a * w.r + (1 - a) * b.r)};
        };
        TRGB out;
        if (mix == TMix::alpha) {
          out = by((OA ? OA[i] : 255) / 255.0);
        } else if (mix == TMix::alpha_opacity) {
          out = by(std::max(0, action_round((OA ? OA[i] : 255) * static_cast<double>(v))) / 255.0);
        } else {
          if (mix == TMix::key_or_opacity && near_key(w)) continue;
          out = TRGB{PxRoundByte(w.b * v + b.b * nv), PxRoundByte(w.g * v + b.g * nv), PxRoundByte(w.r * v + b.r * nv)};
        }
        I[i] = out;
        if (BA) {
          if (opaque_by_flag) BA[i] = 255;
          else if (OA) BA[i] = std::max(BA[i], OA[i]);
          else if (!near_key(w)) BA[i] = 255;
        }
      }
    }
  });
}

// Resamples the overlay (made px24RGB) to w x h with the fast linear filter; a side below 1 is 1.
void scale_overlay(TPxBitmap& overlay, int w, int h) {
  make_rgb24(overlay);
  w = std::max(1, w);
  h = std::max(1, h);
  if (w == overlay.GetWidth() && h == overlay.GetHeight()) return;
  std::string why;
  if (!new_size_allowed(w, h, 24, &why)) throw std::runtime_error("the watermark's size: " + why);
  PxResampleInPlace(&overlay, rfFastLinear, w, h);
}

// The placement and blending shared by edit_watermark3, overlay_bitmap and edit_static_background.
void lay_modern(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, const TWatermarkKey& key,
                const TCorners& corners, bool absolute, bool whole, bool clear_needs_no_alpha) {
  make_rgb24(base);
  make_rgb24(overlay);
  const bool had_alpha = overlay.GetHasAlphaChannel();
  const TPlace p = place(base, overlay, x, y, absolute, true, whole);
  if (key.on && !had_alpha) key_to_alpha(overlay, key);
  // Without a key the opacity mix applies (for watermark3 only when the overlay has no alpha).
  const bool plain = !key.on && (!clear_needs_no_alpha || !had_alpha);
  blend(base, overlay, p, opacity, plain ? TMix::opacity : TMix::alpha_opacity, key, corners, plain);
}

}  // namespace

int edit_watermark(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, TWatermarkKey key, int angle) {
  if (overlay.IsEmpty()) return 1;  // nothing to lay on is no watermark
  if (base.IsEmpty()) return 0;
  make_rgb24(base);
  make_rgb24(overlay);
  const TCorners corners = turn_overlay(base, overlay, angle);
  const TPlace p = place(base, overlay, x, y, false, false, false);
  TMix mix = TMix::opacity;
  if (key.on) mix = overlay.GetHasAlphaChannel() ? TMix::alpha : TMix::key_or_opacity;
  blend(base, overlay, p, opacity, mix, key, corners, !key.on);
  return 0;
}

int edit_watermark2(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, TWatermarkKey key, int scale,
                    bool absolute) {
  if (overlay.IsEmpty()) return 1;  // nothing to lay on is no watermark
  if (base.IsEmpty()) return 0;
  make_rgb24(base);
  if (scale != 100) {
    const std::int64_t w = std::int64_t(scale) * overlay.GetWidth() / 100, h = std::int64_t(scale) * overlay.GetHeight() / 100;
    scale_overlay(overlay, static_cast<int>(std::clamp<std::int64_t>(w, 0, INT32_MAX)),
                  static_cast<int>(std::clamp<std::int64_t>(h, 0, INT32_MAX)));
  }
  make_rgb24(overlay);
  const TPlace p = place(base, overlay, x, y, absolute, false, false);
  if (key.on && !overlay.GetHasAlphaChannel()) key_to_alpha_exact(overlay, key);
  blend(base, overlay, p, opacity, key.on ? TMix::alpha : TMix::opacity, key, {}, !key.on);
  return 0;
}

int edit_watermark3(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, TWatermarkKey key, int scale,
                    int angle, bool absolute, int fit) {
  if (overlay.IsEmpty()) return 1;  // nothing to lay on is no watermark
  if (base.IsEmpty()) return 0;
  make_rgb24(base);
  if (fit > 0) {
    const int w = action_round(fit * static_cast<double>(base.GetWidth()) / 100);
    const int h = action_round(fit * static_cast<double>(base.GetHeight()) / 100);
    std::string why;
    if (edit_resize(overlay, w, h, 0, 3, false, 1, &why) != 0) throw std::runtime_error("the watermark's size " + why);
  } else {
    const double f = scale / scale_ratio / 100;
    scale_overlay(overlay, action_round(overlay.GetWidth() * f), action_round(overlay.GetHeight() * f));
  }
  const TCorners corners = turn_overlay(base, overlay, angle);
  lay_modern(base, overlay, x, y, opacity, key, corners, absolute, false, true);
  return 0;
}

int overlay_bitmap(TPxBitmap& base, TPxBitmap& overlay, int x, int y, int opacity, TWatermarkKey key, int angle,
                   bool absolute) {
  if (overlay.IsEmpty()) return 1;  // nothing to lay on is no watermark
  if (base.IsEmpty()) return 0;
  const TCorners corners = turn_overlay(base, overlay, angle);
  lay_modern(base, overlay, x, y, opacity, key, corners, absolute, true, false);
  return 0;
}

int edit_static_background(TPxBitmap& image, TPxBitmap& background, int x, int y, int opacity, TWatermarkKey key,
                           bool absolute) {
  if (background.IsEmpty()) return 1;
  if (image.IsEmpty()) return 0;
  make_rgb24(background);
  if (scale_ratio != 1) scale_overlay(background, scaled_pixels(background.GetWidth()), scaled_pixels(background.GetHeight()));
  lay_modern(background, image, x, y, opacity, key, {}, absolute, false, false);
  image.Assign(&background);
  return 0;
}

void paste_overlay(TPxBitmap& base, TPxBitmap& overlay, int x0, int y0) {
  if (base.IsEmpty() || overlay.IsEmpty()) return;
  make_rgb24(base);
  make_rgb24(overlay);
  const TPlace p = place(base, overlay, x0, y0, true, false, false);
  blend(base, overlay, p, 100, TMix::opacity, {}, {}, true);
}

void add_watermark_routines(TActionRoutineSet& set) {
  // The binder's layout: picture; x; y; opacity; key used; key colour; tolerance; then the
  // form's own integers.
  const auto key = [](TActionCall& a) { return TWatermarkKey{a.f(4), a.c(5), a.i(6)}; };
  const auto picture = [](TActionCall& a) -> TPxBitmap& {
    if (!a.picture) a.picture = std::make_unique<TPxBitmap>();
    return *a.picture;
  };
  set.emplace("edit_watermark", [=](TActionContext& c, TActionCall& a) {
    return edit_watermark(*c.image, picture(a), a.i(1), a.i(2), a.i(3), key(a), a.i(7));
  });
  set.emplace("edit_watermark2", [=](TActionContext& c, TActionCall& a) {
    return edit_watermark2(*c.image, picture(a), a.i(1), a.i(2), a.i(3), key(a), a.i(7), a.i(8) != 0);
  });
  set.emplace("edit_watermark3", [=](TActionContext& c, TActionCall& a) {
    return edit_watermark3(*c.image, picture(a), a.i(1), a.i(2), a.i(3), key(a), a.i(7), a.i(8), a.i(9) != 0,
                           a.i(10));
  });
  set.emplace("edit_static_background", [=](TActionContext& c, TActionCall& a) {
    return edit_static_background(*c.image, picture(a), a.i(1), a.i(2), a.i(3), key(a), a.i(7) != 0);
  });
}

}  // namespace pav
