// The watch-folder wizard and list on the offscreen platform: the pages and their order, the
// values handed to the list, the folder's .cfg, drops, edit mode, and the list file the list
// dialog saves (additions and edits at once, removals at "Save", nothing at "Cancel").
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QUrl>

#include "gui/automation/new_folder.h"
#include "gui/automation/row_list_view.h"
#include "gui/automation/tests/automation_fixture.h"
#include "gui/automation/watch_folders.h"
#include "gui/logic/item_files.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

// Every dialog under test shares the one host, and most share main_settings, while test::Fakes is
// made new in each test and supplies the answers a user would give, such as the chosen folder or
// format. The tests press real buttons or call the click handlers directly, then read back the
// widgets, the wizard's result and the files on disk.
class WatchDialogsTest : public QObject {
  Q_OBJECT
  test::Home home;
  test::FakeHost host;
  TMainSettings main_settings{SettingsBuild::Gui};
  fs::path in, other;

  // Widgets are found by object name, so these names are a contract with the dialogs. An unknown
  // name gives a null pointer, which the tests mostly use without a check.
  QPushButton* button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(name); }
  template <class W>
  W* child(QWidget& w, const char* name) {
    return w.findChild<W*>(name);
  }
  // The wizard's own .cfg lands here, and init() empties the folder between tests.
  std::string own() const { return gui_paths().user_wfolders_folder; }

  // Through all four pages with the folder `in`, PNG, and nothing else changed.
  void run_through(TfNewFolder& w, test::Fakes& f) {
    // new_ has to be set before show(), which loads the wizard for a new or an existing folder.
    // CheckBox3 stays checked, so the first AdvNext goes from page 1 straight to page 3. A failed
    // QCOMPARE in this helper returns only from the helper, and the calling test goes on.
    w.new_ = 1;
    w.show();
    f.folders = {QString::fromStdString(in.string())};
    button(w, "Button1")->click();
    button(w, "AdvNext")->click();
    QCOMPARE(w.page(), 3);
    button(w, "AdvNext")->click();
    QCOMPARE(w.page(), 4);
    // The fake hands out this format when Panel1 asks for one, so it must be in place before the
    // click.
    f.next_format = FormatChoice{"png", QColor(1, 2, 3)};
    button(w, "Panel1")->click();
    button(w, "AdvSave")->click();
    QCOMPARE(w.ok1, 1);
  }

 private slots:
  void initTestCase() {
    // The temporary home comes first, because the settings, the folders and the paths used by
    // init() are set up after it.
    home.make("pav_watch_dialogs");
    test::use_test_look();
    main_settings.SetDefault();
    // Set after SetDefault(), so the defaults cannot replace it.
    main_settings.wfolders_on = true;
    in = home.root / "In";
    other = home.root / "Other place";
    fs::create_directories(in);
    fs::create_directories(other);
  }
  void init() {
    std::error_code ec;
    // A test must not see .cfg or .act files left by the one before. The iterator is made without
    // an error code and throws if own() does not exist, so the folder itself stays and only its
    // entries go.
    for (const auto& e : fs::directory_iterator(own())) fs::remove_all(e.path(), ec);
    // Without the list file the list starts empty, which list_adds_edits_removes_and_cancels()
    // checks first.
    fs::remove(watch_list_file(), ec);
  }

  void new_folder_all_files_subfolder_png() {
    test::Fakes f;
    TfNewFolder w(&host, main_settings, f.services);
    w.new_ = 1;
    w.show();
    QCOMPARE(w.page(), 1);
    QCOMPARE(w.windowTitle(), QString(" Create new Watch Folder"));
    QVERIFY(!child<QCheckBox>(w, "CheckBox1")->isVisible());
    // Next stays inactive until a source folder is chosen; the click below proves that pressing it
    // anyway changes nothing.
    QVERIFY(!w.next_active());
    button(w, "AdvNext")->click();  // greyed: shakes, stays
    QCOMPARE(w.page(), 1);
    QCOMPARE(button(w, "AdvSave")->isVisible(), false);
    f.folders = {QString::fromStdString(in.string())};
    button(w, "Button1")->click();
    // Choosing the folder does several things at once: it activates Next, shows CheckBox1 and
    // fills in the log path inside that folder. The default output folder is checked along with
    // them.
    QVERIFY(w.next_active());
    QVERIFY(child<QCheckBox>(w, "CheckBox1")->isVisible());
    QCOMPARE(child<QLineEdit>(w, "Edit7")->text().toStdString(), (in / "WatchFolderLog.txt").string());
    QCOMPARE(child<QLineEdit>(w, "Edit3")->text().toStdString(), gui_paths().pictures_folder);
    // All files: straight to page 3 and back to page 1.
    button(w, "AdvNext")->click();
    QCOMPARE(w.page(), 3);
    QVERIFY(button(w, "AdvBack")->isVisible());
    QVERIFY(!button(w, "AdvCancel")->isVisible());
    button(w, "AdvBack")->click();
    QCOMPARE(w.page(), 1);
    QVERIFY(!button(w, "AdvBack")->isVisible());
    QVERIFY(button(w, "AdvCancel")->isVisible());
    // Masks: through page 2 both ways.
    child<QCheckBox>(w, "CheckBox3")->setChecked(false);
    button(w, "AdvNext")->click();
    QCOMPARE(w.page(), 2);
    // This mask is typed only to be lost: checking CheckBox3 again clears it, and the result
    // further down must hold no mask either.
    child<QLineEdit>(w, "Edit2")->setText(" *.jpg ");
    button(w, "AdvNext")->click();
    QCOMPARE(w.page(), 3);
    button(w, "AdvBack")->click();
    QCOMPARE(w.page(), 2);
    button(w, "AdvBack")->click();
    child<QCheckBox>(w, "CheckBox3")->setChecked(true);  // empties the masks again
    QCOMPARE(child<QLineEdit>(w, "Edit2")->text(), QString());
    button(w, "AdvNext")->click();
    // The defaults of page 3: RadioButton2 with the subfolder "Converted", which come back below
    // as "Subfolder: Converted" in s9.
    QVERIFY(child<QRadioButton>(w, "RadioButton2")->isChecked());
    QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QString("Converted"));
    button(w, "AdvNext")->click();
    QCOMPARE(w.page(), 4);
    QVERIFY(!button(w, "AdvNext")->isVisible());
    QVERIFY(button(w, "AdvSave")->isVisible());
    // The log path is hidden here because logging is off; edit_mode_uses_the_rows_own_files()
    // covers the opposite case.
    QVERIFY(!child<QLineEdit>(w, "Edit7")->isVisible());
    f.next_format = FormatChoice{"png", QColor(1, 2, 3)};
    button(w, "Panel1")->click();
    button(w, "AdvSave")->click();
    // The result fields go by position, as folder_from_wizard() reads them: s is the folder, s1
    // the .cfg, s2 the .act, s3 the subfolder switch, s4 to s6 the masks and exclusions, s7 and s8
    // the log path and its switch, s9 the output and s10 the description.
    const WatchResult& r = w.result;
    QCOMPARE(r.s, in.string());
    // No editing actions were loaded, so there is no .act path.
    QCOMPARE(r.s2, std::string());
    QCOMPARE(r.s3, std::string("1"));
    // Joined, so that one comparison proves all three empty.
    QCOMPARE(r.s4 + r.s5 + r.s6, std::string());
    QCOMPARE(r.s7, (in / "WatchFolderLog.txt").string());
    QCOMPARE(r.s8, std::string("0"));
    QCOMPARE(r.s9, std::string("Subfolder: Converted"));
    QCOMPARE(r.s10, std::string("Convert to PNG, no editing actions"));
    // The settings go to a file of the wizard's own, not one the user named. Its contents must
    // match the choices made on the pages: RadioButton2 is stored as Option1 = 1.
    QVERIFY(is_own_file(own(), r.s1));
    QCOMPARE(test::ini_value(r.s1, "Main", "Dest_ext"), std::string("png"));
    QCOMPARE(test::ini_value(r.s1, "Places", "Subfolder1"), std::string("Converted"));
    QCOMPARE(test::ini_value(r.s1, "Places", "Option1"), std::string("1"));
    // Hidden again and reset to its first page.
    QVERIFY(!w.isVisible());
    QCOMPARE(w.page(), 1);
  }

  // The form holds a fifth page (its own output-folder button), which no way through shows.
  void the_fifth_page_is_never_shown() {
    test::Fakes f;
    TfNewFolder w(&host, main_settings, f.services);
    QCOMPARE(w.findChild<QStackedWidget*>("TabControl1")->count(), 5);
    QPushButton* hidden = button(w, "Button7");
    QVERIFY(hidden);
    w.new_ = 1;
    w.show();
    f.folders = {QString::fromStdString(in.string())};
    button(w, "Button1")->click();
    // Unchecking it puts page 2 into the path, so that the walk meets every page that can be
    // reached.
    child<QCheckBox>(w, "CheckBox3")->setChecked(false);
    std::vector<int> seen{w.page()};
    for (int i = 0; i < 5; ++i) {
      // The handlers are called directly, so the steps go on past the last page, where the AdvNext
      // button is hidden.
      w.AdvNextClick();
      seen.push_back(w.page());
      QVERIFY(!hidden->isVisible());
    }
    for (int i = 0; i < 5; ++i) {
      w.AdvBackClick();
      seen.push_back(w.page());
      QVERIFY(!hidden->isVisible());
    }
    // The first entry is the starting page. Five steps forward give 2, 3, 4, 4, 4 and five back
    // give 3, 2, 1, 1, 1: both ends hold, and page 5 does not appear.
    QCOMPARE(seen, (std::vector<int>{1, 2, 3, 4, 4, 4, 3, 2, 1, 1, 1}));
  }

  void another_folder_resets_the_log_and_drops_take_folders_only() {
    test::Fakes f;
    TfNewFolder w(&host, main_settings, f.services);
    w.show();
    w.load_source_folder(QString::fromStdString(in.string()));
    // A log path changed by hand does not survive a change of source folder; the drop below sets
    // it to the new folder's default.
    child<QLineEdit>(w, "Edit7")->setText("/somewhere/else.txt");
    auto* drop = w.findChild<FolderDropArea*>("Rectangle1");
    QMimeData mime;
    // A web address beside a real folder does not spoil the drop: the folder is taken and the
    // address passed over.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(other.string())), QUrl("https://x/")});
    QDragEnterEvent enter(drop->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(drop, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(drop->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(drop, &dropped);
    QCOMPARE(w.source_folder, other.string());
    QCOMPARE(child<QLineEdit>(w, "Edit7")->text().toStdString(), (other / "WatchFolderLog.txt").string());
    QCOMPARE(drop->toolTip().toStdString(), other.string());
    // The file has to exist, so that the refusal below is due to its being a file and not to a
    // missing path.
    test::write_act(home.root / "file.act", {});
    // Three drops that are refused already on entering: an existing file, a folder that does not
    // exist and a web address.
    for (const QList<QUrl>& urls : {QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString((home.root / "file.act").string()))},
                                    QList<QUrl>{QUrl::fromLocalFile("/no/such/folder")}, QList<QUrl>{QUrl("https://x/")}}) {
      QMimeData m;
      m.setUrls(urls);
      QDragEnterEvent e(drop->rect().center(), Qt::CopyAction, &m, Qt::LeftButton, {});
      QApplication::sendEvent(drop, &e);
      QVERIFY(!e.isAccepted());
    }
    // A long path is shortened in the middle on the button, whole in the hint.
    const fs::path deep = home.root / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    w.load_source_folder(QString::fromStdString(deep.string()));
    const QString shown = button(w, "Button1")->text();
    QVERIFY(shown.contains("..."));
    // The limit is measured in pixels of the button's own font, not in characters, so it holds
    // whatever font the test look uses.
    QVERIFY(button(w, "Button1")->fontMetrics().horizontalAdvance(shown) <= 330);
    QVERIFY(shown.endsWith("eeee"));
    w.reject();
  }

  void edit_mode_uses_the_rows_own_files() {
    test::Fakes f;
    TfNewFolder w(&host, main_settings, f.services);
    // This first run only produces a real .cfg with PNG in it, which the edited row then points
    // to.
    run_through(w, f);
    const fs::path act = fs::path(own()) / "qvp_own.act";
    test::write_act(act, {});
    // The row differs from the wizard's defaults in mask, subfolders and log, so the checks below
    // cannot pass on values left over from the first run.
    WatchFolder row = folder_from_wizard(w, "edit");
    row.act = act.string();
    row.mask = "*.tif";
    row.read_subfolders = "0";
    row.write_log = "1";
    // Counted after both files of the row exist. Opening in edit mode must work on those files and
    // create no others, so the count is compared again after show().
    const auto files_before = std::distance(fs::directory_iterator(own()), fs::directory_iterator());
    w.new_ = 0;
    // row and new_ are read when the wizard is shown, so both are set before show().
    w.row = row;
    w.show();
    QCOMPARE(w.windowTitle(), QString(" Edit Watch Folder"));
    QCOMPARE(w.act_file, act.string());
    QCOMPARE(w.cfg_file, row.cfg);
    QCOMPARE(std::distance(fs::directory_iterator(own()), fs::directory_iterator()), files_before);
    QCOMPARE(child<QLabel>(w, "Label7")->text(), QString("0 image editing actions loaded"));
    QCOMPARE(button(w, "Panel1")->text(), QString("PNG"));
    QVERIFY(!child<QCheckBox>(w, "CheckBox1")->isChecked());
    // CheckBox3 follows from the mask: a row with "*.tif" does not take all files, and AdvNext
    // therefore stops at page 2.
    QVERIFY(!child<QCheckBox>(w, "CheckBox3")->isChecked());
    QCOMPARE(child<QLineEdit>(w, "Edit2")->text(), QString("*.tif"));
    button(w, "AdvNext")->click();
    QCOMPARE(w.page(), 2);
    button(w, "AdvNext")->click();
    child<QRadioButton>(w, "RadioButton1")->setChecked(true);
    button(w, "AdvNext")->click();
    QVERIFY(child<QLineEdit>(w, "Edit7")->isVisible());
    button(w, "AdvSave")->click();
    // The row keeps its .act path although the file holds no actions, unlike a new folder, whose
    // s2 is empty.
    QCOMPARE(w.result.s2, act.string());
    QCOMPARE(w.result.s4, std::string("*.tif"));
    QCOMPARE(w.result.s8, std::string("1"));
    QCOMPARE(w.result.s9, std::string("Same folder"));
    QCOMPARE(w.result.s10, std::string("Convert to PNG, no editing actions"));
  }

  void current_settings_bring_the_destination_and_leave_the_main_settings() {
    const fs::path before = home.root / "before.cfg", after = home.root / "after.cfg";
    // A copy, so that the changed format and save place do not reach the tests that use
    // main_settings.
    TMainSettings current = main_settings;
    current.dest_ext = "webp";
    current.save_places = {TSavePlace{"local", other.string(), "Out", 2, 0}};
    // The settings are written out before and after the wizard's work. Equal bytes at the end
    // prove that loading them for the folder changed nothing in `current`.
    current.write_ini_settings(before.string(), kIniUserFile);
    test::Fakes f;
    // Two actions: the .act file must hold these lines unchanged, and the description must count
    // them as "2 editing actions".
    f.tabs = {"Resize(1;2)", "Blur(2)"};
    TfNewFolder w(&host, current, f.services);
    w.show();
    w.load_source_folder(QString::fromStdString(in.string()));
    button(w, "Button5")->click();
    // The fake records the question, and the checks after it show the settings were then loaded.
    QCOMPARE(f.questions, QStringList{"Current config and editing settings will be loaded for the folder."});
    QCOMPARE(button(w, "Panel1")->text(), QString("WebP"));
    QVERIFY(child<QRadioButton>(w, "RadioButton3")->isChecked());
    QCOMPARE(child<QLineEdit>(w, "Edit3")->text().toStdString(), other.string());
    QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QString("Out"));
    QCOMPARE(platform::read_text_file(w.act_file).lines, f.tabs);
    w.AdvNextClick();
    w.AdvNextClick();
    w.AdvSaveClick();
    QCOMPARE(w.result.s9, other.string());
    QCOMPARE(w.result.s10, std::string("Convert to WebP, 2 editing actions"));
    current.write_ini_settings(after.string(), kIniUserFile);
    QCOMPARE(test::bytes_of(after), test::bytes_of(before));
  }

  void list_adds_edits_removes_and_cancels() {
    test::Fakes f;
    TfNewFolder w(&host, main_settings, f.services);
    // The list keeps a pointer to the wizard. Locals are destroyed in reverse order, so declaring
    // the wizard first lets it outlive the list.
    TfWatchFolders list(&host, main_settings, f.services, &w);
    QCOMPARE(list.read_ini(watch_list_file().string()), 1);
    list.show();
    QVERIFY(!button(list, "bDel")->isEnabled());
    // Set up before the click on bAdd, because that click runs the wizard's exec() and returns
    // only when the wizard has closed.
    test::when_modal([&](QWidget*) {
      f.folders = {QString::fromStdString(in.string())};
      button(w, "Button1")->click();
      button(w, "AdvNext")->click();
      button(w, "AdvNext")->click();
      button(w, "AdvSave")->click();
    });
    button(list, "bAdd")->click();
    auto saved = read_watch_list(watch_list_file());
    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(saved[0].path, in.string());
    // No format was chosen this time, so the description names the default, JPG.
    QCOMPARE(saved[0].description, std::string("Convert to JPG, no editing actions"));
    // 11 is the key under which refresh() stores the row's state.
    QCOMPARE(list.list()->text_of(0, 11), QString("new"));
    QCOMPARE(list.list()->rows_model()->index(0, 0).data(Qt::ToolTipRole).toString().toStdString(),
             in.string() + "\nSubfolder: Converted\nConvert to JPG, no editing actions");
    const std::string cfg = saved[0].cfg;
    // Removed and cancelled: entry and file stay.
    const std::string bytes = test::bytes_of(watch_list_file());
    button(list, "bDel")->click();
    button(list, "AdvCancel")->click();
    QCOMPARE(test::bytes_of(watch_list_file()), bytes);
    QVERIFY(fs::exists(cfg));
    // Edited: saved at once with state "edit".
    list.read_ini(watch_list_file().string());
    test::when_modal([&](QWidget*) {
      QCOMPARE(w.source_folder, in.string());
      child<QLineEdit>(w, "Edit5")->setText("tmp");
      // With CheckBox3 unchecked page 2 is on the way, hence three steps to page 4 instead of two.
      // Edit5 is filled again afterwards, so its value counts whatever the change of the checkbox
      // does to it.
      child<QCheckBox>(w, "CheckBox3")->setChecked(false);
      child<QLineEdit>(w, "Edit5")->setText("tmp");
      w.AdvNextClick();
      w.AdvNextClick();
      w.AdvNextClick();
      w.AdvSaveClick();
    });
    button(list, "bEdit")->click();
    saved = read_watch_list(watch_list_file());
    QCOMPARE(saved[0].ex_subfolders, std::string("tmp"));
    QCOMPARE(list.rows().rows[0].state, std::string("edit"));
    // Removed and saved: the list is empty and our files are gone.
    button(list, "bDel")->click();
    button(list, "AdvOk")->click();
    QVERIFY(read_watch_list(watch_list_file()).empty());
    // Saving a removal also deletes the .cfg that the wizard made for the row.
    QVERIFY(!fs::exists(cfg));
    QCOMPARE(test::ini_value(watch_list_file(), "main", "count"), std::string("0"));
  }

  void switch_writes_the_list_file() {
    test::Fakes f;
    // The switch needs no wizard; with a null one add_new() and edit_selected() return at once.
    TfWatchFolders list(&host, main_settings, f.services, nullptr);
    list.set_on(0);
    QVERIFY(!main_settings.wfolders_on);
    // init() removed the list file, so this value was written during set_on(), although the list
    // has no rows.
    QCOMPARE(test::ini_value(watch_list_file(), "main", "on"), std::string("0"));
    // Switching on again also leaves the shared main_settings as initTestCase() set them.
    list.set_on(1);
    QCOMPARE(test::ini_value(watch_list_file(), "main", "on"), std::string("1"));
  }
};

}  // namespace

// The private slots run as tests, except initTestCase(), which Qt Test calls once at the start,
// and init(), which it calls before each test. The .moc include is needed because the Q_OBJECT
// class is declared in a .cpp.
QTEST_MAIN(WatchDialogsTest)
#include "watch_dialogs_test.moc"
