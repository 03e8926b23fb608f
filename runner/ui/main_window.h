#pragma once
// TfMain: the log window. It prepares the job at creation, runs the engine on a worker thread,
// follows the engine's log on a 100 ms timer, moves long rows once a second, and at the end of
// the run rewrites the log, extends the error report and offers the result buttons.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "runner/logic/engine_run.h"
#include "runner/logic/issue_report.h"
#include "runner/logic/job_start.h"
#include "runner/logic/log_follower.h"
#include "runner/logic/log_settings.h"
#include "runner/ui/rows_model.h"

namespace pav::gui {
class TLangs;
}

namespace pav::runner {

class TfMain : public QWidget {
  Q_OBJECT
 public:
  // `args` without the program name. paths.temp_dir empty: the per-user temporary folder.
  TfMain(std::vector<std::string> args, RunnerPaths paths, QWidget* parent = nullptr);
  ~TfMain() override;

  bool shows_window() const { return !job_.no_job && job_.show_log; }
  const TRunnerJob& job() const { return job_; }
  const TLogFollower& follower() const { return *follower_; }
  TRowsModel& model() { return model_; }
  bool run_ended() const { return run_ended_; }
  bool is_success() const { return is_success_; }
  bool engine_done() const { return engine_done_; }
  const EngineEnd& engine_end() const { return engine_end_; }
  const std::vector<std::string>& first_failed_log() const { return first_failed_log_; }
  const std::vector<std::string>& attachments() const { return attachments_; }
  const std::string& failed_file() const { return failed_file_; }
  const fs::path& report_archive() const { return report_archive_; }
  bool finished() const { return finished_; }  // clean-up after close done
  // Tests keep the application running when the window closes.
  void set_quit_on_close(bool q) { quit_on_close_ = q; }

  void stop();          // "Stop"
  void close_window();  // "Close"
  void open_report();   // "Report conversion issue..."

 signals:
  void runEnded();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void build_ui();
  // The hidden labels that hold the status words, so the language file reaches them by name.
  std::array<std::pair<const char*, QString*>, 7> status_labels();
  gui::TLangs langs() const;  // the runner's build: every form reads section fLog
  void apply_language();
  void place_window();
  void start_engine_task();
  void log_tick();
  void estimate_tick();
  void on_engine_end(EngineEnd e);
  void on_stopped();
  void end_of_run(const std::string& note);
  void refresh();
  void clean_up();

  RunnerPaths paths_;
  TRunnerJob job_;
  ReportSettings report_settings_;
  std::unique_ptr<TLogFollower> follower_;
  TRowsModel model_;
  TLogSettings log_settings_;
  QString title_ = "Log";

  QTableView* list_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton *stop_btn_ = nullptr, *close_btn_ = nullptr, *show_files_ = nullptr, *view_log_ = nullptr,
              *report_btn_ = nullptr;
  QTimer log_timer_, estimate_timer_, close_timer_;
  int close_tag_ = 0;

  std::atomic<bool> stop_{false};
  std::thread engine_thread_;
  bool engine_done_ = false;
  EngineEnd engine_end_;
  bool stopped_ = false;
  bool run_ended_ = false;
  bool is_success_ = false;
  bool finished_ = false;
  bool quit_on_close_ = true;
  std::string failed_file_;
  std::vector<std::string> first_failed_log_;
  std::vector<std::string> attachments_;
  fs::path report_archive_;
};

}  // namespace pav::runner
