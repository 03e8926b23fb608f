/*
 * A frameless colour picker made of a saturation and value square, a hue bar, three value edits
 * and a screen eyedropper. state_ holds the colour: pointer moves and typed text go into it, and
 * SetColor() and SetEdits() bring the widgets in line with it. The caller's swatch and edit change
 * only in Button1Click(). show_color_dialog() reuses one picker while it exists, and the last
 * applied colour, the position and the replaceable screen functions live in function-local
 * statics, so they outlast any single picker.
 */
#include "gui/common/color_dialog.h"
#include "gui/common/shape_mask.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "gui/common/color_field.h"
#include "gui/common/gui_host.h"
#include "gui/common/screen_capture.h"

namespace pav::gui {

namespace {

// Empty until set_screen_picker() is called; ColorPanelClick() then shows a note instead of
// picking.
std::function<std::unique_ptr<ScreenPicker>()>& picker_factory() {
  static std::function<std::unique_ptr<ScreenPicker>()> f;
  return f;
}

// The default ignores what capture_screen() returns and passes on the image; ColorPanelClick()
// takes a null image as a failed capture.
std::function<QImage()>& screen_capture() {
  static std::function<QImage()> f = [] {
    QImage image;
    capture_screen(image);
    return image;
  };
  return f;
}

// closeEvent() writes the position here and show_color_dialog() reads it at the next opening.
ColorPickerMemory& picker_memory() {
  static ColorPickerMemory m;
  return m;
}

// White until the first Apply, then the colour applied last.
Rgb& remembered() {
  static Rgb c{255, 255, 255};
  return c;
}

QColor qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

// A picture of `size` logical pixels at the widget's device pixels, one colour per pixel.
template <class F>
QImage device_picture(const QWidget* w, F&& colour_at) {
  const qreal dpr = w->devicePixelRatioF();
  // A widget of 279 by 160 at ratio 1.5 gives 419 by 240 pixels, as 418.5 is rounded up. The lower
  // limit of 1 keeps the image from being null.
  const int W = std::max(1, int(std::lround(w->width() * dpr))), H = std::max(1, int(std::lround(w->height() * dpr)));
  QImage img(W, H, QImage::Format_RGB32);
  for (int y = 0; y < H; ++y) {
    // In Format_RGB32 each pixel is one QRgb, so a scan line can be written as an array of them.
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < W; ++x) {
      const Rgb c = colour_at(x, y, W, H);
      row[x] = qRgb(c.r, c.g, c.b);
    }
  }
  img.setDevicePixelRatio(dpr);
  return img;
}

// The eyedropper's icon where the desktop theme has none: a crosshair.
QIcon crosshair_icon(const QColor& ink) {
  QPixmap pm(40, 40);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 3));
  p.drawEllipse(QPointF(20, 20), 11, 11);
  for (const QLineF& l : {QLineF(20, 2, 20, 13), QLineF(20, 27, 20, 38), QLineF(2, 20, 13, 20), QLineF(27, 20, 38, 20)})
    p.drawLine(l);
  p.end();
  // Set only after painting, so the shapes above use the full 40-pixel grid; the icon then
  // measures 20 logical pixels.
  pm.setDevicePixelRatio(2);
  return QIcon(pm);
}

// A white ring inside a thin dark one stays visible on light and dark colours alike. For diameter
// 17 the white pen runs at radius 7 and covers 5.5 to 8.5, and the dark line lies at 8.5. An
// invalid `fill` leaves the inside open.
void draw_ring(QPainter& p, QPointF centre, qreal diameter, const QColor& fill) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
  p.setPen(QPen(Qt::white, 3));
  p.drawEllipse(centre, diameter / 2 - 1.5, diameter / 2 - 1.5);
  p.setPen(QPen(QColor(0, 0, 0, 90), 1));
  p.drawEllipse(centre, diameter / 2, diameter / 2);
}

}  // namespace

// The square

SatValSquare::SatValSquare(QWidget* parent) : QWidget(parent) {
  setObjectName("Image2");
  setFixedSize(279, 160);
  setCursor(Qt::CrossCursor);
}

