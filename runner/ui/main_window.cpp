/*
 * Runs one conversion job: the constructor prepares it and builds the window, a worker thread runs
 * the engine, and timers on the GUI thread read the log into the table and progress bar. The
 * worker hands its result back as a queued call, so widgets are touched only on the GUI thread. A
 * shown run finishes either in end_of_run or in on_stopped, and run_ended_ and stopped_ keep one
 * from following the other. Closing leads through closeEvent to clean_up, which joins the worker
 * before it deletes the job's files.
 */
#include "runner/ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <system_error>

#include "platform/paths.h"
#include "platform/text.h"
#include "gui/common/langs.h"
#include "runner/logic/error_report.h"
#include "runner/ui/header_drag.h"
#include "runner/ui/report_dialog.h"

namespace pav::runner {

namespace {

// A steady clock does not jump when the system time is changed, so differences between two
// readings stay valid. The value is not a time of day.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The error_code overload reports a failure instead of throwing, so clean_up carries on past a
// file it cannot delete.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  if (!p.empty()) fs::remove(p, ec);
}

}  // namespace

TfMain::TfMain(std::vector<std::string> args, RunnerPaths paths, QWidget* parent)
    : QWidget(parent), paths_(std::move(paths)) {
  setObjectName("fMain");
  setWindowTitle(title_);
  // Single-shot timers are restarted at the end of a tick, so a slow tick delays the next one
  // instead of letting ticks pile up.
  log_timer_.setSingleShot(true);
  estimate_timer_.setSingleShot(true);
  close_timer_.setSingleShot(true);
  close_timer_.setInterval(500);
  connect(&log_timer_, &QTimer::timeout, this, &TfMain::log_tick);
  connect(&estimate_timer_, &QTimer::timeout, this, &TfMain::estimate_tick);
  connect(&close_timer_, &QTimer::timeout, this, [this] { close(); });

  // Without a job nothing is created: not even the temporary folder.
  if (args.size() < 2) {
    job_.no_job = true;
    follower_ = std::make_unique<TLogFollower>(std::vector<std::string>{}, 0, fs::path{}, now_ms);
    resize(0, 0);
    // This value makes clean_up return early, before it reads list_, which is never created on
    // this path.
    close_tag_ = 1;
    close_timer_.start();
    return;
  }
  // The folder has to be settled here: the archive path and prepare_job use it next, and clean_up
  // later deletes job files only if they lie inside it.
  if (paths_.temp_dir.empty()) {
    try {
      paths_.temp_dir = platform::user_temp_dir();
    } catch (const std::exception&) {
      paths_.temp_dir = platform::system_temp_dir();
    }
  }
  platform::make_private_dir(paths_.temp_dir);
  report_archive_ = paths_.temp_dir / ("qvp_reportfiles_" + time_stamp_hhmmsszzz() + ".zip");
  report_settings_ = read_report_settings(paths_.settings_file());

  job_ = prepare_job(args, paths_);
  follower_ = std::make_unique<TLogFollower>(job_.files, job_.delta, paths_.pictures_dir, now_ms);
  // The model is handed the address of the follower's rows, so the follower must be created first.
  model_.set_rows(&follower_->rows());
  build_ui();
  apply_language();
  setWindowTitle(title_ + " - 0%");

  if (job_.show_log) {
    place_window();
    start_engine_task();
    log_timer_.start(100);
    estimate_timer_.start(1000);
  } else {
    resize(0, 0);
    // Without a window the engine runs right here and blocks the constructor until it ends. The
    // close timer then fires once the event loop has started.
    engine_end_ = run_engine(job_.engine_argv, stop_);
    engine_done_ = true;
    close_timer_.start();
  }
}

TfMain::~TfMain() {
  // The flag goes up before the join so that the engine run can end. Destroying a std::thread that
  // is still joinable would terminate the program, and the worker uses members of this object.
  stop_ = true;
  if (engine_thread_.joinable()) engine_thread_.join();
}

