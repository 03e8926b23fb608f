/*
 * Provides the frame that image operations run in, the undo and redo history, and a few routines
 * on plain bitmaps. An operation calls a Begin method, works on the bitmap and rectangle it hands
 * out only if that returned true, and then calls the matching End method. The bitmap is either the
 * caller's or the object's own one wrapped around a system bitmap, and PrepareBitmap checks it
 * before use. Undo and redo are two lists of whole-image copies, oldest first, served by the same
 * save and restore code.
 */
#include "imagecore/proc/image_proc.h"

#include <cstring>
#include <limits>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/color_depth.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

TPxGrayWeights TPxGrayWeights::Current() {
  const auto& s = PxCoreSettings();
  return TPxGrayWeights{s.RedToGrayCoef, s.GreenToGrayCoef, s.BlueToGrayCoef};
}

// ---- construction and attachment ----

TImageProc::TImageProc(void* Owner)
    : fAutoUndo(Owner != nullptr), fOwnBitmap(std::make_unique<TPxBitmap>()), fPxBitmapCreated(true) {
  // The object starts with an empty bitmap of its own, so fPxBitmap is null only after a null
  // image has been attached.
  fPxBitmap = fOwnBitmap.get();
}

// The cast picks the owner constructor, since a bare nullptr would fit all three overloads.
// Without an owner, automatic undo stays off.
TImageProc::TImageProc(TPxBitmap* Bitmap) : TImageProc(static_cast<void*>(nullptr)) { SetAttachedPxBitmap(Bitmap); }

TImageProc::TImageProc(TPxSysBitmap* Bitmap) : TImageProc(static_cast<void*>(nullptr)) { SetAttachedBitmap(Bitmap); }

TImageProc::~TImageProc() = default;

// The caller keeps ownership of Value. Clearing fBitmap stops Rewrap and Update from treating the
// image as a wrapped system bitmap.
void TImageProc::SetAttachedPxBitmap(TPxBitmap* Value) {
  fBitmap = nullptr;
  fOwnBitmap.reset();
  fPxBitmapCreated = false;
  fPxBitmap = Value;
}

// Operations then run on the object's own bitmap, wrapped around the system bitmap's pixels.
// fPxBitmapCreated makes GetAttachedPxBitmap return null, so this wrapper is not handed out as the
// caller's image.
void TImageProc::SetAttachedBitmap(TPxSysBitmap* Value) {
  fBitmap = Value;
  if (!fOwnBitmap) fOwnBitmap = std::make_unique<TPxBitmap>();
  fPxBitmapCreated = true;
  fPxBitmap = fOwnBitmap.get();
  if (Value) fPxBitmap->EncapsulateTBitmap(Value, true);
}

// Does nothing for an image attached as TPxBitmap, because fBitmap is null then.
void TImageProc::Rewrap() {
  if (fBitmap && fPxBitmap) fPxBitmap->EncapsulateTBitmap(fBitmap, true);
}

int TImageProc::GetDpiX() const { return PxCoreSettings().DefaultDPIX; }
int TImageProc::GetDpiY() const { return PxCoreSettings().DefaultDPIY; }

void TImageProc::Update() {
  if (fBitmap && fPxBitmap && fPxBitmap->GetHasAlphaChannel()) fPxBitmap->RemoveAlphaChannel(false);
}

// ---- format check ----

namespace {
// Indexed by the current format, so the rows must stay in enum order. Candidates are tried from
// left to right; unfilled places are zero, which is pxnull and ends the row.
constexpr TPxPixelFormat kPreference[kPxPixelFormatCount][6] = {
    {},                                                  // pxnull
    {px8g, px16g, px32f, px24RGB},                       // px1g
    {px24RGB, pxCMYK, px48RGB, pxCIELab},                // px8p
    {px16g, px32f, px24RGB, pxCMYK, px48RGB},            // px8g
    {px32f, px8g, px48RGB, px24RGB, pxCMYK},             // px16g
    {pxCMYK, pxCIELab, px48RGB, px8p, px16g, px8g},      // px24RGB
    {px16g, px8g, px24RGB, px48RGB, pxCIELab},           // px32f
    {px24RGB, px48RGB, pxCIELab, px8g},                  // pxCMYK
    {px24RGB, pxCMYK, pxCIELab, px16g},                  // px48RGB
    {px24RGB, pxCMYK, px48RGB, px8g},                    // pxCIELab
    {px24RGB, pxCMYK, px48RGB, px8g},                    // px32RGB
};
}  // namespace

