// A format that exists only as a descriptor: its registry row, its extension and the hub's load,
// save and parameter read all come from that one record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "imagecore/container/file_stream.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"

namespace pav {
namespace {

constexpr int iofToy = kPxFormatIdCount + 100;  // an id no format of this build takes

// "TOY!", width and height (16 bits each), then px24RGB rows.
void toyRead(TPxReadContext& ctx) {
  std::uint8_t h[8];
  if (ctx.Stream.Read(h, 8) != 8 || std::memcmp(h, "TOY!", 4) != 0) return ctx.Fail("no toy header");
  const int w = h[4] | h[5] << 8, ht = h[6] | h[7] << 8;
  ctx.Params.Width = w, ctx.Params.Height = ht;
  ctx.PageCount = 1;
  if (ctx.Preview) return;
  ctx.Bitmap->Allocate(w, ht, px24RGB);
  for (int y = 0; y < ht; ++y)
    if (ctx.Stream.Read(ctx.Bitmap->GetScanLine(y), 3 * w) != 3 * w) return ctx.Fail("the toy rows end early");
}
void toyWrite(TPxWriteContext& ctx) {
  const int w = ctx.Bitmap.GetWidth(), ht = ctx.Bitmap.GetHeight();
  const std::uint8_t h[8] = {'T', 'O', 'Y', '!', std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(ht),
                             std::uint8_t(ht >> 8)};
  ctx.Stream.Write(h, 8);
  for (int y = 0; y < ht; ++y) ctx.Stream.Write(ctx.Bitmap.GetScanLine(y), 3 * w);
}

bool toyTry(TStream& s) {
  char h[4];
  return s.Read(h, 4) == 4 && std::memcmp(h, "TOY!", 4) == 0;
}

class FormatDescriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pavfmtXXXXXX";
    dir = mkdtemp(tmpl);
    // The writer only knows px24RGB: the save framing converts for it.
    PxRegisterFormat({.Id = iofToy, .FullName = "Toy Bitmap", .Extensions = "TOY;TOYS",
                      .Codec = {.Read = toyRead, .Write = toyWrite, .Try = toyTry}, .Probe = {.Rank = 450},
                      .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.To24Bit = true}});
    RegistryAddBuiltInFormats();
  }
  void TearDown() override {
    // Back to the formats of the build alone.
    ImageIOFinalization();
    ImageIOInitialization();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(FormatDescriptor, RowExtensionsAndHubFollowTheDescriptor) {
  const auto* row = RegistryFindFormatByExt(".Toys");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FileType, iofToy);
  EXPECT_EQ(row->FullName, "Toy Bitmap");
  EXPECT_NE(row->ReadFunction, nullptr);
  EXPECT_NE(row->WriteFunction, nullptr);
  EXPECT_NE(RegistryExtensionsFilter(false, true, false).find("*.toy;*.toys"), std::string::npos);

  // A px8g image: the save framing converts it for the writer; the load framing sets the default DPI.
  TPxBitmap grey(5, 2, px8g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) grey.GetScanLine(y)[x] = static_cast<std::uint8_t>(40 * y + 7 * x);
  TImageIO out(&grey);
  const std::string file = dir + "/a.toys";
  out.SaveToFile(file);
  ASSERT_FALSE(out.Aborting()) << out.ErrorText();
  EXPECT_EQ(std::filesystem::file_size(file), 8u + 5 * 2 * 3);

  TPxBitmap back;
  TImageIO in(&back);
  in.LoadFromFile(file);
  ASSERT_FALSE(in.Aborting()) << in.ErrorText();
  ASSERT_EQ(back.GetWidth(), 5);
  ASSERT_EQ(back.GetPixelFormat(), px24RGB);
  EXPECT_EQ(back.GetScanLine(1)[3 * 4], 40 + 28);
  EXPECT_EQ(in.Params().FileType, iofToy);
  EXPECT_EQ(in.Params().DpiX(), GlobalSettingsInstance().DefaultDPIX);

  in.ParamsFromFileFormat(file, iofToy);
  EXPECT_EQ(in.Params().Width, 5);
  EXPECT_EQ(in.Params().Height, 2);
}

// Content detection asks the descriptor's probe at its rank: a toy file under a name no
// registry row claims is found by its bytes; the formats before it keep their place.
TEST_F(FormatDescriptor, ContentDetectionAsksTheDescriptorsProbe) {
  TPxBitmap rgb(3, 3, px24RGB);
  TImageIO out(&rgb);
  const std::string file = dir + "/a.toy", unnamed = dir + "/a.data";
  out.SaveToFile(file);
  ASSERT_FALSE(out.Aborting()) << out.ErrorText();
  std::filesystem::copy_file(file, unnamed);
  EXPECT_EQ(DetectFormatOfFile(unnamed, false), iofToy);
  EXPECT_EQ(DetectFormatOfFile(file, true), iofToy);
  out.SaveToFile(dir + "/b.png");
  ASSERT_FALSE(out.Aborting()) << out.ErrorText();
  std::filesystem::copy_file(dir + "/b.png", dir + "/b.data");
  EXPECT_EQ(DetectFormatOfFile(dir + "/b.data", false), iofPNG);
}

TEST_F(FormatDescriptor, ReaderFailureReachesTheErrorText) {
  const std::string file = dir + "/cut.toy";
  {
    TPxWideFileStream f(file, fmCreate);
    const std::uint8_t h[10] = {'T', 'O', 'Y', '!', 9, 0, 9, 0, 1, 2};
    f.Write(h, sizeof h);
  }
  TPxBitmap b;
  TImageIO io(&b);
  io.LoadFromFile(file);
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.ErrorText().find("the toy rows end early"), std::string::npos) << io.ErrorText();
  EXPECT_TRUE(b.IsEmpty()) << "nothing half-read is left";
}

}  // namespace
}  // namespace pav
