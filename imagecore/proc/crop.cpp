/*
 * Cuts, extends, tiles, rotates, blends and draws text on a bitmap in two layers. The free
 * functions do the pixel work on the bitmap they are given and know nothing of undo. The
 * TImageProc methods such as Crop, ImageResize and MakeTile wrap them: PrepareBitmap must succeed
 * first, the undo entry is saved while the old pixels are still there, and Update and FinishWork
 * come last. Merging and text run between BeginImageProcessing and EndImageProcessing instead, on
 * the bitmap the former hands out. The automatic crops first compute a rectangle and then pass it
 * to the ordinary crop.
 */
#include "imagecore/proc/crop.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "imagecore/container/canvas.h"
#include "imagecore/container/color.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/resample_fast.h"
#include "imagecore/proc/row_bands.h"
#include "imagecore/proc/text_layout.h"

namespace pav {

// ---- crop ----

bool PxCrop(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, TColor Background, std::uint8_t NewAlpha) {
  if (Bitmap->IsEmpty() || x2 < x1 || y2 < y1) return false;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  // The exact image rectangle counts as success without allocating or copying.
  if (x1 == 0 && y1 == 0 && x2 == W - 1 && y2 == H - 1) return true;
  // The sizes are computed in 64 bits because x2 - x1 + 1 can overflow an int, for instance with a
  // large negative x1 and a large positive x2.
  const std::int64_t nw = static_cast<std::int64_t>(x2) - x1 + 1, nh = static_cast<std::int64_t>(y2) - y1 + 1;
  if (nw > INT32_MAX || nh > INT32_MAX) return false;
  const bool inside = x1 >= 0 && y1 >= 0 && x2 < W && y2 < H;
  TPxBitmap out;
  out.SetMinFileSize(Bitmap->GetMinFileSize());
  if (!out.Allocate(static_cast<int>(nw), static_cast<int>(nh), Bitmap->GetPixelFormat())) return false;
  if (Bitmap->GetPixelFormat() == px8p) Bitmap->CopyPaletteTo(&out);
  // A rectangle that lies inside the image is covered completely by the copy below, so the fill is
  // needed only when some part sticks out.
  if (!inside) out.Fill(PxBackgroundFillValue(Bitmap, Background));
  // The part of the rectangle inside the image.
  const int ox = std::max(x1, 0), oy = std::max(y1, 0);
  // With W = 100, x1 = -10 and x2 = 49, ox is 0 and ow is 50, and the copy lands at column ox - x1
  // = 10 of the new image. A rectangle wholly outside gives ow or oh <= 0, and the result is
  // background only.
  const int ow = std::min(x2, W - 1) - ox + 1, oh = std::min(y2, H - 1) - oy + 1;
  if (ow > 0 && oh > 0) Bitmap->CopyRectTo(&out, ox, oy, ox - x1, oy - y1, ow, oh);
  std::unique_ptr<TPxBitmap> alpha;
  if (Bitmap->GetHasAlphaChannel()) {
    TPxBitmap* a = Bitmap->GetAlphaChannel();
    // The new alpha channel is built on its own with the same offsets as the colour, so that both
    // stay aligned pixel for pixel.
    alpha = std::make_unique<TPxBitmap>();
    alpha->SetMinFileSize(Bitmap->GetMinFileSize());
    if (!alpha->Allocate(out.GetWidth(), out.GetHeight(), px8g)) return false;
    if (!inside) alpha->Fill(NewAlpha);
    if (ow > 0 && oh > 0) a->CopyRectTo(alpha.get(), ox, oy, ox - x1, oy - y1, ow, oh);
    alpha->SyncFull();
  }
  // Bitmap is first altered here, after both allocations have succeeded, so the failing returns
  // above leave it as it was.
  PxTakeImage(Bitmap, &out, std::move(alpha));
  return true;
}

// ---- automatic crops ----

namespace {

// The bounding box of the pixels `content` takes (a TRGB test), found on bands of rows; with
// DoCrop the image is cut to it. Nothing but background gives the whole image, left as it is.
template <class F>
TPxRect content_box(TPxBitmap* Bitmap, bool DoCrop, F content) {
  if (Bitmap->IsEmpty()) return TPxRect{};
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  // The box starts inside out, so the first content pixel sets all four sides through min and max,
  // and bottom still being -1 afterwards means that nothing was found.
  int top = H, bottom = -1, left = W, right = -1;
  std::mutex lock;
  {
    // The read scope ends with this block, before PxCrop below replaces the image.
    TPxAccessScope scope(Bitmap, pxdRead);
    PxForEachRowBand(H, PxRowWorkers(Bitmap), [&](int y0, int y1) {
      std::vector<TRGB> row(static_cast<std::size_t>(W));
      // Each band collects its own extremes and takes the lock once at its end instead of once a
      // row.
      int t = H, b = -1, l = W, r = -1;
      for (int y = y0; y < y1; ++y) {
        PxRowToRGB(Bitmap, Bitmap->GetScanLine(y), row.data());
        int first = -1;
        for (int x = 0; x < W; ++x)
          if (content(row[static_cast<std::size_t>(x)])) {
            first = x;
            break;
          }
        if (first < 0) continue;
        int last = first;
        // The scan from the right stops at the first content pixel, so the pixels between first
        // and last are not tested. If none turns up before first, the row holds a single content
        // pixel and last stays equal to first.
        for (int x = W - 1; x > first; --x)
          if (content(row[static_cast<std::size_t>(x)])) {
            last = x;
            break;
          }
        t = std::min(t, y);
        // Rows come in ascending order within a band, so the latest one with content is the
        // lowest.
        b = y;
        l = std::min(l, first);
        r = std::max(r, last);
      }
      // Bands finish in any order. One without content still holds H, -1, W and -1, which change
      // nothing in the merge.
      const std::lock_guard<std::mutex> g(lock);
      top = std::min(top, t);
      bottom = std::max(bottom, b);
      left = std::min(left, l);
      right = std::max(right, r);
    });
  }
  if (bottom < 0) return TPxRect{0, 0, W - 1, H - 1};
  const TPxRect box{left, top, right, bottom};
  // The box never leaves the image, so the default background of PxCrop is not used.
  if (DoCrop) PxCrop(Bitmap, box);
  return box;
}

}  // namespace

TPxRect PxAutoCrop(TPxBitmap* Bitmap, int Tolerance, TRGB Background, bool DoCrop) {
  // The comparison is strict: with Tolerance 10 against black, a channel value of 10 is still
  // background and 11 is content. One channel over the limit is enough.
  return content_box(Bitmap, DoCrop, [&](TRGB c) {
    return std::abs(c.r - Background.r) > Tolerance || std::abs(c.g - Background.g) > Tolerance ||
           std::abs(c.b - Background.b) > Tolerance;
  });
}

TPxRect PxAutoCropSum(TPxBitmap* Bitmap, int Threshold, TRGB Background, bool DoCrop) {
  // Small differences add up here: (6, 6, 6) against black sums to 18 and is content at Threshold
  // 10, while PxAutoCrop with Tolerance 10 takes it as background.
  return content_box(Bitmap, DoCrop, [&](TRGB c) {
    return std::abs(c.r - Background.r) + std::abs(c.g - Background.g) + std::abs(c.b - Background.b) > Threshold;
  });
}

TPxRect PxAutoCropWithColor(TPxBitmap* Bitmap, int Tolerance, TColor Background, bool DoCrop) {
  return PxAutoCrop(Bitmap, Tolerance, PxColorToRGB(Background), DoCrop);
}

bool PxAutoCrop2(TPxBitmap* Bitmap, double BorderRate, bool DoCrop, TPxRect& Result) {
  // Written as a negated comparison so that a NaN rate is refused as well. Result is not touched
  // on this path.
  if (!(BorderRate > 0) || Bitmap->IsEmpty()) return false;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  // P sums the brightness of each row and Q that of each column; both are filled in a single pass
  // over the pixels.
  std::vector<double> P(H, 0), Q(W, 0);
  const TPxDataAccess saved = Bitmap->GetAccess();
  Bitmap->SetAccess(pxdRead);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TRGB c = Bitmap->GetPixels(x, y);
      const int v = (c.r + c.g + c.b) / 3;
      P[y] += v;
      Q[x] += v;
    }
  Bitmap->UnMapAllRows();
  Bitmap->SetAccess(saved);
  double mP = 0, mQ = 0;
  for (double v : P) mP += v;
  for (double v : Q) mQ += v;
  mP /= H;
  mQ /= W;
  // With a mean of 1000 and a rate of 4, a profile value between 750 and 1250, both excluded, is
  // near. A higher rate narrows the band. A wholly black image has mean 0, and the strict
  // comparison then accepts nothing.
  auto near = [](double v, double m, double rate) { return std::fabs(v - m) < m / rate; };
  auto first_from_start = [&](const std::vector<double>& p, double m, int n) {
    // Two adjacent entries must both be near the mean, so a single stray line does not end the
    // border. If no pair is found, the last index comes back, and first_from_end gives 0, which
    // makes the borders cross.
    for (int i = 0; i + 1 < n; ++i)
      if (near(p[i], m, BorderRate) && near(p[i + 1], m, BorderRate)) return i;
    return n - 1;
  };
  auto first_from_end = [&](const std::vector<double>& p, double m, int n) {
    for (int i = n - 1; i >= 1; --i)
      if (near(p[i], m, BorderRate) && near(p[i - 1], m, BorderRate)) return i;
    return 0;
  };
  Result = TPxRect{first_from_start(Q, mQ, W), first_from_start(P, mP, H), first_from_end(Q, mQ, W),
                 first_from_end(P, mP, H)};
  if (DoCrop) PxCrop(Bitmap, Result);  // refused when the borders crossed
  // True says only that Result was set; a crop that was refused does not change it.
  return true;
}

