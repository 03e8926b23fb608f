// The three shared dialogs and language files: the English template of each form equals its
// golden file, and a key of a language file reaches the control it names.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "dialog_test_support.h"
#include "gui/common/about_dialog.h"
#include "gui/common/edit_popup.h"
#include "gui/common/file_select_dialog.h"

using namespace pav;
using namespace pav::gui;

namespace {

// Builds the three shared forms, gathers their translatable lines through TLangs and compares them
// with golden text files, then goes the other way and loads a written language file into live
// forms. Both tests share one FakeHost, whose language folder initTestCase points at the temporary
// directory. A golden file that cannot be opened yields a one-line list naming the form, so the
// compare fails with that text.
QStringList golden(const QString& form) {
  QFile f(QString(PAV_SOURCE_DIR) + "/gui/common/tests/golden/" + form + ".txt");
  if (!f.open(QIODevice::ReadOnly)) return {"missing golden file for " + form};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The entries keep the order in which get_lines found them, so a reordered form fails the compare
// just as a changed text does.
QStringList template_of(QWidget* form) {
  TLangs langs;
  langs.get_lines(form);
  QStringList out;
  for (const TLangLine& l : langs.lines) out << l.key + "=" + l.text;
  return out;
}

class DialogTemplatesTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  test::FakeHost host;
  TMainSettings settings{SettingsBuild::Gui};

 private slots:
  void initTestCase() {
    test::use_test_look();
    settings.SetDefault();
    host.langs.set_folder(dir.path());
  }

  void templates_equal_their_golden_files() {
    TfFileSelect select(settings, &host);
    TfPopupEditContext popup(&host, host.settings, host.langs);
    TfAbout about(&host);
    for (QWidget* form : std::initializer_list<QWidget*>{&select, &popup, &about})
      QCOMPARE(template_of(form), golden(form->objectName()));
    // Texts set at run time stay out, though their controls hold text.
    auto keys_of = [](QWidget* form) {
      QStringList keys;
      // The control name is what stands before the first dot: "CheckBox1.Text=..." gives
      // "CheckBox1".
      for (const QString& line : template_of(form)) keys << line.section('.', 0, 0);
      return keys;
    };
    for (const char* name : {"Button1", "Edit3", "Edit4"}) QVERIFY2(!keys_of(&select).contains(name), name);
    for (const char* name : {"Label2", "Label13"}) QVERIFY2(!keys_of(&about).contains(name), name);
  }

  void a_language_key_reaches_its_control() {
    // A section bears the object name of a form and a key the object name of a control. The "ß"
    // shows that a letter outside ASCII survives the reading.
    QVERIFY(test::write_language(dir.filePath("Deutsch.lng"),
                                 "[fFileSelect]\r\nCheckBox1.Text=Unterordner lesen\r\n"
                                 "[fPopupEditContext]\r\nLabel1.Text=Ausschneiden\r\n"
                                 "[fAbout]\r\nButton1.Text=Schließen\r\n"));
    TfFileSelect select(settings, &host);
    TfAbout about(&host);
    host.langs.set_lang(&select, "Deutsch");
    host.langs.set_lang(&about, "Deutsch");
    QCOMPARE(select.findChild<QCheckBox*>("CheckBox1")->text(), QString("Unterordner lesen"));
    QCOMPARE(about.findChild<QPushButton*>("Button1")->text(), QString("Schließen"));

    // The popup takes the settings' language at every showing.
    QLineEdit box;
    box.show();
    QPointer<TfPopupEditContext> popup;
    host.settings.lang_file = "";
    show_edit_popup(popup, nullptr, &host, host.settings, host.langs, &box, QPoint(10, 10));
    // The English text is checked first, so the German one below can only come from the change of
    // lang_file between the two showings.
    QCOMPARE(popup->findChild<QLabel*>("Label1")->text(), QString("Cut"));
    popup->hide();
    host.settings.lang_file = "Deutsch";
    show_edit_popup(popup, nullptr, &host, host.settings, host.langs, &box, QPoint(10, 10));
    QCOMPARE(popup->findChild<QLabel*>("Label1")->text(), QString("Ausschneiden"));
    popup->hide();
    // The popup was given no owner, so the test deletes it. The QPointer is null if it has already
    // been freed, and deleting null does nothing.
    delete popup;
  }
};

}  // namespace

QTEST_MAIN(DialogTemplatesTest)
#include "dialog_templates_test.moc"
