/*
 * Gives check boxes and radio buttons an animated look by pairing a state object per control with
 * one shared style. Attaching a control creates its ControlState, which watches mouse events as an
 * event filter and moves colours and ring width towards new targets. Each animation step stores
 * the value and asks for a repaint, and the style then draws from a snapshot of those values. The
 * state is a child of its control and is found again by object name, so it lives exactly as long
 * as the control keeps it.
 */
#include "gui/common/styled_controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariantAnimation>

namespace pav::gui {

namespace {

// Lightness runs from 0 to 255, so 128 splits the range in half.
bool dark(const QPalette& p) { return p.color(QPalette::Window).lightness() < 128; }

// What one animated value is heading for.
class Animated : public QObject {
 public:
  Animated(QObject* parent, QVariant start, std::function<void()> changed) : QObject(parent), value_(std::move(start)) {
    anim_.setDuration(StyledControls::kDurationMs);
    anim_.setEasingCurve(QEasingCurve::Linear);
    QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this, changed](const QVariant& v) {
      value_ = v;
      changed();
    });
  }
  // Starts from the value shown now, not from the previous target, so a change of direction half
  // way does not jump. If the value is already there, the old animation is stopped and no new one
  // starts.
  void to(const QVariant& target) {
    anim_.stop();
    if (target == value_) return;
    anim_.setStartValue(value_);
    anim_.setEndValue(target);
    anim_.start();
  }
  // Changes the value without an animation and without a repaint; the caller has to call update()
  // itself.
  void set(const QVariant& v) { value_ = v; }
  const QVariant& value() const { return value_; }

 private:
  QVariantAnimation anim_;
  QVariant value_;
};

// The animated state of one control, kept as its child and read by the style.
class ControlState : public QObject {
 public:
  explicit ControlState(QAbstractButton* control) : QObject(control), control_(control) {
    setObjectName("pav_styled_state");
    const auto repaint = [this] { control_->update(); };
    // The starting colours are read from the palette once, when the control is attached.
    const StyledLook l = design(control->palette());
    box_fill = new Animated(this, l.box_fill, repaint);
    box_stroke = new Animated(this, l.box_stroke, repaint);
    checked_fill = new Animated(this, l.checked_fill, repaint);
    tick = new Animated(this, l.tick, repaint);
    ring = new Animated(this, l.ring, repaint);
    ring_width = new Animated(this, l.ring_width, repaint);
    control->installEventFilter(this);
  }

  // The resting look. The light values must match the resting targets in leave() and release(), or
  // a control would settle in another colour after its first use.
  static StyledLook design(const QPalette& p) {
    if (dark(p))
      return {p.color(QPalette::Base), p.color(QPalette::Text), p.color(QPalette::Highlight),
              p.color(QPalette::HighlightedText), p.color(QPalette::Highlight), 4, false};
    return {QColor(0xF2, 0xF2, 0xF2), QColor(0x61, 0x61, 0x61), QColor(0x00, 0x5F, 0xB8), QColor(Qt::white),
            QColor(0x00, 0x55, 0xA4), 4, false};
  }

  StyledLook look() const {
    return {box_fill->value().value<QColor>(), box_stroke->value().value<QColor>(),
            checked_fill->value().value<QColor>(), tick->value().value<QColor>(), ring->value().value<QColor>(),
            ring_width->value().toDouble(), dot};
  }

  Animated *box_fill, *box_stroke, *checked_fill, *tick, *ring, *ring_width;
  bool dot = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Enter: enter(); break;
      case QEvent::Leave: leave(); break;
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) press();
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) release();
        break;
      default: break;
    }
    // False passes the event on, so the control still handles its own clicks.
    return false;
  }

 private:
  bool radio() const { return qobject_cast<QRadioButton*>(control_) != nullptr; }
  // On a dark palette the states are shades of the palette's own colours.
  QColor c(QRgb light, QPalette::ColorRole role, int factor) const {
    const QPalette& p = control_->palette();
    if (!dark(p)) return QColor::fromRgba(light);
    // The factor is a percentage of the role's brightness: 115 gives lighter(115), 100 leaves the
    // colour as it is, and 80 becomes darker(120), since darker() takes larger numbers for darker
    // shades.
    return factor >= 100 ? p.color(role).lighter(factor) : p.color(role).darker(200 - factor);
  }

  void enter() {
    if (control_->isChecked()) {
      if (radio())
        ring_width->to(3.0);
      else
        checked_fill->to(c(0xFF196FBF, QPalette::Highlight, 115));
    } else {
      box_fill->to(c(0xFFE8E8E8, QPalette::Base, 125));
    }
  }
  void leave() {
    if (control_->isChecked()) {
      if (radio()) {
        ring_width->to(4.0);
        // The colour snaps back while the width glides, so the repaint is asked for by hand.
        ring->set(c(0xFF0055A4, QPalette::Highlight, 100));
        control_->update();
      } else {
        checked_fill->to(c(0xFF005FB8, QPalette::Highlight, 100));
      }
    } else {
      box_fill->to(c(0xFFF2F2F2, QPalette::Base, 100));
    }
  }
  void press() {
    if (control_->isChecked()) {
      if (radio()) {
        ring_width->to(4.5);
        ring->to(c(0xFF317DC4, QPalette::Highlight, 130));
      } else {
        checked_fill->to(c(0xFF317DC4, QPalette::Highlight, 130));
        tick->to(c(0xFFAECCE8, QPalette::HighlightedText, 80));
      }
    } else {
      box_fill->to(c(0xFFE3E3E3, QPalette::Base, 140));
      box_stroke->to(c(radio() ? 0xFFC7C7C7 : 0xFFC2C2C2, QPalette::Text, 70));
      if (radio()) {
        // The dot is a plain flag, not an animated value, hence the explicit update().
        dot = true;
        control_->update();
      }
    }
  }
  // The filter runs before the control handles the release, so isChecked() still gives the state
  // from before the click. Clicking an unchecked radio button thus clears the dot and sends the
  // box colours back to rest, and then the control checks itself and is drawn with the ring.
  void release() {
    if (control_->isChecked()) {
      if (radio()) {
        ring_width->to(3.0);
        ring->set(c(0xFF0055A4, QPalette::Highlight, 100));
        control_->update();
      } else {
        checked_fill->to(c(0xFF005FB8, QPalette::Highlight, 100));
        tick->to(c(0xFFFFFFFF, QPalette::HighlightedText, 100));
      }
    } else {
      box_fill->to(c(0xFFF2F2F2, QPalette::Base, 100));
      box_stroke->to(c(radio() ? 0xFFABABAB : 0xFF616161, QPalette::Text, 100));
      if (radio()) {
        dot = false;
        control_->update();
      }
    }
  }

  QAbstractButton* control_;
};

