// GIF animations as the hub loads them: frames composed on the logical screen.
#include <algorithm>
#include <cstring>

#include "imagecore/codecs/gif/gif.h"
#include "imagecore/container/file_memo.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

TColor colorOf(TRGB c) { return static_cast<TColor>(c.r | c.g << 8 | c.b << 16); }

// Canvas pixels of the rectangle (clipped) set to the colour, alpha to a.
void fillRect(TPxBitmap& canvas, int x0, int y0, int w, int h, TRGB c, std::uint8_t a) {
  const int x1 = std::min(canvas.GetWidth(), x0 + w), y1 = std::min(canvas.GetHeight(), y0 + h);
  x0 = std::max(0, x0), y0 = std::max(0, y0);
  TPxBitmap* al = canvas.GetAlphaChannel();
  for (int y = y0; y < y1; ++y) {
    TRGB* px = reinterpret_cast<TRGB*>(canvas.GetScanLine(y));
    std::uint8_t* ar = al->GetScanLine(y);
    for (int x = x0; x < x1; ++x) px[x] = c, ar[x] = a;
  }
}

// A px24RGB canvas of w x h in colour c with alpha a everywhere.
void newCanvas(TPxBitmap& canvas, int w, int h, TRGB c, std::uint8_t a) {
  canvas.FreeImage(true);
  canvas.Allocate(w, h, px24RGB);
  auto al = TPxBitmap::CreateAsAlphaChannel(w, h, pxMemory);
  canvas.SetAlphaChannel(std::move(al));
  fillRect(canvas, 0, 0, w, h, c, a);
}

// Frame drawn at (x0, y0) by its alpha (hard edges in GIF, blended where it is partial); the
// canvas alpha takes the larger of both.
void drawFrame(TPxBitmap& canvas, TPxBitmap& frame, int x0, int y0) {
  TPxBitmap* src = &frame;
  std::unique_ptr<TPxBitmap> rgb;
  if (frame.GetPixelFormat() != px24RGB) {
    rgb = TPxBitmap::CreateSized(frame.GetWidth(), frame.GetHeight(), px24RGB);
    rgb->CopyAndConvertFormat(&frame);
    src = rgb.get();
  }
  TPxBitmap* fa = frame.GetHasAlphaChannel() ? frame.GetAlphaChannel() : nullptr;
  TPxBitmap* ca = canvas.GetAlphaChannel();
  const int w = frame.GetWidth(), h = frame.GetHeight();
  for (int y = std::max(0, -y0); y < h && y + y0 < canvas.GetHeight(); ++y) {
    const TRGB* s = reinterpret_cast<const TRGB*>(src->GetScanLine(y));
    const std::uint8_t* a = fa ? fa->GetScanLine(y) : nullptr;
    TRGB* d = reinterpret_cast<TRGB*>(canvas.GetScanLine(y + y0));
    std::uint8_t* da = ca->GetScanLine(y + y0);
    for (int x = std::max(0, -x0); x < w && x + x0 < canvas.GetWidth(); ++x) {
      const int al = a ? a[x] : 255;
      TRGB& t = d[x + x0];
      if (al == 255) {
        t = s[x];
      } else if (al > 0) {
        t.r = static_cast<std::uint8_t>((s[x].r * al + t.r * (255 - al) + 127) / 255);
        t.g = static_cast<std::uint8_t>((s[x].g * al + t.g * (255 - al) + 127) / 255);
        t.b = static_cast<std::uint8_t>((s[x].b * al + t.b * (255 - al) + 127) / 255);
      }
      da[x + x0] = static_cast<std::uint8_t>(std::max<int>(da[x + x0], al));
    }
  }
}

void copyWithAlpha(TPxBitmap& dst, TPxBitmap& src) {
  dst.AssignImage(&src);
  if (src.GetHasAlphaChannel())
    dst.SetAlphaChannel(TPxBitmap::CreateCopy(src.GetAlphaChannel()));
  else
    dst.RemoveAlphaChannel(false);
}

// What the pages composed so far leave for the next: the screen, the area a restoring frame
// comes back to, the previous frame's disposal and rectangle, and where the next frame starts.
struct GIFComposeState {
  int next = 0;  // the frame composed next
  GIFCursor cursor;
  std::unique_ptr<TPxBitmap> canvas = std::make_unique<TPxBitmap>();
  std::unique_ptr<TPxBitmap> saved;
  int prevDisposal = ioGIF_None;
  int px = 0, py = 0, pw = 0, ph = 0;
  std::int64_t reachW = 0, reachH = 0;  // how far the frames reach on the screen
  std::int64_t filled = 0;              // the pixels the frames' own data give

