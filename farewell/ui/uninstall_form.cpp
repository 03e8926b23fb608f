/*
 * Asks the user why they are leaving, shows the document that would go out, and posts it from a
 * worker thread. Each change to an input rebuilds the document in Memo2, and the send takes its
 * text from there. sending_ and finished_ govern the ending: a close is refused while a send runs,
 * and the finished signal goes out once. The worker touches no widget; its result returns to the
 * GUI thread through a queued call to send_done, which ends the form or shows a note that ends it
 * when closed.
 */
#include "farewell/ui/uninstall_form.h"

#include <QCloseEvent>
#include <QCryptographicHash>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "farewell/ui/popup_issue.h"

namespace {

using namespace pav::farewell;

// Shared by the text margin, the arrow's geometry and the mouse tests in eventFilter, which must
// agree: in a field 300 pixels wide, x from 272 on belongs to the arrow.
constexpr int kDropWidth = 28;  // the right part of the reason field that drops the list down

QLabel* label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// The picture on the left: the product's colours and its arrow.
QPixmap side_picture(QSize size) {
  QPixmap pm(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, QColor("#2b7bd6"));
  g.setColorAt(1, QColor("#173f73"));
  p.fillRect(pm.rect(), g);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  const QPointF c(size.width() / 2.0, size.height() * 0.4);
  const QPointF arrow[] = {{c.x() - 34, c.y() - 14}, {c.x() + 2, c.y() - 14}, {c.x() + 2, c.y() - 32},
                           {c.x() + 36, c.y()},      {c.x() + 2, c.y() + 32}, {c.x() + 2, c.y() + 14},
                           {c.x() - 34, c.y() + 14}};
  p.drawPolygon(arrow, 7);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(15);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, int(c.y()) + 48, size.width(), 30), Qt::AlignCenter, "Pictavo");
  return pm;
}

}  // namespace

