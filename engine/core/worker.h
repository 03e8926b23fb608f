#pragma once
// One conversion worker (TPThread): a thread that waits, idle, until the scheduler hands it a
// job entry, runs that file through the pipeline, writes what it did into its status text, and
// goes idle again. Only the scheduler writes the log; it takes the worker's status text under
// the worker's lock (CS1).
#include <array>
#include <map>
#include <set>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/dest_names.h"
#include "engine/core/messages.h"
#include "platform/outcome.h"
#include "engine/core/road_choice.h"
#include "engine/services/page_list.h"
#include "engine/services/source_kind.h"
#include "imagecore/container/file_stream.h"

namespace pav {

class TMainSettings;
class TPThread;

// Job-wide state the workers share (owned by the job).
struct TJobShared {
  TMainSettings* settings = nullptr;  // job_settings
  const TJobMessages* messages = nullptr;
  std::string cfg_file, act_file, app_path;
  int worker_sleep_ms = 0;
  std::int64_t page_budget = 0;  // bytes of decoded pages one worker holds in memory
  int last_saved_index = -1;  // written by the scheduler only

  std::mutex job_lock;  // destination names with the counter, converted_count, first_output_folder
  int converted_count = 0;
  std::string first_output_folder;
  TNameReservations reservations;  // free clash names not yet written (under job_lock)

  std::mutex cs_pstoedit;  // tools that must not run twice at once
  // Why the raster road cannot write the job's destination (its writer or second-stage writer is
  // missing or cannot work here); empty when it can. Direct conversions are not affected.
  std::string dest_unavailable;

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
// TPThread::append and sets TPThread::outcome. make_pav_steps gives the engine's own
// (pipeline_steps.h); tests swap in their own.
class TConversionSteps {
 public:
  virtual ~TConversionSteps() = default;
  // Fills w.file_info for `file` (size, dimensions, dpi, bits per pixel).
  virtual void set_file_info(TPThread& w, const std::string& file) = 0;
  // Source -> working file (w.work.read).
  virtual void Read(TPThread& w) = 0;
  // Action list on the working file (w.work.read -> w.work.edited).
  virtual void Edit(TPThread& w) = 0;
  // Working file -> outputs in the destination format (w.out.outputs).
  virtual void Convert(TPThread& w) = 0;
  // Direct file-to-file conversion (w.work.output, further outputs in w.out.outputs).
  virtual void Direct_convert(TPThread& w) = 0;
  // Puts one finished file `temp` at `result` (which it may change); sets w.outcome Failed when it
  // cannot. `first` and `last` say whether this is the first and the last save place.
  virtual void Save(TPThread& w, std::string temp, std::string& result, bool thumb, bool first, bool last) = 0;
  // One thumbnail of a direct output or combined file; 0 when `thumb` exists afterwards.
  virtual int create_thumb(TPThread& w, int slot, const std::string& file, const std::string& thumb) {
    (void)w, (void)slot, (void)file, (void)thumb;
    return 1;
  }
  // Width and height without the pixels, for names; false when unknown.
  virtual bool image_size(const std::string& file, int& width, int& height) = 0;
};

// The engine's reader and writer (TPavRead, TPavConvert) behind the steps; starts the image core.
std::unique_ptr<TConversionSteps> make_pav_steps();

// Texts describing a file for the "File info:" lines.
struct myFileInfo {
  std::string wh, dpi, size, bpp;
  int size_mb = 0;
  // The non-empty texts joined by ", ".
  std::string joined() const;
};

// One produced output of the convert or direct step.
struct TWorkerOutput {
  std::string name;
  int page = 0;
  std::string dxf_layer;
};

// The numbers the log's markers carry for an entry: its job, its source in the job and the
// job's source count.
struct TEntryMarkers {
  int job = 0, source = 0, source_count = 0;
};

// The current source: its names, and what is read of it at most once.
struct TSourceNames {
  std::string file_name;  // the file the steps read (the source, or an unpacked copy of it)
  std::string original_file_name, more_original_file_name, more_next_file_name, more1_original_file_name, next_file;
  std::string entry_error;  // the entry fails unread with this reason
  bool skip_processing = false;
  int shp_found = 0;
  // The source document's XMP packet, read at most once per file for the metadata copy.
  std::string xmp;
  bool xmp_read = false;
  bool has_time = false;
  std::filesystem::file_time_type time{};  // last write time of the source
};

// The working files between the steps and the pages behind them.
struct TWorkingFiles {
  std::string read;    // the read step's file (the source itself where it needs no copy)
  std::string edited;  // the edit step's file
  std::string output;  // the convert or direct step's main output
  // The pages of the current source between read, edit and convert (`read` and `edited` name
  // the file behind them where a step needs one).
  TPavPageList pages;
  std::string exif_file, xmp_file, thumb_file;
};

// What the current file produced.
struct TFileOutputs {
  // Every file the convert step (or the direct step, besides work.output) produced, in order.
  std::vector<TWorkerOutput> outputs;
  // Per thumbnail slot, the thumbnails the convert step made, one per output.
  std::array<std::vector<std::string>, 5> thumb_files;
  // What the writers know of the files they made, by name (and by destination once placed).
  std::map<std::string, TPavHeader> written;
  // Outputs of the current file whose tags the metadata tool has already copied.
  std::set<std::string> tags_copied;
  std::string result_name;  // last destination name built
};

// The counts of the current file.
struct TFileCounts {
  int files_count = 0;
  int original_pages = 1, result_pages = -1, original_bs = 8, original_sp = 3;
};

// What the scheduler hands a worker for one job entry.
struct TWorkerEntry {
  int ind = -1;  // 0-based job index
  std::string file_name, next_file;
  int files_count = 0;
  bool skip_processing = false;
  std::string error;  // set: the entry fails unread with this reason (an archive that gave nothing)
  std::string more_original, more_next, more1_original, more1_next;
  TEntryMarkers markers;
  int shp_found = 0;
};

class TPThread {
 public:
  TPThread(int ii, TJobShared& job, std::unique_ptr<TConversionSteps> steps);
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
  const TEntryMarkers& markers() const { return markers_; }
  int ind() const { return ind_; }
  bool last_processed_flag = false;

