// The worker pool: every entry reaches exactly one worker, every result is written once, and
// the one-file modes run on one worker so that results are saved in job order.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "engine/core/job.h"
#include "engine/core/worker.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// Shared by the steps of all workers, which write it under m; the tests read it without the lock
// once the job has returned.
struct Record {
  std::mutex m;
  std::vector<std::string> saved;      // sources in the order they were saved
  std::vector<std::string> converted;  // sources in the order they were converted
  std::set<int> workers;
};

// Steps that copy the source to its destination.
class CopySteps final : public TConversionSteps {
 public:
  explicit CopySteps(Record& r) : rec_(r) {}
  void set_file_info(TPThread&, const std::string&) override {}
  void Read(TPThread& w) override {
    w.append("   " + w.msg().reading + w.msg().done + "\r\n");
    // Nothing is decoded: the source's own path passes from read to edited and becomes the single
    // output.
    w.work.read = w.source.file_name;
  }
  void Edit(TPThread& w) override { w.work.edited = w.work.read; }
  void Convert(TPThread& w) override {
    w.out.outputs = {{w.work.edited, 0, {}}};
    // The workers' step objects share one Record, so pushes from several threads need the lock.
    std::lock_guard<std::mutex> g(rec_.m);
    rec_.converted.push_back(w.source.original_file_name);
  }
  void Direct_convert(TPThread& w) override { w.outcome = TOutcome::NoOutput; }
  void Save(TPThread& w, std::string src, std::string& dest, bool, bool, bool) override {
    std::error_code ec;
    fs::create_directories(fs::path(dest).parent_path(), ec);
    // Overwrites the error of create_directories, but a folder that could not be made fails the
    // copy too, and so still ends as Failed.
    fs::copy_file(src, dest, fs::copy_options::overwrite_existing, ec);
    if (ec) w.outcome = TOutcome::Failed;
    std::lock_guard<std::mutex> g(rec_.m);
    // Recorded even after a failed copy, so saved counts calls of Save; whether the files are
    // there has to be checked on disk.
    rec_.saved.push_back(w.source.original_file_name);
    rec_.workers.insert(w.ii);
  }
  bool image_size(const std::string&, int&, int&) override { return false; }

 private:
  Record& rec_;
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pav::test::unique_temp_dir("pav_dispatch");
    // Removes what an earlier run may have left, so old results cannot satisfy the checks for
    // existing files.
    fs::remove_all(root);
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    fs::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
  }
  // A job of n sources, written as the GUI writes it.
  std::string make_job(int n, int multipage_option) {
    std::vector<std::string> list;
    for (int i = 0; i < n; ++i) {
      const fs::path p = root / "in" / ("src" + std::to_string(i) + ".png");
      std::ofstream(p) << i;
      list.push_back(p.string());
    }
    platform::write_text_file(root / "job.txt", list, platform::TextEncoding::Utf16LE);
    TMainSettings s;
    s.SetDefault();
    s.use_file_list = (root / "job.txt").string();
    s.dest_ext = "tif";
    s.lower_case_ext = true;
    s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
    // With an empty prefix and suffix the result keeps the source's name: src7.png becomes
    // src7.tif, which the first test looks for.
    s.mask = "<filename>";
    s.mask_prefix = s.mask_suffix = "";
    s.replace_ask_skip = 1;
    s.cpu_priority = 2;
    s.multipage_option = multipage_option;
    s.convert_one_to_one = multipage_option == 1;  // the file stores the option from these flags
    s.save_all_to_one = multipage_option == 2;
    s.save_separately = multipage_option == 3;
    s.save_group_to_one = multipage_option == 4;
    s.temp_folder = (root / "tmp").string();
    const std::string cfg = (root / "job.cfg").string();
    s.write_ini_settings(cfg, kIniJob);
    return cfg;
  }
  int run(const std::string& cfg, int processors) {
    TPavProcess job;
    job.ParamStr1 = "1";
    job.ParamStr2 = cfg;
    job.processor_count_override = processors;
    // Every steps object made here writes to the fixture's one Record, whichever worker it serves.
    job.make_steps = [this] { return std::make_unique<CopySteps>(rec); };
    job.write_to_memo = true;
    job.write_to_log = [this](const std::string& t) { plain += t; };
    // lines has no lock of its own, so this relies on the job not calling it from two threads at
    // once.
    job.write_to_log1 = [this](const std::string& t, int a, int b, int c) {
      for (const auto& l : marker_lines(t, a, b, c)) lines.push_back(l);
    };
    int r = job.Execute();
    // Read after Execute, when the job has settled its worker count.
    workers_used = job.n_cores;
    return r;
  }
  fs::path root;
  Record rec;
  std::vector<std::string> lines;
  std::string plain;
  int workers_used = 0;
};

