// Styled check boxes and radio buttons: each pointer event moves the control's colours (and a
// radio ring's thickness) to its own final value in 200 ms; boxes hand right releases to the host.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/styled_controls.h"

using namespace pav::gui;

namespace {

// Release stands for a whole press, wait and release, not for the last event alone.
enum class Ev { Enter, Leave, Press, Release };

// Delivers the event at the middle of the button. Enter and Leave are sent directly, since the
// test moves no real pointer.
void send(QAbstractButton* b, Ev e) {
  const QPoint mid = b->rect().center();
  switch (e) {
    case Ev::Enter: {
      // Qt wants the same point three times: in the button, in its window and on the screen.
      QEnterEvent enter(mid, b->mapTo(b->window(), mid), b->mapToGlobal(mid));
      QCoreApplication::sendEvent(b, &enter);
      break;
    }
    case Ev::Leave: {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(b, &leave);
      break;
    }
    case Ev::Press: QTest::mousePress(b, Qt::LeftButton, {}, mid); break;
    case Ev::Release:
      QTest::mousePress(b, Qt::LeftButton, {}, mid);
      // The wait is 60 ms longer than the animation, so that the release normally starts from the
      // settled colours of the press.
      QTest::qWait(StyledControls::kDurationMs + 60);
      QTest::mouseRelease(b, Qt::LeftButton, {}, mid);
      break;
  }
}

// Only two calls matter here: boxes released with the right button are noted in order, and buttons
// are passed on to StyledControls, so attach_host_handlers() also styles them.
struct Host : GuiHost {
  std::vector<QWidget*> released;
  void show_saving_settings(int) override {}
  void show_loading_settings(int) override {}
  void stop_tip_timer() override {}
  void edit_box_released(QWidget* box, const QPoint&) override { released.push_back(box); }
  void attach_control_handlers(QAbstractButton* b) override { StyledControls::attach_control(b); }
};

class StyledControlsTest : public QObject {
  Q_OBJECT
 private slots:
  void check_boxes_reach_their_final_colours() {
    struct Row {
      bool checked;
      Ev ev;
      QRgb fill, second;  // unchecked: box fill and stroke; checked: fill and tick (0: not looked at)
    };
    // Colours are 0xAARRGGBB. Each real one has FF as its alpha, so 0 is free to mean that there
    // is nothing to check.
    const Row rows[] = {
        {false, Ev::Enter, 0xFFE8E8E8, 0},          {false, Ev::Leave, 0xFFF2F2F2, 0},
        {false, Ev::Press, 0xFFE3E3E3, 0xFFC2C2C2}, {false, Ev::Release, 0xFFF2F2F2, 0xFF616161},
        {true, Ev::Enter, 0xFF196FBF, 0},           {true, Ev::Leave, 0xFF005FB8, 0},
        {true, Ev::Press, 0xFF317DC4, 0xFFAECCE8},  {true, Ev::Release, 0xFF005FB8, 0xFFFFFFFF},
    };
    for (const Row& r : rows) {
      // A new form for each row, so no colour or running animation is left over from the row
      // before.
      QWidget form;
      // The two colours are for buttons and for the window. Setting them here keeps the expected
      // values independent of the desktop's own theme.
      form.setPalette(QPalette(Qt::black, QColor(0xF0, 0xF0, 0xF0)));  // a light desktop
      auto* box = new QCheckBox("Option", &form);
      box->setChecked(r.checked);
      Host host;
      attach_host_handlers(&form, &host);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      // The pointer has to be inside before it can leave, so the Enter colours are reached first
      // and the Leave animation starts from them.
      if (r.ev == Ev::Leave) send(box, Ev::Enter), QTest::qWait(StyledControls::kDurationMs + 60);
      send(box, r.ev);
      if (r.ev == Ev::Enter) {  // the colour moves over time, it does not jump
        // Read right after the event, before the event loop has run again, so the colour must not
        // be the final one yet.
        const QColor start = r.checked ? StyledControls::look(box).checked_fill : StyledControls::look(box).box_fill;
        QVERIFY2(start.rgba() != r.fill, "no animation");
      }
      // The final colour once the animation has run (a busy machine may deliver its ticks late).
      auto fill = [&] {
        // Looked up anew on every call, because the QTRY macro repeats it while it serves the
        // events that drive the animation. Which colour is read depends on the state in the row,
        // not on the box's state after the event.
        const StyledLook now = StyledControls::look(box);
        return (r.checked ? now.checked_fill : now.box_fill).rgba();
      };
      QTRY_COMPARE_WITH_TIMEOUT(fill(), r.fill, 5000);
      if (r.second) {
        QTRY_COMPARE_WITH_TIMEOUT((r.checked ? StyledControls::look(box).tick : StyledControls::look(box).box_stroke).rgba(),
                                  r.second, 5000);
      }
    }
  }

