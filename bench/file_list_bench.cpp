// The file list on the offscreen platform with a dropped folder of 10,000 small JPEG and PNG
// pictures made at run time: the time until the first rows are painted and until every
// thumbnail is in, beside vipsthumbnail making the same 80 x 50 thumbnails with every core.
// Throughout, a 10 ms timer on the GUI thread must never be more than 50 ms late (the program
// fails otherwise): the list's background work must not block the window.
// Usage: build/bench/file_list_bench [count]
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/logic/gui_paths.h"
#include "gui/main/file_info_tasks.h"
#include "gui/main/file_list.h"
#include "gui/main/file_list_model.h"
#include "gui/main/file_list_view.h"
#include "settings/main_settings.h"
#include "tests/support/run_argv.h"

using namespace pav;
using namespace pav::gui;

namespace {

// Runs the real file list widget on generated pictures, pumping Qt events by hand so that the main
// thread stays both the GUI thread and the observer. An event filter notes the first paint with
// rows, a periodic timer shows how long the event loop was held up, and polling the model tells
// when the thumbnails are complete. vipsthumbnail then gets the same files through a list written
// beside them. The work folder is removed before the verdict, which is the exit code.
class Painted : public QObject {
 public:
  explicit Painted(FileListModel& m) : model_(m) {}
  qint64 first = -1;
  QElapsedTimer* clock = nullptr;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // The filter sees the event before the viewport handles it, so this is when painting starts.
    // Paints of the still empty list are passed over.
    if (e->type() == QEvent::Paint && first < 0 && model_.count() > 0) first = clock->elapsed();
    return QObject::eventFilter(o, e);
  }

 private:
  FileListModel& model_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Text that is no number gives 0 and becomes 2, the least that yields both a JPEG and a PNG.
  const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10000;
  const QString work = QDir::tempPath() + "/pav_file_list_bench_" + QString::number(::getpid());
  QDir().mkpath(work + "/in");
  QDir().mkpath(work + "/vips");
  // Must precede init_global_paths, so that paths taken from HOME fall inside the work folder.
  qputenv("HOME", (work + "/home").toUtf8());
  QApplication app(argc, argv);
  init_global_paths();

  std::printf("making %d pictures of 160x120...\n", count);
  {
    // The inner block closes the file, flushing it before xargs reads it.
    QFile list(work + "/list");
    list.open(QIODevice::WriteOnly);
    for (int i = 0; i < count; ++i) {
      QImage img(160, 120, QImage::Format_RGB32);
      img.fill(QColor::fromHsv(i % 360, 180, 200));
      QPainter(&img).drawEllipse(10, 10, 140, 100);
      // Picture 7 becomes p00007.png; the null format in save lets this suffix choose the encoder.
      const QString f = work + QString("/in/p%1.%2").arg(i, 5, 10, QChar('0')).arg(i % 2 ? "png" : "jpg");
      img.save(f, nullptr, 85);
      list.write(QFile::encodeName(f) + '\0');
    }
  }

  TMainSettings settings{SettingsBuild::Gui};
  settings.SetDefault();
  settings.preview_on_step1 = true;
  TfFileList files(settings, nullptr);
  files.resize(900, 700);
  files.show();
  // Handles the events of showing the window before the clock starts.
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  Painted painted(files.model());
  painted.clock = &clock;
  files.view()->viewport()->installEventFilter(&painted);

  // The 10 ms tick and how late it ever came.
  qint64 last_tick = -1, worst_late = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    // Ticks at 100 and 135 ms count as 25 ms late: the gap less the 10 ms interval.
    if (last_tick >= 0) worst_late = std::max(worst_late, now - last_tick - 10);
    last_tick = now;
  });

  const auto all_thumbnails = [&] {
    // Without the count test an empty list would pass at once, as the loop below would find
    // nothing unfinished.
    if (files.model().count() < count || files.scanning() || files.info().busy()) return false;
    for (int i = 0; i < files.model().count(); ++i)
      if (!files.model().item(i).icon_done) return false;
    return true;
  };
  clock.start();
  tick.start();
  files.drop_urls({QUrl::fromLocalFile(work + "/in")});
  while (!all_thumbnails() && clock.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const qint64 done = clock.elapsed();
  tick.stop();

  const int cores = std::max(1, QThread::idealThreadCount());
  QElapsedTimer vips;
  vips.start();
  // Each process takes up to 50 files, so 10000 pictures need 200 runs, at most one per core at a
  // time.
  const int vrc = test::run_argv({"xargs", "-0", "-P", std::to_string(cores), "-n", "50", "vipsthumbnail", "-s", "80x50",
                                  "-o", (work + "/vips/%s_t.jpg").toStdString()},
                                 (work + "/list").toStdString());
  const qint64 vips_ms = vips.elapsed();

  std::printf("rows %d, first rows painted after %lld ms, all thumbnails after %lld ms\n", files.model().count(),
              static_cast<long long>(painted.first), static_cast<long long>(done));
  if (vrc == 0)
    std::printf("vipsthumbnail -s 80x50 (xargs -P %d): %lld ms; ratio list / vips %.2f\n", cores,
                static_cast<long long>(vips_ms), vips_ms > 0 ? double(done) / double(vips_ms) : 0.0);
  else
    std::printf("vipsthumbnail did not run (exit %d)\n", vrc);
  std::printf("10 ms timer: at most %lld ms late\n", static_cast<long long>(worst_late));
  QDir(work).removeRecursively();
  // The wait gives up after 600000 ms, so this second check tells a timeout from success.
  if (!all_thumbnails()) return std::fprintf(stderr, "FAIL: thumbnails not done\n"), 1;
  if (worst_late >= 50) return std::fprintf(stderr, "FAIL: the window was blocked for %lld ms\n", static_cast<long long>(worst_late)), 1;
  return 0;
}
