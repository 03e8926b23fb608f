#include "imagelib/console_editor.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "engine/actions/action_language.h"
#include "engine/actions/pav_edit.h"
#include "engine/services/tool_runner.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"
#include "imagelib/action_interpreter.h"
#include "imagelib/image_buffers.h"
#include "platform/temp_names.h"

namespace pav {

namespace {

std::atomic<bool> g_stopped{false};

std::optional<int> decimal_integer(const std::string& text) {
  int out = 0;
  if (!whole_number(text, out)) return std::nullopt;
  return out;
}

// True while a tool we started (or one of its children handed to us) has not been reaped.
bool have_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// A thread waits for the stop signals (blocked everywhere else, so no other thread takes them).
// A stopped run's picture is never written, so the program ends at once, in the middle of any
// routine of its own: the caller is waiting for it to go. Only a running tool is given time:
// its wait kills its process group at its next poll; after a grace of a little more than one
// poll the program ends all the same.
void watch_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set] {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    g_stopped = true;
    stop_requested = true;
    stop_tools = true;
    const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (have_children() && std::chrono::steady_clock::now() < grace)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    platform::clean_own_temp();
    _exit(0);
  }).detach();
}

}  // namespace

void run_console_editor(const std::vector<std::string>& args) {
  if (args.size() < 7) return;
  const std::optional<int> a = decimal_integer(args[3]), b = decimal_integer(args[4]);
  if (!a || !b) return;
  const std::string& source = args[0];
  const std::string& input = args[1];
  const std::string& output = args[2];
  const std::vector<std::string> lines(args.begin() + 6, args.end());
  try {
    PxInitialize();
    begin_edit(*a, *b, args[5]);
    auto bmp = std::make_unique<TPxBitmap>();
    TImageIO io(bmp.get());
    io.LoadFromFileAuto(input);
    if (!io.ErrorText().empty() || bmp->IsEmpty()) return;
    apply_action_lines(lines, *a, *b, source, *bmp, TLineErrors::skip_line);
    if (g_stopped) return;
    widen_black_white(*bmp);
    // The reader's depth must not narrow the edited picture again.
    prepare_work_page_params(*bmp, io.Params());
    io.Params().BMP_Compression = ioBMP_UNCOMPRESSED;
    io.Params().JPEG_Quality = 90;
    save_image_file(io, output);
  } catch (...) {
    // No message and no exit code: the missing output says it.
  }
}

int pavimagecli_main(int argc, char** argv) {
  watch_stop_signals();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  run_console_editor(args);
  return 0;
}

}  // namespace pav
