/*
 * Builds the pages for a static background, for replacing one image by another and for cloning an
 * image in rows and columns. Each constructor makes the controls, binds them to fields of model_
 * and ends with show_silently, while show_model carries the fields back to the controls. A new
 * field needs both directions, or control and model drift apart.
 */
#include "gui/actions/background_dialogs.h"

namespace pav::gui {

using namespace kit;

// Static background

TfStaticBackground::TfStaticBackground(std::string n) : ModelForm("fStaticBackground", std::move(n)) {
  setWindowTitle("Static Background");
  auto* g = new QGridLayout(this);
  placed_ = placed_rows(this, g, 0, "Background image", "Overlay image position", 5);
  g->setRowStretch(5, 1);
  g->setColumnStretch(1, 1);
  on_placed(placed_);
  // Stays last, because show_model uses the rows made above.
  show_silently();
}

void TfStaticBackground::show_model() { placed_.show(model_); }

// Image replace

TfImageReplace::TfImageReplace(std::string n) : ModelForm("fImageReplace", std::move(n)) {
  setWindowTitle("Image Replace");
  auto* g = new QGridLayout(this);
  find_ = picture_row(this, g, 0, "lbFind", "Image to find", "Edit1", "Button27");
  replacement_ = picture_row(this, g, 1, "lbReplace", "Replace with", "Edit2", "Button1");
  g->setRowStretch(2, 1);
  g->setColumnStretch(1, 1);
  // The edit and the browse button of a row are bound to the same string, so a typed and a picked
  // path end up in one place.
  on_text(find_.edit, &ImageReplaceModel::find);
  on_browse(find_.browse, &ImageReplaceModel::find);
  on_text(replacement_.edit, &ImageReplaceModel::replacement);
  on_browse(replacement_.browse, &ImageReplaceModel::replacement);
  show_silently();
}

void TfImageReplace::show_model() {
  set_text(find_.edit, model_.find);
  set_text(replacement_.edit, model_.replacement);
}

// Clone

TfClone::TfClone(std::string n) : ModelForm("fClone", std::move(n)) {
  setWindowTitle("Clone");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "lbPaper", "Paper size"), 0, 0, 1, 3);
  sheet_ = sheet_rows(this, g, 1);
  // The sheet rows start at row 1 and this label sits in row 4, which leaves rows 1 to 3 to the
  // sheet; a longer sheet would need everything below moved down.
  g->addWidget(label(this, "lbCloneBy", "Clone image by"), 4, 0, 1, 3);
  Edit1 = spin(this, "Edit1", kCloneCount, 2);
  Edit2 = spin(this, "Edit2", kCloneCount, 2);
  g->addWidget(label(this, "lbRows", "Rows"), 5, 0);
  g->addWidget(Edit1, 5, 1);
  g->addWidget(label(this, "lbColumns", "Columns"), 6, 0);
  g->addWidget(Edit2, 6, 1);
  g->addWidget(label(this, "lbBackground", "Background color"), 7, 0);
  color_ = new ColorField(this, "Color1", "EditColor");
  g->addWidget(color_, 7, 1, 1, 2);
  CheckBox1 = check(this, "CheckBox1", "Scale to fit", true);
  g->addWidget(CheckBox1, 8, 0, 1, 3);
  g->setRowStretch(9, 1);
  g->setColumnStretch(3, 1);
  on_sheet(sheet_);
  on_value(Edit1, [](CloneModel& m, int v) { m.rows = v; });
  on_value(Edit2, [](CloneModel& m, int v) { m.columns = v; });
  on_colour(color_, &CloneModel::color);
  on_toggled(CheckBox1, [](CloneModel& m, bool on) { m.fit = on; });
  show_silently();
}

void TfClone::show_model() {
  // The sheet helper reads its part from the whole model; the lines below show what belongs to
  // cloning alone.
  sheet_.show(model_);
  set_value(Edit1, model_.rows);
  set_value(Edit2, model_.columns);
  color_->set_color(model_.color);
  CheckBox1->setChecked(model_.fit);
}

}  // namespace pav::gui