void TfMain::build_ui() {
  resize(688, 468);
  setMinimumSize(680, 450);
  list_ = new QTableView(this);
  list_->setObjectName("ListBox1");
  list_->setModel(&model_);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(28);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->horizontalHeader()->setMinimumSectionSize(65);
  // The header owns this object as its parent. It must come after setModel, because setting the
  // resize mode of section 0 needs that section to exist.
  new THeaderDrag(list_->horizontalHeader());
  bar_ = new QProgressBar(this);
  bar_->setObjectName("ProgressBar1");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  auto button = [this](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  };
  view_log_ = button("advViewLog", "View log file...");
  report_btn_ = button("AdvReport", "Report conversion issue...");
  show_files_ = button("AdvShowFiles", "Show converted files...");
  stop_btn_ = button("AdvStop", "Stop");
  close_btn_ = button("AdvClose", "Close");
  // The status words and column titles as the language file addresses them.
  for (const auto& [name, word] : status_labels()) {
    auto* l = new QLabel(*word, this);
    l->setObjectName(name);
    l->hide();
  }
  for (int i = 0; i < 4; ++i) new gui::LangHeaderItem(this, "HeaderItem" + QString::number(i + 1), &model_, i);
  view_log_->hide();
  report_btn_->hide();
  show_files_->hide();
  close_btn_->hide();

  auto* row = new QHBoxLayout;
  row->addWidget(view_log_);
  row->addStretch(1);
  row->addWidget(report_btn_);
  row->addWidget(show_files_);
  row->addWidget(stop_btn_);
  row->addWidget(close_btn_);
  auto* col = new QVBoxLayout(this);
  col->addWidget(list_, 1);
  col->addWidget(bar_);
  col->addLayout(row);

  connect(stop_btn_, &QPushButton::clicked, this, &TfMain::stop);
  connect(close_btn_, &QPushButton::clicked, this, &TfMain::close_window);
  connect(show_files_, &QPushButton::clicked, this, [this] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(job_.dest_folder)));
  });
  connect(view_log_, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(job_.log_file.string()))); });
  connect(report_btn_, &QPushButton::clicked, this, &TfMain::open_report);
}

// Ties label names to the words inside model_. build_ui fills the hidden labels from these words,
// and apply_language copies the translated texts back through the same pointers.
std::array<std::pair<const char*, QString*>, 7> TfMain::status_labels() {
  TStatusWords& w = model_.words();
  return {{{"Label3", &w.done},
           {"Label4", &w.sec},
           {"Label5", &w.fail},
           {"Label6", &w.converting},
           {"Label9", &w.stopped},
           {"Label10", &w.waiting},
           {"Label20", &w.skipped}}};
}

gui::TLangs TfMain::langs() const {
  gui::TLangs langs(/*runner_build=*/true);
  langs.set_folder(QString::fromStdString(paths_.languages_dir.string()));
  return langs;
}

// Needs the labels from build_ui, since each findChild result is used directly. The title is read
// back here before the constructor appends the percentage, so title_ stays free of it.
void TfMain::apply_language() {
  langs().set_lang(this, QString::fromStdString(job_.language));
  title_ = windowTitle();
  for (const auto& [name, word] : status_labels()) *word = findChild<QLabel*>(name)->text();
}

void TfMain::place_window() {
  if (job_.x1 <= 0 || job_.y1 <= 0) return;
  log_settings_.SetDefault(job_.x1, job_.y1, job_.w1, job_.h1);
  log_settings_.read_ini_settings(paths_.settings_file());
  TLogSettings s = log_settings_;
  // The saved rectangle is taken whole or not at all: with Left 0 and Width 900, the 900 is
  // dropped too and the job's own values are used.
  if (!(s.Left > 0 && s.Top > 0 && s.Width > 0 && s.Height > 0)) s.SetDefault(job_.x1, job_.y1, job_.w1, job_.h1);
  setGeometry(s.Left, s.Top, std::max(s.Width, 680), std::max(s.Height, 450));
  auto* h = list_->horizontalHeader();
  // Column 0 gets no width here because it stretches over whatever the other three leave.
  h->resizeSection(1, s.W2);
  h->resizeSection(2, s.W3);
  h->resizeSection(3, s.W4);
}

