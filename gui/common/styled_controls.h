#pragma once
// The program's own look of check boxes and radio buttons: their box, tick and ring change
// colour (and the ring its thickness) in 200 ms linear steps as the mouse enters, leaves, presses
// and releases. On a light palette the colours are our own; on a dark one they come from the
// palette, so the controls stay readable with the desktop's theme.
#include <QColor>

class QAbstractButton;
class QWidget;

namespace pav::gui {

struct StyledLook {
  QColor box_fill, box_stroke;  // unchecked check box, or the unchecked radio ring
  QColor checked_fill, tick;    // checked check box
  QColor ring;                  // checked radio ring
  double ring_width = 4;
  bool dot = false;             // the inner dot of an unchecked radio button being pressed
};

class StyledControls {
 public:
  // Every check box and radio button of `form` (and of its children).
  static void attach(QWidget* form);
  // One control; attaching twice does nothing.
  static void attach_control(QAbstractButton* control);
  // The look a control shows now (animations part way included); the design look when not attached.
  static StyledLook look(const QAbstractButton* control);
  static constexpr int kDurationMs = 200;
};

}  // namespace pav::gui