  void radio_buttons_ring_and_dot() {
    QWidget form;
    form.setPalette(QPalette(Qt::black, QColor(0xF0, 0xF0, 0xF0)));
    auto* column = new QVBoxLayout(&form);
    auto* a = new QRadioButton("A", &form);
    auto* b = new QRadioButton("B", &form);
    column->addWidget(a);
    column->addWidget(b);
    // Both buttons share a parent, so checking b further down unchecks a. Until then a shows the
    // ring and b the plain box.
    a->setChecked(true);
    StyledControls::attach(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int t = StyledControls::kDurationMs + 60;
    // The ring is 3.0 wide under the pointer and 4.5 while pressed. It returns to 3.0 on release,
    // as the pointer is still inside, and goes to 4.0 once it leaves.
    send(a, Ev::Enter), QTest::qWait(t);
    QTRY_COMPARE_WITH_TIMEOUT(StyledControls::look(a).ring_width, 3.0, 5000);
    send(a, Ev::Press), QTest::qWait(t);
    QTRY_COMPARE_WITH_TIMEOUT(StyledControls::look(a).ring_width, 4.5, 5000);
    QCOMPARE(StyledControls::look(a).ring.rgba(), 0xFF317DC4u);
    QTest::mouseRelease(a, Qt::LeftButton, {}, a->rect().center()), QTest::qWait(t);
    QTRY_COMPARE_WITH_TIMEOUT(StyledControls::look(a).ring_width, 3.0, 5000);
    QCOMPARE(StyledControls::look(a).ring.rgba(), 0xFF0055A4u);
    send(a, Ev::Leave), QTest::qWait(t);
    QTRY_COMPARE_WITH_TIMEOUT(StyledControls::look(a).ring_width, 4.0, 5000);

    // An unchecked button shows a dot only while it is held down. The release checks b, and the
    // dot gives way to the ring.
    send(b, Ev::Press), QTest::qWait(t);
    QTRY_VERIFY_WITH_TIMEOUT(StyledControls::look(b).dot, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(StyledControls::look(b).box_fill.rgba(), 0xFFE3E3E3u, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(StyledControls::look(b).box_stroke.rgba(), 0xFFC7C7C7u, 5000);
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center()), QTest::qWait(t);
    QTRY_VERIFY_WITH_TIMEOUT(!StyledControls::look(b).dot, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(StyledControls::look(b).box_stroke.rgba(), 0xFFABABABu, 5000);
    QVERIFY(b->isChecked());
    // The checked ring is drawn in its colour.
    const QImage shot = b->grab().toImage();
    // Searches the left half of the picture for a pixel with much blue and little red. 0055A4, the
    // colour seen on a, has blue 164 and red 0 and would pass; white has red 255 and does not.
    bool ring = false;
    for (int x = 0; x < shot.width() / 2 && !ring; ++x)
      for (int y = 0; y < shot.height() && !ring; ++y) ring = QColor(shot.pixel(x, y)).blue() > 150 && QColor(shot.pixel(x, y)).red() < 60;
    QVERIFY(ring);
  }

  void a_dark_palette_takes_its_own_colours() {
    QWidget form;
    // Here the second colour, the window's, is the dark one.
    QPalette dark(QColor(0xE0, 0xE0, 0xE0), QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    form.setPalette(dark);
    auto* box = new QCheckBox("Option", &form);
    box->setChecked(true);
    StyledControls::attach(&form);
    // No event is sent and the form is never shown, so these are the resting colours set by
    // attach(). The checked fill is the palette's highlight, and the box fill must differ from
    // F2F2F2, the resting value in the light table.
    QCOMPARE(StyledControls::look(box).checked_fill, QColor(0x3D, 0xAE, 0xE9));
    QVERIFY(StyledControls::look(box).box_fill != QColor(0xF2, 0xF2, 0xF2));
  }

  void right_release_in_boxes_goes_to_the_host() {
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    auto* spin = new QSpinBox(&form);
    column->addWidget(edit);
    column->addWidget(spin);
    Host host;
    attach_host_handlers(&form, &host);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(edit, Qt::LeftButton);
    // The spin box's inner line edit is what receives the mouse, so the click goes there.
    QTest::mouseClick(spin->findChild<QLineEdit*>(), Qt::LeftButton);
    QVERIFY(host.released.empty());
    QTest::mouseClick(edit, Qt::RightButton);
    QTest::mouseClick(spin->findChild<QLineEdit*>(), Qt::RightButton);
    // For the inner line edit the host is given the spin box itself, and the left clicks before
    // have added nothing.
    QCOMPARE(host.released, (std::vector<QWidget*>{edit, spin}));
  }
};

}  // namespace

QTEST_MAIN(StyledControlsTest)
#include "styled_controls_test.moc"
