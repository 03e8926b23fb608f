#include "imagelib/console_editor.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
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

namespace pav {

namespace {

std::atomic<bool> g_stopped{false};

std::optional<int> decimal_integer(const std::string& text) {
  std::string_view v = text;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  int out = 0;
  const char* end = v.data() + v.size();
  const auto r = std::from_chars(v.data(), end, out);
  if (v.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return out;
}

// A thread waits for the stop signals (blocked everywhere else, so no other thread takes them):
// the running tool's wait kills its process group at its next poll, the remaining lines are
// skipped and nothing is written; after a grace of a little more than one poll the program ends
// even while a routine of its own still runs.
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
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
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