void PxCropTransparentBorder(TPxBitmap* Bitmap) {
  if (Bitmap->IsEmpty() || !Bitmap->GetHasAlphaChannel()) return;
  TPxBitmap* a = Bitmap->GetAlphaChannel();
  const int W = a->GetWidth(), H = a->GetHeight();
  int left = W, right = -1, top = -1, bottom = -1;
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* r = a->GetScanLine(y);
    int first = -1, last = -1;
    // Any alpha above 0 counts as content, so faint edge pixels are kept.
    for (int x = 0; x < W; ++x)
      if (r[x]) {
        if (first < 0) first = x;
        last = x;
      }
    if (first < 0) continue;
    // Rows are visited downwards, so top is set once, by the first row with content, while bottom
    // follows each later one.
    if (top < 0) top = y;
    bottom = y;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  // The mapped rows are released before PxCrop replaces the alpha channel they belong to.
  a->UnMapAllRows();
  if (top < 0) return;  // nothing opaque: no rectangle to keep
  PxCrop(Bitmap, left, top, right, bottom);
}

// ---- canvas ----

void PxImageResize(TPxBitmap* Bitmap, int NewWidth, int NewHeight, TPxHAlign HorizAlign, TPxVAlign VertAlign,
                   int FillAlpha, TColor Background) {
  if (Bitmap->IsEmpty() || NewWidth <= 0 || NewHeight <= 0) return;
  if (NewWidth == Bitmap->GetWidth() && NewHeight == Bitmap->GetHeight()) return;
  const double bg = PxBackgroundFillValue(Bitmap, Background);
  if (Bitmap->GetWidth() < 2 && Bitmap->GetHeight() < 2) Bitmap->Fill(bg);
  // Called for its effect, not its result: it makes sure that an alpha channel exists, so that
  // Resize has somewhere to put FillAlpha.
  if (FillAlpha < 255) Bitmap->GetAlphaChannel();
  Bitmap->Resize(NewWidth, NewHeight, bg, FillAlpha, HorizAlign, VertAlign);
}

