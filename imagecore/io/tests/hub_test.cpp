/*
 * Drives TImageIO through requests it cannot serve and checks how each one ends: abort flag, error
 * text, finish notification, exception or plain silence. The fixture gives each test a new
 * directory, bitmap and TImageIO, and counts OnFinishWork calls in finished. That counter
 * separates the paths: a refused or missing file notifies once, while an id without a row or an
 * empty buffer does not notify. The abort flag stays set after a failure, so tests that reuse io
 * clear it where a stale value would mislead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "imagecore/container/file_stream.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/registry.h"

namespace pav {
namespace {

class Hub : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template must be a writable array
    // and not a literal.
    char tmpl[] = "/tmp/pavioXXXXXX";
    dir = mkdtemp(tmpl);
    io.OnFinishWork = [this](TImageIO*) { ++finished; };
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const std::string& n) { return dir + "/" + n; }

  std::string dir;
  // Must stay declared before io, which takes its address on construction; members are destroyed
  // in reverse order, so the bitmap also outlives io.
  TPxBitmap bmp{4, 3, px24RGB};
  TImageIO io{&bmp};
  int finished = 0;
};

TEST_F(Hub, RefusalsFailClearlyAndStillNotify) {
  struct Case {
    std::string name;
    const char* reason;
  };
  const Case cases[] = {
      {"", "no file name"},
      {"x.abc", "unknown file extension \".abc\""},
      {"http://example.com/a.png", "network sources are not read"},
      {"ftp://example.com/a.bmp", "network sources are not read"},
      {"clip.avi", "video files"},
      {"clip.wmv", "video files"},
      {"a.pxv", "Vectorial objects reading is not available"},
  };
  for (const auto& c : cases) {
    // The abort flag is left over from the previous case, so this count and the reason text are
    // what tie a result to its own case.
    finished = 0;
    io.LoadFromFile(c.name);
    EXPECT_TRUE(io.Aborting()) << c.name;
    EXPECT_EQ(finished, 1) << c.name;
    EXPECT_NE(io.ErrorText().find(c.reason), std::string::npos) << c.name << ": " << io.ErrorText();
  }
}

TEST_F(Hub, LoadFromFileFormatWithoutRowDoesNothing) {
  for (int id : {0, 15, 22, 23}) {
    // Cleared on each pass, so that a true flag afterwards could come only from this call.
    io.SetAborting(false);
    io.LoadFromFileFormat(path("a.bmp"), id);
    EXPECT_FALSE(io.Aborting()) << id;
  }
  EXPECT_EQ(finished, 0);
}

TEST_F(Hub, SavesWithoutWriterCreateNoFile) {
  for (const char* n : {"out.xif", "out.pix", "out.pxv", "out.lyr", "out.all", "out.cur", "out.abc"}) {
    io.SaveToFile(path(n));
    EXPECT_TRUE(io.Aborting()) << n;
    EXPECT_FALSE(io.ErrorText().empty()) << n;
    EXPECT_FALSE(std::filesystem::exists(path(n))) << n;
  }
  // An existing file stays untouched when the save fails.
  { std::ofstream(path("keep.xif")) << "old"; }
  // The writing stream was closed by its own block, so "old" is on disk before the save starts.
  io.SaveToFile(path("keep.xif"));
  EXPECT_TRUE(io.Aborting());
  std::ifstream f(path("keep.xif"));
  std::string s;
  f >> s;
  EXPECT_EQ(s, "old");
  // The one entry is keep.xif, so the failed saves above left nothing behind either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left
}

TEST_F(Hub, ParamsFromMissingFileDoesNotRaise) {
  // A stale type is set first, so that the 0 below shows it was reset.
  io.Params().FileType = iofBMP;
  EXPECT_NO_THROW(io.ParamsFromFile(path("missing.bmp")));
  EXPECT_EQ(io.Params().FileType, 0);
  EXPECT_EQ(io.Params().FileName, path("missing.bmp"));
  EXPECT_EQ(DetectFormatOfFile(path("missing.bmp"), false), 0);
  EXPECT_EQ(DetectFormatOfFile("", true), 0);
}

TEST_F(Hub, EmptyBufferAborts) {
  // Two ways to be empty are tried: no pointer with a size of 10, then a valid pointer with size
  // 0.
  io.LoadFromBuffer(nullptr, 10, 0);
  EXPECT_TRUE(io.Aborting());
  std::uint8_t b = 0;
  io.SetAborting(false);
  io.LoadFromBuffer(&b, 0, iofBMP);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(finished, 0);
}

TEST_F(Hub, MissingFileRaisesAfterNotification) {
  // Unlike the refusals, a file that cannot be opened throws, and the count shows that the
  // notification has run by the time the caller catches it.
  EXPECT_THROW(io.LoadFromFile(path("missing.bmp")), EFOpenError);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace pav
