/*
 * Builds the file list panel and brings files into it from dialogs, drops, the clipboard and text
 * lists. Single files go through add_paths straight into the model. Folders and drops go through
 * run_scan, whose one worker thread posts batches of paths; queue_rows collects them, take_rows
 * feeds them to the model in portions, and scan_done closes the scan once both the worker and the
 * queue are finished. After either way FileInfoTasks is started to fill in the details. Selection,
 * popups and view mode act on the same model and settings, on the GUI thread.
 */
#include "gui/main/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/common/file_select_dialog.h"
#include "gui/common/gui_host.h"
#include "gui/common/image_bindings.h"
#include "gui/common/named_widget.h"
#include "gui/logic/file_list_rules.h"
#include "gui/logic/gui_paths.h"
#include "gui/main/file_info_tasks.h"
#include "gui/main/file_list_model.h"
#include "gui/main/file_list_view.h"
#include "gui/main/list_popups.h"
#include "gui/main/wait_add_files.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace {

constexpr int kFreeListPopup = 3, kFreeDetailsPopup = 6, kFreeAddFilesPopup = 7;
constexpr int kBatch = 256;
// Rows put into the model in one turn of the event loop; 1300 waiting rows go in as 512, 512 and
// 276, and the window can react in between.
constexpr qsizetype kRowsPerTurn = 512;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The model exists before the view and the tasks that refer to it. The hooks are looked up when
// they are called, not here, so the owner may set them after construction.
TfFileList::TfFileList(TMainSettings& settings, GuiHost* host, QWidget* parent)
    : QWidget(parent), settings_(settings), host_(host), model_(std::make_unique<FileListModel>()) {
  setObjectName("FilesRect");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 6, 8, 6);
  column->setSpacing(4);

  auto* bar = new QHBoxLayout;
  add_button_ = named<QToolButton>("AddFiles1", this);
  add_button_->setText(tr("Add files"));
  add_button_->setAccessibleName(tr("Add files"));
  add_button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  add_button_->setMinimumWidth(add_button_->fontMetrics().horizontalAdvance(add_button_->text()) + 45);
  connect(add_button_, &QToolButton::clicked, this, &TfFileList::show_add_files_popup);
  bar->addWidget(add_button_);
  note_ = named<QLabel>("LabelNote", "", this);
  note_->setWordWrap(true);
  note_->hide();
  bar->addWidget(note_, 1);
  bar->addStretch(0);
  view_button_ = named<QToolButton>("ButtonListView", this);
  view_button_->setText(tr("View"));
  view_button_->setAccessibleName(tr("List view"));
  connect(view_button_, &QToolButton::clicked, this,
          [this] { show_details_popup(view_button_->mapToGlobal(QPoint(0, view_button_->height() + 5))); });
  bar->addWidget(view_button_);
  column->addLayout(bar);

  auto* labels = new QStandardItemModel(0, 4, this);
  labels->setHorizontalHeaderLabels({tr("Name"), tr("Date"), tr("Size"), tr("Resolution")});
  header_ = new QHeaderView(Qt::Horizontal, this);
  header_->setObjectName("LayoutHeader");
  header_->setModel(labels);
  header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header_->setSectionsClickable(false);
  header_->setFixedHeight(header_->fontMetrics().height() + 12);
  // Columns wide enough for what they show: a date and time, "1023 Bytes", "100000 x 100000".
  {
    const QFontMetrics fm = header_->fontMetrics();
    const QString sample = file_date_text(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 58)));
    header_->setDefaultSectionSize(fm.horizontalAdvance(sample) + 24);
    header_->resizeSection(2, fm.horizontalAdvance("1023 Bytes") + 24);
    header_->resizeSection(3, fm.horizontalAdvance("100000 x 100000") + 24);
  }
  header_->hide();
  column->addWidget(header_);

  view_ = new FileListView(this);
  view_->setFileModel(model_.get());
  column->addWidget(view_, 1);
  // The header is a separate widget and not the view's own, so the rows have to be repainted by
  // hand when a column changes its width.
  connect(header_, &QHeaderView::sectionResized, view_->viewport(), qOverload<>(&QWidget::update));
  header_->setOffset(0);

  empty_label_ = named<QLabel>("Label21", tr("add files here"), view_->viewport());
  empty_label_->setAlignment(Qt::AlignCenter);
  // The label covers the whole viewport while the list is empty. Mouse events must pass through
  // it, or the double click that opens the file dialog would never reach the event filter.
  empty_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  view_->viewport()->installEventFilter(this);

  FileInfoTasks::Options o;
  // Asked anew at each start of the tasks, so a switch made in between counts from the next start.
  o.thumbnails_on = [this] { return settings_.preview_on_step1; };
  o.text = [this](const QString& label) { return hooks.text ? hooks.text(label) : QString(); };
  // This one is called on a task's thread: it works from the path alone and captures nothing of
  // the window.
  o.dimensions = [](const QString& path) {
    int w = 0, h = 0;
    image_get_info(path, w, h);
    if (w > 0 && h > 0) return QSize(w, h);
    // Without the image library the header is read here; no pixel is decoded either way.
    return QImageReader(path).size();
  };
  o.device_pixel_ratio = devicePixelRatioF();
  info_ = std::make_unique<FileInfoTasks>(*model_, std::move(o), this);
  // One thread is enough, since run_scan lets one scan run at a time.
  scan_pool_.setMaxThreadCount(1);
  // Single shot with no delay: it fires once the events already waiting are handled, and take_rows
  // starts it again while rows remain.
  rows_timer_.setSingleShot(true);
  rows_timer_.setInterval(0);
  connect(&rows_timer_, &QTimer::timeout, this, &TfFileList::take_rows);

  connect(model_.get(), &FileListModel::countChanged, this, [this](int n) {
    update_empty_label();
    emit countChanged(n);
  });
  connect(view_, &FileListView::viewRequested, this, &TfFileList::viewRequested);
  connect(view_, &FileListView::contextMenuAt, this, [this](const QPoint& g, bool) { show_list_popup(g); });
  connect(view_, &FileListView::urlsDropped, this, &TfFileList::drop_urls);
  connect(view_, &FileListView::deleteRequested, this, &TfFileList::delete_selected);
  connect(view_, &FileListView::selectAllRequested, this, &TfFileList::select_all);
  connect(view_, &FileListView::pasteRequested, this, &TfFileList::paste);

  auto* open = new QAction(this);
  open->setObjectName("AddFiles2");
  open->setShortcut(QKeySequence::Open);
  open->setShortcutContext(Qt::WindowShortcut);
  connect(open, &QAction::triggered, this, &TfFileList::add_files);
  addAction(open);

  setAcceptDrops(true);
  // Comes after the header, the view and the viewport's filter are set up, because set_details
  // uses the first two and resizes the name column.
  if (settings_.detail_mode) set_details(true);
  update_empty_label();
}