void SatValSquare::set_hue(float hue) {
  if (hue == hue_) return;
  hue_ = hue;
  update();
}

void SatValSquare::set_marker(float s, float v) {
  // Moving the marker only repaints; the costly picture depends on hue and size alone and is kept.
  s_ = s, v_ = v;
  update();
}

void SatValSquare::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // The picture is rebuilt only for a new hue, size or pixel ratio. The size compared here must be
  // rounded as in device_picture(), or the picture would be computed again at every paint.
  if (picture_hue_ != hue_ || picture_.size() != (QSizeF(size()) * dpr).toSize()) {
    // Exact HSV per device pixel: saturation 0 at the left edge to 1 at the right, value 1 at
    // the top to 0 at the bottom.
    const float h = hue_;
    picture_ = device_picture(this, [h](int x, int y, int W, int H) {
      // The arguments are value, saturation and hue. The top left pixel gives value 1 and
      // saturation 0, which is white, and the bottom row has value 0, which is black.
      return hsv_to_rgb(1 - float(y) / float(std::max(1, H - 1)), float(x) / float(std::max(1, W - 1)), h);
    });
    picture_hue_ = hue_;
  }
  QPainter p(this);
  p.drawImage(QPointF(0, 0), picture_);
  draw_ring(p, QPointF(s_ * width(), height() - v_ * height()), 17, QColor());
}

void SatValSquare::pointer(QPointF pt) {
  // While the button is held, moves arrive from outside the widget too, so the result is clamped:
  // x = 300 on a width of 279 gives 1.075 and becomes 1.
  const float s = std::clamp(float(pt.x() / width()), 0.0f, 1.0f);
  const float v = std::clamp(1 - float(pt.y() / height()), 0.0f, 1.0f);
  set_marker(s, v);
  // Only the pointer emits this signal. set_marker() stays silent, so SetColor() can place the
  // marker without setting off another change.
  emit moved(s, v);
}

void SatValSquare::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pointer(e->position());
}

void SatValSquare::mouseMoveEvent(QMouseEvent* e) {
  // In a move event button() is empty; the held buttons are in buttons().
  if (e->buttons() & Qt::LeftButton) pointer(e->position());
}

// The hue bar

HueBar::HueBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Image1");
  setFixedSize(174, 17);
  setCursor(Qt::PointingHandCursor);
}

void HueBar::set_value(float percent) {
  value_ = std::clamp(percent, 0.0f, 100.0f);
  update();
}

void HueBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QImage bar = device_picture(this, [](int x, int, int W, int) {
    // The bar runs backwards, from hue 1 at the left end to 0 at the right.
    return hsv_to_rgb(1, 1, 1 - float(x) / float(std::max(1, W - 1)));
  });
  // The bar is 11 pixels high in a widget of 17, so the ring stands out above and below it.
  const qreal top = 3, h = height() - 6;
  p.drawImage(QRectF(0, top, width(), h), bar, QRectF(0, 0, bar.width(), bar.height()));
  draw_ring(p, QPointF(value_ / 100 * (width() - 1), height() / 2.0), 17, qcolor(hsv_to_rgb(1, 1, hue())));
}

void HueBar::pointer(qreal x) {
  // x = 87 on a width of 174 gives 50 percent. set_value() clamps, so hue() below is read from a
  // valid value even when the pointer is outside.
  set_value(float(x * 100 / width()));
  emit moved(hue());
}

void HueBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pointer(e->position().x());
}

void HueBar::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) pointer(e->position().x());
}

// The picker

