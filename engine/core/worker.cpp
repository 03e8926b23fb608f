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

TPThread::TPThread(int ii_, TJobShared& job_, std::unique_ptr<TConversionSteps> steps, bool watch)
    : ii(ii_), job(job_), watch_folder(watch), steps_(std::move(steps)) {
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
  skip_processing = e.skip_processing;
  entry_error = e.error;
  last_processed_flag = false;
  file_name = original_file_name = e.file_name;
  next_file = e.next_file;
  more_original_file_name = e.more_original;
  more_next_file_name = e.more_next;
  more1_original_file_name = e.more1_original;
  ind_ = e.ind;
  ind1_ = e.ind1;
  ind2_ = e.ind2;
  ind3_ = e.ind3;
  files_count = e.files_count;
  shp_found = e.shp_found;
  error_code = 0;
  direct = vector2vector = copy_same = from_raw = simple_conversion = read_16_bit = false;
  source_xmp.clear();
  source_xmp_read = false;
  tags_copied.clear();
  original_pages = 1;
  result_pages = -1;
  original_bs = 8;
  original_sp = 3;
  pages.clear();
  written.clear();
  pages.set_budget(job.page_budget);
  header_file_.clear();
  tmp1.clear();
  tmp2.clear();
  tmp3.clear();
  outputs.clear();
  for (auto& l : thumb_files) l.clear();
  result_name.clear();
  file_info = {};
  source_kind = {};
  {
    std::error_code ec;
    source_time = fs::last_write_time(original_file_name, ec);
    has_source_time = !ec;
  }
  const TJobMessages& m = msg();
  std::string header = std::string(kCrLf) + " " + m.file + " (" + std::to_string(e.ind + 1) + " " + m.of + " " +
                       std::to_string(e.files_count) + "): " + e.more1_original + kCrLf;
  // Routing runs in one guard: a failure fails the entry unread with its reason.
  // An entry that fails unread (an archive that gave nothing) is not routed.
  if (entry_error.empty()) {
    try {
      // One open of the source serves the look at its first bytes (its type) and, later, its
      // header (the road and the steps): the file stays open until the header is read.
      std::string lead;
      const bool opened = open_source(lead);
      file_name = prepare_source_file(file_name, "." + lower_ascii(fs_.dest_ext), opened ? &lead : nullptr);
      exif_file.clear();
      xmp_file.clear();
      // Destination names that use EXIF or XMP values read them from a dump of the source.
      const std::string mask = lower_ascii(fs_.mask_prefix + fs_.mask + fs_.mask_suffix);
      if (mask.find("exif") != std::string::npos) dump_exif(file_name, exif_file = make_temp_name() + ".txt");
      if (mask.find("xmp") != std::string::npos) dump_xmp(file_name, xmp_file = make_temp_name() + ".txt");
      if (fs_.create_any_thumb) thumb_file = make_temp_name() + ".tif";
      source_kind = TSourceKind::of_file(file_name, e.file_name, [this] { return source_header().content_type; });
      const TRoad road = choose_road(source_kind, fs_, !job.act_file.empty());
      from_raw = road.from_raw;
      read_16_bit = road.read_16_bit;
      direct = road.direct;
      vector2vector = road.vector2vector;
      copy_same = road.copy_same;
      if (road.reset_vector_zoom) fs_.vector_zoom = 100;
    } catch (...) {
      entry_error = current_failure_reason();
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
  if (is_url(file_name) || !exists_file(file_name)) return false;
  try {
    source_stream_ = std::make_unique<TPxWideFileStream>(file_name, fmOpenRead | fmShareDenyWrite);
    lead.resize(256);
    lead.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, source_stream_->Read(lead.data(), 256))));
    source_stream_name_ = file_name;
    return true;
  } catch (...) {
    source_stream_.reset();
    return false;
  }
}

