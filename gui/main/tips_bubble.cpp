/*
 * Shows one tip at a time in a rounded bubble and pages through a list of them. The tip panels are
 * borrowed: the one on show sits in the holder and goes back, hidden, to its home widget when
 * another takes its place or the list changes. Placing the bubble sets the tip width that later
 * page turns reuse, but measures only the tip then showing, so a tip of another height needs a new
 * call of place.
 */
#include "gui/main/tips_bubble.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/common/lang_strings.h"
#include "gui/common/named_widget.h"

namespace pav::gui {

namespace {
constexpr int kTipWidth = 458;  // the bubble is 70 wider than its tip
constexpr int kMinTipWidth = 200;
constexpr int kEdge = 8;  // the bubble keeps this far from the window's edges
}

TipsBubble::TipsBubble(QWidget* parent) : QWidget(parent) {
  setObjectName("PanelTips");
  setMinimumSize(kMinTipWidth + 70, 90);
  auto* row = new QHBoxLayout(this);
  // The bottom 18 is 10 plus the 8 pixels that paintEvent leaves clear below the body.
  row->setContentsMargins(10, 10, 10, 18);
  row->setSpacing(4);
  prev_ = named<QToolButton>("TipPrev", this);
  prev_->setText(QString::fromUtf8("\u2039"));
  prev_->setAccessibleName("Previous tip");
  next_ = named<QToolButton>("TipNext", this);
  next_->setText(QString::fromUtf8("\u203A"));
  next_->setAccessibleName("Next tip");
  close_ = named<QToolButton>("Rectangle67", this);
  close_->setText(QString::fromUtf8("\u2715"));
  close_->setAccessibleName("Close tips");
  for (QToolButton* b : {prev_, next_, close_}) b->setAutoRaise(true);
  holder_ = named<QWidget>("TipHolder", this);
  auto* holder = new QVBoxLayout(holder_);
  holder->setContentsMargins(0, 0, 0, 0);
  row->addWidget(prev_, 0, Qt::AlignVCenter);
  row->addWidget(holder_, 1);
  row->addWidget(next_, 0, Qt::AlignVCenter);
  row->addWidget(close_, 0, Qt::AlignTop);
  connect(prev_, &QToolButton::clicked, this, &TipsBubble::previous);
  connect(next_, &QToolButton::clicked, this, &TipsBubble::next);
  connect(close_, &QToolButton::clicked, this, &TipsBubble::close_clicked);
  hide();
}

TipPanel* TipsBubble::current() const {
  return tip_ind_ >= 0 && tip_ind_ < count() ? tips_[tip_ind_].data() : nullptr;
}

void TipsBubble::give_back() {
  for (auto& t : tips_)
    if (t && t->parentWidget() == holder_) {
      holder_->layout()->removeWidget(t);
      t->setParent(home_);
      t->hide();
    }
}

void TipsBubble::set_tips(std::vector<TipPanel*> tips, QWidget* home) {
  // Runs before tips_ and home_ are replaced, since the old tips must return to the old home.
  give_back();
  tips_.assign(tips.begin(), tips.end());
  home_ = home;
  const bool paged = tips_.size() >= 2;
  prev_->setVisible(paged);
  next_->setVisible(paged);
  if (!tips_.empty()) show_tip(0);
}

void TipsBubble::show_tip(int index) {
  // After set_tips the old index may already name a tip of the new list; the parent test leaves
  // that one alone, as it is not in the holder yet.
  if (TipPanel* old = current(); old && old->parentWidget() == holder_) {
    holder_->layout()->removeWidget(old);
    old->setParent(home_);
    old->hide();
  }
  tip_ind_ = index;
  if (TipPanel* t = current()) {
    t->setParent(holder_);
    t->setFixedWidth(tip_width_);
    holder_->layout()->addWidget(t);
    // setParent hides a widget, so the tip has to be shown again.
    t->show();
  }
  prev_->setEnabled(tip_ind_ > 0);
  next_->setEnabled(tip_ind_ + 1 < count());
}

void TipsBubble::next() {
  if (tip_ind_ + 1 < count()) show_tip(tip_ind_ + 1);
}

void TipsBubble::previous() {
  if (tip_ind_ > 0) show_tip(tip_ind_ - 1);
}

void TipsBubble::place(const QRect& anchor, int bar_top) {
  // As wide as the tip allows, never past the window's edges.
  const int room = parentWidget() ? parentWidget()->width() - 2 * kEdge : kTipWidth + 70;
  // In a parent 400 wide, room is 384 and the tip gets 314; at 800 the tip stops at 458 and the
  // bubble is 528.
  tip_width_ = std::clamp(room - 70, kMinTipWidth, kTipWidth);
  if (TipPanel* t = current(); t && t->parentWidget() == holder_) t->setFixedWidth(tip_width_);
  const int tip_h = current() && current()->layout() ? current()->layout()->heightForWidth(tip_width_) : 40;
  const int w = tip_width_ + 70, h = std::max(90, tip_h + 28);
  int x = anchor.right() + 1 + 35 - w;
  // The inner max keeps the upper bound from falling below kEdge, which std::clamp does not allow:
  // in a parent 250 wide, 250 - 8 - 270 would give -28.
  if (parentWidget()) x = std::clamp(x, kEdge, std::max(kEdge, parentWidget()->width() - kEdge - w));
  // Set before the geometry, or the minimum of an earlier, larger placing would keep the bubble
  // from shrinking.
  setMinimumSize(w, h);
  // The widget's bottom edge ends 22 below bar_top, its painted body 14 below.
  setGeometry(x, bar_top - h + 22, w, h);
  raise();
}

void TipsBubble::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0xC8, 0xC8, 0xC8));
  p.setBrush(QColor(0xFF, 0xFF, 0xF4));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -8.5), 6, 6);
}

void TipsBubble::enterEvent(QEnterEvent*) { emit entered(); }
void TipsBubble::leaveEvent(QEvent*) { emit left(); }

}  // namespace pav::gui
