// The colour picker on a real X server, in its three modes: a picture of each in
// build/screenshots, every named control inside its parent with room for its text, and pixel
// probes of the square and the preview at hue 120°.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/common/tests/form_checks.h"

using namespace pav::gui;

namespace {

// Allows a difference of 2 per channel, so small rounding in colour conversion or painting does
// not fail a probe: (1,254,0) passes for pure green, (3,255,0) does not.
bool near(QRgb px, int r, int g, int b) {
  return std::abs(qRed(px) - r) <= 2 && std::abs(qGreen(px) - g) <= 2 && std::abs(qBlue(px) - b) <= 2;
}

QString px_text(QRgb px) { return QString("(%1,%2,%3)").arg(qRed(px)).arg(qGreen(px)).arg(qBlue(px)); }

}  // namespace

class ColorDialogShots : public QObject {
  Q_OBJECT

  static void check_layout(TfColorDialog* d) {
    // The search reaches nested children too, so each rectangle is compared with its direct
    // parent, in that parent's coordinates. A failed check returns from this helper only: the test
    // is marked failed, but the caller goes on.
    for (QWidget* w : d->findChildren<QWidget*>()) {
      // Qt gives its own inner widgets names starting with "qt_"; those, unnamed widgets and
      // hidden ones are not held to the layout rules.
      if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || !w->isVisible()) continue;
      QWidget* parent = w->parentWidget();
      QVERIFY2(parent->rect().contains(QRect(w->pos(), w->size())), qPrintable(w->objectName() + " leaves its parent"));
      QString why;
      QVERIFY2(test::text_fits(w, why), qPrintable(w->objectName() + ": " + why + " is clipped"));
    }
  }

 private slots:
  void three_modes() {
    QWidget page;
    auto* field = new ColorField(&page);
    page.show();
    TfColorDialog* d = show_color_dialog(field->swatch(), field->edit());
    QVERIFY(QTest::qWaitForWindowExposed(d));
    const qreal dpr = d->devicePixelRatioF();
    const QString suffix = dpr > 1.5 ? "@2x" : "";
    QDir().mkpath(PAV_SCREENSHOT_DIR);
    QWidget* strip = d->findChild<QWidget*>("Rectangle1");
    QTest::mouseClick(strip, Qt::LeftButton);  // HSV
    // Hue 120 at full saturation and value is pure green, (0,255,0), the colour the probes below
    // expect in all three modes.
    const char* hsv[] = {"120", "100", "100"};
    for (int i = 0; i < 3; ++i) {
      QLineEdit* e = d->findChild<QLineEdit*>(QString("Edit%1").arg(i + 1));
      // The typed digits replace the selected text; without the selection they would be added to
      // the old value.
      e->selectAll();
      QTest::keyClicks(e, hsv[i]);
    }
    QTest::mouseClick(strip, Qt::LeftButton);  // HEX
    QTest::mouseClick(strip, Qt::LeftButton);  // RGB
    // The names follow the order in which clicks on the strip change the mode, starting from RGB,
    // so the click that ends each pass must stay the last step.
    for (const char* mode : {"rgb", "hsv", "hex"}) {
      QApplication::processEvents();
      check_layout(d);
      const QImage shot = d->grab().toImage();
      QVERIFY(shot.save(QString(PAV_SCREENSHOT_DIR) + "/fColorDialog_" + mode + suffix + ".png"));
      QWidget* square = d->findChild<QWidget*>("Image2");
      // The grabbed image is in device pixels while widget geometry is logical, so positions and
      // sizes are scaled before a pixel is read.
      const QPoint at = square->mapTo(d, QPoint(0, 0)) * dpr;
      const QSize size = square->size() * dpr;
      const QRgb top_right = shot.pixel(at.x() + size.width() - 1, at.y());
      QVERIFY2(near(top_right, 0, 255, 0), qPrintable(px_text(top_right)));
      for (int x = 0; x < size.width(); x += 7) {
        const QRgb bottom = shot.pixel(at.x() + x, at.y() + size.height() - 1);
        QVERIFY2(near(bottom, 0, 0, 0), qPrintable(px_text(bottom)));
      }
      QWidget* disc = d->findChild<QWidget*>("Circle1");
      const QPoint centre = (disc->mapTo(d, QPoint(0, 0)) + QPoint(disc->width() / 2, disc->height() / 2)) * dpr;
      QVERIFY2(near(shot.pixel(centre), 0, 255, 0), qPrintable(px_text(shot.pixel(centre))));
      QTest::mouseClick(strip, Qt::LeftButton);
    }
  }
};

QTEST_MAIN(ColorDialogShots)
#include "color_dialog_shots.moc"
