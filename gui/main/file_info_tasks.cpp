/*
 * Fills in the details and icons of the list's items on a thread pool. start_auto_load runs on the
 * GUI thread, takes snapshots of the items still lacking something and starts run_info and several
 * run_thumbs with them. Those only read files; each posts its results in batches to this object,
 * whose thread alone changes the model. Used batches then travel back through leftovers_ to be
 * freed by a task. The running counters keep a second start from doubling the work, and stop_ ends
 * it early.
 */
#include "gui/main/file_info_tasks.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "gui/logic/file_list_rules.h"
#include "gui/main/file_list_model.h"

namespace pav::gui {

namespace {

// Results per posted batch of the information task; thumbnails go out at a quarter of it, 16, as
// each takes longer to make.
constexpr std::size_t kBatch = 64;
// Larger pictures are not decoded for a thumbnail (a header may claim anything).
constexpr qint64 kMaxThumbnailPixels = 256LL * 1024 * 1024;

struct InfoResult {
  std::uint64_t id;
  QString hint, date, size, dims;
};
struct IconResult {
  std::uint64_t id;
  QImage image;  // null: the generic icon with `badge`
  QString badge;
};

// Queues `apply` on the target's thread, with the batch moved into the call. Calls still waiting
// when the target is destroyed are dropped by Qt, so `apply` may use the target freely.
template <class T, class Apply>
void post(QObject* target, std::vector<T>&& batch, Apply apply) {
  if (batch.empty()) return;
  QMetaObject::invokeMethod(target, [b = std::move(batch), apply]() mutable { apply(b); }, Qt::QueuedConnection);
}

}  // namespace

QString file_date_text(const QDateTime& modified) {
  const QLocale loc = QLocale::system();
  const QString date = loc.toString(modified.date(), QLocale::ShortFormat);
  if (modified.time() == QTime(0, 0)) return date;
  return (date + " " + loc.toString(modified.time(), QLocale::ShortFormat)).trimmed();
}

FileInfoTasks::FileInfoTasks(FileListModel& model, Options options, QObject* parent)
    : QObject(parent), model_(model), options_(std::move(options)) {
  // One thread more than there are thumbnail tasks, so the information task never waits behind
  // them: 4 cores give 4 shards and 5 threads.
  shards_ = std::clamp(QThread::idealThreadCount(), 1, 8);
  pool_.setMaxThreadCount(shards_ + 1);
}

FileInfoTasks::~FileInfoTasks() { stop(); }

// The flag is replaced only after the wait. A task still queued in the pool therefore reads the
// raised flag and ends at once, while tasks started later get a fresh one.
void FileInfoTasks::stop() {
  *stop_ = true;
  pool_.waitForDone();
  leftovers_.clear();
  stop_ = std::make_shared<std::atomic<bool>>(false);
}

bool FileInfoTasks::busy() const { return info_running_ > 0 || thumbs_running_ > 0; }

void FileInfoTasks::start_auto_load() {
  // With no task running nobody would drain the old batches, so they are freed here.
  if (!busy()) leftovers_.clear();
  if (info_running_ == 0) {
    std::vector<ItemRef> items = model_.pending_info();
    if (!items.empty()) {
      // Counted before the task is queued, not inside it: a second start that comes before the
      // thread begins must already see it as running.
      ++info_running_;
      pool_.start([this, items = std::move(items), texts = info_texts()]() mutable {
        run_info(std::move(items), texts);
      });
    }
  }
  if (thumbs_running_ == 0) {
    const std::vector<ItemRef> items = model_.pending_icons();
    if (items.empty()) return;
    const bool on = options_.thumbnails_on ? options_.thumbnails_on() : true;
    const double k = options_.device_pixel_ratio;
    // The box is 80 x 50 in logical pixels; at a ratio of 1.5 the pictures are made for 120 x 75.
    const QSize box(qRound(80 * k), qRound(50 * k));
    for (int x = 0; x < shards_; ++x) {
      std::vector<ItemRef> mine;
      // Items are dealt out in turn, so the list fills evenly from the top. With 4 shards and 10
      // items the first task gets 0, 4, 8 and the last 3, 7.
      for (std::size_t i = x; i < items.size(); i += shards_) mine.push_back(items[i]);
      if (mine.empty()) continue;
      ++thumbs_running_;
      pool_.start([this, mine = std::move(mine), on, box]() mutable { run_thumbs(std::move(mine), on, box); });
    }
  }
}

// On the GUI thread: the texts come from the window's forms, which a task's thread must not
// touch (they change with the language and go with the window while a task may still start).
FileInfoTasks::InfoTexts FileInfoTasks::info_texts() const {
  const auto text = [&](const char* label, const char* fallback) {
    const QString t = options_.text ? options_.text(label) : QString();
    return t.isEmpty() ? QString(fallback) : t;
  };
  return {{text("Label22", "Bytes").toStdString(), text("Label23", "KB").toStdString(),
           text("Label24", "MB").toStdString(), text("Label25", "GB").toStdString()},
          text("Label21", "Dimentions:"),
          text("Label26", "Size:"),
          text("Label27", "Date modified:")};
}

void FileInfoTasks::run_info(std::vector<ItemRef> items, const InfoTexts& texts) {
  const auto stop = stop_;
  const SizeUnits& units = texts.units;
  const QString &dim_label = texts.dimensions, &size_label = texts.size, &date_label = texts.date;
  std::vector<InfoResult> batch;
  const auto apply = [this](std::vector<InfoResult>& b) {
    for (const InfoResult& r : b) model_.set_info(r.id, r.hint, r.date, r.size, r.dims);
    leftovers_.put(std::move(b));
  };
  for (const ItemRef& it : items) {
    if (*stop) break;
    leftovers_.drain();
    const QByteArray local = QFile::encodeName(it.path);
    struct stat st {};
    // A file that cannot be read still gives a result: its hint keeps the path, while size and
    // date stay empty.
    const bool ok = ::stat(local.constData(), &st) == 0;
    QString dims, lines;
    if (is_raster_extension(it.path.toStdString()) && options_.dimensions) {
      const QSize s = options_.dimensions(it.path);
      if (s.width() > 0 && s.height() > 0) {
        dims = QString("%1 x %2").arg(s.width()).arg(s.height());
        lines += dim_label + " " + dims + "\r";
      }
    }
    QString size, date;
    if (ok) {
      size = QString::fromStdString(size_text(static_cast<std::uint64_t>(st.st_size), units));
      date = file_date_text(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec));
      lines += size_label + " " + size + "\r" + date_label + " " + date;
    }
    batch.push_back({it.id, it.path + "\r" + lines, date, size, dims});
    if (batch.size() >= kBatch) post(this, std::exchange(batch, {}), apply);
  }
  post(this, std::move(batch), apply);
  // Lowered after the last post, so once busy() is false every result is at least queued for the
  // GUI thread.
  --info_running_;
}

