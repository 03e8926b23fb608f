// The action runner on real files: pages chosen and logged, failing lines, run-ending errors,
// side pages, the parameters of the pages handed on and the job's page counter. Each case runs
// with pages in memory and with a budget of 0 (every page in the list's TIFF).
#include "engine/actions/pav_edit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// Runs TPavEdit on small files made with ImageMagick and checks the log text, the outcome, the
// resulting pages and the page counter. A test writes its action lines with list and calls run,
// which opens the source into pages, edits them and leaves the name of the resulting file in out.
// In most tests a stub stands in for mirror and notes the page numbers it is given in seen.
// settings serves as both the file's and the job's settings, except in the threaded test, where
// each worker has its own copy and only the counter is shared.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
// Single quotes keep the shell from reading spaces or special characters in the path; the path
// itself must not contain one.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The parameter is the memory budget of the page list, so each test body runs once for each value
// given at the end.
class Runner : public ::testing::TestWithParam<std::int64_t> {
 protected:
  // The sources are made once and shared by all tests, which must therefore not change them.
  // three.tif has one page per colour, and alpha.png is transparent but for a red pixel at (1, 1).
  static void SetUpTestSuite() {
    PxInitialize();
    dir = test::unique_temp_dir("pav_edit");
    ASSERT_EQ(sh("convert -size 6x4 xc:red xc:lime xc:blue -depth 8 " + q(dir / "three.tif")), 0);
    ASSERT_EQ(sh("convert -size 5x3 gradient:red-blue -depth 8 " + q(dir / "one.png")), 0);
    ASSERT_EQ(sh("convert -size 4x4 xc:none -fill red -draw 'point 1,1' " + q(dir / "alpha.png")), 0);
  }
  void SetUp() override {
    settings.SetDefault();
    edit.pSettings = &settings;
    edit.job_settings = &settings;
    edit.routines = &routines;
    // Names of parameterised tests hold a slash, as in Name/InMemory, which would be taken for a
    // directory. With the suffix kept, the two budgets also get separate action files.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    edit.act_file = (dir / (name + ".act")).string();
    edit.pages = &pages;
    pages.set_budget(GetParam());
    // The stub reports success with 0 and leaves the pixels alone, so a test can tell which pages
    // were handled and under which numbers.
    routines["edit_mirror"] = [this](TActionContext& c, TActionCall&) {
      seen.push_back(c.page_number);
      return 0;
    };
  }
  void list(const std::vector<std::string>& lines) {
    platform::write_text_file(edit.act_file, lines, platform::TextEncoding::Utf16LE);
  }
  // Runs the list on the pages of `source`; `out` names one TIFF holding the pages afterwards.
  TOutcome run(const fs::path& source, std::string& log) {
    edit.file_name = source.string();
    open(pages, source);
    bool simple = false;
    const TOutcome r = edit.Edit(log, "Done", "Fail", "Skipped", "Page", simple).outcome;
    // Within the budget the edited pages stay in memory; budget 0 keeps them in a file.
    if (edit.edited)
      for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(pages.in_memory(i), GetParam() > 0) << i;
    // Asks for one file whether or not the pages are in memory, so the checks with ImageMagick
    // tools work for both budgets.
    out = pages.as_file();
    return r;
  }
  // The header is read first because open_file needs the page count.
  static void open(TPavPageList& list, const fs::path& source) {
    const TPavHeader h = read_header(source.string());
    list.open_file(source.string(), h.pages, TPavLoadOptions{true, true, false, true});
  }
  static int count_pages(const std::string& file) {
    TImageIO io;
    return io.TIFFImageCountOfFile(file);
  }
  // Pixels of two images by ImageMagick.
  static bool same_pixels(const std::string& a, const std::string& b) {
    // The shell test succeeds only if compare prints exactly 0 differing pixels; an error message
    // counts as a difference too.
    return sh("test \"$(compare -metric AE '" + a + "' '" + b + "' null: 2>&1)\" = 0") == 0;
  }
  // Static because SetUpTestSuite fills it before any fixture object exists.
  static inline fs::path dir;
  TMainSettings settings;
  TPavEdit edit;
  TPavPageList pages;
  std::string out;
  TActionRoutineSet routines;
  std::vector<int> seen;
};

TEST_P(Runner, CommentsSkippedPagesLimitedAndLogged) {
  // Only the last line is an action: the comment, the empty line, the blanks and the line after //
  // leave nothing in the log.
  list({"# note", "", "   ", "//resize(10;10;2;0;0;1)", "jpeg_repair(80)"});
  settings.pages_limit = 2;
  std::string log;
  EXPECT_EQ(run(dir / "three.tif", log), TOutcome::Ok);
  EXPECT_EQ(log, "     Page 1:\r\n     JPEG Artifacts Remove...Done\r\n     Page 2:\r\n     JPEG Artifacts Remove...Done\r\n");
  // The limit of 2 drops the third page from the result as well as from the log.
  ASSERT_EQ(count_pages(out), 2);
  for (int i : {0, 1})
    EXPECT_TRUE(same_pixels((dir / "three.tif").string() + "[" + std::to_string(i) + "]",
                            out + "[" + std::to_string(i) + "]"));

  // A single page logs no page header.
  log.clear();
  EXPECT_EQ(run(dir / "one.png", log), TOutcome::Ok);
  EXPECT_EQ(log, "     JPEG Artifacts Remove...Done\r\n");
  EXPECT_TRUE(same_pixels((dir / "one.png").string(), out));
}

