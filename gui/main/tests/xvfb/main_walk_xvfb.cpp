// The main window as a user walks it on a real X server, at the scale QT_SCALE_FACTOR gives:
// maximised, the "Save to" and PDF settings panels open inside the screen's work area and their
// Apply takes a click; a click on the third file previews that file, and Previous and Next walk
// the list; Escape on the format-settings panel gives the keyboard back to the list, so Ctrl+A
// selects every file; a long translated "Save as" keeps some of its text when the tips button
// shows and hides; watching switched OFF and ON from the menu removes and writes the autostart
// entry (a valid desktop entry) and starts pavwatch8, which converts a picture copied into the
// watched folder. Writes what the screen shows to build/screenshots.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QEnterEvent>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/actions/tests/test_dialogs.h"
#include "gui/automation/menu_rows.h"
#include "gui/logic/image_library.h"
#include "gui/logic/watch_list.h"
#include "gui/logic/watch_service_start.h"
#include "gui/main/action_tabs.h"
#include "gui/main/file_list.h"
#include "gui/main/file_list_model.h"
#include "gui/main/file_list_view.h"
#include "gui/main/main_panels.h"
#include "gui/main/main_window.h"
#include "gui/main/output_bar.h"
#include "gui/main/popup_main.h"
#include "gui/main/preview_pane.h"
#include "gui/main/steps_bar.h"
#include "gui/main/tips_bubble.h"
#include "gui/common/lang_strings.h"
#include "gui/main/tests/preview_settle.h"
#include "gui/main/tests/xvfb/temp_home.h"
#include "gui/settings/tests/xvfb/settings_shot_checks.h"
#include "tests/support/engine_job.h"
#include "tests/support/run_argv.h"

using namespace pav;
using namespace pav::gui;
using namespace pav::gui::shot_checks;
namespace fs = std::filesystem;

namespace {

double scale = 1;

// Every corner of a window inside the screen's work area.
void expect_on_screen(QWidget* panel, const char* what) {
  const QRect work = panel->screen()->availableGeometry();
  const QRect g = panel->frameGeometry();
  for (QPoint corner : {g.topLeft(), g.topRight(), g.bottomLeft(), g.bottomRight()})
    if (!work.contains(corner))
      fail(QString("%1: corner %2,%3 outside the work area %4,%5 %6x%7")
               .arg(what).arg(corner.x()).arg(corner.y()).arg(work.x()).arg(work.y()).arg(work.width()).arg(work.height()));
}

// A click where the button is on the screen, through its window as the X server delivers it;
// true when it is the button that the screen shows there.
bool click_on_screen(QAbstractButton* b) {
  const QPoint global = b->mapToGlobal(b->rect().center());
  if (!b->screen()->availableGeometry().contains(global) || QApplication::widgetAt(global) != b) return false;
  QWindow* w = b->window()->windowHandle();
  QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFromGlobal(global));
  return true;
}

template <class F>
bool wait_for(F done, int ms = 10000) {
  return QTest::qWaitFor(done, ms);
}

QString picture(const QString& dir, int i, QColor c) {
  const QString file = dir + QString("/photo%1.png").arg(i + 1);
  QImage img(320, 240, QImage::Format_RGB32);
  img.fill(c);
  img.save(file);
  return file;
}

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

void maximised_panels(TfMain& w) {
  MainPanels& panels = w.panels();
  w.PanelMaxClick();
  // No window manager here to carry the maximise out: give the window the work area as one would.
  QScreen* screen = w.screen();
  if (w.geometry() != screen->availableGeometry()) w.setGeometry(screen->availableGeometry());
  QTest::qWait(300);

  // A panel of the bar shown, on the screen, and its Apply clicked where the screen shows it.
  auto apply_on_screen = [&](int code, const char* what, const char* shot) -> QWidget* {
    QWidget* p = panels.panel(code);
    if (!p || !QTest::qWaitForWindowExposed(p)) return fail(QString("no %1").arg(what)), nullptr;
    QTest::qWait(200);
    save_region(screen, screen->geometry(), shot, scale);
    expect_on_screen(p, what);
    check_layout(p);
    if (!click_on_screen(p->findChild<QPushButton*>("Button1"))) fail(QString("the %1's Apply is not on the screen").arg(what));
    if (!wait_for([&] { return !p->isVisible(); })) fail(QString("Apply on the %1 did not close it").arg(what));
    return p;
  };

  // "Save to" over the folder button at the screen's bottom.
  w.MainSettings.save_places.clear();
  panels.Panel4Click();
  const int save_to_top = panels.panel(kSaveToPanel) ? panels.panel(kSaveToPanel)->geometry().bottom() : 0;
  apply_on_screen(kSaveToPanel, "Save-to panel", "walk_maximised_save_to");
  if (save_to_top >= panels.bar()->folder_button()->mapToGlobal(QPoint(0, 0)).y())
    fail("the Save-to panel is not above its button");
  if (w.MainSettings.save_places.size() != 1) fail("Apply on the Save-to panel stored no destination");
  QTest::qWait(300);  // past the reopening guard of the bar's panels

  // PDF's format settings, the largest page.
  w.MainSettings.dest_ext = "pdf";
  panels.read_from_settings();
  panels.Rectangle68Click();
  apply_on_screen(kFormatSettingsPanel, "PDF settings panel", "walk_maximised_pdf_settings");
  w.MainSettings.dest_ext = "jpg";
  panels.read_from_settings();
  w.PanelMaxClick();
  w.setGeometry(40, 40, 1000, 680);
  QTest::qWait(300);
}

