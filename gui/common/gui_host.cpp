/*
 * Connects a form to the main window through GuiHost and works out where dialogs go.
 * attach_host_handlers searches the form's children when it is called, so controls added later are
 * not connected. Without a host, the two functions that connect a form do nothing.
 */
#include "gui/common/gui_host.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QShortcut>
#include <cmath>

namespace pav::gui {

namespace {

// Sends right-button releases over a text or number box to the host; the box a spin box's own
// line edit belongs to is the spin box.
class EditReleaseFilter : public QObject {
 public:
  EditReleaseFilter(QObject* parent, GuiHost* host) : QObject(parent), host_(host) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton) return false;
    auto* box = qobject_cast<QWidget*>(watched);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(box ? box->parentWidget() : nullptr)) box = spin;
    if (box) host_->edit_box_released(box, mouse->globalPosition().toPoint());
    // The event is only observed; the box still handles the release itself.
    return false;
  }

 private:
  GuiHost* host_;
};

void watch_box(QWidget* box, EditReleaseFilter* filter) {
  // Suppresses the menu altogether, where NoContextMenu would pass the request on to the parent.
  box->setContextMenuPolicy(Qt::PreventContextMenu);
  box->installEventFilter(filter);
}

}  // namespace

void add_screenshot_shortcut(QWidget* form, GuiHost* host) {
  if (!host) return;
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), form);
  QObject::connect(shortcut, &QShortcut::activated, form, [form, host] { host->screenshot(form); });
}

void attach_host_handlers(QWidget* form, GuiHost* host) {
  if (!host) return;
  // Owned by the form, so it lives as long as the boxes it watches.
  auto* filter = new EditReleaseFilter(form, host);
  for (QAbstractSpinBox* spin : form->findChildren<QAbstractSpinBox*>()) {
    watch_box(spin, filter);
    // The pointer is mostly over the inner line edit, which gets the mouse events instead of the
    // spin box.
    if (auto* edit = spin->findChild<QLineEdit*>()) watch_box(edit, filter);
  }
  // The line edits of spin boxes were handled above.
  for (QLineEdit* edit : form->findChildren<QLineEdit*>())
    if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) watch_box(edit, filter);
  for (QCheckBox* box : form->findChildren<QCheckBox*>()) host->attach_control_handlers(box);
  for (QRadioButton* button : form->findChildren<QRadioButton*>()) host->attach_control_handlers(button);
}

int centred_on_main(int main_pos, int main_size, int size, double scale) {
  // With main window 100 and 1000, size 301 and scale 1.5, 1048.5 rounds to 1048 and the result is
  // 624.
  return main_pos + static_cast<int>(std::nearbyint((main_size - size) * scale)) / 2;
}

int centred_on_panel(int main_pos, int panel_pos, int panel_size, int size, double scale) {
  return main_pos + static_cast<int>(std::nearbyint(((panel_size - size) / 2.0 + panel_pos) * scale));
}

// Uses the window's current size, so the window must have its final size by now.
void centre_on_panel(QWidget* window, const GuiHost& host) {
  const QRect main = host.main_geometry(), panel = host.background_panel_geometry();
  const double k = host.window_scale();
  window->move(centred_on_panel(main.x(), panel.x(), panel.width(), window->width(), k),
               centred_on_panel(main.y(), panel.y(), panel.height(), window->height(), k));
}

}  // namespace pav::gui
