#pragma once
// ImageViewer: a scrolling view of one picture at a bitmap scale, drawn so that at scale 1 one
// picture pixel is one device pixel (the screen scale kkk divided out). The viewport position is
// in device pixels of the scaled picture, as the zoom maths count it.
#include <QAbstractScrollArea>
#include <QImage>

namespace pav::gui {

// A picture by its content (page files are named .tif whatever they hold), fitted within
// 8000 x 8000 while it is decoded; ARGB32, or null when it does not decode.
QImage load_fitted(const QString& file, QSize* full_size = nullptr);

class ImageViewer : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit ImageViewer(QWidget* parent = nullptr);

  void set_bitmap(const QImage& image);
  const QImage& bitmap() const { return image_; }
  double bitmap_scale() const { return scale_; }
  void set_bitmap_scale(double s);
  QPointF viewport_pos() const;
  void set_viewport_pos(QPointF p);
  // Screen scale: device pixels per logical pixel.
  double kkk() const { return devicePixelRatioF(); }
  // The visible area in device pixels.
  QSizeF view_size() const;

 signals:
  void pressed(QPointF global);
  void moved(QPointF global, Qt::MouseButtons buttons);
  void released(QPointF global);
  void double_clicked();
  void wheeled(int delta, Qt::KeyboardModifiers modifiers, QPointF at);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void update_bars();
  QImage image_;
  double scale_ = 1;
};

}  // namespace pav::gui
