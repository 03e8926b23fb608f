#include "gui/actions/picture_dialogs.h"

#include <QPushButton>

namespace pav::gui {

using namespace kit;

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
  QSignalBlocker a(simple), b(advanced);
  simple->setChecked(!advanced_view);
  advanced->setChecked(advanced_view);
}

// Image watermark

TfImageWatermark::TfImageWatermark(std::string n) : ModelForm("fImageWatermark", std::move(n)) {
  setWindowTitle("Image Watermark");
  auto* g = new QGridLayout(this);
  const ViewSwitch views = view_switch(this, g, 0);
  advSimpleOn = views.simple;
  advSimpleOff = views.advanced;
  file_ = picture_row(this, g, 1, "lbWatermarkImage", "Image", "edWatermark", "btnWatermarkBrowse");
  g->addWidget(label(this, "lbWatermarkPosition", "Position"), 2, 0);
  position_ = position_row(this, g, 2, "edWatermarkX", "edWatermarkY");
  opacity_ = slider_row(this, g, 3, "lbTWatermarkOpacity11", "Opacity", "trbOpacity", kOpacityRange, 100, "Label41", "%");
  scale_ = slider_row(this, g, 4, "lbResize", "Resize", "TrackBar1", kWatermarkScale, 100, "Label2", "%");
  lbAngle = label(this, "lbAngle", "Rotate ");
  cmbAngle = angle_box(this, "cmbAngle", "0");
  lbdegrees = label(this, "lbdegrees", "degrees");
  g->addWidget(lbAngle, 5, 0);
  auto* angle_line = new QHBoxLayout;
  angle_line->addWidget(cmbAngle);
  angle_line->addWidget(lbdegrees);
  angle_line->addStretch(1);
  g->addLayout(angle_line, 5, 1, 1, 2);
  cbWatermark11 = check(this, "cbWatermark11", "Transparent color", false);
  color_ = new ColorField(this);
  g->addWidget(cbWatermark11, 6, 0);
  g->addWidget(color_, 6, 1, 1, 2);
  tolerance_ = slider_row(this, g, 7, "lbWatermarkTolerance11", "Tolerance", "TrackBar2", kOpacityRange, 5, "Label1", "%");
  g->setRowStretch(8, 1);
  g->setColumnStretch(1, 1);

  connect(advSimpleOn, &QPushButton::clicked, this, &TfImageWatermark::advSimpleOnClick);
  connect(advSimpleOff, &QPushButton::clicked, this, &TfImageWatermark::advSimpleOffClick);
  on_text(file_.edit, &ImageWatermarkModel::file);
  on_browse(file_.browse, &ImageWatermarkModel::file);
  on_value(position_.x, [](ImageWatermarkModel& m, int v) { m.x = v; });
  on_value(position_.y, [](ImageWatermarkModel& m, int v) { m.y = v; });
  on_activated(position_.unit, [](ImageWatermarkModel& m, int i) { m.position = i; });
  on_value(opacity_.bar, [](ImageWatermarkModel& m, int v) { m.opacity = v; });
  on_value(scale_.bar, [](ImageWatermarkModel& m, int v) { m.scale = snapped_scale(v); });
  on_value(tolerance_.bar, [](ImageWatermarkModel& m, int v) { m.tolerance = v; });
  on_toggled(cbWatermark11, [](ImageWatermarkModel& m, bool on) { m.transparent = on; });
  on_colour(color_, &ImageWatermarkModel::color);
  on_angle(cmbAngle, &ImageWatermarkModel::angle);
  show_silently();
  advSimpleOnClick();
}

bool TfImageWatermark::LoadCommand(const std::string& line) {
  const bool taken = ModelForm::LoadCommand(line);
  advSimpleOffClick();
  return taken;
}

void TfImageWatermark::advSimpleOnClick() {
  advanced_ = false;
  show_view();
}

void TfImageWatermark::advSimpleOffClick() {
  advanced_ = true;
  show_view();
}

void TfImageWatermark::show_view() {
  for (QWidget* w : std::initializer_list<QWidget*>{
           scale_.caption, scale_.bar, scale_.value, lbAngle, cmbAngle, lbdegrees, opacity_.caption, opacity_.bar,
           opacity_.value, cbWatermark11, color_, tolerance_.caption, tolerance_.bar, tolerance_.value})
    w->setVisible(advanced_);
  ViewSwitch{advSimpleOn, advSimpleOff}.show(advanced_);
}

void TfImageWatermark::show_model() {
  set_text(file_.edit, model_.file);
  set_value(position_.x, model_.x);
  set_value(position_.y, model_.y);
  position_.unit->setCurrentIndex(model_.position);
  opacity_.show(model_.opacity);
  scale_.show(model_.scale);
  set_box_text(cmbAngle, model_.angle);
  cbWatermark11->setChecked(model_.transparent);
  color_->set_color(model_.color);
  tolerance_.show(model_.tolerance);
  for (QWidget* w : std::initializer_list<QWidget*>{tolerance_.caption, tolerance_.bar, tolerance_.value, color_})
    w->setEnabled(model_.transparent);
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
