#pragma once
// The strip of the action tabs: the active tab's face is grey; an inactive one fades to a lighter
// grey while the mouse is over it and back to white when it leaves, in the same 200 ms steps as
// the styled check boxes. A face belongs to its dialog (the tab's data), so a moved tab keeps it.
#include <QColor>
#include <QTabBar>
#include <map>

class QVariantAnimation;

namespace pav::gui {

class ActionTabBar : public QTabBar {
  Q_OBJECT
 public:
  static constexpr QRgb kActive = 0xFFEDEFF1, kInactive = 0xFFFFFFFF, kHovered = 0xFFF9F9F9;

  explicit ActionTabBar(QWidget* parent = nullptr);

  // The face tab `position` shows now (an animation part way included).
  QColor face(int position) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Face {
    QColor rest;                      // where the face ends up
    QVariantAnimation* fade = nullptr;  // running on the way there
  };
  void hover(int position);
  QColor face_of(int key) const;

  int hovered_key_ = -1;
  std::map<int, Face> faces_;  // by tab data
};

}  // namespace pav::gui