void PxMakeTile(TPxBitmap* Bitmap, int Columns, int Rows) {
  if (Bitmap->IsEmpty() || Columns < 1 || Rows < 1) return;
  const std::int64_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  // The products are checked in 64 bits before they are narrowed to int for Resize.
  if (w * Columns > INT32_MAX || h * Rows > INT32_MAX) return;
  // The copy is taken before the canvas grows and is the source of every further tile.
  const auto tile = TPxBitmap::CreateCopy(Bitmap);
  // Left and top alignment keeps the original pixels in tile (0, 0), which the loop therefore
  // skips.
  Bitmap->Resize(static_cast<int>(w * Columns), static_cast<int>(h * Rows), 0, 255, pxhLeft, pxvTop);
  // The size is compared because the result of Resize shows whether it worked; without this check
  // the tiles could be copied to places that do not exist.
  if (Bitmap->GetWidth() != w * Columns || Bitmap->GetHeight() != h * Rows) return;
  const bool alpha = Bitmap->GetHasAlphaChannel() && tile->GetHasAlphaChannel();
  for (int c = 0; c < Columns; ++c)
    for (int r = 0; r < Rows; ++r) {
      if (c == 0 && r == 0) continue;
      const int x = static_cast<int>(c * w), y = static_cast<int>(r * h);
      tile->CopyRectTo(Bitmap, 0, 0, x, y, static_cast<int>(w), static_cast<int>(h));
      if (alpha) tile->GetAlphaChannel()->CopyRectTo(Bitmap->GetAlphaChannel(), 0, 0, x, y, static_cast<int>(w), static_cast<int>(h));
    }
  if (alpha) Bitmap->GetAlphaChannel()->SyncFull();
}

