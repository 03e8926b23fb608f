/*
 * Feeds a growing log file to the follower and checks what it makes of it: row states, progress,
 * the total percentage and the final summary. Each test writes lines as the engine would, calls
 * poll and reads the rows, so only what has been written by then can count. Time comes from a
 * variable of the fixture, which makes elapsed times and estimates exact without waiting. A run
 * ends with finish, which gives the errors and the readable log; stopped or dead engines are
 * marked before that.
 */
#include "runner/logic/log_follower.h"

#include "runner/tests/logic/runner_test_support.h"

namespace pav::runner {
namespace {

// A log as the engine writes it: UTF-16 LE, CR LF, appended piece by piece.
struct FakeLog {
  fs::path path;
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next poll.
  void add(const std::string& utf8) {
    std::ofstream(path, std::ios::binary | std::ios::app) << platform::utf8_to_utf16le(utf8);
  }
  void line(const std::string& utf8) { add(utf8 + "\r\n"); }
};

// Builds the head of a log line: a star, then job, source and member count, padded to 20
// characters. marker(1, 1, 1) is "*1*1*1" followed by 15 blanks. Longer numbers are not cut.
std::string marker(int job, int source, int count) {
  std::string h = std::to_string(job) + "*" + std::to_string(source) + "*" + std::to_string(count);
  if (h.size() < 20) h.resize(20, ' ');
  return "*" + h;
}

struct Follower : test::RunnerFolders {
  void SetUp() override {
    RunnerFolders::SetUp();
    log.path = root / "job.log";
  }
  // A follower over files that exist (the error report only keeps failures of existing files).
  TLogFollower make(std::vector<std::string> names, int delta = 10) {
    std::vector<std::string> files;
    for (auto& n : names) {
      files.push_back((root / n).string());
      test::write_bytes(root / n, "x");
    }
    // The clock reads the fixture's variable at each call, so a test moves time by changing now.
    // The follower must not outlive the fixture.
    return TLogFollower(files, delta, paths.pictures_dir, [this] { return now; });
  }
  // Milliseconds. The start value is arbitrary, as only differences are checked.
  std::int64_t now = 1000000;
  FakeLog log;
};

TEST_F(Follower, APlainFileGoesFromWaitingThroughConvertingToDone) {
  TLogFollower f = make({"a.png"});
  EXPECT_EQ(f.rows()[0].status, RowStatus::Waiting);
  log.line("Pictavo job");
  // A "#" ends a line inside the text, so this one entry becomes the two lines "a.png" and
  // "Converting" in the readable log.
  log.line(marker(1, 1, 1) + "a.png#Converting#");
  EXPECT_FALSE(f.poll(log.path));
  EXPECT_EQ(f.rows()[0].status, RowStatus::Converting);
  EXPECT_EQ(f.rows()[0].progress, 10);
  EXPECT_EQ(f.percent(), 10);  // 99 * 10 / 100 = 9.9
  now += 2500;
  log.line(marker(1, 1, 1) + "Done#");
  log.line(marker(1, 1, 1) + "_done");
  EXPECT_FALSE(f.poll(log.path));
  const TProcessFile& r = f.rows()[0];
  EXPECT_EQ(r.status, RowStatus::Done);
  EXPECT_EQ(r.progress, 100);
  EXPECT_TRUE(r.time_final);
  EXPECT_EQ(r.elapsed_ms, 2500);
  log.line("Converted: 1");
  log.line("*_total_done");
  EXPECT_TRUE(f.poll(log.path));
  EXPECT_EQ(f.percent(), 100);
  // An empty message means the engine ended normally, so no extra line goes in before the version.
  const auto end = f.finish("");
  EXPECT_TRUE(end.is_success);
  EXPECT_TRUE(end.show_f);
  EXPECT_TRUE(end.errors.empty());
  // The readable log: first plain line, job texts in job order, the other plain lines, version.
  EXPECT_EQ(end.rebuilt,
            (std::vector<std::string>{"Pictavo job", "a.png", "Converting", "Done", "Converted: 1", "ver. 8.0.1"}));
}

TEST_F(Follower, ArchiveMembersGiveAPartialDoneAndTheFailedMemberReachesTheErrors) {
  TLogFollower f = make({"pack.zip"});
  // Four jobs share source 1 and announce a count of 4. Three end with _done and one with _fail,
  // so the row shows 3 of 4, or 75 percent.
  for (int m = 1; m <= 4; ++m) {
    log.line(marker(m, 1, 4) + "member " + std::to_string(m) + "#" + (m == 3 ? "Error: broken#" : ""));
    log.line(marker(m, 1, 4) + (m == 3 ? "_fail" : "_done"));
  }
  log.line("*_total_done");
  ASSERT_TRUE(f.poll(log.path));
  const TProcessFile& r = f.rows()[0];
  EXPECT_EQ(r.status, RowStatus::DonePartial);
  EXPECT_EQ(r.partial_percent, 75);
  EXPECT_EQ(r.progress, 100);
  EXPECT_FALSE(r.finished_ok);
  const auto end = f.finish("");
  EXPECT_FALSE(end.is_success);
  ASSERT_EQ(end.errors.size(), 1u);
  EXPECT_EQ(end.errors[0].text, "member 3\nError: broken");
  EXPECT_EQ(end.errors[0].source, 1);
}

TEST_F(Follower, EstimatesMoveLongFilesUpTo96AndAFailKeepsItsProgress) {
  // One action line: delta 9; three status lines make 27, one estimate step 37.
  TLogFollower f = make({"slow.tif", "idle.tif"}, 9);
  for (int i = 0; i < 3; ++i) log.line(marker(1, 1, 1) + "step");
  f.poll(log.path);
  EXPECT_EQ(f.rows()[0].progress, 27);
  now += 30000;  // not more than 30 s yet
  f.estimate_step();
  EXPECT_EQ(f.rows()[0].progress, 27);
  now += 1;
  f.estimate_step();
  EXPECT_EQ(f.rows()[0].progress, 37);
  EXPECT_EQ(f.rows()[1].progress, 0);  // no status line yet: never moved
  log.line(marker(1, 1, 1) + "_fail");
  f.poll(log.path);
  EXPECT_EQ(f.rows()[0].status, RowStatus::Fail);
  EXPECT_EQ(f.rows()[0].progress, 37);

  TLogFollower g = make({"long.tif"}, 10);
  // The second follower starts at the beginning of its file, so it gets a log of its own rather
  // than the lines written for the first.
  log.path = root / "long.log";
  log.line(marker(1, 1, 1) + "start");
  g.poll(log.path);
  std::vector<int> seen;
  for (int i = 0; i < 25; ++i) {
    now += 30001;
    g.estimate_step();
    seen.push_back(g.rows()[0].progress);
  }
  // From 10 the steps are 10 up to 30, then 5 up to 90, then 1 up to 96, where the estimate stays.
  // That limit is reached at the twentieth step, and the last five change nothing.
  const std::vector<int> want = {20, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90,
                                 91, 92, 93, 94, 95, 96, 96, 96, 96, 96, 96};
  EXPECT_EQ(seen, want);
}

TEST_F(Follower, OnlyExactResultWordsAndTheExactTotalLineCount) {
  TLogFollower f = make({"x_done.png", "b.png"});
  // A result word counts only when it is the whole text after the head. Here the words are parts
  // of file names or the end of a longer text, so the row stays open.
  log.line(marker(1, 1, 1) + "x_done.png");
  log.line(marker(1, 1, 1) + "saved x_fail.png _skipped");
  log.line("note: *_total_done is not the end");
  log.line(marker(2, 2, 1) + "_skipped");
  EXPECT_FALSE(f.poll(log.path));
  EXPECT_EQ(f.rows()[0].status, RowStatus::Converting);
  EXPECT_EQ(f.rows()[0].result_count, 0);
  EXPECT_EQ(f.rows()[1].status, RowStatus::Skipped);
  EXPECT_FALSE(f.total_done());
}

TEST_F(Follower, MarkerNumbersNeverSizeAnythingAndLongHeadersParse) {
  TLogFollower f = make({"a.png"});
  // A job number this large must not be used as the length of a list. The record count below shows
  // three entries: this job, job 3 and job 1.
  log.line(marker(2000000000, 1, 1) + "far job");
  log.line(marker(3, 99, 1) + "beyond the list");  // feeds the log text, moves no row
  log.line(marker(3, 99, 1) + "_fail");
  log.line("*123456789012*1*1 long header");
  log.line("*garbage here and more text that is long");
  EXPECT_FALSE(f.poll(log.path));
  EXPECT_EQ(f.log_record_count(), 3u);
  // The length does not include the leading star and is at least 20. Here the numbers take 16
  // characters, so the minimum applies; in the next case they take 21 and the head grows with
  // them.
  EXPECT_EQ(parse_marker("*123456789012*1*1 long header").header_len, 20u);
  const TMarker m = parse_marker("*123456789012*123456*2 text");
  EXPECT_EQ(m.header_len, 21u);
  EXPECT_EQ(m.source, 123456);
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(parse_marker("*no stars at all").job, 1);
  // The head ends at its fixed width, so the 12 of the text is not read as part of the count.
  EXPECT_EQ(parse_marker(marker(1, 1, 1) + "12 pages").header_len, 20u);  // a text that starts with digits
  // Lines whose numbers do not read count for job 1, source 1.
  EXPECT_EQ(f.rows()[0].progress, 30);
}

TEST_F(Follower, AHalfWrittenLineWaitsUntilItIsCompleteOrTheEngineHasEnded) {
  TLogFollower f = make({"a.png"});
  log.line(marker(1, 1, 1) + "first");
  // This line has no CR LF yet. It must neither move the row nor be lost before its rest arrives.
  log.add(marker(1, 1, 1) + "sec");
  f.poll(log.path);
  EXPECT_EQ(f.rows()[0].progress, 10);
  const auto offset = f.offset();
  f.poll(log.path);  // nothing new: nothing handled twice
  EXPECT_EQ(f.rows()[0].progress, 10);
  EXPECT_EQ(f.offset(), offset);
  // The first piece completes the waiting line and moves the row to 20. The second leaves "_do"
  // open, which is not yet a result.
  log.add("ond\r\n" + marker(1, 1, 1) + "_do");
  f.poll(log.path);
  EXPECT_EQ(f.rows()[0].progress, 20);
  EXPECT_EQ(f.rows()[0].status, RowStatus::Converting);
  log.add("ne");  // the engine died before the line end
  // The last poll also takes a line without an end. It still returns false, because the total line
  // never came.
  EXPECT_FALSE(f.poll_final(log.path));
  EXPECT_EQ(f.rows()[0].status, RowStatus::Done);
}

TEST_F(Follower, AnEngineThatDiesFailsTheOpenRowsAndNeverSucceeds) {
  TLogFollower f = make({"a.png", "b.png", "c.png"});
  log.line("Pictavo job");
  log.line(marker(1, 1, 1) + "a");
  log.line(marker(1, 1, 1) + "_done");
  log.line(marker(2, 2, 1) + "b is being read");
  f.poll(log.path);
  // Called once no more lines can come. Rows that already have a result keep it.
  f.mark_unfinished_failed();
  EXPECT_EQ(f.rows()[0].status, RowStatus::Done);
  EXPECT_EQ(f.rows()[1].status, RowStatus::Fail);
  EXPECT_EQ(f.rows()[2].status, RowStatus::Fail);
  EXPECT_LT(f.percent(), 100);
  const auto end = f.finish("The conversion engine ended without finishing the job: signal 11 (SIGSEGV)");
  EXPECT_FALSE(end.is_success);
  ASSERT_EQ(end.errors.size(), 1u);  // the job that was running; c never started
  EXPECT_EQ(end.errors[0].source, 2);
  ASSERT_GE(end.rebuilt.size(), 2u);
  EXPECT_EQ(end.rebuilt.back(), "ver. 8.0.1");
  EXPECT_EQ(end.rebuilt[end.rebuilt.size() - 2],
            "The conversion engine ended without finishing the job: signal 11 (SIGSEGV)");
}

TEST_F(Follower, StopMarksWaitingAndConvertingRowsOnlyAndAnEmptyListIsSafe) {
  TLogFollower f = make({"a.png", "b.png", "c.png"});
  log.line(marker(1, 1, 1) + "a");
  log.line(marker(1, 1, 1) + "_done");
  log.line(marker(2, 2, 1) + "b");
  f.poll(log.path);
  f.mark_stopped();
  EXPECT_EQ(f.rows()[0].status, RowStatus::Done);
  EXPECT_EQ(f.rows()[1].status, RowStatus::Stopped);
  EXPECT_EQ(f.rows()[2].status, RowStatus::Stopped);

  TLogFollower empty = make({});
  // The new follower would read the old lines too, so the file is removed before a fresh log is
  // written to the same path.
  fs::remove(log.path);
  log.line(marker(1, 1, 1) + "a");
  log.line(marker(1, 1, 1) + "_done");
  log.line("*_total_done");
  EXPECT_TRUE(empty.poll(log.path));
  empty.estimate_step();
  const auto end = empty.finish("");
  // The total line was seen, but without any rows there is nothing that could have succeeded.
  EXPECT_FALSE(end.is_success);
  EXPECT_EQ(end.rebuilt, (std::vector<std::string>{"a", "ver. 8.0.1"}));
}

TEST_F(Follower, TheEnginesFallbackFolderIsNoticed) {
  TLogFollower f = make({"a.png"});
  // The log spells the folder in capitals. It is matched without regard to case and reported in
  // the spelling Converted.
  log.line("Saved to " + (paths.pictures_dir / "CONVERTED" / "a.jpg").string());
  f.poll(log.path);
  EXPECT_EQ(f.converted_folder(), (paths.pictures_dir / "Converted").string());
}

}  // namespace
}  // namespace pav::runner
