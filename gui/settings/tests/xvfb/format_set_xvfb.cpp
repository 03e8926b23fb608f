// The format settings dialog on a real X server on the JPG and the PDF page: every child inside
// its parent, every caption fits its control, every strip row spans the strip. Writes what the
// screen shows to build/screenshots.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <cstdio>

#include "gui/common/tests/dialog_test_support.h"
#include "gui/settings/format_set.h"
#include "gui/settings/tab_strip_widget.h"
#include "settings/main_settings.h"

using namespace pav::gui;

namespace {

int rc = 0;

void fail(const QString& what) {
  std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
  rc = 1;
}

void check_layout(QWidget* top) {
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

void check_strip(TabStripWidget* strip) {
  std::map<int, int> row_right;
  for (StripTabLabel* l : strip->labels()) {
    if (l->fontMetrics().horizontalAdvance(l->text()) > l->width()) fail("tab clipped: " + l->text());
    row_right[l->y()] = std::max(row_right[l->y()], l->geometry().right() + 1);
  }
  for (const auto& [y, right] : row_right)
    if (right != strip->width()) fail(QString("strip row at %1 ends at %2 of %3").arg(y).arg(right).arg(strip->width()));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  test::use_test_look();
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1;
  test::FakeHost host;
  pav::TMainSettings settings(pav::SettingsBuild::Gui);
  settings.SetDefault();
  TfFormatSet dialog(&host);
  dialog.set_settings(&settings);
  for (const char* ext : {"jpg", "pdf"}) {
    settings.dest_ext = ext;
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) {
      fail("dialog not exposed");
      break;
    }
    QTest::qWait(200);
    check_layout(&dialog);
    check_strip(dialog.strip());
    if (dialog.TabControl1()->currentWidget()->objectName() != (QString("TabItem") + QString(ext).toUpper()))
      fail(QString("page for %1: %2").arg(ext, dialog.TabControl1()->currentWidget()->objectName()));
    const QRect g = dialog.frameGeometry();
    const QImage shot = dialog.screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    const QString dir = PAV_SCREENSHOT_DIR;
    QDir().mkpath(dir);
    const QString file = dir + QString("/fFormatSet_%1_scale%2.png").arg(ext).arg(scale);
    shot.save(file);
    std::printf("wrote %s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
    dialog.reject();
  }
  return rc;
}
