/*
 * The same program runs either as a job or as the child process of a single work, and the first
 * argument decides which. For a job, the arguments are sorted into paths, the log path is searched
 * for watch settings before the log is opened, and all of it is copied into TPavProcess ahead of
 * Execute. Whatever Execute does, the steps after it still run: servers end, the marker is
 * written, the job is destroyed, the log is closed and job files go. Signal handlers share only
 * the stop flags with the job.
 */
#include "engine/core/entry.h"

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/core/job.h"
#include "engine/core/log.h"
#include "engine/direct/gis_routes.h"
#include "engine/direct/video_gif.h"
#include "engine/services/dxf_tool_server.h"
#include "engine/services/engine_work.h"
#include "engine/services/failure_reason.h"
#include "engine/services/svg_render.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/virtual_display.h"
#include "platform/isolated_process.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// A stop request from outside (the runner's "Stop", a closed terminal): running tools are ended
// and the job stops handing out files, so it still closes its log and removes its job files.
void on_stop_signal(int) {
  // Both flags are needed: Execute copies stop_job into stop_tools when it starts, so a stop that
  // arrives earlier is kept only through stop_job.
  stop_job = true;
  stop_tools = true;
}

void install_stop_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

// Compares whole path components after links and ".." are resolved, so "/tmp/ab/x" is not under
// "/tmp/a" although the text matches. A path that cannot be resolved counts as outside, which
// leaves the file undeleted.
bool is_under(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  fs::path f = fs::weakly_canonical(file, ec);
  if (ec) return false;
  fs::path d = fs::weakly_canonical(folder, ec);
  if (ec || d.empty()) return false;
  auto fi = f.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
    if (di->empty()) continue;  // trailing separator
    if (fi == f.end() || *fi != *di) return false;
  }
  return fi != f.end();
}

// The process of one work (engine_work.h): the work's name, then its arguments.
int engine_work_child(const std::vector<std::string>& args) {
  platform::EnterIsolatedChild();
  using Work = int (*)(const std::vector<std::string>&);
  // A work started under a name without a row here ends with code 2, the same code as missing
  // arguments or an exception.
  static const struct {
    const char* name;
    Work run;
  } kWorks[] = {{kVectorTranslateWork, vector_translate_child},
                {kSvgRenderWork, svg_render_child},
                {kVideoFramesWork, video_frames_child}};
  if (args.empty()) return 2;
  for (const auto& w : kWorks) {
    if (args[0] != w.name) continue;
    try {
      return w.run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pavengine8: %s\n", e.what());
      return 2;
    }
  }
  return 2;
}

}  // namespace

// Two arguments give a mode and a .cfg only; a log or action file needs three or four. With {"11",
// "a.cfg", "b.txt"} the log is b.txt. Any other count keeps mode "1" and empty paths, so Execute
// returns kJobNoSettings. If an extension repeats, the last one wins.
EngineArgs classify_arguments(const std::vector<std::string>& args) {
  EngineArgs a;
  const std::size_t n = args.size();
  if (n == 2) {
    a.mode = args[0];
    if (own_extension(args[1]) == ".cfg") a.cfg = args[1];
  } else if (n == 3 || n == 4) {
    a.mode = args[0];
    for (std::size_t i = 1; i < n; ++i) {
      const std::string e = own_extension(args[i]);
      if (e == ".cfg") a.cfg = args[i];
      else if (e == ".act") a.act = args[i];
      else if (e == ".log" || e == ".txt") a.log = args[i];
    }
  }
  return a;
}

WatchHeader read_watch_header(const std::string& log_path) {
  WatchHeader h;
  std::error_code ec;
  if (log_path.empty() || !fs::is_regular_file(log_path, ec) || get_file_size(log_path) <= 0) return h;
  h.read_subfolders = true;
  std::vector<std::string> lines;
  try {
    lines = platform::split_lines(platform::decode_text(platform::read_file_bytes(log_path),
                                                        platform::TextEncoding::Utf16LE));
  } catch (...) {
    return h;
  }
  // An ordinary log leaves here with found still false, so the caller neither deletes it nor turns
  // logging off.
  if (lines.size() != 7) return h;
  h.found = true;
  h.mask = lines[1];
  h.ex_mask = lines[2];
  h.ex_folder = lines[3];
  h.folder_path = lines[6];
  h.read_subfolders = lines[5] == "1";
  h.delete_log = lines[0] == "watch";
  h.no_log = lines[4] == "0";
  return h;
}

