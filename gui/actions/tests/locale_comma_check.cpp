// The dialogs under a user locale whose decimal separator is a comma (run with LC_NUMERIC set to
// a German locale built into the build tree): fractions take the comma, whole numbers never do,
// and both separators read back. First it makes sure the locale really is in effect.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <cstdio>

#include "gui/actions/action_registry.h"
#include "gui/logic/actions/dialog_codecs.h"

using namespace pav::gui;

class LocaleCommaTest : public QObject {
  Q_OBJECT

  static std::unique_ptr<TActForm> make(const std::string& name) {
    std::unique_ptr<TActForm> f = create_action_form(name);
    f->attach_action_controls(nullptr);
    f->loading = false;
    return f;
  }

 private slots:
  void initTestCase() {
    QCOMPARE(QLocale::system().decimalPoint(), QString(","));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.0);  // the C library follows the same locale
    QCOMPARE(QString(buf), QString("1,0"));
    register_builtin_action_forms();
  }

  void fractions_take_the_comma_whole_numbers_never() {
    QCOMPARE(TActForm::decimal_separator(), ',');
    for (const DialogCodec& c : dialog_codecs()) {
      auto f = make(std::string(c.reads.front()));
      const std::string cmd = f->GetCommand();
      if (c.form_class == "TfBlur")
        QCOMPARE(cmd, std::string("Blur(1,0)"));
      else if (c.form_class == "TfGammaCorrection")
        QCOMPARE(cmd, std::string("Gamma(1,00)"));
      else
        QCOMPARE(cmd, c.default_command('.'));
    }
    auto g = make("gamma");
    QCOMPARE(g->findChild<QLabel*>("lbGamma")->text(), QString("1.00"));
  }

  void both_separators_read_back() {
    auto b = make("blur");
    for (const char* line : {"Blur(2.5)", "Blur(2,5)"}) {
      b->loading = true;
      b->LoadCommand(line);
      b->loading = false;
      QCOMPARE(b->findChild<QSlider*>("trbBlurRadius")->value(), 50);
      QCOMPARE(b->GetCommand(), std::string("Blur(2,5)"));
    }
  }

  void resolution_units_convert_with_the_comma() {
    auto r = make("resize2");
    auto* unit = r->findChild<QComboBox*>("cmbRes");
    unit->setCurrentIndex(1);
    emit unit->activated(1);
    QCOMPARE(r->findChild<QLineEdit*>("edRes")->text(), QString("39,4"));
    unit->setCurrentIndex(0);
    emit unit->activated(0);
    QCOMPARE(r->GetCommand(), std::string("Resize2(100;100;100,1;4;1;4;2;1)"));
  }
};

QTEST_MAIN(LocaleCommaTest)
#include "locale_comma_check.moc"
