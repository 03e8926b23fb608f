// The scheduler: the job's main thread hands each idle worker the next entry, writes what the
// workers report, counts finished entries in job order, and writes the totals. It sleeps on the
// job's event while nothing can be done, so it never spins.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "engine/core/job.h"
#include "engine/services/tool_runner.h"
#include "platform/sysinfo.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

void TPavProcess::write_taken(TPThread& w, std::vector<std::string>& chunks, std::string& watch_log) {
  for (const auto& c : chunks) {
    if (c.empty()) continue;
    if (write_to_memo && write_to_log1) write_to_log1(c, w.markers().job, w.markers().source, w.markers().source_count);
    else if (!watch_folders) write_to_log(c);
  }
  if (watch_folders && !watch_log.empty()) write_to_log(watch_log);
  chunks.clear();
  watch_log.clear();
}

// Skip existing: true when the entry's result exists at every save place. Built on a copy of the
// destination fields, so that workers naming files at the same time are not disturbed.
bool TPavProcess::skip_existing(int index) {
  TMainSettings& s = *job_settings;
  std::lock_guard<std::mutex> g(shared_->job_lock);
  TMainSettings copy = s;
  if (index == 0) s.result_multi_file = create_dest_filename(copy, job_list.more_source_files[0], 0, 0, copy.dest_path, "", "");
  copy.replace_ask_skip = 1;  // the test itself must not pick clash names
  std::vector<TSavePlace> places = copy.save_places;
  if (places.empty()) places.push_back({});
  const bool no_places = copy.save_places.empty();
  for (const auto& p : places) {
    if (!no_places) {
      if (p.place_type == "local" || p.place_type == "custom") {
        if (p.option == 0) {
          copy.same_as_source = true;
          copy.subfolder.clear();
        } else if (p.option == 1) {
          copy.same_as_source = true;
          copy.subfolder = p.subfolder;
        } else if (p.option == 2) {
          copy.same_as_source = false;
          copy.dest_path = p.folder;
          copy.subfolder.clear();
        }
      } else {
        copy.same_as_source = false;
        copy.dest_path = p.folder;
        copy.subfolder.clear();
      }
    }
    std::string expected;
    if (copy.multipage_option == 2 || copy.multipage_option == 4 || copy.one_pdf || copy.one_dwf) {
      expected = s.result_multi_file;
    } else {
      if (copy.changed_multipage_option) copy.mask_suffix = copy.prev_suffix;
      expected = create_dest_filename(copy, job_list.more_source_files[static_cast<std::size_t>(index)], copy.counter, 0,
                                      copy.dest_path, "", "");
      copy.mask_suffix = s.mask_suffix;
    }
    std::error_code ec;
    if (!fs::is_regular_file(expected, ec)) return false;
  }
  return true;
}

void TPavProcess::run_workers() {
  TMainSettings& s = *job_settings;
  TJobShared& job = *shared_;
  job.last_saved_index = -1;
  if (watch_folders) write_to_memo = false;
  s.print_log = true;
  start_time_ = std::chrono::steady_clock::now();
  job.converted_count = 0;
  const int count = static_cast<int>(job_list.size());

  std::vector<std::unique_ptr<TPThread>> workers;
  for (int k = 0; k < n_cores; ++k)
    workers.push_back(std::make_unique<TPThread>(k + 1, job, make_steps()));

  std::vector<std::string> chunks;
  std::string wlog;
  // Counts an idle worker's entry in job order.
  auto count_in_order = [&](TPThread& w) {
    if (w.ind() == job.last_saved_index + 1 && !w.last_processed_flag) {
      ++job.last_saved_index;
      w.last_processed_flag = true;
    }
  };

  int next = -1;  // last entry handed out
  for (;;) {
    // Read the event count before looking, so a report made during this pass wakes the wait.
    const std::uint64_t seen = job.event_seq();
    bool progressed = false;
    // Hand out entries to idle workers.
    while (next + 1 < count && !stop_job) {
      const int i = next + 1;
      if (watch_folders) {
        std::string line = watch_filter(job_list.source_files[static_cast<std::size_t>(i)], watch_mask, watch_ex_mask,
                                        watch_ex_folder);
        if (!line.empty()) {
          write_to_log(line);
          next = i;
          progressed = true;
          continue;
        }
      }
      TPThread* free_worker = nullptr;
      for (auto& w : workers)
        if (w->idle()) {
          free_worker = w.get();
          break;
        }
      if (!free_worker) break;
      next = i;
      progressed = true;
      count_in_order(*free_worker);
      free_worker->take(chunks, wlog);
      write_taken(*free_worker, chunks, wlog);

      TWorkerEntry e;
      const auto ui = static_cast<std::size_t>(i);
      e.ind = i;
      e.file_name = job_list.source_files[ui];
      e.files_count = count;
      e.next_file = ui + 1 < job_list.size() ? job_list.source_files[ui + 1] : e.file_name;
      e.skip_processing = s.replace_ask_skip == 3 && skip_existing(i);
      e.error = job_list.entry_errors[ui];
      e.more_original = job_list.more_source_files[ui];
      e.more1_original = job_list.more1_source_files[ui];
      e.more_next = ui + 1 < job_list.size() ? job_list.more_source_files[ui + 1] : e.more_original;
      e.more1_next = ui + 1 < job_list.size() ? job_list.more1_source_files[ui + 1] : e.more1_original;
      e.markers = {job_list.file_index[ui].job_no, job_list.file_index[ui].source_no,
                   job_list.file_index[ui].source_count};
      if (is_shp_side_file(e.file_name)) e.shp_found = shp_found1(job_list, e.file_name) ? 1 : 2;
      free_worker->set_parameters(e);
    }
    // A file's coding that no waiting file will follow may take the cores of files that end.
    platform::set_files_waiting(stop_job ? 0 : count - next - 1);
    // Collect what every worker reported.
    bool any_busy = false;
    for (auto& w : workers) {
      const bool idle_before = w->idle();
      w->take(chunks, wlog);
      if (!chunks.empty() || !wlog.empty()) progressed = true;
      write_taken(*w, chunks, wlog);
      if (!idle_before && !w->idle()) any_busy = true;
      if (idle_before) count_in_order(*w);
    }
    if (!any_busy && (next + 1 >= count || stop_job)) {
      // Every entry handed out and every worker idle: a last collection, then done.
      bool left = false;
      for (auto& w : workers) {
        w->take(chunks, wlog);
        if (!chunks.empty() || !wlog.empty()) left = true;
        write_taken(*w, chunks, wlog);
        count_in_order(*w);
      }
      if (!left) break;
      continue;
    }
    if (!progressed) job.wait_event(seen);
  }
  workers.clear();  // joins every thread
  platform::set_files_waiting(0);

  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time_).count();
  if (!watch_folders) {
    write_to_log(totals_text(job.converted_count, count, ms));
    all_files_converted = job.converted_count == count;
  }
}

}  // namespace pav