void PxRotateAndCrop(TPxBitmap* Bitmap, double Angle, bool AntiAlias, TPxAntialiasMode Mode, TColor Background) {
  // No turn, nothing to cut: the search below would still trim a pixel.
  if (Bitmap->IsEmpty() || Angle == 0) return;
  // The old size must be read before PxRotateEx changes the canvas; it is the target of the search
  // below.
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  PxRotateEx(Bitmap, Angle, AntiAlias, Mode, Background);
  const double a = std::fabs(Angle * M_PI / 180);
  const double ca = std::cos(a), sa = std::sin(a);
  // The image diagonal bounds both sides of the search.
  const int n = static_cast<int>(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h));
  for (int i = 1; i <= n; ++i)
    for (int c = 1; c <= n; ++c) {
      // Since q is i / c, i / q is c and c * q is i. X and Y are thus the bounding box of an i x c
      // rectangle turned by the angle: i cos + c sin and c cos + i sin.
      const double q = static_cast<double>(i) / c;
      const int X = static_cast<int>(i * ca + (i / q) * sa);
      const int Y = static_cast<int>(c * ca + (c * q) * sa);
      // The first size within one pixel on both axes wins, smallest i first. For a 100 x 100 image
      // turned 10 degrees that is 86 x 86, whose box of 99.6 is truncated to 99.
      if (std::abs(X - w) <= 1 && std::abs(Y - h) <= 1) {
        PxImageResize(Bitmap, i, c, pxhCenter, pxvCenter, 255, Background);
        return;
      }
    }
}

// ---- composition ----

void PxMergePxBitmap(TPxBitmap* Bitmap, TPxBitmap* Other, int Percent) {
  if (Bitmap->IsEmpty() || !Other || Other->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  std::unique_ptr<TPxBitmap> rgb;
  TPxBitmap* src = Other;
  // Another format is first turned into RGB pixel by pixel, so that the stretch and the blend
  // below handle one layout.
  if (Other->GetPixelFormat() != px24RGB) {
    rgb = std::make_unique<TPxBitmap>(Other->GetWidth(), Other->GetHeight(), px24RGB);
    if (rgb->IsEmpty()) return;
    for (int y = 0; y < Other->GetHeight(); ++y) {
      auto* d = reinterpret_cast<TRGB*>(rgb->GetScanLine(y));
      for (int x = 0; x < Other->GetWidth(); ++x) d[x] = Other->GetPixels(x, y);
    }
    Other->UnMapAllRows();
    src = rgb.get();
  }
  TPxBitmap stretched(W, H, px24RGB);
  if (stretched.IsEmpty()) return;
  PxStretchBitmap(src, &stretched);
  // Percent is the share of the image itself: at 75, an own value of 200 and another of 100 give
  // 150 + 25 = 175.
  const double own = Percent / 100.0, other = (100 - Percent) / 100.0;
  std::vector<TRGB> row(static_cast<std::size_t>(W));
  for (int y = 0; y < H; ++y) {
    std::memcpy(row.data(), stretched.GetScanLine(y), row.size() * 3);
    auto* d = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int x = 0; x < W; ++x) {
      auto mix = [&](std::uint8_t a, std::uint8_t b) {
        // The clamp matters for a Percent outside 0..100, where one weight is negative: at 150,
        // values of 250 and 0 give 375, stored as 255.
        return PxClampByte(static_cast<int>(std::nearbyint(a * own + b * other)));
      };
      d[x] = TRGB{mix(d[x].b, row[x].b), mix(d[x].g, row[x].g), mix(d[x].r, row[x].r)};
    }
  }
  Bitmap->UnMapAllRows();
  stretched.UnMapAllRows();
}

