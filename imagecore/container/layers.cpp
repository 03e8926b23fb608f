/*
 * Builds, orders and flattens a stack of images. A layer holds its image through a unique_ptr and
 * the holder owns the layers, beginning with one that wraps the working image, so index 0 exists
 * from construction on. The list methods share fCurrent, which picks the image WorkingImage
 * returns; code that adds, removes or reorders layers must leave it on a valid index. Merging
 * walks up from index 0 and draws into a separate image.
 */
#include "imagecore/container/layers.h"

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "imagecore/container/color.h"

namespace pav {
namespace {

// The generator is per thread, so layers can be created on several threads without a lock.
TPxGUID new_guid() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  TPxGUID g;
  for (int i = 0; i < 16; i += 8) {
    const std::uint64_t v = gen();
    std::memcpy(g.data() + i, &v, 8);
  }
  g[6] = static_cast<std::uint8_t>((g[6] & 0x0F) | 0x40);  // version 4
  g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);
  return g;
}

}  // namespace

TPxLayer::TPxLayer(TPxLayerList* Owner, std::unique_ptr<TPxBitmap> Template, bool JustAssign)
    : fOwner(Owner), fGUID(new_guid()) {
  // JustAssign with a null Template takes the other branch, so fBitmap is set either way. A
  // Template that is not taken over dies with the parameter.
  if (JustAssign && Template) {
    fBitmap = std::move(Template);
  } else {
    fBitmap = std::make_unique<TPxBitmap>();
    if (Template) {
      if (Template->GetLocation() != pxTBitmap) fBitmap->SetLocation(Template->GetLocation());
      fBitmap->Allocate(Template->GetWidth(), Template->GetHeight(), Template->GetPixelFormat());
      if (Template->GetLocation() == pxTBitmap) fBitmap->SetLocation(pxTBitmap);
    }
  }
  SetDefaults();
}

TPxLayer::TPxLayer(TPxLayerList* Owner, TPxBitmap* Template) : fOwner(Owner), fGUID(new_guid()) {
  fBitmap = std::make_unique<TPxBitmap>();
  if (Template) {
    fBitmap->SetMinFileSize(Template->GetMinFileSize());
    fBitmap->Allocate(Template->GetWidth(), Template->GetHeight(), Template->GetPixelFormat());
    if (Template->GetLocation() == pxTBitmap) fBitmap->SetLocation(pxTBitmap);
  }
  SetDefaults();
}

TPxLayer::~TPxLayer() {
  if (!FreeBitmapOnDestroy) (void)fBitmap.release();  // the image belongs to someone else
}

// Leaves the image, GUID, Name, resample settings, cached mask and FreeBitmapOnDestroy as they
// are, so a layer that is reset keeps these.
void TPxLayer::SetDefaults() {
  PosX = PosY = 0;
  ResizedWidth = ResizedHeight = 0;
  Visible = true;
  Transparency = 255;
  Opacity = 1.0;
  Operation = pxlNormal;
  IsMask = false;
  Cropped = false;
  fRotate = 0;
  RotateCenterX = RotateCenterY = 0.5;
  VisibleBox = true;
  Selectable = true;
  Locked = false;
  ClientAreaBox = TPxRect{};
  Magnify = TPxLayerMagnification{};
  DrawOuter = false;
  DrawingInfo = TPxDrawingInfo{};
  fOwnedUserData.reset();
  fUserData = nullptr;
  fUserDataLen = 0;
}

void TPxLayer::Assign(const TPxLayer& Source) {
  if (&Source == this) return;
  ResizedWidth = Source.ResizedWidth;
  ResizedHeight = Source.ResizedHeight;
  if (!fBitmap) fBitmap = std::make_unique<TPxBitmap>();
  if (Source.fBitmap) fBitmap->Assign(Source.fBitmap.get());
  Visible = Source.Visible;
  VisibleBox = Source.VisibleBox;
  Selectable = Source.Selectable;
  Transparency = Source.Transparency;
  Opacity = Source.Opacity;
  PosX = Source.PosX;
  PosY = Source.PosY;
  ClientAreaBox = Source.ClientAreaBox;
  Cropped = Source.Cropped;
  Locked = Source.Locked;
  Magnify = Source.Magnify;
  Operation = Source.Operation;
  // The data is shared by reference; only its first holder frees it.
  fOwnedUserData.reset();
  fUserData = Source.fUserData;
  // A length above 0 is reserved for a copy this layer owns, so a borrowed pointer carries 0.
  fUserDataLen = 0;
  ResampleFilter = Source.ResampleFilter;
  UseResampleFilter = Source.UseResampleFilter;
  Name = Source.Name;
  IsMask = Source.IsMask;
  DrawOuter = Source.DrawOuter;
}

// Width and height fall back separately: ResizedWidth 300 with ResizedHeight 0 on a 640 x 480
// image gives 300 x 480.
int TPxLayer::Width() const { return ResizedWidth != 0 ? ResizedWidth : (fBitmap ? fBitmap->GetWidth() : 0); }
int TPxLayer::Height() const { return ResizedHeight != 0 ? ResizedHeight : (fBitmap ? fBitmap->GetHeight() : 0); }

void TPxLayer::SetRotate(double Value) {
  if (Value == std::trunc(Value) && std::fmod(Value, 360.0) == 0) Value = 0;
  fRotate = Value;
}

