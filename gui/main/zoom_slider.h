#pragma once
// ZoomSlider: the View window's zoom slider. Its thumb is a circle that grows while the pointer
// is over it (a margin of 3.5 instead of 5 inside the thumb's square), and it tells when the
// pointer comes onto the thumb and leaves it, so the window can pin the zoom badge.
#include <QSlider>

namespace pav::gui {

class ZoomSlider : public QSlider {
  Q_OBJECT
 public:
  static constexpr int kThumb = 20;  // side of the thumb's square
  static constexpr double kMargin = 5.0, kHoverMargin = 3.5;
  explicit ZoomSlider(QWidget* parent = nullptr);

  bool thumb_hovered() const { return over_; }
  // The circle drawn now, in the slider's coordinates.
  QRectF thumb_circle() const;
  QRect thumb_rect() const;

 signals:
  void thumbHovered(bool over);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void set_over(bool over);
  bool over_ = false;
};

}  // namespace pav::gui
