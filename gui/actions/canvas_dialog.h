#pragma once
// The canvas size page and its square with the position handle.
#include <QToolButton>

#include "gui/actions/model_form.h"
#include "gui/logic/actions/canvas_codecs.h"

namespace pav::gui {

// The square that stands for the new canvas, with dashed centre lines and the handle `Button1`.
// Drags are taken in the square's own coordinates, so they work where the platform gives no
// global mouse position; the arrow keys step the handle from grid point to grid point.
class CanvasSquare : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasSquare(QWidget* parent);
  QToolButton* handle() const { return handle_; }
  // Puts the handle where the model's position is.
  void place(int pos_x, int pos_y);
  QSize sizeHint() const override;

 signals:
  void moved(const pav::gui::CanvasDrag& drag);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void move_handle(CanvasOffset at);
  QToolButton* handle_;
  QPointF down_mouse_, down_handle_;
  bool dragging_ = false;
  int pos_x_ = 50, pos_y_ = 50;
};

class TfCanvasSize : public ModelForm<CanvasModel> {
  Q_OBJECT
 public:
  explicit TfCanvasSize(std::string name);
  void after_create() override;

 private:
  void show_model() override;
  SheetRows sheet_;
  ColorField* color_;
  CanvasSquare* square_;
};

}  // namespace pav::gui
