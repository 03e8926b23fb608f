// The saving settings dialog on its Thumbnails page and the loading category panel with three
// rows of tabs, on a real X server: every child inside its parent, every caption fits, every
// strip row spans the strip. Writes what the screen shows to build/screenshots.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

  // The file-name page: "prefix", "radical" and "suffix" each start over their own field.
  saving.ind = 1;
  saving.show();
  QTest::qWait(300);
  if (saving.TabControl1()->currentWidget()->objectName() != "TabItemFileName") fail("not the file-name page");
  for (const auto& [label, field] :
       {std::pair{"Label24", "ePrefix"}, std::pair{"Label25", "reRadical"}, std::pair{"Label26", "eSuffix"}}) {
    auto* l = saving.findChild<QLabel*>(label);
    auto* f = saving.findChild<QLineEdit*>(field);
    if (!l || !f) {
      fail(QString("missing ") + label);
      continue;
    }
    // Where the label's text starts, against its field's left edge.
    const int text_x = l->mapToGlobal(l->contentsRect().topLeft()).x();
    const int field_x = f->mapToGlobal(QPoint(0, 0)).x();
    if (std::abs(text_x - field_x) > 2) fail(QString("%1 at %2, its field at %3").arg(label).arg(text_x).arg(field_x));
  }
  check_layout(&saving);
  save_shot(&saving, "fAdditional_filename", scale);
  saving.reject();

  TfNewEditSVGFonts fonts(&host);
  TfNewEditPLTColors pens(&host);
  TfLoadingSettings loading(&host, &fonts, &pens);
  // A dark window behind, with the opening buttons on it: the pointer must show against it, and
  // nothing of the panel's rectangle beside the pointer.
  QWidget back;
  back.setWindowFlags(Qt::FramelessWindowHint);
  back.setAutoFillBackground(true);
  QPalette dark = back.palette();
  dark.setColor(QPalette::Window, QColor(0x30, 0x40, 0x50));
  back.setPalette(dark);
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();  // logical pixels
  back.setGeometry(work);
  QPushButton loading_button("Loading", &back), saving_button("Saving", &back);
  loading_button.setGeometry(work.width() - 100, 30, 80, 30);
  saving_button.setGeometry(work.width() / 2, work.height() - 60, 120, 30);
  back.show();
  if (!QTest::qWaitForWindowExposed(&back)) fail("background not exposed");
  const QRgb background = QColor(0x30, 0x40, 0x50).rgb();
  const auto shoot = [&](CategoryPanel::Kind kind, TfLoadingSettings* l, TfAdditional* a, std::vector<int> pages,
                         QPushButton& button, const QString& name, int rows) {
    auto* panel = new CategoryPanel(kind, l ? static_cast<CategoryDialog*>(l) : a, &host);
    panel->open(settings, std::move(pages));
    panel->show_at(&button);
    if (!QTest::qWaitForWindowExposed(panel)) fail(name + " not exposed");
    QTest::qWait(200);
    if (rows && panel->strip()->strip().rows() != rows)
      fail(QString("%1 rows: %2").arg(name).arg(panel->strip()->strip().rows()));
    check_layout(panel);
    check_strip(panel->strip());
    const QRect area = panel->geometry().united(button.geometry().translated(back.pos()));
    const QImage shot = save_region(panel->screen(), area, name, scale);
    // In the picture: the pointer's middle shows the panel, the corner beside it the background.
    const QRect tip = panel->pointer_rect().translated(panel->pos() - area.topLeft());
    const bool right = kind == CategoryPanel::Kind::Loading;
    const QPoint inside = right ? QPoint(tip.left() + 2, tip.center().y()) : QPoint(tip.center().x(), tip.top() + 2);
    const QPoint beside = tip.bottomRight();
    const auto at = [&](QPoint p) { return QColor(shot.pixel(int(p.x() * scale), int(p.y() * scale))).rgb(); };
    if (at(inside) == background) fail(name + ": no pointer");
    if (at(beside) != background) fail(name + ": the panel's rectangle shows beside the pointer");
    panel->close();
    delete panel;
  };
  shoot(CategoryPanel::Kind::Loading, &loading, nullptr, {0, 1, 2, 3, 4, 6, 7, 8, 16, 17, 18}, loading_button,
        "fLoadingPanel_3rows", 3);
  shoot(CategoryPanel::Kind::Saving, nullptr, &saving, {4, 5, 10}, saving_button, "fAdditionalPanel", 0);
  return rc;
}
