// The format settings dialog on a real X server on the JPG, PDF, PCL and SVG pages: every child inside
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
#include "gui/settings/tests/xvfb/settings_shot_checks.h"
#include "settings/main_settings.h"

using namespace pav::gui;
using namespace pav::gui::shot_checks;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  test::use_test_look();
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1;
  test::FakeHost host;
  pav::TMainSettings settings(pav::SettingsBuild::Gui);
  settings.SetDefault();
  TfFormatSet dialog(&host);
  dialog.set_settings(&settings);
  for (const char* ext : {"jpg", "pdf", "pcl", "svg"}) {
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
    save_shot(&dialog, QString("fFormatSet_%1").arg(ext), scale);
    dialog.reject();
  }
  return rc;
}
