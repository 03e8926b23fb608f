// The format settings panel and dialog in the main window: the "Format settings" button opens the
// panel on the output format's page above it, Apply stores into the window's settings and the
// panel goes; settings2.cfg written at close keeps the password boxes but not the passwords.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "gui/automation/tests/automation_fixture.h"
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

 private slots:
  void initTestCase() { home.make("pav_format_settings"); }

  void the_button_opens_the_page_and_apply_stores() {
    TfMain w;
    QSignalSpy settled(&w, &TfMain::settled);
    w.show();
    QVERIFY(settled.wait(5000));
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
};

QTEST_MAIN(FormatSettingsTest)
#include "format_settings_test.moc"
