// GIF reading, composition, writing and frame editing against ImageMagick and gifsicle.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "imagecore/codecs/gif/gif.h"
#include "imagecore/codecs/gif/gif_lzw.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "tests/support/tool_skip.h"

using namespace pav;
using namespace pav::testing;

namespace gif_test {

// ImageMagick's RGBA bytes of a file (all frames one after the other).
std::vector<uint8_t> ImRGBA(const std::vector<std::string>& args, const TempDir& dir) {
  // The list handed to sh holds the script, then a filler "sh" that becomes $0, so the caller's
  // arguments arrive as "$@" with their own word boundaries and need no extra quoting.
  const std::string out = dir / "im.rgba";
  std::string cmd = "convert";
  std::vector<std::string> v = {"sh", "-c", "convert \"$@\" -depth 8 rgba:- > " + out, "sh"};
  v.insert(v.end(), args.begin(), args.end());
  // A failed run gives an empty vector, so callers compare the size with frames x width x height x
  // 4 before they index into the result.
  if (RunTool(v) != 0) return {};
  return ReadFile(out);
}

// Runs a tool through the shell and returns what it printed, stderr included. The exit status is
// dropped, so a tool that fails shows up in the caller as text without the expected words.
std::string ToolText(const std::vector<std::string>& args, const TempDir& dir) {
  const std::string out = dir / "tool.txt";
  std::vector<std::string> v = {"sh", "-c", "\"$@\" > " + out + " 2>&1", "sh"};
  v.insert(v.end(), args.begin(), args.end());
  RunTool(v);
  std::ifstream f(out);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Largest difference over alpha and, where a pixel is visible, its colour.
int MaxDiff(TPxBitmap& b, const uint8_t* rgba) {
  int worst = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      // The reference is tightly packed, four bytes a pixel with no row padding: on a 40 pixel
      // wide picture, pixel (3, 2) starts at (2 * 40 + 3) * 4 = 332.
      const uint8_t* p = &rgba[(size_t(y) * b.GetWidth() + x) * 4];
      // A bitmap without an alpha channel counts as opaque, so it can still be held against
      // ImageMagick's four channel output.
      const int a = b.GetHasAlphaChannel() ? b.GetAlpha(x, y) : 255;
      worst = std::max(worst, std::abs(a - p[3]));
      // Colour counts only where both sides are visible. If just one is transparent, the alpha
      // difference above has already been recorded, and the colour under a fully transparent pixel
      // is free to differ.
      if (p[3] && a) worst = std::max({worst, std::abs(c.r - p[0]), std::abs(c.g - p[1]), std::abs(c.b - p[2])});
    }
  return worst;
}

class GifTest : public ::testing::Test {
 protected:
  // Runs before each test, so even the cases that build their GIF bytes in memory go through this
  // check for convert.
  void SetUp() override {
    if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
  }
  // Five frames on a 40 x 30 screen: disposals none, background, previous, none, background;
  // transparent parts in frames 0, 2 and 4.
  std::string MakeAnimation() {
    // The sizes, offsets and disposals below are repeated as numbers in the tests: frame 2 is 15 x
    // 12 at (10, 8) with a delay of 5, and there are five frames. Change them together.
    const std::string f = dir / "anim.gif";
    // EXPECT is used because gtest's ASSERT macros return without a value and can't stand in a
    // function that returns a string.
    EXPECT_EQ(RunTool({"convert", "-loop", "0", "-delay", "5",
                       "-dispose", "None", "-page", "40x30+0+0", "(", "-size", "40x30", "xc:none", "-fill", "#208040",
                       "-draw", "rectangle 0,0 39,14", ")",
                       "-dispose", "Background", "-page", "40x30+5+3", "(", "-size", "12x10", "xc:red", ")",
                       "-dispose", "Previous", "-page", "40x30+10+8", "(", "-size", "15x12", "xc:none", "-fill", "blue",
                       "-draw", "circle 7,6 7,1", ")",
                       "-dispose", "None", "-page", "40x30+20+2", "(", "-size", "10x20", "xc:yellow", ")",
                       "-dispose", "Background", "-page", "40x30+0+20", "(", "-size", "40x10", "xc:none", "-fill",
                       "magenta", "-draw", "rectangle 0,0 20,9", ")", f}),
              0);
    return f;
  }
  TempDir dir;
};

TEST_F(GifTest, ComposedFramesMatchImageMagickCoalesce) {
  const std::string f = MakeAnimation();
  // With -coalesce each frame comes out as the full 40 x 30 screen as a viewer would show it,
  // which is 4800 bytes a frame and 24000 in all.
  const auto frames = ImRGBA({f, "-coalesce"}, dir);
  ASSERT_EQ(frames.size(), size_t(5) * 40 * 30 * 4);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    // A new bitmap and reader for each index means that loading frame k must itself compose the
    // frames before it. Frame 3 follows the "previous" disposal and frame 2 the "background" one,
    // so both kinds of cleanup are exercised.
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.Params().SetGIF_ImageIndex(k);
    // The return value is the number of frames in the file, whichever index was asked for.
    EXPECT_EQ(io.LoadFromFileGIF(f), 5);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    ASSERT_EQ(bmp.GetWidth(), 40);
    ASSERT_EQ(bmp.GetHeight(), 30);
    EXPECT_EQ(io.Params().GIF_ImageIndex(), k);
    // The frames lie one after the other, so frame k starts at k * 4800; frame 2, for instance, at
    // byte 9600.
    EXPECT_EQ(MaxDiff(bmp, &frames[size_t(k) * 40 * 30 * 4]), 0);
  }
}

