/*
 * Builds the issue report dialog as a stack of pages, with the form at index 0 and six message
 * pages after it. Edits to the form go through fields() to refresh_consent(), which rewrites the
 * text of what will be sent. send() takes its data from the widgets on the UI thread, then a
 * worker writes the archive, uploads it if it fits the limit, and queues the page to show to
 * finish_attempt(). sending_ and attempted_ are used on the UI thread and allow one attempt per
 * dialog; the atomic stop_ is how Cancel and the destructor reach the worker.
 */
#include "runner/ui/report_dialog.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

#include <ctime>

#include "gui/common/langs.h"
#include "platform/sysinfo.h"

namespace pav::runner {

namespace {

QLabel* label(const QString& name, const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

QWidget* text_page(int n, const QString& text, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* l = new QVBoxLayout(page);
  auto* shown = label("lbPage" + QString::number(n), text, page);
  shown->setWordWrap(true);
  l->addWidget(shown);
  if (n == kPageSending) {
    auto* busy = new QProgressBar(page);
    busy->setObjectName("busySending");
    busy->setRange(0, 0);  // a busy bar: no end is known while the archive and upload run
    busy->setTextVisible(false);
    l->addWidget(busy);
  }
  l->addStretch(1);
  return page;
}

}  // namespace

TfReport::TfReport(ReportSettings settings, std::vector<std::string> attachments,
                   std::vector<std::string> first_failed_log, fs::path report_cfg, fs::path report_act,
                   fs::path log_file, fs::path archive, QWidget* parent)
    : QDialog(parent),
      settings_(std::move(settings)),
      first_failed_log_(std::move(first_failed_log)),
      report_cfg_(std::move(report_cfg)),
      report_act_(std::move(report_act)),
      log_file_(std::move(log_file)),
      archive_(std::move(archive)) {
  setObjectName("fReport");
  caption_ = label("lbCaption", "Report issue", this);
  send_text_ = label("lbSendReport", "Send report...", this);
  sending_text_ = label("lbSending", "Sending...", this);
  close_text_ = label("lbSendClose", "Close", this);
  // These labels are children of the dialog but sit in no layout, so left visible they would be
  // drawn over its top left corner.
  for (QLabel* hidden : {caption_, send_text_, sending_text_, close_text_}) hidden->hide();
  setWindowTitle(caption_->text());
  resize(560, 520);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("PageControl1");

  auto* form = new QWidget(pages_);
  auto* fl = new QVBoxLayout(form);
  fl->addWidget(label("lbEmail", "Your email:", form));
  email_ = new QLineEdit(form);
  email_->setObjectName("edEmail");
  fl->addWidget(email_);
  fl->addWidget(label("lbComments", "Comments:", form));
  comment_ = new QPlainTextEdit(form);
  comment_->setObjectName("memoComment");
  fl->addWidget(comment_, 1);
  fl->addWidget(label("lbAttached", "Attached file(s):", form));
  files_ = new QListWidget(form);
  files_->setObjectName("lbFiles");
  // A few rows are enough for the attachments: the room goes to the comment and what is sent.
  files_->setMaximumHeight(files_->fontMetrics().height() * 6 + 2 * files_->frameWidth());
  fl->addWidget(files_);
  auto* fb = new QHBoxLayout;
  auto* add = new QPushButton("Add file", form);
  add->setObjectName("btnAdd");
  remove_ = new QPushButton("Remove file", form);
  remove_->setObjectName("btnRemove");
  fb->addWidget(add);
  fb->addWidget(remove_);
  fb->addStretch(1);
  fl->addLayout(fb);
  fl->addWidget(label("lbConsent", "What will be sent:", form));
  consent_ = new QPlainTextEdit(form);
  consent_->setObjectName("memoConsent");
  consent_->setReadOnly(true);
  fl->addWidget(consent_, 2);
  pages_->addWidget(form);
  // The order matters: the form takes index 0, so texts[n - 1] lands at stack index n, and the
  // page constants are used directly as stack indexes. A message moved here would appear for a
  // different result.
  const char* texts[] = {
      "Sending report, please wait...",
      "Thank you! Your files have been sent successfully. We'll investigate and work on a solution.",
      "The file(s) you are sending is too large. Please upload it to a cloud service (such as WeTransfer or Google "
      "Drive) and share the link.",
      "Unable to send report. Please check your internet connection and try again.",
      "You have already sent a report recently. Please wait before sending another one.",
      "Unable to send report. Please try again later or contact support.",
  };
  for (int n = 1; n <= 6; ++n) pages_->addWidget(text_page(n, texts[n - 1], pages_));

  send_ = new QPushButton(send_text_->text(), this);
  send_->setObjectName("AdvSend");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("AdvCancel");
  support_ = new QPushButton("Contact support...", this);
  support_->setObjectName("lbSupport");
  support_->setFlat(true);
  support_->setVisible(settings_.can_send() && !settings_.support_url.empty());
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(support_);
  bottom->addStretch(1);
  bottom->addWidget(send_);
  bottom->addWidget(cancel_);
  auto* main = new QVBoxLayout(this);
  main->addWidget(pages_, 1);
  main->addLayout(bottom);

  files_->installEventFilter(this);
  for (const auto& a : attachments) files_->addItem(QString::fromStdString(a));
  remove_->setEnabled(files_->count() > 0);
  if (files_->count() > 0) files_->setCurrentRow(0);
  (email_->text().trimmed().isEmpty() ? static_cast<QWidget*>(email_) : comment_)->setFocus();

  connect(add, &QPushButton::clicked, this, [this] { add_files(QFileDialog::getOpenFileNames(this, {}, {}, "*.*")); });
  connect(remove_, &QPushButton::clicked, this, &TfReport::remove_selected);
  connect(email_, &QLineEdit::textChanged, this, &TfReport::refresh_consent);
  connect(comment_, &QPlainTextEdit::textChanged, this, &TfReport::refresh_consent);
  // One button plays three parts: it starts the attempt, ignores clicks while the worker runs, and
  // closes the dialog with accept() once the attempt is over.
  connect(send_, &QPushButton::clicked, this, [this] {
    if (sending_) return;
    if (attempted_) accept();
    else send();
  });
  // stop_ is set before reject(), so a running worker is already told to end while the dialog
  // closes. The join is left to the destructor.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    stop_ = true;
    reject();
  });
  // An address that is not https is never passed to the desktop; it gets the same warning as a
  // browser that fails to start.
  connect(support_, &QPushButton::clicked, this, [this] {
    const QUrl url(QString::fromStdString(settings_.support_url));
    if (url.scheme() != "https" || !QDesktopServices::openUrl(url))
      QMessageBox::warning(this, windowTitle(),
                           "Unable to start web browser. Make sure you have properly\nsetup Internet access on your system.");
  });
  // Filling the list with the starting attachments raises no signal connected here, so the first
  // consent text needs this call.
  refresh_consent();
}

