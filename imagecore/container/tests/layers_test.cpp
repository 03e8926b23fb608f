// Layer list: new holder, adding, selecting, clearing, assigning, moving and merging layers.
#include "imagecore/container/layers.h"

#include <gtest/gtest.h>

#include "imagecore/container/color.h"

namespace pav {
namespace {

TEST(Layers, AddSelectClear) {
  TPxLayerList h(TPxBitmap::CreateSized(6, 4, px24RGB));
  h.BackgroundColor = clWhite;
  EXPECT_EQ(h.LayersCount(), 1);
  EXPECT_EQ(h.LayersCurrent(), 0);
  EXPECT_FALSE(h.Layers(0).VisibleBox);
  EXPECT_TRUE(h.Layers(0).Locked);
  // Gives the background an alpha channel, so that the check on the new layer below proves it is
  // not inherited.
  h.WorkingImage()->SetAlpha(0, 0, 3);
  // The result is the index of the new layer, which also becomes the current one, so WorkingImage
  // changes with each call.
  EXPECT_EQ(h.LayersAdd(), 1);
  EXPECT_EQ(h.LayersAdd(), 2);
  TPxBitmap* w = h.WorkingImage();
  EXPECT_EQ(w, h.Layers(2).Bitmap());
  EXPECT_EQ(w->GetWidth(), 6);
  EXPECT_EQ(w->GetPixels_px24RGB(5, 3), PxCreateRGB(255, 255, 255));
  EXPECT_FALSE(w->GetHasAlphaChannel());
  h.LayersAdd();
  h.Layers(3).Selectable = false;
  h.Layers(2).Selectable = false;
  h.SetLayersCurrent(0);
  // Layers 3 and 2 are both unselectable, so the request ends on 1, the nearest selectable layer
  // below. With the constraint switched off further down, the same request is taken literally.
  h.SetLayersCurrent(3);
  EXPECT_EQ(h.LayersCurrent(), 1);
  h.LayersSelectConstrains = false;
  h.SetLayersCurrent(3);
  EXPECT_EQ(h.LayersCurrent(), 3);
  h.SetLayersCurrent(9);  // ignored
  EXPECT_EQ(h.LayersCurrent(), 3);
  // The accessor throws on a bad index, whereas the setter above silently keeps the current layer.
  EXPECT_THROW(h.Layers(9), std::out_of_range);
  h.LayersAdd();
  h.Layers(0).PosX = 4;
  // Clearing keeps one layer and puts its properties back to those of a new list, so the PosX of 4
  // is lost. Image pointers taken before, such as w, have to be fetched again.
  h.LayersClear();
  EXPECT_EQ(h.LayersCount(), 1);
  EXPECT_EQ(h.Layers(0).PosX, 0);
  EXPECT_TRUE(h.Layers(0).Visible);
  EXPECT_FALSE(h.Layers(0).VisibleBox);
  EXPECT_TRUE(h.Layers(0).Locked);
  EXPECT_EQ(h.WorkingImage(), h.Layers(0).Bitmap());
}

TEST(Layers, RotateWidthAndAssign) {
  TPxLayerList h(TPxBitmap::CreateSized(5, 3, px8g));
  TPxLayer& l = h.Layers(0);
  // Exactly two turns become 0, but 720.5 is kept as given and not reduced to 0.5.
  l.SetRotate(720);
  EXPECT_EQ(l.GetRotate(), 0);
  l.SetRotate(720.5);
  EXPECT_EQ(l.GetRotate(), 720.5);
  l.SetRotate(45);
  EXPECT_EQ(l.GetRotate(), 45);
  EXPECT_EQ(l.Width(), 5);
  // Width reports the bitmap's own 5 pixels until a resized width is set, which then takes
  // precedence.
  l.ResizedWidth = 9;
  EXPECT_EQ(l.Width(), 9);

  TPxLayer src(&h, TPxBitmap::CreateSized(2, 2, px24RGB), true);
  src.Bitmap()->Fill(0x0000FF);
  src.Bitmap()->SetAlpha(1, 1, 9);
  src.SetRotate(30);
  src.PosX = -7;
  src.Name = "top";
  src.Operation = pxlScreen;
  const int data = 42;
  src.SetUserData(&data, sizeof data);
  // Assign changes this 5 x 3 grey image in place to 2 x 2 RGB, so pointers to it stay usable but
  // its size and format do not.
  TPxBitmap* own = l.Bitmap();
  l.Assign(src);
  EXPECT_EQ(l.Bitmap(), own) << "the target keeps its own image object";
  EXPECT_EQ(own->GetPixels_px24RGB(0, 0), PxCreateRGB(255, 0, 0));
  EXPECT_EQ(own->GetAlpha(1, 1), 9);
  // Rotation is not taken over: the target stays at 45 although the source has 30.
  EXPECT_EQ(l.GetRotate(), 45);
  EXPECT_EQ(l.PosX, -7);
  EXPECT_EQ(l.Name, "top");
  EXPECT_EQ(l.Operation, pxlScreen);
  EXPECT_EQ(l.UserData(), src.UserData());
  // The length does not come along with the user data, so it cannot be read from the target. The
  // GUID stays individual too.
  EXPECT_EQ(l.UserDataLen(), 0);
  EXPECT_NE(l.GUID(), src.GUID());
}

TEST(Layers, MoveAndMerge) {
  TPxLayerList h(TPxBitmap::CreateSized(4, 4, px24RGB));
  h.WorkingImage()->Fill(0x000000);
  h.LayersAdd();  // layer 1: red 2 x 2 at (1, 1)
  // A new layer starts with the size of the background, so it is reallocated to get a smaller one.
  h.WorkingImage()->Allocate(2, 2, px24RGB);
  h.WorkingImage()->Fill(0x0000FF);
  h.Layers(1).PosX = h.Layers(1).PosY = 1;
  h.LayersAdd();  // layer 2: half-transparent white 1 x 1 at (0, 0)
  h.WorkingImage()->Allocate(1, 1, px24RGB);
  h.WorkingImage()->Fill(0xFFFFFF);
  h.Layers(2).Opacity = 0.5;
  auto m = h.LayersMerge();
  // Half of 255 over black is 127.5, which is cut to 127.
  EXPECT_EQ(m->GetPixels_px24RGB(0, 0), PxCreateRGB(127, 127, 127));
  EXPECT_EQ(m->GetPixels_px24RGB(1, 1), PxCreateRGB(255, 0, 0));
  EXPECT_EQ(m->GetPixels_px24RGB(3, 3), PxCreateRGB(0, 0, 0));
  // Red moved to the bottom is covered by the black background layer.
  TPxLayer* current = &h.Layers(h.LayersCurrent());
  // The order becomes red, black, white. The check compares the layer object and not just an
  // index, so the white layer must remain current.
  h.LayersMove(1, 0);
  EXPECT_EQ(&h.Layers(h.LayersCurrent()), current);
  m = h.LayersMerge();  // layer 0 is now the 2 x 2 red one: the merge takes its size
  EXPECT_EQ(m->GetWidth(), 2);
  EXPECT_EQ(m->GetPixels_px24RGB(1, 1), PxCreateRGB(0, 0, 0));
  // Black is now layer 1. Hiding it uncovers red at (1, 1), a pixel the 1 x 1 white layer does not
  // reach.
  h.Layers(1).Visible = false;
  m = h.LayersMerge();
  EXPECT_EQ(m->GetPixels_px24RGB(1, 1), PxCreateRGB(255, 0, 0));
}

}  // namespace
}  // namespace pav
