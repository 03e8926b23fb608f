// Language files applied to a test form, the English template, the text store and the
// main-thread message handler, on the offscreen platform.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "gui/common/lang_strings.h"
#include "gui/common/langs.h"
#include "gui/common/message_handler.h"

using namespace pav::gui;

namespace {

// UTF-16 LE with its mark, built by hand rather than by our own ini writer.
QByteArray utf16(const QString& text) {
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : text) {
    // The low byte goes first: ü, U+00FC, becomes FC 00. A character beyond U+FFFF is two QChars
    // and so is written as two units.
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

// The child widgets belong to form through their parent, so the pointers hold as long as the
// struct does.
struct TestForm {
  QWidget form;
  QPushButton* button;
  QLabel* label;
  QComboBox* combo;
  int changes = 0;
  TestForm() {
    form.setObjectName("fTest");
    form.setWindowTitle("English title");
    button = new QPushButton("OK", &form);
    button->setObjectName("Button1");
    label = new QLabel("Name", &form);
    label->setObjectName("Label1");
    combo = new QComboBox(&form);
    combo->setObjectName("ComboBox1");
    combo->addItems({"one", "two", "three"});
    combo->setCurrentIndex(1);
    // Connected after the starting index is set, so changes counts only what a test causes.
    QObject::connect(combo, &QComboBox::currentIndexChanged, [this] { ++changes; });
  }
};

// The helpers stand above the private slots, so QTest does not run them as tests.
class LangsTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

  // A failed QVERIFY here leaves only this helper; the calling test goes on without the file. The
  // file is closed on return, so its text is on disk before a test reads it.
  void write_lng(const QString& file, const QString& body) {
    QFile f(dir.filePath(file));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(utf16(body));
  }
  // Each call builds a new TLangs, so nothing carries over from one language to the next. The
  // folder is given with its final slash here and without it in the runner test; both must work.
  TLangs langs() {
    TLangs l;
    l.set_folder(dir.path() + "/");
    return l;
  }

 private slots:
  void applies_keys_by_component_and_property() {
    // The keys mix upper and lower case in component and property names, and the [fOther] section
    // would rename Label1 if sections were not kept apart.
    write_lng("German.lng",
              "[fTest]\r\nButton1.TEXT=Go\r\nbutton1.hint=H\r\nLabel1.hint=H\r\nCaption.Text=X\r\n"
              "ComboBox1.items=A;B\r\ncaption=T\r\n[fOther]\r\nLabel1.Text=Other\r\n");
    TestForm t;
    langs().set_lang(&t.form, "german");  // the file is found without regard to case
    QCOMPARE(t.button->text(), QString("Go"));
    QCOMPARE(t.button->toolTip(), QString("H"));
    QCOMPARE(t.label->text(), QString("Name"));  // a label has no hint; Caption.Text names no component
    QCOMPARE(t.label->toolTip(), QString());
    QCOMPARE(t.combo->count(), 2);
    QCOMPARE(t.combo->itemText(0), QString("A"));
    QCOMPARE(t.combo->itemText(1), QString("B"));
    // Replacing three items with two keeps the selected index and must not emit
    // currentIndexChanged, or handlers would take a change of language for a choice by the user.
    QCOMPARE(t.combo->currentIndex(), 1);
    QCOMPARE(t.changes, 0);
    QCOMPARE(t.form.windowTitle(), QString("T"));
  }

  void missing_key_file_or_name_keeps_english() {
    // The items value is blank, which must leave the combo box with its three entries instead of
    // emptying it.
    write_lng("Empty.lng", "[fTest]\r\nNothing.Text=x\r\nComboBox1.Items=   \r\n");
    for (const QString& name : {QString("Empty"), QString("Missing"), QString("../Empty"), QString()}) {
      TestForm t;
      langs().set_lang(&t.form, name);
      QCOMPARE(t.button->text(), QString("OK"));
      QCOMPARE(t.combo->count(), 3);
      QCOMPARE(t.form.windowTitle(), QString("English title"));
    }
  }

  void items_split() {
    QCOMPARE(split_items("a;b;c;"), QStringList({"a", "b", "c"}));
    QCOMPARE(split_items("a;b;c"), QStringList({"a", "b", "c"}));
    // A semicolon ends an item only if the item already has a character. After "a;" the next one
    // therefore opens the item ";b", and ";a" stays whole.
    QCOMPARE(split_items("a;;b"), QStringList({"a", ";b"}));
    QCOMPARE(split_items(";a"), QStringList({";a"}));
    QCOMPARE(split_items("  "), QStringList());
    QString many;
    // 600 items go in and the list stops at 500, so the last one kept is "499".
    for (int i = 0; i < 600; ++i) many += QString::number(i) + ";";
    const QStringList items = split_items(many);
    QCOMPARE(items.size(), 500);
    QCOMPARE(items.last(), QString("499"));
  }

  void runner_build_reads_its_own_section() {
    write_lng("Log.lng", "[fMain]\r\nLabel1.Text=wrong\r\n[fLog]\r\nLabel1.Text=Fertig\r\nHeaderItem1.Text=Datei\r\n");
    TestForm t;
    // The form is called fMain, yet a TLangs made with true reads [fLog]; the [fMain] section
    // holds a wrong text to catch a lookup by form name.
    t.form.setObjectName("fMain");
    QStandardItemModel model(0, 2);
    model.setHeaderData(0, Qt::Horizontal, "Name");
    // A header column is no widget, so this child object lends it a name that language keys can
    // address. The form owns it, hence no pointer is kept.
    new LangHeaderItem(&t.form, "HeaderItem1", &model, 0);
    TLangs runner(true);
    runner.set_folder(dir.path());
    runner.set_lang(&t.form, "log");
    QCOMPARE(t.label->text(), QString("Fertig"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Datei"));
  }

  void template_from_form() {
    QWidget form;
    form.setObjectName("fSquare");
    form.setWindowTitle("Square");
    auto* b = new QPushButton("OK", &form);
    b->setObjectName("Button1");
    b->setToolTip("Press");
    auto* combo = new QComboBox(&form);
    combo->setObjectName("ComboBox1");
    // The empty entry is dropped from the template, which gives "x;y;" with a semicolon after each
    // item.
    combo->addItems({"x", "", "y"});
    // This check box has a text of its own and still gets no line in the expected file.
    auto* apply = new QCheckBox("Apply", &form);
    apply->setObjectName("cbApply");
    // A text that merely repeats the component's name is left out of the template.
    auto* same = new QLabel("Label2", &form);  // text equal to the name
    same->setObjectName("Label2");
    auto* excluded = new QLineEdit("100", &form);  // this form keeps Edit1 out
    excluded->setObjectName("Edit1");
    // Written as it is, the break would start a second line that reads as a key for a component B.
    // The template has a space in its place.
    auto* broken = new QLabel("A\r\nB.Text=Z", &form);
    broken->setObjectName("Label3");
    // The = in this name would end the key too early, so the component gets no line.
    auto* bad_name = new QLabel("text", &form);
    bad_name->setObjectName("x=y");
    QStandardItemModel model(0, 1);
    model.setHeaderData(0, Qt::Horizontal, "Status");
    new LangHeaderItem(&form, "HeaderItem2", &model, 0);

    TLangs l;
    l.get_lines(&form);
    const QString file = dir.filePath("English.lng");
    QFile::remove(file);
    l.write_to_file(file, "fSquare");
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The whole file is compared byte by byte, so the mark, the order of the keys and the closing
    // empty line count too.
    QCOMPARE(f.readAll(), utf16("[fSquare]\r\nCaption=Square\r\nButton1.Text=OK\r\nButton1.Hint=Press\r\n"
                                "ComboBox1.Items=x;y;\r\nLabel3.Text=A B.Text=Z\r\nHeaderItem2.Text=Status\r\n\r\n"));

    // The template applies back as one key per line: the break in Label3 added none.
    QCOMPARE(int(l.lines.size()), 6);
    // Without a form the list is replaced by a fixed set of 14 texts, not added to the six above.
    l.get_lines(nullptr);
    QCOMPARE(int(l.lines.size()), 14);
    QCOMPARE(l.lines.front().key, QString("advViewLog.Text"));
    QCOMPARE(l.lines.back().text, QString("Waiting..."));
  }

  void lists_language_files() {
    write_lng("French.lng", "[x]\r\n");
    TLangs l;
    l.load_files(dir.path());
    QStringList names;
    for (const TLangFile& f : l.langs) names << f.name;
    // The folder also holds files written by earlier tests, so the list is searched and not
    // compared as a whole.
    QVERIFY(names.contains("French"));
    QVERIFY(!names.contains("French.lng"));
  }

  void text_store_follows_its_language() {
    // Records the calls that the text store makes to its host.
    struct Host : GuiHost {
      QList<int> saving, loading;
      int stops = 0;
      void show_saving_settings(int p) override { saving << p; }
      void show_loading_settings(int p) override { loading << p; }
      void stop_tip_timer() override { ++stops; }
    } host;
    // The store is given a pointer to host, so host is declared first and is destroyed after it.
    TfLangStrings strings(&host);
    write_lng("Strings.lng", "[fLangStrings]\r\nLabel52.Text=Mittellinie\r\n");
    langs().set_lang(&strings, "Strings");
    // Label73 takes over the text of Label52, in the language applied just before.
    strings.set_raster_to_vector_method(1);
    QCOMPARE(strings.text("Label73"), QString("Mittellinie"));
    strings.set_vector_to_raster_size(800, 600);
    QCOMPARE(strings.text("Label72"), QString("800x600"));

    // Three clicks give one call for saving and one for loading, so one of these tips opens no
    // settings.
    QTest::mouseClick(strings.tip("FlowLayout1"), Qt::LeftButton);
    QTest::mouseClick(strings.tip("FlowLayout2"), Qt::LeftButton);
    QTest::mouseClick(strings.tip("FlowLayout6"), Qt::LeftButton);
    QCOMPARE(host.saving, QList<int>({5}));
    QCOMPARE(host.loading, QList<int>({17}));
    // No real pointer moves on the offscreen platform, so the event is made by hand. The count of
    // 1 covers the clicks above as well.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(strings.tip("FlowLayout3"), &enter);
    QCOMPARE(host.stops, 1);
    QCOMPARE(strings.tip("FlowLayout8")->pos(), QPoint(30, 20));
  }

  void posts_reach_the_main_thread() {
    QList<QList<int>> got;
    Qt::HANDLE delivered_on = nullptr;
    tAllOSMessageHandler h([&](int id, int a, int b) {
      got << QList<int>{id, a, b};
      delivered_on = QThread::currentThreadId();
    });
    h.PostMessage(1, 0, 0);
    QCOMPARE(got, QList<QList<int>>({{1, 0, 0}}));  // at once, before PostMessage returned
    got.clear();
    // The join only waits for the thread and serves no events, so both posts are still queued
    // after it. QTRY_COMPARE then runs the event loop, and they arrive in the order they were
    // posted.
    std::thread worker([&] {
      h.PostMessage(2, 5, 7);
      h.PostMessage(3, 0, 0);
    });
    worker.join();
    QVERIFY(got.isEmpty());  // queued until the main thread serves its events
    QTRY_COMPARE(got, QList<QList<int>>({{2, 5, 7}, {3, 0, 0}}));
    QCOMPARE(delivered_on, QThread::currentThreadId());
    // With no handler set, a post must simply return.
    tAllOSMessageHandler silent;
    silent.PostMessage(1, 2, 3);
  }
};

}  // namespace

QTEST_MAIN(LangsTest)
#include "langs_test.moc"
