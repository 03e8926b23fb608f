/*
 * Supplies the small builders and setters that the settings pages are made from. Builders give
 * each widget a parent, which owns it, and an object name. group_radios then turns the group names
 * left by the radio builder into exclusive button groups, and slider rows show their number
 * through SliderRow::show.
 */
#include "gui/actions/model_form.h"

#include <QCheckBox>
#include <QMap>

namespace pav::gui {

namespace kit {

QLabel* label(QWidget* parent, const QString& name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

QSlider* slider(QWidget* parent, const QString& name, IntRange range, int value) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  // The range goes first because setValue clamps to the current one. A new slider ends at 99, so a
  // starting value of 100 would be cut down.
  s->setRange(range.lo, range.hi);
  s->setValue(value);
  s->setMinimumWidth(160);
  return s;
}

QSpinBox* spin(QWidget* parent, const QString& name, IntRange range, int value) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(range.lo, range.hi);
  s->setValue(value);
  return s;
}

QRadioButton* radio(QWidget* parent, const QString& name, const QString& text, const QString& group, bool checked) {
  auto* r = new QRadioButton(text, parent);
  r->setObjectName(name);
  r->setProperty("group", group);
  // Until group_radios runs, sibling buttons exclude each other whatever their group name, so a
  // later checked button can clear this one. The page's show_model sets the final state.
  r->setChecked(checked);
  return r;
}

QComboBox* combo(QWidget* parent, const QString& name, const QStringList& items, int index) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  c->setCurrentIndex(index);
  return c;
}

QLineEdit* edit(QWidget* parent, const QString& name, const QString& text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  return e;
}

QCheckBox* check(QWidget* parent, const QString& name, const QString& text, bool checked) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setChecked(checked);
  return c;
}

void set_text(QLineEdit* e, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (e->text() != t) e->setText(t);
}

void set_value(QSpinBox* s, int v) {
  if (s->value() != v) s->setValue(v);
}

}  // namespace kit

void group_radios(QWidget* page) {
  QMap<QString, QButtonGroup*> groups;
  for (QRadioButton* r : page->findChildren<QRadioButton*>()) {
    // Makes repeated calls harmless, as show_silently calls this on each refresh. The map lasts
    // for one call, so buttons added later under an old name would get a separate group.
    if (r->group()) continue;
    QButtonGroup*& g = groups[r->property("group").toString()];
    if (!g) g = new QButtonGroup(page);
    r->setAutoExclusive(false);
    g->addButton(r);
  }
}

// Nothing connects the bar to its label, so the number follows only through this call: show(40)
// with suffix "%" writes "40%".
void SliderRow::show(int v) const {
  if (bar->value() != v) bar->setValue(v);
  value->setText(QString::number(v) + suffix);
}

SliderRow slider_row(QWidget* page, QGridLayout* grid, int row, const QString& caption_name, const QString& caption,
                     const QString& slider_name, IntRange range, int value, const QString& value_name,
                     const QString& suffix) {
  SliderRow r;
  r.caption = kit::label(page, caption_name, caption);
  r.bar = kit::slider(page, slider_name, range, value);
  r.value = kit::label(page, value_name, QString::number(value) + suffix);
  // Reserves room for a sign and three digits, so the column keeps its width as the value changes.
  r.value->setMinimumWidth(r.value->fontMetrics().horizontalAdvance("-888" + suffix) + 4);
  r.suffix = suffix;
  grid->addWidget(r.caption, row, 0);
  grid->addWidget(r.bar, row, 1);
  grid->addWidget(r.value, row, 2);
  return r;
}

}  // namespace pav::gui
