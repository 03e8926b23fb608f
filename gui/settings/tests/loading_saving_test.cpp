// The loading and saving settings dialogs and their list editors, driven by object name on the
// offscreen platform: the order of stop, write and notice at OK, what Cancel and Esc leave, the
// list buttons, the editors' keys, the thumbnail definitions, the token menu and the refused
// temporary folder.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QSlider>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "gui/common/color_field.h"
#include "gui/common/langs.h"
#include "gui/common/tests/dialog_test_support.h"
#include "gui/logic/panel_place.h"
#include "gui/settings/additional_settings.h"
#include "gui/settings/category_panel.h"
#include "gui/settings/save_to_panel.h"
#include "gui/settings/tab_strip_widget.h"
#include "gui/common/color_dialog.h"
#include "gui/settings/item_editors.h"
#include "gui/settings/loading_settings.h"
#include "gui/settings/popup_file_name.h"
#include "gui/settings/settings_pages_view.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace pav::gui {

// Writes both notifications into one list, so that a single comparison checks which calls came,
// how often and in what order.
struct RecordingHost : test::FakeHost {
  QStringList calls;
  std::function<void()> at_stop;
  void stop_page_renderer() override {
    calls << "stop";
    // Runs inside the stop call, which lets a test look at the settings at that very moment.
    if (at_stop) at_stop();
  }
  void settings_changed() override { calls << "changed"; }
  // The main window applies its language file; here one test's own.
  const TLangs* langs = nullptr;
  QString lang;
  // Without a language set by the test this does nothing, and the windows keep their built-in
  // captions.
  void translate(QWidget* window) override {
    if (langs) langs->set_lang(window, lang);
  }
};

// Every test gets new dialogs over default settings. The loading dialog keeps plain pointers to
// the two list editors, so they are created before it and destroyed after it. A panel borrows the
// page control of a dialog, and the tests delete it before cleanup() runs.
class LoadingSavingTest : public QObject {
  Q_OBJECT

  RecordingHost host;
  std::unique_ptr<TfNewEditSVGFonts> fonts;
  std::unique_ptr<TfNewEditPLTColors> pens;
  std::unique_ptr<TfLoadingSettings> loading;
  std::unique_ptr<TfAdditional> saving;
  TMainSettings settings{SettingsBuild::Gui};

  template <class W>
  W* in(QWidget* form, const char* name) {
    // Works for dialogs, editors and panels alike. Page controls move along with the page control,
    // so while a panel is open the tests ask the dialog's view for them, which finds them wherever
    // they are.
    W* w = form->findChild<W*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
  }
  void show(CategoryDialog* d, int page) {
    d->set_settings(&settings);
    // The page is chosen before show(), because the dialog opens on the category in ind.
    d->ind = page;
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
  }
  // The colour painted in the middle of a loading panel's pointer.
  static QColor pointer_pixel(CategoryPanel* panel) {
    const QRect r = panel->pointer_rect();
    const QImage shot = panel->grab().toImage();
    // The grabbed image is in device pixels and pointer_rect() in widget units, so the point is
    // scaled: at a ratio of 2, x = 100 becomes 200.
    const qreal dpr = shot.devicePixelRatio();
    return shot.pixelColor(QPoint(r.left() + 3, r.center().y()) * dpr);
  }
  // Runs `during` once the modal editor is up.
  static void when_shown(QDialog* editor, std::function<void()> during) {
    // Must be called before the click that opens the editor: that click returns only once the
    // modal editor closes, and the timer fires in the editor's own event loop. If the editor is
    // not up yet, the wait is queued again. With the editor as context, the call is dropped when
    // the editor is destroyed.
    QTimer::singleShot(0, editor, [editor, during] {
      if (!editor->isVisible()) return when_shown(editor, during);
      during();
    });
  }

 private slots:
  void initTestCase() { test::use_test_look(); }
  void init() {
    settings.SetDefault();
    // Gives the saving dialog a folder it can use, so that its OK is not refused in tests about
    // other things.
    settings.temp_folder = QDir::tempPath().toStdString();
    host.calls.clear();
    // The hook may hold references to locals of the test before, so it is dropped before anything
    // can call it.
    host.at_stop = nullptr;
    fonts = std::make_unique<TfNewEditSVGFonts>(&host);
    pens = std::make_unique<TfNewEditPLTColors>(&host);
    loading = std::make_unique<TfLoadingSettings>(&host, fonts.get(), pens.get());
    saving = std::make_unique<TfAdditional>(&host);
  }
  void cleanup() {
    // The dialogs go first, since the loading dialog still refers to the editors.
    loading.reset();
    saving.reset();
    fonts.reset();
    pens.reset();
  }

