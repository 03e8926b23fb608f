// The screen colour picker: Esc picks nothing, a click takes the device pixel under it, the
// last row and column included.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "gui/main/full_screen.h"

using namespace pav::gui;

// Runs the picker on a small generated image and checks both the returned device pixel and the
// colour left in c1. A timer queues the key or click before pick() is entered, since pick() comes
// back only once that input has ended it.
class FullScreenTest : public QObject {
  Q_OBJECT

  static QImage screen() {
    QImage s(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) s.setPixel(x, y, qRgb(x * 4, y * 5, y == 47 ? 200 : 0));
    return s;
  }

 private slots:
  void esc_picks_nothing() {
    TfFullScreen f;
    QTimer::singleShot(100, &f, [&] { QTest::keyClick(&f, Qt::Key_Escape); });
    QCOMPARE(f.pick(screen()), QPoint(-1, -1));
  }

  void a_click_picks_that_pixel_up_to_the_last_row() {
    struct Case {
      // The third click lies outside the 64 by 48 image and has to come back as its last pixel,
      // (63, 47).
      QPoint at, picked;
    } cases[] = {{{10, 20}, {10, 20}}, {{63, 47}, {63, 47}}, {{200, 300}, {63, 47}}};
    for (const Case& c : cases) {
      TfFullScreen f;
      QTimer::singleShot(100, &f, [&] {
        const qreal k = f.devicePixelRatioF();
        QTest::mouseRelease(&f, Qt::LeftButton, {}, QPointF(c.at / k).toPoint());
      });
      const QPoint got = f.pick(screen());
      QCOMPARE(got, c.picked);
      QCOMPARE(f.c1, screen().pixel(got) & 0xFFFFFFu);
    }
  }
};

QTEST_MAIN(FullScreenTest)
#include "full_screen_test.moc"
