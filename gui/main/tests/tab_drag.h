#pragma once
// A tab dragged as a user does it: press on tab `from`, move in small steps with the button
// held, release over tab `to`.
#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>

namespace pav::gui::test {

inline void drag_tab(QTabBar* bar, int from, int to) {
  const QPoint a = bar->tabRect(from).center();
  const QPoint b = bar->tabRect(to).center();
  QTest::mousePress(bar, Qt::LeftButton, {}, a);
  for (int i = 1; i <= 12; ++i) {
    const QPoint p = a + (b - a) * i / 12;
    QMouseEvent move(QEvent::MouseMove, p, bar->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &move);
  }
  QTest::mouseRelease(bar, Qt::LeftButton, {}, b);
}

}  // namespace pav::gui::test