// Wraps the system bitmap again before testing for emptiness, so the test sees its present state.
// With an empty set the format is left alone.
bool TImageProc::PrepareBitmap(TPxPixelFormatSet allowedFormats) {
  if (!fPxBitmap) return false;
  Rewrap();
  if (fPxBitmap->IsEmpty()) return false;
  return EnsureAllowedFormat(allowedFormats);
}

bool TImageProc::EnsureAllowedFormat(TPxPixelFormatSet allowedFormats) {
  const TPxPixelFormat cur = fPxBitmap->GetPixelFormat();
  if (allowedFormats == 0 || PxInFormatSet(allowedFormats, cur)) return true;
  if (!fAutoConvertFormat) return false;
  // The preference row first, then every format from the last one down; a pair the converter
  // cannot do moves on to the next candidate.
  for (TPxPixelFormat f : kPreference[cur]) {
    // For a px8g image with px1g and px24RGB allowed, px16g and px32f are passed over and px24RGB
    // is tried; px1g gets its turn only if that conversion fails.
    if (f == pxnull) break;
    if (PxInFormatSet(allowedFormats, f) && PxChangePixelFormat(fPxBitmap, f)) return true;
  }
  // Also serves targets missing from the preference row, such as px1g for a px24RGB image.
  for (int f = px32RGB; f >= px1g; --f)
    if (PxInFormatSet(allowedFormats, static_cast<TPxPixelFormat>(f)) &&
        PxChangePixelFormat(fPxBitmap, static_cast<TPxPixelFormat>(f)))
      return true;
  return false;
}

// ---- the processing frame ----

bool TImageProc::GetReSel(int& x1, int& y1, int& x2, int& y2) {
  Rewrap();
  x1 = 0;
  y1 = 0;
  // Without a bitmap the rectangle is empty, so loops up to x2 and y2 do not run.
  x2 = fPxBitmap ? fPxBitmap->GetWidth() : 0;
  y2 = fPxBitmap ? fPxBitmap->GetHeight() : 0;
  return false;  // no view, so no selection
}

bool TImageProc::BeginImageProcessing(TPxPixelFormatSet allowedFormats, int& x1, int& y1, int& x2, int& y2,
                                      const std::string& OpName, TPxBitmap*& ProcBitmap) {
  // Saved before the format check, which may convert the image. The entry therefore holds the
  // original format, and undo brings that back too.
  if (fAutoUndo) SaveUndoCaptioned(OpName, pxuImage);
  if (!PrepareBitmap(allowedFormats)) return false;
  GetReSel(x1, y1, x2, y2);
  ProcBitmap = fPxBitmap;
  return true;
}

void TImageProc::EndImageProcessing(TPxBitmap*) { Update(); }

// Saves no undo entry, yet the format check can still convert the attached image itself.
bool TImageProc::BeginImageAnalysis(TPxPixelFormatSet allowedFormats, int& x1, int& y1, int& x2, int& y2,
                                    TPxBitmap*& ProcBitmap) {
  if (!PrepareBitmap(allowedFormats)) return false;
  GetReSel(x1, y1, x2, y2);
  ProcBitmap = fPxBitmap;
  return true;
}

void TImageProc::EndImageAnalysis(TPxBitmap*) {}

void TImageProc::FinishWork() {
  Progress(100);
  if (OnFinishWork) OnFinishWork(this);
}

// ---- undo and redo ----

std::string TImageProc::GetUndoCaptions(int index) const {
  if (index < 0 || index >= UndoCount()) return {};
  // The newest entry is at the back: with three entries, index 0 is element 2 and index 2 is
  // element 0.
  return fUndo[fUndo.size() - 1 - index].Caption;
}

void TImageProc::SetUndoCaptions(int index, const std::string& Caption) {
  if (index < 0 || index >= UndoCount()) return;
  fUndo[fUndo.size() - 1 - index].Caption = Caption;
}

std::string TImageProc::GetRedoCaptions(int index) const {
  if (index < 0 || index >= RedoCount()) return {};
  return fRedo[fRedo.size() - 1 - index].Caption;
}

// Stores a copy of the current image in one of the two lists and returns whether an entry was
// added. Callers must have run PrepareBitmap, since fPxBitmap is used without a null test.
bool TImageProc::SaveEntry(bool redo, TPxUndoSource Source) {
  // A limit of 0 turns the history off. The trimming loop below needs at least 1, or it would
  // erase from an empty list.
  if (fUndoLimit == 0) return false;
  if (Source != pxuImage) return false;  // selection, object and layer entries need a view
  if (fPxBitmap->GetWidth() < 2 || fPxBitmap->GetHeight() < 2) return false;
  TUndoEntry e;
  e.Image = std::make_unique<TPxBitmap>();
  // Set before Assign, so the setting is in place when the pixels arrive.
  e.Image->SetMinFileSize(fUndoLocation == pxFile ? 0 : std::numeric_limits<std::int64_t>::max());
  e.Image->Assign(fPxBitmap);
  e.Source = Source;
  // Drops entries from the front until one place is free. With the default limit of 1 the new
  // entry replaces the previous one, and a lowered limit takes effect at the next save.
  auto& list = redo ? fRedo : fUndo;
  while (static_cast<int>(list.size()) >= fUndoLimit) list.erase(list.begin());
  list.push_back(std::move(e));
  return true;
}