TEST_F(GifTest, RawFrameCarriesPlacementDisposalAndTransparency) {
  const std::string f = MakeAnimation();
  TPxBitmap bmp;
  TImageIO io(&bmp);
  // In raw mode the frame comes as stored, without composition: the bitmap has the frame's own
  // width of 15 instead of the screen's 40, and its place and disposal are reported in the
  // parameters.
  io.Params().GIF_RAWLoad = true;
  io.Params().SetGIF_ImageIndex(2);
  EXPECT_EQ(io.LoadFromFileGIF(f), 5);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  const auto& p = io.Params();
  EXPECT_EQ(bmp.GetWidth(), 15);
  EXPECT_EQ(p.GIF_XPos, 10);
  EXPECT_EQ(p.GIF_YPos, 8);
  EXPECT_EQ(p.GIF_Action, ioGIF_RestorePrev);
  EXPECT_EQ(p.GIF_DelayTime, 5);
  EXPECT_TRUE(p.GIF_FlagTranspColor);
  ASSERT_TRUE(bmp.GetHasAlphaChannel());
  // The circle has its centre at (7, 6) and a radius of 5, so the corner lies outside it and stays
  // transparent while the centre is opaque blue.
  EXPECT_EQ(bmp.GetAlpha(0, 0), 0);
  EXPECT_EQ(bmp.GetAlpha(7, 6), 255);
  // The count is checked on two paths: the one left in the parameters by the load, and the one
  // taken from the file by a separate call.
  EXPECT_EQ(p.GIF_ImageCount(), 5);
  EXPECT_EQ(io.GIFImageCountOfFile(f), 5);
}

