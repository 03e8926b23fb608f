/*
 * Shows the fixed uninstall reasons in a frameless popup and reports the picked one. The
 * constructor builds the rows once from reasons, and popup_at places and opens the same list again
 * each time. A choice leaves as the row's text through chosen, and then the popup closes itself.
 */
#include "farewell/ui/popup_issue.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 26;
}

TfPopupIssue::TfPopupIssue(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName("TfPopupIssue");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  panel_ = new QFrame(this);
  panel_->setObjectName("AddFiles");
  panel_->setFrameShape(QFrame::Box);
  panel_->setStyleSheet("#AddFiles { background: white; border: 1px solid #9aa7b5; }");
  outer->addWidget(panel_);
  auto* inner = new QVBoxLayout(panel_);
  inner->setContentsMargins(1, 1, 1, 1);
  list_ = new QListWidget(panel_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (const QString& r : reasons()) {
    auto* item = new QListWidgetItem(r, list_);
    item->setSizeHint(QSize(0, kRowHeight));
  }
  // Nine rows of 26 px plus 2 make 236 px; with both scroll bars off, a lower height would hide
  // the last rows.
  list_->setFixedHeight(kRowHeight * list_->count() + 2);
  inner->addWidget(list_);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) { emit chosen(i->text()); close(); });
  // Activation brings in the keyboard, so a row can be chosen without the mouse.
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* i) { emit chosen(i->text()); close(); });
}

QStringList TfPopupIssue::reasons() {
  return {"Not satisfied with conversion quality", "Could not convert files properly", "Input file not supported",
          "Failed on a large batch of files",     "Conversion was too slow",          "Does not work properly with my OS",
          "Blocked by antivirus",                 "Not very stable, crashed computer", "Too expensive to purchase"};
}

void TfPopupIssue::popup_at(const QPoint& top_left) {
  move(top_left);
  show();
  list_->setFocus();
  // The row from an earlier opening is kept; the first time there is none, and row 0 gives the
  // arrow keys a start.
  if (list_->currentRow() < 0) list_->setCurrentRow(0);
}
