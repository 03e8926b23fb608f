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
#include <QTest>

#include "gui/actions/action_registry.h"
#include "gui/common/color_field.h"
#include "gui/common/message_handler.h"
#include "gui/logic/actions/dialog_codecs.h"
#include "settings/main_settings.h"

using namespace pav;
using namespace pav::gui;

namespace {

struct Notices {
  std::vector<std::array<int, 3>> got;
  tAllOSMessageHandler handler{[this](int id, int a, int b) { got.push_back({id, a, b}); }};
};

}  // namespace

class ActionDialogsTest : public QObject {
  Q_OBJECT

  Notices notices;
  TMainSettings settings{SettingsBuild::Gui};
  QWidget host;

  // A dialog as the main window makes and attaches it.
  std::unique_ptr<TActForm> make(const std::string& name) {
    std::unique_ptr<TActForm> f = create_action_form(name);
    if (!f) return f;
    f->pMessageHandler = &notices.handler;
    f->pSettings = &settings;
    f->attach_action_controls(&host);
    f->show();
    f->was_changed = false;
    f->ready = true;
    f->loading = false;
    notices.got.clear();
    return f;
  }
  template <class W>
  static W* child(TActForm* f, const char* name) {
    W* w = f->findChild<W*>(name);
    if (!w) qFatal("no %s", name);
    return w;
  }
  static void type(QLineEdit* e, const QString& text) {
    e->setFocus();
    QTest::keyClicks(e, text);
  }
  static void retype(QAbstractSpinBox* s, const QString& text) {
    s->selectAll();
    QTest::keyClicks(s, text);
  }
  static void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
  static void choose(QComboBox* c, int index) {
    c->setCurrentIndex(index);
    emit c->activated(index);
  }
  int count() const { return int(notices.got.size()); }

 private slots:
  void initTestCase() {
    QLocale::setDefault(QLocale::c());
    register_builtin_action_forms();
  }

  // Every dialog of the codec list is built in and first writes its codec's default; loading
  // each line the codec table reads is silent and leaves what the codec writes back.
  void every_dialog_writes_its_default_and_loads_silently() {
    for (const DialogCodec& c : dialog_codecs()) {
      auto f = make(std::string(c.reads.front()));
      QVERIFY2(f, c.form_class.data());
      QCOMPARE(f->objectName().toStdString().substr(1), std::string(c.form_class.substr(2)));
      QCOMPARE(f->GetCommand(), c.default_command('.'));
      for (std::string_view r : c.written) {
        const std::string line = c.reload(std::string(r) + "(3;4;5;6;7;8)", '.');
        f->loading = true;
        f->LoadCommand(line);
        f->loading = false;
        QCOMPARE(f->GetCommand(), c.reload(line, '.'));
      }
      QCOMPARE(count(), 0);
    }
  }

  void resize_text_rules_and_units() {
    auto f = make("resize2");
    auto* width = child<QLineEdit>(f.get(), "edResizeWidth");
    width->clear();
    type(width, "12a.5.0");
    QCOMPARE(width->text(), QString("12.50"));
    QCOMPARE(f->GetCommand(), std::string("Resize2(100;12.50;100;4;1;4;2;1)"));
    QCOMPARE(count(), 5);  // "1", "12", "12.", "12.5", "12.50"; the dropped keys change nothing
    emit width->editingFinished();
    QCOMPARE(width->text(), QString("100"));
    QCOMPARE(count(), 6);
    auto* res = child<QComboBox>(f.get(), "cmbRes");
    choose(res, 1);
    QCOMPARE(child<QLineEdit>(f.get(), "edRes")->text(), QString("39.4"));
    QCOMPARE(count(), 7);
    choose(res, 0);
    QCOMPARE(f->GetCommand(), std::string("Resize2(100;100;100.1;4;1;4;2;1)"));
    choose(child<QComboBox>(f.get(), "cmbResizeWidth"), 1);  // inches
    QCOMPARE(child<QComboBox>(f.get(), "cbox1")->currentText(), QString("percents"));
    QCOMPARE(child<QComboBox>(f.get(), "cmbResizeHeight")->currentIndex(), 1);
    QCOMPARE(f->GetCommand(), std::string("Resize2(100;100;100.1;2;1;4;2;1)"));
    click(child<QCheckBox>(f.get(), "CheckBox1"));
    QCOMPARE(child<QComboBox>(f.get(), "cmbResize")->currentIndex(), 0);
    const int before = count();
    f->loading = true;
    f->LoadCommand("resize(640;480;1;2;1)");
    f->loading = false;
    QCOMPARE(count(), before);
    QVERIFY(child<QComboBox>(f.get(), "cmbResize")->isVisibleTo(f.get()));  // advanced view after a load
    QCOMPARE(f->GetCommand(), std::string("Resize2(640;480;100.1;1;1;2;1;1)"));
  }