// The scan uses progress_ through a plain pointer, so its thread must be done before the members
// go. Raising `stop` first lets it leave its loop over the entries early instead of finishing
// them.
TfFileList::~TfFileList() {
  if (progress_) progress_->stop = true;
  scan_pool_.waitForDone();
  info_->stop();
}

QString TfFileList::text(const char* label, const char* fallback) const {
  const QString t = hooks.text ? hooks.text(label) : QString();
  return t.isEmpty() ? QString(fallback) : t;
}

std::vector<std::string> TfFileList::job_paths() const {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(model_->count()));
  for (int i = 0; i < model_->count(); ++i) out.push_back(model_->item(i).path.toStdString());
  return out;
}

const std::string& TfFileList::ext_list() const { return model_->ext_list(); }

bool TfFileList::details() const { return view_->details(); }

void TfFileList::update_empty_label() {
  empty_label_->setGeometry(view_->viewport()->rect());
  empty_label_->setVisible(model_->count() == 0);
}

// Watches the viewport. A new size moves the empty label and refits the name column; a double
// click off the rows opens the file dialog and is not passed on to the view.
bool TfFileList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport()) {
    if (event->type() == QEvent::Resize) {
      update_empty_label();
      if (details()) fit_name_column();
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      auto* me = static_cast<QMouseEvent*>(event);
      if (view_->row_at(me->position().toPoint()) < 0) {
        add_files();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Adds to the running total and tells the user about this call's files only. The show_note hook,
// when set, takes the place of the label beside the buttons.
void TfFileList::note_refused(int n) {
  if (n <= 0) return;
  refused_total_ += n;
  const QString msg = tr("%n file(s) left out: names with line breaks or invalid characters cannot be converted.",
                         nullptr, n);
  if (hooks.show_note) return hooks.show_note(msg);
  note_->setText(msg);
  note_->show();
}

void TfFileList::add_paths(const QStringList& paths) {
  QStringList ok;
  int refused = 0;
  for (const QString& p : paths) {
    // A name whose bytes are not valid text was decoded with replacement characters. It could not
    // be turned back into the same bytes, so the file would not be found again.
    if (path_fits_job_list(QFile::encodeName(p).toStdString()) && !p.contains(QChar::ReplacementCharacter)) ok << p;
    else ++refused;
  }
  model_->add(ok);
  note_refused(refused);
  // Must follow the add: the tasks work on a snapshot of the items that the model holds at this
  // moment.
  info_->start_auto_load();
}

void TfFileList::add_files() {
  auto* dialog = new QFileDialog(window(), tr("Add files"), qs(settings_.dialog_folder));
  dialog->setObjectName("OpenDialog1");
  dialog->setFileMode(QFileDialog::ExistingFiles);
  QStringList filters;
  for (const std::string& f : add_files_filters()) filters << qs(f);
  dialog->setNameFilters(filters);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
    QStringList chosen;
    for (const QString& f : files) {
      // A name typed without its extension finds the file of that name in its folder.
      QFileInfo fi(f);
      // The comparison cuts only the last extension and ignores case: "scan.v2" finds
      // "Scan.v2.png". The first match in the folder's listing wins, and without a match the name
      // goes on as typed.
      if (!fi.exists()) {
        const QDir dir = fi.dir();
        for (const QFileInfo& e : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
          if (e.completeBaseName().compare(fi.fileName(), Qt::CaseInsensitive) == 0) {
            fi = e;
            break;
          }
      }
      chosen << fi.filePath();
    }
    // The first chosen file decides the folder in which the next dialog opens.
    if (!chosen.isEmpty()) settings_.dialog_folder = QFileInfo(chosen.front()).absolutePath().toStdString();
    add_paths(chosen);
  });
  dialog->open();
}

void TfFileList::add_folder() {
  auto* dialog = new QFileDialog(window(), tr("Select folder"), qs(settings_.dialog_folder));
  dialog->setObjectName("FolderDialog");
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
    if (!folder.isEmpty()) scan_folder_with_dialog(folder, false);
  });
  dialog->open();
}