void preview_walk(TfMain& w, const QStringList& files, const QList<QColor>& colours) {
  MainPanels& panels = w.panels();
  FileListView* list = w.file_list()->view();
  // A click on the third file, where the screen shows it.
  const QRect cell = list->visualRect(w.file_list()->model().index(2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  if (w.file_list()->current_row() != 2) fail("the click did not make the third file current");
  StepTab* step2 = panels.step_panel()->tab(2);
  QTest::mouseClick(step2, Qt::LeftButton, {}, step2->rect().center());
  if (panels.current_step() != 2) return fail("step 2 did not open");
  PreviewPane* pane = w.preview();
  if (!pane->CheckBox1->isChecked()) pane->CheckBox1->setChecked(true);
  auto previewed = [&](int i, const char* name) {
    if (!gui::test::settle(pane->scheduler(), 60000) || pane->ImageViewer1->bitmap().isNull())
      return fail(QString("%1: the preview never came").arg(name));
    if (!pane->previews(files[i])) fail(QString("%1: the preview shows another file than %2").arg(name, files[i]));
    const QImage& b = pane->ImageViewer1->bitmap();
    if (!near(b.pixel(b.width() / 2, b.height() / 2), colours[i].rgb())) fail(QString("%1: not the file's colour").arg(name));
    const bool prev = pane->Prev11->isEnabled(), next = pane->Next11->isEnabled();
    if (prev != (i > 0) || next != (i < files.size() - 1))
      fail(QString("%1: Previous %2, Next %3 enabled").arg(name).arg(prev).arg(next));
  };
  previewed(2, "third file clicked");
  save_region(w.screen(), w.frameGeometry(), "walk_preview_third", scale);
  QTest::mouseClick(pane->Next11, Qt::LeftButton);
  previewed(3, "Next");
  QTest::mouseClick(pane->Prev11, Qt::LeftButton);
  QTest::mouseClick(pane->Prev11, Qt::LeftButton);
  previewed(1, "Previous twice");
  save_region(w.screen(), w.frameGeometry(), "walk_preview_second", scale);
  QTest::mouseClick(pane->Prev11, Qt::LeftButton);
  previewed(0, "Previous to the first");
  QTest::mouseClick(panels.step_panel()->tab(1), Qt::LeftButton);
  QTest::qWait(300);
}

void escape_then_select_all(TfMain& w) {
  MainPanels& panels = w.panels();
  FileListView* list = w.file_list()->view();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(w.file_list()->model().index(0)).center());
  QTest::mouseClick(panels.bar()->format_settings(), Qt::LeftButton);
  QWidget* jpg = panels.panel(kFormatSettingsPanel);
  if (!jpg || !QTest::qWaitForWindowExposed(jpg)) return fail("no JPG settings panel");
  jpg->activateWindow();
  if (!QTest::qWaitForWindowActive(jpg)) return fail("the JPG settings panel never had the keyboard");
  save_region(w.screen(), w.frameGeometry().united(jpg->frameGeometry()), "walk_jpg_settings", scale);
  QTest::keyClick(jpg->windowHandle(), Qt::Key_Escape);
  if (!wait_for([&] { return !jpg->isVisible(); })) return fail("Escape left the format-settings panel open");
  if (!wait_for([&] { return QApplication::focusWidget() == list; }))
    fail(QString("the keyboard went to %1, not the list")
             .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString("nothing")));
  QTest::keyClick(QApplication::focusWindow(), Qt::Key_A, Qt::ControlModifier);
  const auto& sel = w.file_list()->model().selection();
  if (static_cast<int>(sel.selected().size()) != sel.count()) fail("Ctrl+A after Escape did not select every file");
  list->viewport()->repaint();
  save_region(w.screen(), w.frameGeometry(), "walk_all_selected", scale);
}