QImage FileInfoTasks::load_thumbnail(const QString& path, QSize box) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty()) return {};
  if (static_cast<qint64>(full.width()) * full.height() > kMaxThumbnailPixels) return {};
  // A very flat picture would round to nothing: 10000 x 10 fits the box as 80 x 0 and is raised to
  // 80 x 1.
  const QSize fit = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  if (fit.width() < full.width() || fit.height() < full.height()) reader.setScaledSize(fit);
  QImage image = reader.read();
  if (image.isNull()) return {};
  // The reader's size is the stored one, before the rotation. A 4000 x 3000 photo with a quarter
  // turn is read at 66 x 50, comes out as 50 x 66 and is scaled again to 37 x 50.
  if (image.width() > box.width() || image.height() > box.height())
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

QPixmap FileInfoTasks::generic_icon() {
  QIcon icon = QIcon::fromTheme("text-x-generic");
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return icon.pixmap(48, 48);
}

void FileInfoTasks::run_thumbs(std::vector<ItemRef> items, bool on, QSize box) {
  const auto stop = stop_;
  std::vector<IconResult> batch;
  const auto apply = [this](std::vector<IconResult>& b) {
    // Made on first need and shared by all items. This runs on the GUI thread, where pixmaps
    // belong; the tasks handle QImage only.
    static QPixmap generic;
    if (generic.isNull()) generic = generic_icon();
    for (IconResult& r : b) {
      if (r.image.isNull()) {
        model_.set_icon(r.id, generic, r.badge);
      } else {
        // The picture stays in the batch, whose last reference to it goes on a task's thread.
        model_.set_icon(r.id, QPixmap::fromImage(r.image), {});
      }
    }
    leftovers_.put(std::move(b));
  };
  for (const ItemRef& it : items) {
    if (*stop) break;
    leftovers_.drain();
    const std::string path = it.path.toStdString();
    if (!is_raster_extension(path)) {
      batch.push_back({it.id, {}, QString::fromStdString(lower_extension(path)).toUpper()});
    } else if (on) {
      // Raster files are decoded only while previews are on; otherwise they get no result at all,
      // not even the generic icon.
      QImage image = load_thumbnail(it.path, box);
      if (image.isNull()) continue;  // tried again at the next start
      batch.push_back({it.id, std::move(image), {}});
    }
    if (batch.size() >= kBatch / 4) post(this, std::exchange(batch, {}), apply);
  }
  post(this, std::move(batch), apply);
  --thumbs_running_;
}

}  // namespace pav::gui
