// Ctrl+P on the offscreen platform: the main window alone (also when pressed in a popup), and
// with the About box open the bounding box of both, in device pixels at the scale the test runs
// with (QT_SCALE_FACTOR).
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "gui/actions/popup_actions.h"
#include "gui/common/edit_popup.h"
#include "gui/main/action_tabs.h"
#include "gui/main/main_window.h"
#include "gui/main/popup_main.h"
#include "gui/main/screenshot.h"

using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

class ScreenshotTest : public QObject {
  Q_OBJECT
  fs::path root;

  static QImage clipboard_after_ctrl_p(QWidget* form) {
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form, Qt::Key_P, Qt::ControlModifier);
    return QGuiApplication::clipboard()->image();
  }

 private slots:
  void initTestCase() {
    char tmpl[] = "/tmp/pav_shot_XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    root = tmpl;
    setenv("HOME", tmpl, 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
  }
  void cleanupTestCase() { fs::remove_all(root); }

  void device_rect_rounds_half_away_from_zero() {
    QCOMPARE(device_rect(QRect(1, -1, 5, 3), 2.5), QRect(3, -3, 13, 8));
    QCOMPARE(device_rect(QRect(251, 10, 750, 550), 1.25), QRect(314, 13, 938, 688));
  }

  void main_window_alone_then_with_the_about_box() {
    TfMain w;
    QSignalSpy ready(&w, &TfMain::ready);
    w.show();
    QVERIFY(ready.wait(3000));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const double scale = w.devicePixelRatioF();

    const QImage alone = clipboard_after_ctrl_p(&w);
    QCOMPARE(alone.size(), w.size() * scale);
    // The window as drawn, not an empty picture.
    const QPoint mid(alone.width() / 2, alone.height() / 2);
    QCOMPARE(alone.pixelColor(mid), w.grab().toImage().pixelColor(mid));
    QVERIFY(alone.pixelColor(mid) != QColor(Qt::black));

    // From the edit-box popup: the popup is not one of the windows taken in.
    auto* edit = new QLineEdit(&w);
    edit->setGeometry(40, 200, 200, 30);
    edit->show();
    w.edit_box_released(edit, edit->mapToGlobal(QPoint(5, 5)));
    auto* popup = w.findChild<TfPopupEditContext*>();
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(clipboard_after_ctrl_p(popup).size(), w.size() * scale);
    popup->close();

    QWidget* about = w.secondary_form("TfAbout");
    QVERIFY(about);
    about->move(w.x() + w.width() - 100, w.y() - 40);  // sticks out at the top right
    static_cast<QDialog*>(about)->open();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    about->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    const QImage both = clipboard_after_ctrl_p(about);
    const QRect box = device_rect(w.geometry(), scale).united(
        QRect(device_rect(about->geometry(), scale).topLeft(), about->size() * scale));
    QCOMPARE(both.size(), box.size());
    static_cast<QDialog*>(about)->reject();
  }

  // The add-action menu and the main menu are taken in while one of their submenus is open.
  void menus_count_with_an_open_submenu() {
    TfMain w;
    QSignalSpy ready(&w, &TfMain::ready);
    w.show();
    QVERIFY(ready.wait(3000));
    const double scale = w.devicePixelRatioF();
    const auto with = [&](QWidget* menu) {
      return device_rect(w.geometry(), scale).united(QRect(device_rect(menu->geometry(), scale).topLeft(), menu->size() * scale)).size();
    };
    auto* tabs = w.findChild<TActionTabs*>();
    QVERIFY(tabs);
    tabs->AddAction1Click();
    TfPopupActions* actions = tabs->popup();
    QVERIFY(actions);
    QTRY_VERIFY(actions->isVisible());
    actions->move(w.geometry().right() - 20, w.y() + 40);  // sticks out at the right
    QCOMPARE(w.screenshot_image().size(), w.size() * scale);  // no submenu: the menu is not taken in
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(actions->opener(2), &enter);
    QTRY_VERIFY_WITH_TIMEOUT(actions->submenu(2)->isVisible(), 10000);
    actions->move(w.geometry().right() - 20, w.y() + 40);
    QCOMPARE(w.screenshot_image().size(), with(actions));
    actions->close_menus();
    actions->close();

    w.findChild<QToolButton*>("PanelMenu")->click();
    TfPopupMain* menu = w.popup_main();
    QVERIFY(menu && menu->isVisible());
    menu->move(w.geometry().right() - 20, w.y() + 40);
    QCOMPARE(w.screenshot_image().size(), w.size() * scale);
    menu->menu_ind = 7;  // Help
    menu->open_submenu();
    QVERIFY(menu->submenu(7)->isVisible());
    menu->move(w.geometry().right() - 20, w.y() + 40);
    QCOMPARE(w.screenshot_image().size(), with(menu));
    menu->close();
  }
};

}  // namespace

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