  void loading_ok_stops_the_renderer_before_it_writes() {
    // Zero is a stored value the page cannot show as it is: the limit appears as an unticked box
    // with 1 beside it, and the order as rbInterleaved. OK then writes what the controls mean, -1
    // and 2.
    settings.pages_limit = 0;
    settings.raw_bmp_order = 0;
    show(loading.get(), 16);
    QCOMPARE(loading->TabControl1()->currentIndex(), 16);
    QVERIFY(in<QAbstractButton>(loading.get(), "RadioButton_16")->property("checked").toBool());
    QVERIFY(!in<QCheckBox>(loading.get(), "cbPagesLimit")->isChecked());
    QCOMPARE(in<QSpinBox>(loading.get(), "sePagesLimit")->value(), 1);
    QVERIFY(in<QRadioButton>(loading.get(), "rbInterleaved")->isChecked());
    in<QComboBox>(loading.get(), "cmbSvsLevel")->setCurrentIndex(5);
    // A value that matches neither the old level nor the new one, so a hook that never ran would
    // be noticed.
    int seen_at_stop = -99;
    host.at_stop = [&] { seen_at_stop = settings.svs_level; };
    QTest::mouseClick(in<QPushButton>(loading.get(), "AdvOk"), Qt::LeftButton);
    QCOMPARE(host.calls, QStringList({"stop", "changed"}));
    QCOMPARE(seen_at_stop, 1);  // nothing written yet when the renderer stops
    QCOMPARE(settings.svs_level, 5);
    // One combo box feeds both levels: only cmbSvsLevel was changed, and scn_level is expected to
    // be 5 too.
    QCOMPARE(settings.scn_level, 5);
    QCOMPARE(settings.pages_limit, -1);
    QCOMPARE(settings.raw_bmp_order, 2);
  }

  void cancel_and_esc_write_nothing_and_drop_a_list_add() {
    for (bool esc : {false, true}) {
      show(loading.get(), 9);
      in<QCheckBox>(loading.get(), "cbReplaceFonts")->setChecked(true);
      // Queued ahead of the click on btnAddFont, which blocks until the editor has been closed by
      // the OK in here.
      when_shown(fonts.get(), [this] {
        fonts->Edit1->setText("Arial");
        fonts->Edit2->setText("DejaVu Sans");
        QTest::mouseClick(in<QPushButton>(fonts.get(), "AdvOk"), Qt::LeftButton);
      });
      QTest::mouseClick(in<QPushButton>(loading.get(), "btnAddFont"), Qt::LeftButton);
      // The row is in the dialog's list but not in the settings, which stay empty until the
      // dialog's own OK.
      QCOMPARE(in<QTreeWidget>(loading.get(), "lbSvgFonts")->topLevelItemCount(), 1);
      if (esc)
        QTest::keyClick(loading.get(), Qt::Key_Escape);
      else
        QTest::mouseClick(in<QPushButton>(loading.get(), "AdvCancel"), Qt::LeftButton);
      QVERIFY(!loading->isVisible());
      QVERIFY(settings.svg_fonts.empty());
      // Leaving without storing must not disturb the host either: no stop and no notice of a
      // change.
      QVERIFY(host.calls.isEmpty());
      // The same dialog object is used again, so the dropped row would still be there if showing
      // did not rebuild the list from the settings.
      show(loading.get(), 9);
      QCOMPARE(in<QTreeWidget>(loading.get(), "lbSvgFonts")->topLevelItemCount(), 0);
      QVERIFY(!in<QPushButton>(loading.get(), "btnRemoveFont")->isEnabled());
      loading->reject();
    }
  }

