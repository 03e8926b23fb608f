#pragma once
// TPavProcess: one conversion job, from its settings file to the totals of its log. Setup reads
// the settings and prepares the job (this file), the job list is built (source_list), then the
// main thread becomes the scheduler of the worker pool (dispatch).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/messages.h"
#include "engine/core/source_list.h"
#include "engine/core/worker.h"

namespace pav {

class TMainSettings;

// Results of Execute.
inline constexpr int kJobAllConverted = 0;
inline constexpr int kJobNoTempFolder = 3;
inline constexpr int kJobNoSettings = 4;
inline constexpr int kJobSomeFailed = 8;

class TPavProcess {
 public:
  TPavProcess();
  ~TPavProcess();

  // Set by the entry routine.
  std::string ParamStr1 = "1";  // mode token
  std::string ParamStr2;        // settings file
  std::string ParamStr3;        // action list
  std::string watch_mask, watch_ex_mask, watch_ex_folder, watch_folder_path;
  bool watch_read_subfolders = false;
  TArg write_to_log = [](const std::string&) {};
  TArg1 write_to_log1;
  bool write_to_memo = false;

  // Makes the per-file steps of each worker (default: the engine's reader and writer).
  std::function<std::unique_ptr<TConversionSteps>()> make_steps = make_pav_steps;
  // Worker count before the job's own rules (default: the processor count).
  int processor_count_override = 0;

  int Execute();

  // State readable after (and, for tests, during) the job.
  int type1 = 0;
  bool watch_folders = false;
  std::string cfg_file, act_file, app_path, temp_folder;
  // A private folder made for this job because the one its settings name was refused; removed
  // with the object.
  std::string fresh_temp_folder;
  int n_cores = 1;
  bool one_file_conversion = false;
  bool all_files_converted = false;
  TJobMessages messages;
  TJobList job_list;
  std::unique_ptr<TMainSettings> job_settings;

  // Worker count and process priority from the settings (cpu_priority, multipage_option,
  // watch-folder jobs).
  static int worker_count(int processors, int cpu_priority, int multipage_option, bool watch_job, int* sleep_ms);
  // Destination format and multi-page rules.
  // Returns why the raster road cannot write the destination (its second-stage writer is
  // missing or cannot work here), empty when it can.
  static std::string normalise_destination(TMainSettings& s);
  // Largest quality of the "jpeg_repair" lines of an action list (0: none).
  static int jpeg_repair_quality(const std::vector<std::string>& action_lines);
  // The totals block after the last file.
  std::string totals_text(int converted, int entries, long long elapsed_ms) const;

 private:
  bool temp_ready();
  void run_workers();
  void write_taken(TPThread& w, std::vector<std::string>& chunks, std::string& watch_log);
  bool skip_existing(int index);

  std::unique_ptr<TJobShared> shared_;
  std::chrono::steady_clock::time_point start_time_;
};

}  // namespace pav