TfColorDialog::TfColorDialog(GuiHost* host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), host_(host) {
  setObjectName("fColorDialog");
  setWindowTitle("Color");
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(14, 14, 14, 14);
  outer->setSpacing(8);
  square_ = new SatValSquare(this);
  outer->addWidget(square_, 0, Qt::AlignHCenter);

  auto* middle = new QHBoxLayout;
  preview_ = new QWidget(this);
  preview_->setObjectName("Circle1");
  preview_->setFixedSize(36, 36);
  preview_->installEventFilter(this);  // painted as a disc below
  eyedropper_ = new QToolButton(this);
  eyedropper_->setObjectName("ColorPanel");
  eyedropper_->setIcon(QIcon::fromTheme("color-picker", crosshair_icon(palette().color(QPalette::WindowText))));
  eyedropper_->setIconSize(QSize(20, 20));
  eyedropper_->setAccessibleName("Pick a color from the screen");
  eyedropper_->setToolTip("Pick a color from the screen");
  eyedropper_->setAutoRaise(true);
  hue_ = new HueBar(this);
  middle->addWidget(preview_);
  middle->addWidget(eyedropper_);
  middle->addWidget(hue_, 1);
  outer->addLayout(middle);

  auto* values = new QGridLayout;
  values->setHorizontalSpacing(6);
  strip_ = new QWidget(this);
  strip_->setObjectName("Rectangle1");
  strip_->setCursor(Qt::PointingHandCursor);
  strip_->setFocusPolicy(Qt::StrongFocus);
  strip_->setAccessibleName("Switch between RGB, HSV and HEX");
  strip_->installEventFilter(this);
  auto* strip_row = new QHBoxLayout(strip_);
  strip_row->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    edits_[i] = new QLineEdit(this);
    edits_[i]->setObjectName(QString("Edit%1").arg(i + 1));
    edits_[i]->setAlignment(Qt::AlignCenter);
    edits_[i]->setMinimumWidth(edits_[i]->fontMetrics().horizontalAdvance("#DDDDDDD") + 14);
    edits_[i]->installEventFilter(this);
    values->addWidget(edits_[i], 0, i);
    captions_[i] = new QLabel(this);
    captions_[i]->setObjectName(QString("Label%1").arg(i + 1));
    captions_[i]->setAlignment(Qt::AlignCenter);
    // Clicks pass through the captions to strip_, where eventFilter() handles them.
    captions_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    captions_[i]->setParent(strip_);
    strip_row->addWidget(captions_[i], 1);
    // textEdited comes only from the user's typing, not from setText(), so SetEdits() does not
    // lead back into typed().
    connect(edits_[i], &QLineEdit::textEdited, this, [this, i](const QString& t) { typed(i, t); });
  }
  values->addWidget(strip_, 1, 0, 1, 3);
  outer->addLayout(values);

  note_ = new QLabel(this);
  note_->setObjectName("lbNote");
  note_->setWordWrap(true);
  note_->hide();
  outer->addWidget(note_);

  auto* buttons = new QHBoxLayout;
  apply_ = new QPushButton("Apply", this);
  apply_->setObjectName("Button1");
  apply_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("Button3");
  buttons->addStretch(1);
  buttons->addWidget(apply_);
  buttons->addWidget(cancel_);
  outer->addLayout(buttons);

  connect(square_, &SatValSquare::moved, this, [this](float s, float v) {
    // The hue is taken from the bar rather than worked out from the colour, because greys and
    // black have none. The square has already placed its marker, so SetEdits() is enough here.
    state_.marker_moved(s, v, hue_->hue());
    preview_->update();
    SetEdits();
  });
  connect(hue_, &HueBar::moved, this, [this](float h) {
    // The square needs the new hue for its picture, while saturation and value stay where the
    // marker is.
    square_->set_hue(h);
    state_.marker_moved(state_.marker_s(), state_.marker_v(), h);
    preview_->update();
    SetEdits();
  });
  connect(apply_, &QPushButton::clicked, this, &TfColorDialog::Button1Click);
  connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
  connect(eyedropper_, &QToolButton::clicked, this, &TfColorDialog::ColorPanelClick);
  if (host_) {
    add_screenshot_shortcut(this, host_);
    attach_host_handlers(this, host_);  // the value edits get the main window's edit popup
  }
  state_.open(remembered());
  SetColor();
}

TfColorDialog::~TfColorDialog() = default;

