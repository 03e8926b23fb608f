// The file list on the offscreen platform, in a temporary home: folders through the real folder
// dialog and by drops (same rows, left-out entries noted), the advanced filters, drops of files
// and folders, reordering, the clipboard, the background information and thumbnails, the popups
// and the wait dialog, and text lists.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/common/file_select_dialog.h"
#include "gui/logic/gui_paths.h"
#include "gui/main/file_info_tasks.h"
#include "gui/main/file_list.h"
#include "gui/main/file_list_model.h"
#include "gui/main/file_list_view.h"
#include "gui/main/list_popups.h"
#include "gui/main/tests/png_header.h"
#include "gui/main/wait_add_files.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/run_argv.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

// Writes exactly `bytes` bytes, because several tests compare sizes, and replaces the content of a
// file that is already there.
void touch(const fs::path& p, std::size_t bytes = 1) { std::ofstream(p, std::ios::binary) << std::string(bytes, 'x'); }

int run(const std::vector<std::string>& argv) { return pav::test::run_argv(argv); }

// Looks the tool up on PATH, so a test can skip or shrink when ImageMagick is not installed.
bool have(const char* tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); }

// Takes the place of the desktop's opener for file URLs. QDesktopServices calls the handler by
// slot name, so `open` must stay a slot that takes one QUrl.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  QStringList urls;
 public slots:
  void open(const QUrl& u) { urls << u.toLocalFile(); }
};

// Stands in for the file manager on the session bus.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QList<QStringList> calls;
 public slots:
  // D-Bus finds this slot by its name and argument types, a string list and then a string;
  // changing either stops the call from arriving. One entry is stored per call, so the test can
  // count calls as well as files.
  void ShowItems(const QStringList& uris, const QString&) { calls << uris; }
};

// Qt Test runs the private slots in the order they are declared, on one shared folder tree and one
// shared settings object. A setting changed in one test is still changed in the next, so a test
// that needs a certain value has to set it or rely on the order.
class FileListTest : public QObject {
  Q_OBJECT
  fs::path root, tree, media;
  TMainSettings settings{SettingsBuild::Gui};

