#pragma once
// The picture of the program Ctrl+P puts on the clipboard: the main window and the first open
// window over it, each rendered by the toolkit at the screen's scale (so the picture is sharp at
// any scale without moving anything) and drawn into their common bounding box.
#include <QImage>
#include <QRect>

class QWidget;

namespace pav::gui {

// A logical rectangle in device pixels, each of left, top, width and height rounded half away
// from zero.
QRect device_rect(const QRect& logical, double scale);

// `over` may be null or hidden: then the picture is the main window alone.
QImage compose_screenshot(QWidget* main, QWidget* over);

}  // namespace pav::gui
