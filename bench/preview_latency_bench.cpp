// The live preview on the offscreen platform with this build's image library and console
// editor, on a 6000 x 4000 JPEG photo: a brightness slider moved 50 times, 300 ms apart, in
// three rounds. Prints the median and 95th percentile from each move to the screen-size preview
// and to the full-size result, and the full-size result after each round's last move beside the
// console editor alone on the same edit right after each round: medians of the rounds (the
// preview should stay within 1.2 times the editor alone), with each round's figures. The result is
// taken as the GUI takes it, mapped where the editor wrote it. On a loaded machine single runs
// scatter by seconds.
// Usage: build/bench/preview_latency_bench [moves] [rounds]
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui/common/image_bindings.h"
#include "gui/common/message_handler.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/preview/file_pages.h"
#include "gui/main/preview_pane.h"
#include "settings/main_settings.h"
#include "tests/support/run_argv.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size() - 1) + 0.5));
  return v[i];
}

// Runs the event loop until `done` or `ms` have passed. It sleeps between events (a tick wakes it
// to look): a loop spinning on the event queue would take a core from the editor it measures.
template <class F>
bool wait_for(F done, int ms) {
  QElapsedTimer t;
  t.start();
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool idle(const EditScheduler& s) {
  return !s.small_busy() && !s.full_busy() && s.small_edit_count() == 0 && s.full_edit_count() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int moves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path dir = fs::temp_directory_path() / ("pav_preview_latency_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("PATH", (std::string(PAV_BIN_DIR) + ":" + getenv("PATH")).c_str(), 1);
  init_global_paths();
  const fs::path photo = dir / "photo.jpg";
  if (pav::test::run_argv({"convert", "rose:", "-resize", "6000x4000!", "-quality", "90", photo.string()}) != 0) {
    std::fprintf(stderr, "ImageMagick's convert is needed to make the photo\n");
    return 77;
  }
  if (!image_library().load(std::string(PAV_BIN_DIR) + "/libpavimagelib.so")) {
    std::fprintf(stderr, "%s\n", image_library().error().c_str());
    return 1;
  }
  image_library().create_bmp();

  TMainSettings settings(SettingsBuild::Gui);
  settings.SetDefault();
  settings.preview_on_step2 = true;
  settings.show_transp = false;
  tAllOSMessageHandler messages;
  TFilePages pages;
  PreviewPane pane(settings, messages, pages);
  messages.set_callback([&](int id, int a, int b) { pane.MessageCallBack(id, a, b); });
  std::vector<std::string> commands = {"BC(0;0)"};
  pane.hooks.current_source = [&] { return QString::fromStdString(photo.string()); };
  pane.hooks.has_files = [] { return true; };
  pane.hooks.action_commands = [&] { return commands; };

  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> posted;  // when each move was made
  std::vector<double> to_small, to_full;
  std::size_t small_seen = 0, full_seen = 0;  // moves already answered
  qint64 last_full_at = -1;
  pane.hooks.shown = [&](bool full) {
    const qint64 now = clock.elapsed();
    // A result answers every move made since the last one of its kind.
    std::size_t& seen = full ? full_seen : small_seen;
    for (; seen < posted.size(); ++seen) (full ? to_full : to_small).push_back(double(now - posted[seen]));
    if (full) last_full_at = now;
  };
  pane.resize(1000, 700);
  pane.show();
  pane.CheckBox1Change();
  if (!wait_for([&] { return last_full_at >= 0 && idle(pane.scheduler()); }, 120000)) {
    std::fprintf(stderr, "the first preview never came\n");
    return 1;
  }

  int step = 0, round_end = 0;
  QTimer mover;
  mover.setInterval(300);
  QObject::connect(&mover, &QTimer::timeout, [&] {
    ++step;
    commands = {"BC(" + std::to_string(step % 100) + ";0)"};
    posted.push_back(clock.elapsed());
    messages.PostMessage(1, 0, 0);
    if (step == round_end) mover.stop();
  });
  // The console editor alone on the round's last edit, right after the round, so that both see
  // the same load.
  auto editor_alone = [&]() -> double {
    QImage result;
    QElapsedTimer t;
    t.start();
    run_image_cli(result, {"Transparency(255;255;255)", QString::fromStdString(commands.front())}, 1, 1,
                  QString::fromStdString(dir.string()), QString::fromStdString(photo.string()),
                  QString::fromStdString(photo.string()));
    return result.isNull() ? -1 : double(t.elapsed());
  };
  // The bare process, its result left unread.
  auto process_alone = [&]() -> double {
    QElapsedTimer t;
    t.start();
    const int rc = pav::test::run_argv({std::string(PAV_BIN_DIR) + "/pavimagecli", photo.string(), photo.string(),
                                        (dir / "bare.bmp").string(), "1", "1", dir.string(),
                                        "Transparency(255;255;255)", commands.front()});
    return rc == 0 && fs::exists(dir / "bare.bmp") ? double(t.elapsed()) : -1;
  };
  // Each round's last move to its full-size result; the editor alone with its result taken; the bare process.
  std::vector<double> last_full, alone, bare;
  for (int r = 0; r < rounds; ++r) {
    round_end += moves;
    last_full_at = -1;
    mover.start();
    if (!wait_for([&] { return step == round_end && full_seen == posted.size() && idle(pane.scheduler()); }, 600000)) {
      std::fprintf(stderr, "the moves were not all answered\n");
      return 1;
    }
    last_full.push_back(double(last_full_at - posted.back()));
    alone.push_back(editor_alone());
    bare.push_back(process_alone());
    if (alone.back() < 0 || bare.back() < 0) {
      std::fprintf(stderr, "pavimagecli gave no picture\n");
      return 1;
    }
    std::printf("round %d: last move -> full-size result %.0f ms; pavimagecli %.0f ms, bare %.0f ms\n", r + 1,
                last_full.back(), alone.back(), bare.back());
  }
  const double full_median = percentile(last_full, 0.5), alone_median = percentile(alone, 0.5),
               bare_median = percentile(bare, 0.5);
  std::printf("%d rounds of %d moves, 300 ms apart, 6000x4000 JPEG, %u cores\n", rounds, moves,
              std::max(1u, std::thread::hardware_concurrency()));
  std::printf("move -> screen-size preview: median %.0f ms, p95 %.0f ms\n", percentile(to_small, 0.5),
              percentile(to_small, 0.95));
  std::printf("move -> full-size result:    median %.0f ms, p95 %.0f ms\n", percentile(to_full, 0.5),
              percentile(to_full, 0.95));
  std::printf("last move -> full-size result: median %.0f ms (best %.0f); pavimagecli with its result taken: median %.0f ms (best %.0f); "
              "%.2fx\n",
              full_median, percentile(last_full, 0), alone_median, percentile(alone, 0), full_median / alone_median);
  std::printf("the pavimagecli process alone (its result not read): median %.0f ms; %.2fx\n", bare_median,
              full_median / bare_median);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return full_median <= 1.2 * alone_median ? 0 : 2;
}
