#pragma once
// Small stand-ins for action dialogs whose own windows are built elsewhere: each writes and
// reads one real command of the action language, so the tab strip, the actions files and the
// cross-check against the engine's keyword table have dialogs to work with.
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/actions/act_form.h"
#include "gui/actions/action_registry.h"
#include "gui/logic/action_kinds.h"

namespace pav::gui::test {

// Resize: a fraction (written with the user's separator) and whole numbers, first ")" closes.
class TestResize : public TActForm {
 public:
  explicit TestResize(std::string n) : TActForm("fResize", std::move(n)) {
    setWindowTitle("Resize");
    auto* l = new QVBoxLayout(this);
    width = new QDoubleSpinBox(this);
    width->setObjectName("SpinBox1");
    width->setRange(0, 100000);
    width->setDecimals(2);
    width->setValue(100.5);
    height = new QSpinBox(this);
    height->setObjectName("SpinBox2");
    height->setRange(0, 100000);
    height->setValue(100);
    l->addWidget(width);
    l->addWidget(height);
    watch(width);
    watch(height);
  }
  std::string GetCommand() override {
    return str1 = "Resize2(" + number_text(width->value(), 1) + ";" + std::to_string(height->value()) +
                  ";300;4;1;4;2;1)";
  }
  bool LoadCommand(const std::string& line) override {
    const Script_com c = parse_dialog_command(line, CloseAt::First);
    if (c.com_count < 2) return false;
    width->setValue(str_to_float(c.com_args[0]));
    height->setValue(int(str_to_float(c.com_args[1])));
    return true;
  }
  void after_create() override { ++set_up; }
  void Init() override { ++inits; }
  static std::string default_command(char sep) { return std::string("Resize2(100") + sep + "5;100;300;4;1;4;2;1)"; }
  QDoubleSpinBox* width;
  QSpinBox* height;
  int set_up = 0, inits = 0;
};

// Colour depth: the keyword alone carries the choice.
class TestColorDepth : public TActForm {
 public:
  explicit TestColorDepth(std::string n) : TActForm("fColorDepth", std::move(n)) { setWindowTitle("Color Depth"); }
  std::string GetCommand() override { return str1 = keyword; }
  bool LoadCommand(const std::string& line) override {
    keyword = get_command_name(line);
    return true;
  }
  std::string keyword = "Change_to_gray";
};

// JPEG repair: switches JPEG improvement on when its strength changes.
class TestJpeg : public TActForm {
 public:
  explicit TestJpeg(std::string n) : TActForm("fJpeg", std::move(n)) {
    setWindowTitle("JPEG Artifacts Remove");
    auto* l = new QVBoxLayout(this);
    strength = new QSpinBox(this);
    strength->setObjectName("SpinBox1");
    strength->setRange(1, 100);
    strength->setValue(50);
    l->addWidget(strength);
    connect(strength, &QSpinBox::valueChanged, this, [this] {
      was_changed = true;
      jpeg_changed();
    });
  }
  std::string GetCommand() override { return str1 = "Jpeg_repair(" + std::to_string(strength->value()) + ")"; }
  bool LoadCommand(const std::string& line) override {
    const Script_com c = parse_dialog_command(line, CloseAt::First);
    if (c.com_count < 1) return false;
    strength->setValue(int(str_to_float(c.com_args[0])));
    return true;
  }
  QSpinBox* strength;
};

// Auto rotate: two radio groups on one parent, told apart by their design group names.
class TestAutoRotate : public TActForm {
 public:
  explicit TestAutoRotate(std::string n) : TActForm("fAutoRotate", std::move(n)) {
    setWindowTitle("Auto Rotate");
    auto* l = new QVBoxLayout(this);
    for (int i = 0; i < 4; ++i) {
      radio[i] = new QRadioButton(QString("Option %1").arg(i + 1), this);
      radio[i]->setObjectName(QString("RadioButton%1").arg(i + 1));
      radio[i]->setProperty("group", i < 2 ? "Direction" : "Fill");
      radio[i]->setAutoExclusive(false);  // the design groups decide, not the common parent
      l->addWidget(radio[i]);
      watch(radio[i]);
    }
    radio[0]->setChecked(true);
    radio[2]->setChecked(true);
  }
  int choice(int group) const { return radio[2 * group + 1]->isChecked() ? 1 : 0; }
  std::string GetCommand() override {
    return str1 = "Auto_rotate(255;255;255;" + std::to_string(choice(0)) + ";" + std::to_string(choice(1)) + ";1)";
  }
  bool LoadCommand(const std::string& line) override {
    const Script_com c = parse_dialog_command(line, CloseAt::Last);
    if (c.com_count < 5) return false;
    radio[c.com_args[3] == "1" ? 1 : 0]->setChecked(true);
    radio[c.com_args[4] == "1" ? 3 : 2]->setChecked(true);
    return true;
  }
  QRadioButton* radio[4];
};

// Invert: no arguments.
class TestInvert : public TActForm {
 public:
  explicit TestInvert(std::string n) : TActForm("fInvert", std::move(n)) { setWindowTitle("Invert"); }
  std::string GetCommand() override { return str1 = "Invert"; }
  bool LoadCommand(const std::string&) override { return true; }
};

template <class D>
ActFormFactory factory() {
  return [](const std::string& n) { return std::make_unique<D>(n); };
}

// Registers the stand-ins with their codecs (the kinds whose own dialogs have not landed).
inline void register_test_dialogs() {
  auto add = [](const char* form_class, ActFormFactory f, std::vector<std::string> keywords,
                std::function<std::string(char)> def) {
    if (!has_action_form(form_class)) register_action_form(form_class, std::move(f));
    register_action_codec({form_class, std::move(keywords), std::move(def)});
  };
  add("TfResize", factory<TestResize>(), {"Resize2"}, &TestResize::default_command);
  add("TfColorDepth", factory<TestColorDepth>(), {"Change_to_gray"}, [](char) { return "Change_to_gray"; });
  add("TfJpeg", factory<TestJpeg>(), {"Jpeg_repair"}, [](char) { return "Jpeg_repair(50)"; });
  add("TfAutoRotate", factory<TestAutoRotate>(), {"Auto_rotate"},
      [](char) { return "Auto_rotate(255;255;255;0;0;1)"; });
  add("TfInvert", factory<TestInvert>(), {"Invert"}, [](char) { return "Invert"; });
}

}  // namespace pav::gui::test