// The dialog belongs to the hook and may be handed out again. That is why ok1 is cleared before
// each opening, and why the connection is cut when it finishes: otherwise a later use would start
// one scan for every earlier opening.
void TfFileList::advanced_select() {
  auto* dialog = qobject_cast<TfFileSelect*>(hooks.file_select_dialog ? hooks.file_select_dialog() : nullptr);
  if (!dialog) return;
  dialog->ok1 = false;
  connect(dialog, &QDialog::finished, this, [this, dialog](int) {
    disconnect(dialog, &QDialog::finished, this, nullptr);
    if (dialog->ok1) scan_folder_with_dialog(qs(settings_.adv_folder), true);
  });
  dialog->open();
}

// Copies the filter settings into an object of the scan's own, so the worker thread does not read
// settings_ while the user changes them. A plain folder scan passes no filters, and the size
// limits are converted to bytes here.
void TfFileList::scan_folder_with_dialog(const QString& folder, bool advanced) {
  std::unique_ptr<ScanFilters> f;
  if (advanced) {
    f = std::make_unique<ScanFilters>();
    f->subfolders = settings_.adv_sub_folders;
    f->ext = settings_.adv_ext;
    f->exclude_ext = settings_.adv_exclude_ext;
    f->mask = settings_.adv_mask;
    f->more = settings_.size_more;
    f->less = settings_.size_less;
    f->more_size = size_limit_bytes(std::to_string(settings_.more_than), settings_.more_bytes);
    f->less_size = size_limit_bytes(std::to_string(settings_.less_than), settings_.less_bytes);
  }
  run_scan({{folder, true}}, std::move(f), true);
}