  // ---- worker side, used by the steps ----
  // Adds text to the status text being built; complete lines reach the scheduler at flush().
  void append(const std::string& text);
  // A line with the reason of the failure being handled, after `what` failed when given (call
  // inside a catch block).
  void append_failure(const std::string& what = {});
  void flush();
  void sleep_step() const;

  int ii;
  TJobShared& job;
  TMainSettings& settings() const;
  const TJobMessages& msg() const;

  // The current file, in named parts (see the pipeline).
  TSourceNames source;
  TOutcome outcome = TOutcome::Ok;  // what became of the file so far
  TWorkingFiles work;
  // What the working file is, decided once when it is prepared; the road is chosen from it.
  TSourceKind source_kind;
  TRoad road;  // the road the file takes (chosen when the file starts)
  bool simple_conversion = false;  // the read step's file goes to the writer as it is
  TFileOutputs out;
  TFileCounts counts;
  // The header of source.file_name, read on first use for this file.
  const TPavHeader& source_header();
  myFileInfo file_info;

  // The job's settings as this file sees them: a copy taken when the file starts, so that a
  // change for one file (JPEG smoothing quality, vector zoom) never reaches the next. Fields the
  // whole job shares (the counter, the combined file, the save-place fields of the names) are
  // read and written on settings() under the job lock.
  TMainSettings& file_settings() const { return *file_settings_; }

 private:
  void run();
  void process_file();
  void save_places();
  void save_one(const std::string& temp, std::string& result, bool thumb, bool first, bool last);
  std::string next_name(const std::string& source_name, int page, bool use_counter);
  void thumbs_of(const std::string& file, std::array<std::string, 5>& made);
  void save_thumbs(const std::array<std::string, 5>& names, bool first, bool last);
  void after_conversion();
  void unprocessed_source();
  bool move_source(const std::string& folder, bool replace_same_name);

  // Opens the source and reads its first bytes; the stream stays for the header look.
  bool open_source(std::string& lead);

  std::unique_ptr<TConversionSteps> steps_;
  std::unique_ptr<TPxWideFileStream> source_stream_;
  std::string source_stream_name_;
  TPavHeader header_;
  std::string header_file_;
  std::unique_ptr<TMainSettings> file_settings_;
  std::array<std::string, 5> thumb_names_;
  std::vector<std::string> place_multi_;  // one-file modes: the combined file's name per save place  // thumbnail destinations of the last name built
  std::mutex CS1;
  std::condition_variable cv_;
  bool busy_ = false;       // has an entry (the scheduler set it, the worker clears it)
  bool terminate_ = false;
  std::vector<std::string> chunks_;  // status text, one chunk per flush
  std::string watch_log_;
  std::string pending_;  // built by the worker, not yet flushed
  int ind_ = -1;
  TEntryMarkers markers_;
  std::thread thread_;
};

// My_RenameFile: moves the file (placed as outputs are); true when `to` exists and `from` is gone.
bool My_RenameFile(const std::string& from, const std::string& to);

// "1,234.5": one decimal with thousands separators.
std::string format_seconds(double seconds);

}  // namespace pav