  void copyFrom(const GIFComposeState& o) {
    next = o.next, cursor = o.cursor, prevDisposal = o.prevDisposal;
    px = o.px, py = o.py, pw = o.pw, ph = o.ph, reachW = o.reachW, reachH = o.reachH, filled = o.filled;
    if (!o.canvas->IsEmpty()) copyWithAlpha(*canvas, *o.canvas);
    if (o.saved) {
      saved = std::make_unique<TPxBitmap>();
      copyWithAlpha(*saved, *o.saved);
    }
  }
};

// The screens of as many files as workers read at once, found by the file's identity and the
// GIF's start. A reading to the last page lets its screen go; what stays behind readings that
// stop early is bounded by the size of each screen kept.
constexpr std::int64_t kMaxKeptScreen = std::int64_t(2048) * 2048;
TPxFileMemo<std::int64_t, GIFComposeState, 8>& composeMemory() {
  static TPxFileMemo<std::int64_t, GIFComposeState, 8> m;
  return m;
}

}  // namespace

void GIFLoadImageStream(TPxReadContext& ctx) {
  if (ctx.Preview || !ctx.Bitmap) return GIFReadImageStream(ctx);
  TStream& Input = ctx.Stream;
  TPxBitmap& target = *ctx.Bitmap;
  auto& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  auto defaultDPI = [&] {
    if (P.DpiX() < 2) P.SetDpiX(gs.DefaultDPIX);
    if (P.DpiY() < 2) P.SetDpiY(gs.DefaultDPIY);
  };
  auto notify = [&](int per) {
    if (ctx.Progress.fOnProgress) ctx.Progress.fOnProgress(ctx.Progress.Sender, per);
  };
  const auto start = Input.GetPosition();
  // One frame of the file into `into`, read on from the cursor; the frame count comes back.
  auto readFrame = [&](TPxBitmap& into, TProgressRec& pr, std::unique_ptr<TPxBitmap>& mask, GIFCursor* cursor) {
    Input.SetPosition(start);
    P.GIF_Comments.clear();  // every read collects the comments of all frames
    TPxReadContext frame(Input, &into, P, pr);
    frame.FileType = iofGIF;
    frame.PageIndex = P.ImageIndex();
    try {
      GIFReadImageStream(frame, cursor);
    } catch (const std::bad_alloc&) {
      frame.Fail("not enough memory for the image");
    } catch (const std::exception& e) {
      frame.Fail(e.what());
    }
    if (ctx.Aborted()) ctx.Fail(frame.Error.empty() ? "the data cannot be read" : frame.Error);
    else if (!frame.Error.empty()) ctx.Incomplete(frame.Error);  // a frame cut short
    mask = std::move(frame.Mask);
    return frame.PageCount;
  };
  auto fits = [](const std::unique_ptr<TPxBitmap>& m, TPxBitmap& b) {
    return m && m->GetWidth() == b.GetWidth() && m->GetHeight() == b.GetHeight();
  };
  int n = 0;
  if (P.GIF_RAWLoad) {
    std::unique_ptr<TPxBitmap> mask;
    n = readFrame(target, ctx.Progress, mask, nullptr);
    if (!ctx.Aborted()) {
      defaultDPI();
      if (fits(mask, target)) target.SetAlphaChannel(std::move(mask));
    }
  } else {
    const int wanted = P.GIF_ImageIndex();
    TProgressRec quiet;
    quiet.Aborting = ctx.Progress.Aborting;
    TProgressRec& pr = wanted > 0 ? quiet : ctx.Progress;
    // The screen as the pages before left it: the page list asks for page after page, each
    // going on from the one before instead of composing again from the first frame.
    GIFComposeState st;
    if (auto kept = composeMemory().Find(Input, start); kept && kept->next <= wanted) st.copyFrom(*kept);
    for (int i = st.next;; ++i) {
      TPxBitmap frame;
      P.SetImageIndex(i);
      std::unique_ptr<TPxBitmap> mask;
      n = readFrame(frame, pr, mask, &st.cursor);
      if (ctx.Aborted() || frame.IsEmpty()) break;  // a frame beyond the last leaves the image as it was
      st.next = i + 1;
      const TPxPixelFormat fmt = frame.GetPixelFormat();
      defaultDPI();
      st.reachW = std::max<std::int64_t>(st.reachW, std::int64_t(std::max(P.GIF_XPos, 0)) + frame.GetWidth());
      st.reachH = std::max<std::int64_t>(st.reachH, std::int64_t(std::max(P.GIF_YPos, 0)) + frame.GetHeight());
      st.filled += std::int64_t(frame.GetWidth()) * frame.GetHeight();
      // The logical screen bounds the picture: a frame reaching past it is clipped. A screen of
      // no size is as large as the frames reach.
      int W = P.GIF_WinWidth > 0 ? P.GIF_WinWidth : static_cast<int>(std::min<std::int64_t>(st.reachW, 65535));
      int H = P.GIF_WinHeight > 0 ? P.GIF_WinHeight : static_cast<int>(std::min<std::int64_t>(st.reachH, 65535));
      // A logical screen far larger than every frame on it is damage, not a picture (a screen of
      // 18759 x 14406 from 5.6 KB): the canvas then reaches only as far as the frames do. Frames
      // placed far out (a 13 x 265 frame at x = 65526) reach far without filling anything, so a
      // canvas still beyond what the frames' pixels could cover is refused before it is allocated.
      const std::int64_t most = 16 * st.filled + (std::int64_t(1) << 20);
      if (std::int64_t(W) * H > most) {
        W = static_cast<int>(std::min<std::int64_t>(W, st.reachW)), H = static_cast<int>(std::min<std::int64_t>(H, st.reachH));
        if (n >= 2 && std::int64_t(W) * H > most) {
          ctx.Fail("the frames lie far outside the logical screen");
          break;
        }
      }
      if (fits(mask, frame)) frame.SetAlphaChannel(std::move(mask));
      TPxBitmap* current = &frame;
      const bool outside = P.GIF_XPos < 0 || P.GIF_YPos < 0 || std::int64_t(P.GIF_XPos) + frame.GetWidth() > W ||
                           std::int64_t(P.GIF_YPos) + frame.GetHeight() > H;
      if (n >= 2 || outside) {
        TPxBitmap& canvas = *st.canvas;
        const TRGB bg = P.GIF_Background;
        if (st.prevDisposal == ioGIF_RestorePrev && st.saved) copyWithAlpha(canvas, *st.saved);
        if (st.prevDisposal == ioGIF_DrawBackground && !canvas.IsEmpty()) fillRect(canvas, st.px, st.py, st.pw, st.ph, bg, 0);
        if (canvas.IsEmpty()) newCanvas(canvas, W, H, bg, 0);
        if (canvas.GetWidth() < W || canvas.GetHeight() < H) {
          TPxBitmap bigger;
          newCanvas(bigger, std::max(W, canvas.GetWidth()), std::max(H, canvas.GetHeight()), bg, 255);
          canvas.CopyRectTo(&bigger, 0, 0, 0, 0, canvas.GetWidth(), canvas.GetHeight());
          canvas.GetAlphaChannel()->CopyRectTo(bigger.GetAlphaChannel(), 0, 0, 0, 0, canvas.GetWidth(),
                                               canvas.GetHeight());
          copyWithAlpha(canvas, bigger);
        }
        // The state to come back to is the screen with the previous frame already disposed of.
        if (P.GIF_Action == ioGIF_RestorePrev) {
          st.saved = std::make_unique<TPxBitmap>();
          copyWithAlpha(*st.saved, canvas);
        }
        drawFrame(canvas, frame, P.GIF_XPos, P.GIF_YPos);
        st.px = P.GIF_XPos, st.py = P.GIF_YPos, st.pw = frame.GetWidth(), st.ph = frame.GetHeight();
        current = &canvas;
        st.prevDisposal = P.GIF_Action;
        P.GIF_Action = ioGIF_DrawBackground;
        P.GIF_XPos = P.GIF_YPos = 0;
      }
      const bool last = i + 1 >= n || i >= wanted;
      if (last && n > 0) {
        // The canvas alpha is written row by row, which leaves the fill's "all opaque" flag
        // behind: writers that skip a full alpha channel would drop the transparency.
        if (current == st.canvas.get()) st.canvas->GetAlphaChannel()->SyncFull();
        copyWithAlpha(target, *current);
        if (target.GetPixelFormat() != fmt) target.ChangePixelFormat(fmt);
        P.Width = target.GetWidth(), P.Height = target.GetHeight();
      }
      if (n > 0) notify(i * 100 / n);
      if (ctx.Aborted() || last) break;
    }
    // Kept for the next page while frames remain; the last page lets the screen go.
    if (!ctx.Aborted() && n >= 2 && st.next < n && st.next == wanted + 1 &&
        std::int64_t(st.canvas->GetWidth()) * st.canvas->GetHeight() <= kMaxKeptScreen)
      composeMemory().Put(Input, start, std::make_shared<const GIFComposeState>(std::move(st)));
    else
      composeMemory().Forget(Input);
    P.SetImageIndex(wanted);
  }
  ctx.Background = colorOf(P.GIF_FlagTranspColor ? P.GIF_TranspColor : P.GIF_Background);
  ctx.PageCount = n;
}

}  // namespace pav
