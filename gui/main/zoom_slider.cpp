/*
 * The style draws the groove, while the thumb is painted here as a circle. Mouse moves and leaving
 * the widget go through set_over(), which repaints and emits only on a change, and thumb_circle()
 * takes its margin from that flag. Hovering is tested against the style's whole handle rectangle,
 * not the circle.
 */
#include "gui/main/zoom_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

namespace pav::gui {

namespace {

// The application's style with a thumb of our size.
class ThumbStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    if (m == PM_SliderLength || m == PM_SliderThickness) return ZoomSlider::kThumb;
    return QProxyStyle::pixelMetric(m, opt, w);
  }
};

}  // namespace

ZoomSlider::ZoomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  auto* style = new ThumbStyle;
  // setStyle() does not take ownership, so the slider becomes the parent and deletes the style.
  style->setParent(this);
  setStyle(style);
  // Without tracking, moves would arrive only while a button is held.
  setMouseTracking(true);
}

QRect ZoomSlider::thumb_rect() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

QRectF ZoomSlider::thumb_circle() const {
  const QRect h = thumb_rect();
  const double side = std::min(h.width(), h.height());
  // In a 20 pixel square the circle is 20 - 2 * 5 = 10 across, or 20 - 2 * 3.5 = 13 under the
  // pointer.
  const double m = over_ ? kHoverMargin : kMargin;
  const QPointF c = QRectF(h).center();
  return QRectF(c.x() - side / 2 + m, c.y() - side / 2 + m, side - 2 * m, side - 2 * m);
}

void ZoomSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  opt.subControls = QStyle::SC_SliderGroove;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight));
  p.drawEllipse(thumb_circle());
}

void ZoomSlider::mouseMoveEvent(QMouseEvent* e) {
  set_over(thumb_rect().contains(e->position().toPoint()));
  QSlider::mouseMoveEvent(e);
}

void ZoomSlider::leaveEvent(QEvent* e) {
  set_over(false);
  QSlider::leaveEvent(e);
}

void ZoomSlider::set_over(bool over) {
  if (over == over_) return;
  over_ = over;
  update();
  emit thumbHovered(over);
}

}  // namespace pav::gui