const TPavHeader& TPThread::source_header() {
  if (header_file_ != file_name || header_file_.empty()) {
    header_ = source_stream_ && source_stream_name_ == file_name ? read_header(*source_stream_, file_name)
                                                                  : read_header(file_name);
    header_file_ = file_name;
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
    remove_quiet(exif_file);
    remove_quiet(xmp_file);
    remove_quiet(thumb_file);
    exif_file.clear();
    xmp_file.clear();
    thumb_file.clear();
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
    watch_log_ += now_text() + " Process file: " + more_original_file_name + "..." + kCrLf;
  }
  const auto start = Clock::now();

  if (shp_found > 0) skip_processing = true;
  if (skip_processing) {
    std::string reason = shp_found < 1   ? " (check \"Saving settings - File options\")"
                         : shp_found == 1 ? " (SHP file was converted instead of the file)"
                                          : " (SHP file was not found)";
    append("     " + m.file + "..." + m.was_skipped + reason + kCrLf);
    error_code = 1;
  } else if (!entry_error.empty()) {
    append("   " + m.reading + " " + m.error + " " + entry_error + kCrLf);
    error_code = 1;
  } else if (!direct && !copy_same && !job.dest_unavailable.empty()) {
    // Nothing could write this file's output: it fails before it is read.
    append("   " + m.fail + " (" + road_refusal(source_kind, *file_settings_, job.dest_unavailable) + ")" + kCrLf);
    error_code = 1;
  } else {
    error_code = 0;
    try {
      steps_->set_file_info(*this, file_name);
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
    int read_code = 0;
    if (s.check_files) {
      append("   Checking file...");
      const std::size_t mark = pending_.size();
      std::string undecodable;
      try {
        steps_->Read(*this);
        // Pages the read step left in the source are decoded now, once: the conversion takes
        // them as they are.
        if (error_code == 0 && !pages.decode_all()) {
          error_code = 1;
          undecodable = pages.error().empty() ? "a page cannot be decoded" : pages.error();
        }
      } catch (...) {
        append_failure();
        error_code = 1;
      }
      read_lines = pending_.substr(mark);
      read_code = error_code;
      checked = true;
      append((error_code != 0 ? m.fail : std::string("OK")) + (undecodable.empty() ? "" : " (" + undecodable + ")") +
             kCrLf);
      flush();
    }
    if (error_code == 0 && !copy_same) {
      if (direct) {
        try {
          steps_->Direct_convert(*this);
        } catch (...) {
          append_failure();
          error_code = -1;
        }
        flush();
      } else {
        // Each step in its own guard; a step does nothing once an earlier one failed.
        for (auto step : {&TConversionSteps::Read, &TConversionSteps::Edit, &TConversionSteps::Convert}) {
          if (checked && step == &TConversionSteps::Read) {
            append(read_lines);
            error_code = read_code;
            flush();
            continue;
          }
          try {
            ((*steps_).*step)(*this);
          } catch (...) {
            append_failure();
            if (error_code == 0) error_code = 1;
          }
          flush();
        }
      }
      // One PDF for the whole job: the last file merges every file's PDF, in job order.
      if (s.one_pdf && ind() == files_count - 1) {
        merge_pdf_folder_stepwise(s.one_pdf_temp, s.temp_multi_file);
        clean_temp_tree(s.one_pdf_temp);
        s.multipage_option = 2;
      }
    }
  }

  try {
    sleep_step();
    std::error_code ec;
    const bool combined_left = !direct && s.multipage_option == 2 && fs::is_regular_file(s.temp_multi_file, ec);
    if (!skip_processing && (error_code == 0 || combined_left)) {
      save_places();
      flush();
      if (error_code == 0) after_conversion();
    } else {
      unprocessed_source();
    }
  } catch (...) {
    append_failure();
    error_code = -2;
  }
  // Working files of this file: everything named "qvp..." that is not the source.
  auto drop = [&](const std::string& p) {
    if (!p.empty() && p != file_name && p != original_file_name && name_of(p).rfind("qvp", 0) == 0) remove_quiet(p);
  };
  for (const auto& o : outputs)
    if (o.name != s.temp_multi_file) drop(o.name);
  outputs.clear();
  if (tmp3 != s.temp_multi_file) drop(tmp3);
  drop(tmp2);
  drop(tmp1);
  pages.clear();
  written.clear();
  source_stream_.reset();
  for (auto& l : thumb_files) {
    for (const auto& t : l) drop(t);
    l.clear();
  }

  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  append("   " + m.processing_time + " " + format_seconds(secs) + " sec." + kCrLf);
  if (file_name != original_file_name && name_of(file_name).rfind("qvp", 0) == 0) remove_quiet(file_name);

  if (error_code == 0) append(std::string("*converted*") + kCrLf);
  else if (skip_processing) append(std::string("*skipped*") + kCrLf);
  else append(std::string("*not_converted*") + kCrLf);
  {
    std::lock_guard<std::mutex> g(CS1);
    watch_log_ += now_text() + " File: " + more_original_file_name + (error_code == 0 ? "...Done" : "...Fail") + kCrLf;
  }
  if (error_code == 0) {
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
  const std::string target = free_name_in(folder, name_of(original_file_name));
  bool ok = My_RenameFile(original_file_name, target);
  append("   " + m.moving + " " + target + "..." + (ok ? m.done : m.fail) + kCrLf);
  return ok;
}

void TPThread::after_conversion() {
  const TJobMessages& m = msg();
  const TMainSettings& s = settings();
  // The source is touched only when its output exists and is not the source itself.
  const bool output_ok = exists_file(result_name) && !same_file(result_name, original_file_name);
  if (!output_ok) return;
  if (s.move_after_conversion && !trim_blanks(s.move_after_conversion_folder).empty() &&
      upper_ascii(original_file_name) != upper_ascii(result_name)) {
    if (move_source(s.move_after_conversion_folder, true) && s.delete_empty_folders) {
      std::error_code ec;
      fs::remove(fs::path(original_file_name).parent_path(), ec);  // only when empty
    }
    return;
  }
  sleep_step();
  if (s.delete_after_conversion && exists_file(original_file_name)) {
    std::error_code ec;
    bool ok = fs::remove(original_file_name, ec);
    append("   " + m.deleting + " " + more1_original_file_name + "..." + (ok ? m.done : m.fail) + kCrLf);
    if (ok && s.delete_empty_folders) fs::remove(fs::path(original_file_name).parent_path(), ec);
  }
}

void TPThread::unprocessed_source() {
  const TMainSettings& s = settings();
  sleep_step();
  if (s.move_after_conversion_unprocessed && !trim_blanks(s.move_after_conversion_unprocessed_folder).empty() &&
      exists_file(original_file_name))
    move_source(s.move_after_conversion_unprocessed_folder, false);
}

}  // namespace pav
