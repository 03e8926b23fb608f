// The colour picker with a colour field, offscreen: what reaches the field's owner for Apply,
// Cancel, Esc and a click elsewhere; typed values per mode; the eyedropper with a stand-in view.
#include "gui/common/color_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "gui/common/color_field.h"
#include "gui/common/flow_layout.h"

using namespace pav::gui;

namespace {

// A new view is made for each pick, so the answer and the count are static: the test sets the
// answer beforehand and reads the count afterwards. The point (-1, -1) stands for a pick that was
// given up.
struct FakeView : ScreenPicker {
  static inline QPoint answer{-1, -1};
  static inline int shown = 0;
  QPoint pick(const QImage&) override { return ++shown, answer; }
};

// A flat grey picture with two marked pixels, so a pick that is off by one reads 090909. One of
// them is the last pixel of the 40×30 picture, which tests the far edge.
QImage test_screen() {
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(qRgb(9, 9, 9));
  img.setPixel(12, 7, qRgb(0x0A, 0x14, 0x1E));
  img.setPixel(39, 29, qRgb(254, 2, 128));
  return img;
}

}  // namespace

// Drives the picker through a real colour field. Every test gets a new page, field and signal spy
// from init(), opens the picker on the field's swatch and edit, and then looks at the picker's
// state, the field and the number of colorEdited signals.
class ColorDialogTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QWidget> page;
  // Owned by `page`, so it is replaced whenever init() makes a new page.
  ColorField* field = nullptr;
  std::unique_ptr<QSignalSpy> edited;

  TfColorDialog* open() {
    TfColorDialog* d = show_color_dialog(field->swatch(), field->edit());
    if (!QTest::qWaitForWindowExposed(d)) qWarning("picker not exposed");
    return d;
  }
  static QLineEdit* value_edit(TfColorDialog* d, int i) { return d->findChild<QLineEdit*>(QString("Edit%1").arg(i)); }

 private slots:
  void init() {
    page = std::make_unique<QWidget>();
    field = new ColorField(page.get());
    field->set_color({10, 20, 30});
    ColorField::set_picker_opener([](ColorSwatch* s, QLineEdit* e) { show_color_dialog(s, e); });
    page->show();
    // Created after set_color(), so the starting colour cannot be counted as an edit.
    edited = std::make_unique<QSignalSpy>(field, &ColorField::colorEdited);
  }
  // Runs after failed tests too. A failing check leaves its test early, and a picker still open
  // would otherwise reach into the next one.
  void cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TfColorDialog*>(w)) d->close();
  }

  void apply_returns_the_opening_colour_exactly() {
    TfColorDialog* d = open();
    QCOMPARE(value_edit(d, 1)->text(), QString("10"));
    QTest::mouseClick(d->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(field->edit()->text(), QString("0A141E"));
    // One Apply gives one signal, even when the colour has not changed.
    QCOMPARE(edited->count(), 1);
    QCOMPARE(TfColorDialog::remembered_color(), (Rgb{10, 20, 30}));
  }

  void esc_cancel_and_a_click_elsewhere_leave_the_field() {
    TfColorDialog* d = open();
    QTest::keyClicks(value_edit(d, 1), "0");  // the red edit now reads 100
    QTest::keyClick(d, Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    d = open();
    QTest::mouseClick(d->findChild<QPushButton*>("Button3"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    d = open();
    d->activateWindow();
    // The picker has to be active first, or activating the other window would take nothing away
    // from it.
    QVERIFY(QTest::qWaitForWindowActive(d));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Losing activation is handled through the event loop, so the check is repeated until the
    // picker has closed or the wait runs out.
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(field->color(), (Rgb{10, 20, 30}));
    QCOMPARE(edited->count(), 0);
  }

  // Values outside the range are clamped to 0 and 255. Clicks on the strip step from RGB to HSV to
  // HEX and back to RGB, and the colour is carried along: hue 120 with saturation and value 100
  // reads #00FF00 in HEX and reaches the field as 00FF00.
  void typed_values_and_the_mode_strip() {
    TfColorDialog* d = open();
    QWidget* strip = d->findChild<QWidget*>("Rectangle1");
    auto caption = [d](int i) { return d->findChild<QLabel*>(QString("Label%1").arg(i))->text(); };
    QCOMPARE(caption(1), QString("R"));
    QLineEdit* red = value_edit(d, 1);
    red->selectAll();
    QTest::keyClicks(red, "400");
    QCOMPARE(d->state().rr1, 255);
    red->selectAll();
    QTest::keyClicks(red, "-3");
    QCOMPARE(d->state().rr1, 0);
    red->selectAll();
    QTest::keyClicks(red, "x");
    QCOMPARE(d->state().rr1, 0);  // no number: the previous red stays
    QTest::mouseClick(strip, Qt::LeftButton);
    QCOMPARE(caption(1), QString("H"));
    const char* hsv[] = {"120", "100", "100"};
    for (int i = 0; i < 3; ++i) {
      value_edit(d, i + 1)->selectAll();
      QTest::keyClicks(value_edit(d, i + 1), hsv[i]);
    }
    QTest::mouseClick(strip, Qt::LeftButton);
    QCOMPARE(caption(2), QString("HEX"));
    // HEX mode needs one edit, so the outer two are hidden and the middle one holds the whole
    // value.
    QVERIFY(!value_edit(d, 1)->isVisibleTo(d) && !value_edit(d, 3)->isVisibleTo(d));
    QCOMPARE(value_edit(d, 2)->text(), QString("#00FF00"));
    QTest::mouseClick(strip, Qt::LeftButton);
    QCOMPARE(caption(3), QString("B"));
    QTest::mouseClick(d->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QCOMPARE(field->edit()->text(), QString("00FF00"));
    // All the typing and mode changes above stayed inside the picker; Apply alone reported to the
    // field.
    QCOMPARE(edited->count(), 1);
  }

  void markers_derive_the_colour() {
    TfColorDialog* d = open();
    QWidget* square = d->findChild<QWidget*>("Image2");
    QWidget* hue = d->findChild<QWidget*>("Image1");
    // Two thirds along gives 120° and not 240°, so the hue falls from left to right: 360 × (1 −
    // 2/3) = 120.
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->width() * 2 / 3, hue->height() / 2));  // hue 120°
    QTest::mouseClick(square, Qt::LeftButton, {}, QPoint(square->width() - 1, 0));  // top right
    QCOMPARE(d->state().gg1, 255);
    // A click lands on a whole pixel, so hue and saturation can miss the pure colour slightly; 3
    // of 255 is allowed for that.
    QVERIFY(d->state().rr1 <= 3 && d->state().bb1 <= 3);
    QTest::mouseClick(square, Qt::LeftButton, {}, QPoint(5, square->height() - 1));
    QCOMPARE(d->state().result_hex(), std::string("000000"));  // snapped
  }

  void eyedropper_takes_the_exact_pixel() {
    // Both hooks are static and apply to every picker, not just to the one opened here.
    TfColorDialog::set_screen_capture(test_screen);
    TfColorDialog::set_screen_picker([] { return std::make_unique<FakeView>(); });
    // Differs from both marked pixels, so the 0A141E found at the end can only have come from the
    // eyedropper.
    field->set_color({1, 1, 1});
    TfColorDialog* d = open();
    auto* dropper = d->findChild<QToolButton*>("ColorPanel");
    QVERIFY(!dropper->accessibleName().isEmpty());
    FakeView::answer = {39, 29};
    QTest::mouseClick(dropper, Qt::LeftButton);
    QCOMPARE(d->state().result_hex(), std::string("FE0280"));  // kept exactly, no snap
    // Giving up the pick must leave the earlier colour in place.
    FakeView::answer = {-1, -1};
    QTest::mouseClick(dropper, Qt::LeftButton);
    QCOMPARE(d->state().result_hex(), std::string("FE0280"));
    FakeView::answer = {12, 7};
    QTest::mouseClick(dropper, Qt::LeftButton);
    QTest::mouseClick(d->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QCOMPARE(field->edit()->text(), QString("0A141E"));
    // The abandoned pick counts as well, since its view was shown.
    QCOMPARE(FakeView::shown, 3);

    TfColorDialog::set_screen_capture([] { return QImage(); });  // offscreen, or a refused portal
    // Opens with 0A141E, which Apply has just put into the field. With an empty capture the picker
    // shows its note and never brings up a view, so the count stays at 3.
    d = open();
    QTest::mouseClick(d->findChild<QToolButton*>("ColorPanel"), Qt::LeftButton);
    QVERIFY(d->findChild<QLabel*>("lbNote")->isVisibleTo(d));
    QCOMPARE(d->state().result_hex(), std::string("0A141E"));
    QCOMPARE(FakeView::shown, 3);
    TfColorDialog::set_screen_picker({});
  }

  // Goes through the opener installed in init(), the way a user would, instead of calling
  // show_color_dialog directly.
  void the_swatch_opens_the_picker() {
    QTest::mouseClick(field->swatch(), Qt::LeftButton);
    TfColorDialog* d = nullptr;
    // Closed pickers may still be among the top-level widgets, so the visible one is looked for.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<TfColorDialog*>(w); c && c->isVisible()) d = c;
    QVERIFY(d);
    QVERIFY(d->windowFlags() & Qt::Tool);
    QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(d->state().result_hex(), std::string("0A141E"));
  }

  // The picker opens 30 below its swatch's true place on the screen, also for a swatch inside a
  // flow layout inside nested panels; opened again from there it comes back where it was left.
  void the_picker_opens_below_its_swatch_wherever_that_sits() {
    QWidget outer;
    outer.setGeometry(30, 20, 420, 160);
    auto* panel = new QWidget(&outer);
    panel->setGeometry(35, 25, 360, 110);
    auto* flow = new FlowLayout(panel);
    for (const char* t : {"Width", "Height"}) flow->addWidget(new QLabel(t, panel));
    auto* nested = new ColorField(panel);
    flow->addWidget(nested);
    outer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&outer));
    const QPoint swatch = nested->swatch()->mapToGlobal(QPoint(0, 0));
    // 30 + 35 is the panel's left edge on the screen. Without this check, a swatch that was never
    // laid out could let the test pass for the wrong reason.
    QVERIFY(swatch.x() > 30 + 35);  // beside the labels, not at the panel's left
    TfColorDialog* d = show_color_dialog(nested->swatch(), nested->edit());
    QCOMPARE(d->pos(), swatch + QPoint(0, 30));
    d->move(d->pos() + QPoint(17, 9));
    d->close();
    d = show_color_dialog(nested->swatch(), nested->edit());
    // The opening offset (0, 30) plus the move by (17, 9) gives (17, 39).
    QCOMPARE(d->pos(), swatch + QPoint(17, 39));
    d->close();
  }
};

QTEST_MAIN(ColorDialogTest)
#include "color_dialog_test.moc"
