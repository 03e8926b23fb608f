#pragma once
// Follows the engine's progress log while the job runs. The engine appends UTF-16 LE lines and
// flushes after each; a marker line is "*" + a header of three numbers "job*source*count"
// (blank-padded to at least 20 characters) + either a status text (line breaks written as "#")
// or exactly one of the result words "_done", "_skipped", "_fail". The line "*_total_done" ends
// the run. Each poll reads on from the byte offset reached so far up to the last complete line,
// so every line is handled once, however long the log grows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pav::runner {

namespace fs = std::filesystem;

enum class RowStatus { Waiting, Converting, Done, DonePartial, Skipped, Fail, Stopped };

// One row of the window: one entry of the job's file list (source number n is row n, from 1).
struct TProcessFile {
  std::string path;
  int progress = 0;             // 0 to 100
  bool started = false;         // a status line arrived; start_time is set
  std::int64_t start_time = 0;  // ms of the injected clock
  std::int64_t boost_time = 0;  // last estimate step (or the row's creation)
  int boost_count = 0;
  int result_count = 0;
  int ok_count = 0;
  bool finished_ok = false;
  std::vector<int> failed_jobs;  // job positions (from 0) of failed items
  bool active = true;
  RowStatus status = RowStatus::Waiting;
  int partial_percent = 0;       // for DonePartial
  std::int64_t elapsed_ms = 0;   // processing time shown
  bool time_final = false;       // the row has all its results: time with one decimal
};

// The log text of one job position.
struct TLogItem {
  std::string text;  // line breaks as "\n"
  int source = 0;
  int job = 0;
};

struct TErrorLine {
  std::string text;
  int source = 0;
};

struct TMarker {
  int job = 1, source = 1, count = 1;
  std::size_t header_len = 20;  // characters after the "*"
};

// Reads the header of a marker line (which starts with "*"). Numbers that are missing or do not
// convert are 1; the header is as long as "a*b*c" when that is over 20 characters.
TMarker parse_marker(const std::string& line);

class TLogFollower {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds, any fixed origin

  TLogFollower(std::vector<std::string> files, int delta, fs::path pictures_dir, Clock clock);

  // Reads and handles the complete lines the engine added. Returns true once "*_total_done" came.
  bool poll(const fs::path& log);
  // The same after the engine ended: a last line without its line end is handled too.
  bool poll_final(const fs::path& log);
  // Handles one line (UTF-8, without its line end).
  void handle_line(std::string line);

  // Once a second: rows the engine works on for long gain estimated progress.
  void estimate_step();
  // "Stop": rows waiting or converting become "Stopped".
  void mark_stopped();
  // The engine ended without finishing the job: rows still open fail, with their open jobs.
  void mark_unfinished_failed();

  struct RunEnd {
    std::vector<std::string> rebuilt;  // the readable log
    std::vector<TErrorLine> errors;    // failed jobs for the error report, in job order
    bool show_f = false;               // a row ended "Done"
    bool is_success = false;           // every row converted
  };
  // The end of the run: `note`, when not empty, is what to say of how the run ended, a line each.
  RunEnd finish(const std::string& note);

  bool total_done() const { return total_done_; }
  double total_progress() const { return total_; }
  int percent() const;  // the caption's percentage
  const std::vector<TProcessFile>& rows() const { return rows_; }
  // Rows changed since the last call (indexes from 0), without repeats.
  std::vector<int> take_changed();
  const std::string& converted_folder() const { return converted_folder_; }
  std::uint64_t offset() const { return offset_; }
  std::size_t log_record_count() const { return logs_.size(); }

 private:
  bool read_from(const fs::path& log, bool final);
  void on_status(const TMarker& m, const std::string& text);
  void on_result(const TMarker& m, int kind);
  void recompute_total();
  void set_progress(TProcessFile& r, int value);
  void touch(int index);
  TProcessFile* row(int source);

  std::vector<TProcessFile> rows_;
  std::map<int, TLogItem> logs_;  // by job position: never sized by a number from the log
  std::set<int> jobs_with_result_;
  std::vector<std::string> plain_;
  int delta_;
  double total_delta_;
  std::string converted_path_;   // the engine's fallback destination in the Pictures folder
  std::string converted_lower_;
  std::string converted_folder_;
  Clock clock_;
  std::uint64_t offset_ = 0;
  double total_ = 0;
  std::int64_t progress_sum_ = 0;
  int success_count_ = 0;
  bool total_done_ = false;
  bool abnormal_end_ = false;
  std::vector<char> dirty_;
  std::vector<int> changed_;
};

}  // namespace pav::runner
