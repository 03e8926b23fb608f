/*
 * Shows a small menu over a text or number box and carries out the chosen command on it.
 * show_edit_popup points the popup at a box and shows it; showEvent then translates the labels and
 * enables commands to suit the box's text. A left release on an enabled label runs its command and
 * closes the popup. Closing clears show1 and hands the popup to the host to be freed, so a later
 * call may build a new one.
 */
#include "gui/common/edit_popup.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/langs.h"
#include "gui/common/named_widget.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace {

void fill(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
}

// The text of a box: a text box itself, a spin box through its own line edit.
QLineEdit* line_of(QWidget* box) {
  if (auto* e = qobject_cast<QLineEdit*>(box)) return e;
  // The spin box's lineEdit() is protected, so the edit is looked up among its children.
  if (auto* s = qobject_cast<QAbstractSpinBox*>(box)) return s->findChild<QLineEdit*>();
  return nullptr;
}

}  // namespace

TfPopupEditContext::TfPopupEditContext(GuiHost* host, const TMainSettings& settings, const TLangs& langs,
                                       QWidget* parent)
    : QWidget(parent, Qt::Popup), host_(host), settings_(settings), langs_(langs) {
  setObjectName("fPopupEditContext");
  setMouseTracking(true);
  setAutoFillBackground(true);
  fill(this, plain_colour());

  auto* column = new QVBoxLayout(this);
  // The side margin of 1 leaves room for the border drawn in paintEvent, which the labels' filled
  // backgrounds would otherwise cover.
  column->setContentsMargins(1, 4, 1, 4);
  column->setSpacing(0);
  // The order must match the Command enum, because both index commands_: i = 2 is Paste, in the
  // label named Label3.
  static const char* const kTexts[kCommands] = {"Cut", "Copy", "Paste", "Delete", "Select all"};
  for (int i = 0; i < kCommands; ++i) {
    if (i == SelectAll) {
      auto* line = named<QFrame>("Line1", this);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Plain);
      line->setStyleSheet("color: #D0D3D6;");
      column->addSpacing(2);
      column->addWidget(line);
      column->addSpacing(2);
    }
    auto* label = named<QLabel>(QString("Label%1").arg(i + 1), kTexts[i], this);
    label->setFixedHeight(26);
    label->setIndent(14);
    label->setMinimumWidth(label->sizeHint().width() + 40);
    label->setAutoFillBackground(true);
    // Mouse events pass through to the popup, which finds the label itself in command_at.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    fill(label, plain_colour());
    column->addWidget(label);
    commands_[i] = label;
  }
  setMinimumWidth(150);

  paste_probe_ = named<QLineEdit>("Edit1", this);
  paste_probe_->hide();

  add_screenshot_shortcut(this, host_);
}

void TfPopupEditContext::showEvent(QShowEvent* event) {
  langs_.set_lang(this, QString::fromStdString(settings_.lang_file));
  set_hover(nullptr);
  for (QLabel* c : commands_) c->setEnabled(false);
  if (QLineEdit* line = line_of(pObj)) {
    const QString text = line->text();
    if (!text.isEmpty()) {
      commands_[Cut]->setEnabled(true);
      commands_[Copy]->setEnabled(true);
      commands_[Delete]->setEnabled(true);
    }
    paste_probe_->clear();
    // Pasting into the hidden edit shows whether the clipboard holds text a line edit would take,
    // without touching the user's box. The probe is cleared before, so old text doesn't count, and
    // after, so the clipboard text isn't kept.
    paste_probe_->paste();
    if (!paste_probe_->text().isEmpty()) commands_[Paste]->setEnabled(true);
    paste_probe_->clear();
    // With 5 characters and all 5 selected there is nothing more to select; with 3 selected the
    // command is on.
    if (text.size() > line->selectedText().size()) commands_[SelectAll]->setEnabled(true);
  }
  // Comes after set_lang, since translated texts can need another width.
  adjustSize();
  QWidget::showEvent(event);
}

void TfPopupEditContext::closeEvent(QCloseEvent* event) {
  show1 = false;
  QWidget::closeEvent(event);
  // Without a host the popup is kept, and show_edit_popup reuses it.
  if (host_) host_->free_later(this, kEditPopupCode);
}

QLabel* TfPopupEditContext::command_at(const QPoint& pos) const {
  for (QLabel* c : commands_)
    if (c->geometry().contains(pos)) return c;
  return nullptr;
}

void TfPopupEditContext::set_hover(QLabel* label) {
  // A null label never returns early, so each showing resets all the backgrounds.
  if (label == hovered_ && label) return;
  for (QLabel* c : commands_) fill(c, c == label ? hover_colour() : plain_colour());
  hovered_ = label;
}

void TfPopupEditContext::mouseMoveEvent(QMouseEvent* event) {
  if (QLabel* c = command_at(event->position().toPoint())) set_hover(c);
  QWidget::mouseMoveEvent(event);
}

void TfPopupEditContext::mouseReleaseEvent(QMouseEvent* event) {
  QLabel* c = command_at(event->position().toPoint());
  // A release on a disabled command or between labels leaves the popup open.
  if (event->button() == Qt::LeftButton && c && c->isEnabled()) {
    for (int i = 0; i < kCommands; ++i)
      if (commands_[i] == c) return run(static_cast<Command>(i));
  }
  QWidget::mouseReleaseEvent(event);
}

void TfPopupEditContext::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfPopupEditContext::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(0xC4, 0xC8, 0xCC));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfPopupEditContext::run(Command command) {
  QWidget* box = pObj;
  QLineEdit* line = line_of(box);
  if (line) {
    switch (command) {
      case Cut: line->cut(); break;
      case Copy: line->copy(); break;
      case Paste: line->paste(); break;
      case Delete:
        // A number box gets a value rather than an empty text. setValue stays within the box's
        // range, so a minimum of 1 gives 1, not 0.
        if (auto* spin = qobject_cast<QSpinBox*>(box)) spin->setValue(0);
        else if (auto* real = qobject_cast<QDoubleSpinBox*>(box)) real->setValue(0);
        else line->clear();
        break;
      case SelectAll:
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(box)) spin->selectAll();
        else line->selectAll();
        break;
      case kCommands: break;
    }
  }
  close();
}

TfPopupEditContext* show_edit_popup(QPointer<TfPopupEditContext>& popup, QWidget* owner, GuiHost* host,
                                    const TMainSettings& settings, const TLangs& langs, QWidget* box,
                                    const QPoint& global) {
  if (!popup) popup = new TfPopupEditContext(host, settings, langs, owner);
  popup->show1 = true;
  popup->move(global);
  // Must be set before show(), because showEvent reads the box's text to enable the commands.
  popup->pObj = box;
  popup->show();
  return popup;
}

}  // namespace pav::gui
