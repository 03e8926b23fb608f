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
#include "gui/actions/page_parts.h"
#include "gui/common/color_field.h"
#include "gui/logic/actions/geometry_codecs.h"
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
  template <class F>
  void on_typed(QLineEdit* e, F f) {
    connect(e, &QLineEdit::textEdited, this, [this, f](const QString& t) { edit([&](M& m) { f(m, t.toStdString()); }); });
  }
  void on_text(QLineEdit* e, std::string M::*field) {
    on_typed(e, [field](M& m, const std::string& t) { m.*field = t; });
  }
  template <class F>
  void on_colour(ColorField* c, F f) {
    connect(c, &ColorField::colorEdited, this, [this, f](Rgb v) { edit([&](M& m) { f(m, v); }); });
  }
  void on_colour(ColorField* c, Rgb M::*field) {
    on_colour(c, [field](M& m, Rgb v) { m.*field = v; });
  }
  // A rotation box: the typed text becomes a whole number of 0..360 at once, "0" when left empty.
  void on_angle(QComboBox* c, std::string M::*field) {
    connect(c, &QComboBox::editTextChanged, this,
            [this, field](const QString& t) { edit([&](M& m) { m.*field = typed_angle(t.toStdString()); }); });
    connect(c->lineEdit(), &QLineEdit::editingFinished, this,
            [this, field] { edit([&](M& m) { m.*field = left_angle(m.*field); }); });
  }
  // A "..." button: the chosen file's path goes into the field.
  void on_browse(QAbstractButton* b, std::string M::*field) {
    connect(b, &QAbstractButton::clicked, this, [this, field] {
      const QString path = choose_picture_file(this);
      if (!path.isEmpty()) edit([&](M& m) { m.*field = path.toStdString(); });
    });
  }
  // The rows of a picture laid on the image.
  void on_placed(const PlacedRows& p) {
    on_text(p.file.edit, &M::file);
    on_browse(p.file.browse, &M::file);
    on_value(p.position.x, [](M& m, int v) { m.x = v; });
    on_value(p.position.y, [](M& m, int v) { m.y = v; });
    on_activated(p.position.unit, [](M& m, int i) { m.position = i; });
    on_value(p.opacity, [](M& m, int v) { m.opacity = v; });
    on_value(p.tolerance, [](M& m, int v) { m.tolerance = v; });
    on_toggled(p.key, [](M& m, bool on) { m.transparent = on; });
    on_colour(p.color, &M::color);
  }
  // Width, height and resolution of a sheet with their units, on canvas-like pages.
  void on_sheet(const SheetRows& s) {
    on_text(s.width, &M::width);
    on_text(s.height, &M::height);
    on_text(s.res, &M::resolution);
    for (QComboBox* c : {s.width_unit, s.height_unit})
      on_activated(c, [this](M& m, int i) { change_size_unit(m, i, 3); });
    on_activated(s.res_unit, [](M& m, int i) {
      if (i == m.res_unit) return;
      m.resolution = resolution_for_unit(m.resolution, i, decimal_separator());
      m.res_unit = i;
    });
  }

  // A size unit list changed. Once the main window knows the source's size, the width and height
  // texts follow into the new unit; until then they stay as typed.
  void change_size_unit(M& m, int unit, int decimals) {
    if (orig_width1 > 1 && orig_height1 > 1) {
      const char sep = decimal_separator();
      if (auto w = size_for_unit(m.width, m.size_unit, unit, orig_width1, m.resolution, m.res_unit, decimals, sep))
        m.width = *w;
      if (auto h = size_for_unit(m.height, m.size_unit, unit, orig_height1, m.resolution, m.res_unit, decimals, sep))
        m.height = *h;
    }
    m.size_unit = unit;
  }

  M model_;
};

// A page with a simple and an advanced view: the view changes only what shows, never the
// command. A loaded line ends in the view `view_after_load` names.
template <class M>
class TwoViewForm : public ModelForm<M> {
 public:
  using ModelForm<M>::ModelForm;
  bool LoadCommand(const std::string& line) override {
    const bool taken = ModelForm<M>::LoadCommand(line);
    view_after_load() ? advSimpleOffClick() : advSimpleOnClick();
    return taken;
  }
  bool advanced_view() const { return advanced_; }
  void advSimpleOnClick() { set_view(false); }
  void advSimpleOffClick() { set_view(true); }

 protected:
  virtual bool view_after_load() const { return true; }  // true: advanced
  // Shows the widgets of the current view.
  virtual void show_view() = 0;
  void add_views(QGridLayout* g, int row) {
    views_ = view_switch(this, g, row);
    this->connect(views_.simple, &QPushButton::clicked, this, [this] { advSimpleOnClick(); });
    this->connect(views_.advanced, &QPushButton::clicked, this, [this] { advSimpleOffClick(); });
  }
  ViewSwitch views_;
  bool advanced_ = false;

 private:
  void set_view(bool advanced) {
    advanced_ = advanced;
    show_view();
    views_.show(advanced_);
  }
};

}  // namespace pav::gui
