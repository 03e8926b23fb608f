/*
 * Lets the user set a new canvas size, its background and where the image sits on it. CanvasSquare
 * filters the events of its handle, turns drags and arrow keys into a CanvasDrag and emits moved;
 * the dialog applies that to its model. In the other direction show_model calls place, which emits
 * nothing, so showing the model does not come back as a change.
 */
#include "gui/actions/canvas_dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace pav::gui {

using namespace kit;

CanvasSquare::CanvasSquare(QWidget* parent) : QWidget(parent) {
  setObjectName("Rectangle1");
  setFixedSize(int(kCanvasSquare), int(kCanvasSquare));
  handle_ = new QToolButton(this);
  handle_->setObjectName("Button1");
  handle_->setFixedSize(int(kCanvasHandle), int(kCanvasHandle));
  handle_->setFocusPolicy(Qt::StrongFocus);
  handle_->setAccessibleName(tr("Position of the image on the canvas"));
  handle_->setToolTip(tr("Drag to place the image; arrow keys move it to the next point"));
  handle_->setCursor(Qt::SizeAllCursor);
  handle_->setStyleSheet(
      "QToolButton#Button1 { background: #04689C; border: 1px solid #03476B; border-radius: 3px; }"
      "QToolButton#Button1:hover, QToolButton#Button1:focus { background: #09A3F6; }");
  // Mouse and key events go to the button, not to the square around it, so the square has to
  // filter them.
  handle_->installEventFilter(this);
  place(50, 50);
}

QSize CanvasSquare::sizeHint() const { return {int(kCanvasSquare), int(kCanvasSquare)}; }

// Rounds to the nearest pixel instead of cutting off: 12.6 becomes 13, not 12.
void CanvasSquare::move_handle(CanvasOffset at) { handle_->move(int(std::lround(at.x)), int(std::lround(at.y))); }

void CanvasSquare::place(int pos_x, int pos_y) {
  pos_x_ = pos_x;
  pos_y_ = pos_y;
  move_handle(canvas_place(pos_x, pos_y));
}

bool CanvasSquare::eventFilter(QObject* watched, QEvent* event) {
  if (watched != handle_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      // Measured in the square's coordinates, since the handle moves during the drag and positions
      // relative to it would shift along with it.
      down_mouse_ = handle_->mapToParent(e->position());
      down_handle_ = handle_->pos();
      dragging_ = true;
      handle_->setFocus();
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!dragging_ || !(e->buttons() & Qt::LeftButton)) break;
      // Keeps the grip point under the mouse: handle at (40, 40), pressed at (45, 45), mouse now
      // at (60, 50) gives (55, 45).
      const QPointF p = down_handle_ + (handle_->mapToParent(e->position()) - down_mouse_);
      const CanvasDrag d = canvas_drag({float(p.x()), float(p.y())});
      // The handle goes to the offset canvas_drag returns, not to the raw point, so picture and
      // stored position come from one result.
      move_handle(d.offset);
      pos_x_ = d.pos_x;
      pos_y_ = d.pos_y;
      emit moved(d);
      return true;
    }
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      return true;
    case QEvent::KeyPress: {
      auto* e = static_cast<QKeyEvent*>(event);
      int dx = 0, dy = 0;
      // Keys other than the arrows break out to the base class and so still reach the button.
      if (e->key() == Qt::Key_Left) dx = -1;
      else if (e->key() == Qt::Key_Right) dx = 1;
      else if (e->key() == Qt::Key_Up) dy = -1;
      else if (e->key() == Qt::Key_Down) dy = 1;
      else break;
      const CanvasDrag d = canvas_step(pos_x_, pos_y_, dx, dy);
      place(d.pos_x, d.pos_y);
      emit moved(d);
      // Consumed, because a Qt button would otherwise use the arrow key to move the focus.
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void CanvasSquare::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(QPen(QColor(0xB4, 0xB9, 0xBE), 1));
  // The right edge of rect() as a QRectF lies at x = width, past the last pixel column; half a
  // pixel inwards keeps the whole border visible.
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DashLine));
  const qreal mid = kCanvasSquare / 2;
  p.drawLine(QPointF(mid, 0), QPointF(mid, kCanvasSquare));
  p.drawLine(QPointF(0, mid), QPointF(kCanvasSquare, mid));
}

TfCanvasSize::TfCanvasSize(std::string n) : ModelForm("fCanvasSize", std::move(n)) {
  setWindowTitle("Canvas Size");
  auto* g = new QGridLayout(this);
  sheet_ = sheet_rows(this, g, 0);
  g->addWidget(label(this, "lbBackground", "Background color"), 3, 0);
  color_ = new ColorField(this);
  g->addWidget(color_, 3, 1, 1, 2);
  square_ = new CanvasSquare(this);
  g->addWidget(label(this, "lbPosition", "Position"), 0, 3);
  g->addWidget(square_, 1, 3, 4, 1, Qt::AlignLeft | Qt::AlignTop);
  g->setRowStretch(5, 1);
  g->setColumnStretch(4, 1);
  on_sheet(sheet_);
  on_colour(color_, &CanvasModel::color);
  connect(square_, &CanvasSquare::moved, this,
          [this](const CanvasDrag& d) { edit([&](CanvasModel& m) { apply_drag(m, d); }); });
  show_silently();
}

void TfCanvasSize::after_create() {
  // Anchor and position are set together so that they agree, and straight in the model, so
  // show_silently must follow to bring the controls in line.
  model_.anchor = 4;
  canvas_anchor_position(4, model_.pos_x, model_.pos_y);
  show_silently();
}

void TfCanvasSize::show_model() {
  sheet_.show(model_);
  color_->set_color(model_.color);
  square_->place(model_.pos_x, model_.pos_y);
}

}  // namespace pav::gui
