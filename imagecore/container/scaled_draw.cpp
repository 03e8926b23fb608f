// RenderToTPxBitmap: draws a rectangle of an image, scaled by nearest-neighbour lookup tables,
// into a px24RGB image, with transparency, opacity, the alpha channel, a render operation and
// the source's display adjustments (grey stretch, contrast, channel offsets).
//
// Every source format has one row gatherer that turns the looked-up source pixels of a row into
// colours; a single combiner then applies the operation and the weight. Rows of the destination
// are reached one at a time (never through a table kept across rows) when it lives in a
// temporary file, so no row is written through a pointer that another row's mapping replaced.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/container/convert_internal.h"
#include "imagecore/container/row_work.h"

namespace pav {
namespace {

constexpr int kOne = 16384;  // 1:1 in the 14-bit fixed-point steps

// Settings of one drawing call. They are filled in once before the row bands start and only read
// afterwards, so the bands can share one instance without locking. The pointers are borrowed from
// the source image.
struct Draw {
  TPxBitmap* src;
  TPxBitmap* alpha;  // read only when in use
  TPxPixelFormat fmt;
  const TRGB* palette;
  bool stretch;
  double black, white;
  // Black and white point truncated to int, for comparing with integer pixels; px32f compares with
  // the double values.
  int bt, wt;
  bool adjust;  // contrast / channel offsets / operation on the colour formats
  // Indexed red, green, blue, the reverse of the byte order in TRGB.
  int offset[3];
  int contrastA;     // 8-bit contrast factor in 1/65536
  double contrastF;  // 16-bit contrast factor
  TPxRenderOperation op;
  bool blend;
  int transparency;
  double opacity;
};

// Maps bt .. wt onto 0 .. 255, truncating. With black 50 and white 150, a value of 100 gives 127.
// White and black must differ, which the stretch flag ensures.
std::uint8_t stretch_level(const Draw& d, int v) {
  v = v <= d.bt ? d.bt : (v >= d.wt ? d.wt : v);
  return static_cast<std::uint8_t>(static_cast<std::int64_t>((v - d.bt) / (d.white - d.black) * 255.0) & 0xFF);
}

// Contrast pivots on 128: with a factor of 1.5 and no offset, 150 becomes 22 * 1.5 + 128 = 161.
// The product is formed in 64 bits and limited to -1 .. 256 before narrowing, which keeps
// out-of-range values recognisable to PxClampByte.
std::uint8_t adjust8(const Draw& d, int c, int ch) {
  const std::int64_t v = (static_cast<std::int64_t>(c + d.offset[ch] - 128) * d.contrastA) / 65536 + 128;
  return PxClampByte(static_cast<int>(std::clamp<std::int64_t>(v, -1, 256)));
}

// Works at 16-bit precision around the pivot 32768 and drops to 8 bits at the end. The stretch
// comes first here, while the 24-bit and 32-bit formats are adjusted first and stretched
// afterwards.
std::uint8_t adjust16(const Draw& d, int c, int ch) {
  if (d.stretch) {
    c = c <= d.bt ? d.bt : (c >= d.wt ? d.wt : c);
    c = static_cast<int>((c - d.bt) / (d.white - d.black) * 65535.0);
  }
  const double v = std::trunc((c + d.offset[ch] - 32768) * d.contrastF + 32768);
  return PxClampByte(static_cast<int>(std::clamp(std::floor(v / 256.0), -1.0, 256.0)));
}

// The colours drawn for one destination row: source row `s`, columns xl[0 .. n).
void gather(const Draw& d, const std::uint8_t* s, const std::int32_t* xl, int n, TRGB* out) {
  switch (d.fmt) {
    case px1g:
      for (int j = 0; j < n; ++j) {
        // Column 13 is looked up in byte 1 with mask entry 5; a set bit draws white.
        const std::uint8_t v = (s[xl[j] >> 3] & PxBitMask[xl[j] & 7]) ? 255 : 0;
        out[j] = TRGB{v, v, v};
      }
      break;
    case px8p:
      for (int j = 0; j < n; ++j) out[j] = d.palette[s[xl[j]]];
      break;
    case px8g:
      for (int j = 0; j < n; ++j) {
        const std::uint8_t v = d.stretch ? stretch_level(d, s[xl[j]]) : s[xl[j]];
        out[j] = TRGB{v, v, v};
      }
      break;
    case px16g: {
      const auto* p = reinterpret_cast<const std::uint16_t*>(s);
      for (int j = 0; j < n; ++j) {
        const std::uint8_t v = d.stretch ? stretch_level(d, p[xl[j]]) : static_cast<std::uint8_t>(p[xl[j]] >> 8);
        out[j] = TRGB{v, v, v};
      }
      break;
    }
    case px32f: {
      const auto* p = reinterpret_cast<const float*>(s);
      for (int j = 0; j < n; ++j) {
        std::uint8_t v;
        if (d.stretch) {
          float f = p[xl[j]];
          // The negated comparison also catches NaN, which fails every ordering test and so
          // becomes the black value.
          if (!(f > static_cast<float>(d.black))) f = static_cast<float>(d.black);
          if (!(f < static_cast<float>(d.white))) f = static_cast<float>(d.white);
          v = static_cast<std::uint8_t>(static_cast<std::int64_t>((f - d.black) / (d.white - d.black) * 255.0) & 0xFF);
        } else {
          v = static_cast<std::uint8_t>(PxClampUnit(p[xl[j]]) * 255.0f);
        }
        out[j] = TRGB{v, v, v};
      }
      break;
    }
    case pxCMYK: {
      const auto* p = reinterpret_cast<const TCMYK*>(s);
      for (int j = 0; j < n; ++j) out[j] = CMYKToRGB(p[xl[j]]);
      break;
    }
    case pxCIELab: {
      const auto* p = reinterpret_cast<const TCIELab*>(s);
      for (int j = 0; j < n; ++j) out[j] = PxCIELabToRGB(p[xl[j]]);
      break;
    }
    case px24RGB:
    case px32RGB: {
      const int step = d.fmt == px24RGB ? 3 : 4;
      for (int j = 0; j < n; ++j) {
        // The fourth byte of a px32RGB pixel is stepped over and takes no part in the colour.
        const std::uint8_t* p = s + static_cast<std::int64_t>(xl[j]) * step;
        TRGB c{p[0], p[1], p[2]};
        // TRGB is filled blue first, so the channel indices run 2, 1, 0.
        if (d.adjust) c = TRGB{adjust8(d, c.b, 2), adjust8(d, c.g, 1), adjust8(d, c.r, 0)};
        if (d.stretch) c = TRGB{stretch_level(d, c.b), stretch_level(d, c.g), stretch_level(d, c.r)};
        out[j] = c;
      }
      break;
    }
    case px48RGB: {
      const auto* p = reinterpret_cast<const TRGB48*>(s);
      for (int j = 0; j < n; ++j) {
        const TRGB48 c = p[xl[j]];
        // adjust16 serves both cases: when only the stretch is on, the offsets are 0 and the
        // contrast factor is 1, so its second half changes nothing but the depth.
        if (d.adjust || d.stretch)
          out[j] = TRGB{adjust16(d, c.b, 2), adjust16(d, c.g, 1), adjust16(d, c.r, 0)};
        else
          out[j] = PxCreateRGB(c.r >> 8, c.g >> 8, c.b >> 8);
      }
      break;
    }
    default: break;
  }
}

// Combines the gathered colours into the destination span.
void combine(const Draw& d, const TRGB* s, TRGB* dst, int n, int y, const std::uint8_t* arow, const std::int32_t* xl) {
  for (int j = 0; j < n; ++j) {
    TRGB t = s[j];
    if (d.op != pxlNormal) {
      // The operation works on a copy, because the blend below still needs the untouched
      // destination colour.
      t = dst[j];
      PxApplyRenderOperation(&s[j], &t, d.op, y);
    }
    if (!d.blend) {
      dst[j] = t;
      continue;
    }
    // The alpha row is read through the same column table as the source, so its columns must
    // correspond to source columns.
    const int A = arow ? arow[xl[j]] : 255;
    // The smaller of transparency and alpha counts, not their product: 128 and 200 at opacity 0.5
    // give a weight of 64.
    const int a = static_cast<int>(std::min(d.transparency, A) * d.opacity);
    TRGB& o = dst[j];
    o = TRGB{PxBlendByte(o.b, t.b, a), PxBlendByte(o.g, t.g, a), PxBlendByte(o.r, t.r, a)};
  }
}

int nearest_even(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

// Clips both rectangles, collects the settings in a Draw, builds or borrows the lookup tables,
// then sends each destination row through gather and combine. Unsuitable arguments end the call
// silently, with nothing drawn.
void TPxBitmap::RenderToTPxBitmap(TPxBitmap* ABitmap, std::vector<std::uint8_t*>* ABitmapScanline,
                                  std::vector<std::int32_t>* XLUT, std::vector<std::int32_t>* YLUT,
                                  const TPxRect* UpdRect, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc,
                                  int dxSrc, int dySrc, bool EnableAlpha, bool SolidBackground, int Transparency,
                                  int Filter, bool FreeTables, TPxRenderOperation RenderOperation, double Opacity) {
  if (!ABitmap || ABitmap == this || ABitmap->GetPixelFormat() != px24RGB || IsEmpty()) return;
  const TPxDataAccess savedAccess = fAccess;
  fAccess = pxdRead;
  // Runs at every exit below: the source rows are unmapped while access is still pxdRead, and then
  // the caller's access mode comes back.
  struct Restore {
    TPxBitmap* b;
    TPxDataAccess a;
    ~Restore() {
      b->UnMapAllRows();
      b->SetAccess(a);
    }
  } restore{this, savedAccess};

  const int W = ABitmap->GetWidth(), H = ABitmap->GetHeight();
  const int SW = GetWidth(), SH = GetHeight();
  // The zero tests must precede the ratios, which divide by dyDst and dxDst.
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0 || yDst > H - 1 || xDst > W - 1) return;
  const double ry = static_cast<double>(dySrc) / dyDst, rx = static_cast<double>(dxSrc) / dxDst;
  // Clipping at the top moves the source start along. With yDst = -10, dyDst = 100 and dySrc =
  // 200, ry is 2, so 20 source rows are skipped and 90 destination rows remain. The ratios keep
  // their unclipped values, so the scale does not shift.
  if (yDst < 0) {
    const int c = nearest_even(-yDst * ry);
    dyDst += yDst;
    ySrc += c;
    dySrc -= c;
    yDst = 0;
  }
  if (xDst < 0) {
    const int c = nearest_even(-xDst * rx);
    dxDst += xDst;
    xSrc += c;
    dxSrc -= c;
    xDst = 0;
  }
  // Clipping at the bottom shortens both heights and leaves the source start alone.
  if (yDst + dyDst > H) {
    dySrc -= static_cast<int>((yDst + dyDst - H) * ry);
    dyDst = H - yDst;
  }
  if (xDst + dxDst > W) {
    dxSrc -= static_cast<int>((xDst + dxDst - W) * rx);
    dxDst = W - xDst;
  }
  const int xd = std::max(std::min(xDst, W - 1), 0), yd = std::max(std::min(yDst, H - 1), 0);
  // Negative sizes become 0 here and draw nothing; there is no mirroring.
  const int wd = std::max(std::min(dxDst, W), 0), hd = std::max(std::min(dyDst, H), 0);
  const int sx = std::max(std::min(xSrc, SW - 1), 0), sy = std::max(std::min(ySrc, SH - 1), 0);
  const int sw = std::max(std::min(dxSrc, SW), 0), sh = std::max(std::min(dySrc, SH), 0);
  if (wd == 0 || hd == 0 || sw == 0 || sh == 0) return;
  (void)Filter;  // filtered resampling before drawing belongs to the processing core

  Draw d{};
  d.src = this;
  d.fmt = GetPixelFormat();
  d.palette = GetPaletteBuffer();
  // gather indexes the palette without a null test, so px8p without one has to stop here.
  if (d.fmt == pxnull || (d.fmt == px8p && !d.palette)) return;
  // A channel that reports GetFull() is treated like no channel, which keeps the unblended path
  // available.
  const bool alphaInUse = EnableAlpha && fAlphaChannel && !fAlphaChannel->GetFull() && !fAlphaChannel->IsEmpty();
  d.alpha = alphaInUse ? fAlphaChannel.get() : nullptr;
  d.black = fBlackValue;
  d.white = fWhiteValue;
  // The range white - black is a divisor later, so equal values switch the stretch off.
  d.stretch = fWhiteValue != fBlackValue && d.fmt != pxCMYK && d.fmt != pxCIELab && d.fmt != px1g && d.fmt != px8p;
  d.bt = static_cast<int>(fBlackValue);
  d.wt = static_cast<int>(fWhiteValue);
  const bool colour = d.fmt == px24RGB || d.fmt == px32RGB || d.fmt == px48RGB;
  // The operation is part of this flag for a reason: plainCopy tests adjust but not the operation,
  // and would otherwise copy pixels that must be combined. With neutral contrast and offsets the
  // adjustment itself changes nothing.
  d.adjust = colour && (fEnableChannelOffset || fContrast != 0 || RenderOperation != pxlNormal);
  for (int i = 0; i < 3; ++i) d.offset[i] = fEnableChannelOffset ? fChannelOffset[i] : 0;
  // Positive contrast grows linearly and negative contrast by square root: 20 gives 3, -25 gives
  // 0.5 and -100 gives 0.
  d.contrastF = fContrast < 0 ? 1 - std::sqrt(-fContrast) / 10 : fContrast / 10 + 1;
  d.contrastA = static_cast<int>(d.contrastF * 65536);
  d.op = RenderOperation;
  d.transparency = Transparency;
  d.opacity = Opacity;
  d.blend = Transparency < 255 || Opacity < 1.0 || alphaInUse;

  // These steps only decide whether the drawing is 1:1; the tables are built from ry and rx.
  const int ystep = static_cast<int>(static_cast<double>(sh) / hd * kOne);
  const int xstep = static_cast<int>(static_cast<double>(sw) / wd * kOne);
  int x1 = -2147483646, x2 = 2147483646, y1 = -2147483646, y2 = 2147483646;
  if (UpdRect) {
    x1 = UpdRect->Left;
    // Right and Bottom are inclusive, as the width x2 - x1 + 1 below shows.
    x2 = UpdRect->Right;
    y1 = UpdRect->Top;
    y2 = UpdRect->Bottom;
  }
  x1 = std::clamp(std::max(x1, xd), 0, W - 1);
  x2 = std::clamp(std::min(x2, std::min(xd + wd - 1, W - 1)), 0, W - 1);
  y1 = std::clamp(std::max(y1, yd), 0, H - 1);
  y2 = std::clamp(std::min(y2, std::min(yd + hd - 1, H - 1)), 0, H - 1);
  if (x2 < x1 || y2 < y1) return;

  const bool fileDest = ABitmap->GetLocation() == pxFile;
  std::vector<std::uint8_t*> ownRows;
  std::vector<std::uint8_t*>* rows = nullptr;
  if (!fileDest) {
    // A supplied row table is indexed by absolute destination row, so it is accepted only with
    // exactly H entries. Its pointers are used as they are and must still be valid.
    if (ABitmapScanline && static_cast<int>(ABitmapScanline->size()) == H) {
      rows = ABitmapScanline;
    } else {
      ownRows.resize(static_cast<std::size_t>(H));
      for (int y = 0; y < H; ++y) ownRows[y] = ABitmap->GetScanLine(y);
      rows = &ownRows;
    }
  }

  // Tables over the whole clipped destination span (entry k for column xd + k, row yd + k), so
  // that tables handed back serve later calls with any update rectangle.
  const bool plainCopy = xstep == kOne && ystep == kOne && d.fmt == px24RGB && !d.blend && !d.adjust && !d.stretch;
  std::vector<std::int32_t> ownX, ownY;
  const std::vector<std::int32_t>* xt = nullptr;
  const std::vector<std::int32_t>* yt = nullptr;
  if (!plainCopy) {
    // A table that is not empty is used whatever geometry it was built for. A caller that changes
    // the rectangles or the scale has to empty it first.
    if (XLUT && !XLUT->empty()) {
      xt = XLUT;
    } else {
      ownX.resize(static_cast<std::size_t>(wd));
      // Truncation picks the source column: with rx = 0.5 and sx = 0, columns 0, 1, 2, 3 read 0,
      // 0, 1, 1. The clamp holds the last entries inside the source.
      for (int k = 0; k < wd; ++k) ownX[k] = std::clamp(static_cast<int>(k * rx + sx), 0, SW - 1);
      xt = &ownX;
    }
    if (YLUT && !YLUT->empty()) {
      yt = YLUT;
    } else {
      ownY.resize(static_cast<std::size_t>(hd));
      for (int k = 0; k < hd; ++k) ownY[k] = std::clamp(static_cast<int>(k * ry + sy), 0, SH - 1);
      yt = &ownY;
    }
    // A supplied table may be shorter than the span or point outside the source: stop there.
    auto bad_x = [&](int x) { const int k = x - xd; return k >= static_cast<int>(xt->size()) || (*xt)[k] < 0 || (*xt)[k] >= SW; };
    // The index cannot be negative, because y1 is at least yd.
    auto bad_y = [&](int y) { const int k = y - yd; return k >= static_cast<int>(yt->size()) || (*yt)[k] < 0 || (*yt)[k] >= SH; };
    while (x2 >= x1 && bad_x(x2)) --x2;
    while (y2 >= y1 && bad_y(y2)) --y2;
    // Bad entries at the end were trimmed one by one; one left in the middle empties the whole
    // range, so no column is drawn.
    for (int x = x1; x <= x2; ++x)
      if (bad_x(x)) x2 = x1 - 1;
    for (int y = y1; y <= y2; ++y)
      if (bad_y(y)) y2 = y1 - 1;
  }

  try {
    const int n = x2 - x1 + 1;
    // One image whose rows live in a file is enough to keep all the work on the calling thread.
    const bool parallel = !fileDest && PxRowsShareable({this, d.alpha});
    PxForRowBands(y2 - y1 + 1, n, parallel, [&](int first, int count) {
      // Both buffers belong to one band, so threads share no scratch memory.
      std::vector<TRGB> buf(static_cast<std::size_t>(n)), prev;
      // Table entries are not negative, so -1 forces the first row of a band to be drawn in full.
      int prevSrcRow = -1;
      for (int k = first; k < first + count; ++k) {
        const int y = y1 + k;
        TRGB* drow = reinterpret_cast<TRGB*>(fileDest ? ABitmap->GetScanLine(y) : (*rows)[y]) + x1;
        if (plainCopy) {
          std::memcpy(drow, GetScanLine(y - yd + sy) + static_cast<std::int64_t>(x1 - xd + sx) * 3,
                      static_cast<std::size_t>(n) * 3);
          continue;
        }
        const int srow = (*yt)[y - yd];
        // SolidBackground lets a finished row be repeated even when blended, on the assumption
        // that the destination beneath both rows is alike. With ry = 0.5, rows 0 and 1 both read
        // source row 0, so within one band row 1 is a copy.
        if (SolidBackground && srow == prevSrcRow) {
          std::memcpy(drow, prev.data(), static_cast<std::size_t>(n) * 3);
          continue;
        }
        // Shifted so that entry j belongs to destination column x1 + j.
        const std::int32_t* xl = xt->data() + (x1 - xd);
        gather(d, GetScanLine(srow), xl, n, buf.data());
        const std::uint8_t* arow = d.alpha ? d.alpha->GetScanLine(srow) : nullptr;
        combine(d, buf.data(), drow, n, y, arow, xl);
        if (SolidBackground) {
          // Saved after combine, so the kept row already includes operation and blend.
          prev.assign(drow, drow + n);
          prevSrcRow = srow;
        }
      }
    });
  } catch (...) {
    // A failed drawing leaves what was drawn so far; the buffers are released all the same.
  }
  if (fileDest) ABitmap->UnMapAllRows();
  // Restore covers the source image alone, so the alpha channel is unmapped here.
  if (d.alpha) d.alpha->UnMapAllRows();

  // Only tables built in this call are handed over; supplied ones stay where they are. After a
  // plain copy, or for a file destination's rows, there is nothing to hand back.
  if (!FreeTables) {
    if (ABitmapScanline && rows == &ownRows) *ABitmapScanline = std::move(ownRows);
    if (XLUT && xt == &ownX) *XLUT = std::move(ownX);
    if (YLUT && yt == &ownY) *YLUT = std::move(ownY);
  }
}

}  // namespace pav
