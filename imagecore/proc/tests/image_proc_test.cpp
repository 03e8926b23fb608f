/*
 * Runs TImageProc over small generated bitmaps and checks what it does without a usable image, how
 * it converts formats before working, and how undo entries and callbacks behave. Operations change
 * the attached bitmap in place, so each test keeps ownership of its bitmap and reads the results
 * straight from it. Undo needs an owner pointer at construction, with the bitmap attached
 * afterwards. The last two tests call free functions that average a bitmap and recolour its
 * transparent pixels.
 */
#include "imagecore/proc/image_proc.h"

#include <gtest/gtest.h>

#include "imagecore/proc/tests/proc_test_util.h"

namespace pav {
namespace image_proc_test {

class ImageProcTest : public proctest::ProcTest {};

TEST_F(ImageProcTest, WithoutAnImageOperationsDoNothingAndReportNothing) {
  TImageProc proc;
  proc.SetAttachedPxBitmap(nullptr);
  int progress = 0, finished = 0;
  proc.OnProgress = [&](void*, int) { ++progress; };
  proc.OnFinishWork = [&](void*) { ++finished; };
  proc.Negative();
  proc.ConvertTo(16, pxOrdered);
  proc.ConvertToBWThreshold(128);
  proc.ConvertToGray();
  EXPECT_EQ(proc.CalcImageNumColors(), 0);
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(finished, 0);
  // An empty own image counts as no image too.
  TImageProc own;
  own.OnFinishWork = [&](void*) { ++finished; };
  own.Negative();
  EXPECT_EQ(finished, 0);
}

TEST_F(ImageProcTest, FormatCheckConvertsByThePreferenceRowOrRefuses) {
  auto g16 = TPxBitmap::CreateSized(4, 2, px16g);
  for (int x = 0; x < 4; ++x) g16->SetPixels_px16g(x, 0, static_cast<std::uint16_t>(x * 0x4000));
  {
    TImageProc proc(g16.get());
    proc.SetAutoConvertFormat(false);
    // With automatic conversion off, an unsuitable format is refused and the bitmap stays as it
    // was, which lets the same px16g image serve the second half.
    EXPECT_FALSE(proc.PrepareBitmap(PxFormatSet({px24RGB})));
    EXPECT_EQ(g16->GetPixelFormat(), px16g);
    proc.SetAutoConvertFormat(true);
    EXPECT_TRUE(proc.PrepareBitmap(PxFormatSet({px24RGB})));
    EXPECT_EQ(g16->GetPixelFormat(), px24RGB);
    // Pixel 3 holds 3 * 0x4000 = 0xC000, and its high byte 0xC0 becomes all three channels.
    EXPECT_EQ(g16->GetPixels_px24RGB(3, 0), (TRGB{0xC0, 0xC0, 0xC0}));
  }
  // px24RGB's row has no px1g: the downward fallback reaches it.
  auto c = proctest::MakeGreyRamp24(16, 4);
  TImageProc proc(c.get());
  EXPECT_TRUE(proc.PrepareBitmap(PxFormatSet({px1g})));
  EXPECT_EQ(c->GetPixelFormat(), px1g);
  // The empty set accepts any format.
  EXPECT_TRUE(proc.PrepareBitmap(0));
}

TEST_F(ImageProcTest, UndoFollowsOwnerLimitAndSize) {
  auto img = proctest::MakeGreyRamp24(8, 8);
  {
    // A TPxBitmap pointer selects the constructor that attaches an image and sets no owner, so
    // nothing is saved. The two negations cancel out, leaving the ramp intact for the part below.
    TImageProc proc(img.get());  // no owner
    proc.Negative();
    proc.Negative();
    EXPECT_EQ(proc.UndoCount(), 0);
  }
  int owner = 0;
  TImageProc proc(&owner);
  EXPECT_TRUE(proc.GetAutoUndo());
  proc.SetAttachedPxBitmap(img.get());
  const std::uint64_t before = proctest::Checksum(img.get());
  proc.Negative();
  proc.ConvertToGray();
  ASSERT_EQ(proc.UndoCount(), 1);  // limit 1: the second save pushed out the first
  EXPECT_EQ(proc.GetUndoCaptions(0), "ConvertToGray");
  proc.SetUndoLimit(3);
  proc.SaveUndoCaptioned("two");
  proc.SaveUndoCaptioned("three");
  EXPECT_EQ(proc.UndoCount(), 3);
  EXPECT_EQ(proc.GetUndoCaptions(0), "three");  // newest
  EXPECT_EQ(proc.GetUndoCaptions(2), "ConvertToGray");
  EXPECT_EQ(proc.UndoPeekAt(0), pxuImage);  // oldest
  // Indexes past the three entries are harmless: peeking gives pxuUnknown and the caption is
  // empty.
  EXPECT_EQ(proc.UndoPeekAt(5), pxuUnknown);
  EXPECT_EQ(proc.GetUndoCaptions(9), "");
  // Undo to the state before ConvertToGray, i.e. after Negative; Negative again gives the start.
  proc.UndoAt(2, true);
  // Index 2 counts from the newest entry, so this jumps past "three" and "two" in one step and
  // leaves a single redo entry.
  EXPECT_EQ(proc.RedoCount(), 1);
  proc.SetAutoUndo(false);
  proc.Negative();
  // Negating twice gives 255 - (255 - v) = v, so the checksum taken before the first Negative must
  // come back.
  EXPECT_EQ(proctest::Checksum(img.get()), before);
  proc.SetUndoLimit(0);
  proc.ClearAllUndo();
  proc.SaveUndo();
  EXPECT_EQ(proc.UndoCount(), 0);
  // A 1-pixel-wide image makes no entry but still tells OnSaveUndo.
  auto thin = TPxBitmap::CreateSized(1, 5, px24RGB);
  proc.SetAttachedPxBitmap(thin.get());
  // The limit goes back to 1 so that the zero count below comes from the image's width and not
  // from the limit of 0 set above.
  proc.SetUndoLimit(1);
  int saves = 0;
  proc.OnSaveUndo = [&](void*, TPxUndoSource) { ++saves; };
  proc.SaveUndo();
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(saves, 1);
}

TEST_F(ImageProcTest, UndoRectRestoresOnlyTheRectangle) {
  auto img = proctest::MakeGreyRamp24(10, 6);
  auto orig = TPxBitmap::CreateCopy(img.get());
  int owner = 0;
  TImageProc proc(&owner);
  proc.SetAttachedPxBitmap(img.get());
  proc.Negative();
  // The corners normalise to x 2..6 and y 1..4, so 20 of the 60 pixels return to the state
  // Negative saved and the rest stay negated.
  proc.UndoRect(6, 4, 2, 1);  // corners in any order, both included
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const TRGB o = orig->GetPixels_px24RGB(x, y), n = img->GetPixels_px24RGB(x, y);
      if (x >= 2 && x <= 6 && y >= 1 && y <= 4)
        EXPECT_EQ(n, o);
      else
        EXPECT_EQ(n.r, 255 - o.r);
    }
}

TEST_F(ImageProcTest, FinishWorkReportsHundredThenFinish) {
  auto img = proctest::MakeGreyRamp24(8, 8);
  TImageProc proc(img.get());
  std::vector<int> seen;
  proc.OnProgress = [&](void* s, int p) {
    EXPECT_EQ(s, &proc);
    seen.push_back(p);
  };
  // The finish call is logged as -1 in the same list as the percentages, which makes their
  // relative order testable.
  proc.OnFinishWork = [&](void*) { seen.push_back(-1); };
  proc.Negative();
  // This must stop the test on failure, because size() - 2 would wrap around for a shorter list.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], 100);
  EXPECT_EQ(seen.back(), -1);
  // The loop ends before the last element, since the -1 marker would break the rising order.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
}

TEST_F(ImageProcTest, BitmapAverage) {
  auto img = TPxBitmap::CreateSized(2, 1, px24RGB);
  img->SetPixels_px24RGB(0, 0, PxCreateRGB(255, 0, 0));
  img->SetPixels_px24RGB(1, 0, PxCreateRGB(0, 0, 255));
  int r, g, b;
  PxCalcBitmapAverage(img.get(), r, g, b);
  // The mean of 255 and 0 is 127.5, which is truncated.
  EXPECT_EQ(r, 127);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 127);
  // 16-bit samples scale by 255 / 65535 (truncated); the mean is taken per row, then over rows.
  auto g16 = TPxBitmap::CreateSized(1, 2, px16g);
  g16->SetPixels_px16g(0, 0, 65535);
  g16->SetPixels_px16g(0, 1, 32768);
  PxCalcBitmapAverage(g16.get(), r, g, b);
  // The sample 32768 scales to 127.5 and is cut to 127, so the two one-pixel rows average to 191.
  EXPECT_EQ(r, (255 + 127) / 2);
  TPxBitmap empty;
  PxCalcBitmapAverage(&empty, r, g, b);
  // An image without pixels has no mean, and a mid level is reported instead.
  EXPECT_EQ(r, 128);
}

TEST_F(ImageProcTest, TransparentPixelsTakeTheColour) {
  auto img = TPxBitmap::CreateSized(3, 1, px24RGB);
  img->Fill(0);
  // Only pixel 1 gets alpha 0, so pixel 0 shows that the untouched alpha entries do not count as
  // transparent.
  img->GetAlphaChannel()->SetPixels_px8(1, 0, 0);
  PxSetTransparentRGB(img.get(), PxCreateRGB(1, 2, 3));
  EXPECT_EQ(img->GetPixels_px24RGB(1, 0), PxCreateRGB(1, 2, 3));
  EXPECT_EQ(img->GetPixels_px24RGB(0, 0), PxCreateRGB(0, 0, 0));
}

}  // namespace image_proc_test
}  // namespace pav
