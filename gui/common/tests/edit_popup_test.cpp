// The edit-box popup on the offscreen platform: which commands it offers for a box and the
// clipboard, what each command does, its hover marks and how it closes and is freed.
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "dialog_test_support.h"
#include "gui/common/edit_popup.h"

using namespace pav;
using namespace pav::gui;

namespace {

// Opens the popup over a line edit or a spin box, clicks its labels by index and reads the effect
// back from the box, the clipboard and the fake host. An index into this array is the command
// number that command(), enabled() and click() share. init builds a new form for each test, while
// the host lives through all of them, so cleanup has to delete a popup that is still held there.
// Tests whose result depends on the clipboard fill it first, since it is shared by the whole
// process.
const char* const kNames[] = {"Label1", "Label2", "Label3", "Label4", "Label5"};  // Cut … Select all

enum class Clip { Empty, Text, Image };

// Clearing first means that Empty leaves nothing from an earlier test. Image leaves a clipboard
// that is not empty yet holds no text, which tells a check for text apart from a check for any
// content.
void set_clipboard(Clip clip) {
  QClipboard* c = QGuiApplication::clipboard();
  c->clear();
  if (clip == Clip::Text) c->setText("x");
  if (clip == Clip::Image) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    c->setImage(image);
  }
}

class EditPopupTest : public QObject {
  Q_OBJECT
  test::FakeHost host;
  std::unique_ptr<QWidget> form;
  QLineEdit* text = nullptr;
  QSpinBox* number = nullptr;

  QLabel* command(TfPopupEditContext* p, int i) { return p->findChild<QLabel*>(kNames[i]); }
  // The texts come in the order of kNames and are the English ones, so the expected strings in the
  // tests depend on both.
  QString enabled(TfPopupEditContext* p) {
    QStringList on;
    for (int i = 0; i < 5; ++i)
      if (command(p, i)->isEnabled()) on << command(p, i)->text();
    return on.join(", ");
  }
  // Opens the popup over `box` as the main window does on a right-button release.
  TfPopupEditContext* open_over(QWidget* box) {
    TfPopupEditContext* p = show_edit_popup(host.popup, form.get(), &host, host.settings, host.langs, box,
                                            box->mapToGlobal(QPoint(5, 5)));
    if (!QTest::qWaitForWindowExposed(p)) qWarning("popup not exposed");
    return p;
  }
  // The event goes to the popup itself and not to the label, at a point taken from the label's
  // geometry. That way a click over a disabled label reaches the popup's own handling too.
  void click(TfPopupEditContext* p, int i) {
    QTest::mouseClick(p, Qt::LeftButton, {}, command(p, i)->geometry().center());
  }

 private slots:
  void initTestCase() { test::use_test_look(); }

  void init() {
    host.settings.SetDefault();
    // The host outlives each test, and the outside-click test expects exactly one entry here.
    host.freed.clear();
    form = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(form.get());
    text = new QLineEdit(form.get());
    number = new QSpinBox(form.get());
    // A spin box stops at 99 by default, so the 250 used below would be cut to 99 without this
    // range.
    number->setRange(-1000, 1000);
    column->addWidget(text);
    column->addWidget(number);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }
  void cleanup() {
    // Deleting through the QPointer does nothing when the popup is already gone, and otherwise
    // leaves it null, so the next test starts with no popup.
    delete host.popup;
    form.reset();
  }