TEST_F(GifTest, InterlacedAndPaletteFilesReadLikeImageMagick) {
  // The colour counts lead to palettes of different depths, and two cases store their rows
  // interlaced. With 21 rows the height is no multiple of 8, so the interlace passes end unevenly.
  const std::vector<std::vector<std::string>> cases = {
      {"-colors", "64", "-interlace", "GIF"},
      {"-colors", "200"},
      {"-colors", "7", "-interlace", "GIF"},
      {"-monochrome"},
  };
  const std::string base = dir / "base.png";
  ASSERT_EQ(RunTool({"convert", "-size", "37x21", "plasma:fractal", "-seed", "4", base}), 0);
  for (const auto& c : cases) {
    const std::string f = dir / "x.gif";
    std::vector<std::string> args = {"convert", base};
    args.insert(args.end(), c.begin(), c.end());
    args.push_back(f);
    ASSERT_EQ(RunTool(args), 0);
    // The reference is ImageMagick's reading of the GIF, not of base.png, so the loss from
    // reducing the colours does not enter the comparison and the difference can be required to be
    // 0.
    const auto ref = ImRGBA({f}, dir);
    for (bool native : {false, true}) {
      SCOPED_TRACE(c[0] + (native ? " native" : ""));
      TPxBitmap bmp;
      TImageIO io(&bmp);
      io.SetNativePixelFormat(native);
      io.LoadFromFile(f);
      ASSERT_FALSE(io.Aborting()) << io.ErrorText();
      ASSERT_EQ(ref.size(), size_t(37) * 21 * 4);
      // A two-colour file gives a 1-bit bitmap whether or not the native format is asked for; the
      // flag decides only between palette and 24-bit for the deeper files.
      if (c[0] == "-monochrome") EXPECT_EQ(bmp.GetPixelFormat(), px1g);
      else EXPECT_EQ(bmp.GetPixelFormat(), native ? px8p : px24RGB);
      EXPECT_EQ(MaxDiff(bmp, ref.data()), 0);
    }
  }
}

TEST_F(GifTest, WrittenFilesReadBackInImageMagick) {
  const std::string base = dir / "base.png";
  // At most 180 colours are kept so that an 8-bit palette can hold them all; the exact comparison
  // for the opaque 8-bit case below depends on it.
  ASSERT_EQ(RunTool({"convert", "-size", "45x33", "plasma:fractal", "-seed", "5", "-colors", "180", "-type",
                     "TrueColor", base}),
            0);
  TPxBitmap src;
  TImageIO in(&src);
  in.LoadFromFile(base);
  ASSERT_FALSE(in.Aborting());
  struct Case {
    int bits;
    bool alpha;
  } cases[] = {{8, false}, {8, true}, {4, false}, {1, false}, {1, true}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.alpha ? " alpha" : ""));
    // Each case works on its own copy, so an alpha channel added for one never reaches the next,
    // and src stays as the reference for the exact comparison.
    auto img = TPxBitmap::CreateCopy(&src);
    if (c.alpha) {
      auto a = TPxBitmap::CreateAsAlphaChannel(45, 33, pxMemory);
      // Rows 0 to 9 become transparent. The other rows keep the value the channel was created
      // with, which the check at (3, 20) expects to be 255.
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 45; ++x) a->GetScanLine(y)[x] = 0;
      img->SetAlphaChannel(std::move(a));
    }
    TImageIO out(img.get());
    out.Params().BitsPerSample = c.bits;
    // The empty entry in the middle is there on purpose: the check after reading expects the two
    // others back, in order, and no trace of it.
    out.Params().GIF_Comments = {"made here", "", "second"};
    const std::string f = dir / "out.gif";
    out.SaveToFile(f);
    ASSERT_FALSE(out.Aborting()) << out.ErrorText();
    const auto ref = ImRGBA({f}, dir);
    ASSERT_EQ(ref.size(), size_t(45) * 33 * 4);
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting()) << rd.ErrorText();
    EXPECT_EQ(MaxDiff(back, ref.data()), 0);  // our reader agrees with ImageMagick on our file
    // The lower depths have to merge colours, so they are held only against ImageMagick's reading
    // of the written file and not against the source.
    if (c.bits == 8 && !c.alpha) {
      // 180 colours fit: every pixel survives exactly.
      int worst = 0;
      for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 45; ++x) {
          const TRGB a = src.GetPixels(x, y), b = back.GetPixels(x, y);
          worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
      EXPECT_EQ(worst, 0);
    }
    if (c.alpha) {
      EXPECT_EQ(back.GetAlpha(3, 3), 0);
      EXPECT_EQ(back.GetAlpha(3, 20), 255);
    }
    EXPECT_EQ(rd.Params().GIF_Comments, (std::vector<std::string>{"made here", "second"}));
    const auto bytes = ReadFile(f);
    // Byte 10 is the packed field of the logical screen descriptor. Its low three bits hold the
    // palette depth minus one: 8 bits give 7, 4 bits give 3, 1 bit gives 0, and 1 bit with
    // transparency gives 1, a table of four entries.
    EXPECT_EQ(bytes[10] & 7, c.bits == 1 && c.alpha ? 1 : c.bits - 1);  // 1 bit + transparency takes 2
  }
}

