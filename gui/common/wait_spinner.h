#pragma once
// WaitSpinner: the turning wheel shown over a view while something loads. It draws twelve
// spokes, the leading one darkest, and turns only while it is visible, so a hidden spinner
// costs no timer ticks.
#include <QTimer>
#include <QWidget>

namespace pav::gui {

class WaitSpinner : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSpokes = 12;
  explicit WaitSpinner(QWidget* parent = nullptr);

  // The leading spoke, 0 to kSpokes - 1; it advances every tick while shown.
  int frame() const { return frame_; }
  bool turning() const { return timer_.isActive(); }
  // Centres the spinner on `area` (a rectangle in the parent's coordinates).
  void centre_on(const QRect& area);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int frame_ = 0;
};

}  // namespace pav::gui
