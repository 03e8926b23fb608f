// The action pages as a user drives them, by object name: the command after each step and the
// notices the main window gets (counted through a message handler of our own). Loading a line
// is silent and shows exactly what the codec reads.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "gui/actions/action_registry.h"
#include "gui/actions/geometry_dialogs.h"
#include "gui/common/color_field.h"
#include "gui/actions/page_parts.h"
#include "gui/common/message_handler.h"
#include "gui/logic/act_file.h"
#include "gui/logic/action_kinds.h"
#include "gui/logic/actions/dialog_codecs.h"
#include "settings/main_settings.h"

using namespace pav;
using namespace pav::gui;

namespace {

// Records the three numbers of each notice in the order they arrive. The handler's lambda captures
// this, so a Notices object must stay where it was built; copying or moving it would leave the
// handler writing to the old one.
struct Notices {
  std::vector<std::array<int, 3>> got;
  tAllOSMessageHandler handler{[this](int id, int a, int b) { got.push_back({id, a, b}); }};
};

}  // namespace

// Qt Test runs the private slots as test cases, initTestCase() first. The recorder, the settings
// and the host widget are members shared by the cases, while the forms are locals of a case, so
// they are gone before the objects they point to. A case that depends on a setting must set it
// itself, as an earlier case may have changed it.
class ActionDialogsTest : public QObject {
  Q_OBJECT

  Notices notices;
  TMainSettings settings{SettingsBuild::Gui};
  QWidget host;

