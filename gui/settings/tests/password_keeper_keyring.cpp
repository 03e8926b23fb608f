// The PDF passwords in the Secret Service, on a private bus: what OK stores an outside client
// (secret-tool) finds, a new start refills the PDF page from it and clear passwords of an older
// file move into it; with no Secret Service on the bus the page says the passwords last the
// session, and nothing waits for long.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/common/tests/dialog_test_support.h"
#include "gui/settings/format_set.h"
#include "gui/settings/password_keeper.h"
#include "settings/main_settings.h"

namespace pav::gui {

class PasswordKeeperTest : public QObject {
  Q_OBJECT

  test::FakeHost host;
  const bool keyring = qgetenv("PAV_SECRET_EXPECT") == "keyring";

  static QString lookup(const char* kind) {
    QProcess p;
    p.start("secret-tool", {"lookup", "application", "pictavo", "kind", kind});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  static bool load(PasswordKeeper& keeper, TMainSettings& s) {
    QSignalSpy loaded(&keeper, &PasswordKeeper::loaded);
    keeper.load(s);
    return loaded.wait(10000);
  }

 private slots:
  void initTestCase() { test::use_test_look(); }

  void ok_stores_and_a_new_start_refills_the_page() {
    if (!keyring) QSKIP("runs with a keyring");
    TMainSettings s(SettingsBuild::Gui);
    s.SetDefault();
    PasswordKeeper keeper;
    QVERIFY(load(keeper, s));
    QVERIFY(keeper.available());
    QVERIFY(keeper.session_note().isEmpty());
    {
      TfFormatSet dialog(&host);
      dialog.written = [&keeper](TMainSettings& w) { keeper.store(w); };
      dialog.set_settings(&s);
      dialog.show();
      dialog.findChild<QCheckBox*>("cbPDFuser")->setChecked(true);
      dialog.findChild<QLineEdit*>("EditPDFuser")->setText("open sesame");
      QTest::mouseClick(dialog.findChild<QPushButton*>("AdvOk"), Qt::LeftButton);
    }
    QVERIFY(keeper.wait());
    QCOMPARE(lookup("user"), QString("open sesame"));
    QCOMPARE(lookup("owner"), QString());

    // The next start: the file has the box but no password; the keyring fills it in.
    TMainSettings next(SettingsBuild::Gui);
    next.SetDefault();
    next.pdf_set_user_password = true;
    PasswordKeeper later;
    QVERIFY(load(later, next));
    QCOMPARE(next.pdf_user_password, std::string("open sesame"));
    TfFormatSet dialog(&host);
    dialog.set_settings(&next);
    dialog.show();
    QCOMPARE(dialog.findChild<QLineEdit*>("EditPDFuser")->text(), QString("open sesame"));
    QVERIFY(dialog.findChild<QCheckBox*>("cbPDFuser")->isChecked());
  }

  void clear_passwords_of_an_older_file_move_to_the_keyring() {
    if (!keyring) QSKIP("runs with a keyring");
    TMainSettings old(SettingsBuild::Gui);
    old.SetDefault();
    old.pdf_owner_password = "from the old file";
    PasswordKeeper keeper;
    QVERIFY(load(keeper, old));
    QVERIFY(keeper.wait());
    QCOMPARE(lookup("owner"), QString("from the old file"));
    QCOMPARE(old.pdf_owner_password, std::string("from the old file"));
  }

  void without_a_secret_service_the_page_says_so_at_once() {
    if (keyring) QSKIP("runs without a Secret Service");
    TMainSettings s(SettingsBuild::Gui);
    s.SetDefault();
    s.pdf_user_password = "kept for the session";
    PasswordKeeper keeper;
    QElapsedTimer t;
    t.start();
    QVERIFY(load(keeper, s));
    QVERIFY(t.elapsed() < 5000);
    QVERIFY(!keeper.available());
    QCOMPARE(s.pdf_user_password, std::string("kept for the session"));
    TfFormatSet dialog(&host);
    dialog.set_settings(&s);
    dialog.set_session_note(keeper.session_note());
    dialog.show();
    auto* note = dialog.findChild<QLabel*>("LabelPDFSession");
    QVERIFY(note->isVisibleTo(dialog.page_widget(16)));
    QVERIFY(note->text().contains("this session"));
  }
};

}  // namespace pav::gui

QTEST_MAIN(pav::gui::PasswordKeeperTest)
#include "password_keeper_keyring.moc"
