#include "gui/main/panel_closer.h"

namespace pav::gui {

PanelCloser::PanelCloser(QObject* parent) : QObject(parent) {
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &PanelCloser::tick);
}

void PanelCloser::close_later(QWidget* panel, int code) {
  if (code == 13) color_dialog_closed_ = true;
  if (panel) pending_[code] = panel;
  timer_.start();
}

bool PanelCloser::pending(int code) const {
  const auto it = pending_.find(code);
  return it != pending_.end() && it->second;
}

void PanelCloser::tick() {
  timer_.stop();
  // The colour picker gives its panels back first, so they are shown and stay.
  if (color_dialog_closed_) {
    color_dialog_closed_ = false;
    if (after_color_dialog) after_color_dialog();
  }
  bool freed = false;
  for (auto& [code, panel] : pending_)
    if (panel && !panel->isVisible()) {  // a panel shown again meanwhile is no longer closed
      panel->deleteLater();
      freed = true;
    }
  pending_.clear();
  if (freed && after_tick) after_tick();
}

}  // namespace pav::gui
