#pragma once
// A control with its object name, which language files and tests address it by.
#include <QString>
#include <utility>

namespace pav::gui {

template <class W, class... Args>
W* named(const QString& name, Args&&... args) {
  auto* w = new W(std::forward<Args>(args)...);
  w->setObjectName(name);
  return w;
}

}  // namespace pav::gui
