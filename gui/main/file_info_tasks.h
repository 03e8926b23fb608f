#pragma once
// The background work that fills the file list in: one task reads each file's size, date and
// dimensions (never its pixels), up to eight tasks load thumbnails scaled at decode time or set
// the generic icon with the extension badge. Tasks work on (id, path) snapshots and post their
// results to the GUI thread in batches; a start while a task still runs leaves it alone, and
// the items added meanwhile wait for the next start.
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "gui/logic/file_list_rules.h"
#include "gui/logic/handed_back.h"
#include "gui/main/file_list_model.h"

namespace pav::gui {


// The date column: the system's short date and short time; a time of exactly midnight gives
// the date alone.
QString file_date_text(const QDateTime& modified);

class FileInfoTasks : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::function<bool()> thumbnails_on;            // the list's "Show preview" switch
    std::function<QString(const QString&)> text;     // translatable texts by label name (GUI thread only)
    std::function<QSize(const QString&)> dimensions;  // width and height from the file's header
    double device_pixel_ratio = 1.0;
  };
  FileInfoTasks(FileListModel& model, Options options, QObject* parent = nullptr);
  ~FileInfoTasks() override;

  // Starts the information task and the thumbnail tasks that are not running.
  void start_auto_load();
  // True while any task runs (tests wait on it).
  bool busy() const;
  // Ends the tasks at their next item and waits for them.
  void stop();

  static QImage load_thumbnail(const QString& path, QSize box);
  static QPixmap generic_icon();

 private:
  struct InfoTexts {
    SizeUnits units;
    QString dimensions, size, date;  // the tooltip's labels
  };
  InfoTexts info_texts() const;
  void run_info(std::vector<ItemRef> items, const InfoTexts& texts);
  void run_thumbs(std::vector<ItemRef> items, bool on, QSize box);

  FileListModel& model_;
  Options options_;
  QThreadPool pool_;
  int shards_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> info_running_{0}, thumbs_running_{0};
  // The batches' memory goes back to the tasks' threads to be freed there.
  HandedBack leftovers_;
};

}  // namespace pav::gui
