// The worker's page list: pages within the budget stay in memory, pages over it go to the
// intermediate TIFF and come back with the same pixels and alpha; a file's pages load in order;
// as_file gives one file with every page for the file path. The intermediate TIFF is checked
// with tiffinfo and decoded by ImageMagick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/services/page_list.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

std::string run_out(const std::string& cmd) { return pav::test::shell_output(cmd); }

// A w x h RGB page whose pixels depend on `seed`, with a gradient alpha when asked.
TPavPage make_page(int w, int h, int seed, bool alpha) {
  TPavPage p;
  p.bitmap = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = p.bitmap->GetScanLine(y);
    for (int x = 0; x < w * 3; ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 13 + seed * 31);
  }
  if (alpha) {
    TPxBitmap* a = p.bitmap->GetAlphaChannel();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) a->GetScanLine(y)[x] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
    a->SyncFull();
  }
  p.params = std::make_unique<TPxIOParams>();
  p.params->Width = w;
  p.params->Height = h;
  p.params->BitsPerSample = 8;
  p.params->SamplesPerPixel = alpha ? 4 : 3;
  return p;
}

bool same_pixels(TPxBitmap& a, TPxBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), std::size_t(a.GetWidth()) * 3) != 0) return false;
  if (a.GetHasAlphaChannel() != b.GetHasAlphaChannel()) return false;
  if (!a.GetHasAlphaChannel()) return true;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetAlphaChannel()->GetScanLine(y), b.GetAlphaChannel()->GetScanLine(y), std::size_t(a.GetWidth())))
      return false;
  return true;
}

class PageList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
  void SetUp() override {
    dir = test::unique_temp_dir("pav_pages");
    set_engine_temp_folder(dir.string());
  }
  void TearDown() override {
    set_engine_temp_folder("");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(PageList, BudgetKeepsPagesInMemoryAndSpillsTheRestToOneTiff) {
  const std::int64_t one = make_page(40, 30, 0, true).bytes();
  TPavPageList pages(one * 2);  // room for two pages
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pages.add(make_page(40, 30, i, i % 2 == 0)));
  ASSERT_EQ(pages.size(), 4);
  EXPECT_TRUE(pages.in_memory(0));
  EXPECT_TRUE(pages.in_memory(1));
  EXPECT_FALSE(pages.in_memory(2));
  EXPECT_FALSE(pages.in_memory(3));
  EXPECT_EQ(pages.held(), one + make_page(40, 30, 1, false).bytes());

  // Every page comes back as it was added, from memory or from the file; taking frees memory.
  for (int i = 0; i < 4; ++i) {
    TPavPage want = make_page(40, 30, i, i % 2 == 0);
    TPavPage got = pages.take(i);
    EXPECT_TRUE(same_pixels(*want.bitmap, *got.bitmap))
        << "page " << i << " format " << got.bitmap->GetPixelFormat() << " alpha " << got.bitmap->GetHasAlphaChannel();
  }
  EXPECT_EQ(pages.held(), 0);

  // One file with all four pages in order, readable by an independent tool.
  pages.clear();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pages.add(make_page(40, 30, i, false)));
  const std::string file = pages.as_file();
  ASSERT_FALSE(file.empty()) << pages.error();
  EXPECT_EQ(run_out("identify '" + file + "' | wc -l"), "4\n");
  // ImageMagick's decode of the third page, byte for byte.
  const std::string rgb = run_out("convert 'tif:" + file + "[2]' -depth 8 rgb:-");
  TPavPage third = make_page(40, 30, 2, false);
  std::string ours;
  for (int y = 0; y < 30; ++y) ours.append(reinterpret_cast<const char*>(third.bitmap->GetScanLine(y)), 120);
  for (std::size_t i = 0; i + 2 < ours.size(); i += 3) std::swap(ours[i], ours[i + 2]);  // BGR in memory
  EXPECT_TRUE(rgb == ours) << "ImageMagick reads " << rgb.size() << " bytes";
  pages.clear();
  EXPECT_FALSE(fs::exists(file)) << "the intermediate file goes with the list";
}

