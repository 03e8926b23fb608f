// The Wayland capture route against a fake screenshot portal on a private session bus (run by
// dbus-run-session): an answer is cut to the primary screen and its file removed; a refusal, a
// missing portal and a portal that never answers give an empty picture, the last one after the
// time limit.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "gui/common/screen_capture.h"

using namespace pav::gui;

namespace {

const char kService[] = "org.freedesktop.portal.Desktop";

bool portal_on_bus() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService); }

class PortalCaptureTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
    QVERIFY(QGuiApplication::primaryScreen()->size().width() < 1000);  // so the answer must be cut
  }

  void portal_answers_data() {
    QTest::addColumn<QString>("mode");  // empty: no portal at all
    QTest::addColumn<int>("limit_ms");
    QTest::addColumn<bool>("captured");
    QTest::newRow("answer") << "answer" << 5000 << true;
    QTest::newRow("refusal") << "refuse" << 5000 << false;
    QTest::newRow("never answers") << "silent" << 200 << false;
    QTest::newRow("no portal") << "" << 5000 << false;
  }
  void portal_answers() {
    QFETCH(QString, mode);
    QFETCH(int, limit_ms);
    QFETCH(bool, captured);
    QTemporaryDir dir;
    QProcess fake;
    if (!mode.isEmpty()) {
      fake.start(PAV_FAKE_PORTAL, {mode, dir.path()});
      QVERIFY(fake.waitForStarted());
      QTRY_VERIFY_WITH_TIMEOUT(portal_on_bus(), 5000);
    }
    QElapsedTimer clock;
    clock.start();
    const QImage image = capture_with_portal(limit_ms);
    const qint64 took = clock.elapsed();
    if (!mode.isEmpty()) {
      fake.kill();
      fake.waitForFinished();
      QTRY_VERIFY(!portal_on_bus());
    }

    QCOMPARE(!image.isNull(), captured);
    if (captured) {
      // The fake's 1000 x 700 picture, cut to the screen from its top-left corner.
      QImage sent(1000, 700, QImage::Format_RGB32);
      sent.fill(Qt::blue);
      QPainter(&sent).fillRect(0, 0, 800, 600, Qt::red);
      const QSize screen = QGuiApplication::primaryScreen()->size();
      QCOMPARE(image.format(), QImage::Format_RGB32);
      QCOMPARE(image, sent.copy(QRect(QPoint(0, 0), screen).intersected(sent.rect())));
      QVERIFY(!QFile::exists(dir.filePath("shot.png")));
    }
    if (mode == "refuse") QVERIFY(QFile::exists(dir.filePath("shot.png")));  // not ours to remove
    if (mode == "silent") QVERIFY2(took >= 200 && took < 3000, qPrintable(QString::number(took)));
    if (!mode.isEmpty()) {
      QFile record(dir.filePath("options.txt"));
      QVERIFY(record.open(QIODevice::ReadOnly));
      const QString options = QString::fromUtf8(record.readAll());
      QVERIFY2(options.contains("interactive=false\n") && options.contains("token=pictavo"), qPrintable(options));
    }
  }
};

}  // namespace

QTEST_MAIN(PortalCaptureTest)
#include "portal_capture_test.moc"