void long_save_as(TfMain& w, const QString& languages) {
  // A language whose "Save as" is long, at the window's smallest width.
  const QString text = QString::fromUtf8("[fMain]\r\nLabel1.Text=Konvertierte Dateien speichern als\r\nLabel20.Text=in den Ordner\r\n");
  QFile f(languages + "/Deutsch.lng");
  f.open(QIODevice::WriteOnly);
  f.write("\xFF\xFE");
  f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  f.close();
  w.MainSettings.lang_file = "Deutsch";
  w.apply_language();
  w.setGeometry(40, 40, 750, 550);
  QTest::qWait(300);
  OutputBar* bar = w.panels().bar();
  QLabel* save_as = bar->save_as();
  auto shown = [&](const char* when) {
    QTest::qWait(200);
    if (save_as->text().isEmpty() || save_as->width() < save_as->fontMetrics().horizontalAdvance(save_as->text()) ||
        save_as->width() == 0)
      fail(QString("%1: \"Save as\" shows \"%2\" in %3 px").arg(when, save_as->text()).arg(save_as->width()));
    if (!save_as->text().startsWith("K")) fail(QString("%1: \"Save as\" reads \"%2\"").arg(when, save_as->text()));
    if (!save_as->isVisible() || !bar->rect().contains(QRect(save_as->mapTo(bar, QPoint(0, 0)), save_as->size())))
      fail(QString("%1: \"Save as\" is not in the bar").arg(when));
  };
  shown("translated");
  w.MainSettings.delete_after_conversion = true;  // a tip, so the tips button shows
  w.panels().update_tips();
  if (!bar->tips_button()->isVisible()) return fail("no tips button");
  w.resize(751, 550);  // laid out anew with the button there
  shown("tips button shown");
  save_region(w.screen(), w.frameGeometry(), "walk_long_save_as_tips", scale);
  check_layout(bar);
  // The tip reads as one sentence, wrapped only between words, inside its bubble.
  QEnterEvent enter(QPointF(2, 2), bar->tips_button()->mapToGlobal(QPointF(2, 2)), bar->tips_button()->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(bar->tips_button(), &enter);
  TipsBubble* bubble = w.panels().tips_bubble();
  if (!wait_for([&] { return bubble->isVisible(); })) return fail("no tips bubble");
  QTest::qWait(200);
  save_region(w.screen(), w.frameGeometry(), "walk_tips_bubble", scale);
  TipPanel* tip = bubble->current();
  const QString sentence = "The original files will be deleted, because the Delete files after conversion option is "
                           "enabled. This can be configured in the Saving settings - File options.";
  if (!tip || tip->plain_text() != sentence) fail("the tip reads \"" + (tip ? tip->plain_text() : QString()) + "\"");
  check_layout(bubble);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(bar->tips_button(), &leave);
  bubble->hide();
  w.MainSettings.delete_after_conversion = false;
  w.panels().update_tips();
  if (bar->tips_button()->isVisible()) fail("the tips button stays");
  shown("tips button hidden");
}

// The service of the user's list runs: it holds the list's lock.
bool service_holds_lock() {
  const std::string lock = watch_list_file().string() + ".lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// The service's inotify watches are in place: the list's folder and the watched one.
bool service_watching() {
  const fs::path service = fs::path(PAV_BIN_DIR) / "pavwatch8";
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    std::ifstream cmd(proc.path() / "cmdline");
    std::string argv0;
    if (!std::getline(cmd, argv0, '\0') || argv0 != service.string()) continue;
    int watches = 0;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fdinfo", ec)) {
      std::ifstream info(fd.path());
      for (std::string line; std::getline(info, line);) watches += line.rfind("inotify wd:", 0) == 0;
    }
    if (watches >= 2) return true;
  }
  return false;
}

// The text watermark's form in its tab at the window's smallest size: every field, the colour
// field at the font row's end included, inside the form.
void text_watermark_fits(TfMain& w) {
  w.setGeometry(40, 40, 750, 550);
  w.panels().show_step(2);
  if (!w.TabControl1->AddAction("text_watermark2")) return fail("no text watermark tab");
  QTest::qWait(300);
  QWidget* form = w.TabControl1->currentWidget();
  save_region(w.screen(), w.frameGeometry(), "walk_text_watermark", scale);
  const QRect visible(w.TabControl1->mapToGlobal(QPoint(0, 0)), w.TabControl1->size());
  for (QWidget* c : form->findChildren<QWidget*>())
    if (c->isVisibleTo(form) && !visible.contains(QRect(c->mapToGlobal(QPoint(0, 0)), c->size())))
      fail(QString("text watermark: %1 cut at the tabs' edge").arg(c->objectName()));
  w.panels().show_step(1);
}