TEST_P(Runner, OnlySelectedPagesGetTheActions) {
  // The choice of pages limits the actions, not the output: pages 1 and 3 get a header without an
  // action below it and are still kept.
  list({"mirror(1)"});
  settings.multipage_actions = 1;
  settings.actions_pages = "2";
  std::string log;
  EXPECT_EQ(run(dir / "three.tif", log), TOutcome::Ok);
  EXPECT_EQ(log, "     Page 1:\r\n     Page 2:\r\n     Mirror...Done\r\n     Page 3:\r\n");
  // The routine sees the page's place in the source, 2, although it is the first page to be worked
  // on.
  EXPECT_EQ(seen, (std::vector<int>{2}));
  EXPECT_EQ(count_pages(out), 3);
}

TEST_P(Runner, FailingLinesAreLoggedAndTheRunGoesOn) {
  // Each line but the last fails in its own way: unknown name, too many arguments, a space that
  // becomes part of the name, an empty argument list, and a routine missing from the set. One
  // failure makes the whole outcome Failed, yet mirror still runs.
  list({"frobnicate(2)", "exposure(1;2)", "resize (1;1)", "CHANGE_TO()", "bc(1;2)", "mirror(1)"});
  std::string log;
  EXPECT_EQ(run(dir / "one.png", log), TOutcome::Failed);
  EXPECT_EQ(log,
            "     frobnicate...Fail\r\n     exposure...Fail (exposure takes 1 argument, not 2)\r\n     resize ...Fail\r\n"
            "     null...Fail\r\n"
            "     Brightness/Contrast...Fail (edit_bc is not part of this build)\r\n     Mirror...Done\r\n");
  EXPECT_EQ(count_pages(out), 1);
}

