/*
 * Builds a modal question with two buttons and returns the answer as a bool. The constructor wires
 * the buttons to accept or reject the dialog, and ask() fills in the texts, blocks in exec() and
 * reads the result. When the dialog appears, it is moved to the centre of the host's background
 * panel if the host can give its geometry.
 */
#include "gui/common/warning_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"

namespace pav::gui {

TfWarning::TfWarning(GuiHost* host, QWidget* parent) : QDialog(parent), host_(host) {
  setObjectName("fWarning");
  setWindowTitle("Confirm");
  setModal(true);
  setMinimumSize(428, 125);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 21, 24, 14);
  column->setSpacing(12);
  label_ = named<QLabel>("Label1", QString(), this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setMinimumSize(378, 51);
  column->addWidget(label_, 1);

  auto* row = named<QWidget>("FlowLayout1", this);
  auto* buttons = new QHBoxLayout(row);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  ok_ = named<QPushButton>("AdvOk", "OK", row);
  cancel_ = named<QPushButton>("AdvCancel", "Cancel", row);
  for (QPushButton* b : {ok_, cancel_}) {
    b->setMinimumSize(80, 27);
    // With no auto-default button, Enter does not press OK or Cancel, so a stray key cannot
    // confirm.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  column->addWidget(row);

  // Every way out but OK answers false (Esc and the title-bar close reject the dialog).
  connect(ok_, &QPushButton::clicked, this, [this] {
    ok1 = true;
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(this, &QDialog::rejected, this, [this] { ok1 = false; });
  add_screenshot_shortcut(this, host_);
}

bool TfWarning::ask(const QString& message, const QString& ok_caption) {
  label_->setText(message);
  ok_->setText(ok_caption);
  cancel_->setVisible(true);
  // The same dialog can be asked again, so an earlier OK must not carry over.
  ok1 = false;
  adjustSize();
  return exec() == QDialog::Accepted && ok1;
}

void TfWarning::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Taken after the base class has handled the event, so that no button starts with the focus and
  // Space does not press one.
  if (QWidget* f = focusWidget()) f->clearFocus();
  if (!host_) return;
  const QRect main = host_->main_geometry(), panel = host_->background_panel_geometry();
  // Without a host or a main window rectangle there is nothing to centre on, and the dialog stays
  // where it was placed.
  if (main.isEmpty()) return;
  const double s = host_->window_scale();
  move(centred_on_panel(main.x(), panel.x(), panel.width(), width(), s),
       centred_on_panel(main.y(), panel.y(), panel.height(), height(), s));
}

}  // namespace pav::gui