// ---- text ----

bool PxTextOut(TPxBitmap* Bitmap, int X, int Y, const std::string& Text, const TPxTextFont& Font, int Angle,
               bool AntiAlias) {
  if (Bitmap->IsEmpty()) return false;
  switch (Bitmap->GetPixelFormat()) {
    case px1g:
    case px8p:
    case px8g:
    case px24RGB:
    case px32RGB: break;
    default: return false;  // the drawing canvas would lose depth or channels
  }
  // Nothing to draw is a success, but only after the format check, so an unsupported image is
  // reported even for empty text.
  if (Text.empty()) return true;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  TPxCanvas* canvas = Bitmap->GetCanvas();
  if (!canvas) return false;
  canvas->Reload();  // the pixels may have changed since the canvas was made
  cairo_t* cr = canvas->Context();
  // The save and restore pair keeps the colour, the antialiasing and the transform set here from
  // leaking into later drawing on the same canvas.
  cairo_save(cr);
  TPxTextLayout layout(Text, Font, 96, AntiAlias, cr);
  const int cx = layout.Width(), cy = layout.Height();
  // With a side of 400 and a text extent of 100, the four special positions give 20, 150, 280 and
  // 300. Any other value is a plain coordinate and passes through. The extent is that of the text
  // before turning.
  auto place = [](int v, int side, int extent) {
    switch (v) {
      case kPxTextMargin: return side / 20;
      case kPxTextCentre: return (side - extent) / 2;
      case kPxTextFarMargin: return side - extent - side / 20;
      case kPxTextEnd: return side - extent;
      default: return v;
    }
  };
  X = place(X, W, cx);
  Y = place(Y, H, cy);
  const TRGB c = PxColorToRGB(Font.Color);
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  cairo_set_antialias(cr, AntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  // Moving the origin first makes (X, Y) the centre of the rotation. Cairo's positive angles turn
  // clockwise on a y-down image, hence the minus sign.
  cairo_translate(cr, X, Y);
  cairo_rotate(cr, -Angle * M_PI / 180);
  cairo_move_to(cr, 0, 0);
  layout.Show();
  cairo_restore(cr);
  canvas->Flush();
  return true;
}

}  // namespace pav

// ---- the processing object ----

