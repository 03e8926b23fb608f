/*
 * Rearranges, splits and inverts colour channels. PxReorderChannels and PxInvertBitmap16 work on a
 * whole bitmap in place. Negative and DisposeChannels edit between BeginImageProcessing, which
 * hands them the bitmap and a rectangle, and EndImageProcessing plus FinishWork. The channel
 * getters leave the source pixels alone: they require a 24-bit image and pass a small value
 * function to ExtractChannels, which writes the result as grey 24-bit bitmaps.
 */
#include "imagecore/proc/channels.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/proc/color_models.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

// The pixel format is not looked at, so bits past the last pixel of a row flip too. In a 1-bit
// image 10 pixels wide, the 6 spare bits of the second byte change with the rest.
void PxInvertBitmap16(TPxBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const std::int64_t len = Bitmap->GetRowLen();
  for (int y = 0; y < Bitmap->GetHeight(); ++y) PxInvertBytes(Bitmap->GetScanLine(y), len);
}

void PxReorderChannels(TPxBitmap* Bitmap, const std::string& Channels, const TPxProgressEvent& OnProgress,
                       void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Channels.size() < 3) return;
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  if (f != px24RGB && f != px48RGB) return;
  // Source sample of each new sample in memory order; -1 for zero.
  int src[3];
  // All three letters are checked before any pixel is written, so a bad letter cannot leave a
  // half-changed image. "RGB" gives src = {2, 1, 0}: the new blue sample is read from old red, and
  // the new red from old blue.
  for (int i = 0; i < 3; ++i) {
    const char ch = static_cast<char>(std::toupper(static_cast<unsigned char>(Channels[i])));
    // Memory order: px24RGB b, g, r; px48RGB r, g, b. Letters name colours, so map per format.
    const int colour = ch == 'B' ? 0 : ch == 'G' ? 1 : ch == 'R' ? 2 : ch == '0' ? -1 : -2;
    if (colour == -2) return;
    src[i] = colour;
  }
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  TPxRowProgress prog(OnProgress, Sender, [h](int done) { return static_cast<int>(done * 100.0 / h); });
  PxForEachRowBand(h, PxRowWorkers(Bitmap), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (f == px24RGB) {
        std::uint8_t* p = Bitmap->GetScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
          // The pixel is overwritten in place, so its old samples are copied first. With "RGB",
          // p[0] receives red before p[2] needs the old blue.
          const std::uint8_t old[3] = {p[0], p[1], p[2]};  // b, g, r
          for (int i = 0; i < 3; ++i) p[i] = src[i] < 0 ? 0 : old[src[i]];
        }
      } else {
        auto* p = reinterpret_cast<TRGB48*>(Bitmap->GetScanLine(y));
        for (int x = 0; x < w; ++x) {
          // The samples are read and stored by member name in b, g, r order, which lets src serve
          // both formats whatever the layout of TRGB48.
          const std::uint16_t old[3] = {p[x].b, p[x].g, p[x].r};
          auto pick = [&](int i) -> std::uint16_t { return src[i] < 0 ? 0 : old[src[i]]; };
          const std::uint16_t nb = pick(0), ng = pick(1), nr = pick(2);
          p[x].b = nb;
          p[x].g = ng;
          p[x].r = nr;
        }
      }
      prog.Done();
    }
  });
}

