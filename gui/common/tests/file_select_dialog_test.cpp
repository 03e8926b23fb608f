// The advanced file-select dialog on the offscreen platform, driven by object name.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "dialog_test_support.h"
#include "gui/common/file_select_dialog.h"

using namespace pav;
using namespace pav::gui;

namespace {

// Shows the dialog, types and clicks into controls found by object name, then compares those
// controls, ok1 and the settings object. init resets the settings before each test and cleanup
// destroys the dialog. A test must change the settings before it calls open(), because showing the
// dialog loads them into the controls. The folder test answers a second dialog from timers, for
// which main prepares a private home and Qt's own file dialog. A control that is not found ends
// the run through qFatal, so callers of child() never get null.
template <class T>
T* child(QWidget* form, const char* name) {
  T* w = form->findChild<T*>(name);
  if (!w) qFatal("no control %s", name);
  return w;
}

class FileSelectTest : public QObject {
  Q_OBJECT
  test::FakeHost host;
  TMainSettings settings{SettingsBuild::Gui};
  std::unique_ptr<TfFileSelect> dialog;

  // The wait is for an active window because the tests move the keyboard focus, and focus changes
  // reach only an active one. A QVERIFY that fails in here leaves this helper, not the test that
  // called it.
  void open() {
    dialog = std::make_unique<TfFileSelect>(settings, &host);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
  }
  QLineEdit* edit(const char* name) { return child<QLineEdit>(dialog.get(), name); }
  QCheckBox* check(const char* name) { return child<QCheckBox>(dialog.get(), name); }
  QComboBox* combo(const char* name) { return child<QComboBox>(dialog.get(), name); }
  QPushButton* button(const char* name) { return child<QPushButton>(dialog.get(), name); }

 private slots:
  void initTestCase() { test::use_test_look(); }

  void init() {
    settings.SetDefault();
    settings.adv_folder = "/data/in";
    // Both size limits are switched on so that Edit3 and Edit4 are enabled; a disabled edit takes
    // no focus and no typing.
    settings.size_more = true;
    settings.size_less = true;
  }
  void cleanup() { dialog.reset(); }