void TfFileList::drop_urls(const QList<QUrl>& urls) {
  std::vector<DropEntry> entries;
  for (const QUrl& u : urls) {
    if (!u.isLocalFile()) continue;  // only files of this machine
    const QString p = u.toLocalFile();
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is scanned as a folder. Entries that
    // cannot be read, and pipes, sockets or devices, are left out without a note.
    if (::stat(QFile::encodeName(p).constData(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) entries.push_back({p, true});
    else if (S_ISREG(st.st_mode)) entries.push_back({p, false});
  }
  if (!entries.empty()) run_scan(std::move(entries), nullptr, false);
}

// Starts a scan of the entries in their order, or does nothing while another is unfinished. A scan
// counts as running until its last row is in the model, not just until the worker ends. With
// dialog_now the wait dialog opens at once.
void TfFileList::run_scan(std::vector<DropEntry> entries, std::unique_ptr<ScanFilters> filters, bool dialog_now) {
  if (scan_running_) return;
  scan_running_ = true;
  progress_ = std::make_unique<ScanProgress>();
  ScanProgress* progress = progress_.get();
  const QPointer<TfFileList> self(this);
  // Runs on the worker thread. The raw file name bytes are decoded here and the list is queued to
  // the GUI thread; after_batch was copied when the scan began and is also called on the worker.
  const auto post = [self, hook = after_batch](std::vector<std::string>&& batch) {
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(batch.size()));
    for (const std::string& s : batch) paths << QFile::decodeName(QByteArray::fromStdString(s));
    QMetaObject::invokeMethod(
        self.data(), [self, paths] { if (self) self->queue_rows(paths); }, Qt::QueuedConnection);
    if (hook) hook();
  };
  // A task stored as std::function must be copyable, which a captured unique_ptr would prevent.
  std::shared_ptr<const ScanFilters> shared(std::move(filters));
  scan_pool_.start([self, progress, post, entries = std::move(entries), filters = std::move(shared)]() {
    std::vector<std::string> files;
    const auto flush = [&] {
      if (!files.empty()) post(std::exchange(files, {}));
    };
    for (const DropEntry& e : entries) {
      // A stop between entries still reaches the flush and the closing call below, so the files
      // found so far are kept and the scan ends in the normal way.
      if (progress->stop) break;
      const std::string path = QFile::encodeName(e.path).toStdString();
      if (!e.folder) {
        // Checked here because queued rows enter the model directly, without the test in
        // add_paths. The refused ones are counted and reported once, at the end.
        if (path_fits_job_list(path)) {
          files.push_back(path);
          ++progress->added;
        } else {
          ++progress->refused;
        }
        continue;
      }
      // For a drop of a.jpg, a folder and b.jpg, a.jpg is sent before the folder's files and b.jpg
      // after them.
      flush();  // keeps the dropped order
      scan_folder(path, {filters.get(), kBatch}, *progress, post);
    }
    flush();
    // Posted last and from the same thread as the batches, so Qt delivers it after all of them.
    QMetaObject::invokeMethod(self.data(), [self] { if (self) self->scan_done(); }, Qt::QueuedConnection);
  });
  if (dialog_now) {
    wait_dialog()->follow(progress);
    wait_dialog()->open();
  } else {
    // A drop shows the dialog only when its scan takes more than a second.
    QTimer::singleShot(1000, this, [this, progress] {
      // By the time this fires the scan may be over or stopped, so its state is looked at first.
      if (scan_running_ && progress_.get() == progress && !progress->stop) {
        wait_dialog()->follow(progress);
        wait_dialog()->open();
      }
    });
  }
}

// Several batches may arrive before the timer fires; they simply join the queue, and their order
// is kept.
void TfFileList::queue_rows(const QStringList& paths) {
  pending_rows_ += paths;
  if (!rows_timer_.isActive()) rows_timer_.start();
}

// Moves one portion from the front of the queue into the model. When the queue runs empty after
// the worker has already reported its end, this call finishes the scan in its place.
void TfFileList::take_rows() {
  const qsizetype n = std::min<qsizetype>(pending_rows_.size(), kRowsPerTurn);
  model_->add(pending_rows_.mid(0, n));
  pending_rows_.remove(0, n);
  if (!pending_rows_.isEmpty()) return rows_timer_.start();
  if (scan_ended_) scan_done();
}

void TfFileList::scan_done() {
  // The scan's last rows are still on their way into the model.
  scan_ended_ = !pending_rows_.isEmpty();
  // Called too early, it only leaves the mark for take_rows, which calls again when the queue is
  // empty. On that second call the flag becomes false, ready for the next scan.
  if (scan_ended_) return;
  if (wait_) wait_->finish();
  scan_running_ = false;
  if (progress_) note_refused(progress_->refused);
  // Started once for the whole scan: while a task runs, a further start would pass over the rows
  // added since.
  info_->start_auto_load();
  emit scanFinished();
}

// Made on first use as a child of the top-level window and kept for later scans. The screenshot
// shortcut is added only when there is a host.
TfWaitAddFiles* TfFileList::wait_dialog() {
  if (!wait_) {
    wait_ = new TfWaitAddFiles(window());
    if (host_) add_screenshot_shortcut(wait_, host_);
  }
  return wait_;
}

void TfFileList::paste() {
  const QClipboard* cb = QGuiApplication::clipboard();
  const QMimeData* mime = cb ? cb->mimeData() : nullptr;
  if (!mime) return;
  // A clipboard that offers both a picture and file addresses is taken as a picture.
  if (mime->hasImage()) {
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) return;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const QString name = QFile::decodeName(QByteArray::fromStdString(make_screenshot_name())) + ".tif";
      QDir().mkpath(QFileInfo(name).absolutePath());
      QFile file(name);
      // Never over an existing file: the name is taken only when it can be created anew.
      if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Tells a taken name, where another one is tried, from a folder that cannot be written,
        // where a hundred attempts would not help.
        if (QFileInfo::exists(name)) continue;
        return;
      }
      QImageWriter writer(&file, "tiff");
      const bool ok = writer.write(image);
      file.close();
      // A half-written picture is removed, so it neither stays on disk nor enters the list.
      if (!ok) {
        QFile::remove(name);
        return;
      }
      add_paths({name});
      return;
    }
    return;
  }
  if (mime->hasUrls()) drop_urls(mime->urls());
}