TEST_P(Runner, RunEndingErrorLeavesNoWorkFileAndGivesBackPageNumbers) {
  // Too many arguments merely fail a line, but here the second one is missing and reads as an
  // empty text, which ends the run with an exception.
  list({"mirror(1)", "bc(5)"});
  settings.page_counter = 7;
  settings.multipage_option = 2;  // numbering runs through the job
  std::string log;
  try {
    run(dir / "three.tif", log);
    ADD_FAILURE() << "no run-ending error";
  } catch (const TActionRunError& e) {
    EXPECT_STREQ(e.what(), "bc(5): argument 2 (\"\") is not a whole number");
  }
  // The log stays empty although mirror stands before the faulty line, so nothing of the broken
  // run is handed on.
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(edit.edited);
  EXPECT_EQ(pages.as_file(), (dir / "three.tif").string());  // the source's pages, untouched
  // Numbers taken during the failed run are given back, or the next attempt would start beyond 8.
  EXPECT_EQ(settings.page_counter, 7);
  // The next attempt numbers its pages from the same start.
  list({"mirror(1)"});
  // Drops whatever the first attempt recorded, so that only the second is compared below.
  seen.clear();
  EXPECT_EQ(run(dir / "three.tif", log), TOutcome::Ok);
  EXPECT_EQ(seen, (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(settings.page_counter, 10);
}

TEST_P(Runner, AlphaSourceIsFlattenedFirstWithoutALogLine) {
  std::vector<std::string> calls;
  // Replaces the flattening routine and keeps its three colour arguments as text, which shows both
  // that it was called and with what background.
  routines["edit_transparency"] = [&](TActionContext&, TActionCall& c) {
    calls.push_back(std::to_string(c.i(0)) + ";" + std::to_string(c.i(1)) + ";" + std::to_string(c.i(2)));
    return 0;
  };
  list({"mirror(1)"});
  std::string log;
  EXPECT_EQ(run(dir / "alpha.png", log), TOutcome::Ok);
  EXPECT_EQ(log, "     Mirror...Done\r\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"255;255;255"}));

  // The job's own colour, and without an action list the transparency line alone.
  calls.clear();
  // With no action file the flattening must still happen, now with the colour from the settings.
  edit.act_file.clear();
  settings.show_transp = true;
  settings.transp_red = 1, settings.transp_green = 2, settings.transp_blue = 3;
  log.clear();
  EXPECT_EQ(run(dir / "alpha.png", log), TOutcome::Ok);
  EXPECT_EQ(log, "");
  EXPECT_EQ(calls, (std::vector<std::string>{"1;2;3"}));
}

TEST_P(Runner, TransparencyBlendsOntoTheBackgroundAndKeepsTheAlpha) {
  edit.routines = nullptr;  // this build's own routines
  list({"jpeg_repair(80)"});
  std::string log;
  EXPECT_EQ(run(dir / "alpha.png", log), TOutcome::Ok);
  // A transparent pixel turns white under its alpha of 0; the opaque red one stays red.
  const std::string fx = "'%[fx:round(255*p{0,0}.g)] %[fx:round(255*p{1,1}.g)] %[fx:round(255*p{1,1}.r)]'";
  EXPECT_EQ(sh("test \"$(convert " + q(out) + " -alpha off -format " + fx + " info:)\" = '255 0 255'"), 0);
  EXPECT_EQ(sh("test \"$(convert " + q(out) + " -format '%[fx:p{0,0}.a] %[fx:p{1,1}.a]' info:)\" = '0 1'"), 0);
}

TEST_P(Runner, SidePagesReplaceThePageOnlyAsTheLastLine) {
  // The stub hands over two pages, 1 and 2 pixels wide, so their widths prove both their number
  // and their order.
  routines["edit_split"] = [](TActionContext& c, TActionCall& call) {
    for (int i = 1; i <= 2; ++i) {
      TPxBitmap tile(i, 2, px24RGB);
      call.pages_out->push_back(make_edit_page(tile, c.params));
    }
    return 0;
  };
  list({"split(1;2)"});
  std::string log;
  EXPECT_EQ(run(dir / "one.png", log), TOutcome::Ok);
  ASSERT_EQ(count_pages(out), 2);
  EXPECT_EQ(sh("test \"$(identify -format '%w,' " + q(out) + ")\" = 1,2,"), 0);

  // With a line after split the two tiles are dropped, and the result is the single page as it
  // was.
  list({"split(1;2)", "mirror(1)"});
  EXPECT_EQ(run(dir / "one.png", log), TOutcome::Ok);
  ASSERT_EQ(count_pages(out), 1);
  EXPECT_TRUE(same_pixels((dir / "one.png").string(), out));
}

TEST_P(Runner, WorkPagesFromTwentyThousandPixelsAreLzw) {
  list({"jpeg_repair(1)"});
  for (const auto& [size, scheme] : std::vector<std::pair<std::string, std::string>>{
           {"20000x10", "LZW"}, {"10x20000", "LZW"}, {"19999x10", "None"}}) {
    // ImageMagick's policy refuses sides this long: the source is written here.
    const fs::path src = dir / ("wide" + size + ".bmp");
    // stoi stops at the x, so 20000x10 gives 20000 directly, and the height is read from behind
    // the x.
    const int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
    TPxBitmap bmp(w, h, px24RGB);
    TImageIO(&bmp).SaveToFile(src.string());
    std::string log;
    EXPECT_EQ(run(src, log), TOutcome::Ok);
    // Either side reaching 20000 is enough for LZW; 19999 stays uncompressed, which fixes the
    // limit exactly.
    EXPECT_EQ(sh("tiffinfo " + q(out) + " | grep -q 'Compression Scheme: " + scheme + "'"), 0) << size;
    EXPECT_EQ(sh("tiffinfo " + q(out) + " | grep -q 'Bits/Sample: 8'"), 0) << size;
  }
}

TEST_P(Runner, PageCounterOfManyWorkersEndsAtThePageTotal) {
  list({"mirror(1)"});
  // Takes the stub away, as eight threads would write to seen at once. mirror then has no routine,
  // so every file ends as Failed, and its pages must be numbered all the same.
  routines.clear();
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      TMainSettings own = settings;  // each file gets a copy; the counter lives on the job's
      TPavEdit e;
      // Each worker has its own page list and editor; the routine set and the job's settings are
      // the objects they share.
      TPavPageList list(GetParam());
      e.pages = &list;
      e.pSettings = &own;
      e.job_settings = &settings;
      e.routines = &routines;
      e.act_file = edit.act_file;
      for (int i = 0; i < 8; ++i) {
        // The parity alternates within each worker, so each takes four of either source, 32 and 32
        // in all.
        open(list, dir / ((w + i) % 2 ? "three.tif" : "one.png"));
        std::string log;
        bool simple = false;
        if (e.Edit(log, "Done", "Fail", "", "Page", simple).outcome == TOutcome::Failed) ++done;
      }
    });
  }
  // The threads use locals of this test by reference, and the counter is final only once all have
  // ended.
  for (auto& t : workers) t.join();
  EXPECT_EQ(done, 64);
  // 32 files of three pages and 32 of one make 128; a lost update between workers would leave it
  // lower.
  EXPECT_EQ(settings.page_counter, 32 * 3 + 32 * 1);
}

// 0 forces each page into the file, while 1 << 30 is far more than these small pages need.
INSTANTIATE_TEST_SUITE_P(Budgets, Runner, ::testing::Values(std::int64_t(0), std::int64_t(1) << 30),
                         [](const auto& info) { return info.param ? "InMemory" : "BudgetZero"; });

}  // namespace
}  // namespace pav
