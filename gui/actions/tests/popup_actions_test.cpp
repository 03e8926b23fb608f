// The add-action menu on the offscreen platform with a stand-in for the action tabs: every item
// adds its own action, the keyboard reaches everything, submenus stay in the work area, and
// the menu hands itself to the main window to be freed.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "gui/actions/actions_host.h"
#include "gui/actions/popup_actions.h"
#include "gui/common/gui_host.h"
#include "settings/main_settings.h"

using namespace pav;
using namespace pav::gui;

namespace {

// Drives a real popup menu with synthetic mouse, hover and key events, then checks what it asked
// of two recording fakes. The menu gets pointers to both when it is built: this one logs added
// actions and file paths, the other logs popups handed over for deletion. Both live in the test
// object across test functions, so their logs are emptied before each one. Popups are held through
// QPointer, because they disappear once the event loop runs their deferred delete.
class FakeTabs : public ActionTabsHost {
 public:
  // Handed out by reference, so a test and the menu read and write the same keep_actions flag.
  TMainSettings s{SettingsBuild::Gui};
  std::vector<std::string> added, loaded, saved;
  QString answer;  // what the file dialog returns
  bool AddAction(const std::string& name) override {
    added.push_back(name);
    return true;
  }
  void load_actions_from_user(const std::string& p) override { loaded.push_back(p); }
  void save_actions_from_user(const std::string& p) override { saved.push_back(p); }
  TMainSettings& settings() override { return s; }
  // The flag is ignored, so loading and saving both get the same path; an empty answer stands for
  // a cancelled dialog.
  QString choose_act_file(bool) override { return answer; }
};

class FakeHost : public GuiHost {
 public:
  // The widget pointers may dangle after the deferred delete, so tests compare only the count and
  // the code, never dereferencing them.
  std::vector<std::pair<QWidget*, int>> freed;
  void show_saving_settings(int) override {}
  void show_loading_settings(int) override {}
  void stop_tip_timer() override {}
  void free_later(QWidget* popup, int code) override {
    freed.emplace_back(popup, code);
    // This runs while the popup is still handling the event that closed it. Deleting it at once
    // would destroy a widget in use; deferring also lets tests call isVisible() straight
    // afterwards.
    popup->deleteLater();
  }
};

// Sends a left-button release without a press before it. sendEvent delivers synchronously, so the
// effects can be checked as soon as this returns.
void release_on(QWidget* w) {
  QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                Qt::NoButton, {});
  QApplication::sendEvent(w, &e);
}

// The order must match action_items(), since the recorded names are compared with this list as a
// whole. resize, rotate and crop appear twice because two separate menu items add each of them.
const std::vector<std::string> kAll = {
    "resize", "rotate", "crop",
    "resize", "crop", "canvas_size", "rotate", "mirror", "auto_crop", "auto_rotate", "square", "split", "jpeg_resize",
    "clone",
    "auto_enhance", "auto_contrast", "bc", "whitebalance", "rgb", "gamma", "huesaturation", "photo_filter",
    "colordepth", "convert_to_black_white", "invert", "exposure", "separate_channels",
    "sharpen", "blur", "antialias", "noise", "stylize", "add_border", "add_shadow", "color_replace",
    "replace_background", "remove_distortion", "jpeg_repair", "remove_noise", "static_background", "upscale",
    "image_replace",
    "watermark", "text_watermark", "primitives"};

class PopupActionsTest : public QObject {
  Q_OBJECT
  FakeTabs tabs;
  FakeHost host;

  TfPopupActions* open() {
    auto* p = new TfPopupActions(&tabs, &host, nullptr);
    p->show_at(QPoint(100, 100));
    return p;
  }

 private slots:
  // Qt Test calls this before each test function. The keep_actions flag and the dialog answer are
  // not reset here, so a test that depends on them sets them itself.
  void init() {
    tabs.added.clear();
    tabs.loaded.clear();
    tabs.saved.clear();
    host.freed.clear();
  }

  void every_item_adds_its_action_and_closes_the_menu() {
    const int n = int(kAll.size());
    QCOMPARE(n, 45);
    for (int i = 0; i < n; ++i) {
      QPointer<TfPopupActions> p = open();
      QCOMPARE(int(p->action_items().size()), n);
      release_on(p->action_items()[size_t(i)]);
      QVERIFY(!p->isVisible());
      // The log is not cleared inside the loop, so it grows by exactly one per popup: after the
      // third item (i = 2) it holds 3.
      QCOMPARE(host.freed.size(), std::size_t(i + 1));
      QCOMPARE(host.freed.back().second, 2);
      // Spins the event loop until the deferred delete has cleared the QPointer, which proves the
      // popup was really destroyed before the next one opens.
      QTRY_VERIFY(p.isNull());
    }
    QCOMPARE(tabs.added, kAll);
  }