void TfFileList::load_list() {
  auto* dialog = new QFileDialog(window(), tr("Load from text file"), qs(settings_.dialog_folder),
                                 tr("Text files (.txt)") + " (*.txt)");
  dialog->setObjectName("OpenDialog2");
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this, &TfFileList::load_list_from);
  dialog->open();
}

void TfFileList::save_list() {
  auto* dialog = new QFileDialog(window(), tr("Save to text file"), qs(settings_.dialog_folder),
                                 tr("Text files (.txt)") + " (*.txt)");
  dialog->setObjectName("SaveDialog1");
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix("txt");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this, &TfFileList::save_list_to);
  dialog->open();
}

// A list that cannot be read gives no paths: the reason goes to the show_note hook, if set, and
// add_paths then adds nothing. Paths that were read pass the same test as chosen files.
void TfFileList::load_list_from(const QString& file) {
  QStringList paths;
  try {
    for (const std::string& line : load_path_list(QFile::encodeName(file).toStdString()))
      paths << QString::fromStdString(line);
  } catch (const std::exception& e) {
    if (hooks.show_note) hooks.show_note(QString::fromUtf8(e.what()));
  }
  add_paths(paths);
}

void TfFileList::save_list_to(const QString& file) {
  try {
    // Writes the paths in the order of the rows, one snapshot taken now.
    save_path_list(QFile::encodeName(file).toStdString(), job_paths());
  } catch (const std::exception& e) {
    if (hooks.show_note) hooks.show_note(QString::fromUtf8(e.what()));
  }
}

