#pragma once
// One conversion worker (TPThread): a thread that waits, idle, until the scheduler hands it a
// job entry, runs that file through the pipeline, writes what it did into its status text, and
// goes idle again. Only the scheduler writes the log; it takes the worker's status text under
// the worker's lock (CS1).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/dest_names.h"
#include "engine/core/messages.h"

namespace pav {

class TMainSettings;
class TPThread;

// Job-wide state the workers share (owned by the job).
struct TJobShared {
  TMainSettings* settings = nullptr;  // job_settings
  const TJobMessages* messages = nullptr;
  std::string cfg_file, act_file, app_path;
  int worker_sleep_ms = 0;
  int last_saved_index = -1;  // written by the scheduler only

  std::mutex job_lock;  // destination names with the counter, converted_count, first_output_folder
  int converted_count = 0;
  std::string first_output_folder;
  TNameReservations reservations;  // free clash names not yet written (under job_lock)

  std::mutex cs_pstoedit;  // tools that must not run twice at once

  // Wakes the scheduler: a worker added status text or went idle. Sequence numbers, so that no
  // wake-up between a scheduler's look and its wait is lost.
  void signal();
  // Waits until the sequence differs from `seen`; returns the new sequence.
  std::uint64_t wait_event(std::uint64_t seen);
  std::uint64_t event_seq();

 private:
  std::mutex ev_mutex_;
  std::condition_variable ev_cv_;
  std::uint64_t ev_seq_ = 0;
};

// The per-file steps a worker runs, as narrow calls. Each appends its lines through
// TPThread::append and sets TPThread::error_code. The full pipeline fills these in; the plain
// road of TPlainSteps loads through the image hub and saves by destination extension.
class TConversionSteps {
 public:
  virtual ~TConversionSteps() = default;
  // File facts for the "File info:" line (size, dimensions, dpi, bits per pixel).
  virtual void set_file_info(TPThread& w) = 0;
  // Source -> working file (w.tmp1).
  virtual void Read(TPThread& w) = 0;
  // Action list on the working file (w.tmp1 -> w.tmp2).
  virtual void Edit(TPThread& w) = 0;
  // Working file -> output in the destination format (w.tmp3).
  virtual void Convert(TPThread& w) = 0;
  // Direct file-to-file conversion (w.tmp3).
  virtual void Direct_convert(TPThread& w) = 0;
  // Saves w.tmp3 as `dest`; true when `dest` exists afterwards.
  virtual bool Save(TPThread& w, const std::string& source, const std::string& dest) = 0;
  // Width and height without the pixels, for names; false when unknown.
  virtual bool image_size(const std::string& file, int& width, int& height) = 0;
};

// The plain road over the image input/output hub: fails each file with a clear line while no
// reader or writer is built in.
std::unique_ptr<TConversionSteps> make_plain_steps();
// The engine's reader and writer (TPavRead, TPavConvert) behind the steps; starts the image core.
std::unique_ptr<TConversionSteps> make_pav_steps();

// What the scheduler hands a worker for one job entry.
struct TWorkerEntry {
  int ind = -1;  // 0-based job index
  std::string file_name, next_file;
  int files_count = 0;
  bool skip_processing = false;
  std::string more_original, more_next, more1_original, more1_next;
  int ind1 = 0, ind2 = 0, ind3 = 0;  // marker numbers
  int shp_found = 0;
};

class TPThread {
 public:
  TPThread(int ii, TJobShared& job, std::unique_ptr<TConversionSteps> steps, bool watch_folder);
  ~TPThread();  // terminates and joins
  TPThread(const TPThread&) = delete;
  TPThread& operator=(const TPThread&) = delete;

  // ---- scheduler side (main thread) ----
  // Idle: no entry and its status text taken. Under CS1.
  bool idle();
  // Takes the status chunks and watch_log (under CS1) and empties them.
  void take(std::vector<std::string>& chunks, std::string& watch_log);
  // Resets for the entry and writes its header line, then wakes the worker (under CS1).
  void set_parameters(const TWorkerEntry& e);
  // Marker numbers of the current entry.
  int ind1() const { return ind1_; }
  int ind2() const { return ind2_; }
  int ind3() const { return ind3_; }
  int ind() const { return ind_; }
  bool last_processed_flag = false;

  // ---- worker side, used by the steps ----
  // Adds text to the status text being built; complete lines reach the scheduler at flush().
  void append(const std::string& text);
  void flush();
  void sleep_step() const;

  int ii;
  TJobShared& job;
  TMainSettings& settings() const;
  const TJobMessages& msg() const;

  // The current file (see the pipeline).
  std::string file_name, original_file_name, more_original_file_name, more_next_file_name,
      more1_original_file_name, next_file;
  int files_count = 0;
  int error_code = 0;
  bool skip_processing = false;
  bool direct = false, copy_same = false, vector2vector = false;
  int shp_found = 0;
  std::string tmp1, tmp2, tmp3;
  // Further pages the writer made besides tmp3 (page 0): each is saved under the name of its page.
  struct OutputPage {
    std::string file;
    int page = 0;
  };
  std::vector<OutputPage> output_pages;
  std::string exif_file, xmp_file, thumb_file;
  std::string result_name;  // last destination written
  bool watch_folder = false;

 private:
  void run();
  void process_file();
  void save_outputs();
  void after_conversion();
  void unprocessed_source();
  bool move_source(const std::string& folder, bool replace_same_name);

  std::unique_ptr<TConversionSteps> steps_;
  std::mutex CS1;
  std::condition_variable cv_;
  bool busy_ = false;       // has an entry (the scheduler set it, the worker clears it)
  bool terminate_ = false;
  std::vector<std::string> chunks_;  // status text, one chunk per flush
  std::string watch_log_;
  std::string pending_;  // built by the worker, not yet flushed
  int ind_ = -1, ind1_ = 0, ind2_ = 0, ind3_ = 0;
  std::thread thread_;
};

// My_RenameFile: copy, then delete the original; true when the copy exists and the original is gone.
bool My_RenameFile(const std::string& from, const std::string& to);

// "1,234.5": one decimal with thousands separators.
std::string format_seconds(double seconds);

}  // namespace pav