  void list_rows_and_their_switch() {
    // Three rows let a removal in the middle be told apart from one at the end: with B gone, C
    // moves to index 1 and becomes current.
    settings.svg_fonts = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    settings.svg_replace_fonts = true;
    show(loading.get(), 9);
    auto* list = in<QTreeWidget>(loading.get(), "lbSvgFonts");
    list->setCurrentItem(list->topLevelItem(1));
    QTest::mouseClick(in<QPushButton>(loading.get(), "btnRemoveFont"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->currentItem()->text(0), QString("C"));  // the row that moved into its place
    // Editing works on a copy: a cancelled edit leaves the row.
    when_shown(fonts.get(), [this] {
      fonts->Edit1->setText("Changed");
      QTest::keyClick(fonts.get(), Qt::Key_Escape);
    });
    QTest::mouseClick(in<QPushButton>(loading.get(), "btnEditFont"), Qt::LeftButton);
    QCOMPARE(list->currentItem()->text(0), QString("C"));
    // The first click removes C, the last row, and the second must find A selected. The button is
    // disabled only when no row is left.
    for (int i = 0; i < 2; ++i) QTest::mouseClick(in<QPushButton>(loading.get(), "btnRemoveFont"), Qt::LeftButton);
    QVERIFY(!in<QPushButton>(loading.get(), "btnRemoveFont")->isEnabled());
    // Emptying the list does not touch the tick on screen; the switch goes off when OK stores the
    // page.
    QVERIFY(in<QCheckBox>(loading.get(), "cbReplaceFonts")->isChecked());
    QTest::mouseClick(in<QPushButton>(loading.get(), "AdvOk"), Qt::LeftButton);
    QVERIFY(settings.svg_fonts.empty());
    QVERIFY(!settings.svg_replace_fonts);  // the switch without rows is stored off
  }

  void a_pen_from_its_editor() {
    settings.plt_apply_pens = true;
    show(loading.get(), 10);
    // The colour is set before the editor opens, and opening it for a new pen keeps that colour
    // while number and width start at 1 and 0.4.
    pens->Rectangle1->set_color({255, 128, 0});
    when_shown(pens.get(), [this] {
      QCOMPARE(pens->SpinBox1->value(), 1);
      QCOMPARE(pens->Edit2->text(), QString("0.4"));
      pens->SpinBox1->setValue(7);
      pens->Edit2->clear();
      QTest::keyClick(pens->Edit2, Qt::Key_Return);  // Enter takes an empty width
    });
    QTest::mouseClick(in<QPushButton>(loading.get(), "btnAddPen"), Qt::LeftButton);
    // ok1 keeps its value after the editor has closed, which is how the result of an edit can be
    // read afterwards.
    QVERIFY(pens->ok1);
    QTest::mouseClick(in<QPushButton>(loading.get(), "AdvOk"), Qt::LeftButton);
    QCOMPARE(int(settings.plt_pens.size()), 1);
    QCOMPARE(settings.plt_pens[0].num, 7);
    // An empty width is kept as an empty string and not replaced by the 0.4 the editor started
    // with.
    QCOMPARE(settings.plt_pens[0].width, std::string());
    QCOMPARE(settings.plt_pens[0].color, std::string("rgb(255, 128, 0)"));
    // The counterpart of the font list: with one row present the switch survives the OK.
    QVERIFY(settings.plt_apply_pens);
  }

  void the_font_editor_takes_enter_only_with_both_texts() {
    // Shown twice in a row: ok1 starts false each time.
    for (int round = 0; round < 2; ++round) {
      QTimer::singleShot(0, fonts.get(), [this] {
        QVERIFY(!fonts->ok1);
        fonts->Edit1->setText("Arial");
        // Spaces alone count as no text, although the field is not empty.
        fonts->Edit2->setText("   ");
        QTest::keyClick(fonts->Edit2, Qt::Key_Return);
        QVERIFY(fonts->isVisible());  // a blank replacement: Enter does nothing
        fonts->Edit2->setText("Sans");
        QTest::keyClick(fonts->Edit2, Qt::Key_Return);
      });
      // Blocks until the second Enter is accepted. The timer above was started first and fires
      // inside this call.
      fonts->exec();
      QVERIFY(fonts->ok1);
    }
  }

  void frame_rate_box() {
    show(loading.get(), 19);
    auto* rate = in<QLineEdit>(loading.get(), "edVideoRate");
    auto* label = in<QLabel>(loading.get(), "lbFrameRateHz");
    // The label gives the time between frames, the inverse of the rate: 2.0 Hz make 1 / 2 = 0.5
    // seconds.
    QCOMPARE(label->text(), QString("Hz (1 frame every 0.5 seconds)"));
    rate->clear();
    // The keys arrive one by one. The second point is turned away while the 3 after it is taken,
    // which leaves 1.23.
    QTest::keyClicks(rate, "1.2.3");
    QCOMPARE(rate->text(), QString("1.23"));
    rate->selectAll();
    QTest::keyClicks(rate, "0");
    // A rate of zero has no time between frames, so the label falls back to the bare unit.
    QCOMPARE(label->text(), QString("Hz"));
    QCOMPARE(loading->fr_hz, 0.0);
    in<QLineEdit>(loading.get(), "edFontPath")->setFocus();  // leaving the box
    // Sent by hand so that the result does not hang on how the platform reports a change of focus.
    // Leaving the box with 0 in it puts the usable rate 2.0 back.
    emit rate->editingFinished();
    QCOMPARE(rate->text(), QString("2.0"));
    // The brightness label follows its slider.
    show(loading.get(), 2);
    // The slider counts in hundredths: 125 is shown as 1.25.
    in<QSlider>(loading.get(), "tbBrightness")->setValue(125);
    QCOMPARE(in<QLabel>(loading.get(), "lbBrightnessValue")->text(), QString("1.25"));
    loading->reject();
  }

  void thumbnail_definitions() {
    show(saving.get(), 4);
    QCOMPARE(saving->TabControl1()->currentIndex(), 4);
    auto* create = in<QCheckBox>(saving.get(), "cbCreateThumbnail");
    auto* which = in<QComboBox>(saving.get(), "ComboBox3");
    auto* type = in<QComboBox>(saving.get(), "ComboBox2");
    auto* quality = in<QSpinBox>(saving.get(), "eJPGQuality");
    QCOMPARE(in<QLineEdit>(saving.get(), "eThMask")->text(), QString("<filename>_thumb"));
    QCOMPARE(quality->value(), 80);
    create->setChecked(true);
    which->setCurrentIndex(2);
    // Definition 0 was just ticked, and definition 2 shows a tick of its own that is still off.
    // The controls are shared, so changing the definition has to put the old values away and bring
    // up the new ones.
    QVERIFY(!create->isChecked());
    create->setChecked(true);
    QCOMPARE(in<QLabel>(saving.get(), "Label191")->text(), QString("2"));
    type->setCurrentIndex(1);  // GIF
    // The quality box belongs to some of the types only: it goes with GIF and comes back with
    // WebP.
    QVERIFY(!quality->isVisible());
    type->setCurrentIndex(4);  // WebP
    QVERIFY(quality->isVisible());
    which->setCurrentIndex(0);
    // Going to definition 0 and back to 2 shows that the types are kept apart: 0 still has its
    // first entry and 2 still has WebP, all before anything is stored.
    QCOMPARE(type->currentIndex(), 0);
    which->setCurrentIndex(2);
    QCOMPARE(type->currentIndex(), 4);
    QTest::mouseClick(in<QPushButton>(saving.get(), "AdvOk"), Qt::LeftButton);
    QVERIFY(!saving->isVisible());
    // Each tick is stored under the index of its definition, and the common create_thumb is on
    // along with them.
    QVERIFY(settings.create_thumb_arr[0] && settings.create_thumb_arr[2] && settings.create_thumb);
    QCOMPARE(settings.thumb_ext_arr[2], std::string("webp"));
    // Unlike the loading dialog, this one does not stop the page renderer before it stores.
    QCOMPARE(host.calls, QStringList({"changed"}));
  }

  void tokens_go_to_the_caret_of_their_field() {
    show(saving.get(), 1);
    auto* prefix = in<QLineEdit>(saving.get(), "ePrefix");
    prefix->setText("abcdef");
    prefix->setCursorPosition(3);
    TfPopupFileName* menu = saving->token_popup();
    // Target 1 is the prefix field. The token goes in at that field's caret and not at the end:
    // abc, then #, then def.
    menu->target = 1;
    menu->item("miCounter")->setText("Zähler");  // a translation changes the caption only
    menu->item("miCounter")->trigger();
    QCOMPARE(prefix->text(), QString("abc#def"));
    // The caret ends up behind the inserted token, at 3 + 1 = 4, so a second token would follow
    // the first.
    QCOMPARE(prefix->cursorPosition(), 4);
    // Target 7 does not stand for the prefix, so choosing another token must leave its text alone.
    menu->target = 7;
    menu->item("miFilename")->trigger();
    QCOMPARE(prefix->text(), QString("abc#def"));
    saving->reject();
  }

  void a_refused_temporary_folder_keeps_the_dialog_open() {
    const std::string dir = pav::test::unique_temp_dir("refused_temp").string();
    // A plain file used as if it were a folder: nothing can be created below it, so file/sub fails
    // whatever rights the user has.
    const std::string file = dir + "/file";
    QFile f(QString::fromStdString(file));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // TMPDIR holds for the whole process, and init() reads the temporary path for the later tests,
    // so the old value is kept and put back at the end.
    const QByteArray was = qgetenv("TMPDIR");
    // A folder that cannot be used gives way to the per-user one, which the page then shows.
    qputenv("TMPDIR", QByteArray::fromStdString(dir));
    // The fallback folder lies below TMPDIR and ends in the user's numeric id, so two users do not
    // share one.
    const std::string per_user = dir + "/Pictavo8-" + std::to_string(::getuid());
    settings.temp_folder = "/old/temp";
    show(saving.get(), 2);
    in<QLineEdit>(saving.get(), "Edit1")->setText(QString::fromStdString(file + "/sub"));
    QTest::mouseClick(in<QPushButton>(saving.get(), "AdvOk"), Qt::LeftButton);
    QVERIFY(!saving->isVisible());
    QCOMPARE(settings.temp_folder, per_user);
    QCOMPARE(in<QLineEdit>(saving.get(), "Edit1")->text().toStdString(), per_user);
    // Shown once more to check that the fallback was really stored and is not just left over in
    // the edit field.
    show(saving.get(), 2);
    QCOMPARE(in<QLineEdit>(saving.get(), "Edit1")->text().toStdString(), per_user);
    saving->reject();
    // Neither usable: the dialog stays and nothing is written.
    qputenv("TMPDIR", QByteArray::fromStdString(file));
    settings.temp_folder = "/old/temp";
    // Opened on page 0, so that the jump to page 2 can be credited to the refusal.
    show(saving.get(), 0);
    in<QLineEdit>(saving.get(), "Edit1")->setText(QString::fromStdString(file + "/sub"));
    // A change on another option, made as a probe: it is valid by itself, so if it stays unwritten
    // the refusal came before any storing.
    in<QCheckBox>(saving.get(), "cbDelete")->setChecked(true);
    QTest::mouseClick(in<QPushButton>(saving.get(), "AdvOk"), Qt::LeftButton);
    QVERIFY(saving->isVisible());
    QCOMPARE(saving->TabControl1()->currentIndex(), 2);
    QVERIFY(saving->last_refusal().contains(QString::fromStdString(file + "/sub")));
    QVERIFY(in<QLabel>(saving.get(), "LabelTempRefusal")->isVisible());
    QCOMPARE(settings.temp_folder, std::string("/old/temp"));
    QVERIFY(!settings.delete_after_conversion);  // nothing was written
    saving->reject();
    // An empty value here stands for a variable that was not set, and is restored by removing it
    // again.
    if (was.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", was);
    std::filesystem::remove_all(dir);
  }

  void panel_apply_stores_and_cancel_does_not() {
    for (bool apply : {true, false}) {
      // Both rounds start from the default limit of 3000, since the Apply round leaves 12 behind.
      settings.SetDefault();
      host.calls.clear();
      auto* panel = new CategoryPanel(CategoryPanel::Kind::Loading, loading.get(), &host);
      panel->open(settings, {16});
      panel->show();
      QVERIFY(QTest::qWaitForWindowExposed(panel));
      // The panel has no pages of its own: opening it moves the dialog's page control into its
      // Layout1.
      QCOMPARE(loading->TabControl1()->parentWidget()->objectName(), QString("Layout1"));
      QVERIFY(loading->TabControl1()->window() == panel);
      // Category 0 is shown although only 16 was asked for, so the test has to click its way to
      // 16.
      QCOMPARE(panel->shown_page(), 0);  // the first category always leads
      for (StripTabLabel* l : panel->strip()->labels())
        if (l->page() == 16) QTest::mouseClick(l, Qt::LeftButton);
      QCOMPARE(panel->shown_page(), 16);
      QVERIFY(!loading->view()->title_block(16)->isVisibleTo(loading->TabControl1()));  // the title stays behind
      // The controls are fetched through the dialog's view, which knows them by name even while
      // they sit in the panel's window.
      loading->view()->get<QCheckBox>("cbPagesLimit")->setChecked(true);
      loading->view()->get<QSpinBox>("sePagesLimit")->setValue(12);
      QTest::mouseClick(in<QPushButton>(panel, apply ? "Button1" : "Button2"), Qt::LeftButton);
      QVERIFY(!panel->isVisible());
      QVERIFY(loading->TabControl1()->window() == loading.get());  // given back
      QCOMPARE(settings.pages_limit, apply ? 12 : 3000);
      // Apply goes through the same steps as the dialog's OK, stop before changed, and Cancel
      // calls neither.
      QCOMPARE(host.calls, apply ? QStringList({"stop", "changed"}) : QStringList());
      delete panel;
    }
  }

  // A click outside the panel closes it without storing; the next opening shows the stored values.
  void an_outside_click_closes_the_panel_and_stores_nothing() {
    settings.pages_limit = 40;
    auto open16 = [this] {
      auto* panel = new CategoryPanel(CategoryPanel::Kind::Loading, loading.get(), &host);
      panel->open(settings, {16});
      panel->show();
      // The outer lambda returns a pointer, and QVERIFY contains a bare return that would not
      // compile there, so it sits in a small lambda without a result.
      [&] { QVERIFY(QTest::qWaitForWindowExposed(panel)); }();
      for (StripTabLabel* l : panel->strip()->labels())
        if (l->page() == 16) QTest::mouseClick(l, Qt::LeftButton);
      return panel;
    };
    CategoryPanel* panel = open16();
    // As the active popup, the panel receives presses that land outside its rectangle, which the
    // next steps rely on.
    QCOMPARE(QApplication::activePopupWidget(), panel);
    auto* limit = loading->view()->get<QSpinBox>("sePagesLimit");
    QCOMPARE(limit->value(), 40);
    limit->setValue(12);
    // Through the window system, as a real press lands: outside the panel's rectangle.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(-20, panel->height() + 20));
    QTRY_VERIFY(!panel->isVisible());
    QCOMPARE(settings.pages_limit, 40);
    QVERIFY(host.calls.isEmpty());
    QVERIFY(loading->TabControl1()->window() == loading.get());  // given back
    delete panel;
    panel = open16();
    // The pointer taken during the first opening is still valid: the spin box belongs to the
    // dialog's pages, which were moved and not rebuilt. Its value must be 40 again and not the 12
    // typed before.
    QCOMPARE(limit->value(), 40);
    panel->close();
    delete panel;
  }

  void panel_rows_follow_the_tabs() {
    auto open = [this](std::vector<int> pages) {
      auto* panel = new CategoryPanel(CategoryPanel::Kind::Loading, loading.get(), &host);
      panel->open(settings, std::move(pages));
      panel->show();
      [&] { QVERIFY(QTest::qWaitForWindowExposed(panel)); }();
      return panel;
    };
    CategoryPanel* three = open({0, 1, 2, 3, 4, 6, 7, 8, 16, 17, 18});
    const int rows = three->strip()->strip().rows();
    // The steps below need a top row besides the lowest one, so the test makes sure that these
    // categories do not fit in one.
    QVERIFY(rows >= 2);
    // Taken while page 0 is showing, because the height also depends on the page. The second panel
    // is put on page 0 before the two are compared.
    const int h = three->height();
    QCOMPARE(pointer_pixel(three), QColor(0xED, 0xEF, 0xF1));  // more rows: the strip's grey
    // A tab of the top row shows its page and stays where it was clicked.
    StripTabLabel* top = nullptr;
    // Page 0 is left out because it is already selected and a click on it would show no change.
    // Hidden labels have no place in the layout.
    for (StripTabLabel* l : three->strip()->labels())
      if (!l->isHidden() && l->y() == 0 && l->page() != 0) top = l;
    QVERIFY(top);
    const QPoint at = top->pos();
    QTest::mouseClick(top, Qt::LeftButton);
    QCOMPARE(top->pos(), at);
    QCOMPARE(three->shown_page(), top->page());
    three->close();
    delete three;
    // Every category: more rows, and the panel grows by a row height for each.
    std::vector<int> all;
    for (int p = 0; p < 20; ++p) all.push_back(p);
    CategoryPanel* more = open(all);
    const int more_rows = more->strip()->strip().rows();
    QVERIFY(more_rows > rows);
    more->strip()->select_page(0);
    // With the page equal, only the strip differs: two more rows, for instance, would make the
    // panel 2 × 32 = 64 px taller.
    QCOMPARE(more->height() - h, (more_rows - rows) * TabStripWidget::kRowHeight);
    more->close();
    delete more;
  }

  // Each panel's pointer tip touches its button; the window's shape is the body and the pointer.
  void panels_point_at_their_buttons() {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto kind : {CategoryPanel::Kind::Loading, CategoryPanel::Kind::Saving}) {
      const bool loading_kind = kind == CategoryPanel::Kind::Loading;
      // A frameless window of its own gives the panel a button at a known place on the screen,
      // with no title bar to shift it.
      QPushButton button("Settings");
      button.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
      // The loading panel opens to the left of its button and the saving panel above it, so the
      // first button sits near the top right and the second near the bottom, leaving room for
      // each.
      button.setGeometry(work.right() - 120, loading_kind ? work.top() + 60 : work.bottom() - 60, 80, 30);
      button.show();
      QVERIFY(QTest::qWaitForWindowExposed(&button));
      // The two pointers have different types, and the conditional needs a common one, hence the
      // cast to the base class on one side.
      CategoryDialog* dialog = loading_kind ? static_cast<CategoryDialog*>(loading.get()) : saving.get();
      auto* panel = new CategoryPanel(kind, dialog, &host);
      panel->open(settings, {1, 2});
      panel->show_at(&button);
      QVERIFY(QTest::qWaitForWindowExposed(panel));
      const QPoint b = button.mapToGlobal(QPoint(0, 0));
      // body_rect() and pointer_rect() are relative to the panel; adding its position makes them
      // comparable with the button's screen coordinates.
      const QRect body = panel->body_rect().translated(panel->pos());
      const QRect tip = panel->pointer_rect().translated(panel->pos());
      if (loading_kind) {
        // QRect::right() is the last pixel inside, so + 1 gives the first one past the body. From
        // there the pointer's length must lead exactly to the button's left edge.
        QCOMPARE(body.right() + 1 + kPanelPointer, b.x());
        // The tip lies kPanelPointer below the top of the pointer's rectangle and must meet the
        // middle of the button: at y = 100 and a height of 30 that is 115.
        QCOMPARE(tip.top() + kPanelPointer, b.y() + button.height() / 2);
      } else {
        QCOMPARE(body.bottom() + 1 + kPanelPointer, b.y());
        QCOMPARE(body.right(), b.x() + button.width());
        // The same rule turned by a quarter: this pointer hangs below the body, so its tip is
        // matched with the button's middle from left to right.
        QCOMPARE(tip.left() + kPanelPointer, b.x() + button.width() / 2);
      }
      // The tip's own pixel belongs to the window; the corners beside the pointer do not.
      const QRect local = panel->pointer_rect();
      const QPoint point = loading_kind ? QPoint(local.right() - 1, local.top() + kPanelPointer)
                                        : QPoint(local.left() + kPanelPointer, local.bottom() - 1);
      // The mask decides which pixels belong to the window. The pointer is a triangle, so a corner
      // of its rectangle is outside while the tip and the body are inside.
      QVERIFY(panel->mask().contains(point));
      QVERIFY(!panel->mask().contains(local.bottomRight()));
      QVERIFY(panel->mask().contains(panel->body_rect().center()));
      if (loading_kind) {  // one row of tabs: the pointer is white like the selected tab
        QCOMPARE(panel->strip()->strip().rows(), 1);
        QCOMPARE(pointer_pixel(panel), QColor(Qt::white));
      }
      // Another tab, another height: the pointer stays on the button.
      for (StripTabLabel* l : panel->strip()->labels())
        if (l->page() == 2) QTest::mouseClick(l, Qt::LeftButton);
      // Read again because the other page may have another height. The saving panel stands on its
      // button, so it has to move to keep its lower edge in place.
      const QRect body2 = panel->body_rect().translated(panel->pos());
      if (loading_kind)
        QCOMPARE(panel->pointer_rect().translated(panel->pos()).top() + kPanelPointer, b.y() + button.height() / 2);
      else
        QCOMPARE(body2.bottom() + 1 + kPanelPointer, b.y());
      panel->close();
      delete panel;
    }
  }

  // The name parts centre a text that fits their box, and start a longer one at its beginning.
  void mask_edits_centre_a_text_that_fits() {
    show(saving.get(), 1);
    for (const char* name : {"ePrefix", "reRadical", "eSuffix"}) {
      auto* e = in<QLineEdit>(saving.get(), name);
      e->clear();
      // Typed and not set, so the alignment has to follow each change the user makes.
      QTest::keyClicks(e, "ab");
      QVERIFY2(e->alignment() & Qt::AlignHCenter, name);
      // 300 more letters are wider than any of the three boxes, so the text no longer fits and
      // must start at the left.
      QTest::keyClicks(e, QString(300, 'x'));
      QVERIFY2(e->alignment() & Qt::AlignLeft, name);
    }
    saving->reject();
  }

  // A category reached by keyboard comes into view after half a second; a press stops that.
  void a_focused_category_scrolls_into_view() {
    show(loading.get(), 0);
    QScrollArea* list = loading->category_scroll();
    list->setMinimumHeight(0);
    // 120 px cannot show all categories, which gives the list something to scroll.
    list->setFixedHeight(120);
    QScrollBar* bar = list->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(0);
    QWidget* last = loading->category_button(19);
    QVERIFY(last);
    // The focus reason is given because the delayed scrolling is meant for focus that comes from
    // the keyboard.
    last->setFocus(Qt::TabFocusReason);
    QVERIFY(loading->focus_scroll_timer().isActive());
    QCOMPARE(loading->focus_scroll_timer().interval(), 500);
    QCOMPARE(bar->value(), 0);  // not yet
    // The limit is far above the 500 ms of the timer, so a slow machine does not fail the test.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 10000);
    // Back to the top by keyboard, but the mouse comes first: the list stays.
    const int kept = bar->value();
    loading->category_button(0)->setFocus(Qt::BacktabFocusReason);
    QVERIFY(loading->focus_scroll_timer().isActive());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, {});
    // sendEvent delivers the press before it returns, so the timer can be checked on the next
    // line, well within its half second.
    QApplication::sendEvent(loading->category_button(0), &press);
    QVERIFY(!loading->focus_scroll_timer().isActive());
    QCOMPARE(bar->value(), kept);
    loading->reject();
  }

