/*
 * A modal box that polls a scan's shared counter. follow() borrows the ScanProgress and starts the
 * timer, each tick copies the counter into the label, and finish() lets go of the pointer, so the
 * ScanProgress must stay alive until then. Stop raises a flag in it and hides the box, but the
 * timer runs on until finish().
 */
#include "gui/main/wait_add_files.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/common/named_widget.h"

namespace pav::gui {

TfWaitAddFiles::TfWaitAddFiles(QWidget* parent) : QDialog(parent) {
  setObjectName("fWaitAddFiles");
  setWindowTitle(tr("Wait"));
  setModal(true);
  auto* column = new QVBoxLayout(this);
  label_ = named<QLabel>("Label1", "", this);
  searching_ = named<QLabel>("Label2", "Searching...", this);
  many_ = named<QLabel>("Label3", "files were added...", this);
  one_ = named<QLabel>("Label4", "file was added...", this);
  for (QLabel* hidden : {searching_, many_, one_, named<QLabel>("Label5", "Stopping...", this),
                         named<QLabel>("Label6", "Please wait...", this)})
    hidden->hide();
  label_->setText(searching_->text());
  // Reserves the width of the text for 1000000 files plus 20 pixels, so the label keeps its width
  // as digits are added.
  label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(count_text(1000000)) + 20);
  column->addWidget(label_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  stop_ = named<QPushButton>("Button1", tr("Stop"), this);
  row->addWidget(stop_);
  column->addLayout(row);
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &TfWaitAddFiles::refresh);
  connect(stop_, &QPushButton::clicked, this, [this] {
    if (progress_) progress_->stop = true;
    hide();
    emit stopRequested();
  });
}

QString TfWaitAddFiles::count_text(int n) const {
  return QString::number(n) + " " + (n == 1 ? one_->text() : many_->text());
}

void TfWaitAddFiles::follow(ScanProgress* progress) {
  progress_ = progress;
  label_->setText(searching_->text());
  timer_.start();
}

void TfWaitAddFiles::refresh() {
  if (progress_) label_->setText(count_text(progress_->added));
}

void TfWaitAddFiles::finish() {
  // Reads the counter once more while the pointer is still set, so the label ends on the final
  // count.
  refresh();
  timer_.stop();
  progress_ = nullptr;
  hide();
}

}  // namespace pav::gui