  void offers_what_the_box_and_clipboard_allow_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("all_selected");
    QTest::addColumn<int>("clip");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("empty box, text to paste") << "" << false << int(Clip::Text) << "Paste";
    QTest::newRow("all selected, empty clipboard") << "abc" << true << int(Clip::Empty) << "Cut, Copy, Delete";
    // Cut, Copy and Delete are offered without a selection because they then take the whole text,
    // as the delete test below shows. The image gives no Paste.
    QTest::newRow("none selected, image only")
        << "abc" << false << int(Clip::Image) << "Cut, Copy, Delete, Select all";
    QTest::newRow("none selected, text") << "abc" << false << int(Clip::Text)
                                         << "Cut, Copy, Paste, Delete, Select all";
  }
  void offers_what_the_box_and_clipboard_allow() {
    QFETCH(QString, content);
    QFETCH(bool, all_selected);
    QFETCH(int, clip);
    QFETCH(QString, enabled);
    set_clipboard(static_cast<Clip>(clip));
    text->setText(content);
    if (all_selected) text->selectAll();
    TfPopupEditContext* p = open_over(text);
    QCOMPARE(this->enabled(p), enabled);
    QVERIFY(p->show1);
    QCOMPARE(p->pObj.data(), static_cast<QWidget*>(text));
    QVERIFY(!p->findChild<QLineEdit*>("Edit1")->isVisible());
    // Both sides are true for Empty and Image, where no text exists, and false for Text, where "x"
    // must still be there after the popup has opened.
    QCOMPARE(QGuiApplication::clipboard()->text().isEmpty(), clip != int(Clip::Text));  // the probe took nothing
  }

  void cut_copy_paste_use_the_selection() {
    set_clipboard(Clip::Empty);
    text->setText("abc");
    // One character from position 1 is "b", so cutting turns "abc" into "ac".
    text->setSelection(1, 1);
    click(open_over(text), 0);
    QCOMPARE(text->text(), QString("ac"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("b"));
    // The fake host frees a closed popup from a timer, so its end has to be waited for rather than
    // checked at once.
    QTRY_VERIFY(!host.popup);

    text->setSelection(0, 1);
    click(open_over(text), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("a"));
    // Setting the cursor drops the selection left from copying, so Paste inserts "a" at the end of
    // "ac" instead of replacing anything.
    text->setCursorPosition(2);
    click(open_over(text), 2);
    QCOMPARE(text->text(), QString("aca"));
  }

  void delete_and_select_all_on_both_kinds_of_box() {
    set_clipboard(Clip::Empty);
    text->setText("abc");
    click(open_over(text), 3);
    QCOMPARE(text->text(), QString());

    number->setValue(250);
    TfPopupEditContext* p = open_over(number);
    QCOMPARE(enabled(p), QString("Cut, Copy, Delete, Select all"));
    click(p, 3);
    // A spin box has no empty value, so Delete is expected to leave it at 0, which lies inside the
    // range set in init.
    QCOMPARE(number->value(), 0);

    text->setText("abc");
    text->deselect();
    click(open_over(text), 4);
    QCOMPARE(text->selectedText(), QString("abc"));
    number->setValue(250);
    p = open_over(number);
    click(p, 4);
    // The selection of a spin box lives in its inner line edit, which is why that child is asked.
    QCOMPARE(number->findChild<QLineEdit*>()->selectedText(), QString("250"));
    QVERIFY(!p->isVisible());
  }

  void disabled_commands_do_nothing() {
    set_clipboard(Clip::Text);
    text->setText("");
    TfPopupEditContext* p = open_over(text);
    // An empty box offers only Paste here, so Select all is disabled. The click must neither act
    // nor close the popup.
    click(p, 4);
    QVERIFY(p->isVisible());
    QCOMPARE(text->text(), QString());
  }

  void hover_marks_one_command() {
    text->setText("abc");
    TfPopupEditContext* p = open_over(text);
    // The capture is by reference, so after p is assigned again below the lambda reads the labels
    // of the new showing.
    auto colour = [&](int i) { return command(p, i)->palette().color(QPalette::Window); };
    QTest::mouseMove(p, command(p, 1)->geometry().center());
    QCOMPARE(colour(1), TfPopupEditContext::hover_colour());
    QTest::mouseMove(p, command(p, 3)->geometry().center());
    QCOMPARE(colour(3), QColor(0xED, 0xEF, 0xF1));
    for (int i : {0, 1, 2, 4}) QCOMPARE(colour(i), QColor(0xFF, 0xFF, 0xFF));
    p->close();
    p = open_over(text);  // a new showing starts without a mark
    for (int i = 0; i < 5; ++i) QCOMPARE(colour(i), QColor(Qt::white));
    for (int i = 0; i < 5; ++i) QCOMPARE(command(p, i)->height(), 26);
  }

  void an_outside_click_closes_and_frees_it() {
    TfPopupEditContext* p = open_over(text);
    // p dangles once the host has freed the popup; the QPointer turns null instead and can be
    // waited on.
    QPointer<TfPopupEditContext> watch(p);
    QVERIFY(p->show1);
    // The point lies above and to the left of the popup's corner. The click is sent to the window,
    // so it passes through Qt's own routing for popups.
    QTest::mouseClick(p->windowHandle(), Qt::LeftButton, {}, QPoint(-20, -20));
    QVERIFY(!p->isVisible());
    QVERIFY(!p->show1);
    QCOMPARE(host.freed.size(), 1);
    QCOMPARE(host.freed[0].second, 5);
    QTRY_VERIFY(!watch);
  }

  void a_right_release_over_a_box_opens_it() {
    host.released.clear();
    host.popup_owner = form.get();
    // The other tests call show_edit_popup directly. Here the handlers must be attached first,
    // because the right release has to travel from the box to the host, which then opens the
    // popup.
    attach_host_handlers(form.get(), &host);
    QLineEdit* inner = number->findChild<QLineEdit*>();
    // With this policy Qt opens no context menu and hands the right-button events to the widget,
    // so the standard menu cannot appear beside the popup.
    QCOMPARE(inner->contextMenuPolicy(), Qt::PreventContextMenu);
    QTest::mouseClick(inner, Qt::LeftButton);
    QVERIFY(host.released.isEmpty());
    QTest::mouseClick(inner, Qt::RightButton, {}, QPoint(3, 3));
    QCOMPARE(host.released, QList<QWidget*>({number}));  // the spin box, not its line edit
    QVERIFY(host.popup && host.popup->isVisible());
    QCOMPARE(host.popup->pObj.data(), static_cast<QWidget*>(number));
    QVERIFY(QRect(inner->mapToGlobal(QPoint(0, 0)), inner->size()).contains(host.released_at));
    host.popup_owner = nullptr;
  }

  void ctrl_p_and_escape() {
    host.screenshots.clear();
    TfPopupEditContext* p = open_over(text);
    QTest::keyClick(p, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(host.screenshots, QList<QWidget*>({p}));
    QTest::keyClick(p, Qt::Key_Escape);
    QVERIFY(!p->isVisible());
  }
};

}  // namespace

QTEST_MAIN(EditPopupTest)
#include "edit_popup_test.moc"
