// Under Xvfb, at the scale QT_SCALE_FACTOR gives: the main menu with a submenu open, the watch
// wizard on each of its four pages, the item editor and both lists, as a user sees them. Every
// named control lies inside its window with room for its text; each window is saved as a PNG in
// build/screenshots for review (never compared by pixel).
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "gui/automation/context_edit.h"
#include "gui/automation/context_menu.h"
#include "gui/automation/new_folder.h"
#include "gui/automation/watch_folders.h"
#include "gui/automation/tests/automation_fixture.h"
#include "gui/common/tests/form_checks.h"
#include "gui/logic/gui_paths.h"
#include "gui/main/popup_main.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

// A failed check returns from this helper alone: the test is marked failed, yet the calling slot
// goes on with its next step. The picture is written before the layout checks, so a form that
// fails them still leaves one to look at.
void check_window(QWidget* form, const QString& picture) {
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QTest::qWait(150);
  QDir().mkpath(PAV_SCREENSHOT_DIR);
  const qreal ratio = form->devicePixelRatioF();
  const QString suffix = ratio == 1 ? QString() : QString("@%1x").arg(ratio);
  QVERIFY(form->grab().save(QString(PAV_SCREENSHOT_DIR) + "/" + picture + suffix + ".png"));
  for (const auto& [name, r] : test::shown_layout(form)) {
    QWidget* w = form->findChild<QWidget*>(name);
    // The form's rect starts at 0,0, so the rectangle has to be in the form's coordinates, not a
    // nested parent's.
    QVERIFY2(form->rect().contains(r), qPrintable(picture + ": " + name + " leaves the window"));
    QString why;
    QVERIFY2(test::text_fits(w, why), qPrintable(picture + ": " + name + " has no room for " + why));
  }
}

class MenusXvfb : public QObject {
  Q_OBJECT
  test::Home home;
  fs::path root;
  test::FakeHost host;
  TMainSettings settings{SettingsBuild::Gui};
  AutomationServices services;

 private slots:
  // Qt Test runs this once before the other slots and skips them if it fails, so another platform
  // plugin than xcb ends the run here.
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    home.make("pav_menus_xvfb");
    root = home.root;
    fs::create_directories(root / "Watched folder of photos");
    test::use_test_look();
    settings.SetDefault();
    host.main = QRect(40, 30, 900, 640);
    host.panel = QRect(0, 0, 900, 640);
    services.dialogs.action_commands = [] { return std::vector<std::string>{"Resize(1;2)", "Blur(2)", "Rotate(90)"}; };
    // Answers yes at once, so a question asked through this hook opens no dialog that would wait
    // for a user.
    services.dialogs.confirm = [](QWidget*, const QString&, const QString&) { return true; };
  }

  void main_menu() {
    TfPopupMain m(&host);
    m.popup_at(QPoint(60, 40), settings, {"English", "Deutsch", "Français"});
    m.menu_ind = 4;
    m.open_submenu();
    check_window(&m, "fPopupMain");
  }

  void wizard_pages() {
    TfNewFolder w(&host, settings, services);
    w.new_ = 1;
    w.show();
    w.load_source_folder(QString::fromStdString((root / "Watched folder of photos").string()));
    w.findChild<QCheckBox*>("CheckBox3")->setChecked(false);
    // The comparison at the top of a round also proves the click that ended the round before:
    // after page 1, AdvNextClick has to lead to page 2 or the test stops. The click after page 4
    // has no such comparison.
    for (int page = 1; page <= 4; ++page) {
      QCOMPARE(w.page(), page);
      if (page == 4) {
        // Both are set before check_window, so the picture and the layout checks of the last page
        // include what they change.
        w.findChild<QCheckBox*>("CheckBox2")->setChecked(true);
        w.findChild<QPushButton*>("Button5")->click();
      }
      check_window(&w, "fNewFolder_page" + QString::number(page));
      w.AdvNextClick();
    }
    w.reject();
  }

  void item_editor() {
    TfContextEdit e(&host, settings, services);
    e.show();
    e.findChild<QPushButton*>("Button5")->click();
    check_window(&e, "fContextEdit");
    e.reject();
  }

  void lists() {
    TfContextMenu c(&host, settings, services, nullptr);
    // Items go in before the form is shown, so the layout is measured with both rows present.
    c.add_item("Convert to PNG", "/c/1.cfg", "1", "Convert to PNG, 3 editing actions, show and close log", "edit", "1", "");
    c.add_item("Web images", "/c/2.cfg", "0", "Convert to WebP, show log", "edit", "1", "");
    c.show();
    check_window(&c, "fContextMenu");
    c.reject();
    TfWatchFolders w(&host, settings, services, nullptr);
    WatchFolder f;
    f.path = (root / "Watched folder of photos").string();
    f.cfg = "/w/1.cfg";
    f.output = "Subfolder: Converted";
    f.description = "Convert to PNG, 2 editing actions";
    w.add_item(f);
    w.show();
    check_window(&w, "fWatchFolders");
    w.reject();
  }
};

}  // namespace

QTEST_MAIN(MenusXvfb)
#include "menus_xvfb.moc"