  // A dialog as the main window makes and attaches it.
  std::unique_ptr<TActForm> make(const std::string& name) {
    std::unique_ptr<TActForm> f = create_action_form(name);
    // An unknown command name gives a null pointer back, so the caller can report which dialog is
    // missing instead of crashing on the lines below.
    if (!f) return f;
    f->pMessageHandler = &notices.handler;
    f->pSettings = &settings;
    f->attach_action_controls(&host);
    f->show();
    // From here the form counts as set up and unchanged. The notices are cleared last, so whatever
    // attaching and showing sent is dropped and count() starts at 0. As the recorder is shared,
    // making a second form in the same case restarts the count for both.
    f->was_changed = false;
    f->ready = true;
    f->loading = false;
    notices.got.clear();
    return f;
  }
  template <class W>
  static W* child(TActForm* f, const char* name) {
    W* w = f->findChild<W*>(name);
    // A wrong or renamed object name stops the whole run with that name, which is easier to trace
    // than a null pointer used later. These names are therefore part of what a dialog must keep.
    if (!w) qFatal("no %s", name);
    return w;
  }
  // Sends one key at a time and does not clear the box first, so the typed text joins what is
  // there and the field's rules run after each character.
  static void type(QLineEdit* e, const QString& text) {
    e->setFocus();
    QTest::keyClicks(e, text);
  }
  // Any text, as key events that carry it (one event per character, surrogate pairs together).
  static void type_any(QLineEdit* e, const QString& text) {
    e->setFocus();
    for (qsizetype i = 0; i < text.size(); ++i) {
      // A character outside the basic plane takes two QChars: for an emoji n is 2, both halves go
      // out in one event, and i += n - 1 skips the second half. Sent apart, the halves would not
      // be valid characters.
      const qsizetype n = text[i].isHighSurrogate() ? 2 : 1;
      QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
      i += n - 1;
    }
  }
  // Selecting the text first makes the first key replace it. The box still passes through the
  // values between: "128" is seen as 1, 12 and 128.
  static void retype(QAbstractSpinBox* s, const QString& text) {
    s->selectAll();
    QTest::keyClicks(s, text);
  }
  // Clicks near the left edge, where a check box or radio button has its indicator. The middle of
  // a widget stretched by its layout may lie outside the area that reacts to the mouse.
  static void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
  // setCurrentIndex() does not emit activated, the signal of a user's choice, so it is emitted by
  // hand; without it the page would not take the new entry as an edit.
  static void choose(QComboBox* c, int index) {
    c->setCurrentIndex(index);
    emit c->activated(index);
  }
  int count() const { return int(notices.got.size()); }
  // Loads a line with the loading flag raised, the state in which the cases expect no notice, and
  // lowers it again so that later steps count as edits.
  static void load(TActForm* f, const std::string& line) {
    f->loading = true;
    f->LoadCommand(line);
    f->loading = false;
  }
  // Sends the focus-out event straight to the widget, so the result does not depend on the test
  // window being active.
  static void leave(QWidget* w) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(w, &out);
  }
  // The font dialog, driven while it runs modally: `choose` sets it up, then OK or Cancel.
  template <class F>
  static void answer_font_dialog(bool ok, F choose) {
    // Must be called before the click that opens the dialog: that click does not return until the
    // dialog closes, and the timer fires inside the dialog's own event loop. Both arguments are
    // captured by value because this function has returned by then.
    QTimer::singleShot(50, [ok, choose] {
      auto* d = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
      if (!d) qFatal("no font dialog");
      choose(d);
      ok ? d->accept() : d->reject();
    });
  }

 private slots:
  void initTestCase() {
    // The C locale makes the decimal sign a point, which the expected texts such as "12.50" rely
    // on. Registering the forms has to come before the first make().
    QLocale::setDefault(QLocale::c());
    register_builtin_action_forms();
  }

  // Every dialog of the codec list is built in and first writes its codec's default; loading
  // each line the codec table reads is silent and leaves what the codec writes back.
  void every_dialog_writes_its_default_and_loads_silently() {
    for (const DialogCodec& c : dialog_codecs()) {
      // The first name the codec reads is enough to find its form. The comparison two lines down
      // ties the names together: "fNoise" without one character and "TfNoise" without two both
      // give "Noise".
      auto f = make(std::string(c.reads.front()));
      QVERIFY2(f, c.form_class.data());
      QCOMPARE(f->objectName().toStdString().substr(1), std::string(c.form_class.substr(2)));
      QCOMPARE(f->GetCommand(), c.default_command('.'));
      for (std::string_view r : c.written) {
        // The six numbers are only raw material: reload() turns them into a line the codec itself
        // would write, whatever number of values the command takes. The form must then give the
        // same text as a second reload of that line, so a value lost or altered by the widgets
        // shows up.
        const std::string line = c.reload(std::string(r) + "(3;4;5;6;7;8)", '.');
        f->loading = true;
        f->LoadCommand(line);
        f->loading = false;
        QCOMPARE(f->GetCommand(), c.reload(line, '.'));
      }
      // make() cleared the recorder for this dialog, so a failure here belongs to the current
      // codec.
      QCOMPARE(count(), 0);
    }
  }

  // The forms built in are exactly the dialog classes the action kinds name, each once.
  void the_built_in_forms_are_the_kinds_dialogs() {
    std::vector<std::string> kinds;
    for (std::string_view c : action_form_classes()) kinds.emplace_back(c);
    std::sort(kinds.begin(), kinds.end());
    // adjacent_find() sees equal neighbours only, so the list has to be sorted first for a class
    // named twice to be found. Sorting both lists also makes the final comparison independent of
    // registration order.
    QVERIFY(std::adjacent_find(kinds.begin(), kinds.end()) == kinds.end());
    std::vector<std::string> built = registered_action_form_classes();
    std::sort(built.begin(), built.end());
    QCOMPARE(built, kinds);
  }

  void resize_text_rules_and_units() {
    auto f = make("resize2");
    auto* width = child<QLineEdit>(f.get(), "edResizeWidth");
    width->clear();
    // The letter and the second point are refused while the other keys go on: 1, 2, point, 5 and 0
    // remain, which makes "12.50". Emptying the box before that adds nothing to the count of five.
    type(width, "12a.5.0");
    QCOMPARE(width->text(), QString("12.50"));
    // The height comes first in this command and the width second, so the typed 12.50 stands in
    // the second place.
    QCOMPARE(f->GetCommand(), std::string("Resize2(100;12.50;100;4;1;4;2;1)"));
    QCOMPARE(count(), 5);  // "1", "12", "12.", "12.5", "12.50"; the dropped keys change nothing
    // Committing the box puts 100 back in place of 12.50. That changes the command, hence a sixth
    // notice.
    emit width->editingFinished();
    QCOMPARE(width->text(), QString("100"));
    QCOMPARE(count(), 6);
    auto* res = child<QComboBox>(f.get(), "cmbRes");
    // Switching the resolution to centimetres and back rounds twice: 100 / 2.54 is shown as 39.4,
    // and 39.4 * 2.54 = 100.076 comes back as 100.1. That is why the later commands carry 100.1.
    choose(res, 1);
    QCOMPARE(child<QLineEdit>(f.get(), "edRes")->text(), QString("39.4"));
    QCOMPARE(count(), 7);
    choose(res, 0);
    QCOMPARE(f->GetCommand(), std::string("Resize2(100;100;100.1;4;1;4;2;1)"));
    // The command stores the list index plus one, so inches, index 1, are written as 2 and
    // percents, index 3, as 4. The height list follows the width list, the simple view's list
    // stays at percents, and the sizes keep their numbers because the source's size is not known
    // yet.
    choose(child<QComboBox>(f.get(), "cmbResizeWidth"), 1);  // inches
    QCOMPARE(child<QComboBox>(f.get(), "cbox1")->currentText(), QString("percents"));
    QCOMPARE(child<QComboBox>(f.get(), "cmbResizeHeight")->currentIndex(), 1);
    QCOMPARE(f->GetCommand(), std::string("Resize2(100;100;100.1;2;1;4;2;1)"));
    click(child<QCheckBox>(f.get(), "CheckBox1"));
    QCOMPARE(child<QComboBox>(f.get(), "cmbResize")->currentIndex(), 0);
    const int before = count();
    f->loading = true;
    // This shorter line brings no resolution of its own into the result: the 100.1 from the steps
    // above is still there after the load.
    f->LoadCommand("resize(640;480;1;2;1)");
    f->loading = false;
    QCOMPARE(count(), before);
    QVERIFY(child<QComboBox>(f.get(), "cmbResize")->isVisibleTo(f.get()));  // advanced view after a load
    QCOMPARE(f->GetCommand(), std::string("Resize2(640;480;100.1;1;1;2;1;1)"));
  }

  void crop_box_flips_the_radio_with_one_notice() {
    auto f = make("crop");
    // Typing into a box that belongs to the other mode also checks that mode's radio. Both changes
    // have to arrive as one edit, so the count goes up by one per step and not by two.
    retype(child<QSpinBox>(f.get(), "edWidth"), "5");
    QVERIFY(child<QRadioButton>(f.get(), "rbCenter")->isChecked());
    QCOMPARE(f->GetCommand(), std::string("Crop(100;5)"));
    QCOMPARE(count(), 1);
    retype(child<QSpinBox>(f.get(), "edTop"), "7");
    QCOMPARE(f->GetCommand(), std::string("Crop(7;10;10;10)"));
    QCOMPARE(count(), 2);
    click(child<QRadioButton>(f.get(), "rbEdge"));  // already checked: nothing changes
    QCOMPARE(count(), 2);
  }

  void colour_count_box() {
    auto f = make("change_to");
    QLineEdit* box = child<QComboBox>(f.get(), "cmbColor8")->lineEdit();
    click(child<QRadioButton>(f.get(), "rbColorGray8"));
    QCOMPARE(f->GetCommand(), std::string("Change_to_Gray"));
    box->clear();
    // The limits work while typing: 3 and 30 pass, and 300 is cut to 256. Typing also leaves the
    // gray choice made above and checks the colour-count radio again.
    type(box, "300");
    QCOMPARE(box->text(), QString("256"));
    QVERIFY(child<QRadioButton>(f.get(), "rbColor8")->isChecked());
    box->clear();
    // A single 1 is below the smallest count and becomes 2 at once.
    type(box, "1");
    QCOMPARE(box->text(), QString("2"));
    QCOMPARE(f->GetCommand(), std::string("Change_to(2)"));
    // An empty box is allowed while editing, but the model keeps its last valid count, 2, and puts
    // it back when editing ends.
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QString());
    QCOMPARE(f->GetCommand(), std::string("Change_to(2)"));  // never "Change_to()"
    emit box->editingFinished();
    QCOMPARE(box->text(), QString("2"));
  }

  void black_white_threshold_controls() {
    auto f = make("convert_to_black_white");
    auto* edit = child<QSpinBox>(f.get(), "Edit1");
    QVERIFY(!edit->isEnabled());
    // The threshold box is usable with the fifth choice alone, which the command writes as 4
    // together with the threshold 127. Loading a line with another choice must disable the box
    // again, and silently.
    click(child<QRadioButton>(f.get(), "RadioButton5"));
    QVERIFY(edit->isEnabled());
    QCOMPARE(f->GetCommand(), std::string("Convert_to_black_white(4;127)"));
    QCOMPARE(count(), 1);
    f->loading = true;
    f->LoadCommand("Convert_to_black_white(1)");
    f->loading = false;
    QVERIFY(!edit->isEnabled());
    QCOMPARE(count(), 1);
  }

  void sliders_show_their_values() {
    auto g = make("gamma");
    QCOMPARE(child<QLabel>(g.get(), "lbGamma")->text(), QString("1.00"));
    child<QSlider>(g.get(), "trbGamma")->setValue(136);
    QCOMPARE(g->GetCommand(), std::string("Gamma(2.21)"));
    QCOMPARE(child<QLabel>(g.get(), "lbGamma")->text(), QString("2.21"));
    QCOMPARE(count(), 1);
    click(child<QPushButton>(g.get(), "btnReset"));
    QCOMPARE(g->GetCommand(), std::string("Gamma(1.00)"));
    QCOMPARE(count(), 2);

    // make() has restarted the count, so the 2 at the end of this case stands for the radio and
    // the slider here and does not include the gamma steps.
    auto s = make("auto_sharp");
    auto* bar = child<QSlider>(s.get(), "trbBlurRadius");
    QVERIFY(!bar->isEnabled());
    // The third radio changes the command's name as well as its value: the page opened as
    // auto_sharp now writes Unsharp_mask. It also enables the slider, which type 0 keeps greyed.
    click(child<QRadioButton>(s.get(), "RadioButton3"));
    QVERIFY(bar->isEnabled());
    bar->setValue(33);
    QCOMPARE(child<QLabel>(s.get(), "Label131")->text(), QString("33"));
    QCOMPARE(s->GetCommand(), std::string("Unsharp_mask(33)"));
    QCOMPARE(count(), 2);
  }

  void switches() {
    auto sep = make("separate_rgb");
    // The channel boxes start ticked, so this click clears Cyan. The page was in RGB mode, and the
    // same click must move it to CMYK with a single notice.
    click(child<QCheckBox>(sep.get(), "cbCyan"));
    QVERIFY(child<QRadioButton>(sep.get(), "RadioButton2")->isChecked());
    QCOMPARE(sep->GetCommand(), std::string("Separate_cmyk(0;1;1;1)"));
    QCOMPARE(count(), 1);

    auto bw = make("remove_noise");
    // White is written as 2 in the second place; the first 2 is the group size the page starts
    // with.
    click(child<QRadioButton>(bw.get(), "RadioButton2"));
    QCOMPARE(bw->GetCommand(), std::string("remove_noise(2;2)"));
    QCOMPARE(count(), 1);

    auto up = make("upscale");
    choose(child<QComboBox>(up.get(), "ComboBox1"), 2);  // "Photo"
    click(child<QRadioButton>(up.get(), "RadioButton2"));
    QCOMPARE(up->GetCommand(), std::string("Upscale(4;2)"));
    QCOMPARE(count(), 2);

    auto rot = make("auto_rotate");
    // The direction radios can be used once a rotation has been chosen. They form a group of their
    // own, so picking a direction must not uncheck the rotation.
    QVERIFY(!child<QRadioButton>(rot.get(), "rbClockwise11")->isEnabled());
    click(child<QRadioButton>(rot.get(), "rbRotatePortrait"));
    QVERIFY(child<QRadioButton>(rot.get(), "rbClockwise11")->isEnabled());
    click(child<QRadioButton>(rot.get(), "rbCounterClockwise11"));
    QVERIFY(child<QRadioButton>(rot.get(), "rbRotatePortrait")->isChecked());  // groups stay apart
    QCOMPARE(rot->GetCommand(), std::string("Auto_rotate(255;255;255;2;1;32)"));
    QCOMPARE(count(), 2);
  }

  // The JPEG repair intensity switches JPEG improvement on and asks for the source again.
  void jpeg_intensity_reloads_the_source() {
    auto f = make("jpeg_repair");
    // Switched off first, so that the check below proves the slider turned it on and does not just
    // find an earlier state.
    settings.jpg_improve = false;
    child<QSlider>(f.get(), "trbIntensity")->setValue(70);
    QVERIFY(settings.jpg_improve);
    QCOMPARE(settings.jpg_improve_q, 70);
    QCOMPARE(count(), 1);
    // The two sliders send different notices: the second number is 1 for the intensity, which
    // needs the source picture again, and 0 for the sharpen level. The sharpen slider is hidden on
    // the page but still works when set from here.
    QCOMPARE(notices.got[0], (std::array<int, 3>{1, 1, 0}));
    child<QSlider>(f.get(), "trbSharpen")->setValue(20);
    QCOMPARE(notices.got[1], (std::array<int, 3>{1, 0, 0}));
    f->loading = true;
    // Loading stores the intensity in the settings as well, but sends no notice, so the count
    // stays at 2.
    f->LoadCommand("Jpeg_repair(30;5)");
    f->loading = false;
    QCOMPARE(settings.jpg_improve_q, 30);
    QCOMPARE(count(), 2);
  }

  // The handle dragged with the mouse inside the square, then moved with the arrow keys.
  // Without the source's size a unit change leaves the texts; with it they follow the unit.
  void unit_lists_refill_sizes_once_the_source_is_known() {
    auto f = make("resize2");
    // With no source size there is nothing to convert with: the texts remain 100 and just the unit
    // field changes, to 1 for pixels. The next line returns to percents before the size is
    // supplied.
    choose(child<QComboBox>(f.get(), "cmbResizeWidth"), 0);
    QCOMPARE(f->GetCommand(), std::string("Resize2(100;100;100;1;1;4;2;1)"));
    choose(child<QComboBox>(f.get(), "cmbResizeWidth"), 3);
    f->orig_width1 = 1920;
    f->orig_height1 = 1080;
    const int before = count();
    // Now 100 percent of 1920 by 1080 becomes those very numbers, and the two texts and the unit
    // arrive as one notice.
    choose(child<QComboBox>(f.get(), "cmbResizeHeight"), 0);  // percents to pixels
    QCOMPARE(child<QLineEdit>(f.get(), "edResizeWidth")->text(), QString("1920"));
    QCOMPARE(child<QLineEdit>(f.get(), "edResizeHeight")->text(), QString("1080"));
    QCOMPARE(f->GetCommand(), std::string("Resize2(1080;1920;100;1;1;4;2;1)"));
    QCOMPARE(count(), before + 1);
    child<QLineEdit>(f.get(), "edResizeWidth")->clear();
    type(child<QLineEdit>(f.get(), "edResizeWidth"), "480");
    // The cast is needed because the method belongs to TfResize and not to the common form type;
    // it holds because "resize2" creates that class. Going back to percents turns the typed 480
    // into 480 / 1920 = 25.0 and the untouched height into 100.0.
    static_cast<TfResize*>(f.get())->advSimpleOnClick();
    choose(child<QComboBox>(f.get(), "cbox1"), 1);  // the simple view's percents
    QCOMPARE(f->GetCommand(), std::string("Resize2(100.0;25.0;100;4;1;4;2;1)"));

    auto canvas = make("canvas_size2");
    canvas->orig_width1 = 1920;
    canvas->orig_height1 = 1080;
    // 100 pixels at 300 per inch are 0.333 inches. The way back gives 0.333 * 300 = 99.9, which
    // has to appear as 100 pixels again.
    choose(child<QComboBox>(canvas.get(), "cmbResizeWidth"), 1);  // 100 pixels at 300 per inch
    QCOMPARE(canvas->GetCommand(), std::string("Canvas_size2(0.333;0.333;300;2;1;5;255;255;255)"));
    choose(child<QComboBox>(canvas.get(), "cmbResizeHeight"), 0);
    QCOMPARE(canvas->GetCommand(), std::string("Canvas_size2(100;100;300;1;1;5;255;255;255)"));
    auto clone = make("clone");
    clone->orig_width1 = clone->orig_height1 = 600;
    // Index 2 is centimetres: 100 / 300 * 2.54 gives 0.847.
    choose(child<QComboBox>(clone.get(), "cmbResizeWidth"), 2);
    QCOMPARE(child<QLineEdit>(clone.get(), "edCanvasWidth")->text(), QString("0.847"));
  }

  void canvas_handle_drags_and_steps() {
    auto f = make("canvas_size2");
    f->after_create();
    auto* handle = child<QToolButton>(f.get(), "Button1");
    // The handle's corner travels from 0 to 82 in both directions, so 41 is the middle. The nine
    // fixed positions are numbered row by row: 1 is the top left, 5 the centre and 9 the bottom
    // right.
    QCOMPARE(handle->pos(), QPoint(41, 41));
    // The point of the button that the mouse holds. Mouse positions are relative to the button,
    // which moves along, so each move below is an offset from where the handle stands after the
    // previous one.
    const QPoint grip(12, 12);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // A position away from the nine fixed ones needs another command, Canvas_size4, which carries
    // two numbers in place of the single position number.
    QTest::mouseMove(handle, grip + QPoint(-11, 0));  // offset (30, 41): free
    QCOMPARE(f->GetCommand(), std::string("Canvas_size4(100;100;300;1;1;40;50;255;255;255)"));
    QCOMPARE(count(), 1);
    QTest::mouseMove(handle, grip + QPoint(-29, -1));  // from (30, 41) to (1, 40): snaps left, middle
    QCOMPARE(f->GetCommand(), std::string("Canvas_size2(100;100;300;1;1;4;255;255;255)"));
    QCOMPARE(handle->pos(), QPoint(0, 41));
    QCOMPARE(count(), 2);
    QTest::mouseMove(handle, grip + QPoint(1, 1));  // still within the snap: the same command
    QCOMPARE(count(), 2);
    QTest::mouseMove(handle, grip + QPoint(400, 400));  // past the square: clamped to its corner
    QCOMPARE(handle->pos(), QPoint(82, 82));
    QCOMPARE(f->GetCommand(), std::string("Canvas_size2(100;100;300;1;1;9;255;255;255)"));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip);
    // Back to the centre, so that the arrow keys start from a known position: Right goes from 5 to
    // 6, and Down from 6 to 9, a whole step of the grid per key.
    load(f.get(), "Canvas_size2(100;100;300;1;1;5;255;255;255)");
    QCOMPARE(handle->pos(), QPoint(41, 41));
    handle->setFocus();
    QTest::keyClick(handle, Qt::Key_Right);
    QCOMPARE(f->GetCommand(), std::string("Canvas_size2(100;100;300;1;1;6;255;255;255)"));
    QTest::keyClick(handle, Qt::Key_Down);
    QCOMPARE(f->GetCommand(), std::string("Canvas_size2(100;100;300;1;1;9;255;255;255)"));
    QCOMPARE(handle->pos(), QPoint(82, 82));
    // A load stopped by a bad number still leaves the handle where the model says.
    load(f.get(), "canvas_size(100;100;2;x;0;0)");
    QCOMPARE(handle->pos(), QPoint(41, 0));
    choose(child<QComboBox>(f.get(), "cmbResizeHeight"), 2);
    QCOMPARE(child<QComboBox>(f.get(), "cmbResizeWidth")->currentIndex(), 2);
    // 300 per inch divided by 2.54 is 118.1 per centimetre.
    choose(child<QComboBox>(f.get(), "cmbRes"), 1);
    QCOMPARE(child<QLineEdit>(f.get(), "edRes")->text(), QString("118.1"));
    QCOMPARE(f->GetCommand(), std::string("Canvas_size2(100;100;118.1;3;2;2;255;255;255)"));
  }

  void text_watermark_font_dialog() {
    auto f = make("text_watermark2");
    click(child<QPushButton>(f.get(), "advSimpleOff"));
    // Kept for the last part of the case, which loads this line again to get the named font size
    // back.
    const std::string before = f->GetCommand();
    // Has to be set up before the click below, which blocks while the dialog is open.
    answer_font_dialog(true, [](QFontDialog* d) {
      QFont font("DejaVu Serif");
      font.setPointSize(30);
      font.setBold(true);
      font.setItalic(true);
      font.setUnderline(true);
      d->setCurrentFont(font);
    });
    click(child<QPushButton>(f.get(), "btnTWatermarkFont1"));
    const std::string after = f->GetCommand();
    // In the four numbers after the zeros 1 means on and 2 means off: bold, italic and underline
    // were set in the dialog, and the fourth was left alone.
    QVERIFY2(after.find(";DejaVu Serif;30;0;0;0;1;1;1;2;") != std::string::npos, after.c_str());
    QCOMPARE(count(), 1);
    // The dialog's font does change here, but it ends with Cancel, so neither the command nor the
    // count may move.
    answer_font_dialog(false, [](QFontDialog* d) { d->setCurrentFont(QFont("DejaVu Sans", 12)); });
    click(child<QPushButton>(f.get(), "btnTWatermarkFont1"));
    QCOMPARE(f->GetCommand(), after);
    QCOMPARE(count(), 1);
    // A named size left at the dialog's start stays named.
    load(f.get(), before);
    // A load returns the page to its simple view, so the advanced view with the font button has to
    // be opened again.
    click(child<QPushButton>(f.get(), "advSimpleOff"));
    answer_font_dialog(true, [](QFontDialog*) {});
    click(child<QPushButton>(f.get(), "btnTWatermarkFont1"));
    // The negative number is a named size. Accepting the dialog untouched must not replace it with
    // the point size the dialog was showing.
    QVERIFY2(f->GetCommand().find(";-2;0;0;0;2;2;2;2;") != std::string::npos, f->GetCommand().c_str());
  }

  void text_watermark_controls() {
    auto f = make("text_watermark");
    auto* family = child<QComboBox>(f.get(), "FontComboBox1");
    QCOMPARE(family->currentText(), QString("Arial"));
    // This part needs a machine without Arial but with the DejaVu fonts. The box keeps the name
    // stored in the command, while its tooltip names the family that is really drawn.
    const QString drawn = QFontInfo(QFont("Arial")).family();
    QVERIFY(!drawn.isEmpty() && drawn != "Arial");
    QVERIFY(family->toolTip().contains(drawn));
    QVERIFY(family->findText("DejaVu Sans") >= 0);
    auto* text = child<QLineEdit>(f.get(), "edTWatermark");
    // The semicolon separates the values of a command, so it is written as \chr59\, 59 being its
    // character code. The prefix compared is 26 characters long, up to and including the separator
    // after the text.
    type(text, "a;b");
    QCOMPARE(f->GetCommand().substr(0, 26), std::string("Text_watermark2(a\\chr59\\b;"));
    // Choosing image information disables the text box and enables the list of fields, but the
    // typed text stays in the command, so nothing is lost if the user switches back.
    click(child<QCheckBox>(f.get(), "cbTWatermarkImgInfo"));
    QVERIFY(!text->isEnabled());
    QVERIFY(child<QComboBox>(f.get(), "cmbEXIF")->isEnabled());
    QCOMPARE(f->GetCommand(), std::string("Text_watermark2(a\\chr59\\b;50;50;100;Arial;-2;0;0;0;2;2;2;2;1;0;0;0)"));
    auto* size = child<QComboBox>(f.get(), "ComboBox2");
    size->setFocus();
    size->lineEdit()->selectAll();
    // Named sizes are matched without regard to case and written as minus the index plus one:
    // index 2 gives -3, as the starting -2 is index 1. Text that is neither a name nor a number,
    // such as "abc", gives 14.
    QTest::keyClicks(size->lineEdit(), "LARGE");
    QCOMPARE(size->currentIndex(), 2);
    QVERIFY(f->GetCommand().find(";Arial;-3;") != std::string::npos);
    size->lineEdit()->selectAll();
    QTest::keyClicks(size->lineEdit(), "abc");
    QVERIFY(f->GetCommand().find(";Arial;14;") != std::string::npos);
    family->lineEdit()->selectAll();
    // Unlike the size, the family waits for the end of editing, so half-typed names do not reach
    // the command.
    QTest::keyClicks(family->lineEdit(), "DejaVu Sans");
    QVERIFY(f->GetCommand().find(";Arial;") != std::string::npos);  // not yet committed
    emit family->lineEdit()->editingFinished();
    QVERIFY(f->GetCommand().find(";DejaVu Sans;14;") != std::string::npos);
    // Advanced hides the font row and shows rotation; the values stay in the command.
    click(child<QPushButton>(f.get(), "advSimpleOff"));
    QVERIFY(!family->isVisibleTo(f.get()));
    auto* angle = child<QComboBox>(f.get(), "cmbAngle");
    QVERIFY(angle->isVisibleTo(f.get()));
    angle->lineEdit()->selectAll();
    // The angle is cut to 360 while typing; an empty box is tolerated until editing ends and then
    // becomes 0.
    QTest::keyClicks(angle->lineEdit(), "400");
    QCOMPARE(angle->currentText(), QString("360"));
    angle->lineEdit()->clear();
    emit angle->lineEdit()->editingFinished();
    QCOMPARE(angle->currentText(), QString("0"));
    // This line has 15 values and the command written back has 17: the last two are filled with 0.
    load(f.get(), "text_watermark(x;1;2;3;Sans;12;1;2;3;1;1;2;2;0;90)");
    QVERIFY(!f->findChild<QPushButton*>("btnTWatermarkFont1")->isVisibleTo(f.get()));  // simple view after a load
    QCOMPARE(f->GetCommand(), std::string("Text_watermark2(x;1;2;3;Sans;12;1;2;3;1;1;2;2;0;90;0;0)"));
    QVERIFY(text->isEnabled());
  }

  // Texts and file names go through an actions file and come back as they were typed.
  void texts_and_names_survive_an_actions_file() {
    // Chosen for what could break on the way: characters outside ASCII including one that needs a
    // surrogate pair, slashes, and the separator of the command values. The file name below adds
    // spaces and closing brackets for the same reason.
    const std::vector<std::string> texts = {"© Zoë 😀", "http://x/y", "a;b"};
    std::vector<std::string> lines;
    for (const std::string& t : texts) {
      auto f = make("text_watermark2");
      type_any(child<QLineEdit>(f.get(), "edTWatermark"), QString::fromStdString(t));
      lines.push_back(f->GetCommand());
    }
    const std::string picture = "/tmp/x (1)/logo).png";
    // The chooser is replaced, so a click on a browse button gives this path at once and no file
    // dialog opens.
    set_file_chooser([&](QWidget*) { return QString::fromStdString(picture); });
    for (const char* kind : {"watermark3", "replace_background", "static_background", "image_replace"}) {
      auto f = make(kind);
      // The four pages name their browse button in two ways, and the pattern accepts both.
      click(f->findChildren<QPushButton*>(QRegularExpression("^(btnWatermarkBrowse|Button27)$")).front());
      lines.push_back(f->GetCommand());
      QCOMPARE(count(), 1);
    }
    const auto back = decode_act(encode_act(lines));
    QCOMPARE(back.size(), lines.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      auto f = make("text_watermark2");
      load(f.get(), back[i]);
      QCOMPARE(child<QLineEdit>(f.get(), "edTWatermark")->text().toStdString(), texts[i]);
    }
    // In the same order as the page names above; the lines of these pages follow the three text
    // lines, hence the offset texts.size() + i.
    const char* edits[] = {"edWatermark", "edRepBackgImage", "edWatermark", "Edit1"};
    for (size_t i = 0; i < 4; ++i) {
      // The form is picked by the name in the decoded line, as when an actions file is opened, so
      // this also checks that each written name leads back to a dialog.
      auto f = make(get_command_name(back[texts.size() + i]));
      load(f.get(), back[texts.size() + i]);
      QCOMPARE(child<QLineEdit>(f.get(), edits[i])->text().toStdString(), picture);
      QCOMPARE(f->GetCommand(), lines[texts.size() + i]);
    }
    // A name with a line break is refused and changes nothing.
    QString refused;
    set_refusal_notice([&](QWidget*, const QString& text) { refused = text; });
    set_file_chooser([](QWidget*) { return QString("/tmp/a\nb.png"); });
    auto f = make("watermark3");
    click(child<QPushButton>(f.get(), "btnWatermarkBrowse"));
    QCOMPARE(refused, QString("File names with line breaks cannot be used in actions"));
    QCOMPARE(f->GetCommand(), std::string("Watermark3(nonmame.jpg;50;50;100;100;0;0)"));
    QCOMPARE(count(), 0);
    // Leaves a chooser that returns no name, so later cases do not get the path with the line
    // break.
    set_file_chooser([](QWidget*) { return QString(); });
  }

  void picture_pages() {
    auto w = make("watermark3");
    QVERIFY(!child<QSlider>(w.get(), "TrackBar1")->isVisibleTo(w.get()));  // simple view at first
    // 98 snaps to 100, the value already set, so the label stays at 100% and no notice is sent.
    child<QSlider>(w.get(), "TrackBar1")->setValue(98);
    QCOMPARE(child<QLabel>(w.get(), "Label2")->text(), QString("100%"));
    QCOMPARE(count(), 0);
    click(child<QPushButton>(w.get(), "advSimpleOff"));
    QVERIFY(!child<QSlider>(w.get(), "TrackBar2")->isEnabled());
    // Ticking the box brings the transparent colour into the command, so four more values,
    // 255;255;255;5, appear between the opacity and the rest. The load below has those values too
    // and must tick the box by itself.
    click(child<QCheckBox>(w.get(), "cbWatermark11"));
    QVERIFY(child<QSlider>(w.get(), "TrackBar2")->isEnabled());
    QCOMPARE(w->GetCommand(), std::string("Watermark3(nonmame.jpg;50;50;100;255;255;255;5;100;0;0)"));
    load(w.get(), "Watermark3(a.png;5;5;50;200;45;1)");
    QVERIFY(child<QCheckBox>(w.get(), "cbWatermark11")->isChecked());
    QVERIFY(child<QSlider>(w.get(), "TrackBar1")->isVisibleTo(w.get()));  // advanced after a load

    auto b = make("replace_background");
    auto* stretch = child<QCheckBox>(b.get(), "cbRepBackgStretch");
    // Two clicks restore the starting command, yet both count, because each of them changed it at
    // that moment.
    click(stretch);
    QCOMPARE(count(), 1);  // one notice per click
    click(stretch);
    QCOMPARE(count(), 2);
    QCOMPARE(b->GetCommand(), std::string("Replace_background(;2;255;255;255;10)"));
  }

  void shapes_rows_follow_the_type() {
    auto f = make("primitives");
    auto* type_box = child<QComboBox>(f.get(), "cmbType");
    auto* pixels = child<QLabel>(f.get(), "lbPixelsWH");
    QVERIFY(!pixels->isVisibleTo(f.get()));
    choose(type_box, 1);
    QVERIFY(pixels->isVisibleTo(f.get()) && child<QSpinBox>(f.get(), "seW")->isVisibleTo(f.get()));
    QVERIFY(!child<QComboBox>(f.get(), "cmbPointShape")->isVisibleTo(f.get()));
    QVERIFY(!child<QCheckBox>(f.get(), "chbFillColor")->isVisibleTo(f.get()));
    // A point has no width or height, so going back from the line must hide the whole size group
    // again, captions included.
    choose(type_box, 0);
    for (const char* name : {"lbW", "seW", "lbH", "seH", "lbPixelsWH"})
      QVERIFY2(!f->findChild<QWidget*>(name)->isVisibleTo(f.get()), name);
    choose(type_box, 2);
    // The fill colour belongs to rectangles and ellipses and can be edited once filling is
    // switched on; here it is still off.
    QVERIFY(!child<QLineEdit>(f.get(), "Edit2")->isEnabled());
    QCOMPARE(f->GetCommand(), std::string("Rectangle(100;100;100;100;255;255;255;5;0;0;255;255;255)"));
    // Lower case and one value fewer than the 13 the page writes: such a line still has to select
    // the rectangle.
    load(f.get(), "rectangle(1;2;3;4;5;6;7;8;1;0;9;9)");
    QCOMPARE(type_box->currentIndex(), 2);
    QCOMPARE(count(), 3);  // one per type change, none for the load
  }

  void colour_pages() {
    auto rep = make("color_replace");
    QCOMPARE(child<ColorSwatch>(rep.get(), "Color2")->color(), (Rgb{0, 255, 0}));
    QCOMPARE(child<QLineEdit>(rep.get(), "Edit2")->text(), QString("00FF00"));
    // The number boxes and the hex text show one colour and follow each other: 128 is 80 in hex,
    // which gives 008000. The steps after this go the other way, from the text to the boxes.
    retype(child<QSpinBox>(rep.get(), "edColorRepGreen2"), "128");
    QCOMPARE(child<QLineEdit>(rep.get(), "Edit2")->text(), QString("008000"));
    QCOMPARE(rep->GetCommand(), std::string("Color_replace(255;0;0;0;128;0;10)"));
    auto* hex1 = child<QLineEdit>(rep.get(), "Edit1");
    hex1->clear();
    type(hex1, "0000FF");
    QCOMPARE(child<QSpinBox>(rep.get(), "edColorRepBlue1")->value(), 255);
    QCOMPARE(child<QSpinBox>(rep.get(), "edColorRepRed1")->value(), 0);

    auto photo = make("photo_filter");
    QCOMPARE(child<QComboBox>(photo.get(), "ComboBox1")->itemText(0), QString("Warming filter 1"));
    // A loaded colour that equals a preset selects it by name; one that matches none, like 1;2;3
    // below, checks the custom colour radio instead.
    load(photo.get(), "Photo_filter(1;255;213;0;40;0)");
    QCOMPARE(child<QComboBox>(photo.get(), "ComboBox1")->currentText(), QString("Deep yellow"));
    load(photo.get(), "Photo_filter(1;1;2;3;40;0)");
    QVERIFY(child<QRadioButton>(photo.get(), "RadioButton2")->isChecked());
    auto* hex = child<QLineEdit>(photo.get(), "Edit1");
    hex->clear();
    type(hex, "ab");
    leave(hex);
    QCOMPARE(hex->text(), QString("ABFFFF"));

    auto rot = make("rotate");
    // Direction 0 is neither clockwise nor the opposite, so both radios must be clear, while the
    // command is written back with 1. Clicking clockwise then gives -1.
    load(rot.get(), "Rotate(45;0;0;0;0)");
    QVERIFY(!child<QRadioButton>(rot.get(), "rbClockwise")->isChecked());
    QVERIFY(!child<QRadioButton>(rot.get(), "rbCntClockwise")->isChecked());
    QCOMPARE(rot->GetCommand(), std::string("Rotate(45;0;0;0;1)"));
    click(child<QRadioButton>(rot.get(), "rbClockwise"));
    QCOMPARE(rot->GetCommand(), std::string("Rotate(45;0;0;0;-1)"));

    auto sq = make("square");
    // A mode without a radio of its own shows as the third one, but the model keeps the 7, so
    // loading and saving does not alter the line. A click on a radio replaces it.
    load(sq.get(), "Square(1;0;0;0;7)");
    QVERIFY(child<QRadioButton>(sq.get(), "rbsquare3")->isChecked());
    QVERIFY(!child<QLineEdit>(sq.get(), "Edit1")->isEnabled());
    QCOMPARE(sq->GetCommand(), std::string("Square(1;0;0;0;7)"));
    click(child<QRadioButton>(sq.get(), "rbsquare1"));
    QCOMPARE(sq->GetCommand(), std::string("Square(1;0;0;0;1)"));

    auto wb = make("white_balance");
    // The choice decides the command itself: a picked colour writes White_balance with its values,
    // the automatic mode the bare name Auto_white.
    click(child<QRadioButton>(wb.get(), "RadioButton2"));
    QCOMPARE(wb->GetCommand(), std::string("White_balance(255;255;255)"));
    click(child<QRadioButton>(wb.get(), "RadioButton1"));
    QCOMPARE(wb->GetCommand(), std::string("Auto_white"));
  }

  void colour_field_in_a_page() {
    auto f = make("add_border");
    auto* hex = child<QLineEdit>(f.get(), "Edit1");
    auto* swatch = child<ColorSwatch>(f.get(), "Color1");
    QVERIFY(!swatch->accessibleName().isEmpty());
    hex->clear();
    // Missing hex digits count as F on the right: "FF" reads as FFFFFF, and "0000" further down as
    // 0000FF, which is blue.
    type(hex, "FF");
    QCOMPARE(swatch->color(), (Rgb{255, 255, 255}));
    QCOMPARE(count(), 0);  // still white: the command did not change
    hex->clear();
    type(hex, "0000");
    QCOMPARE(swatch->color(), (Rgb{0, 0, 255}));
    QCOMPARE(hex->text(), QString("0000"));  // what was typed stays while typing
    QCOMPARE(f->GetCommand(), std::string("Add_border(20;0;0;255;1)"));
    hex->clear();
    type(hex, "ab");
    QCOMPARE(f->GetCommand(), std::string("Add_border(20;171;255;255;1)"));
    hex->clearFocus();
    // Sent by hand, as in leave(); now the text is completed from "ab" to ABFFFF, while during
    // typing it was left as entered.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(hex, &out);
    QCOMPARE(hex->text(), QString("ABFFFF"));
    f->loading = true;
    // Colour values out of range are brought to the nearest limit: 300 becomes 255 and -4 becomes
    // 0, so the box shows FF0000.
    f->LoadCommand("Add_border(5;300;-4;0;2)");
    f->loading = false;
    QCOMPARE(hex->text(), QString("FF0000"));
    QCOMPARE(f->GetCommand(), std::string("Add_border(5;255;0;0;2)"));
  }
};

// Supplies main() with a QApplication. The moc output is included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(ActionDialogsTest)
#include "action_dialogs_test.moc"