void TImageProc::SaveUndo(TPxUndoSource Source) {
  if (fUndoLimit == 0 || !PrepareBitmap(0)) return;
  SaveEntry(false, Source);
  // Called even when SaveEntry stored nothing, for example for a source other than pxuImage.
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TImageProc::SaveUndoCaptioned(const std::string& Caption, TPxUndoSource Source) {
  if (!PrepareBitmap(0) || fPxBitmap->GetWidth() < 2 || fPxBitmap->GetHeight() < 2) return;
  if (fUndoLimit == 0) return;
  const bool added = SaveEntry(false, Source);
  if (OnSaveUndo) OnSaveUndo(this, Source);
  // Without a new entry, back() would be an older one, whose caption must not change, or there
  // would be none at all. The handler has run by now, so it saw the entry without its caption.
  if (added) fUndo.back().Caption = Caption;
}

void TImageProc::SaveRedo(TPxUndoSource Source) {
  if (fUndoLimit == 0 || !PrepareBitmap(0)) return;
  SaveEntry(true, Source);
}

void TImageProc::SaveRedoCaptioned(const std::string& Caption, TPxUndoSource Source) {
  if (!PrepareBitmap(0) || fPxBitmap->GetWidth() < 2 || fPxBitmap->GetHeight() < 2) return;
  if (fUndoLimit == 0 || Source != pxuImage) return;
  if (SaveEntry(true, Source)) fRedo.back().Caption = Caption;
}

// Position counts from the newest entry. The image is copied back and the entry stays in its list,
// so restoring the same position again gives the same picture; ClearUndo and ClearRedo are what
// remove entries.
void TImageProc::RestoreEntry(bool redo, int Position) {
  if (!PrepareBitmap(0)) return;
  auto& list = redo ? fRedo : fUndo;
  if (Position < 0 || Position >= static_cast<int>(list.size())) return;
  TUndoEntry& e = list[list.size() - 1 - Position];
  if (e.Source == pxuImage && e.Image) fPxBitmap->Assign(e.Image.get());
  Update();
}

void TImageProc::UndoAt(int Position, bool AutoRedo) {
  if (!PrepareBitmap(0) || Position < 0 || Position >= UndoCount()) return;
  // Has to come before RestoreEntry, which overwrites the image that redo must bring back.
  if (AutoRedo) SaveRedo(fUndo[fUndo.size() - 1 - Position].Source);
  RestoreEntry(false, Position);
}

void TImageProc::RedoAt(int Position) { RestoreEntry(true, Position); }

// Copies a rectangle with inclusive corners back from the newest undo entry, which stays in the
// list. Both images must have the same pixel format, because raw row data is copied without
// conversion.
void TImageProc::UndoRect(int x1, int y1, int x2, int y2) {
  if (fUndo.empty() || fUndo.back().Source != pxuImage || !fPxBitmap) return;
  TPxBitmap* src = fUndo.back().Image.get();
  TPxBitmap* dst = fPxBitmap;
  if (!src || src->GetPixelFormat() != dst->GetPixelFormat()) return;
  PxOrderCorners(x1, y1, x2, y2);
  x1 = PxMaxInt(x1, 0);
  y1 = PxMaxInt(y1, 0);
  // Limited to the smaller of the two images, as their sizes may differ: 40..60 in a 50-pixel-wide
  // image becomes 40..49.
  x2 = PxMinInt(x2, PxMinInt(src->GetWidth(), dst->GetWidth()) - 1);
  y2 = PxMinInt(y2, PxMinInt(src->GetHeight(), dst->GetHeight()) - 1);
  if (x2 < x1 || y2 < y1) return;
  auto copyRows = [&](TPxBitmap* s, TPxBitmap* d) {
    const int bits = s->GetBitCount();
    for (int y = y1; y <= y2; ++y) {
      const std::uint8_t* sr = s->GetScanLine(y);
      // 1-bit pixels need not start on a byte boundary, so they are copied bit by bit and not as
      // whole bytes.
      if (bits == 1) {
        std::vector<std::uint8_t> tmp(sr, sr + s->GetRowLen());
        PxCopyBits(d->GetScanLine(y), tmp.data(), x1, x1, x2 - x1 + 1, static_cast<std::int64_t>(tmp.size()));
      } else {
        const std::int64_t bpp = bits / 8;
        // At 24 bits, x1 = 2 and x2 = 4 cover bytes 6 to 14, nine in all.
        std::vector<std::uint8_t> tmp(sr + x1 * bpp, sr + (x2 + 1) * bpp);
        std::memcpy(d->GetScanLine(y) + x1 * bpp, tmp.data(), tmp.size());
      }
    }
  };
  copyRows(src, dst);
  if (src->GetHasAlphaChannel()) copyRows(src->GetAlphaChannel(), dst->GetAlphaChannel());
  Update();
}

TPxUndoSource TImageProc::UndoPeekAt(int Position) const {
  return (Position >= 0 && Position < UndoCount()) ? fUndo[Position].Source : pxuUnknown;
}

TPxUndoSource TImageProc::RedoPeekAt(int Position) const {
  return (Position >= 0 && Position < RedoCount()) ? fRedo[Position].Source : pxuUnknown;
}

void TImageProc::ClearUndo() {
  // Removes only the newest entry and does not touch the image.
  if (!fUndo.empty()) fUndo.pop_back();
}

void TImageProc::ClearRedo() {
  if (!fRedo.empty()) fRedo.pop_back();
}

void TImageProc::ClearUndoAt(int Position) {
  // Position 0 is the newest entry, as in UndoAt.
  if (Position >= 0 && Position < UndoCount()) fUndo.erase(fUndo.end() - 1 - Position);
}

// ---- shared routines ----

void PxCalcBitmapAverage(TPxBitmap* Bitmap, int& R, int& G, int& B) {
  // Set first and replaced only after the last row, so an early return or an exception leaves the
  // neutral 128 and no partial mean.
  R = G = B = 128;
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  std::vector<TRGB> row(w);
  std::int64_t tr = 0, tg = 0, tb = 0;
  try {
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* p = Bitmap->GetScanLine(y);
      if (!p) return;
      // Conversion to 8-bit RGB lets the same sums serve the different pixel formats.
      PxRowToRGB(Bitmap, p, row.data(), TPxWideScale::Scaled);
      std::int64_t sr = 0, sg = 0, sb = 0;
      for (const TRGB& c : row) {
        sr += c.r;
        sg += c.g;
        sb += c.b;
      }
      // Rounds down per row and again at the end. Rows {0, 1} and {1, 2} have means 0 and 1,
      // giving 0, while one division over all four pixels would give 1.
      tr += sr / w;
      tg += sg / w;
      tb += sb / w;
    }
  } catch (...) {
    return;
  }
  R = static_cast<int>(tr / h);
  G = static_cast<int>(tg / h);
  B = static_cast<int>(tb / h);
}

