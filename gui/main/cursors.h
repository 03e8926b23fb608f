#pragma once
// The program's own cursors: the eyedropper of the screen colour picker and the open hand of
// the pictures being dragged. Drawn here, so no cursor file has to be found at run time.
#include <QCursor>

namespace pav::gui {

// 32 x 32 with the tip at (8, 23), or 48 x 48 with it at (12, 35) on screens of scale 1.5 and more.
QCursor eyedropper_cursor(qreal device_pixel_ratio);
// 32 x 32, hot spot (4, 2).
QCursor grab_cursor();

}  // namespace pav::gui
