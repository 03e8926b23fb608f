// The directory chain that the reader, the page writer, page deletion and the tag editor share:
// what is remembered of a file never outlives a change to it, and every user of a damaged chain
// counts the same pages. Pages are told apart by colour, read back by ImageMagick as well.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "imagecore/codecs/tiff/tests/tiff_test_util.h"
#include "imagecore/codecs/tiff/tiff_tag_editor.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

constexpr int kPages = 10;  // long enough for the chain to be remembered

int RedOf(int page) { return 20 * page + 5; }

// kPages pages of 6x4, page k filled with red RedOf(k).
std::string ColouredPages(const TempDir& dir) {
  std::vector<std::string> args = {"convert"};
  for (int k = 0; k < kPages; ++k) args.insert(args.end(), {"-size", "6x4", "xc:rgb(" + std::to_string(RedOf(k)) + ",0,0)"});
  args.insert(args.end(), {"-depth", "8", "-compress", "lzw", dir / "pages.tif"});
  EXPECT_EQ(RunTool(args), 0);
  return dir / "pages.tif";
}

int PagesOf(const std::string& path) {
  TPxWideFileStream f(path, fmOpenRead);
  return TIFFImageCount(f);
}

// Red of the first pixel of page k: ours and ImageMagick's (-1 when a reader fails).
std::pair<int, int> RedOfPage(const TempDir& dir, const std::string& path, int k) {
  Decoded d = DecodeTiff(path, k, false);
  const int ours = d.failed || d.bmp->IsEmpty() ? -1 : d.bmp->GetScanLine(0)[2];
  const std::string raw = dir / "page.rgb";
  const bool im = RunTool({"convert", path + "[" + std::to_string(k) + "]", "-depth", "8", "rgb:" + raw}) == 0;
  const auto b = im ? ReadFile(raw) : std::vector<uint8_t>{};
  return {ours, b.empty() ? -1 : b[0]};
}

void AppendPage(const std::string& path, int red) {
  TPxBitmap bmp;
  ASSERT_TRUE(bmp.Allocate(6, 4, px24RGB));
  bmp.Fill(0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) bmp.GetScanLine(y)[3 * x + 2] = std::uint8_t(red);
  TPxIOParams p;
  p.SetTIFF_ImageIndex(1 << 30);
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  std::string err;
  TPxWideFileStream f(path, fmOpenReadWrite);
  EXPECT_GT(WriteTiff(f, true, &bmp, p, pr, &err), 0) << err;
}

TEST(TiffChain, WhatIsRememberedFollowsEveryChangeToTheFile) {
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
  TempDir dir;
  const std::string path = ColouredPages(dir);
  ASSERT_EQ(PagesOf(path), kPages);
  EXPECT_EQ(RedOfPage(dir, path, 7), std::make_pair(RedOf(7), RedOf(7)));

  // Appended pages, one open after the other: each one is the file's new last page.
  AppendPage(path, 250);
  AppendPage(path, 240);
  ASSERT_EQ(PagesOf(path), kPages + 2);
  EXPECT_EQ(RedOfPage(dir, path, kPages), std::make_pair(250, 250));
  EXPECT_EQ(RedOfPage(dir, path, kPages + 1), std::make_pair(240, 240));

  // Pages deleted in place.
  {
    TPxWideFileStream f(path, fmOpenReadWrite);
    ASSERT_EQ(TIFFDeletePages(f, {0, 1}), kPages);
  }
  ASSERT_EQ(PagesOf(path), kPages);
  EXPECT_EQ(RedOfPage(dir, path, 0), std::make_pair(RedOf(2), RedOf(2)));
  EXPECT_EQ(RedOfPage(dir, path, kPages - 1), std::make_pair(240, 240));

  // Pages reordered by the tag editor into the same file: same size, other directories, and
  // the clock put back, so that nothing but the editor itself can tell what it changed.
  auto reorder = [&] {
    TPxTIFFHandler h;
    ASSERT_TRUE(h.ReadFile(path));
    ASSERT_EQ(h.GetPagesCount(), kPages);
    h.ExchangePage(0, kPages - 1);
    h.WriteFile(path);
  };
  reorder();
  reorder();  // the editor's own layout now
  ASSERT_EQ(PagesOf(path), kPages);
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  reorder();
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_EQ(PagesOf(path), kPages);
  EXPECT_EQ(RedOfPage(dir, path, 0), std::make_pair(240, 240));
  EXPECT_EQ(RedOfPage(dir, path, kPages - 1), std::make_pair(RedOf(2), RedOf(2)));
}

TEST(TiffChain, EveryUserOfADamagedChainCountsTheSamePages) {
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
  TempDir dir;
  const auto good = ReadFile(ColouredPages(dir));
  auto le16 = [](const std::vector<uint8_t>& f, std::size_t p) { return f[p] | f[p + 1] << 8; };
  auto le32 = [](const std::vector<uint8_t>& f, std::size_t p) {
    return f[p] | f[p + 1] << 8 | f[p + 2] << 16 | std::uint32_t(f[p + 3]) << 24;
  };
  std::vector<std::uint32_t> ifd;
  for (std::uint32_t o = le32(good, 4); o && ifd.size() < 20; o = le32(good, o + 2 + 12 * le16(good, o))) ifd.push_back(o);
  ASSERT_EQ(ifd.size(), std::size_t(kPages));
  auto linkOf = [&](int page) { return ifd[page] + 2 + 12 * le16(good, ifd[page]); };
  auto set32 = [](std::vector<uint8_t>& f, std::size_t p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) f[p + k] = std::uint8_t(v >> (8 * k));
  };

  struct Case {
    const char* name;
    int page;            // whose next pointer is bent
    std::uint32_t to;    // 0: the directory after it is emptied instead
    int pages;           // what every reader must count
  };
  const Case cases[] = {
      {"cycle back to the start", kPages - 1, ifd[0], kPages},
      {"cycle to itself", 8, ifd[8], 9},
      {"into the header", 8, 4, 9},
      {"past the end", 8, std::uint32_t(good.size() + 100), 9},
      {"a directory without entries", 8, 0, 9},
  };
  for (const Case& k : cases) {
    auto bytes = good;
    if (k.to) set32(bytes, linkOf(k.page), k.to);
    else bytes[ifd[k.page + 1]] = bytes[ifd[k.page + 1] + 1] = 0;
    const std::string path = dir / "bent.tif";
    WriteFile(path, bytes);

    EXPECT_EQ(PagesOf(path), k.pages) << k.name;
    TPxTIFFHandler h;
    ASSERT_TRUE(h.ReadFile(path)) << k.name;
    EXPECT_EQ(h.GetPagesCount(), k.pages) << k.name;
    // The last page counted is there; deletion keeps the rest of that chain.
    EXPECT_EQ(RedOfPage(dir, path, k.pages - 1).first, RedOf(k.pages - 1)) << k.name;
    {
      TPxWideFileStream f(path, fmOpenReadWrite);
      EXPECT_EQ(TIFFDeletePages(f, {0}), k.pages - 1) << k.name;
    }
    // An appended page follows the last page counted, and ImageMagick finds it there too.
    AppendPage(path, 250);
    EXPECT_EQ(PagesOf(path), k.pages) << k.name;
    EXPECT_EQ(RedOfPage(dir, path, k.pages - 1), std::make_pair(250, 250)) << k.name;
  }
}

}  // namespace
}  // namespace pav
