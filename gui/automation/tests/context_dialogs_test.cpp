// The "Convert to" item editor and item list on the offscreen platform: the editor's results and
// the files it writes, the list's order, drags, removals and edits, the context.ini it saves and
// the file managers' menus made from it (read back by the shell menu's own reader).
#include <QCheckBox>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

#include "gui/automation/context_edit.h"
#include "gui/automation/context_menu.h"
#include "gui/automation/row_list_view.h"
#include "gui/automation/tests/automation_fixture.h"
#include "gui/logic/context_list.h"
#include "gui/logic/item_files.h"
#include "shellmenu/menu_file.h"

using namespace pav;
using namespace pav::gui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each slot drives the real editor or list through its object names and then reads back the files
// written. `Fakes` answers every question and file dialog, so its scripted values must be set
// before the click that asks for them.
class ContextDialogsTest : public QObject {
  Q_OBJECT
  test::Home home;
  // Declared after `home`, so it is destroyed before `home` deletes the temporary folder.
  test::FakeHost host;
  TMainSettings main_settings{SettingsBuild::Gui};

  QLineEdit* title(TfContextEdit& e) { return e.findChild<QLineEdit*>("Edit1"); }
  QPushButton* button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(name); }
  std::string cmenu() const { return gui_paths().cmenu_folder; }

  // Four items A, B, C, D with their own .cfg files.
  void write_four_items() {
    // Each item gets a real .cfg because the removal test checks which of these files still exist.
    // No item gets an actions file, which later keeps "Label5" disabled in the right-click menu.
    const fs::path m = cmenu();
    std::vector<ContextItem> rows;
    for (const char* n : {"A", "B", "C", "D"}) {
      TMainSettings s(SettingsBuild::Gui);
      s.SetDefault();
      s.dest_ext = "png";
      const std::string cfg = (m / (std::string("qvp") + n + ".cfg")).string();
      s.write_ini_settings(cfg, kIniJob);
      ContextItem it;
      it.name = n;
      it.cfg = cfg;
      rows.push_back(it);
    }
    write_context_items(gui_paths().context_ini_file, rows, true, "/p/", "/t/");
  }
  // Reads the names from the view's model rather than from `list.rows()`, so a list that changed
  // its data without refreshing the view fails.
  std::vector<std::string> listed(TfContextMenu& list) {
    std::vector<std::string> n;
    for (int r = 0; r < list.list()->rows_model()->rowCount(); ++r)
      n.push_back(list.list()->rows_model()->index(r, 0).data().toString().toStdString());
    return n;
  }

 private slots:
  void initTestCase() {
    // Has to come first: it points the environment variables at the temporary folder and calls
    // `init_global_paths`, and everything after it relies on those paths.
    home.make("pav_context_dialogs");
    test::use_test_look();
    main_settings.SetDefault();
    main_settings.context_on = true;
  }
  // Qt Test runs this before every test slot, so items saved by one test are not seen by the next.
  // Failed removals are ignored, but the folder itself must exist, since the iterator throws
  // otherwise.
  void init() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cmenu())) fs::remove_all(e.path(), ec);
  }

  void new_item_saved_unchanged() {
    test::Fakes f;
    TfContextEdit e(&host, main_settings, f.services);
    e.new_ = 1;
    e.show();
    QCOMPARE(title(e)->text(), QString("JPG"));
    QCOMPARE(e.findChild<QPushButton*>("Panel1")->text(), QString("JPG"));
    QVERIFY(e.findChild<QToolButton*>("Rectangle68")->isEnabled());
    QVERIFY(e.findChild<QCheckBox*>("CheckBox1")->isChecked());
    button(e, "AdvSave")->click();
    QCOMPARE(e.ok1, 1);
    QCOMPARE(e.s, std::string("JPG"));
    QCOMPARE(e.s2, std::string());
    QCOMPARE(e.s3, std::string("1"));
    QCOMPARE(e.s9, std::string("1"));
    QCOMPARE(e.s10, std::string("Convert to JPG, no editing actions, show and close log"));
    QVERIFY(is_own_file(cmenu(), e.s1));
    // `ini_value` gives "<missing>" for an absent key, so a file without the format cannot pass.
    QCOMPARE(test::ini_value(e.s1, "Main", "Dest_ext"), std::string("jpg"));
    // The mask keeps only the permission bits; the expected value is 0600, with no access for
    // group or others.
    QCOMPARE(fs::status(e.s1).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }

  // A title follows the format only while it contains the old format's name. "Convert JPG files"
  // becomes "Convert PNG files", but "Web images" holds no "PNG" and stays as typed when WebP is
  // chosen.
  void format_choice_renames_the_title() {
    test::Fakes f;
    TfContextEdit e(&host, main_settings, f.services);
    e.show();
    title(e)->setText("Convert JPG files");
    f.next_format = FormatChoice{"png", QColor(Qt::white)};
    button(e, "Panel1")->click();
    QCOMPARE(title(e)->text(), QString("Convert PNG files"));
    QCOMPARE(e.settings().dest_ext, std::string("png"));
    // The chosen colour is white, yet the button's style has to contain #efefef instead.
    QVERIFY(button(e, "Panel1")->styleSheet().contains("#efefef"));
    title(e)->setText("Web images");
    f.next_format = FormatChoice{"webp", QColor(10, 20, 30)};
    button(e, "Panel1")->click();
    QCOMPARE(title(e)->text(), QString("Web images"));
    QCOMPARE(button(e, "Panel1")->text(), QString("WebP"));
    // "glTF" and "WebP" show that the button's caption is not simply the extension in capitals.
    // The same choice also has to disable "Rectangle68", which is enabled for JPG.
    f.next_format = FormatChoice{"gltf", QColor(10, 20, 30)};
    button(e, "Panel1")->click();
    QCOMPARE(button(e, "Panel1")->text(), QString("glTF"));
    QVERIFY(!e.findChild<QToolButton*>("Rectangle68")->isEnabled());
  }

  void current_settings_take_the_tabs_in_order() {
    test::Fakes f;
    f.tabs = {"Resize(640;480)", "Rotate(90)", "Crop(1;2;3;4)"};
    // A copy, so the change to "tif" does not reach the other tests that share `main_settings`.
    TMainSettings current = main_settings;
    current.dest_ext = "tif";
    TfContextEdit e(&host, current, f.services);
    e.show();
    button(e, "Button5")->click();
    // `Fakes` answers yes by default and records the text, so this proves the question was asked
    // exactly once.
    QCOMPARE(f.questions, QStringList{"Current config and editing settings will be loaded for the item."});
    QCOMPARE(button(e, "Button6")->text(), QString("Current.cfg"));
    QCOMPARE(button(e, "Button3")->text(), QString("Current.act"));
    QCOMPARE(e.findChild<QLabel*>("Label13")->text(), QString("3 image editing actions loaded"));
    // The tooltip keeps the tabs' order but drops the arguments: "Resize(640;480)" is listed as
    // "Resize".
    QCOMPARE(e.findChild<QLabel*>("Label13")->toolTip(), QString("Resize\r\nRotate\r\nCrop"));
    QCOMPARE(title(e)->text(), QString("TIF"));
    button(e, "AdvSave")->click();
    QCOMPARE(e.s10, std::string("Convert to TIF, 3 editing actions, show and close log"));
    const std::string act = test::bytes_of(e.s2);
    // FF FE is the byte order mark of UTF-16 LE. The next check decodes the file and expects the
    // three commands with their arguments, in tab order.
    QVERIFY(act.starts_with("\xFF\xFE"));
    QCOMPARE(platform::read_text_file(e.s2).lines, f.tabs);
    // Without tabs the item takes no actions, even after a file was loaded.
    f.tabs.clear();
    e.show();
    // Loading a file first gives "Button5" something to clear; without it the empty `act_file`
    // below would prove nothing.
    test::write_act(home.root / "one.act", {"Blur(2)"});
    e.load_act((home.root / "one.act").string());
    button(e, "Button5")->click();
    QVERIFY(e.act_file.empty());
    QVERIFY(!e.findChild<QLabel*>("Label13")->isVisible());
    button(e, "AdvSave")->click();
    QCOMPARE(e.s2, std::string());
  }

  void actions_file_names_and_empty_files() {
    test::Fakes f;
    TfContextEdit e(&host, main_settings, f.services);
    e.show();
    const fs::path a = home.root / "my_long_actions_list.act";
    test::write_act(a, {"Resize(1;2)", "Blur(3)"});
    e.load_act(a.string());
    // The 20 characters before the extension are cut to the first six and the last three:
    // "my_lon", "...", "ist", then ".act".
    QCOMPARE(button(e, "Button3")->text(), QString("my_lon...ist.act"));
    QCOMPARE(e.n_act, 2);
    // The editor must work on a copy: the path differs from the chosen file while the bytes are
    // the same.
    QVERIFY(e.act_file != a.string());
    QCOMPARE(test::bytes_of(e.act_file), test::bytes_of(a));
    const fs::path empty = home.root / "none.act";
    // This file exists but has no lines. It still counts as loaded, with 0 actions, and the
    // summary then reads as if there were no actions file.
    test::write_act(empty, {});
    e.show();
    e.load_act(empty.string());
    QCOMPARE(e.findChild<QLabel*>("Label13")->text(), QString("0 image editing actions loaded"));
    button(e, "AdvSave")->click();
    QCOMPARE(e.s10, std::string("Convert to JPG, no editing actions, show and close log"));
    e.load_act((home.root / "missing.act").string());  // nothing happens
  }

  void titles_and_the_save_button() {
    test::Fakes f;
    TfContextEdit e(&host, main_settings, f.services);
    e.show();
    title(e)->setText("   ");
    QVERIFY(!button(e, "AdvSave")->isEnabled());
    // Return must not get round the disabled button, so `ok1` has to stay 0.
    QTest::keyClick(title(e), Qt::Key_Return);
    QCOMPARE(e.ok1, 0);
    title(e)->setText(" Tom & Jerry ");
    e.findChild<QCheckBox*>("CheckBox1")->setChecked(false);
    // Switching "CheckBox1" off disables "CheckBox2" too, and the summary below loses its part
    // about the log.
    QVERIFY(!e.findChild<QCheckBox*>("CheckBox2")->isEnabled());
    button(e, "AdvSave")->click();
    // The outer spaces are trimmed and "&" is doubled, since Qt menus read a single "&" as the
    // mark of a shortcut key.
    QCOMPARE(e.s, std::string("Tom && Jerry"));
    QCOMPARE(e.s3, std::string("0"));
    QCOMPARE(e.s10, std::string("Convert to JPG, no editing actions"));
    // Edit mode shows a single "&" and keeps the item's own .cfg.
    e.new_ = 0;
    // The saved results are fed back as the row to edit, so this checks the whole way from saving
    // to reopening.
    e.row.name = e.s;
    e.row.cfg = e.s1;
    e.row.log = "1";
    e.row.close = "0";
    e.show();
    QCOMPARE(title(e)->text(), QString("Tom & Jerry"));
    QCOMPARE(e.cfg_file, e.row.cfg);
    QVERIFY(!e.findChild<QCheckBox*>("CheckBox2")->isChecked());
    QCOMPARE(e.windowTitle(), QString(" Edit item settings"));
    QCOMPARE(button(e, "AdvSave")->text(), QString("Save Item Settings"));
    e.reject();
  }

  void main_settings_are_never_touched() {
    const fs::path before = home.root / "before.cfg", after = home.root / "after.cfg";
    // Both snapshots are written with the same `kIniUserFile` kind, so comparing their bytes
    // covers each setting that kind writes, without naming them here.
    main_settings.write_ini_settings(before.string(), kIniUserFile);
    {
      test::Fakes f;
      f.tabs = {"Blur(1)"};
      f.next_format = FormatChoice{"pdf", QColor(1, 2, 3)};
      TfContextEdit e(&host, main_settings, f.services);
      e.show();
      button(e, "Button5")->click();
      button(e, "Panel1")->click();
      button(e, "AdvSave")->click();
    }
    // Taken after the inner block has ended, so changes made while the editor is destroyed would
    // show up as well.
    main_settings.write_ini_settings(after.string(), kIniUserFile);
    QCOMPARE(test::bytes_of(after), test::bytes_of(before));
  }

  void list_moves_rows_by_drag_and_saves_the_menus() {
    write_four_items();
    test::Fakes f;
    TfContextEdit e(&host, main_settings, f.services);
    TfContextMenu list(&host, main_settings, f.services, &e);
    QCOMPARE(list.read_ini(gui_paths().context_ini_file), 0);
    list.show();
    // The row rectangles used for the mouse positions are only dependable once the window is shown
    // and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    RowListView* view = list.list();
    // The view reads this variable through its `clock`, so the 50 ms rule is tested by adding to
    // `now` instead of sleeping.
    auto now = RowListView::Clock::time_point{} + 100s;
    view->clock = [&now] { return now; };
    std::unique_ptr<QMimeData> carried;
    // Replaces `QDrag::exec`, which would block waiting for a real drag. The payload is copied
    // because the `QDrag` owns the original, while the drop is played after this call has
    // returned.
    view->run_drag = [&](QDrag* d) {
      carried = std::make_unique<QMimeData>();
      for (const QString& fmt : d->mimeData()->formats()) carried->setData(fmt, d->mimeData()->data(fmt));
      QVERIFY(!d->pixmap().isNull());
    };
    auto centre = [&](int row) { return view->visualRect(view->rows_model()->index(row, 0)).center(); };
    // A press and release within 50 ms starts nothing, even with a move between.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre(0));
    now += 30ms;
    // Built by hand because the left button must be among the held buttons; without it
    // `mouseMoveEvent` only resets `drag_started_` and returns.
    QMouseEvent early(QEvent::MouseMove, centre(0) + QPoint(0, 5), view->viewport()->mapToGlobal(centre(0)),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &early);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre(0));
    QVERIFY(!view->drag_started());
    QVERIFY(!carried);
    // Held longer: row 1 dragged onto row 3.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre(0));
    // 60 ms is past the limit, so the next move reaches `start_drag` with row 0, the row noted at
    // the press.
    now += 60ms;
    QMouseEvent late(QEvent::MouseMove, centre(0) + QPoint(0, 8), view->viewport()->mapToGlobal(centre(0)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &late);
    QVERIFY(view->drag_started());
    QVERIFY(carried);
    // Plays enter, move and drop on one row. The line's visibility is read before the drop because
    // `dropEvent` hides it first.
    auto drop_on = [&](int row, const QMimeData* mime) {
      QDragEnterEvent enter(centre(row), Qt::MoveAction, mime, Qt::LeftButton, {});
      QApplication::sendEvent(view->viewport(), &enter);
      QDragMoveEvent move(centre(row), Qt::MoveAction, mime, Qt::LeftButton, {});
      QApplication::sendEvent(view->viewport(), &move);
      const bool line = view->drop_line()->isVisible();
      QDropEvent drop(centre(row), Qt::MoveAction, mime, Qt::LeftButton, {});
      QApplication::sendEvent(view->viewport(), &drop);
      return line;
    };
    // Row 0 (A) is dropped on row 2 (C) and goes in front of it. Taking A out shifts C to 1, so A
    // ends at 1 and the order is B, A, C, D, with the selection following A.
    QVERIFY(drop_on(2, carried.get()));
    QVERIFY(!view->drop_line()->isVisible());
    QCOMPARE(listed(list), (std::vector<std::string>{"B", "A", "C", "D"}));
    QCOMPARE(list.rows().sel_ind, 1);
    QCOMPARE(view->selected_row(), 1);
    // A row from another list is refused.
    QMimeData foreign;
    // Well formed, with two parts and a valid row number, so only the token can make `dragged_row`
    // refuse it.
    foreign.setData(kRowMime, "1.deadbeef:0");
    drop_on(3, &foreign);
    QCOMPARE(listed(list), (std::vector<std::string>{"B", "A", "C", "D"}));
    // Moving upwards shifts nothing before the target: D goes from 3 to 1, in front of A, giving
    // B, D, A, C.
    list.move_to(3, 1);
    QCOMPARE(listed(list), (std::vector<std::string>{"B", "D", "A", "C"}));
    // The order is written at "Save", and the menus follow it.
    QCOMPARE(read_context_items(gui_paths().context_ini_file)[0].name, std::string("A"));
    button(list, "AdvOk")->click();
    QVERIFY(!list.isVisible());
    std::vector<std::string> saved;
    for (const auto& r : read_context_items(gui_paths().context_ini_file)) saved.push_back(r.name);
    QCOMPARE(saved, (std::vector<std::string>{"B", "D", "A", "C"}));
    shellmenu::MenuFile menu;
    QVERIFY(shellmenu::read_menu_file(menu, gui_paths().context_txt_file));
    QCOMPARE(menu.titles, saved);
    const std::string dolphin = test::bytes_of(home.root / "home/.local/share/kio/servicemenus/pictavo-convert.desktop");
    // The positions of the "Name=" entries in the file give the order in which the menu lists
    // them.
    QVERIFY(dolphin.find("Name=B") < dolphin.find("Name=D"));
    QVERIFY(dolphin.find("Name=D") < dolphin.find("Name=A"));
  }

  void removal_then_cancel_keeps_everything() {
    write_four_items();
    const std::string before = test::bytes_of(gui_paths().context_ini_file);
    test::Fakes f;
    // No editor is passed, so this test must not press "bAdd" or "bEdit".
    TfContextMenu list(&host, main_settings, f.services, nullptr);
    list.read_ini(gui_paths().context_ini_file);
    list.show();
    list.list()->select_row(1);
    button(list, "bDel")->click();
    QCOMPARE(listed(list), (std::vector<std::string>{"A", "C", "D"}));
    // After B is removed from row 1 the selection stays at 1, which is now C.
    QCOMPARE(list.list()->selected_row(), 1);
    button(list, "AdvCancel")->click();
    QCOMPARE(test::bytes_of(gui_paths().context_ini_file), before);
    // The file must outlive the removal, as cancelling brings the item back; it is deleted only on
    // saving.
    QVERIFY(fs::exists(fs::path(cmenu()) / "qvpB.cfg"));
    // Removed and saved: its file goes; every row removed: the qvp files go, the menu stays on.
    list.read_ini(gui_paths().context_ini_file);
    list.list()->select_row(1);
    button(list, "bDel")->click();
    list.AdvOkClick(false);
    QVERIFY(!fs::exists(fs::path(cmenu()) / "qvpB.cfg"));
    QVERIFY(fs::exists(fs::path(cmenu()) / "qvpA.cfg"));
    // No row is selected between the clicks, so each removal has to leave a valid selection, even
    // after the last row goes. The rows A, C, D are then used up in three clicks and the button
    // turns off.
    for (int i = 0; i < 3; ++i) button(list, "bDel")->click();
    QVERIFY(!button(list, "bDel")->isEnabled());
    list.AdvOkClick(false);
    QVERIFY(!fs::exists(fs::path(cmenu()) / "qvpA.cfg"));
    shellmenu::MenuFile menu;
    // The menu file must still be readable with no titles in it, rather than be missing.
    QVERIFY(shellmenu::read_menu_file(menu, gui_paths().context_txt_file));
    QVERIFY(menu.titles.empty());
  }

  void add_and_edit_go_through_the_editor_and_save_at_once() {
    write_four_items();
    test::Fakes f;
    TfContextEdit e(&host, main_settings, f.services);
    TfContextMenu list(&host, main_settings, f.services, &e);
    list.read_ini(gui_paths().context_ini_file);
    list.show();
    // Must be set up before the click: "bAdd" opens the editor modally and returns only when it
    // closes, so the step runs inside that event loop and ends it by saving.
    test::when_modal([&](QWidget* w) {
      QCOMPARE(w, static_cast<QWidget*>(&e));
      title(e)->setText("R&D");
      button(e, "AdvSave")->click();
    });
    button(list, "bAdd")->click();
    // Read without pressing "AdvOk": unlike moves and removals, an added item is in the file as
    // soon as the editor is saved.
    auto rows = read_context_items(gui_paths().context_ini_file);
    QCOMPARE(rows.size(), std::size_t(5));
    QCOMPARE(rows[4].name, std::string("R&&D"));
    QCOMPARE(list.rows().rows[4].state, std::string("new"));
    shellmenu::MenuFile menu;
    QVERIFY(shellmenu::read_menu_file(menu, gui_paths().context_txt_file));
    QCOMPARE(menu.titles.back(), std::string("R&&D"));
    // Editing row 5: the editor shows one "&"; cancelling changes nothing.
    list.list()->select_row(4);
    // The same editor object is opened a second time, now filled from row 4.
    test::when_modal([&](QWidget*) {
      QCOMPARE(title(e)->text(), QString("R&D"));
      title(e)->setText("Research");
      button(e, "AdvSave")->click();
    });
    button(list, "bEdit")->click();
    QCOMPARE(read_context_items(gui_paths().context_ini_file)[4].name, std::string("Research"));
    QCOMPARE(list.rows().rows[4].state, std::string("edit"));
    // The right-click menu offers the .act copy only when the row has one.
    const QPoint at = list.list()->visualRect(list.list()->rows_model()->index(0, 0)).center();
    // `row_pressed` is emitted on the press, so the popup is expected before any release; the
    // matching release is sent at the end of the test.
    QTest::mousePress(list.list()->viewport(), Qt::RightButton, {}, at);
    QVERIFY(list.popup() && list.popup()->isVisible());
    QVERIFY(list.popup()->column()->row("Label4")->isEnabled());
    QVERIFY(!list.popup()->column()->row("Label5")->isEnabled());
    // Queued before the click, because `Fakes` returns an empty path once the queue is empty.
    f.save_files = {QString::fromStdString((home.root / "copy.cfg").string())};
    QTest::mouseClick(list.popup()->column()->row("Label4"), Qt::LeftButton);
    // The copy has to equal the .cfg of row 0, the row under the pointer, and not that of row 4,
    // which was selected before.
    QCOMPARE(test::bytes_of(home.root / "copy.cfg"), test::bytes_of(fs::path(cmenu()) / "qvpA.cfg"));
    QTest::mouseRelease(list.list()->viewport(), Qt::RightButton, {}, at);
  }
};

}  // namespace

// Creates the `QApplication` before the test object and runs the private slots. The .moc include
// is needed because a `Q_OBJECT` class is defined in this .cpp.
QTEST_MAIN(ContextDialogsTest)
#include "context_dialogs_test.moc"