TfUninstall::TfUninstall(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
  setObjectName("TfUninstall");
  setWindowTitle("Uninstall Pictavo");
  setMinimumSize(650, 402);
  resize(650, 402);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* picture = new QLabel(this);
  picture->setObjectName("Image1");
  picture->setFixedWidth(150);
  picture->setPixmap(side_picture(QSize(150, 402)));
  picture->setAlignment(Qt::AlignTop);
  // The same colour as the lower end of the gradient, so the strip below the 402-pixel picture
  // continues without a seam when the window grows taller.
  picture->setStyleSheet("background: #173f73;");
  outer->addWidget(picture);

  auto* panel = new QWidget(this);
  panel->setObjectName("Panel1");
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel->setPalette(pal);
  outer->addWidget(panel, 1);

  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(16, 12, 16, 12);
  v->setSpacing(6);
  QLabel* title = label(panel, "Label16", "We are sorry to see you go :-(");
  QFont tf = title->font();
  tf.setPointSize(18);
  title->setFont(tf);
  v->addWidget(title);
  v->addWidget(label(panel, "Label10", "How do you think we could make Pictavo better?"));
  v->addWidget(label(panel, "Label1", "We would love to hear from you."));

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->addWidget(label(panel, "Label2", "The main issue:"), 0, 0);
  edit2_ = new QLineEdit(panel);
  edit2_->setObjectName("Edit2");
  QLabel* hint = label(panel, "Label7", "(Please type in or select)");
  hint->hide();  // its text is the field's grey hint
  edit2_->setPlaceholderText(hint->text());
  edit2_->setTextMargins(0, 0, kDropWidth, 0);
  // Without tracking, Qt reports mouse moves only while a button is held, and the cursor would not
  // change over the arrow.
  edit2_->setMouseTracking(true);
  edit2_->installEventFilter(this);
  // A child of the field that lets mouse events through, so a click on it reaches edit2_ and its
  // event filter. No layout places it; the filter's Resize case does.
  auto* arrow = new QLabel(QString::fromUtf8("\u25BE"), edit2_);
  arrow->setObjectName("Edit2Arrow");
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  arrow->setAlignment(Qt::AlignCenter);
  arrow->setStyleSheet("color: #445;");
  grid->addWidget(edit2_, 0, 1);
  grid->addWidget(label(panel, "Label3", "Your email:"), 1, 0);
  edit1_ = new QLineEdit(panel);
  edit1_->setObjectName("Edit1");
  grid->addWidget(edit1_, 1, 1);
  v->addLayout(grid);

  for (auto [name, text] : {std::pair{"Label4", "Your email address is optional, but providing it allows us to respond -"},
                            std::pair{"Label5", "perhaps with a solution to your issue."}}) {
    QLabel* l = label(panel, name, text);
    l->setStyleSheet("color: #667;");
    v->addWidget(l);
  }

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(label(panel, "Label6", "Comments:"));
  memo1_ = new QPlainTextEdit(panel);
  memo1_->setObjectName("Memo1");
  left->addWidget(memo1_, 1);
  errors_box_ = new QCheckBox("Include the error report of the last conversions", panel);
  errors_box_->setObjectName("CheckErrorReport");
  errors_box_->setChecked(false);
  left->addWidget(errors_box_);
  auto* right = new QVBoxLayout;
  right->addWidget(label(panel, "Label8", "What will be sent:"));
  memo2_ = new QPlainTextEdit(panel);
  memo2_->setObjectName("Memo2");
  memo2_->setReadOnly(true);
  memo2_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Two points below the system's fixed font but not under 7: 10 gives 8, and 8 gives 7. A font
  // sized in pixels reports -1 and also ends at 7.
  mono.setPointSize(std::max(7, mono.pointSize() - 2));
  memo2_->setFont(mono);
  right->addWidget(memo2_, 1);
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  v->addLayout(columns, 1);

  auto* bottom = new QHBoxLayout;
  status_ = label(panel, "LabelStatus", "");
  status_->setStyleSheet("color: #667;");
  bottom->addWidget(status_, 1);
  uninstall_ = new QPushButton("Uninstall", panel);
  uninstall_->setObjectName("AdvUninstall");
  uninstall_->setDefault(true);
  uninstall_->setMinimumWidth(110);
  bottom->addWidget(uninstall_);
  v->addLayout(bottom);

  popup_ = new TfPopupIssue(this);
  // setText fires textChanged, so a picked reason reaches the payload the same way as typed text.
  // The cursor goes to the start so that a long reason shows its beginning.
  connect(popup_, &TfPopupIssue::chosen, this, [this](const QString& r) {
    edit2_->setText(r);
    edit2_->setCursorPosition(0);
  });
  connect(edit2_, &QLineEdit::textChanged, this, &TfUninstall::refresh_payload);
  connect(edit1_, &QLineEdit::textChanged, this, &TfUninstall::refresh_payload);
  connect(memo1_, &QPlainTextEdit::textChanged, this, &TfUninstall::refresh_payload);
  connect(errors_box_, &QCheckBox::toggled, this, &TfUninstall::refresh_payload);
  connect(uninstall_, &QPushButton::clicked, this, &TfUninstall::uninstall_click);
  // The signals fire only on changes, so the first document is built by hand, once all the fields
  // that document_text reads exist.
  refresh_payload();

  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

// The thread is found here because uninstall_click makes it a child of the form. The wait has no
// time limit, so it blocks for as long as the sender takes; a send_done still queued is dropped
// with the object.
TfUninstall::~TfUninstall() {
  // A send still running holds a pointer to us: let it end first.
  for (QThread* t : findChildren<QThread*>()) t->wait();
}

std::string TfUninstall::sha256_hex(const std::string& data) {
  return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256).toHex().toStdString();
}

QString TfUninstall::document_text() const {
  FeedbackInput raw{edit2_->text().toStdString(), edit1_->text().toStdString(), memo1_->toPlainText().toStdString(),
                    errors_box_->isChecked()};
  // The report is read afresh at each call, but only while the box is ticked; otherwise an empty
  // array takes its place.
  const nlohmann::json report = raw.include_error_report ? read_error_report(setup_.error_report) : nlohmann::json::array();
  return QString::fromStdString(feedback_text(feedback_document(prepared(raw), setup_.os_text, report)));
}

void TfUninstall::refresh_payload() {
  const QString text = document_text();
  // setPlainText resets the cursor and the scroll position, so an unchanged document is left
  // alone.
  if (memo2_->toPlainText() != text) memo2_->setPlainText(text);
}

