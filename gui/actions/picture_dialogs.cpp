/*
 * Two action pages are laid out in a grid here, one for a picture watermark and one for replacing
 * a background. Each constructor creates its widgets, binds them to fields of the model and then
 * shows the model's values. User edits go through those bindings into model_, and show_model
 * carries model_ back into the widgets. The watermark page also has a simple and an advanced view,
 * which differ only in the widgets that show_view makes visible.
 */
#include "gui/actions/picture_dialogs.h"

#include <QPushButton>

namespace pav::gui {

using namespace kit;

// Image watermark

TfImageWatermark::TfImageWatermark(std::string n) : TwoViewForm("fImageWatermark", std::move(n)) {
  setWindowTitle("Image Watermark");
  auto* g = new QGridLayout(this);
  add_views(g, 0);
  placed_ = placed_rows(this, g, 1, "Image", "Position", 5);
  // Row 6 is the first free one: the view buttons take row 0 and placed_rows fills five rows from
  // row 1, so 1 to 5.
  scale_ = slider_row(this, g, 6, "lbResize", "Resize", "TrackBar1", kWatermarkScale, 100, "Label2", "%");
  lbAngle = label(this, "lbAngle", "Rotate ");
  cmbAngle = angle_box(this, "cmbAngle", "0");
  lbdegrees = label(this, "lbdegrees", "degrees");
  g->addWidget(lbAngle, 7, 0);
  auto* angle_line = new QHBoxLayout;
  angle_line->addWidget(cmbAngle);
  angle_line->addWidget(lbdegrees);
  angle_line->addStretch(1);
  g->addLayout(angle_line, 7, 1, 1, 2);
  g->setRowStretch(8, 1);
  g->setColumnStretch(1, 1);
  on_placed(placed_);
  // The model stores what snapped_scale returns, so it can differ from the raw slider position.
  on_value(scale_.bar, [](ImageWatermarkModel& m, int v) { m.scale = snapped_scale(v); });
  on_angle(cmbAngle, &ImageWatermarkModel::angle);
  show_silently();
  advSimpleOnClick();
}

// Needs the widgets of the constructor, so it may run only once they exist. File and position rows
// stay visible in both views, and hiding the rest leaves their values in model_.
void TfImageWatermark::show_view() {
  const PlacedRows& p = placed_;
  for (QWidget* w : std::initializer_list<QWidget*>{
           scale_.caption, scale_.bar, scale_.value, lbAngle, cmbAngle, lbdegrees, p.opacity_caption, p.opacity,
           p.opacity_value, p.key, p.color, p.tolerance_caption, p.tolerance, p.tolerance_value})
    w->setVisible(advanced_);
}

void TfImageWatermark::show_model() {
  placed_.show(model_);
  scale_.show(model_.scale);
  set_box_text(cmbAngle, model_.angle);
}

// Background change

TfBackgroundChange::TfBackgroundChange(std::string n) : ModelForm("fBackgroundChange", std::move(n)) {
  setWindowTitle("Background Change");
  auto* g = new QGridLayout(this);
  file_ = picture_row(this, g, 0, "lbRepBackgImage", "Background image", "edRepBackgImage", "Button27");
  cbRepBackgStretch = check(this, "cbRepBackgStretch", "Stretch background image", false);
  g->addWidget(cbRepBackgStretch, 1, 1, 1, 3);
  g->addWidget(label(this, "lbReplaceColor", "Replace color"), 2, 0);
  color_ = new ColorField(this);
  g->addWidget(color_, 2, 1, 1, 2);
  tolerance_ = slider_row(this, g, 3, "lbTol", "Tolerance:", "trbTol", kOpacityRange, 10, "Label3", "%");
  g->setRowStretch(4, 1);
  g->setColumnStretch(1, 1);
  on_text(file_.edit, &BackgroundChangeModel::file);
  on_browse(file_.browse, &BackgroundChangeModel::file);
  on_toggled(cbRepBackgStretch, [](BackgroundChangeModel& m, bool on) { m.stretch = on; });
  on_colour(color_, &BackgroundChangeModel::color);
  on_value(tolerance_.bar, [](BackgroundChangeModel& m, int v) { m.tolerance = v; });
  show_silently();
}

void TfBackgroundChange::show_model() {
  set_text(file_.edit, model_.file);
  cbRepBackgStretch->setChecked(model_.stretch);
  color_->set_color(model_.color);
  tolerance_.show(model_.tolerance);
}

}  // namespace pav::gui