// Frames inserted, deleted and the loop header, checked with gifsicle.
TEST_F(GifTest, FrameEditingSeenByGifsicle) {
  if (!HaveTool("gifsicle")) PAV_SKIP_WITHOUT_TOOL() << "gifsicle is not installed";
  const std::string f = MakeAnimation();
  // Each call runs gifsicle again, so the text shows the file as it is at that moment; t has to be
  // refreshed after an edit.
  auto info = [&] { return ToolText({"gifsicle", "--info", f}, dir); };
  TPxBitmap frame;
  ASSERT_TRUE(frame.Allocate(8, 6, px24RGB));
  frame.Fill(0);
  TImageIO io(&frame);
  // The new right edge is 50 + 8 = 58, past the old width of 40. The bottom edge is 1 + 6 = 7 and
  // fits in 30, so the screen should become 58x30.
  io.Params().GIF_XPos = 50;  // outside the old screen: the header grows
  io.Params().GIF_YPos = 1;
  // An index equal to the current count of five means append. The call returns the new count.
  io.Params().SetGIF_ImageIndex(5);
  EXPECT_EQ(io.InsertToFileGIF(f), 6);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  std::string t = info();
  EXPECT_NE(t.find("6 images"), std::string::npos) << t;
  EXPECT_NE(t.find("logical screen 58x30"), std::string::npos) << t;
  EXPECT_NE(t.find("loop forever"), std::string::npos) << t;  // the file's own loop stays
  EXPECT_EQ(io.GIFImageCountOfFile(f), 6);

  // Insert before frame 2 (its graphic control extension), then delete it again.
  io.Params().GIF_XPos = 0;
  // With an index below the count, the new frame takes that index and the later frames move up by
  // one.
  io.Params().SetGIF_ImageIndex(2);
  EXPECT_EQ(io.InsertToFileGIF(f), 7);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  TPxBitmap got;
  TImageIO rd(&got);
  rd.Params().GIF_RAWLoad = true;
  rd.Params().SetGIF_ImageIndex(2);
  rd.LoadFromFileGIF(f);
  // The width tells the frames apart: 8 is the inserted one, 15 the circle frame that
  // MakeAnimation put at index 2.
  EXPECT_EQ(got.GetWidth(), 8);
  // With true as the last argument the frame at the index is removed, and the return value is the
  // number of frames left.
  EXPECT_EQ(GIFCountOrDeleteImage(f, 2, true), 6);
  t = info();
  EXPECT_NE(t.find("6 images"), std::string::npos) << t;
  // The same reader is used again with raw mode and index 2 still set, so only the file has
  // changed between the two loads.
  rd.LoadFromFileGIF(f);
  EXPECT_EQ(got.GetWidth(), 15);  // the old frame 2 is back at its place

  // Updating twice gives the same file, with one loop extension.
  ASSERT_TRUE(GIFUpdateHeaderAndLoop(f, 3, 0, 0));
  // The bytes after the first update are the reference. A second update that added another loop
  // extension instead of replacing the first would make the file longer and fail the comparison.
  const auto once = ReadFile(f);
  ASSERT_TRUE(GIFUpdateHeaderAndLoop(f, 3, 0, 0));
  EXPECT_EQ(ReadFile(f), once);
  t = info();
  EXPECT_NE(t.find("loop count 3"), std::string::npos) << t;

  // No insertion point: beyond the count, and 0 before a first frame without a control block.
  const auto before = ReadFile(f);
  // The file has six frames here, so 6 would be the last index accepted, as an append. With 9 the
  // call must report an error and leave the file's bytes alone.
  io.Params().SetGIF_ImageIndex(9);
  io.InsertToFileGIF(f);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFile(f), before);
}