TEST_F(Dispatch, EightWorkersTwoHundredSourcesEachResultOnce) {
  const std::string cfg = make_job(200, 1);
  EXPECT_EQ(run(cfg, 8), kJobAllConverted);
  EXPECT_EQ(workers_used, 8);
  ASSERT_EQ(rec.saved.size(), 200u);
  // 200 saves with 200 different names mean that no source was saved twice or left out.
  std::set<std::string> unique(rec.saved.begin(), rec.saved.end());
  EXPECT_EQ(unique.size(), 200u);
  // Only asks for more than one worker: how the entries spread over the 8 depends on timing, and a
  // slow thread may get none.
  EXPECT_GT(rec.workers.size(), 1u);
  // One result line per entry, after every other line of that entry.
  std::map<int, int> done;
  std::map<int, bool> closed;
  for (const auto& l : lines) {
    // Skips the marker's first character; atoi then stops at the first character that is not a
    // digit.
    const int job_no = std::atoi(l.c_str() + 1);
    // The map gives false for a number not seen before, so this fails only for a line that follows
    // the entry's "_done".
    EXPECT_FALSE(closed[job_no]) << "line after the result of entry " << job_no << ": " << l;
    // The text begins at position 21, so a line ending in "_done" has at least 21 + 5 = 26
    // characters. The size test comes first because substr throws when the line is shorter than
    // 21.
    if (l.size() >= 26 && l.substr(21) == "_done") {
      ++done[job_no];
      closed[job_no] = true;
    }
    EXPECT_EQ(l.find("_fail"), std::string::npos) << l;
  }
  EXPECT_EQ(done.size(), 200u);
  for (const auto& [k, v] : done) EXPECT_EQ(v, 1) << k;
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(fs::exists(root / "out" / ("src" + std::to_string(i) + ".tif")));
  EXPECT_NE(plain.find("200 of 200 files were successfully processed."), std::string::npos) << plain;
}

TEST_F(Dispatch, OneFileModesSaveInJobOrderOnOneWorker) {
  const std::string cfg = make_job(40, 4);
  run(cfg, 8);
  // 8 processors are offered, so the single worker comes from multipage option 4.
  EXPECT_EQ(workers_used, 1);
  ASSERT_EQ(rec.converted.size(), 40u);
  // Names are compared by position, so a swapped pair fails even though all 40 sources were
  // converted.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(fs::path(rec.converted[i]).filename(), "src" + std::to_string(i) + ".png");
}

TEST(WorkerCount, Rules) {
  // Starts at a value the function is not expected to give, so the 0 below shows that it was
  // written.
  int sleep = -1;
  EXPECT_EQ(TPavProcess::worker_count(8, 2, 1, false, &sleep), 8);
  EXPECT_EQ(sleep, 0);
  // With the fourth argument true some processors are left free: 8 gives 6, 4 gives 3 and 16 gives
  // 13, while 2 stays 2. The last argument may be null.
  EXPECT_EQ(TPavProcess::worker_count(8, 2, 1, true, nullptr), 6);
  EXPECT_EQ(TPavProcess::worker_count(4, 2, 1, true, nullptr), 3);
  EXPECT_EQ(TPavProcess::worker_count(16, 2, 1, true, nullptr), 13);
  EXPECT_EQ(TPavProcess::worker_count(2, 2, 1, true, nullptr), 2);
  // A second argument of 1 brings 8 processors down to one worker and sets the sleep value to 5.
  EXPECT_EQ(TPavProcess::worker_count(8, 1, 1, false, &sleep), 1);
  EXPECT_EQ(sleep, 5);
  EXPECT_EQ(TPavProcess::worker_count(16, 2, 4, false, nullptr), 1);
}

