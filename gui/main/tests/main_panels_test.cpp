// The steps, the output bar and its panels on the offscreen platform: step switching, the shake,
// the format picker (main and modal use), the confirm dialog, Escape and the closer, the tips
// bubble and its links. Panels of other windows are stand-ins that record what they are asked.
#include <QPropertyAnimation>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/common/format_panel.h"
#include "gui/common/lang_strings.h"
#include "gui/common/warning_dialog.h"
#include "gui/main/main_panels.h"
#include "gui/main/output_bar.h"
#include "gui/main/steps_bar.h"
#include "gui/main/tips_bubble.h"
#include "settings/main_settings.h"

using namespace pav;
using namespace pav::gui;
using namespace std::chrono_literals;

namespace {

// Drives a real MainPanels inside a bare window, with Host and Provider in the places of the main
// window and of the panels other windows own. Host passes calls straight back to the MainPanels
// under test, while Provider notes requests as strings and hands out plain tool widgets. QtTest
// runs init() and cleanup() around each test, so each gets fresh objects. The 200 ms reopening
// guard reads the now field, moved with later(), whereas the closer, the tips timer and the shake
// run on Qt's real time and are awaited with the QTRY macros.
struct Host : GuiHost {
  // Dereferenced without a check by the forwarding calls below, so init() sets it as soon as the
  // MainPanels exists. The constructors that take the host run before that and must not reach
  // those calls.
  MainPanels* panels = nullptr;
  // The window's rectangle on the screen, copied by init() only after the window is exposed. It
  // does not follow later moves or resizes.
  QRect main;
  void show_saving_settings(int page) override { panels->show_saving_settings(page); }
  void show_loading_settings(int page) override { panels->show_loading_settings(page); }
  void stop_tip_timer() override { panels->stop_tip_timer(); }
  QRect main_geometry() const override { return main; }
  // Same size as the main rectangle but at the origin, because it is given in the window's own
  // coordinates.
  QRect background_panel_geometry() const override { return {0, 0, main.width(), main.height()}; }
  // Popups handed over here reach the real closer, so a test that waits for a QPointer to turn
  // null watches actual freeing.
  void free_later(QWidget* popup, int code) override { panels->closer().close_later(popup, code); }
};

struct Provider : PanelProvider {
  // Requests in the order they came, compared literally by the tests, so a change to a string
  // built below changes the expected values too.
  std::vector<std::string> asked;
  // Shared by saving_panel() and loading_panel(), and each call overwrites it. A test has to check
  // it before it opens the other panel.
  std::vector<int> categories;
  // QPointers, because the closer may delete a panel long before the test ends. Such an entry is
  // null by then and cleanup() can delete it without harm.
  std::vector<QPointer<QWidget>> made;
  // The widget has no parent, so it lives until the closer or cleanup() deletes it. The fixed size
  // gives the placing code real numbers to work with.
  QWidget* make(const std::string& what) {
    asked.push_back(what);
    auto* w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    w->resize(200, 120);
    made.emplace_back(w);
    return w;
  }
  // The subfolder becomes part of the record, so a test sees which destination was passed: the
  // default settings give "save_to Converted".
  QWidget* save_to_panel(const Destination& d, int) override { return make("save_to " + d.subfolder); }
  // Page and size are recorded together: page 18 at 245 by 175 becomes "format 18 245x175".
  QWidget* format_settings_panel(int page, int w, int h) override {
    return make("format " + std::to_string(page) + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  QWidget* saving_panel(const std::vector<int>& c) override {
    categories = c;
    return make("saving");
  }
  QWidget* loading_panel(const std::vector<int>& c) override {
    categories = c;
    return make("loading");
  }
  void show_saving_settings(int page) override { asked.push_back("saving dialog " + std::to_string(page)); }
  void show_loading_settings(int page) override { asked.push_back("loading dialog " + std::to_string(page)); }
  void panel_back(QWidget*) override { asked.push_back("back"); }
};

class MainPanelsTest : public QObject {
  Q_OBJECT
  MainPanels::Clock::time_point now = MainPanels::Clock::time_point{} + 100s;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<TMainSettings> settings;
  std::unique_ptr<TfLangStrings> store;
  Host host;
  Provider provider;
  MainPanels* panels = nullptr;

  // Moves the injected clock only. Qt's timers do not notice, so nothing is closed or freed by
  // calling this.
  void later(std::chrono::milliseconds d) { now += d; }

 private slots:
  // The order matters: MainPanels is given the settings, the window and the host, so these exist
  // first, and provider and lang_strings are set before read_from_settings() can need them.
  // Assigning a new Provider drops the records of the previous test.
  void init() {
    settings = std::make_unique<TMainSettings>(SettingsBuild::Gui);
    settings->SetDefault();
    window = std::make_unique<QWidget>();
    window->resize(750, 550);
    auto* column = new QVBoxLayout(window.get());
    auto* content = new QWidget(window.get());
    column->addWidget(content);
    store = std::make_unique<TfLangStrings>(&host);
    panels = new MainPanels(window.get(), content, *settings, &host, [this] { return now; });
    provider = Provider{};
    panels->provider = &provider;
    panels->lang_strings = [this] { return store.get(); };
    host.panels = panels;
    panels->read_from_settings();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    host.main = window->geometry();
    // Puts a full second between the set-up and the test, well past the 200 ms in which a button
    // refuses to open its panel again.
    later(1s);
  }
  // The provider's widgets have no parent and must be deleted by hand. The store goes after the
  // window, because the lang_strings callback hands out its raw pointer for as long as the panels
  // can ask.
  void cleanup() {
    for (auto& w : provider.made) delete w.data();
    window.reset();
    store.reset();
  }

  void steps_switch_areas_keys_and_navigation() {
    // Three files and no current one, so entering the editing step has to choose a file itself.
    int count = 3, index = -1;
    std::vector<bool> keys;
    std::pair<bool, bool> nav{true, true};
    bool checked = true;
    int previews = 0, badges = 0;
    panels->hooks.file_count = [&] { return count; };
    panels->hooks.current_file_index = [&] { return index; };
    panels->hooks.set_current_file_index = [&](int i) { index = i; };
    panels->hooks.key_actions = [&](bool on) { keys.push_back(on); };
    panels->hooks.preview_checked = [&] { return checked; };
    panels->hooks.preview_changed = [&] { ++previews; };
    panels->hooks.image_navigation = [&](bool p, bool n) { nav = {p, n}; };
    panels->hooks.update_files_actions = [&] { ++badges; };

    QTest::mouseClick(panels->step_panel()->tab(2), Qt::LeftButton);
    QCOMPARE(panels->current_step(), 2);
    // The first file was chosen. Being first of three it has a next image but no previous one,
    // hence the pair (false, true) below.
    QCOMPARE(index, 0);
    QVERIFY(panels->actions_area()->isVisible());
    QVERIFY(!panels->files_area()->isVisible());
    // The file list's keys are switched off when its step is left, and the last recorded call
    // tells the present state.
    QCOMPARE(keys.back(), false);
    QCOMPARE(nav, std::make_pair(false, true));
    QCOMPARE(previews, 1);
    QCOMPARE(badges, 1);
    QVERIFY(panels->step_panel()->tab(2)->active());
    QVERIFY(panels->step_panel()->tab(1)->fill() != panels->step_panel()->tab(2)->fill());

    // Index 2 is the last of three files, so only the way back remains.
    index = 2;
    panels->show_step(2);
    QCOMPARE(nav, std::make_pair(true, false));
    // With the preview switched off both directions are refused, even for the middle file, and no
    // new preview is asked for: the count stays at 2 from the two switches before.
    checked = false;
    index = 1;
    panels->show_step(2);
    QCOMPARE(nav, std::make_pair(false, false));
    QCOMPARE(previews, 2);

    // The tabs are reached by keyboard too.
    panels->step_panel()->tab(1)->setFocus();
    // Space goes through the tab's own key handling, which has to end in the same step change as a
    // mouse click.
    QTest::keyClick(panels->step_panel()->tab(1), Qt::Key_Space);
    QCOMPARE(panels->current_step(), 1);
    QVERIFY(panels->files_area()->isVisible());
    QCOMPARE(keys.back(), true);
    QCOMPARE(panels->step_panel()->tab(1)->accessibleName(), QString("Files to convert"));
  }

  // Checks the motion at a chosen moment of the animation, then lets it run out in real time to
  // see the widget back where it began.
  void shake_moves_and_returns_without_blocking() {
    QWidget* w = panels->bar()->saving_settings();
    const QPoint p0 = w->pos();
    panels->shake(w);
    // Returned with the animation still running; stepped by hand, so no clock decides.
    auto* a = w->findChild<QPropertyAnimation*>();
    QVERIFY(a && a->state() == QAbstractAnimation::Running);
    // 20 ms into the animation the widget has to stand exactly 10 px to the left of its starting
    // point.
    a->setCurrentTime(20);
    QCOMPARE(w->pos(), p0 + QPoint(-10, 0));
    panels->shake(w);  // already shaking: no second animation
    QCOMPARE(w->findChildren<QPropertyAnimation*>().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(w->pos(), p0, 10000);
    // The marker has to clear along with the motion, otherwise the widget would still count as
    // shaking after it has come to rest.
    QTRY_VERIFY_WITH_TIMEOUT(!w->property("pav_shaking").toBool(), 10000);
  }

  // Follows one choice through the button, the settings and the freeing of the picker, then makes
  // a second one whose format has no settings to open.
  void picking_webp_updates_the_bar_and_settings() {
    QSignalSpy tips(panels, &MainPanels::tips_updated);
    panels->Panel1Click();
    // Held in a QPointer because the closer deletes the picker while the test is still looking at
    // it.
    QPointer<TfFormatPanel> picker = qobject_cast<TfFormatPanel*>(panels->panel(kFormatPicker));
    QVERIFY(picker);
    QTRY_VERIFY(picker->isVisible());
    // It stands over its button: its pointer's tip 10 px above, 32 px right of the button's left.
    const QPoint button = panels->bar()->format_button()->mapToGlobal(QPoint(0, 0));
    QCOMPARE(picker->geometry().bottom() + 1, button.y());
    QCOMPARE(picker->x() + 86, button.x() + 33);
    QCOMPARE(picker->slot(0)->code(), QString("JPG"));
    QVERIFY(picker->slot(0)->lit());

    QTest::mouseClick(picker->tile("WebP"), Qt::LeftButton);
    QCOMPARE(panels->bar()->format_button()->text(), QString("WebP"));
    QCOMPARE(settings->dest_ext, std::string("webp"));
    // The chosen code moves to the front of the five recent ones and the last drops out:
    // JPG;PNG;TIF;GIF;BMP; becomes WebP;JPG;PNG;TIF;GIF;.
    QCOMPARE(settings->last_exts, std::string("WebP;JPG;PNG;TIF;GIF;"));
    QCOMPARE(settings->dest_color, 0xFF017CDBu);
    QCOMPARE(panels->bar()->format_button()->fill(), 0xFF017CDBu);
    QVERIFY(panels->bar()->format_settings()->isEnabled());
    // One choice must refresh the tips exactly once, although it changes several settings.
    QCOMPARE(tips.count(), 1);
    QVERIFY(picker && !picker->isVisible());  // closed, freed at the closer's next tick
    QTRY_VERIFY_WITH_TIMEOUT(!picker, 10000);

    // Steps past the reopening guard, which would otherwise swallow the next click on the format
    // button.
    later(1s);
    panels->Panel1Click();
    picker = qobject_cast<TfFormatPanel*>(panels->panel(kFormatPicker));
    QTRY_VERIFY(picker && picker->isVisible());
    QVERIFY(picker->slot(0)->lit());  // the new row, with WebP first and lit
    QCOMPARE(picker->slot(0)->code(), QString("WebP"));
    QTest::mouseClick(picker->tile("EMF"), Qt::LeftButton);
    // EMF leaves the button in the plain colour, and further down the settings button is disabled
    // for it.
    QCOMPARE(panels->bar()->format_button()->fill(), kPlainButton);
    QCOMPARE(settings->dest_ext, std::string("emf"));
    QVERIFY(!panels->bar()->format_settings()->isEnabled());
  }

  // The picker asks the routing table for the files of the list: a format none of them reaches
  // is struck through with the refusal; a file that reaches it brings it back.
  void picker_marks_formats_no_file_of_the_list_reaches() {
    // The extensions are in lower case, each followed by a semicolon, with one more semicolon in
    // front of the first.
    panels->ext_list = ";jpg;";
    const std::string before = settings->dest_ext;
    panels->Panel1Click();
    QPointer<TfFormatPanel> picker = qobject_cast<TfFormatPanel*>(panels->panel(kFormatPicker));
    QTRY_VERIFY(picker && picker->isVisible());
    QVERIFY(!picker->tile("GLB")->isEnabled());
    QVERIFY(picker->tile("GLB")->toolTip().startsWith("no direct route from .jpg to .glb"));
    QVERIFY(picker->tile("PNG")->isEnabled());
    // A disabled tile ignores the click, so the picker is still open for the PNG click that
    // follows.
    QTest::mouseClick(picker->tile("GLB"), Qt::LeftButton);  // nothing happens
    QCOMPARE(settings->dest_ext, before);
    QTest::mouseClick(picker->tile("PNG"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!picker, 10000);

    later(1s);
    // One file that reaches GLB is enough: dxf enables the tile although jpg still has no route to
    // it.
    panels->ext_list = ";jpg;dxf;";
    panels->Panel1Click();
    picker = qobject_cast<TfFormatPanel*>(panels->panel(kFormatPicker));
    QTRY_VERIFY(picker && picker->isVisible());
    QVERIFY(picker->tile("GLB")->isEnabled());
    QVERIFY(picker->tile("GLB")->toolTip().isEmpty());
  }

  // The press that closes the popup and the release that follows belong to one click on the
  // button, which must not open the picker again. This is tried with a quick release and with one
  // 300 ms later.
  void pressing_the_button_closes_the_open_picker() {
    for (auto release_after : {0ms, 300ms}) {
      later(1s);
      panels->Panel1Click();
      QPointer<TfFormatPanel> picker = qobject_cast<TfFormatPanel*>(panels->panel(kFormatPicker));
      QTRY_VERIFY(picker && picker->isVisible());
      // Through the window, as the window system delivers it while the popup is open.
      QWidget* button = panels->bar()->format_button();
      const QPoint at = button->mapTo(window.get(), button->rect().center());
      QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
      QVERIFY(!picker || !picker->isVisible());
      // After 300 ms the reopening guard has run out by the time of the release, so the guard
      // alone cannot be what keeps the picker closed in that round.
      later(release_after);
      QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
      // Lets the event loop run for a moment, so that a reopening still waiting in the queue would
      // show up before the check.
      QTest::qWait(20);
      QVERIFY(!picker || !picker->isVisible());
      QTRY_VERIFY_WITH_TIMEOUT(!picker, 10000);
      // Once the picker is freed its entry reads as null, and the next round's click builds a new
      // one.
      QVERIFY(!panels->panel(kFormatPicker));
    }
    // Within 200 ms of a close the button does not open it; afterwards it does.
    panels->Panel1Click();
    auto* picker = qobject_cast<TfFormatPanel*>(panels->panel(kFormatPicker));
    QTRY_VERIFY(picker && picker->isVisible());
    picker->close();
    later(199ms);
    panels->Panel1Click();
    QVERIFY(!picker->isVisible());
    // This millisecond completes the 200, and at exactly that age the button opens again. The
    // closed picker has not been freed yet, so the same object is shown once more.
    later(1ms);
    panels->Panel1Click();
    QVERIFY(picker->isVisible());
    picker->close();
  }

  // pick() blocks until the picker closes, so the keys and clicks are queued on timers first.
  // Afterwards ext and color hold the result, and Esc has to leave the code that was passed in
  // together with its colour.
  void modal_picker_reads_back_code_and_colour() {
    TfFormatPanel picker(*settings, &host);
    QTimer::singleShot(50, &picker, [&] { QTest::keyClick(&picker, Qt::Key_Escape); });
    picker.pick("WebP");
    QCOMPARE(picker.ext, QString("WebP"));
    QCOMPARE(picker.color, 0xFF017CDBu);

    QTimer::singleShot(50, &picker, [&] { QTest::mouseClick(picker.tile("glTF"), Qt::LeftButton); });
    picker.pick("JPG");
    QCOMPARE(picker.ext, QString("glTF"));
    QCOMPARE(picker.color, kWhite);
    QCOMPARE(settings->last_exts, std::string("JPG;PNG;TIF;GIF;BMP;"));  // an editor's choice is not stored

    // A format that cannot be written here shows its reason and is not chosen.
    FormatTileButton* bpg = picker.tile("BPG");
    QVERIFY(bpg && !bpg->isEnabled());
    QVERIFY(bpg->toolTip().contains("bpgenc"));
    QVERIFY(picker.tile("PNG")->isEnabled() && picker.tile("glTF")->isEnabled());
    QTimer::singleShot(50, &picker, [&] {
      // The click on the disabled tile must neither choose nor close anything. Only the Esc after
      // it ends pick(), which is why PNG is still the result.
      QTest::mouseClick(bpg, Qt::LeftButton);
      QTest::keyClick(&picker, Qt::Key_Escape);
    });
    picker.pick("PNG");
    QCOMPARE(picker.ext, QString("PNG"));
  }

  // One dialog is asked four times in a row, so an answer must not leak into the next question:
  // accepted first, then closed, then left with Esc.
  void confirm_dialog_answers() {
    TfWarning dialog(&host);
    QTimer::singleShot(50, &dialog, [&] { QTest::mouseClick(dialog.findChild<QWidget*>("AdvOk"), Qt::LeftButton); });
    QVERIFY(dialog.ask("This will reset all loading, saving and editing settings to defaults.", "Reset"));
    QCOMPARE(dialog.findChild<QPushButton*>("AdvOk")->text(), QString("Reset"));
    QVERIFY(dialog.width() >= 428 && dialog.height() >= 125);
    QTimer::singleShot(50, &dialog, [&] { dialog.close(); });  // as the title-bar close does
    QVERIFY(!dialog.ask("Current config and editing settings will be loaded for the item.", "OK"));
    QTimer::singleShot(50, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    QVERIFY(!dialog.ask("x", "OK"));
    // ok1 has to be false again after the refusal, although the first question was accepted.
    QVERIFY(!dialog.ok1);
    // A long message makes the dialog grow rather than clip it.
    QTimer::singleShot(50, &dialog, [&] {
      QLabel* l = dialog.findChild<QLabel*>("Label1");
      // heightForWidth() gives the height the wrapped text needs at the label's present width, so
      // a smaller label would cut off lines.
      QVERIFY(l->height() >= l->heightForWidth(l->width()));
      // ask() would wait forever without this, as nobody answers the dialog.
      dialog.reject();
    });
    dialog.ask(QString("A long message. ").repeated(30), "OK");
  }

  void escape_closes_panels_and_the_closer_frees_them() {
    panels->Panel4Click();
    panels->Rectangle68Click();
    QCOMPARE(provider.asked, (std::vector<std::string>{"save_to Converted", "format 18 245x175"}));
    QPointer<QWidget> save_to = panels->panel(kSaveToPanel), format = panels->panel(kFormatSettingsPanel);
    QVERIFY(save_to && save_to->isVisible() && format && format->isVisible());
    // Gives the tips something to say, because the bubble has to be open to show that
    // escape(false) spares it.
    settings->show_tips = true;
    settings->delete_after_conversion = true;
    panels->update_tips();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // The hover is sent as an event, so the test does not depend on where the pointer really is.
    QCoreApplication::sendEvent(panels->bar()->tips_button(), &enter);
    QVERIFY(panels->tips_bubble()->isVisible());

    panels->escape(false);  // as hovering the tips button or a press on the title area does
    QVERIFY(!save_to->isVisible() && !format->isVisible());
    QVERIFY(panels->tips_bubble()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!save_to && !format, 400);  // both freed
    panels->escape(true);
    QVERIFY(!panels->tips_bubble()->isVisible());

    // Closing within 200 ms of the close opens nothing; later it opens again.
    later(100ms);
    // Refused at 100 ms after the close, so the number of requests stays at two. The second 100 ms
    // makes it 200, and the click goes through to the provider again.
    panels->Panel4Click();
    QCOMPARE(provider.asked.size(), 2u);
    later(100ms);
    panels->Panel4Click();
    QCOMPARE(provider.asked.size(), 3u);
    panels->escape(true);
  }

  // Delete, Ctrl+A and Ctrl+V of the file list work again once the Save-to panel closes, in the
  // file step only.
  void the_save_to_panel_gives_the_keys_back() {
    std::vector<bool> keys;
    panels->hooks.key_actions = [&](bool on) { keys.push_back(on); };
    for (int step : {1, 2}) {
      panels->show_step(step);
      // show_step() calls the hook as well, so its record is dropped before the panel is opened.
      keys.clear();
      later(1s);
      panels->Panel4Click();
      QVERIFY(panels->panel(kSaveToPanel) && panels->panel(kSaveToPanel)->isVisible());
      QCOMPARE(keys, std::vector<bool>{false});
      panels->panel(kSaveToPanel)->hide();
      // Opening switches the keys off, and hiding reports whether they belong on: true in step 1,
      // false in step 2.
      QCOMPARE(keys, (std::vector<bool>{false, step == 1}));
    }
    // The hook holds the local vector by reference, so it is taken off before the vector goes;
    // panels may still be hidden during cleanup().
    panels->hooks.key_actions = {};
  }

  // The loading and format panels have to survive being hidden by a colour dialog. They come back
  // when it closes, and the closer must free the dialog alone.
  void colour_picker_gives_its_panels_back() {
    panels->Button4Click();
    panels->Rectangle68Click();
    QPointer<QWidget> loading = panels->panel(kLoadingPanel), format = panels->panel(kFormatSettingsPanel);
    QVERIFY(loading && format);
    QPointer<QWidget> colour = new QWidget(nullptr, Qt::Tool);
    colour->show();
    // Registering the dialog while both panels are open is what lets its closing bring them back.
    panels->track_panel(colour, kColorDialog);
    // The colour dialog hides its panels while it is up, then closes.
    loading->hide();
    format->hide();
    colour->close();
    QTRY_VERIFY_WITH_TIMEOUT(loading && loading->isVisible() && format && format->isVisible(), 10000);
    // The provider is told once for each returning panel, hence two records.
    QCOMPARE(std::count(provider.asked.begin(), provider.asked.end(), "back"), 2);
    // The closer's tick that frees the colour dialog leaves the panels: shown again, so kept.
    QTRY_VERIFY_WITH_TIMEOUT(!colour, 10000);
    QVERIFY(loading && format);
    panels->escape(true);
  }

  void category_panels_get_the_categories_of_format_and_list() {
    settings->dest_ext = "png";
    panels->ext_list = ";png;gif;";
    panels->Rectangle69Click();
    // The exact list and its order are compared. The field is overwritten by the loading panel's
    // request further down, so this check has to come first.
    QCOMPARE(provider.categories, (std::vector<int>{1, 2, 5, 6, 7, 8, 9}));
    panels->escape(true);
    later(1s);
    panels->Button4Click();
    QCOMPARE(provider.categories, (std::vector<int>{1, 2, 17}));
    panels->escape(true);
  }

  void tips_bubble_shows_on_hover_and_its_links_open_the_dialogs() {
    settings->show_tips = true;
    settings->dest_ext = "jpg";
    settings->delete_after_conversion = true;
    // Together with a pdf in the list this resolution adds a second tip to the one about deleting.
    // Both causes are taken away again further down, which empties the bubble.
    settings->adobe_res = 1200;
    panels->ext_list = ";pdf;";
    panels->update_tips();
    QToolButton* button = panels->bar()->tips_button();
    QVERIFY(button->isVisible());
    QVERIFY(button->property("warning").toBool());
    TipsBubble* bubble = panels->tips_bubble();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(button, &enter);
    QVERIFY(bubble->isVisible());
    QCOMPARE(bubble->count(), 2);
    // The arrows do not wrap round: there is no way back from the first tip and no way on from the
    // last.
    QVERIFY(bubble->prev_button()->isVisible() && !bubble->prev_button()->isEnabled());
    QCOMPARE(bubble->current()->objectName(), QString("FlowLayout4"));
    QTest::mouseClick(bubble->next_button(), Qt::LeftButton);
    QCOMPARE(bubble->current()->objectName(), QString("FlowLayout5"));
    QVERIFY(!bubble->next_button()->isEnabled());
    // The button's rectangle is moved into window coordinates before the two are compared, since
    // the bubble is measured in the window.
    QVERIFY(bubble->geometry().intersects(button->geometry().translated(button->mapTo(window.get(), QPoint()))) ||
            bubble->geometry().bottom() > panels->bar()->mapTo(window.get(), QPoint()).y());

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    // Leaving starts the one-second hide; the bubble stays until it runs out.
    QVERIFY(bubble->isVisible());
    QVERIFY(panels->tips_timer().isActive() && panels->tips_timer().isSingleShot());
    QCOMPARE(panels->tips_timer().interval(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!bubble->isVisible(), 10000);

    // Nothing to say: no button.
    settings->delete_after_conversion = false;
    settings->adobe_res = 300;
    panels->update_tips();
    QVERIFY(!button->isVisible());
    QVERIFY(!panels->have_tips());

    // Each tip's link opens its dialog on its page.
    const std::pair<const char*, const char*> links[] = {
        {"FlowLayout4", "saving dialog 0"}, {"FlowLayout3", "saving dialog 3"}, {"FlowLayout1", "saving dialog 5"},
        {"FlowLayout5", "loading dialog 4"}, {"FlowLayout8", "loading dialog 7"}, {"FlowLayout2", "loading dialog 17"}};
    // The tips are taken from the store rather than from the bubble, so each link is tried whether
    // or not its tip applies at the moment.
    for (const auto& [tip, asked] : links) {
      TipPanel* t = store->tip(tip);
      QVERIFY(t);
      QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(2, 2));
      QCOMPARE(provider.asked.back(), std::string(asked));
    }
  }

  void bar_labels_give_way_in_a_narrow_window() {
    OutputBar* bar = panels->bar();
    window->resize(750, 550);
    QTest::qWait(20);
    QVERIFY(bar->folder_button()->width() >= 259);
    // Too narrow for the folder button and the full labels together. The button keeps its least
    // width of 259 px and the labels have to shorten.
    bar->resize(420, bar->height());
    bar->set_save_to_size();
    QCOMPARE(bar->folder_button()->width(), 259);
    QVERIFY(bar->to()->width() >= 13);
    QVERIFY(!bar->save_as()->toolTip().isEmpty());  // shortened, the full text as tooltip
    QCOMPARE(bar->save_as()->toolTip(), QString("Save as"));
  }
};

}  // namespace

QTEST_MAIN(MainPanelsTest)
#include "main_panels_test.moc"
