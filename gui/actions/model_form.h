#pragma once
// The shape of every action page: a model and its codec (gui/logic/actions) behind a TActForm.
// After a load the page shows the model with its controls' signals blocked; a user action changes
// the model and tells the main window once, and only when the command it writes changed.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <memory>
#include <vector>

#include "gui/actions/act_form.h"
#include "gui/logic/actions/codec_support.h"

namespace pav::gui {

// Controls built the same way on every page, each with its object name.
namespace kit {
QLabel* label(QWidget* parent, const QString& name, const QString& text);
QSlider* slider(QWidget* parent, const QString& name, IntRange range, int value);
QSpinBox* spin(QWidget* parent, const QString& name, IntRange range, int value);
// `group` keeps buttons of one design group together when the page is attached.
QRadioButton* radio(QWidget* parent, const QString& name, const QString& text, const QString& group, bool checked = false);
QComboBox* combo(QWidget* parent, const QString& name, const QStringList& items, int index);
QLineEdit* edit(QWidget* parent, const QString& name, const QString& text);
QCheckBox* check(QWidget* parent, const QString& name, const QString& text, bool checked);
// Sets a box's text only when it differs, so the caret of a box being typed in stays put.
void set_text(QLineEdit* e, const std::string& text);
void set_value(QSpinBox* s, int v);
}  // namespace kit

// Radio buttons of one design group ("group" property) become one exclusive group of `page`
// from the start, so a page is consistent before the main window attaches it.
void group_radios(QWidget* page);

// A slider with its caption and the label that shows its value.
struct SliderRow {
  QLabel* caption = nullptr;
  QSlider* bar = nullptr;
  QLabel* value = nullptr;
  QString suffix;
  void show(int v) const;
};
SliderRow slider_row(QWidget* page, QGridLayout* grid, int row, const QString& caption_name, const QString& caption,
                     const QString& slider_name, IntRange range, int value, const QString& value_name,
                     const QString& suffix = {});

template <class M>
class ModelForm : public TActForm {
 public:
  using TActForm::TActForm;
  std::string GetCommand() override { return str1 = encode(model_, decimal_separator()); }
  bool LoadCommand(const std::string& line) override {
    const bool taken = decode(line, model_);
    show_silently();
    return taken;
  }
  const M& model() const { return model_; }

 protected:
  // Puts the model into the controls; called with their signals blocked.
  virtual void show_model() = 0;
  void show_silently() {
    group_radios(this);
    std::vector<std::unique_ptr<QSignalBlocker>> blocked;
    for (QObject* o : findChildren<QObject*>()) blocked.push_back(std::make_unique<QSignalBlocker>(o));
    show_model();
  }
  // A user action: `change` updates the model; then the page shows it and, when the command
  // is no longer the same, notes the change and tells the main window.
  template <class F>
  void edit(F&& change) {
    const std::string before = encode(model_, decimal_separator());
    change(model_);
    show_silently();
    if (encode(model_, decimal_separator()) != before) changed();
  }
  // Common wiring: a slider, spin box, check box or radio (when it becomes checked).
  template <class F>
  void on_value(QSlider* s, F f) {
    connect(s, &QSlider::valueChanged, this, [this, f](int v) { edit([&](M& m) { f(m, v); }); });
  }
  template <class F>
  void on_value(QSpinBox* s, F f) {
    connect(s, &QSpinBox::valueChanged, this, [this, f](int v) { edit([&](M& m) { f(m, v); }); });
  }
  template <class F>
  void on_checked(QAbstractButton* b, F f) {
    connect(b, &QAbstractButton::toggled, this, [this, f](bool on) {
      if (on) edit([&](M& m) { f(m); });
    });
  }
  template <class F>
  void on_toggled(QAbstractButton* b, F f) {
    connect(b, &QAbstractButton::toggled, this, [this, f](bool on) { edit([&](M& m) { f(m, on); }); });
  }
  template <class F>
  void on_activated(QComboBox* c, F f) {
    connect(c, &QComboBox::activated, this, [this, f](int i) { edit([&](M& m) { f(m, i); }); });
  }

  M model_;
};

}  // namespace pav::gui
