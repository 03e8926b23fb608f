/*
 * Draws two folder-like tabs and the strip that holds them. A click only travels outwards as
 * step_clicked; the active look changes in set_step, so the receiver has to call that back. A tab
 * keeps its text, badge and state and reads them at each paint, and sizeHint has to reserve the
 * room that paintEvent fills.
 */
#include "gui/main/steps_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace pav::gui {

namespace {
const QColor kActive(0xFF, 0xFF, 0xFF), kInactive(0xED, 0xEF, 0xF1), kHovered(0xF7, 0xF8, 0xF9);
constexpr int kPadX = 18, kPadY = 8, kBadgeGap = 8;
}  // namespace

StepTab::StepTab(const QString& name, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(name);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StepTab::set_active(bool active) {
  active_ = active;
  update();
}

// A badge changes the width, so the layout has to ask for sizeHint again.
void StepTab::set_badge(const QString& badge) {
  badge_ = badge;
  updateGeometry();
  update();
}

QColor StepTab::fill() const { return active_ ? kActive : hovered_ ? kHovered : kInactive; }

// With a bold text 100 pixels wide and a 10 pixel badge the width is 100 + 36 + 8 + 10 + 12 = 166;
// the 12 is the badge's inner room and has to match paintEvent.
QSize StepTab::sizeHint() const {
  QFont bold = font();
  bold.setBold(true);  // room for the active tab's bold text either way
  const QFontMetrics fm(bold);
  int w = fm.horizontalAdvance(text()) + 2 * kPadX;
  if (!badge_.isEmpty()) w += kBadgeGap + fm.horizontalAdvance(badge_) + 12;
  return {w, fm.height() + 2 * kPadY};
}

void StepTab::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void StepTab::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void StepTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  const QRectF r = rect();
  // The rectangle reaches 10 pixels below the widget, more than the radius of 8, so its rounded
  // bottom corners are cut off.
  shape.addRoundedRect(r.adjusted(0, 0, 0, 10), 8, 8);  // rounded on top, square where it meets the area
  p.fillPath(shape, fill());
  QFont f = font();
  f.setBold(active_);
  p.setFont(f);
  const QFontMetrics fm(f);
  p.setPen(active_ ? QColor(0x20, 0x20, 0x20) : QColor(0x50, 0x50, 0x50));
  const QRect text_rect(kPadX, 0, fm.horizontalAdvance(text()) + 4, height());
  p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft, text());
  if (!badge_.isEmpty()) {
    const int bw = fm.horizontalAdvance(badge_) + 12;
    const QRectF b(text_rect.right() + kBadgeGap, (height() - fm.height()) / 2.0, bw, fm.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x76, 0xB7));
    p.drawRoundedRect(b, b.height() / 2, b.height() / 2);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(b, Qt::AlignCenter, badge_);
  }
  if (hasFocus()) {
    p.setPen(QPen(QColor(0x00, 0x76, 0xB7), 1, Qt::DotLine));
    // The badge leaves a blue brush behind, which would fill this frame over the text.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 5, 5);
  }
}

StepPanel::StepPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("StepPanel");
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(12, 0, 12, 0);
  row_->setSpacing(2);
  step1_ = new StepTab("Rectangle2", this);
  step2_ = new StepTab("Rectangle3", this);
  row_->addWidget(step1_, 0, Qt::AlignBottom);
  row_->addWidget(step2_, 0, Qt::AlignBottom);
  row_->addStretch(1);
  set_texts("Files to convert", "Image editing");
  connect(step1_, &QAbstractButton::clicked, this, [this] { emit step_clicked(1); });
  connect(step2_, &QAbstractButton::clicked, this, [this] { emit step_clicked(2); });
  set_step(1);
}

// Any number but 1 and 2 leaves both tabs inactive.
void StepPanel::set_step(int step) {
  step1_->set_active(step == 1);
  step2_->set_active(step == 2);
}

void StepPanel::set_texts(const QString& a, const QString& b) {
  step1_->setText(a);
  step1_->setAccessibleName(a);
  step2_->setText(b);
  step2_->setAccessibleName(b);
  step1_->updateGeometry();
  step2_->updateGeometry();
}

// Comes after the stretch, so widgets line up on the right in the order they are added.
void StepPanel::add_trailing(QWidget* w) { row_->addWidget(w, 0, Qt::AlignVCenter); }

}  // namespace pav::gui
