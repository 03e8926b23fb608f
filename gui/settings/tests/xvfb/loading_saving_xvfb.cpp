// The saving settings dialog on its Thumbnails page and the loading category panel with three
// rows of tabs, on a real X server: every child inside its parent, every caption fits, every
// strip row spans the strip. Writes what the screen shows to build/screenshots.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <cstdio>

#include "gui/common/tests/dialog_test_support.h"
#include "gui/settings/additional_settings.h"
#include "gui/settings/category_panel.h"
#include "gui/settings/item_editors.h"
#include "gui/settings/loading_settings.h"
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
  settings.temp_folder = QDir::tempPath().toStdString();

  TfAdditional saving(&host);
  saving.set_settings(&settings);
  saving.ind = 4;
  saving.show();
  if (!QTest::qWaitForWindowExposed(&saving)) fail("saving dialog not exposed");
  QTest::qWait(200);
  if (saving.TabControl1()->currentWidget()->objectName() != "TabItemThumbnails") fail("not the Thumbnails page");
  check_layout(&saving);
  save_shot(&saving, "fAdditional_thumbnails", scale);
  saving.reject();

  TfNewEditSVGFonts fonts(&host);
  TfNewEditPLTColors pens(&host);
  TfLoadingSettings loading(&host, &fonts, &pens);
  {
    auto* panel = new CategoryPanel(CategoryPanel::Kind::Loading, &loading, &host);
    panel->open(settings, {0, 1, 2, 3, 4, 6, 7, 8, 16, 17, 18});
    panel->move(40, 40);
    panel->show();
    if (!QTest::qWaitForWindowExposed(panel)) fail("loading panel not exposed");
    QTest::qWait(200);
    if (panel->strip()->strip().rows() != 3)
      fail(QString("loading panel rows: %1").arg(panel->strip()->strip().rows()));
    check_layout(panel);
    check_strip(panel->strip());
    save_shot(panel, "fLoadingPanel_3rows", scale);
    panel->close();
    delete panel;
  }
  return rc;
}
