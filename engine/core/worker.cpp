#include "engine/core/worker.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/core/road_choice.h"
#include "engine/core/source_list.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/metadata_dumps.h"
#include "engine/services/output_place.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/source_type.h"
#include "engine/services/text_utils.h"
#include "engine/services/temp_names.h"
#include "platform/sysinfo.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kCrLf = "\r\n";

std::string name_of(const std::string& p) {
  std::size_t s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}
}  // namespace

// ---- TJobShared ----

void TJobShared::signal() {
  {
    std::lock_guard<std::mutex> g(ev_mutex_);
    ++ev_seq_;
  }
  ev_cv_.notify_all();
}

std::uint64_t TJobShared::wait_event(std::uint64_t seen) {
  std::unique_lock<std::mutex> g(ev_mutex_);
  ev_cv_.wait(g, [&] { return ev_seq_ != seen; });
  return ev_seq_;
}

std::uint64_t TJobShared::event_seq() {
  std::lock_guard<std::mutex> g(ev_mutex_);
  return ev_seq_;
}

// ---- helpers ----

std::string format_seconds(double seconds) {
  long long tenths = std::llround(seconds * 10.0);
  long long whole = tenths / 10;
  std::string digits = std::to_string(whole), grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + "." + std::to_string(tenths % 10);
}

bool My_RenameFile(const std::string& from, const std::string& to) {
  // A rename on one file system; else a copy beside `to` renamed over it, never through a link.
  place_file(from, to, false);
  return exists_file(to) && !exists_file(from);
}

// ---- TPThread ----

TPThread::TPThread(int ii_, TJobShared& job_, std::unique_ptr<TConversionSteps> steps)
    : ii(ii_), job(job_), steps_(std::move(steps)) {
  thread_ = std::thread([this] { run(); });
}

TPThread::~TPThread() {
  {
    std::lock_guard<std::mutex> g(CS1);
    terminate_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

TMainSettings& TPThread::settings() const { return *job.settings; }
const TJobMessages& TPThread::msg() const { return *job.messages; }

bool TPThread::idle() {
  std::lock_guard<std::mutex> g(CS1);
  return !busy_ && chunks_.empty() && watch_log_.empty();
}

void TPThread::take(std::vector<std::string>& chunks, std::string& watch_log) {
  std::lock_guard<std::mutex> g(CS1);
  chunks.swap(chunks_);
  chunks_.clear();
  watch_log.swap(watch_log_);
  watch_log_.clear();
}

void TPThread::set_parameters(const TWorkerEntry& e) {
  // The worker is idle: its fields are the main thread's until it is woken below.
  {
    std::lock_guard<std::mutex> g(job.job_lock);
    if (!file_settings_) file_settings_ = std::make_unique<TMainSettings>(settings());
    else *file_settings_ = settings();
  }
  TMainSettings& fs_ = *file_settings_;
  source = {};
  source.skip_processing = e.skip_processing;
  source.entry_error = e.error;
  last_processed_flag = false;
  source.file_name = source.original_file_name = e.file_name;
  source.next_file = e.next_file;
  source.more_original_file_name = e.more_original;
  source.more_next_file_name = e.more_next;
  source.more1_original_file_name = e.more1_original;
  source.shp_found = e.shp_found;
  ind_ = e.ind;
  markers_ = e.markers;
  outcome = TOutcome::Ok;
  road = {};
  simple_conversion = false;
  counts = {};
  counts.files_count = e.files_count;
  out = {};
  work.pages.clear();
  work.pages.set_budget(job.page_budget);
  header_file_.clear();
  work.read.clear();
  work.edited.clear();
  work.output.clear();
  file_info = {};
  source_kind = {};
  {
    std::error_code ec;
    source.time = fs::last_write_time(source.original_file_name, ec);
    source.has_time = !ec;
  }
  const TJobMessages& m = msg();
  std::string header = std::string(kCrLf) + " " + m.file + " (" + std::to_string(e.ind + 1) + " " + m.of + " " +
                       std::to_string(e.files_count) + "): " + e.more1_original + kCrLf;
  // Routing runs in one guard: a failure fails the entry unread with its reason.
  // An entry that fails unread (an archive that gave nothing) is not routed.
  if (source.entry_error.empty()) {
    try {
      // One open of the source serves the look at its first bytes (its type) and, later, its
      // header (the road and the steps): the file stays open until the header is read.
      std::string lead;
      const bool opened = open_source(lead);
      source.file_name = prepare_source_file(source.file_name, "." + lower_ascii(fs_.dest_ext), opened ? &lead : nullptr);
      work.exif_file.clear();
      work.xmp_file.clear();
      // Destination names that use EXIF or XMP values read them from a dump of the source.
      const std::string mask = lower_ascii(fs_.mask_prefix + fs_.mask + fs_.mask_suffix);
      if (mask.find("exif") != std::string::npos) dump_exif(source.file_name, work.exif_file = make_temp_name() + ".txt");
      if (mask.find("xmp") != std::string::npos) dump_xmp(source.file_name, work.xmp_file = make_temp_name() + ".txt");
      if (fs_.create_any_thumb) work.thumb_file = make_temp_name() + ".tif";
      source_kind = TSourceKind::of_file(source.file_name, e.file_name, [this] { return source_header().content_type; });
      road = choose_road(source_kind, fs_, !job.act_file.empty());
      if (road.reset_vector_zoom) fs_.vector_zoom = 100;
    } catch (...) {
      source.entry_error = current_failure_reason();
    }
  }
  std::unique_lock<std::mutex> g(CS1);
  chunks_.clear();
  chunks_.push_back(std::move(header));
  busy_ = true;
  g.unlock();
  cv_.notify_all();
}

bool TPThread::open_source(std::string& lead) {
  source_stream_.reset();
  if (is_url(source.file_name) || !exists_file(source.file_name)) return false;
  try {
    source_stream_ = std::make_unique<TPxWideFileStream>(source.file_name, fmOpenRead | fmShareDenyWrite);
    lead.resize(256);
    lead.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, source_stream_->Read(lead.data(), 256))));
    source_stream_name_ = source.file_name;
    return true;
  } catch (...) {
    source_stream_.reset();
    return false;
  }
}