void PxSetTransparentRGB(TPxBitmap* Bitmap, TRGB Color) {
  if (!Bitmap || Bitmap->GetPixelFormat() != px24RGB || !Bitmap->GetHasAlphaChannel()) return;
  TPxBitmap* alpha = Bitmap->GetAlphaChannel();
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  for (int y = 0; y < h; ++y) {
    // Reads one alpha byte per pixel, so the alpha channel must be at least as wide and as high as
    // the image. Only alpha 0 counts; a pixel with alpha 1 keeps its colour.
    std::vector<std::uint8_t> a(alpha->GetScanLine(y), alpha->GetScanLine(y) + w);
    TRGB* p = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int x = 0; x < w; ++x)
      if (a[x] == 0) p[x] = Color;
  }
}

// ---- format change ----

bool PxChangePixelFormat(TPxBitmap* Bitmap, TPxPixelFormat Format) {
  if (!Bitmap || Bitmap->IsEmpty()) return false;
  Bitmap->SetPixelFormat(Format);
  // Success is judged by the format the image really has afterwards. A conversion that did not
  // happen returns false, and EnsureAllowedFormat goes on to its next candidate.
  return Bitmap->GetPixelFormat() == Format;
}

// Alpha channel and dither setting are saved before SwitchTo, which replaces the contents of b,
// and are put back afterwards. Both pointers must be non-null.
void PxAdoptPixels(TPxBitmap* b, std::unique_ptr<TPxBitmap> img) {
  std::unique_ptr<TPxBitmap> alpha;
  if (b->GetHasAlphaChannel()) alpha = TPxBitmap::CreateCopy(b->GetAlphaChannel());
  const TPxDitherMethod dither = b->fDefaultDitherMethod;
  img->SwitchTo(b);
  b->fDefaultDitherMethod = dither;
  if (alpha) b->SetAlphaChannel(std::move(alpha));
}

}  // namespace pav
