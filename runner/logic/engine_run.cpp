/*
 * Runs the engine as a child, waits for its exit or a stop request, then ends the tools it left
 * behind. That cleanup relies on become_subreaper having been called earlier: orphaned descendants
 * then become children of this process, where own_children finds them in /proc. engine_end_note
 * turns the recorded result into text, empty for a stopped run.
 */
#include "runner/logic/engine_run.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"

namespace pav::runner {

namespace {

using namespace std::chrono_literals;

// Children of this process, from /proc (the field after the command's closing parenthesis).
std::vector<pid_t> own_children() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* endp = nullptr;
    const long pid = std::strtol(e->d_name, &endp, 10);
    // Entries that are not plain process numbers, such as "self", are skipped.
    if (pid <= 0 || *endp) continue;
    std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
    std::string stat;
    std::getline(f, stat);
    // A command name may itself hold parentheses, so the last one marks its end.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
      out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return out;
}

}  // namespace

void become_subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void end_orphaned_tools() {
  const pid_t own_group = ::getpgrp();
  std::vector<pid_t> groups;
  for (pid_t child : own_children()) {
    const pid_t g = ::getpgid(child);
    // Our own group is left out, since signalling it would hit this process as well.
    if (g > 0 && g != own_group) groups.push_back(g);
  }
  if (groups.empty()) return;
  for (pid_t g : groups) ::kill(-g, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + platform::kKillGrace;
  for (;;) {
    bool left = false;
    // Signal 0 delivers nothing and only tests whether the group still has a member.
    for (pid_t g : groups) left = left || ::kill(-g, 0) == 0;
    if (!left || std::chrono::steady_clock::now() >= until) break;
    // An ended but unreaped child still counts as a group member, so without this the loop would
    // run until the grace time is over.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(10ms);
  }
  for (pid_t g : groups) ::kill(-g, SIGKILL);
  // Reap what ended, without waiting on anyone else's child.
  for (pid_t child : own_children()) {
    const pid_t g = ::getpgid(child);
    for (pid_t k : groups)
      if (g == k || g < 0) ::waitpid(child, nullptr, 0);
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

EngineEnd run_engine(const std::vector<std::string>& argv, const std::atomic<bool>& stop) {
  EngineEnd end;
  std::error_code ec;
  platform::SpawnOptions opt;
  opt.in = platform::Redirect::null();
  auto child = platform::ChildProcess::spawn(argv, opt, ec);
  if (ec || !child.valid()) {
    end.code = kEngineNotStarted;
    end.error = ec ? ec.message() : "the engine could not start";
    return end;
  }
  const platform::WaitResult r = child.wait(100ms, &stop);
  switch (r.end) {
    case platform::WaitEnd::Exited: end.code = r.exit_code; break;
    case platform::WaitEnd::Signaled:
      // The shell's convention: signal 11 gives code 139, while the signal field keeps 11 for the
      // note.
      end.code = 128 + r.signal;
      end.signal = r.signal;
      break;
    default: end.code = kEngineStopped; break;
  }
  // Done after every kind of ending, since tools can outlive an engine that exited normally.
  end_orphaned_tools();
  std::this_thread::sleep_for(10ms);
  return end;
}

std::string engine_end_note(const EngineEnd& e) {
  if (e.code == kEngineStopped) return {};
  if (e.code == kEngineNotStarted)
    return "The conversion engine could not be started" + (e.error.empty() ? std::string() : ": " + e.error);
  if (e.signal > 0) {
    const char* name = ::sigabbrev_np(e.signal);
    return "The conversion engine ended without finishing the job: signal " + std::to_string(e.signal) +
           (name ? std::string(" (SIG") + name + ")" : std::string());
  }
  return "The conversion engine ended without finishing the job: exit code " + std::to_string(e.code);
}

}  // namespace pav::runner
