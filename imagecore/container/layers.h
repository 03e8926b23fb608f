#pragma once
// Layered images: TPxLayer (one image with its placement and drawing properties) and
// TPxLayerList, the holder of an ordered list of them (index 0 is the bottom layer). The PSD
// load fills a holder; the engine's layered readers walk it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/point.h"
#include "imagecore/container/render_ops.h"

namespace pav {

enum TPxMagnifyStyle : std::uint8_t { pxmRectangle, pxmEllipse };
enum TPxMagnifySource : std::uint8_t { pxmBackgroundLayer, pxmCanvas };
struct TPxLayerMagnification {
  bool Enabled = false;
  double Rate = 2.0;
  TPxMagnifyStyle Style = pxmRectangle;
  TPxMagnifySource Source = pxmCanvas;
};

// Where a layer was last drawn.
struct TPxDrawingInfo {
  int XDst = 0, YDst = 0, WidthDst = 0, HeightDst = 0;
  int XSrc = 0, YSrc = 0, WidthSrc = 0, HeightSrc = 0;
  TPxPoint RotatedDest[4];
};

using TPxGUID = std::array<std::uint8_t, 16>;

class TPxLayerList;

class TPxLayer {
 public:
  // JustAssign: the layer takes Template itself. Otherwise it gets a new image of Template's
  // location, size and format (not its pixels), or an empty one without a template.
  TPxLayer(TPxLayerList* Owner, std::unique_ptr<TPxBitmap> Template, bool JustAssign);
  TPxLayer(TPxLayerList* Owner, TPxBitmap* Template);
  ~TPxLayer();
  TPxLayer(const TPxLayer&) = delete;
  TPxLayer& operator=(const TPxLayer&) = delete;

  void SetDefaults();
  // Copies the picture (into this layer's own image) and the placement and drawing properties;
  // not the GUID, rotation, drawing info, owner or ownership of the user data.
  void Assign(const TPxLayer& Source);

  // ResizedWidth / ResizedHeight when set, else the image's own size.
  int Width() const;
  int Height() const;
  double GetRotate() const { return fRotate; }
  // Whole multiples of 360 degrees are stored as 0.
  void SetRotate(double Value);

  TPxBitmap* Bitmap() const { return fBitmap.get(); }
  // Hands the image over (the layer no longer owns or holds it).
  std::unique_ptr<TPxBitmap> ReleaseBitmap() { return std::move(fBitmap); }
  void SetBitmap(std::unique_ptr<TPxBitmap> b) { fBitmap = std::move(b); }
  TPxLayerList* Owner() const { return fOwner; }
  const TPxGUID& GUID() const { return fGUID; }
  // The caller's data; the layer keeps a private copy of Len bytes when Len > 0.
  void SetUserData(const void* Data, std::int32_t Len);
  const void* UserData() const { return fUserData; }
  std::int32_t UserDataLen() const { return fUserDataLen; }
  TPxBitmap* CachedLayerMask() const { return fCachedLayerMask.get(); }
  void SetCachedLayerMask(std::unique_ptr<TPxBitmap> m) { fCachedLayerMask = std::move(m); }

  bool FreeBitmapOnDestroy = true;
  std::string Name;
  int PosX = 0, PosY = 0;
  int ResizedWidth = 0, ResizedHeight = 0;
  bool Visible = true;
  int Transparency = 255;
  double Opacity = 1.0;
  TPxRenderOperation Operation = pxlNormal;
  bool IsMask = false;
  bool Cropped = false;
  double RotateCenterX = 0.5, RotateCenterY = 0.5;
  int ResampleFilter = 0;  // a resampling filter number; 0 = none
  bool UseResampleFilter = false;
  bool VisibleBox = true;
  bool Selectable = true;
  bool Locked = false;
  TPxRect ClientAreaBox;
  TPxLayerMagnification Magnify;
  bool DrawOuter = false;
  TPxDrawingInfo DrawingInfo;

 private:
  std::unique_ptr<TPxBitmap> fBitmap;
  TPxLayerList* fOwner;
  TPxGUID fGUID{};
  double fRotate = 0;
  const void* fUserData = nullptr;
  std::int32_t fUserDataLen = 0;
  std::unique_ptr<std::uint8_t[]> fOwnedUserData;
  std::unique_ptr<TPxBitmap> fCachedLayerMask;
};

// The holder: never empty; the working image is always the current layer's image.
class TPxLayerList {
 public:
  // Layer 0 holds WorkingImage itself (a new empty image when null), without box, locked.
  explicit TPxLayerList(std::unique_ptr<TPxBitmap> WorkingImage = nullptr);

  int LayersCount() const { return static_cast<int>(fLayers.size()); }
  // Throws std::out_of_range for an index outside the list.
  TPxLayer& Layers(int index) const;
  int LayersCurrent() const { return fCurrent; }
  // Ignores indexes outside the list; with LayersSelectConstrains, steps down to a selectable
  // layer (layer 0 always qualifies).
  void SetLayersCurrent(int i);
  // A new top layer of the working image's location, size and format, filled with the
  // background colour and without alpha; it becomes current. Returns its index.
  int LayersAdd();
  // Back to a single, cleared layer 0.
  void LayersClear();
  // Removes layer i (not the last remaining one); the current index follows.
  void LayersRemove(int i);
  // Moves layer From to position To (both clamped into the list); the current layer stays current.
  void LayersMove(int From, int To);
  // Draws every visible layer, bottom to top, with its position, size, transparency, opacity,
  // alpha and operation, onto a new px24RGB image of layer 0's size.
  std::unique_ptr<TPxBitmap> LayersMerge();

  TPxBitmap* WorkingImage() const { return Layers(fCurrent).Bitmap(); }
  TColor BackgroundColor = static_cast<TColor>(0xFF00000F);  // the button-face system colour
  bool LayersSelectConstrains = true;

 private:
  void ClearImage(TPxBitmap* b) const;
  std::vector<std::unique_ptr<TPxLayer>> fLayers;
  int fCurrent = 0;
};

}  // namespace pav