  void hovering_an_opener_opens_its_submenu_after_a_moment() {
    QPointer<TfPopupActions> p = open();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(p->opener(2), &enter);
    QCOMPARE(p->highlighted(), p->opener(2));
    // The highlight moves at once but the submenu waits, so it must still be hidden here; the next
    // line polls for up to a second.
    QVERIFY(!p->submenu(2)->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(p->submenu(2)->isVisible(), 1000);
    // The submenu opens beside the main menu, at the opener's height.
    const QRect main = QRect(p->main_menu()->mapToGlobal(QPoint(0, 0)), p->main_menu()->size());
    const QRect sub = QRect(p->submenu(2)->mapToGlobal(QPoint(0, 0)), p->submenu(2)->size());
    // QRect::right() is the last pixel inside the rectangle, so + 4 leaves a gap of 3: a menu
    // ending at pixel 299 puts the submenu at 303.
    QCOMPARE(sub.left(), main.right() + 4);
    QCOMPARE(sub.top(), p->opener(2)->mapToGlobal(QPoint(0, 0)).y());
    // Moving onto a plain item of the main menu closes it again.
    QApplication::sendEvent(p->findChild<QLabel*>("Label1"), &enter);
    QVERIFY(!p->submenu(2)->isVisible());
    p->close();
  }

  void keyboard_reaches_items_and_closes() {
    QPointer<TfPopupActions> p = open();
    // Down to "Color Adjustments" (after three items and the first opener), then into it.
    for (int i = 0; i < 5; ++i) QTest::keyClick(p, Qt::Key_Down);
    QCOMPARE(p->highlighted(), p->opener(2));
    QTest::keyClick(p, Qt::Key_Right);
    QVERIFY(p->submenu(2)->isVisible());
    // Entering the submenu highlights its first entry, so nine steps down reach the tenth, the one
    // that adds convert_to_black_white.
    for (int i = 0; i < 9; ++i) QTest::keyClick(p, Qt::Key_Down);
    QCOMPARE(p->highlighted()->text(), QString("Black & White"));
    // Esc leaves the submenu first, then the menu.
    QTest::keyClick(p, Qt::Key_Escape);
    QVERIFY(!p->submenu(2)->isVisible() && p->isVisible());
    // The highlight returns to the opener, which is why Return can reopen the submenu and the same
    // nine steps lead to the same entry.
    QCOMPARE(p->highlighted(), p->opener(2));
    QTest::keyClick(p, Qt::Key_Return);
    QVERIFY(p->submenu(2)->isVisible());
    for (int i = 0; i < 9; ++i) QTest::keyClick(p, Qt::Key_Down);
    QTest::keyClick(p, Qt::Key_Enter);
    QCOMPARE(tabs.added, std::vector<std::string>{"convert_to_black_white"});
    QVERIFY(!p->isVisible());

    QPointer<TfPopupActions> q = open();
    QTest::keyClick(q, Qt::Key_Escape);
    QVERIFY(!q->isVisible());
    // One entry for the popup closed by choosing an item and one for the popup closed by Esc,
    // which added no action.
    QCOMPARE(host.freed.size(), std::size_t(2));
    QVERIFY(tabs.added.size() == 1);
  }

  void submenu_ends_inside_the_work_area() {
    // Built by hand instead of through open(), because the work area has to be set before the menu
    // is placed.
    QPointer<TfPopupActions> p = new TfPopupActions(&tabs, &host, nullptr);
    const QRect work(0, 0, 1280, 700);  // the work area ends 100 above an 800-high screen
    p->set_work_area(work);
    p->show_at(QPoint(100, 420));
    QTest::keyClick(p, Qt::Key_Up);  // wraps to the last item, "Keep current editing actions"
    for (int i = 0; i < 4; ++i) QTest::keyClick(p, Qt::Key_Up);
    QCOMPARE(p->highlighted(), p->opener(3));
    QTest::keyClick(p, Qt::Key_Right);
    QFrame* sub = p->submenu(3);
    QVERIFY(sub->isVisible());
    const QRect g(sub->mapToGlobal(QPoint(0, 0)), sub->size());
    // bottom() of the work area is 699, so the strict comparison requires the submenu to end at
    // 698 or higher up.
    QVERIFY2(g.bottom() < work.bottom(), qPrintable(QString::number(g.bottom())));
    QVERIFY(g.top() >= work.top());
    // The window covers both panels; its mask leaves out what lies between them.
    QVERIFY(p->geometry().contains(g));
    // A widget's mask uses its own coordinates, hence the panels' geometry() here and not the
    // global rectangle used above.
    QCOMPARE(p->mask(), QRegion(p->main_menu()->geometry()) + QRegion(sub->geometry()));
    p->close();
  }

  void keep_toggle_inverts_the_setting_and_closes() {
    tabs.s.keep_actions = false;
    QPointer<TfPopupActions> p = open();
    QLabel* keep = p->findChild<QLabel*>("Label13");
    QVERIFY(!p->findChild<QLabel*>("Check13")->isVisible());
    release_on(keep);
    QVERIFY(tabs.s.keep_actions);
    QVERIFY(!p->isVisible());
    // A fresh popup shows that the check mark is taken from the stored setting; releasing on the
    // item again turns the setting back off.
    QPointer<TfPopupActions> q = open();
    QVERIFY(q->findChild<QLabel*>("Check13")->isVisible());
    release_on(q->findChild<QLabel*>("Label13"));
    QVERIFY(!tabs.s.keep_actions);
    QVERIFY(tabs.added.empty());
  }

  void load_and_save_go_through_the_file_dialog() {
    tabs.answer = "/x/a.act";
    QPointer<TfPopupActions> p = open();
    release_on(p->findChild<QLabel*>("Label11"));
    QCOMPARE(tabs.loaded, std::vector<std::string>{"/x/a.act"});
    QVERIFY(!p->isVisible());
    QPointer<TfPopupActions> q = open();
    release_on(q->findChild<QLabel*>("Label12"));
    QCOMPARE(tabs.saved, std::vector<std::string>{"/x/a.act"});
    tabs.answer.clear();  // cancelled
    QPointer<TfPopupActions> r = open();
    release_on(r->findChild<QLabel*>("Label11"));
    // Still 1 from the first load: a cancelled dialog must not pass an empty path on to the tabs.
    QCOMPARE(tabs.loaded.size(), std::size_t(1));
  }
};

}  // namespace

QTEST_MAIN(PopupActionsTest)
#include "popup_actions_test.moc"
