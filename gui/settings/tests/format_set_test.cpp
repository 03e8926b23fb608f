// The format settings dialog and the floating panel, driven by object name on the offscreen
// platform: what OK, Apply, Cancel, Esc and a click elsewhere leave in the settings, the page
// control going to the panel and back, and the colour picker over a panel's swatch.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/common/tests/dialog_test_support.h"
#include "gui/logic/format_pages.h"
#include "gui/settings/format_set.h"
#include "gui/settings/format_settings_panel.h"
#include "gui/settings/tab_strip_widget.h"
#include "settings/main_settings.h"

namespace pav::gui {

// Qt Test runs init() and cleanup() around each private slot, so every test starts with default
// settings and a new dialog. The panels take the page control out of that dialog and give it back,
// which is why the tests delete their panels while the dialog still exists.
class FormatSetTest : public QObject {
  Q_OBJECT

  test::FakeHost host;
  std::unique_ptr<TfFormatSet> dialog;
  TMainSettings settings{SettingsBuild::Gui};

  template <class W>
  W* control(const char* name) {
    // The search covers the dialog's own children. While a panel holds the page control, its
    // controls are looked up through the panel instead. qFatal ends the run, so callers need no
    // null check.
    W* w = dialog->findChild<W*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
  }
  void show_dialog() {
    dialog->set_settings(&settings);
    dialog->show();
    // A failing QVERIFY returns from this helper only; the calling test carries on after it.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  }
  void click_tab(int page) {
    for (StripTabLabel* l : dialog->strip()->labels())
      if (l->page() == page) return QTest::mouseClick(l, Qt::LeftButton);
    // Reached when no label has the page, since a match returns straight after the click.
    QFAIL("no tab");
  }

 private slots:
  void initTestCase() { test::use_test_look(); }
  void init() {
    settings.SetDefault();
    dialog = std::make_unique<TfFormatSet>(&host);
  }
  void cleanup() {
    // A colour picker is a window of its own and may still be open here, so it is closed before
    // the dialog goes.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TfColorDialog*>(w)) d->close();
    dialog.reset();
  }

  void ok_writes_every_page_not_only_the_visible_one() {
    settings.dest_ext = "gif";
    show_dialog();
    QCOMPARE(dialog->TabControl1()->currentIndex(), 19);
    QCOMPARE(dialog->strip()->selected_page(), 19);
    // The value is typed on page 19 and OK is pressed on page 17, so the 123 found in the settings
    // must come from a page that was not showing.
    control<QSpinBox>("eGIFDelay")->setValue(123);
    click_tab(17);
    QCOMPARE(dialog->TabControl1()->currentIndex(), 17);
    QTest::mouseClick(control<QPushButton>("AdvOk"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(settings.gif_delay, 123);
    // The write covers pages that were never opened as well, and must carry their values through
    // unchanged.
    QCOMPARE(settings.jpg_use_quality, false);
  }

  void cancel_and_esc_write_nothing_and_the_next_show_shows_the_stored_value() {
    for (bool esc : {false, true}) {
      show_dialog();
      control<QSpinBox>("eGIFDelay")->setValue(7);
      if (esc)
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
      else
        QTest::mouseClick(control<QPushButton>("AdvCancel"), Qt::LeftButton);
      QVERIFY(!dialog->isVisible());
      // 50 is the default delay; the 7 typed above must not have reached the settings.
      QCOMPARE(settings.gif_delay, 50);
      // The same dialog object is shown again, so its spin box still has the 7 unless showing
      // refills it. The OK below then proves that 50 is also what gets collected.
      show_dialog();
      QCOMPARE(control<QSpinBox>("eGIFDelay")->value(), 50);
      QTest::mouseClick(control<QPushButton>("AdvOk"), Qt::LeftButton);
      QCOMPARE(settings.gif_delay, 50);
    }
  }

  void the_dialog_edits_the_settings_its_opener_passes() {
    // The dialog works on the object behind the pointer it was given last. With 33 in the copy and
    // the default 80 in the member, a mix-up of the two would show in either check.
    TMainSettings copy = settings;
    copy.jpg_quality = 33;
    dialog->set_settings(&copy);
    dialog->show();
    QCOMPARE(control<QSpinBox>("eJPGQuality")->value(), 33);
    control<QSpinBox>("eJPGQuality")->setValue(44);
    QTest::mouseClick(control<QPushButton>("AdvOk"), Qt::LeftButton);
    QCOMPARE(copy.jpg_quality, 44);
    QCOMPARE(settings.jpg_quality, 80);
  }

  void dependent_controls_follow_their_controls() {
    show_dialog();
    // The state before the change is checked first, so that the enabled box afterwards can be put
    // down to the new combo box entry.
    QVERIFY(!control<QSpinBox>("AdvSpinEdit1")->isEnabled());
    control<QComboBox>("ComboBox1")->setCurrentIndex(4);  // AI "JPEG (only color images)"
    QVERIFY(control<QSpinBox>("AdvSpinEdit1")->isEnabled());
    QVERIFY(!control<QSpinBox>("ePDFJPGQuality")->isEnabled());
    control<QCheckBox>("CheckBox9")->setChecked(true);  // searchable PDF
    QVERIFY(!control<QComboBox>("cmbPageSize")->isEnabled());
    QVERIFY(!control<QCheckBox>("cbPdfCMYK")->isEnabled());
    // Searchable PDF takes away some options of the page, not all of them: this box has to stay
    // usable.
    QVERIFY(control<QComboBox>("ComboBox5")->isEnabled());
    QVERIFY(!control<QWidget>("rbPNGAuto")->isEnabled());
    control<QCheckBox>("cbPNGTrans")->setChecked(true);
    QVERIFY(control<QWidget>("rbPNGAuto")->isEnabled());
    QCOMPARE(control<QLineEdit>("EditPDFuser")->echoMode(), QLineEdit::Password);
  }

  void a_ticked_password_box_with_an_empty_field_is_refused() {
    show_dialog();
    control<QCheckBox>("cbPDFuser")->setChecked(true);
    QTest::mouseClick(control<QPushButton>("AdvOk"), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    // The dialog opened on the page of the default format, 18, so being on 16 shows that the
    // refusal turned to the page with the empty field.
    QCOMPARE(dialog->TabControl1()->currentIndex(), 16);
    QVERIFY(!dialog->last_refusal().isEmpty());
    // A refused OK stores nothing, not even the tick that caused it. The dialog stays open, and
    // the second OK below works on the same, now completed, input.
    QCOMPARE(settings.pdf_set_user_password, false);
    control<QLineEdit>("EditPDFuser")->setText("secret");
    QTest::mouseClick(control<QPushButton>("AdvOk"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(settings.pdf_user_password, std::string("secret"));
  }

  void set_page_by_output_format() {
    struct Case {
      const char* ext;
      int page;
    };
    show_dialog();
    const int first = dialog->TabControl1()->currentIndex();
    QCOMPARE(first, 18);  // the default output format, "JPG"
    // The cases share one open dialog, so each starts from the page the one before it left: JPG
    // has to move back from 6 to 18, while apng and swf start at 18 and must end there.
    for (const Case& c : {Case{"ps", 6}, Case{"eps", 6}, Case{"JPG", 18}, Case{"jpg", 18}, Case{"apng", 18},
                          Case{"swf", 18}}) {
      dialog->set_page(c.ext);
      QCOMPARE(dialog->TabControl1()->currentIndex(), c.page);
    }
  }

  void panel_apply_cancel_and_a_click_elsewhere() {
    enum End { Apply, Cancel, Deactivate };
    for (End end : {Apply, Cancel, Deactivate}) {
      // Each way of closing starts from a delay of 50 and an empty record, since the Apply round
      // leaves 75 in the settings.
      settings.SetDefault();
      host.freed.clear();
      auto* panel = new TfFormatSettingsPanel(dialog.get(), &host);
      panel->main = true;
      panel->open_page(settings, 19, 433, 332);
      panel->show();
      QVERIFY(QTest::qWaitForWindowExposed(panel));
      QStackedWidget* pages = dialog->TabControl1();
      QVERIFY(panel->isAncestorOf(pages));
      QCOMPARE(pages->currentIndex(), 19);
      QVERIFY(panel->findChild<QWidget*>("Layout2")->isVisible());
      auto* delay = panel->findChild<QSpinBox*>("eGIFDelay");
      QCOMPARE(delay->value(), 50);
      delay->setValue(75);
      QTest::keyClick(panel, Qt::Key_Escape);  // from the main window Esc does nothing
      QVERIFY(panel->isVisible());
      if (end == Apply) QTest::mouseClick(panel->findChild<QPushButton*>("Button1"), Qt::LeftButton);
      if (end == Cancel) QTest::mouseClick(panel->findChild<QPushButton*>("Button2"), Qt::LeftButton);
      // The handler is called directly, which stands for the focus going elsewhere without needing
      // a second window.
      if (end == Deactivate) panel->FormDeactivate();
      QVERIFY(!panel->isVisible());
      QCOMPARE(settings.gif_delay, end == Apply ? 75 : 50);
      // The page control is back in the dialog with all its pages, and the panel goes with code 10.
      QVERIFY(!panel->isAncestorOf(pages));
      QVERIFY(dialog->isAncestorOf(pages));
      // The panel showed one format, so the full count proves that no page was lost when the
      // control went back.
      QCOMPARE(pages->count(), int(format_pages::pages().size()));
      QVERIFY(!host.freed.isEmpty());
      // The host notes what it is asked to free together with a code; the last entry is the one
      // for this panel.
      QCOMPARE(host.freed.last().second, 10);
      delete panel;
    }
    // A new opening refills the page from the settings.
    auto* panel = new TfFormatSettingsPanel(dialog.get(), &host);
    // The last round typed 75 and then stored nothing, so the control and the settings differ
    // until this opening fills the page again.
    panel->open_page(settings, 19, 433, 332);
    panel->show();
    QCOMPARE(panel->findChild<QSpinBox*>("eGIFDelay")->value(), 50);
    delete panel;
  }

  // Each format's button opens its page at least at the size the page names for it, with every
  // control of the page inside it.
  void every_opened_page_holds_its_controls() {
    for (const format_pages::PageOpener& o : format_pages::page_openers()) {
      auto* panel = new TfFormatSettingsPanel(dialog.get(), &host);
      panel->main = true;
      panel->open_page(settings, o.page, o.width, o.height);
      panel->show();
      QVERIFY(QTest::qWaitForWindowExposed(panel));
      QWidget* page = dialog->page_widget(o.page);
      QVERIFY2(page && page->isVisible(), o.text);
      QVERIFY2(page->width() >= o.width && page->height() >= o.height, o.text);
      const QRect inside = page->rect();
      for (QWidget* w : page->findChildren<QWidget*>()) {
        // Controls the page itself hides have no meaningful place and are left out of the check.
        if (!w->isVisibleTo(page)) continue;
        // A nested control's position is relative to its own parent, so it is mapped to the page
        // before the rectangles are compared.
        const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        QVERIFY2(inside.contains(r), qPrintable(QString("%1: %2").arg(o.text, w->objectName())));
      }
      delete panel;
    }
  }

  void an_editors_panel_points_left_and_closes_on_esc() {
    auto* panel = new TfFormatSettingsPanel(dialog.get(), &host);
    // With main off, Layout3 is shown in place of Layout2 and Esc closes the panel, the reverse of
    // the panel opened from the main window.
    panel->main = false;
    panel->open_page(settings, 18, 433, 332);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QVERIFY(panel->findChild<QWidget*>("Layout3")->isVisible());
    QVERIFY(!panel->findChild<QWidget*>("Layout2")->isVisible());
    QTest::keyClick(panel, Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    delete panel;
  }

  void the_picker_keeps_the_panel_open_and_apply_writes_its_colour() {
    auto* panel = new TfFormatSettingsPanel(dialog.get(), &host);
    panel->open_page(settings, 17, 433, 332);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    panel->findChild<QCheckBox*>("cbPNGTrans")->setChecked(true);
    QTest::mouseClick(panel->findChild<QPushButton*>("btnPNGColor"), Qt::LeftButton);
    // The open picker has lowered close1. While it is false, losing the focus must not close the
    // panel, which the FormDeactivate() call below checks.
    QVERIFY(!panel->close1);
    TfColorDialog* picker = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TfColorDialog*>(w); d && d->isVisible()) picker = d;
    QVERIFY(picker);
    panel->FormDeactivate();  // focus went to the picker
    QVERIFY(panel->isVisible());
    const char* rgb[] = {"18", "52", "86"};
    // The three fields are Edit1 to Edit3, hence i + 1. Selecting the old text first makes the
    // typed digits replace it.
    for (int i = 0; i < 3; ++i) {
      auto* e = picker->findChild<QLineEdit*>(QString("Edit%1").arg(i + 1));
      e->selectAll();
      QTest::keyClicks(e, rgb[i]);
    }
    QTest::mouseClick(picker->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    panel->close1 = true;  // the main window gives the panel back once the picker is gone
    QVERIFY(panel->isVisible());
    // The picker's OK changes the swatch alone; the settings get the three parts when the panel's
    // own Apply button is pressed.
    QCOMPARE(panel->findChild<ColorSwatch*>("pnlPNGColor")->color(), (Rgb{18, 52, 86}));
    QTest::mouseClick(panel->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QCOMPARE(int(settings.png_color_red), 18);
    QCOMPARE(int(settings.png_color_green), 52);
    QCOMPARE(int(settings.png_color_blue), 86);
    QVERIFY(settings.png_transpar);
    delete panel;
    // The full dialog shows the strip and all pages again.
    show_dialog();
    QCOMPARE(dialog->TabControl1()->count(), int(format_pages::pages().size()));
    QVERIFY(dialog->strip()->isVisible());
  }
};

}  // namespace pav::gui

// Supplies main() with a QApplication. The .moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(pav::gui::FormatSetTest)
#include "format_set_test.moc"
