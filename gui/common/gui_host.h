#pragma once
// What the shared forms need of the main window. The main window implements it; tests use a fake.
#include <QPoint>
#include <QRect>

class QAbstractButton;
class QWidget;

namespace pav::gui {

class GuiHost {
 public:
  virtual ~GuiHost() = default;

  // Tip panels.
  virtual void show_saving_settings(int page) = 0;
  virtual void show_loading_settings(int page) = 0;
  virtual void stop_tip_timer() = 0;

  // The screenshot command (Ctrl+P); `sender` is the form it was pressed in.
  virtual void screenshot(QWidget* sender) {}
  // Factor by which dialogs multiply their centring offsets.
  virtual double window_scale() const { return 1.0; }
  // The main window's position and size, and its background panel's within it.
  virtual QRect main_geometry() const { return {}; }
  virtual QRect background_panel_geometry() const { return {}; }
  // A closed popup asks to be freed once it is hidden; `code` names the popup (5: edit-box popup).
  virtual void free_later(QWidget* popup, int code) {}
  // Starts the background query for a newer release (its answer reaches the About box).
  virtual void check_version() {}
  // The right mouse button was released over `box` (a text or number box) at `global`.
  virtual void edit_box_released(QWidget* box, const QPoint& global) {}
  // Shared focus and pointer handlers of check boxes and radio buttons.
  virtual void attach_control_handlers(QAbstractButton* control) {}
  // Stops the page renderer and returns once its task has ended, so settings may change.
  virtual void stop_page_renderer() {}
  // The settings were written: the preview runs again and the tips follow.
  virtual void settings_changed() {}
  // Applies the interface language to a window made after start-up (a panel, a popup).
  virtual void translate(QWidget* window) {}
};

// Ctrl+P in `form` runs the host's screenshot command with the form as sender.
void add_screenshot_shortcut(QWidget* form, GuiHost* host);

// Every text and number box of `form` opens the host's edit-box popup on right-button release
// instead of the system menu; every check box and radio button gets the host's shared handlers.
void attach_host_handlers(QWidget* form, GuiHost* host);

// Dialog centring. Over the main window: pos + nearbyint((main size − size) × scale), halved
// toward zero. Over the background panel: pos + nearbyint(((panel size − size) / 2 + panel pos)
// × scale). nearbyint takes halves to the even neighbour.
int centred_on_main(int main_pos, int main_size, int size, double scale);
int centred_on_panel(int main_pos, int panel_pos, int panel_size, int size, double scale);
// Moves the window so that it is centred over the host's background panel.
void centre_on_panel(QWidget* window, const GuiHost& host);

}  // namespace pav::gui