// Serves the keyboard, and so acts in step 1 only; without the hook it always acts. The popup's
// remove commands call the model directly and skip this test.
void TfFileList::delete_selected(bool backspace) {
  if (hooks.current_step && hooks.current_step() != 1) return;
  model_->delete_selected(backspace);
}

void TfFileList::remove_all() { model_->clear(); }

void TfFileList::select_all() {
  if (hooks.current_step && hooks.current_step() != 1) return;
  if (model_->count() == 0) return;
  model_->selection().select_all();
  // Changes made through selection() are followed by this call wherever they are made here, so
  // that the model learns of them.
  model_->selection_changed();
}

int TfFileList::current_row() const { return model_->selection().current(); }

void TfFileList::set_current_row(int row) {
  model_->selection().set_current(row);
  model_->selection_changed();
}

// Moves like one press of the left or right key. Only the sign counts: -3 and -1 both go one item
// back, and 0 does nothing. The new current row is then scrolled into view.
void TfFileList::step_current(int step) {
  if (step == 0) return;
  model_->selection().key(step < 0 ? ListSelection::Key::Left : ListSelection::Key::Right, false, view_->columns());
  model_->selection_changed();
  if (current_row() >= 0) view_->scrollTo(model_->index(current_row()), QAbstractItemView::EnsureVisible);
}

// Returns early when the mode is already set. The view gets the header for the details only, and
// null for the thumbnails. The column is fitted last, when the header is visible.
void TfFileList::set_details(bool on) {
  if (on == view_->details()) return;
  view_->set_details(on, on ? header_ : nullptr);
  header_->setVisible(on);
  settings_.detail_mode = on;
  if (on) fit_name_column();
}

void TfFileList::shake_add_button() {
  // Left and right by 10, 8, 5 and 3 pixels, 20 ms apart, then back.
  static const int kSteps[] = {-10, 10, -8, 8, -5, 5, -3, 3, 0};
  // Each move starts from this one position, so the offsets do not add up. The last step, 160 ms
  // after the first, has offset 0 and brings the button home.
  const QPoint home = add_button_->pos();
  int delay = 0;
  for (int dx : kSteps) {
    // The button is the timer's context: should it be destroyed first, the remaining moves are
    // dropped.
    QTimer::singleShot(delay, add_button_, [b = add_button_, home, dx] { b->move(home + QPoint(dx, 0)); });
    delay += 20;
  }
}

void TfFileList::fit_name_column() {
  int others = 0;
  for (int s = 1; s < 4; ++s) others += header_->sectionSize(s);
  // The name column takes what the other three leave, but at least 60 pixels. With 420 for the
  // others, a viewport of 600 leaves 180; one of 450 would leave 30 and gets 60.
  header_->resizeSection(0, std::max(60, view_->viewport()->width() - others));
}

void TfFileList::key_actions_on() { view_->keys_enabled = true; }
void TfFileList::key_actions_off() { view_->keys_enabled = false; }

ItemPopup* TfFileList::list_popup() {
  if (!list_popup_) {
    list_popup_ = new ItemPopup("fPopupListBox",
                                {{"Label1", tr("Open..."), [this] { open_selected(); }},
                                 {"Label2", tr("Show in folder..."), [this] { show_selected_in_folder(); }},
                                 {"Label3", tr("Remove selected "), [this] { model_->delete_selected(false); }},
                                 {"Label4", tr("Remove all"), [this] { remove_all(); }},
                                 {"Label5", tr("Show preview"), [this] { toggle_thumbnails(); }, true}},
                                host_, kFreeListPopup, this);
  }
  // Set on every request and not just on creation, since the setting may have changed since the
  // popup was last shown.
  list_popup_->set_marked("Label5", settings_.preview_on_step1);
  return list_popup_;
}