// The worker uses archive_ and stop_ through this, so it must end before the members go.
// Destroying a std::thread that is still joinable would also terminate the program. The wait lasts
// until the current step ends or notices stop_.
TfReport::~TfReport() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

// set_lang() comes first because the title and the button text are then copied from the labels it
// fills. The button text follows the current state, so a language change during or after an
// attempt does not bring back the initial text.
void TfReport::apply_language(const gui::TLangs& langs, const QString& name) {
  langs.set_lang(this, name);
  setWindowTitle(caption_->text());
  send_->setText(attempted_ ? close_text_->text() : sending_ ? sending_text_->text() : send_text_->text());
}

bool TfReport::eventFilter(QObject* watched, QEvent* event) {
  if (watched == files_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
      remove_selected();
      // Returning true keeps the key from the list's own handling; other keys and other objects go
      // on to QDialog.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfReport::remove_selected() {
  const int row = files_->currentRow();
  if (row < 0) return;
  // takeItem() hands ownership to the caller, so the item has to be deleted here. With three files
  // and row 2 removed, two remain and min(2, 1) selects row 1.
  delete files_->takeItem(row);
  remove_->setEnabled(files_->count() > 0);
  // The entry now at the same place, or the last one when the last went.
  if (files_->count() > 0) files_->setCurrentRow(std::min(row, files_->count() - 1));
  refresh_consent();
}

void TfReport::add_files(const QStringList& files) {
  for (const auto& f : files) files_->addItem(f);
  remove_->setEnabled(files_->count() > 0);
  refresh_consent();
}

// Reads the widgets, so it must run on the UI thread. The consent text and send() both start from
// it, which keeps what is shown and what is sent on the same source.
ReportFields TfReport::fields() const {
  std::vector<std::string> files;
  for (int i = 0; i < files_->count(); ++i) files.push_back(files_->item(i)->text().toStdString());
  ReportFields f = make_report_fields(email_->text().toStdString(), comment_->toPlainText().toStdString(), files,
                                      first_failed_log_);
  f.windows = platform::os_description();
  return f;
}

void TfReport::refresh_consent() {
  const ReportFields f = fields();
  QStringList lines;
  for (const auto& l : consent_lines(settings_, f, report_members(f, report_cfg_, report_act_, log_file_)))
    lines << QString::fromStdString(l);
  consent_->setPlainText(lines.join('\n'));
}

// Does nothing when sending is not set up, is under way or was already tried. This also guarantees
// that worker_ is not joinable when a new thread is assigned to it below, which would otherwise
// terminate the program.
void TfReport::send() {
  if (!settings_.can_send() || sending_ || attempted_) return;
  sending_ = true;
  stop_ = false;
  pages_->setCurrentIndex(kPageSending);
  send_->setText(sending_text_->text());
  const ReportFields f = fields();
  const auto members = report_members(f, report_cfg_, report_act_, log_file_);
  // The same timestamp string goes into the signed text and into the request; reading the clock
  // twice could make the two disagree.
  const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  const QByteArray signature =
      QCryptographicHash::hash(QByteArray::fromStdString(signed_text(timestamp, settings_.upload_key)),
                               QCryptographicHash::Sha256)
          .toHex();
  const https::Request request = upload_request(settings_, f, archive_, timestamp, signature.toStdString());
  // The members, request and limit are captured by value, so the worker touches no widget and a
  // later set_size_limit() does not affect this attempt.
  worker_ = std::thread([this, members, request, limit = size_limit_] {
    int page = kPageSending;
    const ArchiveResult a = write_report_archive(archive_, members, &stop_);
    if (a == ArchiveResult::Written) {
      std::error_code ec;
      const auto size = fs::file_size(archive_, ec);
      if (ec) page = kPageSending;
      else if (size > limit) page = kPageTooLarge;
      else page = page_for_reply(https::send(request, &stop_));
    }
    // After a stop no result is reported. Otherwise the call is queued to the UI thread, and Qt
    // drops it if the dialog is destroyed first.
    if (stop_) return;
    QMetaObject::invokeMethod(this, [this, page] { finish_attempt(page); }, Qt::QueuedConnection);
  });
}

void TfReport::finish_attempt(int page) {
  // Queuing this call was the worker's last step, so the join hardly waits. Cancel is hidden
  // afterwards because the send button now closes the dialog.
  if (worker_.joinable()) worker_.join();
  sending_ = false;
  attempted_ = true;
  pages_->setCurrentIndex(page);
  send_->setText(close_text_->text());
  cancel_->hide();
  emit attemptFinished(page);
}

}  // namespace pav::runner
