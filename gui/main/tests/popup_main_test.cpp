// The main menu on the offscreen platform: marks from the settings, the language rows, where
// submenus open, hover and keys; then, in the main window, what items do: saving and restoring
// the configuration, the processor priority and the shell-menu switch with the files behind it.
#include <stdlib.h>

#include <QEnterEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/automation/tests/automation_fixture.h"
#include "gui/logic/gui_paths.h"
#include "gui/main/main_panels.h"
#include "gui/main/main_window.h"
#include "gui/main/output_bar.h"
#include "gui/main/popup_main.h"
#include "gui/main/steps_bar.h"
#include "gui/settings/format_set.h"
#include "gui/settings/tab_strip_widget.h"
#include "platform/ini.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

// Delivers the enter event straight to the widget, so hover code has run by the time this returns
// and no real pointer is needed. The same point goes in as local, window and global position where
// each is asked for.
void enter(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &e);
}

// Returns the object names of the marked rows in row order. Comparing the whole list with one name
// proves both that this row is marked and that no other row in the column is.
std::vector<QString> marked(MenuColumn* c) {
  std::vector<QString> m;
  for (MenuRow* r : c->rows())
    if (r->marked()) m.push_back(r->objectName());
  return m;
}

// Qt Test runs the private slots in the order they are declared, on one object. Values one test
// puts in `settings` are therefore still there in the next, while each test builds its own popup
// or main window.
class PopupMainTest : public QObject {
  Q_OBJECT
  test::Home home;
  fs::path root;
  TMainSettings settings{SettingsBuild::Gui};
  // QRect's right() and bottom() give the last pixel inside, not the one after it; the + 1 and - 1
  // terms in the placement test depend on that.
  QRect work;

 private slots:
  // Runs once before the other slots. The home has to be made before its root is copied, since
  // later tests build their paths from `root`.
  void initTestCase() {
    home.make("pav_popup_main");
    root = home.root;
    settings.SetDefault();
    work = QGuiApplication::primaryScreen()->availableGeometry();
  }

  void marks_follow_the_settings() {
    TfPopupMain m(nullptr);
    settings.cpu_priority = 2;
    settings.wfolders_on = true;
    settings.context_on = false;
    settings.show_tips = true;
    // The case differs on purpose from the "German" passed to popup_at: the mark must still land
    // on index 1 of the names, which is Lang1.
    settings.lang_file = "GERMAN";
    m.popup_at(work.topLeft() + QPoint(20, 20), settings, {"English", "German", "Français"});
    QVERIFY(m.isVisible());
    QVERIFY(m.close1);
    QCOMPARE(marked(m.submenu("MenuCpu")), std::vector<QString>{"CpuNormal"});
    QCOMPARE(marked(m.submenu("MenuWatch")), std::vector<QString>{"WatchOn"});
    QCOMPARE(marked(m.submenu("MenuContext")), std::vector<QString>{"ContextOff"});
    QCOMPARE(marked(m.submenu("MenuLang")), std::vector<QString>{"Lang1"});
    QVERIFY(m.submenu("MenuHelp")->row("HelpTips")->marked());
    // Selects the language submenu and opens it directly, without going through the hover delay.
    m.menu_ind = 6;
    m.open_submenu();
    // isVisible() is false for a child of a hidden widget, so the rows can be counted only once
    // the submenu is open. Three names must leave exactly three rows showing.
    int shown = 0;
    for (MenuRow* r : m.submenu("MenuLang")->rows()) shown += r->isVisible();
    QCOMPARE(shown, 3);
    QCOMPARE(m.submenu("MenuLang")->height(), 86);
    QCOMPARE(m.submenu("MenuLang")->row("Lang2")->text(), QString("Français"));
    m.MyClose();
    QVERIFY(!m.isVisible());
    QVERIFY(!m.close1);
  }

