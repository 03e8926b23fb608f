#pragma once
// The main window's live preview: the selected source with every action of the tabs applied,
// kept current while the user edits, zooms or changes the selection. The screen-size edit runs
// in-process on a copy shrunk to the viewer; the full-size edit runs in the console editor and
// can be killed at any time. Both run on the edit workers; this pane, on the GUI thread, owns
// the scheduler's messages, the zoom slider and the viewer.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/logic/preview/edit_scheduler.h"
#include "gui/logic/preview/file_pages.h"
#include "gui/main/image_viewer.h"

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class tAllOSMessageHandler;

class PreviewPane : public QWidget {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<QString()> current_source;  // path of the previewed item, "" for none
    std::function<bool()> has_files;
    std::function<std::vector<std::string>()> action_commands;  // one per tab, tab order
    std::function<void(const QImage& small)> page_shrunk;       // the stylize thumbnails follow
    std::function<void(QSize full)> source_sized;  // the previewed page's own size (empty: none)
    std::function<void(bool full)> shown;  // a screen-size result is shown, or a full-size one is in
  };

  PreviewPane(TMainSettings& settings, tAllOSMessageHandler& messages, TFilePages& pages, QWidget* parent = nullptr);
  ~PreviewPane() override;

  Hooks hooks;

  // The four messages (see EditScheduler), on the GUI thread.
  void MessageCallBack(int id, int d1, int d2);
  void set_preview_size();
  void update_step2_preview();
  // Another file became current: the last one's picture and full-size edit go, the new one is
  // fitted to the viewer.
  void show_other_file();
  // "Previous image" and "Next image" have a file to go to; they are enabled while the preview is on.
  void set_navigation(bool previous, bool next);
  void CheckBox1Change();
  void TrackBar2Change(int v);
  void Button1Click();   // scale to fit
  void Button22Click();  // 100 %

  QCheckBox* CheckBox1;
  ImageViewer* ImageViewer1;
  QSlider* TrackBar2;
  QLabel *Label2, *Label23, *WaitImage1;
  QPushButton *Button1, *Button22;
  QToolButton *Prev11, *Next11;

  const EditScheduler& scheduler() const { return *scheduler_; }
  // What the viewer shows and the full-size result (GUI thread, after messages 2 and 4).
  const QImage& bmp_edited_small() const { return edited_small_; }
  const QImage& bmp_edited() const { return edited_; }
  const QImage& bmp_original() const { return original_; }
  const QImage& bmp_original_jpg() const { return original_jpg_; }
  bool edit_is_large() const { return edit_is_large_; }
  double view_scale() const { return view_scale_; }
  bool large_editing() const { return scheduler_->full_busy(); }
  QString filename_edited_for_preview() const { return QString::fromStdString(full_source_); }
  // The source of the last screen-size edit started: whether `path` is it, and whether the
  // current source is it unchanged on disk.
  bool previews(const QString& path) const { return path.toStdString() == ed_filename_; }
  bool same_file() const;
  // Another source is about to be previewed: the last one's picture and its full-size edit go.
  void forget_previewed_file();
  // The tabs changed in a way their text may not show (a tab added, tabs reordered): the next
  // screen-size edit runs even if the commands read the same.
  void forget_actions() { actions_stale_ = true; }

 signals:
  // "Previous image" (-1) or "Next image" (+1) was clicked.
  void step_requested(int step);

 public:
  // Where full-size edits put their outputs.
  std::string full_edit_temp;
  // A page renderer that hangs must not hold the preview: the source is shown after this.
  std::chrono::milliseconds first_page_bound{60000};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct SmallResult;
  EditScheduler::Job small_job(int d1, int d2);
  EditScheduler::Job full_job();
  void show_small();
  void show_full();
  void show_in_viewer(const QImage& image, double scale, bool keep_centre);
  void clear_edited_cache();
  void press(QPointF global);
  void move_mouse(QPointF global, Qt::MouseButtons buttons);
  void release(QPointF global);
  std::int32_t transparency_colour() const;

  TMainSettings& settings_;
  tAllOSMessageHandler& messages_;
  TFilePages& pages_;
  std::unique_ptr<EditScheduler> scheduler_;

  // Written by the screen-size worker between message 1 and 2, read here after 2.
  QImage original_, original_small_, original_jpg_, original_small_jpg_, edited_small_;
  QSize source_size_;  // before any shrinking on load
  std::string actions_string_;  // the worker's; cleared through actions_stale_ from here
  std::atomic<bool> actions_stale_{false};
  std::string ed_filename_;  // the last screen-size edit's source and its time then
  double ed_filename_date_ = 0;
  double small_scale_ = 1;
  int preview_width_ = 250, preview_height_ = 250;
  std::atomic<double> job_view_scale_{-1};
  bool rebuilt_ = false;
  // A page shrunk anew that the gallery and the action forms have not been told of yet: a job
  // that rebuilt it may be followed by another before its result is shown.
  std::atomic<bool> shrunk_unshown_{false};
  // The full-size result, taken from the worker's slot at message 4.
  QImage edited_;
  bool need_to_large_ = false;
  std::string full_source_;
  QImage full_result_;  // the full-size worker's, between its hand-off and message 4
  std::mutex cache_mutex_;  // the edited page files
  std::string cache_source_;  // source (path and time) whose edits the cache holds

  double view_scale_ = -1;
  bool edit_is_large_ = false, edit_is_original_ = false;
  bool ed_is_down_ = false;
  bool previous_ = false, next_ = false;
  QPointF ed_pos_, ed_down_;
  QTimer TimerShowEdited, TimerWait, TimerSetScale, TimerImageHint;
  int set_scale_tag_ = 0;
};

}  // namespace pav::gui