  QStringList rows(TfFileList& list) {
    QStringList out;
    for (int i = 0; i < list.model().count(); ++i) out << list.model().item(i).path;
    return out;
  }
  QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
  // Runs the event loop by hand until neither the folder scan nor the information tasks are at
  // work, then once more for events posted at the very end. It gives false on timeout, so callers
  // wrap it in QVERIFY before they look at any row.
  static bool settle(TfFileList& list, int ms = 120000) {  // returns as soon as it is done
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (!list.scanning() && !list.info().busy()) {
        QCoreApplication::processEvents();
        return true;
      }
    }
    return false;
  }
  // Sends the enter event before the drop, as a real drag does, and requires it to be accepted.
  // Both go to the viewport, since that is the widget of an item view that receives drags.
  void drop(TfFileList& list, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QWidget* vp = list.view()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent ev(QPointF(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &ev);
  }

 private slots:
  void initTestCase() {
    char tmpl[] = "/tmp/pav_filelist_XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    root = tmpl;
    // The environment is changed before init_global_paths and before any list exists, so whatever
    // reads these variables from then on gets folders under the temporary root and not the user's
    // own.
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (root / "home/Pictures").c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    init_global_paths();
    settings.SetDefault();
    settings.preview_on_step1 = true;

    tree = root / "tree";
    fs::create_directories(tree / "sub");
    // The tree mixes names that must become rows with entries that must not: a line break, a byte
    // that is not valid UTF-8, a link back to its own parent and a fifo. The sizes matter too, as
    // the filter test needs big.bin to be the only large file.
    touch(tree / "b.png", 10);
    touch(tree / "A.jpg", 200);
    touch(tree / ".h.png", 10);
    touch(tree / "line\nbreak.png");
    touch(tree / "bad\xff.png");
    touch(tree / "sub" / "z.png");
    // The link leads from sub back to tree, so a scan that followed it would meet the same files
    // again.
    fs::create_symlink("..", tree / "sub" / "loop");
    QCOMPARE(::mkfifo((tree / "fifo.png").c_str(), 0600), 0);
    { std::ofstream(tree / "big.bin"); }
    fs::resize_file(tree / "big.bin", 3ull << 30);  // sparse: no disk is used

    media = root / "media";
    fs::create_directories(media);
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 60));
    QVERIFY(img.save(q(media / "a.png")));
    if (have("convert")) {
      // Without convert there is no b.tif, and the information test then works with five files
      // instead of six. PAV_REQUIRE_TOOLS=1 turns the missing tool into a failure.
      QCOMPARE(run({"convert", "-size", "64x48", "xc:#3366cc", "tiff:" + (media / "b.tif").string()}), 0);
    } else if (getenv("PAV_REQUIRE_TOOLS") && std::string(getenv("PAV_REQUIRE_TOOLS")) == "1") {
      QFAIL("ImageMagick convert is needed");
    }
    // Only a PDF header and end marker with no page in it, which is enough for the tests that
    // expect a badge and an icon.
    std::ofstream(media / "c.pdf") << "%PDF-1.4\n%%EOF\n";
    // Claims 100000 x 100000 pixels, which at 4 bytes each would need 40 GB once decoded. The
    // dimensions must therefore come from the header alone.
    gui::test::write_png_header(media / "huge.png", 100000, 100000);
    std::ofstream(media / "notes.txt") << "text";
    // Exactly midnight, local time.
    QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0));
    // Sets both access and modification time; the information test expects the date of this file
    // to be shown without a time of day.
    struct utimbuf t {midnight.toSecsSinceEpoch(), midnight.toSecsSinceEpoch()};
    QCOMPARE(::utime((media / "notes.txt").c_str(), &t), 0);
  }
  void cleanupTestCase() {
    std::error_code ec;
    // The error_code form does not throw, so a leftover that cannot be removed does not fail the
    // run.
    fs::remove_all(root, ec);
  }

  void folder_dialog_and_drop_give_the_same_rows() {
    TfFileList list(settings, nullptr);
    list.show();
    // The call returns while the dialog is still open, which lets the test find it by object name
    // and fill it in.
    list.add_folder();
    auto* dialog = list.window()->findChild<QFileDialog*>("FolderDialog");
    QVERIFY(dialog);
    dialog->setDirectory(q(tree));
    dialog->selectFile(q(tree));
    // accept() is protected in QFileDialog, so it is called through the meta-object.
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QVERIFY(settle(list));
    // The hidden file is included, and the subfolder's file follows the files of the tree itself.
    // The fifo and the link give no row, and they do not count as refused either.
    const QStringList want = {q(tree / ".h.png"), q(tree / "A.jpg"), q(tree / "b.png"), q(tree / "big.bin"),
                              q(tree / "sub/z.png")};
    QCOMPARE(rows(list), want);
    QCOMPARE(list.refused_total(), 2);  // the names with a line break and with a bad byte
    QVERIFY(list.findChild<QLabel*>("LabelNote")->isVisible());
    QVERIFY(list.findChild<QLabel*>("LabelNote")->text().startsWith("2 "));

    TfFileList dropped(settings, nullptr);
    drop(dropped, {QUrl::fromLocalFile(q(tree))});
    QVERIFY(settle(dropped));
    QCOMPARE(rows(dropped), want);
  }

  void advanced_filters_through_the_file_select_dialog() {
    TfFileSelect select(settings);
    TfFileList list(settings, nullptr);
    // The list gets a pointer to a dialog on the stack. The dialog is declared before the list, so
    // it outlives it.
    list.hooks.file_select_dialog = [&] { return &select; };
    settings.adv_folder = tree.string();
    settings.adv_sub_folders = true;
    settings.adv_ext = settings.adv_exclude_ext = settings.adv_mask = "";
    settings.size_more = true;
    // 2 with unit 3 means more than 2 GB. big.bin has 3 GB and passes, while the other files have
    // at most 200 bytes.
    settings.more_than = 2;
    settings.more_bytes = 3;  // Gb
    settings.size_less = false;
    list.advanced_select();
    QTRY_VERIFY(select.isVisible());
    auto* ok = select.findChild<QPushButton*>("Button2");
    QVERIFY(ok);
    ok->click();
    QVERIFY(select.ok1);
    QVERIFY(settle(list));
    QCOMPARE(rows(list), QStringList{q(tree / "big.bin")});
  }

  void drops_keep_their_order_and_items_move() {
    TfFileList list(settings, nullptr);
    // The web address is left out, and the folder is replaced by its contents at its own place
    // between the two files.
    drop(list, {QUrl::fromLocalFile(q(media / "c.pdf")), QUrl("http://example.com/x.png"),
                QUrl::fromLocalFile(q(tree / "sub")), QUrl::fromLocalFile(q(media / "a.png"))});
    QVERIFY(settle(list));
    QCOMPARE(rows(list), (QStringList{q(media / "c.pdf"), q(tree / "sub/z.png"), q(media / "a.png")}));
    list.add_paths({q(media / "notes.txt"), q(media / "huge.png"), q(tree / "b.png")});
    const QString moving = list.model().item(2).path;
    // The target is a position between rows, counted before the move. Row 2 goes in front of old
    // row 5, and since taking it out shifts the rows after it up by one, it ends at row 4.
    list.model().move_item(2, 5);
    QCOMPARE(list.model().item(4).path, moving);
    QVERIFY(list.model().selection().is_selected(4));
    // The id stays with the item when it moves, and the lookup from id to row has to follow.
    QCOMPARE(list.model().row_of(list.model().item(4).id), 4);
  }

  void paste_saves_a_new_tiff_each_time() {
    if (!have("compare")) {
      if (getenv("PAV_REQUIRE_TOOLS") && std::string(getenv("PAV_REQUIRE_TOOLS")) == "1") QFAIL("compare is needed");
      QSKIP("ImageMagick compare missing");
    }
    TfFileList list(settings, nullptr);
    QImage img(40, 30, QImage::Format_RGB32);
    // Red grows with x up to 39 * 6 = 234 and green with y up to 29 * 8 = 232. Nothing overflows
    // and no two pixels are alike, so a flipped or shifted image would not match.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) img.setPixel(x, y, qRgb(x * 6, y * 8, 100));
    QGuiApplication::clipboard()->setImage(img);
    list.paste();
    list.paste();
    QCOMPARE(list.model().count(), 2);
    const QString a = list.model().item(0).path, b = list.model().item(1).path;
    QVERIFY(a != b);
    QVERIFY(a.endsWith(".tif") && QFileInfo(a).fileName().startsWith("screenshot-"));
    const QString ref = q(root / "ref.png");
    QVERIFY(img.save(ref));
    // The AE metric counts the pixels that differ, and compare exits with 0 only when the images
    // match.
    for (const QString& f : {a, b})
      QCOMPARE(run({"compare", "-metric", "AE", f.toStdString(), ref.toStdString(), "null:"}), 0);
  }

  void information_and_thumbnails() {
    TfFileList list(settings, nullptr);
    // The texts come from the window's forms: only the GUI thread may ask for them.
    std::atomic<int> asked_elsewhere{0};
    // Gives a text for Label26 only. The other labels get an empty string, for which the hint is
    // expected to keep its built-in English text.
    list.hooks.text = [&](const QString& label) {
      if (QThread::currentThread() != qApp->thread()) ++asked_elsewhere;
      return label == "Label26" ? QString("Grösse:") : QString();
    };
    // The order fixes the row numbers used below. The optional TIFF goes last, so rows 0 to 4 are
    // the same with or without it.
    QStringList files = {q(media / "a.png"), q(media / "c.pdf"), q(tree / "big.bin"), q(media / "notes.txt"),
                         q(media / "huge.png")};
    if (fs::exists(media / "b.tif")) files << q(media / "b.tif");
    list.add_paths(files);
    QVERIFY(settle(list));
    const FileListModel& m = list.model();
    QCOMPARE(m.item(0).dimensions, QString("64 x 48"));
    // Hint lines are separated by \r, so having one on both sides checks a whole line.
    QVERIFY(m.item(0).hint.contains("\rDimentions: 64 x 48\r"));
    QVERIFY(!m.item(0).icon.isNull());
    QCOMPARE(m.item(1).badge, QString("PDF"));
    QVERIFY(!m.item(1).icon.isNull());
    QVERIFY(!m.item(1).hint.contains("Dimentions"));
    QCOMPARE(m.item(2).size, QString("3 GB"));
    QVERIFY(m.item(2).hint.contains("\rGrösse: 3 GB\r"));
    QVERIFY(!m.item(2).hint.contains("Dimentions"));
    QCOMPARE(asked_elsewhere.load(), 0);
    QCOMPARE(m.item(3).date, QLocale::system().toString(QDate(2024, 3, 5), QLocale::ShortFormat));
    QVERIFY(m.item(3).hint.endsWith("Date modified: " + m.item(3).date));
    QCOMPARE(m.item(4).dimensions, QString("100000 x 100000"));
    QVERIFY(m.item(4).icon.isNull());
    // The size is known but no thumbnail was made, and the item is not marked as done.
    QVERIFY(!m.item(4).icon_done);
    if (files.size() > 5) QCOMPARE(m.item(5).dimensions, QString("64 x 48"));
    // Each extension appears once, in the order first met: the second PNG adds nothing.
    QCOMPARE(QString::fromStdString(list.ext_list()), files.size() > 5 ? QString(";png;pdf;bin;txt;tif;")
                                                                       : QString(";png;pdf;bin;txt;"));
  }

  void thumbnails_off_then_show_preview_fills_them() {
    // With previews off the picture gets no icon, but the PDF still has one.
    settings.preview_on_step1 = false;
    TfFileList list(settings, nullptr);
    list.add_paths({q(media / "a.png"), q(media / "c.pdf")});
    QVERIFY(settle(list));
    QVERIFY(list.model().item(0).icon.isNull());
    QVERIFY(!list.model().item(1).icon.isNull());
    ItemPopup* popup = list.list_popup();
    QVERIFY(!popup->marked("Label5"));
    // Triggering the entry must change the shared setting and also fill in rows that are already
    // in the list. It leaves the setting on for the tests that follow.
    popup->trigger("Label5");  // "Show preview"
    QVERIFY(settings.preview_on_step1);
    QVERIFY(settle(list));
    QVERIFY(!list.model().item(0).icon.isNull());
  }

  void rows_deleted_while_tasks_run_keep_their_own_sizes() {
    const fs::path dir = root / "sizes";
    fs::create_directories(dir);
    QStringList files;
    for (int i = 0; i < 300; ++i) {
      // Sizes run from 100 to 399 bytes and no two are equal, so a result written to the wrong row
      // shows up. f7.dat, for example, has 107 bytes.
      touch(dir / ("f" + std::to_string(i) + ".dat"), 100 + i);
      files << q(dir / ("f" + std::to_string(i) + ".dat"));
    }
    TfFileList list(settings, nullptr);
    list.add_paths(files);
    for (int i = 0; i < 300; i += 3) list.model().selection().click(i, false, true);
    // Deletes before settle, while information tasks may still be under way, so their results have
    // to find rows whose numbers have changed.
    list.delete_selected(false);
    QVERIFY(settle(list));
    for (int i = 0; i < list.model().count(); ++i) {
      const FileItem& it = list.model().item(i);
      QCOMPARE(it.size, QString("%1 Bytes").arg(fs::file_size(it.path.toStdString())));
    }
  }

  void popups_and_keys() {
    TfFileList list(settings, nullptr);
    int step = 2;
    // The hook reads `step` by reference, so changing the variable later moves the list to another
    // step.
    list.hooks.current_step = [&] { return step; };
    list.add_paths({q(media / "a.png"), q(media / "c.pdf"), q(media / "notes.txt")});
    QVERIFY(settle(list));
    list.show();
    list.view()->setFocus();
    QTest::keyClick(list.view(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(list.model().selection().selected().empty());  // not in the editing step
    step = 1;
    QTest::keyClick(list.view(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list.model().selection().selected().size(), std::size_t(3));

    UrlSink sink;
    // The sink lives on the stack, so the handler is taken off again right after the one action
    // that needs it.
    QDesktopServices::setUrlHandler("file", &sink, "open");
    list.list_popup()->trigger("Label1");  // "Open..."
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(sink.urls, (QStringList{q(media / "a.png"), q(media / "c.pdf"), q(media / "notes.txt")}));

    list.list_popup()->trigger("Label4");  // "Remove all"
    QCOMPARE(list.model().count(), 0);
    QCOMPARE(QString::fromStdString(list.ext_list()), QString());
    QVERIFY(list.findChild<QLabel*>("Label21")->isVisible());

    bool show_tips = true, button = true;
    // Each popup is built anew from the current value and triggered once: true becomes false in
    // the first round, then false becomes true.
    for (bool expect : {false, true}) {
      ItemPopup* tips = make_tips_popup(show_tips, nullptr, [] { return true; }, [&](bool on) { button = on; }, &list);
      tips->trigger("Label1");
      QCOMPARE(show_tips, expect);
      QCOMPARE(button, expect);
      delete tips;
    }

    // "Details" twice is "Details" once.
    for (int i = 0; i < 2; ++i) list.details_popup()->trigger("Label1");
    QVERIFY(list.details());
    QVERIFY(settings.detail_mode);
    QVERIFY(list.findChild<QHeaderView*>("LayoutHeader")->isVisible());
    QVERIFY(list.details_popup()->marked("Label1"));
    // Leaves the details view again, which also covers the way back.
    list.details_popup()->trigger("Label2");
    QVERIFY(!list.details());
  }

  void show_in_folder_calls_the_file_manager_once_per_folder() {
    if (!getenv("DBUS_SESSION_BUS_ADDRESS") || !getenv("PAV_DBUS_TEST"))
      QSKIP("runs on a session bus of its own (gui_main.file_list_dbus)");
    FakeFileManager fm;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerService("org.freedesktop.FileManager1"));
    QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportAllSlots));
    TfFileList list(settings, nullptr);
    list.add_paths({q(media / "a.png"), q(tree / "b.png"), q(media / "c.pdf")});
    list.model().selection().select_all();
    list.list_popup()->trigger("Label2");  // "Show in folder..."
    // The calls arrive through the event loop, so the test waits for them. Three files in two
    // folders must give two calls.
    QTRY_COMPARE(fm.calls.size(), 2);
    // a.png and c.pdf share a call although b.png stands between them in the list. Groups come in
    // the order their folders first appear.
    QCOMPARE(fm.calls[0], (QStringList{QUrl::fromLocalFile(q(media / "a.png")).toString(),
                                       QUrl::fromLocalFile(q(media / "c.pdf")).toString()}));
    QCOMPARE(fm.calls[1], QStringList{QUrl::fromLocalFile(q(tree / "b.png")).toString()});
  }

  void wait_dialog_counts_and_stops() {
    TfWaitAddFiles w;
    QCOMPARE(w.count_text(1), QString("1 file was added..."));
    QCOMPARE(w.count_text(2), QString("2 files were added..."));

    const fs::path many = root / "many";
    fs::create_directories(many);
    for (int d = 0; d < 100; ++d) {
      fs::create_directories(many / std::to_string(d));
      // 100 folders with 100 empty files each make 10000 rows for a full scan.
      for (int i = 0; i < 100; ++i) std::ofstream(many / std::to_string(d) / ("f" + std::to_string(i) + ".jpg"));
    }
    TfFileList list(settings, nullptr);
    list.show();
    // The scan waits after its first batch until Stop is pressed, so the stop meets a running scan.
    std::atomic<bool> go{false};
    list.after_batch = [&go] {
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    struct Release {
      std::atomic<bool>& go;
      ~Release() { go = true; }  // a failed check never leaves the scan thread waiting
    } release{go};
    list.scan_folder_with_dialog(q(many), false);
    TfWaitAddFiles* wait = list.wait_dialog();
    QVERIFY(wait->isVisible());
    auto* stop = wait->findChild<QPushButton*>("Button1");
    QVERIFY(stop);
    // Stop as soon as the first rows are in.
    while (list.model().count() == 0 && list.scanning()) QCoreApplication::processEvents();
    // The hook holds the scan after its first batch, so it must still be running here; otherwise
    // the stop below would prove nothing.
    QVERIFY(list.scanning());
    // The click comes before `go` is set, so the stop request is already in place when the scan
    // thread moves on.
    stop->click();
    go = true;
    QVERIFY(!wait->isVisible());  // at once, before the scan has ended
    QVERIFY(settle(list));
    const int kept = list.model().count();
    QVERIFY(kept > 0);
    QVERIFY(kept < 10000);
    // Gives late rows time to turn up; the last check of this test then compares the count again.
    QTest::qWait(200);
    // What was added before the stop stays, in scan order.
    TfFileList full(settings, nullptr);
    // A second list without the hook scans everything, and its first `kept` rows must equal the
    // rows of the stopped list.
    drop(full, {QUrl::fromLocalFile(q(many))});
    QVERIFY(settle(full));
    QCOMPARE(full.model().count(), 10000);
    QCOMPARE(rows(list), rows(full).mid(0, kept));
    QCOMPARE(list.model().count(), kept);
  }

  void text_lists_round_trip() {
    TfFileList list(settings, nullptr);
    const QStringList paths = {q(media / "a.png"), q(media / "c.pdf")};
    list.add_paths(paths);
    const QString file = q(root / "list.txt");
    list.save_list_to(file);
    // The expected file is UTF-16LE with a byte order mark, and a CR LF follows every path, the
    // last one included.
    const std::string golden = std::string("\xff\xfe", 2) +
                               platform::utf8_to_utf16le(paths[0].toStdString() + "\r\n" + paths[1].toStdString() + "\r\n");
    QCOMPARE(platform::read_file_bytes(file.toStdString()), golden);
    TfFileList again(settings, nullptr);
    again.load_list_from(file);
    QCOMPARE(rows(again), paths);
    TfFileList empty(settings, nullptr);
    // Saving an empty list must leave the existing file as it was, so the same bytes are expected
    // again.
    empty.save_list_to(file);
    QCOMPARE(platform::read_file_bytes(file.toStdString()), golden);
  }

  void columns_agree_with_the_layout() {
    TfFileList list(settings, nullptr);
    list.resize(600, 500);
    list.show();
    QStringList files;
    for (int i = 0; i < 12; ++i) files << q(media / "a.png");
    list.add_paths(files);
    QVERIFY(settle(list));
    QCoreApplication::processEvents();
    FileListView* v = list.view();
    const int cols = v->columns();
    // Whole tiles that fit in the viewport's width, but at least one, so a very narrow window
    // still has a column.
    QCOMPARE(cols, std::max(1, v->viewport()->width() / kTileCell));
    // Checks the first two tiles, the tile at index `cols`, where a new line starts, and the last
    // one. The view's own cell arithmetic has to agree with where Qt really places them.
    for (int i : {0, 1, cols, 11})
      QCOMPARE(v->visualRect(list.model().index(i)).topLeft(), v->cell_rect(i).topLeft()) ;
  }
};

}  // namespace

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT classes are defined in a .cpp file.
QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