// Frames appended at the end: nothing before them is rewritten (only the screen size and
// version change, in place, with or without a loop extension), ImageMagick reads every frame in
// order, the loop comes only when asked for, and a frame deleted between two appends stays
// deleted.
TEST_F(GifTest, AppendedFramesLeaveTheFileBeforeThemAsItWas) {
  const std::string f = dir / "grow.gif";
  TPxBitmap frame;
  ASSERT_TRUE(frame.Allocate(6, 4, px24RGB));
  TImageIO io(&frame);
  // Paints the whole frame in a red that identifies it. The bitmap stores blue, green, red, so
  // byte 2 of a pixel is the red one, and 20 * k + 10 still fits a byte for the largest k used: 12
  // gives 250.
  auto paint = [&](int k) {
    frame.Fill(0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) frame.GetScanLine(y)[3 * x + 2] = std::uint8_t(20 * k + 10);
    io.Params().BitsPerSample = 8;
    io.Params().SamplesPerPixel = 1;
  };
  // Builds the line identify prints for a frame's first pixel, newline included: frame 3 gives
  // "srgb(70,0,0)". The expected text for the whole file is these lines joined in frame order.
  auto red = [](int k) { return "srgb(" + std::to_string(20 * k + 10) + ",0,0)\n"; };
  paint(0);
  io.SaveToFile(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  std::string want = red(0);
  for (int k = 1; k < 12; ++k) {
    paint(k);
    // Before this step the file holds k frames, so index k appends and the count returned is k +
    // 1.
    io.Params().SetGIF_ImageIndex(k);
    const auto before = ReadFile(f);
    ASSERT_EQ(io.InsertToFileGIF(f), k + 1) << k;
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    want += red(k);
    if (k == 6) {  // from here on the file has a loop extension
      ASSERT_TRUE(GIFUpdateHeaderAndLoop(f, 7, 0, 0));
      // The loop extension has just been written into the file, so the comparison with the bytes
      // from before is skipped for this round. Later rounds take a new snapshot that includes it.
      continue;
    }
    const auto after = ReadFile(f);
    ASSERT_GT(after.size(), before.size());
    // The last byte of the old file is the trailer, which the new frame replaces, so it is left
    // out. Bytes 3 to 5 hold the version and 6 to 9 the screen size; those may change, everything
    // else must match.
    for (std::size_t i = 0; i + 1 < before.size(); ++i)
      if (i < 3 || i >= 10) ASSERT_EQ(after[i], before[i]) << "frame " << k << ", byte " << i;
  }
  EXPECT_EQ(ToolText({"identify", "-format", "%[pixel:p{0,0}]\n", f}, dir), want);
  if (HaveTool("gifsicle")) {
    const std::string t = ToolText({"gifsicle", "--info", f}, dir);
    EXPECT_NE(t.find("12 images"), std::string::npos) << t;
    EXPECT_NE(t.find("loop count 7"), std::string::npos) << t;
  }

  // Index 3 is removed from the twelve frames, which leaves eleven, so the append that follows
  // uses index 11.
  EXPECT_EQ(GIFCountOrDeleteImage(f, 3, true), 11);
  paint(12);
  io.Params().SetGIF_ImageIndex(11);
  ASSERT_EQ(io.InsertToFileGIF(f), 12);
  // The search can't hit the wrong line: the text starts with "srgb(", so "srgb(70,0,0)" is not
  // found inside the "srgb(170,0,0)" of frame 8.
  want.erase(want.find(red(3)), red(3).size());
  EXPECT_EQ(ToolText({"identify", "-format", "%[pixel:p{0,0}]\n", f}, dir), want + red(12));
}

TEST_F(GifTest, InsertAtZeroNeedsAControlExtension) {
  TPxBitmap img;
  ASSERT_TRUE(img.Allocate(4, 4, px24RGB));
  img.Fill(0);
  TProgressRec pr;
  bool abort = false;
  // The codec reports failure through this pointer, so the flag must outlive the calls and is put
  // back to false by hand before the next attempt.
  pr.Aborting = &abort;
  // A GIF87a-like file: one frame, no graphic control extension.
  std::vector<uint8_t> plain = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  TMemoryStream s;
  s.Write(plain.data(), int64_t(plain.size()));
  s.SetPosition(0);
  TPxIOParams p;
  p.SetGIF_ImageIndex(0);
  std::string err;
  // The refused insert returns the unchanged count of 1, sets the flag, gives a message and leaves
  // the stream's bytes as they were.
  EXPECT_EQ(GIFInsertImageStream(s, img, p, pr, &err), 1);
  EXPECT_TRUE(abort);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(s.Data(), plain);
  abort = false;
  s.SetPosition(0);
  // Appending works on the same bytes that refused index 0: with one frame, index 1 is the end of
  // the file and needs no control extension in front of an existing frame.
  p.SetGIF_ImageIndex(1);
  EXPECT_EQ(GIFInsertImageStream(s, img, p, pr, &err), 2);
  EXPECT_FALSE(abort);
  // The insert leaves the stream at some other position, so it is rewound before the frames are
  // counted. Index -1 with false counts without deleting.
  s.SetPosition(0);
  EXPECT_EQ(GIFCountOrDeleteImageStream(s, -1, false), 2);
}

TEST_F(GifTest, OutOfTableIndexesAreIgnored) {
  // Two-entry table; background index 9 and transparent index 7 name no colour.
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 9, 0, 10, 20, 30, 40, 50, 60,
                            0x21, 0xF9, 4, 1, 0, 0, 7, 0,
                            0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.LoadFromBuffer(g.data(), int64_t(g.size()), iofGIF);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  // Transparent index 7 is outside the two-entry table, so it must switch on neither the flag nor
  // an alpha channel. Background index 9 falls back to black instead of reading past the table.
  EXPECT_FALSE(io.Params().GIF_FlagTranspColor);
  EXPECT_FALSE(bmp.GetHasAlphaChannel());
  EXPECT_EQ(io.Params().GIF_Background, (TRGB{0, 0, 0}));
  EXPECT_EQ(bmp.GetWidth(), 2);
}

// Two 13 x 265 frames on a screen of 18759 x 14406: at the origin the canvas reaches only as far
// as the frames; placed at x = 65526 they would need the whole screen, which is refused.
TEST_F(GifTest, ScreenFarLargerThanItsFramesIsNotAllocated) {
  // Appends a 16-bit value with the low byte first, as GIF stores it: 18759 is 0x4947 and goes in
  // as 0x47, 0x49.
  auto le = [](std::vector<uint8_t>& g, int v) { g.push_back(uint8_t(v)), g.push_back(uint8_t(v >> 8)); };
  for (const int x : {0, 65526}) {
    SCOPED_TRACE(x);
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    le(g, 18759), le(g, 14406);
    g.insert(g.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    // Every pixel uses index 1, the white entry of the table written above, which is why white is
    // expected at (5, 100).
    const std::vector<uint8_t> pix(13 * 265, 1);
    for (int k = 0; k < 2; ++k) {
      g.push_back(0x2C);
      le(g, x), le(g, 0), le(g, 13), le(g, 265);
      g.push_back(0);
      // The height goes before the width in this call, unlike in the frame header just above. The
      // compressed data is appended to g.
      GIFLZWCompress(g, 265, 13, false, pix, 1);
    }
    g.push_back(0x3B);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    // Asking for the second frame forces composition over the first, so a canvas is needed; the
    // full screen would be about 270 million pixels.
    io.Params().SetGIF_ImageIndex(1);
    io.LoadFromBuffer(g.data(), int64_t(g.size()), iofGIF);
    if (x == 0) {
      ASSERT_FALSE(io.Aborting()) << io.ErrorText();
      EXPECT_EQ(bmp.GetWidth(), 13);
      EXPECT_EQ(bmp.GetHeight(), 265);
      EXPECT_EQ(bmp.GetPixels(5, 100), (TRGB{255, 255, 255}));
    } else {
      EXPECT_TRUE(io.Aborting());
      EXPECT_NE(io.ErrorText().find("far outside the logical screen"), std::string::npos) << io.ErrorText();
    }
  }
}

TEST_F(GifTest, HostileFilesFailCleanly) {
  const std::string f = MakeAnimation();
  const auto good = ReadFile(f);
  ASSERT_GT(good.size(), 100u);
  // The fixed seed gives the same damaged files on each run, so a failure can be repeated.
  std::mt19937 rng(15);
  std::vector<std::vector<uint8_t>> bad;
  // Prefixes of the good file in steps of 7 bytes. The first has length 0 and is skipped in the
  // loop below.
  for (size_t n = 0; n < good.size(); n += 7) bad.emplace_back(good.begin(), good.begin() + long(n));
  for (int i = 0; i < 300; ++i) {
    auto b = good;
    for (int k = 0; k < 4; ++k) b[rng() % b.size()] = uint8_t(rng());
    bad.push_back(b);
  }
  // Huge frame, zero-size frame, bogus code size.
  std::vector<uint8_t> huge = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 1, 1, 1,
                               0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  bad.push_back(huge);
  auto zero = huge;
  // Offsets in huge: 13 bytes of header and 6 of colour table put the 0x2C at 19, so the width is
  // at 24 and 25, the height at 26 and 27, and the LZW code size at 29.
  zero[24] = zero[25] = zero[26] = zero[27] = 0;
  bad.push_back(zero);
  auto code = huge;
  // The frame is made a plain 2 x 1 so that the code size is what has to be rejected: 14 is more
  // than the 12 bits a GIF code can have.
  code[24] = 2, code[25] = 0, code[26] = 1, code[27] = 0, code[29] = 14;
  bad.push_back(code);
  for (const auto& b : bad) {
    if (b.empty()) continue;
    // Index 0 reads the first frame, while index 3 has to get past or compose earlier ones, or
    // find that the file has too few.
    for (int index : {0, 3}) {
      TPxBitmap bmp;
      TImageIO io(&bmp);
      io.Params().SetGIF_ImageIndex(index);
      io.LoadFromBuffer(b.data(), int64_t(b.size()), iofGIF);
      // A damaged file may still be readable, so both outcomes are accepted; a failure has to come
      // with a message.
      if (io.Aborting()) EXPECT_FALSE(io.ErrorText().empty());
    }
    TMemoryStream s;
    s.Write(b.data(), int64_t(b.size()));
    s.SetPosition(0);
    const int n = GIFCountOrDeleteImageStream(s, -1, false);
    EXPECT_GE(n, 0);
    s.SetPosition(0);
    // The results of these two edits are not checked; they only have to return. Both use the same
    // stream, so the header update works on whatever the deletion left.
    GIFCountOrDeleteImageStream(s, 1, true);
    s.SetPosition(0);
    GIFUpdateHeaderAndLoopStream(s, 0, 10, 10);
  }
  // Three bytes end inside the signature, so there is no frame to count and the answer is 0.
  EXPECT_EQ(GIFCountOrDeleteImageStream(*std::make_unique<TPxMemStream>(huge.data(), 3), -1, false), 0);
}

}  // namespace gif_test
