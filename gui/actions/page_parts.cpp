/*
 * Builds the rows that several settings pages share: picture file, position, placed picture,
 * angle, view buttons and sheet size. The row builders place widgets in the caller's grid and
 * return a struct of pointers to them; the page wires these to its model and later passes the
 * struct to a matching show function. The struct owns nothing, as the widgets belong to the page.
 * Picking a file goes through two replaceable functions kept for the whole program, one that asks
 * for the path and one that reports a refusal.
 */
#include "gui/actions/page_parts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "gui/actions/model_form.h"
#include "gui/logic/actions/codec_support.h"

namespace pav::gui {

namespace {

// Returns a reference to a static made on first use, so set_file_chooser can assign through it and
// the default exists before any caller needs it.
FileChooser& chooser() {
  static FileChooser c = [](QWidget* owner) { return QFileDialog::getOpenFileName(owner); };
  return c;
}

RefusalNotice& refusal() {
  static RefusalNotice r = [](QWidget* owner, const QString& text) { QMessageBox::warning(owner, QString(), text); };
  return r;
}

}  // namespace

void set_file_chooser(FileChooser c) { chooser() = std::move(c); }
void set_refusal_notice(RefusalNotice r) { refusal() = std::move(r); }

// An empty result means cancelled or refused, and on_browse then leaves the field as it was. A
// path with a line break is refused with a notice, because the path becomes part of a command
// handled as a single line.
QString choose_picture_file(QWidget* owner) {
  const QString path = chooser()(owner);
  if (path.isEmpty()) return {};
  if (has_line_break(path.toStdString())) {
    refusal()(owner, owner->tr(kLineBreakPathRefused.data()));
    return {};
  }
  return path;
}

PictureRow picture_row(QWidget* page, QGridLayout* g, int row, const QString& caption_name, const QString& caption,
                       const QString& edit_name, const QString& button_name) {
  PictureRow r;
  r.caption = kit::label(page, caption_name, caption);
  r.edit = kit::edit(page, edit_name, {});
  r.edit->setMinimumWidth(r.edit->fontMetrics().horizontalAdvance(QString(28, 'x')));
  r.browse = new QPushButton("...", page);
  r.browse->setObjectName(button_name);
  r.browse->setAccessibleName(page->tr("Choose file"));
  r.browse->setToolTip(page->tr("Choose file"));
  r.browse->setMinimumWidth(r.browse->fontMetrics().horizontalAdvance("...") + 24);
  r.caption->setBuddy(r.edit);
  g->addWidget(r.caption, row, 0);
  auto* line = new QHBoxLayout;
  // The stretch of 1 gives spare width to the text box and leaves the button at its own size.
  line->addWidget(r.edit, 1);
  line->addWidget(r.browse);
  g->addLayout(line, row, 1, 1, 3);
  return r;
}

// Takes five grid rows, from row to row + 4, so the caller's next free one is row + 5. The two
// slider rows are unpacked into separate fields, which drops their suffix.
PlacedRows placed_rows(QWidget* page, QGridLayout* g, int row, const QString& file_caption,
                       const QString& position_caption, int tolerance) {
  PlacedRows p;
  p.file = picture_row(page, g, row, "lbWatermarkImage", file_caption, "edWatermark", "btnWatermarkBrowse");
  g->addWidget(kit::label(page, "lbWatermarkPosition", position_caption), row + 1, 0);
  p.position = position_row(page, g, row + 1, "edWatermarkX", "edWatermarkY");
  const SliderRow opacity =
      slider_row(page, g, row + 2, "lbTWatermarkOpacity11", "Opacity", "trbOpacity", {0, 100}, 100, "Label41", "%");
  p.key = kit::check(page, "cbWatermark11", "Transparent color", false);
  p.color = new ColorField(page);
  g->addWidget(p.key, row + 3, 0);
  g->addWidget(p.color, row + 3, 1, 1, 2);
  const SliderRow tol = slider_row(page, g, row + 4, "lbWatermarkTolerance11", "Tolerance", "TrackBar2", {0, 100},
                                   tolerance, "Label1", "%");
  p.opacity_caption = opacity.caption;
  p.opacity = opacity.bar;
  p.opacity_value = opacity.value;
  p.tolerance_caption = tol.caption;
  p.tolerance = tol.bar;
  p.tolerance_value = tol.value;
  return p;
}

void show_placed(const PlacedRows& p, const std::string& file, int x, int y, int position, int opacity, bool key,
                 Rgb color, int tolerance) {
  kit::set_text(p.file.edit, file);
  kit::set_value(p.position.x, x);
  kit::set_value(p.position.y, y);
  p.position.unit->setCurrentIndex(position);
  // Rebuilds a temporary SliderRow from the stored pointers. Its "%" has to match the suffix given
  // in placed_rows, or the label would change at the first refresh.
  SliderRow{p.opacity_caption, p.opacity, p.opacity_value, "%"}.show(opacity);
  p.key->setChecked(key);
  p.color->set_color(color);
  SliderRow{p.tolerance_caption, p.tolerance, p.tolerance_value, "%"}.show(tolerance);
  // Colour and tolerance matter only with a transparent colour, so they are greyed without it but
  // still show the model's values.
  for (QWidget* w : std::initializer_list<QWidget*>{p.tolerance_caption, p.tolerance, p.tolerance_value, p.color})
    w->setEnabled(key);
}

QComboBox* angle_box(QWidget* page, const QString& name, const QString& text) {
  auto* c = new QComboBox(page);
  c->setObjectName(name);
  c->setEditable(true);
  // Without this, pressing Enter would add the typed angle to the list of presets.
  c->setInsertPolicy(QComboBox::NoInsert);
  c->addItems({"45", "90", "180", "270"});
  c->setEditText(text);
  c->setMinimumWidth(c->fontMetrics().horizontalAdvance("3600") + 48);
  return c;
}

// Writes only a differing text, which keeps the caret in place while typing. Signals should be
// blocked, as in show_silently, because on_angle listens to editTextChanged, which fires for
// changes made by code as well.
void set_box_text(QComboBox* c, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (c->currentText() != t) c->setEditText(t);
}

// The two buttons are checkable but share no exclusive group. A click on the active one would
// uncheck it, so the page calls ViewSwitch::show after each click to set both again.
ViewSwitch view_switch(QWidget* page, QGridLayout* g, int row) {
  ViewSwitch v;
  v.simple = new QPushButton(page->tr("Simple"), page);
  v.simple->setObjectName("advSimpleOn");
  v.advanced = new QPushButton(page->tr("Advanced"), page);
  v.advanced->setObjectName("advSimpleOff");
  auto* line = new QHBoxLayout;
  line->setSpacing(0);
  for (QPushButton* b : {v.simple, v.advanced}) {
    b->setCheckable(true);
    line->addWidget(b);
  }
  line->addStretch(1);
  g->addLayout(line, row, 0, 1, 4);
  return v;
}

void ViewSwitch::show(bool advanced_view) const {
  // Both blockers last until the function returns, so listeners to toggled don't take this refresh
  // for a user action.
  QSignalBlocker a(simple), b(advanced);
  simple->setChecked(!advanced_view);
  advanced->setChecked(advanced_view);
}

PositionRow position_row(QWidget* page, QGridLayout* g, int row, const QString& x_name, const QString& y_name) {
  PositionRow p;
  // Swaps the two-letter prefix of the box name for the label's: "edWatermarkX" becomes
  // "lbWatermarkX".
  p.x_caption = kit::label(page, "lb" + x_name.mid(2), "X =");
  p.y_caption = kit::label(page, "lb" + y_name.mid(2), "Y =");
  // The range is the same for both units and doesn't change when the unit does.
  p.x = kit::spin(page, x_name, {0, 100000}, 50);
  p.y = kit::spin(page, y_name, {0, 100000}, 50);
  p.unit = kit::combo(page, "cmbPosition", {"percents", "pixels"}, 0);
  auto* line = new QHBoxLayout;
  line->addWidget(p.x_caption);
  line->addWidget(p.x);
  line->addWidget(p.y_caption);
  line->addWidget(p.y);
  line->addWidget(p.unit);
  line->addStretch(1);
  g->addLayout(line, row, 1, 1, 3);
  return p;
}

// Takes three grid rows. Percents are not offered here, unlike on the resize page, and the row
// numbers of these lists are what on_sheet stores in the model.
SheetRows sheet_rows(QWidget* page, QGridLayout* g, int row) {
  const QStringList units = {"pixels", "inches", "cm"};
  SheetRows s;
  s.width = kit::edit(page, "edCanvasWidth", "100");
  s.height = kit::edit(page, "edCanvasHeight", "100");
  s.res = kit::edit(page, "edRes", "300");
  s.width_unit = kit::combo(page, "cmbResizeWidth", units, 0);
  s.height_unit = kit::combo(page, "cmbResizeHeight", units, 0);
  s.res_unit = kit::combo(page, "cmbRes", {"pixels/inch", "pixels/cm"}, 0);
  const auto line = [&](int r, const QString& name, const QString& caption, QLineEdit* e, QComboBox* c) {
    g->addWidget(kit::label(page, name, caption), r, 0);
    g->addWidget(e, r, 1);
    g->addWidget(c, r, 2);
  };
  line(row, "lbWidth", "Width", s.width, s.width_unit);
  line(row + 1, "lbHeight", "Height", s.height, s.height_unit);
  line(row + 2, "lbResolution", "Resolution", s.res, s.res_unit);
  return s;
}

void show_sheet(const SheetRows& s, const std::string& width, const std::string& height, const std::string& res,
                int size_unit, int res_unit) {
  kit::set_text(s.width, width);
  kit::set_text(s.height, height);
  kit::set_text(s.res, res);
  // A sheet has one size unit, so both lists get the same row, and a choice made in one shows up
  // in the other.
  s.width_unit->setCurrentIndex(size_unit);
  s.height_unit->setCurrentIndex(size_unit);
  s.res_unit->setCurrentIndex(res_unit);
}

}  // namespace pav::gui
