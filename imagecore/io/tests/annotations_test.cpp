// Imaging annotations: marks of every type round-trip through the tag 32932 block; the block's
// format variants; damaged blocks end cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "imagecore/io/annotations.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/tiff_bytes.h"

namespace pav {
namespace {

// Builds eight marks, covering images, point lists, plain rectangles and text. Both tests use it,
// and the first one relies on the count and on the text mark being at index 5.
TPxImagingAnnot Sample() {
  TPxImagingAnnot a;
  // Sets the attributes common to the marks. Each returned reference is finished with before the
  // next add, so nothing depends on references surviving growth of the list.
  auto add = [&](std::uint32_t type) -> TPxImagingObject& {
    auto& o = a.AddObject();
    o.attrib.uType = type;
    o.attrib.lrBounds[0] = 10, o.attrib.lrBounds[1] = 20, o.attrib.lrBounds[2] = 110, o.attrib.lrBounds[3] = 70;
    o.attrib.rgbColor1[2] = 255;
    o.attrib.uLineSize = 3;
    o.attrib.bVisible = 1;
    return o;
  };
  auto& img = add(pxiaImage);
  img.image = std::make_unique<TPxBitmap>(5, 4, px24RGB);
  img.image->SetPixels_px24RGB(2, 1, TRGB{1, 2, 3});
  add(pxiaLine).points = {{0, 0}, {100, 50}};
  add(pxiaFreehand).points = {{1, 2}, {3, 4}, {5, -6}};
  add(pxiaHollowRect);
  add(pxiaFilledRect);
  auto& text = add(7);
  text.text = "Hello";
  text.attrib.lfFont.lfHeight = -20;
  text.attrib.lfFont.lfWeight = 700;
  std::strcpy(text.attrib.lfFont.lfFaceName.data(), "Arial");
  auto& note = add(pxiaNote);
  note.text = "Note\r\nline two";
  note.attrib.lfFont.lfHeight = -90;
  auto& mono = add(pxiaImage);
  // Nine 1-bit pixels need a second byte in each row, so a partly used byte is covered.
  mono.image = std::make_unique<TPxBitmap>(9, 3, px1g);
  return a;
}

TEST(Annotations, MarksRoundTripThroughTheBlock) {
  const TPxImagingAnnot a = Sample();
  const auto block = a.SaveToStandardBuffer();
  ASSERT_FALSE(block.empty());
  TPxIOParams P;
  P.ImagingAnnot().LoadFromStandardBuffer(block.data(), static_cast<std::int64_t>(block.size()));
  TPxImagingAnnot& b = P.ImagingAnnot();
  ASSERT_EQ(b.ObjectsCount(), 8);
  EXPECT_FALSE(b.UserChanged());
  // GetObject is called on a const object here, hence the cast; the source is only read.
  auto& src = const_cast<TPxImagingAnnot&>(a);
  for (int i = 0; i < 8; ++i) {
    auto& x = src.GetObject(i);
    auto& y = b.GetObject(i);
    // Attributes should come back equal except for the font height of types 7 to 10, which is
    // stored in coarser steps. For -20, -2.67 rounds to -3, and -22.5 then rounds to the even -22;
    // the note's -90 is -12 steps exactly and stays.
    OIAN_MARK_ATTRIBUTES expect = x.attrib;
    if (x.attrib.uType >= 7 && x.attrib.uType <= 10)
      expect.lfFont.lfHeight =
          static_cast<int>(std::nearbyint(std::nearbyint(x.attrib.lfFont.lfHeight * 1000.0 / 7500) * 7.5));
    EXPECT_EQ(y.attrib, expect) << i;
    EXPECT_EQ(y.points, x.points) << i;
    EXPECT_EQ(y.text, x.text) << i;
    // Must stop the test on a mismatch, since the lines below dereference both images.
    ASSERT_EQ(bool(y.image), bool(x.image)) << i;
    if (x.image) {
      EXPECT_EQ(y.image->GetWidth(), x.image->GetWidth());
      EXPECT_EQ(y.image->GetPixelFormat(), x.image->GetPixelFormat() == px1g ? px1g : px24RGB);
    }
  }
  EXPECT_EQ(b.GetObject(5).attrib.lfFont.lfHeight, -22);  // -20 taken to a multiple of 7.5
  EXPECT_TRUE(b.GetObject(0).image->GetPixels_px24RGB(2, 1) == (TRGB{1, 2, 3}));
  // b refers to the annotations held by P and is not used after this reset.
  P.ResetInfo();
  EXPECT_FALSE(P.HasImagingAnnot());
  EXPECT_TRUE(TPxImagingAnnot().SaveToStandardBuffer().empty());
}

TEST(Annotations, FormatZeroUnknownRecordsAndDamage) {
  using namespace tiffbytes;
  // Format 0: four extra bytes after each named block's size; a record of type 9 is 8 bytes.
  std::vector<std::uint8_t> b;
  Put32(b, 0, false), Put32(b, 0, false);
  Put32(b, 9, false), Put32(b, 0, false);
  Put32(b, 5, false), Put32(b, 164, false);
  std::vector<std::uint8_t> attr(164, 0);
  attr[0] = 7;
  b.insert(b.end(), attr.begin(), attr.end());
  // 12 bytes follow: the 8-byte name and the 4-byte size of the data, 19.
  Put32(b, 6, false), Put32(b, 12, false);
  const char name[8] = {'O', 'i', 'A', 'n', 'T', 'e', 'x', 't'};
  b.insert(b.end(), name, name + 8);
  // 19 is four 32-bit values plus "hi" and its zero byte. The odd-looking word after it is the
  // format 0 filler, which the reader has to skip to find the text.
  Put32(b, 19, false), Put32(b, 0xDEADBEEF, false);
  Put32(b, 0, false), Put32(b, 1000, false), Put32(b, 7500, false), Put32(b, 2, false);
  b.insert(b.end(), {'h', 'i', 0});
  TPxImagingAnnot a;
  a.LoadFromStandardBuffer(b.data(), static_cast<std::int64_t>(b.size()));
  ASSERT_EQ(a.ObjectsCount(), 1);
  EXPECT_EQ(a.GetObject(0).text, "hi");

  // Every truncation and random damage of a full block: no overread, no crash.
  const auto good = Sample().SaveToStandardBuffer();
  // Cuts the block at every seventh length, from 0 up. Nothing is expected of the result; the
  // loads just have to return.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    TPxImagingAnnot x;
    x.LoadFromStandardBuffer(good.data(), static_cast<std::int64_t>(n));
  }
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Each round starts from the intact block, so at most three bytes differ and damage does not
    // build up.
    auto m = good;
    for (int k = 0; k < 3; ++k) m[rng() % m.size()] = static_cast<std::uint8_t>(rng());
    TPxImagingAnnot x;
    x.LoadFromStandardBuffer(m.data(), static_cast<std::int64_t>(m.size()));
  }
}

}  // namespace
}  // namespace pav