namespace pav {

void TImageProc::Crop(int x1, int y1, int x2, int y2) {
  if (!PrepareBitmap(0)) return;
  // Refused and whole-image rectangles leave before the undo step, so they add no undo entry.
  if (x2 < x1 || y2 < y1) return;  // no rectangle: refused
  if (x1 == 0 && y1 == 0 && x2 + 1 == fPxBitmap->GetWidth() && y2 + 1 == fPxBitmap->GetHeight()) return;
  if (fAutoUndo) {
    char caption[96];
    std::snprintf(caption, sizeof caption, "Crop %d, %d, %d, %d", x1, y1, x2, y2);
    SaveUndoCaptioned(caption, pxuImage);
  }
  PxCrop(fPxBitmap, x1, y1, x2, y2, GetBackground());
  Update();
  FinishWork();
}

TPxRect TImageProc::AutoCrop(int Tolerance, TRGB Background, bool DoCrop) {
  if (!PrepareBitmap(0)) return {};
  // Only the search is asked for here; the cut goes through Crop, which saves the undo entry and
  // updates. An image that is all background yields the full rectangle, which Crop ignores.
  const TPxRect r = PxAutoCrop(fPxBitmap, Tolerance, Background, false);
  if (DoCrop) Crop(r);
  return r;
}

TPxRect TImageProc::AutoCropWithColor(int Tolerance, TColor Background, bool DoCrop) {
  return AutoCrop(Tolerance, PxColorToRGB(Background), DoCrop);
}

TPxRect TImageProc::AutoCrop2(double BorderRate, bool DoCrop) {
  TPxRect r;
  if (!(BorderRate > 0) || !PrepareBitmap(0)) return r;
  // As in AutoCrop, the cut is left to Crop, which refuses crossed borders; the rectangle is still
  // returned to the caller.
  PxAutoCrop2(fPxBitmap, BorderRate, false, r);
  if (DoCrop) Crop(r);
  return r;
}

void TImageProc::CropTransparentBorder() {
  if (!PrepareBitmap(0)) return;
  const bool undo = fAutoUndo;
  fAutoUndo = false;
  PxCropTransparentBorder(fPxBitmap);
  fAutoUndo = undo;
  Update();
  FinishWork();
}

void TImageProc::ImageResize(int newWidth, int newHeight, TPxHAlign HorizAlign, TPxVAlign VertAlign, int FillAlpha) {
  if (!PrepareBitmap(0) || newWidth <= 0 || newHeight <= 0) return;
  // Tested before the undo step, so that a resize to the same size records nothing.
  if (newWidth == fPxBitmap->GetWidth() && newHeight == fPxBitmap->GetHeight()) return;
  if (fAutoUndo) SaveUndoCaptioned("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight));
  PxImageResize(fPxBitmap, newWidth, newHeight, HorizAlign, VertAlign, FillAlpha, GetBackground());
  Update();
  FinishWork();
}

void TImageProc::MakeTile(int columns, int rows) {
  if (!PrepareBitmap(0)) return;
  if (fAutoUndo) {
    char caption[64];
    std::snprintf(caption, sizeof caption, "MakeTile %d, %d", columns, rows);
    SaveUndoCaptioned(caption, pxuImage);
  }
  PxMakeTile(fPxBitmap, columns, rows);
  Update();
  FinishWork();
}

void TImageProc::RotateAndCrop(double Angle, bool antialias, TPxAntialiasMode AntialiasMode) {
  if (!PrepareBitmap(0)) return;
  if (fAutoUndo) SaveUndoCaptioned("RotateAndCrop", pxuImage);
  PxRotateAndCrop(fPxBitmap, Angle, antialias, AntialiasMode, GetBackground());
  Update();
  FinishWork();
}

void TImageProc::MergePxBitmap(TPxBitmap* DBitmap, int pcf) {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  char caption[32];
  std::snprintf(caption, sizeof caption, "Merge %d", pcf);
  // On success pb is the bitmap to work on, in px24RGB as PxMergePxBitmap requires, and it must be
  // given back through EndImageProcessing.
  if (!BeginImageProcessing(PxFormatSet({px24RGB}), x1, y1, x2, y2, caption, pb)) return;
  PxMergePxBitmap(pb, DBitmap, pcf);
  EndImageProcessing(pb);
  FinishWork();
}

void TImageProc::Merge(TPxSysBitmap* DBitmap, int pcf) {
  if (!DBitmap) return;
  // The wrapper lives on the stack and is needed only until MergePxBitmap returns.
  TPxBitmap wrap;
  wrap.EncapsulateTBitmap(DBitmap, false);
  MergePxBitmap(&wrap, pcf);
  FinishWork();
}

void TImageProc::TextOut(int X, int Y, const std::string& sText, const TPxTextFont* AFont, int Angle, bool bAntiAlias) {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  if (!BeginImageProcessing(0, x1, y1, x2, y2, "TextOut", pb)) return;
  // A null AFont selects the defaults of TPxTextFont. The result is not examined, so text on an
  // unsupported format is skipped silently.
  PxTextOut(pb, X, Y, sText, AFont ? *AFont : TPxTextFont{}, Angle, bAntiAlias);
  EndImageProcessing(pb);
  FinishWork();
}

void TImageProc::TextOut(int X, int Y, const std::string& sText, const std::string& sFontName, int iFontSize,
                         TColor cFontColor, TPxFontStyles Style, int Angle, bool bAntiAlias) {
  TPxTextFont font;
  font.Name = sFontName;
  font.Size = iFontSize;
  font.Color = cFontColor;
  // Each style bit becomes its own flag, so fsBold | fsUnderline sets Bold and Underline and
  // clears the other two.
  font.Bold = Style & fsBold;
  font.Italic = Style & fsItalic;
  font.Underline = Style & fsUnderline;
  font.StrikeOut = Style & fsStrikeOut;
  TextOut(X, Y, sText, &font, Angle, bAntiAlias);
}

void TImageProc::CropSel(bool) { Update(); }

}  // namespace pav