void TImageProc::Negative() {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  if (!BeginImageProcessing(pxAllFormats, x1, y1, x2, y2, "Negative", pb)) return;
  const TPxPixelFormat f = pb->GetPixelFormat();
  if (f == px8p) {
    // A palette image is inverted through its colour table. The pixel indices stay as they are, so
    // the change shows wherever an entry is used and the rectangle plays no part.
    for (int i = 0; i < pb->GetPaletteLength(); ++i) {
      const TRGB c = pb->GetPalette(i);
      pb->SetPalette(i, TRGB{static_cast<std::uint8_t>(255 - c.b), static_cast<std::uint8_t>(255 - c.g),
                             static_cast<std::uint8_t>(255 - c.r)});
    }
  } else {
    // x2 and y2 are exclusive ends, cut to the bitmap size so that the row loops stay inside the
    // scan lines.
    const int xe = std::min(x2, pb->GetWidth()), ye = std::min(y2, pb->GetHeight());
    const int rows = ye - y1;
    TPxRowProgress prog(OnProgress, this,
                        [rows](int done) { return static_cast<int>(done * 100 / (rows - 1 + 0.5)); });
    PxForEachRowBand(rows, PxRowWorkers(pb), [&](int r0, int r1) {
      for (int y = y1 + r0; y < y1 + r1; ++y) {
        std::uint8_t* row = pb->GetScanLine(y);
        switch (f) {
          case px1g:
            // Flips single bits, because the rectangle may start or end inside a byte. Pixel 10 is
            // bit 2 of byte 1; its neighbours outside the range keep their value.
            for (int x = x1; x < xe; ++x) row[x >> 3] ^= PxBitMask[x & 7];
            break;
          case px8g:
            PxInvertBytes(row + x1, xe - x1);
            break;
          case px24RGB:
            PxInvertBytes(row + 3 * x1, 3 * static_cast<std::int64_t>(xe - x1));
            break;
          case px16g:
          case px48RGB: {
            // 65535 - s is the bitwise not of a 16-bit sample.
            const int n = f == px16g ? 1 : 3;
            // A pixel takes 2 * n bytes. For px48RGB with x1 = 5 and xe = 9, the run starts at
            // byte 30 and covers 24 bytes.
            PxInvertBytes(row + 2 * n * x1, 2 * n * static_cast<std::int64_t>(xe - x1));
            break;
          }
          case px32f: {
            auto* p = reinterpret_cast<float*>(row);
            // Mirrors around 0.5 without clamping: 0.25 becomes 0.75, and 1.5 becomes -0.5.
            for (int x = x1; x < xe; ++x) p[x] = 1.0f - p[x];
            break;
          }
          case pxCMYK: {
            auto* p = reinterpret_cast<TCMYK*>(row);
            for (int x = x1; x < xe; ++x) {
              // The negative is defined on RGB, so the pixel makes a round trip through 8-bit RGB.
              // The Lab case below does the same.
              const TRGB c = CMYKToRGB(p[x]);
              const TRGB n{static_cast<std::uint8_t>(255 - c.b), static_cast<std::uint8_t>(255 - c.g),
                           static_cast<std::uint8_t>(255 - c.r)};
              p[x] = PxUnpackCMYK(RGBToCMYK(PxPackRGB(n)));
            }
            break;
          }
          case pxCIELab: {
            auto* p = reinterpret_cast<TCIELab*>(row);
            for (int x = x1; x < xe; ++x) {
              const TRGB c = PxCIELabToRGB(p[x]);
              p[x] = PxRGBToCIELab(TRGB{static_cast<std::uint8_t>(255 - c.b), static_cast<std::uint8_t>(255 - c.g),
                                        static_cast<std::uint8_t>(255 - c.r)});
            }
            break;
          }
          case px32RGB: {
            auto* p = reinterpret_cast<TRGBA*>(row);
            for (int x = x1; x < xe; ++x) {
              // The operator ~ works on an int, and the cast keeps the low 8 bits, which equals
              // 255 minus the sample. Only b, g and r are written, so the fourth byte of the pixel
              // survives.
              p[x].b = static_cast<std::uint8_t>(~p[x].b);
              p[x].g = static_cast<std::uint8_t>(~p[x].g);
              p[x].r = static_cast<std::uint8_t>(~p[x].r);
            }
            break;
          }
          default:
            break;
        }
        prog.Done();
      }
    });
  }
  EndImageProcessing(pb);
  FinishWork();
}

void TImageProc::DisposeChannels(const std::string& newDispo) {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  if (!BeginImageProcessing(PxFormatSet({px24RGB, px48RGB}), x1, y1, x2, y2, "DisposeChannels " + newDispo, pb))
    return;
  // The rectangle is not passed on: channels are exchanged over the whole of pb.
  PxReorderChannels(pb, newDispo, OnProgress, this);
  EndImageProcessing(pb);
  FinishWork();
}