void TfColorDialog::set_screen_picker(std::function<std::unique_ptr<ScreenPicker>()> factory) {
  picker_factory() = std::move(factory);
}

void TfColorDialog::set_screen_capture(std::function<QImage()> capture) { screen_capture() = std::move(capture); }

Rgb TfColorDialog::remembered_color() { return remembered(); }

// Prepares the picker for another caller, even when it is already open. A ColorSwatch as `sender`
// supplies the starting colour; for other senders it is the colour applied last. state_ is
// replaced whole, so nothing from the previous use carries over.
void TfColorDialog::open_for(QWidget* sender, QLineEdit* edit) {
  sender_ = sender;
  edit_ = edit;
  Rgb start = remembered();
  if (auto* swatch = qobject_cast<ColorSwatch*>(sender)) start = swatch->color();
  state_ = {};
  state_.open(start);
  edit_changing_ = -1;
  close1_ = true;
  note_->hide();
  SetColor();
}

void TfColorDialog::SetColor() {
  square_->set_marker(state_.marker_s(), state_.marker_v());
  // The bar is set before the square, which takes its hue from the bar on the next line.
  hue_->set_value(state_.hue_bar_value());
  square_->set_hue(hue_->hue());
  preview_->update();
  SetEdits();
}

void TfColorDialog::SetEdits() {
  const PickerEdits e = state_.edits();
  for (int i = 0; i < 3; ++i) {
    captions_[i]->setText(QString::fromStdString(e.captions[i]));
    captions_[i]->setVisible(e.visible[i]);
    edits_[i]->setVisible(e.visible[i]);
    // Writing into the edit being typed in would replace half-finished input and move the cursor.
    if (i == edit_changing_) continue;  // the user is typing there
    QSignalBlocker b(edits_[i]);
    const QString t = QString::fromStdString(e.texts[i]);
    // setText() moves the cursor to the end, so an unchanged text is left alone.
    if (edits_[i]->text() != t) edits_[i]->setText(t);
  }
}

void TfColorDialog::typed(int edit, const QString& text) {
  // Noted before the state is asked, because SetColor() ends in SetEdits(), which must skip this
  // edit. Text that the state does not accept leaves the other widgets as they are.
  edit_changing_ = edit;
  if (state_.typed(edit, text.toStdString())) SetColor();
}

void TfColorDialog::Rectangle1Click() {
  // The edits change their meaning with the mode, so all three are rewritten, the one last typed
  // in included.
  edit_changing_ = -1;
  state_.next_mode();
  SetEdits();
}

void TfColorDialog::Button1Click() {
  const Rgb c = state_.colour();
  const QString hex = QString::fromStdString(state_.result_hex());
  remembered() = c;
  if (auto* swatch = qobject_cast<ColorSwatch*>(sender_.data())) swatch->set_color(c);
  if (QLineEdit* e = edit_.data()) {
    e->setText(hex);
    // setText() emits textChanged but not textEdited, hence the explicit signal.
    emit e->textEdited(hex);  // the owner reacts as to typed digits
  }
  close();
}

void TfColorDialog::ColorPanelClick() {
  // The picker view takes the activation away from this window, and changeEvent() would close it.
  // The flag is set back after every branch below.
  close1_ = false;
  const QImage screen = screen_capture() ? screen_capture()() : QImage();
  if (screen.isNull()) {
    note_->setText("The screen could not be captured here; the color is unchanged.");
    note_->show();
  } else if (!picker_factory()) {
    note_->setText("Picking from the screen is not available.");
    note_->show();
  } else {
    note_->hide();
    const std::unique_ptr<ScreenPicker> view = picker_factory()();
    const QPoint at = view ? view->pick(screen) : QPoint(-1, -1);
    // The point counts in pixels of the captured image. A result of (-1, -1), or any point outside
    // the image, leaves the colour unchanged.
    if (at.x() >= 0 && at.y() >= 0 && at.x() < screen.width() && at.y() < screen.height()) {
      const QRgb px = screen.pixel(at);
      state_.picked({std::uint8_t(qRed(px)), std::uint8_t(qGreen(px)), std::uint8_t(qBlue(px))});
      edit_changing_ = -1;
      SetColor();
    }
  }
  close1_ = true;
  activateWindow();
}

