/*
 * Lets the user pick one of three destinations and writes it to the settings. The caller fills the
 * panel with fill(), and Apply reads it back through choice(), checks it, stores it, emits the
 * caption and closes. A refused choice keeps the panel open with a note. Typing in a field or
 * picking a folder also selects the radio button that belongs to it.
 */
#include "gui/settings/save_to_panel.h"

#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/common/named_widget.h"
#include "settings/main_settings.h"

namespace pav::gui {

TfSaveToPanel::TfSaveToPanel(TMainSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Popup), settings_(settings) {
  setObjectName("fSaveToPanel");
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(named<QLabel>("Label1", tr("Save to"), this), 1);
  auto* close_mark = named<QToolButton>("CloseMark", this);
  close_mark->setText(QString::fromUtf8("\u2715"));
  close_mark->setAccessibleName(tr("Close"));
  close_mark->setAutoRaise(true);
  top->addWidget(close_mark);
  column->addLayout(top);
  same_ = named<QRadioButton>("RadioButton1", tr("Same as source folder"), this);
  sub_ = named<QRadioButton>("RadioButton2", tr("Subfolder of source folder"), this);
  edit2_ = named<QLineEdit>("Edit2", this);
  folder_ = named<QRadioButton>("RadioButton3", tr("Following folder"), this);
  edit3_ = named<QLineEdit>("Edit3", this);
  edit3_->setMinimumWidth(260);
  auto* browse = named<QPushButton>("Button3", "...", this);
  browse->setAccessibleName(tr("Select folder"));
  column->addWidget(same_);
  column->addWidget(sub_);
  column->addWidget(edit2_);
  column->addWidget(folder_);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(edit3_, 1);
  folder_row->addWidget(browse);
  column->addLayout(folder_row);
  note_ = named<QLabel>("LabelRefusal", this);
  note_->setWordWrap(true);
  note_->setStyleSheet("color: #b00020;");
  note_->hide();
  column->addWidget(note_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* apply = named<QPushButton>("Button1", tr("Apply"), this);
  auto* cancel = named<QPushButton>("Button2", tr("Cancel"), this);
  buttons->addWidget(apply);
  buttons->addWidget(cancel);
  column->addLayout(buttons);

  // textEdited comes only from the user's typing, so text set by fill() does not move the
  // selection.
  connect(edit2_, &QLineEdit::textEdited, this, [this] {
    if (!loading) sub_->setChecked(true);
  });
  connect(edit3_, &QLineEdit::textEdited, this, [this] {
    if (!loading) folder_->setChecked(true);
  });
  // "Same as source folder" needs nothing more: it applies at once.
  connect(same_, &QRadioButton::clicked, this, [this] {
    if (!loading) Apply();
  });
  choose_folder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent, tr("Select folder")); };
  // An empty answer leaves both the field and the selection as they were.
  connect(browse, &QPushButton::clicked, this, [this] {
    picking_ = true;  // the panel stays while the folder dialog has the focus
    const QString dir = choose_folder ? choose_folder(this) : QString();
    picking_ = false;
    if (dir.isEmpty()) return;
    // setText does not emit textEdited, so the radio button has to be checked here.
    edit3_->setText(dir);
    folder_->setChecked(true);
  });
  connect(apply, &QPushButton::clicked, this, &TfSaveToPanel::Apply);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
  connect(close_mark, &QToolButton::clicked, this, &QWidget::close);
}

// Option 0 selects the source folder, 2 the following folder, and any other value the subfolder.
void TfSaveToPanel::fill(const Destination& d) {
  loading = true;
  edit2_->setText(QString::fromStdString(d.subfolder));
  edit3_->setText(QString::fromStdString(d.folder));
  (d.option == 0 ? same_ : d.option == 2 ? folder_ : sub_)->setChecked(true);
  note_->hide();
  loading = false;
}

Destination TfSaveToPanel::choice() const {
  Destination d;
  // The reverse of fill(): with neither the first nor the third button checked the result is 1, so
  // an option of 5 passed to fill() reads back as 1.
  d.option = same_->isChecked() ? 0 : folder_->isChecked() ? 2 : 1;
  d.subfolder = edit2_->text().toStdString();
  d.folder = edit3_->text().toStdString();
  return d;
}

void TfSaveToPanel::Apply() {
  const Destination d = choice();
  // An empty text means the destination is accepted.
  refusal_ = QString::fromStdString(destination_problem(d));
  note_->setText(refusal_);
  note_->setVisible(!refusal_.isEmpty());
  if (!refusal_.isEmpty()) {
    // The note has just become visible, so the panel grows to make room for it.
    adjustSize();
    edit3_->setFocus();
    return;
  }
  // Replaces the whole list, so earlier places do not remain. The settings are written before
  // applied() is emitted, and listeners already find the new destination there.
  settings_.save_places = {save_place(d)};
  emit applied(QString::fromStdString(destination_text(d, same_as_source.toStdString(), subfolder_word.toStdString())));
  close();
}

void TfSaveToPanel::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return Apply();
  QWidget::keyPressEvent(e);  // Esc closes a popup
}

void TfSaveToPanel::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Closes the panel when another window becomes active. picking_ exempts the folder dialog,
  // without which choosing a folder would close the panel beneath it.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && !picking_) close();
}

}  // namespace pav::gui
