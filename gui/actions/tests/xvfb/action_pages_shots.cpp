// The text watermark page (simple and advanced) and the canvas page with its handle at three grid
// points and one free spot, on a real X server: a picture of each in build/screenshots, every
// named control inside its parent with room for its text, the handle where the geometry puts it
// and a pixel probe on it.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "gui/actions/action_registry.h"
#include "gui/common/tests/form_checks.h"
#include "gui/logic/actions/canvas_codecs.h"

using namespace pav::gui;

class ActionPagesShots : public QObject {
  Q_OBJECT

  QString suffix_;
  QWidget host_;

  static void check_layout(QWidget* form) {
    for (QWidget* w : form->findChildren<QWidget*>()) {
      if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || !w->isVisible()) continue;
      QWidget* parent = w->parentWidget();
      QVERIFY2(parent->rect().contains(QRect(w->pos(), w->size())), qPrintable(w->objectName() + " leaves its parent"));
      QString why;
      QVERIFY2(test::text_fits(w, why), qPrintable(w->objectName() + ": " + why + " is clipped"));
    }
  }

  std::unique_ptr<TActForm> show(const std::string& name) {
    std::unique_ptr<TActForm> f = create_action_form(name);
    f->attach_action_controls(&host_);  // as an action tab takes it: the apply box hidden
    f->after_create();
    f->loading = false;
    f->resize(f->sizeHint().expandedTo(f->minimumSizeHint()));
    f->show();
    if (!QTest::qWaitForWindowExposed(f.get())) qFatal("not exposed");
    return f;
  }

  void save(QWidget* f, const QString& name, QImage* out = nullptr) {
    QApplication::processEvents();
    const QImage shot = f->grab().toImage();
    QVERIFY(shot.save(QString(PAV_SCREENSHOT_DIR) + "/" + name + suffix_ + ".png"));
    if (out) *out = shot;
  }

 private slots:
  void initTestCase() {
    register_builtin_action_forms();
    QDir().mkpath(PAV_SCREENSHOT_DIR);
    suffix_ = qApp->devicePixelRatio() > 1.5 ? "@2x" : "";
  }

  void text_watermark_views() {
    auto f = show("text_watermark2");
    check_layout(f.get());
    save(f.get(), "fTextWatermark_simple");
    QTest::mouseClick(f->findChild<QPushButton*>("advSimpleOff"), Qt::LeftButton);
    check_layout(f.get());
    save(f.get(), "fTextWatermark_advanced");
  }

  void canvas_handle_places() {
    auto f = show("canvas_size2");
    auto* handle = f->findChild<QToolButton*>("Button1");
    QWidget* square = f->findChild<QWidget*>("Rectangle1");
    QCOMPARE(square->size(), QSize(106, 106));
    QCOMPARE(handle->size(), QSize(24, 24));
    struct Spot {
      const char* line;
      const char* name;
      int pos_x, pos_y;
    };
    for (const Spot& s : {Spot{"Canvas_size2(100;100;300;1;1;1;255;255;255)", "anchor1", 0, 0},
                          Spot{"Canvas_size2(100;100;300;1;1;5;255;255;255)", "anchor5", 50, 50},
                          Spot{"Canvas_size2(100;100;300;1;1;9;255;255;255)", "anchor9", 100, 100},
                          Spot{"Canvas_size4(100;100;300;1;1;68;30;255;255;255)", "free", 68, 30}}) {
      f->loading = true;
      f->LoadCommand(s.line);
      f->loading = false;
      check_layout(f.get());
      const CanvasOffset at = canvas_place(s.pos_x, s.pos_y);
      QCOMPARE(handle->geometry(), QRect(qRound(at.x), qRound(at.y), 24, 24));
      QImage shot;
      save(f.get(), QString("fCanvasSize_") + s.name, &shot);
      // The handle's face colour in the middle of it, the square's white just outside it.
      const qreal dpr = shot.devicePixelRatio();
      const QPoint mid = (handle->mapTo(f.get(), QPoint(12, 12)) * dpr);
      const QColor face = shot.pixelColor(mid);
      QVERIFY2(face.blue() > 120 && face.red() < 60, qPrintable(face.name()));
      const QPoint corner = square->mapTo(f.get(), QPoint(0, 0));
      const QPoint white = s.pos_x < 50 ? corner + QPoint(100, 100) : corner + QPoint(4, 4);
      QCOMPARE(shot.pixelColor(white * dpr), QColor(Qt::white));
    }
  }
};

QTEST_MAIN(ActionPagesShots)
#include "action_pages_shots.moc"