  // Opened on a category low in a list too short for all of them, the list scrolls to it.
  void the_shown_category_comes_into_view() {
    QScrollArea* list = loading->category_scroll();
    list->setMinimumHeight(0);
    // The list is made short before the dialog is shown, so the opening itself has to bring
    // category 19 into view.
    list->setFixedHeight(120);
    show(loading.get(), 19);
    QWidget* video = loading->category_button(19);
    QVERIFY(loading->focus_scroll_timer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(list->verticalScrollBar()->value() > 0, 10000);
    const QRect seen = list->viewport()->rect();
    // The button's position is mapped to the viewport, because its own coordinates belong to the
    // scrolled content and do not change with scrolling.
    const QRect at(video->mapTo(list->viewport(), QPoint(0, 0)), video->size());
    QVERIFY(seen.contains(at));
    loading->reject();
  }

  // Panels and the token menu take the interface language when they open; a translated token
  // item still inserts its own token.
  void panels_and_the_token_menu_take_the_language() {
    QTemporaryDir dir;
    QFile f(dir.filePath("Deutsch.lng"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Each section is named after a window and each key after a control in it, so Button1 of the
    // loading panel is addressed apart from any other Button1.
    const QString body = QString::fromUtf8(
        "[fLoadingPanel]\r\nButton1.Text=\u00DCbernehmen\r\nLabel_02.Text=Transparenzfarbe\r\n"
        "[fPopupFileName]\r\nmiCounter.Text=Z\u00E4hler\r\n");
    QByteArray bytes("\xFF\xFE", 2);  // UTF-16 LE with its mark, written by hand
    // The low byte comes first: U+00DC is written as DC 00.
    for (QChar c : body) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    f.write(bytes);
    f.close();
    TLangs langs;
    langs.set_folder(dir.path());
    host.langs = &langs;
    // The language is the file's name without its ending, looked for in the folder set above.
    host.lang = "Deutsch";
    auto* panel = new CategoryPanel(CategoryPanel::Kind::Loading, loading.get(), &host);
    panel->open(settings, {1});
    // The panel has not been shown yet, so these captions prove that open() itself applies the
    // language.
    QCOMPARE(in<QPushButton>(panel, "Button1")->text(), QString::fromUtf8("\u00DCbernehmen"));
    QCOMPARE(in<StripTabLabel>(panel, "Label_02")->text(), QString("Transparenzfarbe"));
    delete panel;
    show(saving.get(), 1);
    auto* prefix = in<QLineEdit>(saving.get(), "ePrefix");
    prefix->setText("ab");
    prefix->setCursorPosition(2);
    // The menu is opened with its button here, as that is when it gets translated and learns which
    // field the tokens go to.
    QTest::mouseClick(in<QPushButton>(saving.get(), "Button7"), Qt::LeftButton);
    TfPopupFileName* menu = saving->token_popup();
    QCOMPARE(menu->item("miCounter")->text(), QString::fromUtf8("Z\u00E4hler"));
    menu->item("miCounter")->trigger();
    // The token is #, as with the built-in caption: the inserted text does not come from the
    // translated one.
    QCOMPARE(prefix->text(), QString("ab#"));
    menu->close();
    saving->reject();
    // langs is a local of this test while the host lives on, so the pointer must not outlast it.
    host.langs = nullptr;
  }

  void show_all_opens_the_dialog_on_the_panel_page() {
    auto* panel = new CategoryPanel(CategoryPanel::Kind::Saving, saving.get(), &host);
    panel->open(settings, {4, 10});
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    for (StripTabLabel* l : panel->strip()->labels())
      if (l->page() == 10) QTest::mouseClick(l, Qt::LeftButton);
    int shown = -1;
    // Queued before Label1Click(), which returns only after the dialog has closed. The page is
    // read first, then reject() ends the dialog and lets the call return.
    QTimer::singleShot(0, saving.get(), [&] {
      shown = saving->TabControl1()->currentIndex();
      saving->reject();
    });
    panel->Label1Click();
    // The panel had pages 4 and 10 and stood on 10, so the full dialog must open there and not on
    // the first of them.
    QCOMPARE(shown, 10);
    delete panel;
  }

  void the_colour_picker_keeps_the_loading_panel_open() {
    auto* panel = new CategoryPanel(CategoryPanel::Kind::Loading, loading.get(), &host);
    panel->open(settings, {1});
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    for (StripTabLabel* l : panel->strip()->labels())
      if (l->page() == 1) QTest::mouseClick(l, Qt::LeftButton);
    QTest::mouseClick(loading->view()->get<QPushButton>("btnTranspColor"), Qt::LeftButton);
    QVERIFY(!panel->close1);
    // With close1 lowered by the open picker, even a direct close() is turned down.
    panel->close();
    QVERIFY(panel->isVisible());
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TfColorDialog*>(w)) d->close();
    // Closing the picker does not raise the flag in this test, so it is set by hand before the
    // panel is closed for good.
    panel->close1 = true;
    panel->close();
    QVERIFY(!panel->isVisible());
    delete panel;
  }

  void save_to_leaves_one_destination() {
    TfSaveToPanel panel(settings);
    // Starts with the first destination, a fixed folder, and has a subfolder name ready beside it.
    panel.fill({0, "/home/u/Pictures", "Converted"});
    QString caption;
    connect(&panel, &TfSaveToPanel::applied, &panel, [&](const QString& c) { caption = c; });
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* sub = in<QLineEdit>(&panel, "Edit2");
    sub->selectAll();
    QTest::keyClicks(sub, "Out");  // typing selects "Subfolder of source folder"
    QVERIFY(in<QRadioButton>(&panel, "RadioButton2")->isChecked());
    QTest::mouseClick(in<QPushButton>(&panel, "Button1"), Qt::LeftButton);
    QCOMPARE(caption, QString("Subfolder: Out"));
    QCOMPARE(int(settings.save_places.size()), 1);
    // Typing switched the option from 0 to 1 and replaced the name by Out. The fixed folder stays
    // in the entry although it is not the chosen one, so it is there when the user goes back to
    // it.
    QCOMPARE(settings.save_places[0], (TSavePlace{"local", "/home/u/Pictures", "Out", 1, 0}));
    // A blank following folder is refused and nothing changes.
    panel.fill({2, "", "Out"});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Emptied so that the text of the first Apply cannot be taken for a signal from the second.
    caption.clear();
    QTest::mouseClick(in<QPushButton>(&panel, "Button1"), Qt::LeftButton);
    QVERIFY(panel.isVisible());
    QVERIFY(caption.isEmpty());
    QVERIFY(!panel.last_refusal().isEmpty());
    // Still the 1 stored before, and not the 2 that was just refused.
    QCOMPARE(settings.save_places[0].option, 1);
    panel.close();
  }
};

}  // namespace pav::gui

// As the test class has Q_OBJECT and is defined in this source file, the generated .moc has to be
// included after it.
QTEST_MAIN(pav::gui::LoadingSavingTest)
#include "loading_saving_test.moc"
