#pragma once
// The file step of the main window (FilesRect): the list of sources of the next conversion with
// every way files enter it (file dialog, folder scans with the advanced filters, drops, the
// clipboard, text lists), its two views, the popups around it and the background information.
// Windows that are not part of it (steps bar, View window) reach it through the hooks.
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/logic/folder_scan.h"

class QHeaderView;
class QLabel;
class QPushButton;
class QToolButton;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class FileListModel;
class FileListView;
class FileInfoTasks;
class GuiHost;
class ItemPopup;
class TfWaitAddFiles;

class TfFileList : public QWidget {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<int()> current_step;                // 1 files, 2 actions; empty: 1
    std::function<QString(const QString&)> text;      // translatable texts of TfLangStrings
    std::function<QWidget*()> file_select_dialog;     // the advanced file selection (TfFileSelect)
    std::function<void(const QString&)> show_note;    // default: a line above the list
    std::function<void(const QStringList&, const QString&)> open_urls;  // default: QDesktopServices
    // org.freedesktop.FileManager1.ShowItems; false when no file manager answered.
    std::function<bool(const QStringList&)> show_items;
  };

  TfFileList(TMainSettings& settings, GuiHost* host, QWidget* parent = nullptr);
  ~TfFileList() override;

  Hooks hooks;

  FileListModel& model() { return *model_; }
  FileListView* view() { return view_; }
  FileInfoTasks& info() { return *info_; }
  // The paths in list order, as the job's file list takes them.
  std::vector<std::string> job_paths() const;
  const std::string& ext_list() const;
  bool scanning() const { return scan_running_; }
  int refused_total() const { return refused_total_; }

  // Ways in. Each ends with the background information started.
  void add_paths(const QStringList& paths);
  void add_files();                        // the open dialog
  void add_folder();                       // the folder dialog, then the scan
  void advanced_select();                  // the advanced file selection, then the scan
  void scan_folder_with_dialog(const QString& folder, bool advanced);
  void drop_urls(const QList<QUrl>& urls);
  void paste();
  void load_list();                        // open dialog for a text list
  void save_list();                        // save dialog for a text list
  void load_list_from(const QString& file);
  void save_list_to(const QString& file);

  // Deleting, selection, views.
  void delete_selected(bool backspace);
  void remove_all();
  void select_all();
  // The current item (`current_file_index`: the one the preview shows), -1 none; setting it
  // leaves the selection; stepping moves to the previous or next item as Left and Right do.
  int current_row() const;
  void set_current_row(int row);
  void step_current(int step);
  void set_details(bool on);
  bool details() const;
  // Draws the eye to the add-files button (a conversion was asked for with no files).
  void shake_add_button();
  void key_actions_on();
  void key_actions_off();

  // Popups, created on first use.
  ItemPopup* list_popup();
  ItemPopup* add_files_popup();
  ItemPopup* details_popup();
  void show_list_popup(const QPoint& global);
  void show_add_files_popup();
  void show_details_popup(const QPoint& global);
  void open_selected();
  void show_selected_in_folder();
  void toggle_thumbnails();

  TfWaitAddFiles* wait_dialog();
  // Runs on the scan thread after each batch is handed to the list (set before a scan starts):
  // a test holds the scan here to act while it is surely running.
  std::function<void()> after_batch;

 signals:
  void countChanged(int count);
  void viewRequested(int row);
  void scanFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct DropEntry {
    QString path;
    bool folder;
  };
  void run_scan(std::vector<DropEntry> entries, std::unique_ptr<ScanFilters> filters, bool dialog_now);
  void scan_done();
  void queue_rows(const QStringList& paths);
  void take_rows();
  void note_refused(int n);
  void update_empty_label();
  void fit_name_column();
  QString text(const char* label, const char* fallback) const;

  TMainSettings& settings_;
  GuiHost* host_;
  std::unique_ptr<FileListModel> model_;
  FileListView* view_;
  QHeaderView* header_;
  QLabel *empty_label_, *note_;
  QToolButton *add_button_, *view_button_;
  std::unique_ptr<FileInfoTasks> info_;
  QPointer<ItemPopup> list_popup_, add_popup_, details_popup_;
  QPointer<TfWaitAddFiles> wait_;
  QThreadPool scan_pool_;
  std::unique_ptr<ScanProgress> progress_;
  bool scan_running_ = false;
  // Rows of a scan wait here and go into the model a slice per turn of the event loop, so that
  // a large folder never holds up the window's timers and paints.
  QStringList pending_rows_;
  QTimer rows_timer_;
  bool scan_ended_ = false;
  int refused_total_ = 0;
};

}  // namespace pav::gui