bool TfUninstall::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit2_) {
    switch (event->type()) {
      case QEvent::Resize:
        if (auto* arrow = edit2_->findChild<QLabel*>("Edit2Arrow"))
          arrow->setGeometry(edit2_->width() - kDropWidth, 0, kDropWidth, edit2_->height());
        break;
      case QEvent::MouseMove: {
        const auto* m = static_cast<QMouseEvent*>(event);
        edit2_->setCursor(m->position().x() >= edit2_->width() - kDropWidth ? Qt::ArrowCursor : Qt::IBeamCursor);
        break;
      }
      case QEvent::MouseButtonRelease: {
        const auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton && m->position().x() >= edit2_->width() - kDropWidth) {
          show_reasons();
          return true;
        }
        break;
      }
      case QEvent::KeyPress: {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier)) {
          show_reasons();
          return true;
        }
        break;
      }
      case QEvent::FocusIn:
        edit2_->setPlaceholderText(QString());
        break;
      case QEvent::FocusOut:
        // A reason of blanks alone counts as empty and is cleared, because the grey hint shows
        // only in an empty field. FocusIn took the hint away; its text comes back from the hidden
        // Label7, found by object name.
        if (edit2_->text().trimmed().isEmpty()) {
          edit2_->clear();
          edit2_->setPlaceholderText(findChild<QLabel*>("Label7")->text());
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfUninstall::show_reasons() {
  popup_->resize(edit2_->width(), popup_->sizeHint().height());
  popup_->popup_at(edit2_->mapToGlobal(QPoint(0, edit2_->height() + 4)));
}

void TfUninstall::uninstall_click() {
  if (sending_ || finished_) return;
  const FeedbackInput input =
      prepared({edit2_->text().toStdString(), edit1_->text().toStdString(), memo1_->toPlainText().toStdString(),
                errors_box_->isChecked()});
  if (nothing_to_send(input)) return finish(0);
  refresh_payload();
  if (setup_.settings.url.empty()) return show_note("Nothing was sent: this installation has no feedback address.");

  FeedbackPost post;
  try {
    // At this point nothing is disabled and sending_ is still false, so after a throw the form can
    // close as soon as the note is dismissed.
    post = feedback_post(setup_.settings, memo2_->toPlainText().toStdString(), &TfUninstall::sha256_hex);
  } catch (const std::exception& e) {
    return show_note(QString("Your feedback could not be sent: %1").arg(e.what()));
  }
  // Raised before the thread starts, so closeEvent refuses to close until send_done lowers it. The
  // inputs are disabled so that Memo2 keeps showing the text being sent.
  sending_ = true;
  for (QWidget* w : {static_cast<QWidget*>(edit2_), static_cast<QWidget*>(edit1_), static_cast<QWidget*>(memo1_),
                     static_cast<QWidget*>(errors_box_), static_cast<QWidget*>(uninstall_)})
    w->setEnabled(false);
  status_->setText("Sending your feedback...");
  // The post and the sender are copied into the thread, so it reads no member of the form; the
  // form is only the target of the queued call. An empty sender yields a failed outcome instead of
  // being called.
  QThread* thread = QThread::create([this, post, sender = setup_.sender] {
    const SendOutcome out = sender ? sender(post) : SendOutcome{false, "no way to send is built in"};
    QMetaObject::invokeMethod(this, [this, out] { send_done(out); }, Qt::QueuedConnection);
  });
  thread->setParent(this);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

void TfUninstall::send_done(const SendOutcome& outcome) {
  // Must come before finish, whose close would otherwise be refused by closeEvent.
  sending_ = false;
  status_->clear();
  if (outcome.ok) return finish(0);
  show_note(QString("Your feedback could not be sent: %1").arg(QString::fromStdString(outcome.error)));
}

// open returns at once, so the caller goes on and the form stays until the box is closed. The code
// is then 0 even after a failed send: a lost message does not count as a cancelled uninstall.
void TfUninstall::show_note(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
  box->setObjectName("NoteBox");
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this, [this] { finish(0); });
  box->open();
  emit note_shown(text);
}

// finished_ is set before close, because closeEvent runs inside it and would otherwise emit
// finished a second time, with 1.
void TfUninstall::finish(int code) {
  if (finished_) return;
  finished_ = true;
  res_ = code;
  emit finished(code);
  close();
}

// Reached from finish, where the result is already settled, and from the user closing the window,
// which counts as leaving without uninstalling and gives 1.
void TfUninstall::closeEvent(QCloseEvent* e) {
  if (sending_) {  // the send ends by itself within its time limits
    e->ignore();
    return;
  }
  if (!finished_) {
    finished_ = true;
    res_ = 1;
    emit finished(1);
  }
  e->accept();
}