void TfMain::start_engine_task() {
  // The thread works on its own copy of the arguments. The queued call makes on_engine_end run on
  // the GUI thread, not on the worker.
  engine_thread_ = std::thread([this, argv = job_.engine_argv] {
    EngineEnd e = run_engine(argv, stop_);
    QMetaObject::invokeMethod(this, [this, e] { on_engine_end(e); }, Qt::QueuedConnection);
  });
}

void TfMain::on_engine_end(EngineEnd e) {
  engine_end_ = std::move(e);
  engine_done_ = true;
  // Posting this call was the worker's last step, so the join is short. If clean_up has already
  // joined, there is nothing left to wait for.
  if (engine_thread_.joinable()) engine_thread_.join();
  // The log timer makes the last read on its next tick.
}

void TfMain::refresh() {
  model_.rows_changed(follower_->take_changed());
  const int p = follower_->percent();
  setWindowTitle(title_ + " - " + QString::number(p) + "%");
  bar_->setValue(p);
}

void TfMain::log_tick() {
  if (run_ended_ || stopped_) return;
  if (stop_) {
    on_stopped();
    return;
  }
  std::error_code ec;
  const bool have_log = fs::exists(job_.log_file, ec);
  // While the engine runs, a missing log just means another tick in 100 ms. Once engine_done_ is
  // set no further tick is scheduled: either the final read finds the end, or the unfinished rows
  // are marked failed and the run ends with a note made from engine_end_.
  bool done = have_log && follower_->poll(job_.log_file);
  if (!done && engine_done_) {
    // The engine has gone: whatever it wrote is complete now, a last line without its end too.
    if (have_log) done = follower_->poll_final(job_.log_file);
    if (!done) {
      follower_->mark_unfinished_failed();
      refresh();
      end_of_run(engine_end_note(engine_end_));
      return;
    }
  }
  refresh();
  if (done) end_of_run({});
  else log_timer_.start(100);
}

void TfMain::estimate_tick() {
  if (stop_ || run_ended_) return;
  follower_->estimate_step();
  refresh();
  if (!run_ended_ && !stopped_) estimate_timer_.start(1000);
}

// Raises the flag given to run_engine and updates the window without waiting for the thread. The
// join follows in on_engine_end or clean_up.
void TfMain::stop() {
  stop_ = true;
  on_stopped();
}

void TfMain::on_stopped() {
  // Close also comes through here after a finished run, and this check keeps its rows from being
  // marked as stopped.
  if (stopped_ || run_ended_) return;
  stopped_ = true;
  log_timer_.stop();
  estimate_timer_.stop();
  follower_->mark_stopped();
  refresh();
  stop_btn_->hide();
  close_btn_->show();
}