const TPavHeader& TPThread::source_header() {
  if (header_file_ != source.file_name || header_file_.empty()) {
    header_ = source_stream_ && source_stream_name_ == source.file_name ? read_header(*source_stream_, source.file_name)
                                                                  : read_header(source.file_name);
    header_file_ = source.file_name;
    source_stream_.reset();
  }
  return header_;
}

std::string myFileInfo::joined() const {
  std::string r;
  for (const std::string* t : {&wh, &dpi, &size, &bpp})
    if (!t->empty()) r += (r.empty() ? "" : ", ") + *t;
  return r;
}

void TPThread::append(const std::string& text) {
  if (settings().print_log) pending_ += text;
}

void TPThread::append_failure(const std::string& what) {
  // A step line still waiting for its "Done" is ended by the failure.
  const bool open_line = !pending_.empty() && pending_.back() != '\n';
  const std::string why = what.empty() ? current_failure_reason() : current_failure_reason(what);
  append(std::string(open_line ? " " : "   ") + msg().error + " (" + why + ")" + kCrLf);
}

void TPThread::flush() {
  // Only complete lines leave; a step line waiting for its "Done" stays until it has one.
  std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  std::string chunk = pending_.substr(0, end + 1);
  pending_.erase(0, end + 1);
  {
    std::lock_guard<std::mutex> g(CS1);
    chunks_.push_back(std::move(chunk));
  }
  job.signal();
}

void TPThread::sleep_step() const {
  if (job.worker_sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(job.worker_sleep_ms));
}

void TPThread::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(CS1);
      cv_.wait(g, [&] { return busy_ || terminate_; });
      if (terminate_) return;
    }
    sleep_step();
    try {
      const platform::FileAtWork at_work;
      process_file();
    } catch (...) {
      // A fault outside the guarded steps still ends the file as failed, with its reason.
      pending_ += "   " + msg().error + " (" + current_failure_reason() + ")" + kCrLf;
      pending_ += std::string("*not_converted*") + kCrLf;
    }
    remove_quiet(work.exif_file);
    remove_quiet(work.xmp_file);
    remove_quiet(work.thumb_file);
    work.exif_file.clear();
    work.xmp_file.clear();
    work.thumb_file.clear();
    {
      // The last lines and the idle mark in one step, so the scheduler never sees the worker
      // idle before its file is finished.
      std::lock_guard<std::mutex> g(CS1);
      if (!pending_.empty()) chunks_.push_back(std::move(pending_));
      pending_.clear();
      busy_ = false;
    }
    job.signal();
  }
}