ItemPopup* TfFileList::add_files_popup() {
  if (!add_popup_) {
    add_popup_ = new ItemPopup("fPopupAddFiles",
                               {{"Label1", tr("Add files..."), [this] { add_files(); }},
                                {"Label2", tr("Add folder..."), [this] { add_folder(); }},
                                {"Label3", tr("Advanced file select..."), [this] { advanced_select(); }},
                                {"Label4", tr("Load from text file..."), [this] { load_list(); }, true},
                                {"Label5", tr("Save to text file as..."), [this] { save_list(); }}},
                               host_, kFreeAddFilesPopup, this);
  }
  return add_popup_;
}

ItemPopup* TfFileList::details_popup() {
  if (!details_popup_) {
    details_popup_ = new ItemPopup("fPopupDetails",
                                   {{"Label1", tr("Details"), [this] { set_details(true); }},
                                    {"Label2", tr("Thumbnails"), [this] { set_details(false); }}},
                                   host_, kFreeDetailsPopup, this);
  }
  // The two marks are always opposite, read from the view's present mode.
  details_popup_->set_marked("Label1", details());
  details_popup_->set_marked("Label2", !details());
  return details_popup_;
}

void TfFileList::show_list_popup(const QPoint& global) { list_popup()->show_at(global); }

void TfFileList::show_add_files_popup() {
  // Mapped to screen coordinates when it is shown, so the popup opens 5 pixels under the button
  // wherever the window stands.
  add_files_popup()->show_at(add_button_->mapToGlobal(QPoint(1, add_button_->height() + 5)));
}

void TfFileList::show_details_popup(const QPoint& global) { details_popup()->show_at(global); }

void TfFileList::open_selected() {
  for (int i : model_->selection().selected()) {
    const QString path = model_->item(i).path;
    // One request per selected file, with the file's folder as second argument; without the hook
    // the desktop picks the program.
    if (hooks.open_urls) hooks.open_urls({QUrl::fromLocalFile(path).toString()}, QFileInfo(path).absolutePath());
    else QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }
}

void TfFileList::show_selected_in_folder() {
  // One request per folder, naming all of its selected files, in list order.
  std::vector<std::pair<QString, QStringList>> folders;
  for (int i : model_->selection().selected()) {
    const QString path = model_->item(i).path;
    const QString folder = QFileInfo(path).absolutePath();
    // A plain search keeps the folders in the order they first appear. Selecting /a/1, /b/2 and
    // /a/3 gives /a with 1 and 3, then /b with 2.
    auto f = std::find_if(folders.begin(), folders.end(), [&](const auto& e) { return e.first == folder; });
    if (f == folders.end()) f = folders.insert(folders.end(), {folder, {}});
    f->second << QUrl::fromLocalFile(path).toString();
  }
  for (const auto& [folder, uris] : folders) {
    bool shown = false;
    if (hooks.show_items) {
      shown = hooks.show_items(uris);
    } else {
      QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                         "org.freedesktop.FileManager1", "ShowItems");
      call << uris << QString();
      // Blocks the window for up to 3 seconds. An error or a timeout is not a reply message, and
      // the folder is then opened below without its files being marked.
      shown = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
    }
    if (!shown) {
      if (hooks.open_urls) hooks.open_urls({QUrl::fromLocalFile(folder).toString()}, folder);
      else QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
  }
}

void TfFileList::toggle_thumbnails() {
  settings_.preview_on_step1 = !settings_.preview_on_step1;
  if (list_popup_) list_popup_->set_marked("Label5", settings_.preview_on_step1);
  // While previews were off, run_thumbs passed over the pictures; turning them on starts the tasks
  // for those. Turning them off leaves existing thumbnails in the list.
  if (settings_.preview_on_step1) info_->start_auto_load();
}

}  // namespace pav::gui
