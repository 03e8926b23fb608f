// Hub services: page seeking and the text forms of an image.
#include <gtest/gtest.h>

#include "imagecore/io/image_io.h"
#include "imagecore/io/tests/metadata_tool.h"

namespace pav {
namespace {

using namespace pav::testing;

// The expected texts are tied to this 3 x 2 picture, so changing its size or its two white pixels
// changes the art.
TEST(HubServices, SaveToTextForms) {
  TempDir t;
  TPxBitmap bmp(3, 2, px24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bmp.SetPixels_px24RGB(x, y, TRGB{0, 0, 0});
  bmp.SetPixels_px24RGB(0, 0, TRGB{255, 255, 255});
  bmp.SetPixels_px24RGB(1, 0, TRGB{255, 255, 255});
  TImageIO io(&bmp);
  const std::string art = t / "art.txt";
  io.SaveToText(art, iofBMP, TImageIO::pxtfASCIIArt);
  EXPECT_EQ(ReadText(art), "  W\r\nWWW\r\n");  // white is a space, black a W
  // SaveToText records the target name in the parameters, as a side effect of the export.
  EXPECT_EQ(io.Params().FileName, art);

  TPxBitmap grey(3, 2, px8g);
  TImageIO g(&grey);
  // The file still holds the art of the first call, so reading it back empty shows that the old
  // text was replaced.
  g.SaveToText(art, iofBMP, TImageIO::pxtfASCIIArt);
  EXPECT_EQ(ReadText(art), "") << "only 24-bit images become ASCII art";

  const std::string pas = t / "a.txt";
  io.SaveToText(pas, iofBMP, TImageIO::pxtfPascal);
  const std::string text = ReadText(pas);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("const\r\n  ", 0), 0u);
  // The constant takes its name from the file name, with the dot turned into an underscore: a.txt
  // gives a_txt.
  EXPECT_NE(text.find("a_txt_Size = "), std::string::npos);
  EXPECT_NE(text.find(" : array [0.."), std::string::npos);
  EXPECT_NE(text.find("$42,$4D,"), std::string::npos) << "BM in hexadecimal";
  EXPECT_EQ(text.substr(text.size() - 4), ");\r\n");

  io.SaveToText(pas, iofBMP, TImageIO::pxtfBase64);
  const std::string b64 = ReadText(pas);
  // The bytes 42 4D are 010000 100100 1101.. in groups of six bits, which Base64 writes as Q, k
  // and a third letter that depends on the next byte.
  EXPECT_EQ(b64.rfind("Qk", 0), 0u);
  // Lines break after 76 characters, or 57 bytes. The pixel rows take 2 x 12 bytes and the headers
  // at least 54, so the text is long enough to need a break.
  EXPECT_EQ(b64.find("\r\n"), 76u);
}

TEST(HubServices, SeekStepsBetweenPages) {
  TImageIO io;
  io.Params().SetImageCount(3);
  // Indexes count from 0, so 2 is the last of three pages.
  io.Params().SetImageIndex(2);
  EXPECT_EQ(io.Seek(TImageIO::pxioSeekNext), 2) << "next on the last page stays there";
  EXPECT_EQ(io.Params().ImageIndex(), 2);
  EXPECT_FALSE(io.Aborting()) << "no reload without a change";
  io.Params().SetImageIndex(0);
  EXPECT_EQ(io.Seek(TImageIO::pxioSeekPrior), 0);
}

}  // namespace
}  // namespace pav