void TfColorDialog::keyPressEvent(QKeyEvent* e) {
  // A plain QWidget does not close on Escape by itself, as a QDialog would.
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TfColorDialog::changeEvent(QEvent* e) {
  // A click elsewhere closes the picker without applying the colour, unless the eyedropper is at
  // work.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && close1_) close();
  QWidget::changeEvent(e);
}

void TfColorDialog::mousePressEvent(QMouseEvent* e) {
  // The panel moves the window; the compositor does the move (X11 and Wayland alike).
  if (e->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}

void TfColorDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // An opaque edge: a see-through one turns dark where no compositor blends it.
  p.setPen(QPen(QColor(0xC8, 0xCC, 0xD2), 1));
  p.setBrush(palette().color(QPalette::Window));
  // The half-pixel inset puts the 1-pixel pen fully inside the window. The radius of 10 must agree
  // with the mask set in resizeEvent().
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void TfColorDialog::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  setMask(rounded_region(rect(), 10));  // no black corners without a compositor
}

void TfColorDialog::closeEvent(QCloseEvent* e) {
  // Refused while the eyedropper is running, since ColorPanelClick() still uses this object when
  // the view returns.
  if (!close1_) {
    e->ignore();
    return;
  }
  edit_changing_ = -1;
  if (picker_memory().valid) picker_memory().position = {x(), y()};  // the next opening from there
  QWidget::closeEvent(e);
  // The window is handed to the host for release after closing; show_color_dialog() makes a new
  // picker once this one is gone.
  if (host_) host_->free_later(this, 13);
}

bool TfColorDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == preview_ && event->type() == QEvent::Paint) {
    QPainter p(preview_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(qcolor(state_.colour()));
    p.drawEllipse(QRectF(preview_->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    return true;
  }
  if (watched == strip_) {
    // The strip acts as a button: a mouse release, Space or Return moves on to the next mode.
    if (event->type() == QEvent::MouseButtonRelease ||
        (event->type() == QEvent::KeyPress &&
         (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return))) {
      Rectangle1Click();
      return true;
    }
  }
  for (int i = 0; i < 3; ++i)
    if (watched == edits_[i] && event->type() == QEvent::FocusOut && edit_changing_ == i) {
      // Cleared first, so that SetEdits() rewrites this edit too: on leaving it, unfinished input
      // gives way to the text of the current colour.
      edit_changing_ = -1;
      SetEdits();
    }
  return QWidget::eventFilter(watched, event);
}

TfColorDialog* show_color_dialog(QWidget* sender, QLineEdit* edit, GuiHost* host) {
  // A QPointer turns null when the picker is deleted, so a freed picker is never reused.
  static QPointer<TfColorDialog> picker;
  ColorPickerMemory& memory = picker_memory();
  if (!picker) picker = new TfColorDialog(host);
  picker->open_for(sender, edit);
  // The size has to be final before the position is worked out from width() and height() below.
  picker->adjustSize();
  if (sender && QGuiApplication::platformName() != QStringLiteral("wayland")) {
    // Wayland compositors place windows themselves; elsewhere the picker opens by its swatch or
    // where it was left.
    const QPoint at = sender->mapToGlobal(QPoint(0, 0));
    QScreen* screen = sender->screen() ? sender->screen() : QGuiApplication::primaryScreen();
    // The fixed rectangle serves only when Qt reports no screen at all.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const Point p = color_picker_position(memory, reinterpret_cast<std::uintptr_t>(sender), {at.x(), at.y()}, {0, 0},
                                          picker->width(), picker->height(),
                                          {work.x(), work.y(), work.width(), work.height()});
    picker->move(p.x, p.y);
  }
  picker->show();
  picker->raise();
  picker->activateWindow();
  return picker;
}

}  // namespace pav::gui