bool in_product_temp_folder(const std::string& path) {
  try {
    if (is_under(path, platform::user_temp_dir())) return true;
  } catch (...) {
    // No user temporary folder: only the engine's own folder below is asked.
  }
  // Execute sets this folder from the job's settings, so the question is asked after the job has
  // run.
  const std::string t = engine_temp_folder();
  return !t.empty() && is_under(path, t);
}

int pavengine8_main(int argc, char** argv) {
  // Tested before the handlers are installed and the arguments are sorted, because a work's
  // arguments follow their own layout.
  if (argc >= 2 && std::string(argv[1]) == kEngineWorkMode)
    return engine_work_child(std::vector<std::string>(argv + 2, argv + argc));
  install_stop_handlers();
  platform::keep_freed_heap_memory();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  EngineArgs a = classify_arguments(args);

  WatchHeader h = read_watch_header(a.log);
  if (h.found) {
    std::error_code ec;
    if (h.delete_log) fs::remove(a.log, ec);
    if (h.no_log) a.log.clear();
  }
  // Taken after the header may have cleared a.log: a "0" on its fifth line means no log is opened,
  // no callbacks are set and no marker is written.
  const bool log_enabled = !a.log.empty();

  TLogFile log;
  auto job = std::make_unique<TPavProcess>();
  if (log_enabled) {
    try {
      log = TLogFile(a.log);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pavengine8: %s\n", e.what());
      return 1;
    }
  }
  job->ParamStr1 = a.mode;
  job->ParamStr2 = a.cfg;
  std::error_code ec;
  job->ParamStr3 = !a.act.empty() && fs::is_regular_file(a.act, ec) ? a.act : std::string();
  job->watch_mask = h.mask;
  job->watch_ex_mask = h.ex_mask;
  job->watch_ex_folder = h.ex_folder;
  job->watch_read_subfolders = h.read_subfolders;
  job->watch_folder_path = h.folder_path;
  if (log_enabled) {
    // The callbacks hold a reference to the local log, so the log must outlive the job.
    job->write_to_log = [&log](const std::string& t) { log.write_log_text(t); };
    job->write_to_log1 = [&log](const std::string& t, int a1, int a2, int a3) { log.write_log_line(t, a1, a2, a3); };
    job->write_to_memo = true;
  }
  // Execute's result is not used; the exit code is 1 only when the log cannot be opened or the
  // closing marker cannot be written.
  try {
    job->Execute();
  } catch (...) {
    std::fprintf(stderr, "pavengine8: the job ended early: %s\n", current_failure_reason().c_str());
  }
  end_job_display();  // the 3D views' X server ends with the job
  end_job_dxf_tool();  // and so does the DXF tool's server

  int code = 0;
  // Modes starting with 4 are watch jobs and get no marker. Other jobs get it even when Execute
  // threw or returned early.
  if (log_enabled && (a.mode.empty() || a.mode[0] != '4')) {
    try {
      log.write_log_text("*_total_done\r\n");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pavengine8: %s\n", e.what());
      code = 1;
    }
  }
  job.reset();
  try {
    log.close();
  } catch (...) {
    // The log itself failed: standard error is the only place left to say so.
    std::fprintf(stderr, "pavengine8: the log could not be closed: %s\n", current_failure_reason().c_str());
  }
  // Only job files the product itself made are removed; a user's own settings file stays.
  for (const std::string& f : {a.cfg, a.act})
    if (!f.empty() && fs::is_regular_file(f, ec) && in_product_temp_folder(f)) fs::remove(f, ec);
  return code;
}

}  // namespace pav
