// The About box on the offscreen platform: caption, version, the update button and where the
// button leads, the version check per showing and the centring over the background panel.
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <memory>

#include "dialog_test_support.h"
#include "gui/common/about_dialog.h"
#include "pav_build.h"
#include "platform/product.h"

using namespace pav::gui;

namespace {

// Takes the place of the browser and records what would be opened. QDesktopServices calls `open`
// by its name as text, so it has to stay a slot.
class UrlReceiver : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// Qt Test runs the private slots in order on one object, so `host` keeps its values from test to
// test; tests that count or compare its records reset them first.
class AboutTest : public QObject {
  Q_OBJECT
  test::FakeHost host;

  QPushButton* update(TfAbout& a) { return a.findChild<QPushButton*>("ButtonUpdate"); }

 private slots:
  void initTestCase() { test::use_test_look(); }

  void shows_caption_and_version() {
    TfAbout about(&host);
    QCOMPARE(about.windowTitle(), QString(" About Pictavo"));
    QVERIFY(about.isModal());
    QCOMPARE(about.size(), QSize(352, 424));
    QCOMPARE(about.findChild<QLabel*>("Label2")->text(), QString(pav::product::kVersion));
    about.show();
    // Checked after show(), because before it isVisible() is false for every child and would prove
    // nothing.
    QVERIFY(!update(about)->isVisible());
    QVERIFY(!about.findChild<QLabel*>("Label13")->isVisible());
    QVERIFY(!about.findChild<QLabel*>("Image1")->pixmap().isNull());
  }

  void update_button_shows_only_a_version_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("shown");  // empty: hidden
    QTest::newRow("release") << QStringList{"8.1.5"} << "Update available: version 8.1.5";
    QTest::newRow("markup") << QStringList{"<b>9</b>"} << "";
    QTest::newRow("five parts") << QStringList{"8.1.2.3.4"} << "";
    // In a regular expression a plain $ also matches before a final line break, so this row guards
    // against a loosely anchored pattern.
    QTest::newRow("trailing line break") << QStringList{"8.1.5\n"} << "";
    QTest::newRow("empty") << QStringList{""} << "";
    QTest::newRow("last answer wins") << QStringList{"8.1.5", "8.2"} << "Update available: version 8.2";
    // A refused answer must not hide or change the version shown before it.
    QTest::newRow("junk after a version") << QStringList{"8.1.5", "error"} << "Update available: version 8.1.5";
  }
  void update_button_shows_only_a_version() {
    QFETCH(QStringList, answers);
    QFETCH(QString, shown);
    TfAbout about(&host);
    about.show();
    for (const QString& a : answers) about.show_update(a);
    QCOMPARE(update(about)->isVisible(), !shown.isEmpty());
    if (!shown.isEmpty()) QCOMPARE(update(about)->text(), shown);
  }

  void update_button_opens_the_download_page() {
    UrlReceiver receiver;
    QDesktopServices::setUrlHandler("https", &receiver, "open");
    TfAbout about(&host);
    about.show();
    about.show_update("8.1.5");
    QTest::mouseClick(update(about), Qt::LeftButton);
    // The handler is global and points at a local object, so it is removed before the checks: a
    // failing QCOMPARE returns from the test at once.
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(receiver.opened, QList<QUrl>({QUrl(kDownloadUrl)}));
    QCOMPARE(receiver.opened[0].scheme(), QString("https"));
  }

  void every_showing_checks_for_a_version() {
    host.version_checks = 0;
    TfAbout about(&host);
    about.show();
    // Esc and the button are both tried as ways to close, and the same dialog object is shown
    // twice, so the check is tied to showing and not to construction.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(!about.isVisible());
    about.show();
    QTest::mouseClick(about.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QVERIFY(!about.isVisible());
    QCOMPARE(host.version_checks, 2);
  }

  // The expected place is the main window's origin plus the scaled, rounded offset of the dialog
  // in the panel. For the even row, x is 100 + 12 + (700 − 352) / 2 = 286 and y is 50 + 40 + (500
  // − 424) / 2 = 128. With width 697 the offset is 12 + 172.5 = 184.5, which rounds to 184 and
  // gives 284.
  void centres_over_the_background_panel_data() {
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("even") << QRect(12, 40, 700, 500) << 1.0 << QPoint(286, 128);
    QTest::newRow("odd width, half to even") << QRect(12, 40, 697, 500) << 1.0 << QPoint(284, 128);
    // The half pixel of the odd width is scaled before rounding: 184.5 × 1.25 = 230.6 → 231.
    QTest::newRow("odd width, scaled") << QRect(12, 40, 697, 500) << 1.25 << QPoint(331, 148);
  }
  void centres_over_the_background_panel() {
    QFETCH(QRect, panel);
    QFETCH(double, scale);
    QFETCH(QPoint, pos);
    host.main = QRect(100, 50, 750, 550);
    host.panel = panel;
    host.scale = scale;
    TfAbout about(&host);
    about.show();
    QCOMPARE(about.pos(), pos);
  }

  void ctrl_p_takes_a_screenshot() {
    host.screenshots.clear();
    TfAbout about(&host);
    about.show();
    // Key shortcuts need an active window, so the key is sent after the dialog has become active.
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(&about, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(host.screenshots, QList<QWidget*>({&about}));
  }
};

}  // namespace

QTEST_MAIN(AboutTest)
#include "about_dialog_test.moc"
