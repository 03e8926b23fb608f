#pragma once
// Checks of the settings windows as a real X server shows them: every child inside its parent,
// nothing squeezed below its minimum, every caption fits its control, every strip row spans the
// strip. A failure is printed and remembered in `rc`.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QStackedWidget>
#include <QWidget>
#include <cstdio>
#include <map>

#include "gui/settings/tab_strip_widget.h"

namespace pav::gui::shot_checks {

inline int rc = 0;

inline void fail(const QString& what) {
  std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
  rc = 1;
}

inline void check_layout(QWidget* top) {
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || !w->parentWidget() || w->isWindow() || w->objectName().startsWith("qt_")) continue;
    if (!w->parentWidget()->rect().contains(w->geometry()))
      fail(QString("%1 outside %2").arg(w->objectName(), w->parentWidget()->objectName()));
    if (w->height() < w->minimumSizeHint().height() && !qobject_cast<QStackedWidget*>(w))
      fail(QString("squeezed: %1 (%2 < %3)").arg(w->objectName()).arg(w->height()).arg(w->minimumSizeHint().height()));
    QString text;
    int room = w->width();
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->wordWrap()) {
        if (l->heightForWidth(l->width()) > l->height()) fail("clipped: " + l->objectName());
        continue;
      }
      text = l->text();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      text = b->text();
      if (b->inherits("QCheckBox") || b->inherits("QRadioButton")) room -= 20;  // the indicator
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      text = c->currentText();
      room -= 24;  // the arrow
    }
    if (!text.isEmpty() && w->fontMetrics().horizontalAdvance(text) > room)
      fail(QString("clipped: %1 \"%2\"").arg(w->objectName(), text));
  }
}

inline void check_strip(TabStripWidget* strip) {
  std::map<int, int> row_right;
  for (StripTabLabel* l : strip->labels()) {
    if (!l->isVisible()) continue;
    if (l->fontMetrics().horizontalAdvance(l->text()) > l->width()) fail("tab clipped: " + l->text());
    row_right[l->y()] = std::max(row_right[l->y()], l->geometry().right() + 1);
  }
  for (const auto& [y, right] : row_right)
    if (right != strip->width()) fail(QString("strip row at %1 ends at %2 of %3").arg(y).arg(right).arg(strip->width()));
}

// What the screen shows of `g` (logical pixels), as <name>_scale<scale>.png in the screenshot folder.
inline QImage save_region(QScreen* screen, const QRect& g, const QString& name, double scale) {
  const QImage shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
  const QString dir = PAV_SCREENSHOT_DIR;
  QDir().mkpath(dir);
  const QString file = dir + QString("/%1_scale%2.png").arg(name).arg(scale);
  shot.save(file);
  std::printf("wrote %s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
  return shot;
}

// The same for a window.
inline void save_shot(QWidget* w, const QString& name, double scale) { save_region(w->screen(), w->frameGeometry(), name, scale); }

}  // namespace pav::gui::shot_checks