namespace {
// Fills Targets (24-bit grey images of the source's size) with value(pixel, k) for k = 0..n-1.
template <typename F>
void ExtractChannels(TImageProc& proc, TPxBitmap* src, TPxBitmap* const* targets, int n, F value) {
  const int w = src->GetWidth(), h = src->GetHeight();
  // Targets are allocated before any pixel is copied. A null target is skipped, so a caller can
  // ask for just some of the channels.
  for (int k = 0; k < n; ++k)
    if (targets[k] && !targets[k]->Allocate(w, h, px24RGB)) return;
  for (int y = 0; y < h; ++y) {
    const TRGB* s = reinterpret_cast<const TRGB*>(src->GetScanLine(y));
    for (int k = 0; k < n; ++k) {
      if (!targets[k]) continue;
      TRGB* d = reinterpret_cast<TRGB*>(targets[k]->GetScanLine(y));
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = value(s[x], k);
        d[x] = TRGB{v, v, v};
      }
    }
    proc.Progress(static_cast<int>(y * 100.0 / h));
  }
}

std::uint8_t RGBValue(TRGB c, int ch) { return ch == 0 ? c.b : ch == 1 ? c.g : c.r; }

std::uint8_t HSVValue(TRGB c, int ch) {
  int H, S, V;
  PxRGBToHSV(c, H, S, V);
  // Stretches S and V from 0..99 and H from 0..359 to a full byte, cutting off the fraction: S =
  // 50 gives 128, and H = 180 gives 127.
  if (ch == 1) return static_cast<std::uint8_t>(static_cast<int>(S / 99.0 * 255));
  if (ch == 2) return static_cast<std::uint8_t>(static_cast<int>(V / 99.0 * 255));
  return static_cast<std::uint8_t>(static_cast<int>(H / 359.0 * 255));
}
}  // namespace

std::unique_ptr<TPxBitmap> TImageProc::GetRGBChannel(int ch) {
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return nullptr;
  // Out-of-range numbers go to the nearest channel: -1 gives blue, 7 gives red.
  ch = std::clamp(ch, 0, 2);
  auto out = std::make_unique<TPxBitmap>();
  TPxBitmap* t = out.get();
  ExtractChannels(*this, Bitmap(), &t, 1, [ch](TRGB c, int) { return RGBValue(c, ch); });
  FinishWork();
  return out;
}

std::unique_ptr<TPxBitmap> TImageProc::GetHSVChannel(int ch) {
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return nullptr;
  // Here, unlike in GetRGBChannel, any unknown number means hue.
  if (ch != 1 && ch != 2) ch = 0;
  auto out = std::make_unique<TPxBitmap>();
  TPxBitmap* t = out.get();
  ExtractChannels(*this, Bitmap(), &t, 1, [ch](TRGB c, int) { return HSVValue(c, ch); });
  FinishWork();
  return out;
}

void TImageProc::GetRGBChannelAll(TPxBitmap* BitmapR, TPxBitmap* BitmapG, TPxBitmap* BitmapB) {
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  TPxBitmap* t[3] = {BitmapR, BitmapG, BitmapB};
  // The targets are ordered red, green, blue while RGBValue counts from blue, hence 2 - k: target
  // 0 asks for channel 2, red.
  ExtractChannels(*this, Bitmap(), t, 3, [](TRGB c, int k) { return RGBValue(c, 2 - k); });
  FinishWork();
}

void TImageProc::GetHSVChannelAll(TPxBitmap* BitmapH, TPxBitmap* BitmapS, TPxBitmap* BitmapV) {
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  TPxBitmap* t[3] = {BitmapH, BitmapS, BitmapV};
  ExtractChannels(*this, Bitmap(), t, 3, [](TRGB c, int k) { return HSVValue(c, k); });
  FinishWork();
}

}  // namespace pav