  void size_edit_keeps_a_plain_number_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // The digits are joined and everything else is dropped, so "1 024 kB" becomes 1024.
    QTest::newRow("blanks and unit") << "1 024 kB" << "1024";
    QTest::newRow("no digit") << "abc" << "10";
    // 12345678901 is above 2147483647, the largest 32-bit int, and ends at 10 like a text without
    // digits.
    QTest::newRow("beyond an int") << "12345678901" << "10";
    QTest::newRow("leading zeros") << "007" << "7";
    QTest::newRow("just zero") << "000" << "0";
    QTest::newRow("sign dropped") << "-5" << "5";
  }
  void size_edit_keeps_a_plain_number() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    open();
    for (const char* name : {"Edit3", "Edit4"}) {
      QLineEdit* e = edit(name);
      e->setFocus();
      e->clear();
      QTest::keyClicks(e, typed);
      QCOMPARE(e->text(), typed);  // nothing changes while typing
      // Moving the focus away is what triggers the clean-up of the number.
      edit("Edit2")->setFocus();
      QCOMPARE(e->text(), kept);
    }
  }

  void ok_writes_every_field() {
    open();
    QVERIFY(!dialog->ok1);
    edit("Edit1")->setText("/data/other");
    check("CheckBox1")->setChecked(false);
    edit("Edit2")->setText("jpg, png");
    edit("Edit5")->setText("my*.jpg");
    edit("Edit6")->setText("txt");
    // Unticking disables Edit3 and ComboBox1, yet OK still stores what they hold: size_more
    // becomes false while more_than becomes 2048 and more_bytes 2.
    check("CheckBox2")->setChecked(false);
    edit("Edit3")->setText("2 048");  // focus never left it: OK keeps it as the edit would
    combo("ComboBox1")->setCurrentIndex(2);
    // A text without digits falls back to 10 on OK too, both in the settings and in the edit that
    // the caller may read afterwards.
    edit("Edit4")->setText("abc");
    combo("ComboBox2")->setCurrentIndex(3);
    QTest::mouseClick(button("Button2"), Qt::LeftButton);

    QVERIFY(dialog->ok1);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(settings.adv_folder, std::string("/data/other"));
    QCOMPARE(settings.adv_sub_folders, false);
    QCOMPARE(settings.adv_ext, std::string("jpg, png"));
    QCOMPARE(settings.adv_mask, std::string("my*.jpg"));
    QCOMPARE(settings.adv_exclude_ext, std::string("txt"));
    QCOMPARE(settings.size_more, false);
    QCOMPARE(settings.more_than, 2048);
    QCOMPARE(settings.more_bytes, 2);
    QCOMPARE(settings.size_less, true);
    QCOMPARE(settings.less_than, 10);
    QCOMPARE(settings.less_bytes, 3);
    // The closed dialog still holds what the caller reads next.
    QCOMPARE(edit("Edit2")->text(), QString("jpg, png"));
    QCOMPARE(edit("Edit4")->text(), QString("10"));
  }

  void leaving_without_ok_writes_nothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Escape") << true;
  }
  void leaving_without_ok_writes_nothing() {
    QFETCH(bool, escape);
    open();
    // Copied after the dialog is open, so the compare covers just what happens between showing and
    // leaving.
    const TMainSettings before = settings;
    edit("Edit1")->setText("/elsewhere");
    edit("Edit3")->setText("5");
    check("CheckBox1")->setChecked(!check("CheckBox1")->isChecked());
    // Both ways out must hide the dialog with ok1 false. Escape goes to an edit, so it also has to
    // get past the focused control.
    if (escape)
      QTest::keyClick(edit("Edit1"), Qt::Key_Escape);
    else
      QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->ok1);
    QCOMPARE(settings.adv_folder, before.adv_folder);
    QCOMPARE(settings.more_than, before.more_than);
    QCOMPARE(settings.adv_sub_folders, before.adv_sub_folders);
  }

  void showing_loads_the_settings() {
    settings.adv_folder = "/data/in";
    settings.adv_mask = "/\\.jpg$/";
    settings.more_than = 250;
    // Neither 7 nor the -1 below names an entry of the unit lists. Both are expected to show "Kb"
    // rather than an empty box.
    settings.more_bytes = 7;
    settings.less_bytes = -1;
    settings.size_more = false;
    open();
    QCOMPARE(edit("Edit1")->text(), QString("/data/in"));
    QCOMPARE(edit("Edit5")->text(), QString("/\\.jpg$/"));
    QCOMPARE(edit("Edit3")->text(), QString("250"));
    QCOMPARE(combo("ComboBox1")->currentText(), QString("Kb"));
    QCOMPARE(combo("ComboBox2")->currentText(), QString("Kb"));
    // "More than" unticked: its number and unit are off; "Less than" ticked: on.
    QVERIFY(!edit("Edit3")->isEnabled());
    QVERIFY(!combo("ComboBox1")->isEnabled());
    QVERIFY(edit("Edit4")->isEnabled());
    QVERIFY(combo("ComboBox2")->isEnabled());
    check("CheckBox2")->setChecked(true);
    QVERIFY(edit("Edit3")->isEnabled());
    QVERIFY(combo("ComboBox1")->isEnabled());
    check("CheckBox3")->setChecked(false);
    QVERIFY(!edit("Edit4")->isEnabled());
    QVERIFY(!combo("ComboBox2")->isEnabled());
    // A second showing starts again from the settings.
    edit("Edit1")->setText("/typed");
    // Set by hand to stand for an OK from an earlier showing. If it were not cleared on show,
    // cancelling the second time would look like acceptance to the caller.
    dialog->ok1 = true;
    dialog->hide();
    dialog->show();
    QCOMPARE(edit("Edit1")->text(), QString("/data/in"));
    QVERIFY(!dialog->ok1);
  }

  void hint_shows_only_over_blanks() {
    open();
    QLineEdit* e = edit("Edit2");
    auto* hint = child<QLabel>(dialog.get(), "Label6");
    // The hint is a child of the edit itself, so it lies over the text area and has to hide as
    // soon as there is something to read.
    QCOMPARE(hint->parentWidget(), static_cast<QWidget*>(e));
    QCOMPARE(hint->text(), QString("Example: jpg, png, tif"));
    QVERIFY(hint->isVisible());
    e->setFocus();
    // Three blanks still count as nothing typed. Only the "x" after them hides the hint.
    QTest::keyClicks(e, "   ");
    QVERIFY(hint->isVisible());
    QTest::keyClicks(e, "x");
    QVERIFY(!hint->isVisible());
    e->clear();
    QVERIFY(hint->isVisible());
    // The other two hints must stay: typing in Edit2 may affect its own hint only.
    for (const char* other : {"Label7", "Label8"}) QVERIFY(child<QLabel>(dialog.get(), other)->isVisible());
  }

  // The folder dialog is answered from timers: the closer goes to the folder's parent, types its
  // name and accepts only once the dialog reports that folder, queued so that a box the accept
  // opens (a timer never fires again while its own slot runs) meets the second timer, which
  // dismisses any such box and, past a hard bound, every dialog, so the test fails, never hangs.
  void browse_takes_the_chosen_folder() {
    QTemporaryDir parent;
    QVERIFY(QDir(parent.path()).mkdir("chosen"));
    const QString picked = QDir(parent.path()).filePath("chosen");
    open();
    QString title, trouble;
    QTimer closer, guard;
    QElapsedTimer clock;
    connect(&closer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd || !fd->isVisible()) continue;
        title = fd->windowTitle();
        // The first tick finds another selection and sets folder and name. A later tick finds the
        // picked path and accepts, so the accept never runs on a selection that has not settled
        // yet.
        if (fd->selectedFiles() != QStringList{picked}) {
          // The name is typed: selectFile leaves a focused name field as it is, and the
          // field starts with the last part of the dialog's starting folder.
          fd->setDirectory(parent.path());
          if (auto* name = fd->findChild<QLineEdit*>("fileNameEdit"))
            name->setText("chosen");
          else
            fd->selectFile("chosen");
        } else {
          QMetaObject::invokeMethod(fd, &QDialog::accept, Qt::QueuedConnection);
        }
      }
    });
    connect(&guard, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // The dialog under test is visible as well and must be left out. Boxes are dismissed at
        // once, the folder dialog only after 20 seconds.
        if (!w->isVisible() || w == dialog.get()) continue;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
          trouble += "box: " + box->text() + "; ";
          box->reject();
        } else if (auto* fd = qobject_cast<QFileDialog*>(w); fd && clock.elapsed() > 20000) {
          trouble += "the folder dialog stayed open on " + fd->selectedFiles().join(", ") + "; ";
          fd->reject();
        }
      }
    });
    // Clock and timers have to run before the click below, because the click returns only when the
    // folder dialog has closed; nothing after it could answer that dialog.
    clock.start();
    closer.start(50);
    guard.start(100);
    QTest::mouseClick(button("Button1"), Qt::LeftButton);
    closer.stop();
    guard.stop();
    // Checked before the path, so that a dismissed box is reported with its own text and not
    // merely as a wrong folder.
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    QCOMPARE(title, QString("Select folder"));
    QCOMPARE(edit("Edit1")->text(), picked);
    QCOMPARE(edit("Edit1")->toolTip(), picked);
    QCOMPARE(settings.adv_folder, std::string("/data/in"));  // only "OK" writes it
  }

  void centres_over_the_main_window_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("pos");
    // The dialog is 436 by 422, so the margins are (750 - 436) / 2 = 157 and (550 - 422) / 2 = 64,
    // added to the corner at 100, 50.
    QTest::newRow("plain") << QRect(100, 50, 750, 550) << 1.0 << QPoint(257, 114);
    // The same margins times 1.25 are 196.25 and 80, which gives 296 and 130.
    QTest::newRow("scaled, half to even") << QRect(100, 50, 750, 550) << 1.25 << QPoint(296, 130);
    // 301 - 436 is -135, and half of it cut towards zero is -67, so the dialog starts at 33, left
    // of the main window. Rounding down would give 32.
    QTest::newRow("narrower than the dialog") << QRect(100, 50, 301, 550) << 1.0 << QPoint(33, 114);
  }
  void centres_over_the_main_window() {
    QFETCH(QRect, main);
    QFETCH(double, scale);
    QFETCH(QPoint, pos);
    // Both values are set before the dialog is built, so it does not matter whether it reads them
    // then or on showing. init does not restore them, so later tests must not count on a position.
    host.main = main;
    host.scale = scale;
    dialog = std::make_unique<TfFileSelect>(settings, &host);
    // The size is the same in every row: the scale moves the dialog but does not enlarge it.
    QCOMPARE(dialog->size(), QSize(436, 422));
    dialog->show();
    QCOMPARE(dialog->pos(), pos);
  }

  void reaches_the_main_window() {
    host.screenshots.clear();
    host.released.clear();
    // The lists are cleared before open() because the host is shared with the dialogs of earlier
    // tests, and exactly three controls are expected from this one.
    host.handled_controls.clear();
    open();
    QTest::keyClick(edit("Edit5"), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(host.screenshots, QList<QWidget*>({dialog.get()}));
    QCOMPARE(edit("Edit5")->contextMenuPolicy(), Qt::PreventContextMenu);
    QTest::mouseClick(edit("Edit5"), Qt::RightButton);
    // A left click must not be passed on, so the list below holds Edit5 alone.
    QTest::mouseClick(edit("Edit6"), Qt::LeftButton);
    QCOMPARE(host.released, QList<QWidget*>({edit("Edit5")}));
    QCOMPARE(host.handled_controls.size(), 3);
    for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3"})
      QVERIFY(host.handled_controls.contains(check(name)));
    host.popup_owner = nullptr;
    // The right click made the fake host open its popup without an owner, so nothing else would
    // delete it at the end of the test.
    delete host.popup;
  }
};

}  // namespace

// A home of its own: the folder dialog keeps its history, last folder and side bar in the
// user's settings, and reads the desktop's bookmarks; none of that may steer the test.
int main(int argc, char** argv) {
  // Declared before the application, so the directory is removed only after the application is
  // gone.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    qputenv(var, home.filePath(var).toUtf8());
  // The loop gave HOME a path below the directory that is not created here. This replaces it with
  // the directory itself, which exists.
  qputenv("HOME", home.path().toUtf8());
  // Native dialogs are switched off because the folder test looks for the name field inside Qt's
  // own file dialog, and a native one has no such child.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  QApplication app(argc, argv);
  FileSelectTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "file_select_dialog_test.moc"
