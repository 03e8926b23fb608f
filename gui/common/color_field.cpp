/*
 * Keeps a colour swatch and a hex edit showing the same colour. Typed text is turned into a
 * colour, put on the swatch and announced through colorEdited; set_color takes a colour from the
 * program and announces nothing. The swatch holds the colour, and the edit's text is rebuilt from
 * it. A swatch click goes to one opener shared by all fields.
 */
#include "gui/common/color_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace pav::gui {

namespace {

// A function-local static is built at first use, so set_picker_opener can be called before any
// field exists.
ColorField::PickerOpener& opener() {
  static ColorField::PickerOpener o;
  return o;
}

}  // namespace

ColorSwatch::ColorSwatch(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(tr("Choose color"));
  setToolTip(tr("Choose color"));
  setMinimumSize(sizeHint());
}

void ColorSwatch::set_color(Rgb c) {
  if (c == color_) return;
  color_ = c;
  update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(0xB4, 0xB9, 0xBE), 1));
  p.setBrush(QColor(color_.r, color_.g, color_.b));
  // The one-pixel pen is centred on the path, so the half-pixel inset keeps the whole outline
  // inside the widget: at 34 wide it runs from 0.5 to 33.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

ColorField::ColorField(QWidget* parent, const QString& swatch_name, const QString& edit_name) : QWidget(parent) {
  setObjectName(swatch_name + "Field");
  swatch_ = new ColorSwatch(this);
  swatch_->setObjectName(swatch_name);
  edit_ = new QLineEdit(QString::fromStdString(rgb_to_hex(swatch_->color())), this);
  edit_->setObjectName(edit_name);
  edit_->setMaxLength(9);
  // Room for the longest text it takes (9 characters: "#" and an alpha byte) beside the frame
  // and text margins of the style.
  edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance("#DDDDDDDD") + 20);
  edit_->setAccessibleName(tr("Hex color"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(swatch_);
  row->addWidget(edit_);
  row->addStretch(1);
  // setText doesn't raise textEdited, so the rewrites in set_color and eventFilter don't come back
  // here as edits.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    const Rgb c = hex_to_rgb(text.toStdString());
    swatch_->set_color(c);
    typing_ = true;  // the page shows the new colour back: the typed text stays as it is
    emit colorEdited(c);
    typing_ = false;
  });
  connect(swatch_, &QAbstractButton::clicked, this, [this] {
    if (opener()) opener()(swatch_, edit_);
  });
  edit_->installEventFilter(this);
}

void ColorField::set_color(Rgb c) {
  swatch_->set_color(c);
  if (typing_) return;
  const QString t = QString::fromStdString(rgb_to_hex(c));
  if (edit_->text() != t) edit_->setText(t);
}

void ColorField::set_picker_opener(PickerOpener o) { opener() = std::move(o); }

// Only watches: the event still goes on to the edit for its own focus-out work.
bool ColorField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::FocusOut) {
    const QString t = QString::fromStdString(rgb_to_hex(swatch_->color()));
    if (edit_->text() != t) edit_->setText(t);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pav::gui