void watch_from_menu(TfMain& w, const QString& source) {
  // A watched folder whose results go to its subfolder "Converted".
  const fs::path folder = fs::path(QDir::homePath().toStdString()) / "watched";
  fs::create_directories(folder);
  TMainSettings s = pav::test::local_job("png", "");
  s.save_places = {{"local", "", "Converted", 1, 0}};
  WatchFolder def;
  def.path = folder.string();
  def.cfg = (fs::path(QDir::homePath().toStdString()) / "watched.cfg").string();
  pav::test::write_job_settings(s, def.cfg);
  write_watch_list(watch_list_file(), {def}, true);
  const fs::path entry = user_config_folder() / "autostart" / kWatchAutostartName;
  auto choose = [&](const char* row, const char* shot) {
    w.findChild<QToolButton*>("PanelMenu")->click();
    TfPopupMain* menu = w.popup_main();
    menu->menu_ind = 1;
    menu->open_submenu();
    if (!QTest::qWaitForWindowExposed(menu)) return fail("no main menu");
    QTest::qWait(200);
    save_region(w.screen(), w.frameGeometry().united(menu->frameGeometry()), shot, scale);
    MenuRow* r = menu->submenu(1)->row(row);
    QTest::mouseClick(r, Qt::LeftButton, {}, r->rect().center());
  };
  choose("WatchOff", "walk_watch_menu");
  if (w.MainSettings.wfolders_on) fail("OFF left watching on");
  if (fs::exists(entry)) fail("OFF left the autostart entry");
  // The running service reads "on = 0" and ends.
  if (!wait_for([] { return !service_holds_lock(); }, 30000)) fail("the service kept running after OFF");
  choose("WatchOn", "walk_watch_menu_off");
  if (!fs::exists(entry)) return fail("ON wrote no autostart entry");
  if (pav::test::run_argv({"desktop-file-validate", entry.string()}) != 0) fail("desktop-file-validate refuses the entry");
  if (!wait_for(service_watching, 30000)) return fail("ON started no service that watches");
  fs::copy_file(source.toStdString(), folder / "copied.png");
  const fs::path out = folder / "Converted" / "copied.png";
  if (!wait_for([&] { return QImage(QString::fromStdString(out.string())).size() == QSize(320, 240); }, 60000))
    return fail("the copied picture was not converted");
  const QImage got(QString::fromStdString(out.string()));
  if (!near(got.pixel(160, 120), QImage(source).pixel(160, 120))) fail("the converted picture is not the copied one");
  choose("WatchOff", "walk_watch_menu_on");
  if (fs::exists(entry)) fail("OFF left the autostart entry");
  if (!wait_for([] { return !service_holds_lock(); }, 30000)) fail("the service kept running after OFF");
}

}  // namespace

int main(int argc, char** argv) {
  const gui::test::TempHome home("walk");
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
  if (!image_library().load(std::string(PAV_BIN_DIR) + "/libpavimagelib.so")) return fail("no image library"), 1;
  gui::test::register_test_dialogs();
  const QString dir = QDir::homePath() + "/pictures", languages = QDir::homePath() + "/Languages";
  QDir().mkpath(dir);
  QDir().mkpath(languages);
  const QList<QColor> colours = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(30, 60, 200), QColor(230, 200, 30),
                                 QColor(140, 40, 160)};
  QStringList files;
  for (int i = 0; i < colours.size(); ++i) files << picture(dir, i, colours[i]);
  {
    TfMain::Options options;
    options.languages_folder = languages.toStdString();
    options.program_folder = PAV_BIN_DIR;  // pavwatch8 and pavengine8 of this build
    TfMain w(options);
    QSignalSpy ready(&w, &TfMain::ready);
    w.show();
    if (!ready.wait(5000) || !QTest::qWaitForWindowExposed(&w)) return fail("main window never ready"), 1;
    w.setGeometry(40, 40, 1000, 680);
    w.file_list()->add_paths(files);
    if (!wait_for([&] { return w.file_list()->model().count() == files.size(); })) return fail("files never listed"), 1;
    QTest::qWait(300);
    maximised_panels(w);
    preview_walk(w, files, colours);
    escape_then_select_all(w);
    long_save_as(w, languages);
    text_watermark_fits(w);
    watch_from_menu(w, files[2]);
    w.close();
  }
  return rc;
}