  void submenus_open_beside_left_or_above() {
    TfPopupMain m(nullptr);
    MenuColumn* main = m.main_column();
    // Room on both sides: right of the item, at its top.
    m.popup_at(work.topLeft() + QPoint(20, 20), settings, {});
    m.menu_ind = 4;
    m.open_submenu();
    MenuColumn* saving = m.submenu("MenuSaving");
    QVERIFY(saving->isVisible());
    MenuRow* item = main->row("ItemSaving");
    // mapToGlobal of (width, 0) is the first pixel past the item. With an item at x = 100 and 150
    // wide that is 250, so the submenu must start at 253, level with the item's top.
    QCOMPARE(saving->mapToGlobal(QPoint(0, 0)),
             QPoint(item->mapToGlobal(QPoint(item->width(), 0)).x() + 3, item->mapToGlobal(QPoint(0, 0)).y()));
    QCOMPARE(main->mapToGlobal(QPoint(0, 0)), work.topLeft() + QPoint(20, 20));
    // At the right edge the submenu opens to the left; the column stays where it was.
    const QPoint right(work.right() - main->width() - 5, work.top() + 20);
    // Leaves six pixels to the right of the column, too few for a submenu. With work.right() = 799
    // and a width of 200 the column starts at 594 and covers 594 to 793.
    m.popup_at(right, settings, {});
    m.menu_ind = 4;
    m.open_submenu();
    QCOMPARE(main->mapToGlobal(QPoint(0, 0)), right);
    // The left side is the right one mirrored with a smaller gap: the submenu's first outside
    // pixel is one left of the item, so a single pixel column stays free between them.
    QCOMPARE(saving->mapToGlobal(QPoint(saving->width(), 0)).x(), item->mapToGlobal(QPoint(0, 0)).x() - 1);
    // Near the bottom it ends just above the work area's end.
    const QPoint low(work.left() + 20, work.bottom() - main->height() + 1);
    // The column's last pixel row falls exactly on work.bottom(): with bottom 599 and height 200
    // it starts at 400 and covers 400 to 599.
    m.popup_at(low, settings, {});
    m.menu_ind = 3;
    m.open_submenu();
    MenuColumn* loading = m.submenu("MenuLoading");
    // work.bottom() + 1 is the first row outside the work area; the further - 1 is the single
    // pixel kept free under the submenu.
    QCOMPARE(loading->mapToGlobal(QPoint(0, loading->height())).y(), work.bottom() + 1 - 1);
    // The same popup has been reused for all three positions, so the submenu opened earlier must
    // be gone once another one is shown.
    QVERIFY(!saving->isVisible());
  }