void TPThread::process_file() {
  const TJobMessages& m = msg();
  TMainSettings& s = settings();
  {
    std::lock_guard<std::mutex> g(CS1);
    watch_log_ += now_text() + " Process file: " + source.more_original_file_name + "..." + kCrLf;
  }
  const auto start = Clock::now();

  if (source.shp_found > 0) source.skip_processing = true;
  if (source.skip_processing) {
    std::string reason = source.shp_found < 1   ? " (check \"Saving settings - File options\")"
                         : source.shp_found == 1 ? " (SHP file was converted instead of the file)"
                                          : " (SHP file was not found)";
    append("     " + m.file + "..." + m.was_skipped + reason + kCrLf);
    outcome = TOutcome::Failed;
  } else if (!source.entry_error.empty()) {
    append("   " + m.reading + " " + m.error + " " + source.entry_error + kCrLf);
    outcome = TOutcome::Failed;
  } else if (!road.direct && !road.copy_same && !job.dest_unavailable.empty()) {
    // Nothing could write this file's output: it fails before it is read.
    append("   " + m.fail + " (" + road_refusal(source_kind, *file_settings_, job.dest_unavailable) + ")" + kCrLf);
    outcome = TOutcome::Failed;
  } else {
    outcome = TOutcome::Ok;
    try {
      steps_->set_file_info(*this, source.file_name);
    } catch (...) {
      // Only the info line is lost; the read step reports what is wrong with the file.
      file_info = {};
    }
    const std::string info = file_info.joined();
    if (!info.empty()) append("   " + m.file_info + " " + info + kCrLf);
    flush();
    // The check is the read itself with every page decoded: its pages stay for the conversion,
    // whose read step then only repeats the check's lines.
    bool checked = false;
    std::string read_lines;
    TOutcome read_outcome = TOutcome::Ok;
    if (s.check_files) {
      append("   Checking file...");
      const std::size_t mark = pending_.size();
      std::string undecodable;
      try {
        steps_->Read(*this);
        // Pages the read step left in the source are decoded now, once: the conversion takes
        // them as they are.
        if (outcome == TOutcome::Ok && !work.pages.decode_all()) {
          outcome = TOutcome::Failed;
          undecodable = work.pages.error().empty() ? "a page cannot be decoded" : work.pages.error();
        }
      } catch (...) {
        append_failure();
        outcome = TOutcome::Failed;
      }
      read_lines = pending_.substr(mark);
      read_outcome = outcome;
      checked = true;
      append((outcome != TOutcome::Ok ? m.fail : std::string("OK")) + (undecodable.empty() ? "" : " (" + undecodable + ")") +
             kCrLf);
      flush();
    }
    if (outcome == TOutcome::Ok && !road.copy_same) {
      if (road.direct) {
        try {
          steps_->Direct_convert(*this);
        } catch (...) {
          append_failure();
          outcome = TOutcome::NoOutput;
        }
        flush();
      } else {
        // Each step in its own guard; a step does nothing once an earlier one failed.
        for (auto step : {&TConversionSteps::Read, &TConversionSteps::Edit, &TConversionSteps::Convert}) {
          if (checked && step == &TConversionSteps::Read) {
            append(read_lines);
            outcome = read_outcome;
            flush();
            continue;
          }
          try {
            ((*steps_).*step)(*this);
          } catch (...) {
            append_failure();
            if (outcome == TOutcome::Ok) outcome = TOutcome::Failed;
          }
          flush();
        }
      }
      // One PDF for the whole job: the last file merges every file's PDF, in job order.
      if (s.one_pdf && ind() == counts.files_count - 1) {
        merge_pdf_folder_stepwise(s.one_pdf_temp, s.temp_multi_file);
        clean_temp_tree(s.one_pdf_temp);
        s.multipage_option = 2;
      }
    }
  }

  try {
    sleep_step();
    std::error_code ec;
    const bool combined_left = !road.direct && s.multipage_option == 2 && fs::is_regular_file(s.temp_multi_file, ec);
    if (!source.skip_processing && (outcome == TOutcome::Ok || combined_left)) {
      save_places();
      flush();
      if (outcome == TOutcome::Ok) after_conversion();
    } else {
      unprocessed_source();
    }
  } catch (...) {
    append_failure();
    outcome = TOutcome::SaveFailed;
  }
  // Working files of this file: everything named "qvp..." that is not the source.
  auto drop = [&](const std::string& p) {
    if (!p.empty() && p != source.file_name && p != source.original_file_name && name_of(p).rfind("qvp", 0) == 0) remove_quiet(p);
  };
  for (const auto& o : out.outputs)
    if (o.name != s.temp_multi_file) drop(o.name);
  out.outputs.clear();
  if (work.output != s.temp_multi_file) drop(work.output);
  drop(work.edited);
  drop(work.read);
  work.pages.clear();
  out.written.clear();
  source_stream_.reset();
  for (auto& l : out.thumb_files) {
    for (const auto& t : l) drop(t);
    l.clear();
  }

  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  append("   " + m.processing_time + " " + format_seconds(secs) + " sec." + kCrLf);
  if (source.file_name != source.original_file_name && name_of(source.file_name).rfind("qvp", 0) == 0) remove_quiet(source.file_name);

  if (outcome == TOutcome::Ok) append(std::string("*converted*") + kCrLf);
  else if (source.skip_processing) append(std::string("*skipped*") + kCrLf);
  else append(std::string("*not_converted*") + kCrLf);
  {
    std::lock_guard<std::mutex> g(CS1);
    watch_log_ += now_text() + " File: " + source.more_original_file_name + (outcome == TOutcome::Ok ? "...Done" : "...Fail") + kCrLf;
  }
  if (outcome == TOutcome::Ok) {
    std::lock_guard<std::mutex> g(job.job_lock);
    ++job.converted_count;
  }
}

