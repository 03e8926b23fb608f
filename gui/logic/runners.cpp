#include "gui/logic/runners.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "gui/logic/gui_paths.h"
#include "platform/process.h"

namespace pav::gui {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using platform::Redirect;

constexpr milliseconds kPoll{100};
constexpr milliseconds kEditPoll{5};

// Children the waiting runners are waiting for, so that kill_process_tree reaches only groups
// whose leader is still unreaped (a reaped pid may already belong to a stranger).
struct Waiting {
  pid_t pid;
  std::atomic<bool> kill_requested{false};
};
std::mutex g_mutex;
std::condition_variable g_gone;
std::list<Waiting*> g_waiting;

platform::ChildProcess spawn(const ToolCommand& cmd, const platform::SpawnOptions& o, std::error_code& ec) {
  return platform::spawn_tool(cmd, o, ec);
}

platform::ChildProcess spawn(const ToolCommand& cmd, const platform::SpawnOptions& o) {
  std::error_code ec;
  return spawn(cmd, o, ec);
}

int finish(int result) {
  std::this_thread::sleep_for(milliseconds{10});
  return result;
}

}  // namespace

int run_and_wait(const ToolCommand& cmd, const std::atomic<bool>* stop, const std::atomic<bool>* stop2) {
  return run_and_wait(cmd, stop, stop2, kPoll);
}

int run_and_wait(const ToolCommand& cmd, const std::atomic<bool>* stop, const std::atomic<bool>* stop2,
                 milliseconds poll) {
  platform::ChildProcess child = spawn(cmd, platform::spawn_options(cmd));
  if (!child.valid()) return finish(kRunNotStarted);
  Waiting me{child.pid()};
  {
    std::lock_guard lock(g_mutex);
    g_waiting.push_back(&me);
  }
  int result = kRunStopped;
  for (;;) {
    if (child.wait_step(poll)) {
      const platform::WaitResult& r = child.result();
      result = r.ended_by_itself() ? r.exit_code : kRunNotStarted;
      break;
    }
    if ((stop && stop->load()) || (stop2 && stop2->load()) || me.kill_requested.load()) {
      child.kill_tree();
      break;
    }
  }
  {
    std::lock_guard lock(g_mutex);
    g_waiting.remove(&me);
  }
  g_gone.notify_all();
  // A stopped run leaves nothing to settle, and its caller is waiting to start the next one.
  return result == kRunStopped ? result : finish(result);
}

int run_and_wait_pages(const ToolCommand& cmd) { return run_and_wait(cmd, &pages_stop_flag); }
int run_and_wait_preview(const ToolCommand& cmd) { return run_and_wait(cmd, &preview_stop_flag); }
// A full-size edit is stopped when the user changes what it edits: the next one waits for it.
int run_and_wait_edit(const ToolCommand& cmd) { return run_and_wait(cmd, &full_edit_stop_flag, nullptr, kEditPoll); }
int run_and_wait_forever(const ToolCommand& cmd) { return run_and_wait(cmd, nullptr); }
int run_and_wait_renderer(const ToolCommand& cmd) { return run_and_wait(cmd, &pages_stop_flag, &preview_stop_flag); }
int run_cmd_and_wait_pages(const ToolCommand& cmd) { return run_and_wait(cmd, &pages_stop_flag); }
int run_cmd(const ToolCommand& cmd) { return run_cmd_and_wait_pages(cmd); }
int run_via_bat(const ToolCommand& cmd) { return run_and_wait_preview(cmd); }

int kill_process_tree(pid_t pid) {
  std::unique_lock lock(g_mutex);
  auto ours = [&] {
    for (Waiting* w : g_waiting)
      if (w->pid == pid) return w;
    return static_cast<Waiting*>(nullptr);
  };
  Waiting* w = ours();
  if (!w) return 0;
  w->kill_requested = true;
  // The runner ends the group at its next poll; the grace of the kill bounds the wait.
  g_gone.wait_for(lock, std::chrono::seconds{5}, [&] { return ours() == nullptr; });
  return 0;
}

int start_process(const ToolCommand& cmd, int priority_type, std::string* error) {
  return platform::start_detached(cmd, priority_type == 1, error) ? 0 : -1;
}

bool start_detached(const ToolCommand& cmd, std::string* error) { return start_process(cmd, 2, error) == 0; }

}  // namespace pav::gui