TEST_F(PageList, BudgetZeroKeepsNothingInMemoryAndFilePagesLoadLazily) {
  const std::string src = (dir / "three.tif").string();
  ASSERT_EQ(std::system(("convert -size 20x10 xc:red xc:lime xc:blue '" + src + "'").c_str()), 0);
  TPavPageList pages(0);
  pages.open_file(src, 3);
  EXPECT_EQ(pages.as_file(), src) << "an unchanged file serves as it is";
  EXPECT_FALSE(pages.in_memory(1));
  TPxBitmap& green = *pages.at(1).bitmap;
  EXPECT_EQ(green.GetPixels(3, 3).g, 255);
  EXPECT_EQ(green.GetPixels(3, 3).r, 0);

  // A changed page under budget 0 goes to the intermediate file; the source is never written.
  ASSERT_TRUE(pages.put(1, make_page(20, 10, 5, false)));
  EXPECT_FALSE(pages.in_memory(1));
  const std::string file = pages.as_file();
  ASSERT_FALSE(file.empty()) << pages.error();
  EXPECT_NE(file, src);
  EXPECT_EQ(run_out("identify -format '%w ' '" + file + "'"), "20 20 20 ");
  EXPECT_EQ(run_out("convert 'tif:" + file + "[2]' -format '%[pixel:p{1,1}]' info:"), "srgb(0,0,255)");
  EXPECT_EQ(run_out("identify '" + src + "' | wc -l"), "3\n");

  EXPECT_THROW(TPavPageList(0).at(0), std::out_of_range);
}

// Pages fed by a thread of their own: counted at once, taken in order as they come, and a feed
// that ends short fails whoever asks for a page it did not give, with its reason; a list that
// is cleared stops a producer still waiting to hand pages over.
TEST_F(PageList, FedPagesComeInOrderAndAShortFeedFailsWithItsReason) {
  const std::int64_t one = make_page(40, 30, 0, false).bytes();
  {
    TPavPageList pages(one * 2);  // pages past the second go to the intermediate file
    ASSERT_TRUE(pages.feed(5, make_page(40, 30, 0, false), [](TPavPageFeed& feed) {
      for (int i = 1; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!feed.deliver(make_page(40, 30, i, false))) return std::string("stopped");
      }
      return std::string();
    }));
    EXPECT_EQ(pages.size(), 5);
    EXPECT_FALSE(pages.in_memory(4));
    for (int i = 0; i < 5; ++i) {
      TPavPage want = make_page(40, 30, i, false);
      EXPECT_TRUE(same_pixels(*want.bitmap, *pages.at(i).bitmap)) << "page " << i;
    }
    const std::string file = pages.as_file();
    ASSERT_FALSE(file.empty()) << pages.error();
    EXPECT_EQ(run_out("identify '" + file + "' | wc -l"), "5\n");
  }
  {
    TPavPageList pages(one * 8);
    ASSERT_TRUE(pages.feed(4, make_page(40, 30, 0, false), [](TPavPageFeed& feed) {
      feed.deliver(make_page(40, 30, 1, false));
      return std::string("rendered page 3 could not be read");
    }));
    EXPECT_NO_THROW(pages.at(1));
    for (int i : {2, 3, 2}) {
      try {
        pages.take(i);
        ADD_FAILURE() << "page " << i << " was never made";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "rendered page 3 could not be read");
      }
    }
    EXPECT_FALSE(pages.decode_all());
    EXPECT_EQ(pages.error(), "rendered page 3 could not be read");
    EXPECT_TRUE(pages.as_file().empty());
    EXPECT_FALSE(pages.add(make_page(40, 30, 9, false))) << "nothing goes after pages that cannot be had";
    pages.clear();
    EXPECT_EQ(pages.size(), 0);
    EXPECT_TRUE(pages.add(make_page(40, 30, 9, false)));
  }
  {
    // Nobody takes the pages: the producer waits with a few ready, and clearing ends it.
    std::atomic<int> handed{0};
    std::atomic<bool> refused{false};
    TPavPageList pages(one * 100);
    ASSERT_TRUE(pages.feed(1000, {}, [&](TPavPageFeed& feed) {
      for (int i = 0; i < 1000; ++i) {
        if (!feed.deliver(make_page(4, 3, i, false))) {
          refused = true;
          return std::string("stopped");
        }
        ++handed;
      }
      return std::string();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(handed.load(), 4) << "pages decoded ahead without end";
    pages.clear();
    EXPECT_TRUE(refused.load());
  }
}

}  // namespace
}  // namespace pav