  void hover_and_keys() {
    TfPopupMain m(nullptr);
    QSignalSpy chosen(&m, &TfPopupMain::chosen);
    m.popup_at(work.topLeft() + QPoint(20, 20), settings, {});
    // Entering a row only starts the timer. The submenu must still be closed right after, and
    // appears when the event loop runs past the 250 ms.
    enter(m.main_column()->row("ItemWatch"));
    QVERIFY(m.hover_timer().isActive());
    QCOMPARE(m.hover_timer().interval(), 250);
    QVERIFY(!m.submenu("MenuWatch")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m.submenu("MenuWatch")->isVisible(), 1000);
    // Checked without running the event loop: moving to an item with no submenu closes the open
    // one at once, not after the delay.
    enter(m.main_column()->row("ItemExit"));
    QVERIFY(!m.submenu("MenuWatch")->isVisible());
    // Keys: down to "Watch folders", right into its submenu, down to OFF, Enter.
    m.main_column()->highlight(nullptr);
    // The highlight was cleared first so that the count does not start from the row entered last;
    // four presses must then reach ItemWatch.
    for (int i = 0; i < 4; ++i) QTest::keyClick(&m, Qt::Key_Down);
    QCOMPARE(m.main_column()->highlighted()->objectName(), QString("ItemWatch"));
    // Unlike hovering, the key opens the submenu without a wait and puts the highlight on its
    // first row, so one Down reaches WatchOff.
    QTest::keyClick(&m, Qt::Key_Right);
    QVERIFY(m.submenu("MenuWatch")->isVisible());
    QCOMPARE(m.submenu("MenuWatch")->highlighted()->objectName(), QString("WatchOn"));
    QTest::keyClick(&m, Qt::Key_Down);
    QTest::keyClick(&m, Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].toString(), QString("WatchOff"));
    QCOMPARE(chosen[0][1].toInt(), 2);
    QVERIFY(!m.isVisible());
    m.popup_at(work.topLeft() + QPoint(20, 20), settings, {});
    // Escape closes the menu without choosing: the spy's count has to stay at the 1 left by
    // Return.
    QTest::keyClick(&m, Qt::Key_Escape);
    QVERIFY(!m.isVisible());
    QCOMPARE(chosen.count(), 1);
  }

  void items_act_in_the_main_window() {
    TfMain w;
    // The spy has to exist before show(), or a signal sent early would be missed and the wait
    // would time out.
    QSignalSpy settled(&w, &TfMain::settled);
    w.show();
    QVERIFY(settled.wait(5000));
    const GuiPaths& p = gui_paths();
    QStringList questions;
    // Stands in for the confirmation dialog: it answers yes, so the test never blocks, and keeps
    // the question for checking.
    w.automation.dialogs.confirm = [&](QWidget*, const QString& t, const QString&) {
      questions << t;
      return true;
    };
    QString save_to;
    // Captures `save_to` by reference, so the path set just before an item is chosen is the one
    // the window receives.
    w.automation.files.save_file = [&](QWidget*, const QString&, const QString&, const QString&) { return save_to; };
    int tabs_removed = 0;
    w.hooks.remove_all_tabs = [&] { ++tabs_removed; };
    w.findChild<QToolButton*>("PanelMenu")->click();
    TfPopupMain* m = w.popup_main();
    QVERIFY(m && m->isVisible());

    // "conf" is saved as conf.cfg, private and without the PDF passwords.
    w.MainSettings.pdf_set_user_password = true;
    w.MainSettings.pdf_user_password = "s3cret-pw";
    save_to = QString::fromStdString((root / "conf").string());
    // Emitting the signal by hand skips the popup's own row handling and tests only what the
    // window does with an item's name and tag.
    emit m->chosen("ItemSaveConfig", 0);
    QVERIFY(fs::exists(root / "conf.cfg"));
    QCOMPARE(fs::status(root / "conf.cfg").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    platform::IniFile conf;
    conf.load(root / "conf.cfg");
    QVERIFY(conf.text().find("s3cret-pw") == std::string::npos);
    // The password is left out of the file only; the running window's settings must keep it.
    QCOMPARE(w.MainSettings.pdf_user_password, std::string("s3cret-pw"));

    // CPU priority takes the item's tag.
    emit m->chosen("CpuHigh", 3);
    QCOMPARE(w.MainSettings.cpu_priority, 3);

    // Restore: every tab removed, the window kept, settings2.cfg written.
    w.setGeometry(140, 120, 800, 600);
    // Moved away from the default so that reading JPG back from the file shows that the reset took
    // place.
    w.MainSettings.dest_ext = "bmp";
    emit m->chosen("ItemRestore", 0);
    QCOMPARE(questions.back(), QString("This will reset all loading, saving and editing settings to defaults."));
    QCOMPARE(tabs_removed, 1);
    QCOMPARE(w.geometry(), QRect(140, 120, 800, 600));
    platform::IniFile s2;
    s2.load(p.user_settings_file);
    QCOMPARE(s2.read_string("Main", "Dest_ext", ""), std::string("JPG"));
    QCOMPARE(w.MainSettings.window_left, 140);
    QCOMPARE(w.MainSettings.window_width, 800);

    // The shell menu switch: off removes context.txt and the file managers' menu, on brings both back.
    const fs::path dolphin = root / "home/.local/share/kio/servicemenus/pictavo-convert.desktop";
    emit m->chosen("ContextOff", 2);
    QVERIFY(!w.MainSettings.context_on);
    QVERIFY(!fs::exists(p.context_txt_file));
    QVERIFY(!fs::exists(dolphin));
    platform::IniFile ini;
    ini.load(p.context_ini_file);
    QCOMPARE(ini.read_string("main", "on", ""), std::string("0"));
    emit m->chosen("ContextOn", 1);
    QVERIFY(fs::exists(p.context_txt_file));
    // The file managers' menu returns only where the default context ini is present, so the two
    // are compared instead of requiring the file.
    QCOMPARE(fs::exists(dolphin), fs::exists(p.default_context_ini_file));

    // "Show tips" hides the tips button, and brings it back while there are tips.
    w.MainSettings.show_tips = true;
    w.MainSettings.dest_ext = "jpg";
    w.MainSettings.delete_after_conversion = true;
    w.panels().ext_list = ";pdf;";
    // The fields were set directly, so the panel has to be told to work out its tips again before
    // the button is checked.
    w.panels().update_tips();
    QToolButton* tips = w.panels().bar()->tips_button();
    // isHidden() looks at the button's own state, whatever its parents do, which isVisible() would
    // not.
    QVERIFY(!tips->isHidden());
    emit m->chosen("HelpTips", 0);
    QVERIFY(!w.MainSettings.show_tips);
    QVERIFY(tips->isHidden());
    emit m->chosen("HelpTips", 0);
    QVERIFY(!tips->isHidden());

    // "Format saving settings..." opens on JPG's page whatever the output format.
    w.MainSettings.dest_ext = "png";
    auto* formats = qobject_cast<TfFormatSet*>(w.secondary_form("TfFormatSet"));
    QVERIFY(formats);
    int shown_page = -1;
    // Queued before the item is chosen because the emit below does not return until the form
    // closes. The timer fires inside the form's event loop, notes the page and rejects the form;
    // -1 would mean this never ran.
    QTimer::singleShot(0, formats, [&] {
      QVERIFY(QTest::qWaitFor([&] { return formats->isVisible(); }, 5000));
      shown_page = formats->TabControl1()->currentIndex();
      formats->reject();
    });
    emit m->chosen("SavingFormat", 0);
    QCOMPARE(shown_page, 18);
    QCOMPARE(formats->strip()->selected_page(), 18);
    w.close();
  }

  // Language files on disk: the menu's language item translates the window, its step names and
  // the secondary forms, the wizard keeps the translated texts it puts back on its buttons, and
  // the next start comes up in the chosen language.
  void a_language_item_switches_every_window_and_the_next_start() {
    const fs::path langs = root / "Languages";
    fs::create_directories(langs);
    QVERIFY(test::write_language(QString::fromStdString((langs / "English.lng").string()),
                                 "[fMain]\r\nPanelMenu.Hint=Menu\r\n[fLangStrings]\r\nLabel1.Text=Files to convert\r\n"
                                 "Label2.Text=Image editing\r\n[fNewFolder]\r\nButton1.Text=Select folder\r\n"
                                 "AdvNext.Text=Next\r\n"));
    QVERIFY(test::write_language(QString::fromStdString((langs / "German.lng").string()),
                                 QString::fromUtf8("[fMain]\r\nPanelMenu.Hint=Men\u00FC\r\n[fLangStrings]\r\n"
                                                   "Label1.Text=Zu konvertierende Dateien\r\nLabel2.Text=Bildbearbeitung\r\n"
                                                   "[fNewFolder]\r\nButton1.Text=Ordner w\u00E4hlen\r\nAdvNext.Text=Weiter\r\n")));
    TfMain::Options options;
    options.languages_folder = langs.string();
    // Gathers two step names and two wizard button texts, in the same order as the expected lists
    // below.
    auto texts = [](TfMain& w) {
      StepPanel* steps = w.panels().step_panel();
      auto* wizard = w.secondary_form("TfNewFolder");
      wizard->show();  // showing puts the plain "Select folder" text back on its button
      const QStringList t{steps->tab(1)->text(), steps->tab(2)->text(),
                          wizard->findChild<QPushButton*>("Button1")->text(),
                          wizard->findChild<QPushButton*>("AdvNext")->text()};
      wizard->hide();
      return t;
    };
    const QStringList german{"Zu konvertierende Dateien", "Bildbearbeitung", QString::fromUtf8("Ordner w\u00E4hlen"),
                             "Weiter"};
    {
      // The scope destroys this window before the next one is built, so the second can know the
      // language only from what was saved.
      TfMain w(options);
      QSignalSpy settled(&w, &TfMain::settled);
      w.show();
      QVERIFY(settled.wait(5000));
      QCOMPARE(w.language_names(), (QStringList{"English", "German"}));
      w.findChild<QToolButton*>("PanelMenu")->click();
      TfPopupMain* m = w.popup_main();
      QVERIFY(m && m->isVisible());
      // Tag 1 is German's place in language_names(), counted from 0; English is chosen below with
      // tag 0.
      emit m->chosen("Lang2", 1);
      QCOMPARE(w.MainSettings.lang_file, std::string("German"));
      QCOMPARE(texts(w), german);
      // Read while the window is still open: the choice is written when it is made, not on
      // closing.
      QCOMPARE(test::ini_value(gui_paths().user_settings_file, "Main", "Language"), std::string("German"));
      w.close();
    }
    {
      TfMain w(options);
      QSignalSpy settled(&w, &TfMain::settled);
      w.show();
      QVERIFY(settled.wait(5000));
      // No item has been chosen in this window yet, so the German texts come from the start
      // itself.
      QCOMPARE(texts(w), german);
      w.findChild<QToolButton*>("PanelMenu")->click();
      emit w.popup_main()->chosen("Lang1", 0);
      QCOMPARE(texts(w), (QStringList{"Files to convert", "Image editing", "Select folder", "Next"}));
      w.close();
    }
  }
};

}  // namespace

QTEST_MAIN(PopupMainTest)
#include "popup_main_test.moc"