TEST(JobSetup, JpegRepairAndDestinations) {
  // The command is found in any case and its value is held to 1..100: 150 gives 100, and -5 below
  // gives 1.
  EXPECT_EQ(TPavProcess::jpeg_repair_quality({"jpeg_repair(30)", "JPEG_REPAIR(150)"}), 100);
  EXPECT_EQ(TPavProcess::jpeg_repair_quality({"jpeg_repair(-5)"}), 1);
  // 0 means no repair: the value is no number, the command is another one, or the line is
  // commented out.
  EXPECT_EQ(TPavProcess::jpeg_repair_quality({"jpeg_repair(abc)", "resize(10;10)", "// jpeg_repair(50)"}), 0);

  TMainSettings s;
  s.SetDefault();
  s.copy_if_same = false;
  s.multipage_option = 2;
  s.dest_ext = "PDF";
  TPavProcess::normalise_destination(s);
  EXPECT_TRUE(s.one_pdf);
  // One PDF from all sources is made through one_pdf, so the option itself falls back from 2 to 1.
  EXPECT_EQ(s.multipage_option, 1);
  EXPECT_EQ(fs::path(s.temp_multi_file).extension(), ".pdf");

  s.SetDefault();
  s.multipage_option = 4;
  s.dest_ext = "pdf";
  TPavProcess::normalise_destination(s);
  // Option 4 takes another way than option 2: the destination becomes tif, and the temporary
  // multi-page file with it.
  EXPECT_FALSE(s.one_pdf);
  EXPECT_EQ(s.dest_ext, "tif");
  EXPECT_EQ(fs::path(s.temp_multi_file).extension(), ".tif");

  s.SetDefault();
  s.dest_ext = "hpgl";
  TPavProcess::normalise_destination(s);
  // hpgl is written as plt; the name asked for stays in orig_dest_ext and plt_hpgl2 keeps the
  // variant.
  EXPECT_EQ(s.dest_ext, "plt");
  EXPECT_EQ(s.orig_dest_ext, "hpgl");
  EXPECT_TRUE(s.plt_hpgl2);

  s.SetDefault();
  s.multipage_option = 3;
  s.dest_ext = "swf";
  s.mask = "<filename>";
  s.mask_suffix = "";
  TPavProcess::normalise_destination(s);
  EXPECT_EQ(s.dest_ext, "swf");
  // Separate pages normally add a page suffix, as the last case shows, but swf gets none.
  EXPECT_EQ(s.mask_suffix, "");

  s.SetDefault();
  s.multipage_option = 3;
  s.dest_ext = "jpg";
  s.mask = "img_##";
  s.mask_suffix = "";
  TPavProcess::normalise_destination(s);
  // The mask has its own ## counter, so no page suffix is added; the plain mask below needs one to
  // keep the pages apart.
  EXPECT_EQ(s.mask_suffix, "");
  s.mask = "<filename>";
  TPavProcess::normalise_destination(s);
  EXPECT_EQ(s.mask_suffix, "<PAGE:_page_##>");
}

TEST(JobTotals, TimeLines) {
  TPavProcess job;
  // 750 ms is 0.75 sec., shown with one decimal as 0.8.
  EXPECT_EQ(job.totals_text(3, 3, 750),
            "\r\nThe conversion has been completed.\r\n3 of 3 files were successfully processed.\r\n"
            "Total processing time: 0.8 sec.\r\n");
  // 59.6 seconds round to 60, which must carry into the minutes and not appear as "60 sec."
  EXPECT_NE(job.totals_text(3, 3, 59600).find("Total processing time: 1 min. 0 sec.\r\n"), std::string::npos);
  // With no file converted the time line is left out.
  EXPECT_EQ(job.totals_text(0, 3, 59600).find("Total"), std::string::npos);
}

}  // namespace
}  // namespace pav