  void crop_box_flips_the_radio_with_one_notice() {
    auto f = make("crop");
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
    type(box, "300");
    QCOMPARE(box->text(), QString("256"));
    QVERIFY(child<QRadioButton>(f.get(), "rbColor8")->isChecked());
    box->clear();
    type(box, "1");
    QCOMPARE(box->text(), QString("2"));
    QCOMPARE(f->GetCommand(), std::string("Change_to(2)"));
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

    auto s = make("auto_sharp");
    auto* bar = child<QSlider>(s.get(), "trbBlurRadius");
    QVERIFY(!bar->isEnabled());
    click(child<QRadioButton>(s.get(), "RadioButton3"));
    QVERIFY(bar->isEnabled());
    bar->setValue(33);
    QCOMPARE(child<QLabel>(s.get(), "Label131")->text(), QString("33"));
    QCOMPARE(s->GetCommand(), std::string("Unsharp_mask(33)"));
    QCOMPARE(count(), 2);
  }

  void switches() {
    auto sep = make("separate_rgb");
    click(child<QCheckBox>(sep.get(), "cbCyan"));
    QVERIFY(child<QRadioButton>(sep.get(), "RadioButton2")->isChecked());
    QCOMPARE(sep->GetCommand(), std::string("Separate_cmyk(0;1;1;1)"));
    QCOMPARE(count(), 1);

    auto bw = make("remove_noise");
    click(child<QRadioButton>(bw.get(), "RadioButton2"));
    QCOMPARE(bw->GetCommand(), std::string("remove_noise(2;2)"));
    QCOMPARE(count(), 1);

    auto up = make("upscale");
    choose(child<QComboBox>(up.get(), "ComboBox1"), 2);  // "Photo"
    click(child<QRadioButton>(up.get(), "RadioButton2"));
    QCOMPARE(up->GetCommand(), std::string("Upscale(4;2)"));
    QCOMPARE(count(), 2);

    auto rot = make("auto_rotate");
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
    settings.jpg_improve = false;
    child<QSlider>(f.get(), "trbIntensity")->setValue(70);
    QVERIFY(settings.jpg_improve);
    QCOMPARE(settings.jpg_improve_q, 70);
    QCOMPARE(count(), 1);
    QCOMPARE(notices.got[0], (std::array<int, 3>{1, 1, 0}));
    child<QSlider>(f.get(), "trbSharpen")->setValue(20);
    QCOMPARE(notices.got[1], (std::array<int, 3>{1, 0, 0}));
    f->loading = true;
    f->LoadCommand("Jpeg_repair(30;5)");
    f->loading = false;
    QCOMPARE(settings.jpg_improve_q, 30);
    QCOMPARE(count(), 2);
  }

  void colour_field_in_a_page() {
    auto f = make("add_border");
    auto* hex = child<QLineEdit>(f.get(), "Edit1");
    auto* swatch = child<ColorSwatch>(f.get(), "Color1");
    QVERIFY(!swatch->accessibleName().isEmpty());
    hex->clear();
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
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(hex, &out);
    QCOMPARE(hex->text(), QString("ABFFFF"));
    f->loading = true;
    f->LoadCommand("Add_border(5;300;-4;0;2)");
    f->loading = false;
    QCOMPARE(hex->text(), QString("FF0000"));
    QCOMPARE(f->GetCommand(), std::string("Add_border(5;255;0;0;2)"));
  }
};

QTEST_MAIN(ActionDialogsTest)
#include "action_dialogs_test.moc"
