// The format settings panel and dialog in the main window: the "Format settings" button opens the
// panel on the output format's page above it, Apply stores into the window's settings and the
// panel goes; settings2.cfg written at close keeps the password boxes but not the passwords; the
// watch-folder wizard's picker and panel edit its own copy of the settings.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "gui/automation/new_folder.h"
#include "gui/automation/tests/automation_fixture.h"
#include "gui/common/format_panel.h"
#include "gui/logic/gui_paths.h"
#include "gui/main/main_window.h"
#include "gui/main/output_bar.h"
#include "gui/settings/format_set.h"
#include "gui/settings/format_settings_panel.h"
#include "platform/ini.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

class FormatSettingsTest : public QObject {
  Q_OBJECT
  test::Home home;

  static TfFormatSettingsPanel* open_panel() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<TfFormatSettingsPanel*>(w); p && p->isVisible()) return p;
    return nullptr;
  }

  static bool settle(TfMain& w) {
    QSignalSpy settled(&w, &TfMain::settled);
    w.show();
    return settled.wait(5000);
  }

 private slots:
  void initTestCase() { home.make("pav_format_settings"); }

  void the_button_opens_the_page_and_apply_stores() {
    TfMain w;
    QVERIFY(settle(w));
    w.MainSettings.dest_ext = "gif";
    w.read_from_settings(false);
    w.panels().show_step(2);
    QToolButton* button = w.panels().bar()->format_settings();
    QVERIFY(button->isEnabled());
    button->click();
    TfFormatSettingsPanel* panel = open_panel();
    QVERIFY(panel);
    QVERIFY(panel->main);
    auto* dialog = qobject_cast<TfFormatSet*>(w.secondary_form("TfFormatSet"));
    QVERIFY(dialog && panel->isAncestorOf(dialog->TabControl1()));
    QCOMPARE(dialog->TabControl1()->currentIndex(), 19);
    // Above the button that opened it.
    QVERIFY(panel->geometry().bottom() <= button->mapToGlobal(QPoint(0, 0)).y() + 14);
    auto* delay = panel->findChild<QSpinBox*>("eGIFDelay");
    delay->setValue(250);
    QTest::mouseClick(panel->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QCOMPARE(w.MainSettings.gif_delay, 250);
    QTRY_VERIFY(open_panel() == nullptr);
    QVERIFY(dialog->isAncestorOf(dialog->TabControl1()));
    QPointer<TfFormatSettingsPanel> gone(panel);
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 2000);  // freed by the main window's panel timer

    w.MainSettings.pdf_set_user_password = true;
    w.MainSettings.pdf_user_password = "s3cret-pw";
    w.close();
    platform::IniFile cfg;
    cfg.load(gui_paths().user_settings_file);
    QCOMPARE(QString::fromStdString(cfg.read_string("GIF", "Delay_time", "?")), QString("250"));
    QCOMPARE(QString::fromStdString(cfg.read_string("PDF_write", "set_user_password", "?")), QString("1"));
    QCOMPARE(QString::fromStdString(cfg.read_string("PDF_write", "user_password", "?")), QString());
    QVERIFY(cfg.text().find("s3cret-pw") == std::string::npos);
  }

  // The watch-folder wizard in the program: its output-format button opens the picker modally
  // over the main window, its "Format settings" button the panel beside itself; both edit the
  // wizard's own copy of the settings, never the main window's.
  void the_wizards_buttons_edit_its_own_copy() {
    TfMain w;
    QVERIFY(settle(w));
    w.MainSettings.dest_ext = "png";
    const fs::path in = home.root / "In";
    fs::create_directories(in);
    w.automation.files.folder = [&](QWidget*, const QString&) { return QString::fromStdString(in.string()); };
    auto* wizard = qobject_cast<TfNewFolder*>(w.secondary_form("TfNewFolder"));
    QVERIFY(wizard);
    wizard->new_ = 1;
    wizard->show();
    wizard->findChild<QPushButton*>("Button1")->click();
    wizard->AdvNextClick();
    wizard->AdvNextClick();
    QCOMPARE(wizard->page(), 4);
    auto* format = wizard->findChild<QPushButton*>("Panel1");
    auto* settings_button = wizard->findChild<QToolButton*>("Rectangle68");

    auto with_picker = [&](auto step) {
      QTimer::singleShot(100, [&w, step] {
        TfFormatPanel* picker = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
          if (auto* p = qobject_cast<TfFormatPanel*>(t); p && p->isVisible()) picker = p;
        QVERIFY(picker);
        QVERIFY(!picker->main);
        QVERIFY((picker->geometry().center() - w.geometry().center()).manhattanLength() <= 2);
        step(picker);
      });
    };
    with_picker([](TfFormatPanel* p) { QTest::mouseClick(p->tile("GIF"), Qt::LeftButton); });
    format->click();
    QCOMPARE(format->text(), QString("GIF"));
    QCOMPARE(wizard->settings().dest_ext, std::string("gif"));
    QCOMPARE(w.MainSettings.dest_ext, std::string("png"));
    QVERIFY(settings_button->isEnabled());
    // Esc keeps the code.
    with_picker([](TfFormatPanel* p) { QTest::keyClick(p, Qt::Key_Escape); });
    format->click();
    QCOMPARE(format->text(), QString("GIF"));

    settings_button->click();
    TfFormatSettingsPanel* panel = open_panel();
    QVERIFY(panel);
    QVERIFY(!panel->main);
    auto* dialog = qobject_cast<TfFormatSet*>(w.secondary_form("TfFormatSet"));
    QCOMPARE(dialog->TabControl1()->currentIndex(), 19);
    const QRect b(settings_button->mapToGlobal(QPoint(0, 0)), settings_button->size());
    QVERIFY(panel->geometry().left() >= b.right());
    QVERIFY(qAbs(panel->geometry().center().y() - b.center().y()) <= 2);
    const int main_delay = w.MainSettings.gif_delay;
    panel->findChild<QSpinBox*>("eGIFDelay")->setValue(main_delay + 200);
    QTest::mouseClick(panel->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QCOMPARE(wizard->settings().gif_delay, main_delay + 200);
    QCOMPARE(w.MainSettings.gif_delay, main_delay);
    wizard->reject();
    w.close();
  }
};

QTEST_MAIN(FormatSettingsTest)
#include "format_settings_test.moc"
