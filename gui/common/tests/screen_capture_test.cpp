// Screen capture where there is no screen to read (the offscreen platform): nothing is captured,
// the caller's picture is emptied and the stream stays empty.
#include <QBuffer>
#include <QTest>

#include "gui/common/screen_capture.h"

using namespace pav::gui;

namespace {

class ScreenCaptureTest : public QObject {
  Q_OBJECT
 private slots:
  void offscreen_captures_nothing() {
    QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
    QWidget shown;
    shown.resize(50, 50);
    shown.show();
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    capture_screen(image, 200);
    QVERIFY(image.isNull());
    image = QImage(10, 10, QImage::Format_RGB32);
    capture_to_bitmap(image, 200);
    QVERIFY(image.isNull());
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    capture_to_stream(stream, 200);
    QCOMPARE(stream.size(), 0);
  }
};

}  // namespace

QTEST_MAIN(ScreenCaptureTest)
#include "screen_capture_test.moc"