void TPxLayer::SetUserData(const void* Data, std::int32_t Len) {
  fOwnedUserData.reset();
  fUserDataLen = 0;
  fUserData = Data;
  // Without a positive length the caller's pointer itself is kept, and the caller must keep the
  // data alive.
  if (Data && Len > 0) {
    fOwnedUserData.reset(new std::uint8_t[static_cast<std::size_t>(Len)]);
    std::memcpy(fOwnedUserData.get(), Data, static_cast<std::size_t>(Len));
    fUserData = fOwnedUserData.get();
    fUserDataLen = Len;
  }
}

// ---- holder ----

TPxLayerList::TPxLayerList(std::unique_ptr<TPxBitmap> WorkingImage) {
  if (!WorkingImage) WorkingImage = std::make_unique<TPxBitmap>();
  auto l = std::make_unique<TPxLayer>(this, std::move(WorkingImage), true);
  l->VisibleBox = false;
  l->Locked = true;
  fLayers.push_back(std::move(l));
}

TPxLayer& TPxLayerList::Layers(int index) const {
  if (index < 0 || index >= LayersCount()) throw std::out_of_range("List index out of bounds");
  return *fLayers[static_cast<std::size_t>(index)];
}

void TPxLayerList::SetLayersCurrent(int i) {
  // Asking for the current index returns before the search. Otherwise, with layers 3 and 2 not
  // selectable and 1 selectable, a request for 3 ends at 1.
  if (i < 0 || i >= LayersCount() || i == fCurrent) return;
  while (LayersSelectConstrains && !fLayers[i]->Selectable && i > 0) --i;
  fCurrent = i;
}

void TPxLayerList::ClearImage(TPxBitmap* b) const {
  if (!b->IsEmpty()) {
    // Colour formats take the colour itself, grey formats its grey.
    const TPxPixelFormat f = b->GetPixelFormat();
    const bool colour = f == px24RGB || f == px32RGB || f == px48RGB || f == pxCMYK || f == pxCIELab;
    if (colour) {
      b->Fill(static_cast<double>(BackgroundColor));
    } else {
      const int g = PxRGBToGray(PxColorToRGB(BackgroundColor));
      // The factor 257 spreads 0 .. 255 over the whole 16-bit range: 255 gives 65535 and 128 gives
      // 32896.
      if (f == px16g) b->Fill(g * 257);
      else if (f == px32f) b->Fill(g / 255.0);
      else b->Fill(g);
    }
  }
  b->RemoveAlphaChannel(false);
}

int TPxLayerList::LayersAdd() {
  // The template is the image that is current now. fCurrent must move before ClearImage, because
  // WorkingImage then returns the new image; in the other order the old picture would be wiped.
  fLayers.push_back(std::make_unique<TPxLayer>(this, WorkingImage()));
  const int index = LayersCount() - 1;
  fCurrent = index;  // a new layer is selectable: no search needed
  ClearImage(WorkingImage());
  return index;
}

void TPxLayerList::LayersClear() {
  while (LayersCount() > 1) fLayers.pop_back();
  // Must precede the WorkingImage call, which would throw on the index of a removed layer.
  fCurrent = 0;
  TPxLayer& l = *fLayers[0];
  l.SetDefaults();
  l.VisibleBox = false;
  l.Locked = true;
  ClearImage(WorkingImage());
}

void TPxLayerList::LayersRemove(int i) {
  if (i < 0 || i >= LayersCount() || LayersCount() == 1) return;
  fLayers.erase(fLayers.begin() + i);
  // With layer 3 current, removing 1 makes it 2, still the same layer. Removing the current layer
  // itself passes the role to the one above it, or to the one below when it was the top.
  if (fCurrent > i || fCurrent >= LayersCount()) --fCurrent;
  if (fCurrent < 0) fCurrent = 0;
}

void TPxLayerList::LayersMove(int From, int To) {
  const int n = LayersCount();
  From = std::clamp(From, 0, n - 1);
  To = std::clamp(To, 0, n - 1);
  if (From == To) return;
  // Remembered by address: moving shifts the indexes, but the layer objects stay where they are.
  TPxLayer* current = fLayers[fCurrent].get();
  auto l = std::move(fLayers[From]);
  fLayers.erase(fLayers.begin() + From);
  // To counts in the final list: moving 0 to 2 in A B C D gives B C A D.
  fLayers.insert(fLayers.begin() + To, std::move(l));
  for (int k = 0; k < n; ++k)
    if (fLayers[k].get() == current) fCurrent = k;
}

std::unique_ptr<TPxBitmap> TPxLayerList::LayersMerge() {
  TPxBitmap* base = fLayers[0]->Bitmap();
  auto out = std::make_unique<TPxBitmap>();
  // Callers get an image object even here, never null.
  if (!base || base->IsEmpty() || !out->Allocate(base->GetWidth(), base->GetHeight(), px24RGB)) return out;
  out->Fill(static_cast<double>(BackgroundColor));
  for (const auto& l : fLayers) {
    TPxBitmap* b = l->Bitmap();
    if (!l->Visible || l->IsMask || !b || b->IsEmpty()) continue;
    b->RenderToTPxBitmap(out.get(), nullptr, nullptr, nullptr, nullptr, l->PosX, l->PosY, l->Width(), l->Height(), 0,
                         0, b->GetWidth(), b->GetHeight(), true, false, l->Transparency,
                         l->UseResampleFilter ? l->ResampleFilter : 0, true, l->Operation, l->Opacity);
  }
  return out;
}

}  // namespace pav