// ControlState has no Q_OBJECT, so the lookup cannot tell its type from other QObjects and the
// name does the selecting: no other direct child may use it. Searching direct children keeps a
// container from picking up the state of a control inside it.
ControlState* state_of(const QObject* control) {
  return control ? control->findChild<ControlState*>("pav_styled_state", Qt::FindDirectChildrenOnly) : nullptr;
}

// Fusion, with our check box and radio indicators.
class Style : public QProxyStyle {
 public:
  Style() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    const ControlState* s = state_of(w);
    // Other primitives, and controls that were not attached, keep the Fusion drawing.
    if (!s || (pe != PE_IndicatorCheckBox && pe != PE_IndicatorRadioButton))
      return QProxyStyle::drawPrimitive(pe, opt, p, w);
    const StyledLook l = s->look();
    const bool on = opt->state & State_On;
    const bool enabled = opt->state & State_Enabled;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (!enabled) p->setOpacity(0.45);
    // Half a pixel inwards puts a 1 pixel outline on whole pixels: a 16 pixel box becomes 15 wide,
    // from 0.5 to 15.5.
    const QRectF r = QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (pe == PE_IndicatorCheckBox) {
      if (on) {
        p->setPen(Qt::NoPen);
        p->setBrush(l.checked_fill);
        p->drawRoundedRect(r, 3, 3);
        QPen tick(l.tick, 1.6);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p->setPen(tick);
        const double x = r.x(), y = r.y(), sz = r.width();
        p->drawPolyline(QPolygonF({QPointF(x + sz * 0.22, y + sz * 0.52), QPointF(x + sz * 0.42, y + sz * 0.72),
                                   QPointF(x + sz * 0.78, y + sz * 0.3)}));
      } else {
        p->setPen(QPen(l.box_stroke, 1));
        p->setBrush(l.box_fill);
        p->drawRoundedRect(r, 3, 3);
      }
    } else {
      if (on) {
        // The pen is centred on its path, so the ellipse is inset by half the pen to keep the ring
        // inside r. With r 15 wide and a ring of 4, the white centre is 7 across. The cap leaves
        // at least 2 in small indicators.
        const double wdt = std::min(l.ring_width, r.width() / 2 - 1);
        p->setPen(QPen(l.ring, wdt));
        p->setBrush(Qt::white);
        p->drawEllipse(r.adjusted(wdt / 2, wdt / 2, -wdt / 2, -wdt / 2));
      } else {
        p->setPen(QPen(l.box_stroke, 1));
        p->setBrush(l.box_fill);
        p->drawEllipse(r);
        if (l.dot) {
          p->setPen(Qt::NoPen);
          p->setBrush(l.box_stroke);
          // These are radii: with r 15 wide the dot is 6 across.
          p->drawEllipse(r.center(), r.width() / 5, r.height() / 5);
        }
      }
    }
    p->restore();
  }
};

QStyle* shared_style() {
  static QPointer<Style> style;
  if (!style) {
    style = new Style;
    // QWidget::setStyle() does not take ownership, so the application object does. The QPointer
    // turns null when that is destroyed, and a later application gets a new style.
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

void StyledControls::attach(QWidget* form) {
  if (!form) return;
  for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) attach_control(b);
}

void StyledControls::attach_control(QAbstractButton* control) {
  // A second state would add a second event filter and a second set of animations.
  if (!control || state_of(control)) return;
  new ControlState(control);
  control->setStyle(shared_style());
  control->setAttribute(Qt::WA_Hover);
}

StyledLook StyledControls::look(const QAbstractButton* control) {
  if (const ControlState* s = state_of(control)) return s->look();
  return ControlState::design(control ? control->palette() : QPalette());
}

}  // namespace pav::gui