bool TPThread::move_source(const std::string& folder_in, bool) {
  const TJobMessages& m = msg();
  std::string folder(trim_blanks(folder_in));
  if (folder.back() != '/') folder += '/';
  std::error_code ec;
  fs::create_directories(folder, ec);
  sleep_step();
  // Never replace an unrelated file of the same name: take a free one.
  const std::string target = free_name_in(folder, name_of(source.original_file_name));
  bool ok = My_RenameFile(source.original_file_name, target);
  append("   " + m.moving + " " + target + "..." + (ok ? m.done : m.fail) + kCrLf);
  return ok;
}

void TPThread::after_conversion() {
  const TJobMessages& m = msg();
  const TMainSettings& s = settings();
  // The source is touched only when its output exists and is not the source itself.
  const bool output_ok = exists_file(out.result_name) && !same_file(out.result_name, source.original_file_name);
  if (!output_ok) return;
  if (s.move_after_conversion && !trim_blanks(s.move_after_conversion_folder).empty() &&
      upper_ascii(source.original_file_name) != upper_ascii(out.result_name)) {
    if (move_source(s.move_after_conversion_folder, true) && s.delete_empty_folders) {
      std::error_code ec;
      fs::remove(fs::path(source.original_file_name).parent_path(), ec);  // only when empty
    }
    return;
  }
  sleep_step();
  if (s.delete_after_conversion && exists_file(source.original_file_name)) {
    std::error_code ec;
    bool ok = fs::remove(source.original_file_name, ec);
    append("   " + m.deleting + " " + source.more1_original_file_name + "..." + (ok ? m.done : m.fail) + kCrLf);
    if (ok && s.delete_empty_folders) fs::remove(fs::path(source.original_file_name).parent_path(), ec);
  }
}

void TPThread::unprocessed_source() {
  const TMainSettings& s = settings();
  sleep_step();
  if (s.move_after_conversion_unprocessed && !trim_blanks(s.move_after_conversion_unprocessed_folder).empty() &&
      exists_file(source.original_file_name))
    move_source(s.move_after_conversion_unprocessed_folder, false);
}

}  // namespace pav