void TfMain::end_of_run(const std::string& note) {
  run_ended_ = true;
  log_timer_.stop();
  estimate_timer_.stop();
  // What could not be prepared before the run is said at its end, with the engine's own note.
  std::string full_note = note;
  // The note "A" with problems "B" and "C" gives three lines; with an empty note the text starts
  // at "B", without a blank line.
  for (const std::string& p : job_.problems) full_note += (full_note.empty() ? "" : "\n") + p;
  TLogFollower::RunEnd end = follower_->finish(full_note);
  try {
    // This replaces the very log the follower has been polling, so it may happen only after the
    // last read. Mode 0600 limits the file to its owner.
    platform::write_text_file(job_.log_file, end.rebuilt, platform::TextEncoding::Utf16LE, 0600);
    view_log_->show();
  } catch (const std::exception& e) {
    // Without the readable log the View log button would open nothing; the reason goes to the
    // message handler.
    qWarning("the log %s could not be written: %s", job_.log_file.c_str(), e.what());
  }
  if (!end.errors.empty()) {
    std::vector<TErrorEntry> entries;
    // Sources count from 1 and rows from 0, so source 1 is rows()[0].
    for (const auto& e : end.errors)
      entries.push_back(make_error_entry(follower_->rows()[static_cast<std::size_t>(e.source - 1)].path,
                                         job_.shell_route ? std::string() : job_.dest_ext, e.text));
    append_error_report(paths_.error_report_file(), entries);
    // Several files may have failed, but the report dialog starts with the first one only, both
    // its log and its file as the attachment.
    failed_file_ = entries.front().file;
    first_failed_log_ = entries.front().log;
    attachments_ = {failed_file_};
    if (report_settings_.can_send()) {
      // The extension comes with its dot, so mid(1) turns ".docx" into "docx" before it is put in
      // capitals.
      QString ext = QString::fromStdString(fs::path(failed_file_).extension().string()).mid(1).toUpper();
      report_btn_->setToolTip("Unable to convert " + ext +
                              " file. This might be a newer file format version we\n"
                              "don't support yet. Send us a sample to help us add support for it?");
      report_btn_->show();
    }
  }
  // An empty folder from the follower leaves the job's own destination in place for the button
  // that opens it.
  if (!follower_->converted_folder().empty()) job_.dest_folder = follower_->converted_folder();
  if (end.show_f) show_files_->show();
  stop_btn_->hide();
  close_btn_->show();
  is_success_ = end.is_success;
  if (job_.close_if_success && is_success_) close_timer_.start();
  emit runEnded();
}

void TfMain::open_report() {
  TfReport dlg(report_settings_, attachments_, first_failed_log_, job_.report_cfg_file, job_.report_act_file,
               job_.log_file, report_archive_, this);
  dlg.apply_language(langs(), QString::fromStdString(job_.language));
  dlg.exec();
}

void TfMain::close_window() {
  stop_ = true;
  on_stopped();
  // The window vanishes at once, while the real close comes 500 ms later, so any wait for the
  // engine in clean_up happens out of sight.
  hide();
  close_timer_.start();
}

void TfMain::closeEvent(QCloseEvent* e) {
  clean_up();
  e->accept();
  // The exit is queued so that this close event is fully handled before the event loop ends.
  if (quit_on_close_) QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TfMain::clean_up() {
  if (finished_) return;
  finished_ = true;
  remove_quietly(report_archive_);
  remove_quietly(job_.report_cfg_file);
  remove_quietly(job_.report_act_file);
  if (close_tag_ == 1) return;
  // Close ends the engine as "Stop" does; the runner's own process group is never signalled.
  stop_ = true;
  // The engine must be gone before the files below are deleted, as it could still be writing its
  // log.
  if (engine_thread_.joinable()) engine_thread_.join();
  if (job_.show_log) {
    log_settings_.Left = x();
    log_settings_.Top = y();
    log_settings_.Width = width();
    log_settings_.Height = height();
    auto* h = list_->horizontalHeader();
    log_settings_.W1 = h->sectionSize(0);
    log_settings_.W2 = h->sectionSize(1);
    log_settings_.W3 = h->sectionSize(2);
    log_settings_.W4 = h->sectionSize(3);
    log_settings_.write_ini_settings(paths_.settings_file());
  }
  // Job files left in the temporary folder go: the log, the list, the copies, and the job's own
  // settings and actions (they can hold PDF passwords). Files elsewhere are the user's.
  for (const fs::path& p : {job_.log_file, job_.lst_file, job_.tmp_cfg, job_.tmp_act, job_.cfg_file, job_.act_file})
    if (!p.empty() && is_inside(p, paths_.temp_dir)) remove_quietly(p);
}

}  // namespace pav::runner
