/*
 * Builds the page that edits one drawn shape: a point, line, rectangle or ellipse. The constructor
 * creates the controls and binds each to its own model field, and show_model writes the model back
 * and decides from the type which controls are visible. The type handler changes nothing but the
 * type, so the values behind hidden controls stay in the model.
 */
#include "gui/actions/shapes_dialog.h"

namespace pav::gui {

using namespace kit;

TfPrimitives::TfPrimitives(std::string n) : ModelForm("fPrimitives", std::move(n)) {
  setWindowTitle("Primitives");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "lbType", "Primitive type"), 0, 0);
  cmbType = combo(this, "cmbType", {"Point", "Line", "Rectangle", "Ellipse"}, 0);
  g->addWidget(cmbType, 0, 1, 1, 2);
  seX = spin(this, "seX", kShapeRange, 100);
  seY = spin(this, "seY", kShapeRange, 100);
  auto* xy = new QHBoxLayout;
  xy->addWidget(label(this, "lbX", "X ="));
  xy->addWidget(seX);
  xy->addWidget(label(this, "lbY", "Y ="));
  xy->addWidget(seY);
  xy->addWidget(label(this, "lbPixelsXY", "pixels"));
  xy->addStretch(1);
  g->addLayout(xy, 1, 0, 1, 4);
  // Size and point shape share one row: one of the two groups shows.
  size_row_ = new QWidget(this);
  size_row_->setObjectName("pnlSize");
  auto* wh = new QHBoxLayout(size_row_);
  wh->setContentsMargins(0, 0, 0, 0);
  lbW = label(size_row_, "lbW", "W =");
  seW = spin(size_row_, "seW", kShapeRange, 100);
  lbH = label(size_row_, "lbH", "H =");
  seH = spin(size_row_, "seH", kShapeRange, 100);
  lbPixelsWH = label(size_row_, "lbPixelsWH", "pixels");
  for (QWidget* w : std::initializer_list<QWidget*>{lbW, seW, lbH, seH, lbPixelsWH}) wh->addWidget(w);
  wh->addStretch(1);
  lbPointShape = label(this, "lbPointShape", "Point shape");
  cmbPointShape = combo(this, "cmbPointShape", {"Square", "Circle"}, 0);
  g->addWidget(size_row_, 2, 0, 1, 4);
  g->addWidget(lbPointShape, 3, 0);
  g->addWidget(cmbPointShape, 3, 1);
  g->addWidget(label(this, "lbPenColor", "Pen color"), 4, 0);
  pen_ = new ColorField(this);
  g->addWidget(pen_, 4, 1, 1, 2);
  g->addWidget(label(this, "lbPenWidth", "Pen width"), 5, 0);
  sePenWidth = spin(this, "sePenWidth", kShapeRange, 5);
  auto* pw = new QHBoxLayout;
  pw->addWidget(sePenWidth);
  pw->addWidget(label(this, "lbPixelsPen", "pixels"));
  pw->addStretch(1);
  g->addLayout(pw, 5, 1, 1, 2);
  chbAntialiasing = check(this, "chbAntialiasing", "Apply anti-aliasing", false);
  g->addWidget(chbAntialiasing, 6, 0, 1, 3);
  chbFillColor = check(this, "chbFillColor", "Fill with color", false);
  // The second colour field on this page is given its own names, while the pen field above uses
  // the defaults.
  fill_ = new ColorField(this, "Color2", "Edit2");
  g->addWidget(chbFillColor, 7, 0);
  g->addWidget(fill_, 7, 1, 1, 2);
  g->setRowStretch(8, 1);
  g->setColumnStretch(3, 1);

  on_activated(cmbType, [](ShapeModel& m, int i) { m.type = i; });
  on_activated(cmbPointShape, [](ShapeModel& m, int i) { m.point_shape = i; });
  on_value(seX, [](ShapeModel& m, int v) { m.x = v; });
  on_value(seY, [](ShapeModel& m, int v) { m.y = v; });
  on_value(seW, [](ShapeModel& m, int v) { m.w = v; });
  on_value(seH, [](ShapeModel& m, int v) { m.h = v; });
  on_value(sePenWidth, [](ShapeModel& m, int v) { m.pen_width = v; });
  on_toggled(chbAntialiasing, [](ShapeModel& m, bool on) { m.antialias = on; });
  on_toggled(chbFillColor, [](ShapeModel& m, bool on) { m.fill = on; });
  on_colour(pen_, &ShapeModel::pen);
  on_colour(fill_, &ShapeModel::fill_color);
  show_silently();
}

// Uses the widgets without null checks, so it may run only after the constructor has made them
// all.
void TfPrimitives::show_model() {
  cmbType->setCurrentIndex(model_.type);
  // The type answers two separate questions: size and point shape exclude each other, while the
  // fill controls follow their own test.
  const bool sized = shape_has_size(model_.type), filled = shape_has_fill(model_.type);
  size_row_->setVisible(sized);
  lbPointShape->setVisible(!sized);
  cmbPointShape->setVisible(!sized);
  chbFillColor->setVisible(filled);
  fill_->setVisible(filled);
  // The type decides whether the fill colour is visible, and the tick whether it can be edited, so
  // an unticked rectangle-like shape shows its colour greyed out.
  fill_->setEnabled(model_.fill);
  set_value(seX, model_.x);
  set_value(seY, model_.y);
  set_value(seW, model_.w);
  set_value(seH, model_.h);
  cmbPointShape->setCurrentIndex(model_.point_shape);
  pen_->set_color(model_.pen);
  set_value(sePenWidth, model_.pen_width);
  chbAntialiasing->setChecked(model_.antialias);
  chbFillColor->setChecked(model_.fill);
  fill_->set_color(model_.fill_color);
}

}  // namespace pav::gui
