/*
 * Builds the pages for rotating, squaring, photo filter, colour replacement, shadow and white
 * balance. Each constructor makes its controls, binds them to model_ and calls show_silently last,
 * when the pointers show_model uses are set. show_model goes the other way and, where the model
 * has a mode, also enables just the controls that mode uses. A disabled control still shows its
 * value, so switching the mode back brings the earlier choice into use again.
 */
#include "gui/actions/colour_dialogs.h"

namespace pav::gui {

using namespace kit;

// Rotate

TfRotate::TfRotate(std::string n) : ModelForm("fRotate", std::move(n)) {
  setWindowTitle("Rotate");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "lbAngle", "Angle"), 0, 0);
  cmbAngle = angle_box(this, "cmbAngle", "90");
  auto* angle_line = new QHBoxLayout;
  angle_line->addWidget(cmbAngle);
  angle_line->addWidget(label(this, "lbdegrees", "degrees"));
  angle_line->addStretch(1);
  g->addLayout(angle_line, 0, 1, 1, 2);
  // Both radios carry the group name "direction", which is what makes them exclude each other once
  // the dialog's groups are made.
  rbClockwise = radio(this, "rbClockwise", "Clockwise", "direction", true);
  rbCntClockwise = radio(this, "rbCntClockwise", "Counter clockwise", "direction");
  g->addWidget(rbClockwise, 1, 1);
  g->addWidget(rbCntClockwise, 2, 1);
  g->addWidget(label(this, "lbBackground", "Background color"), 3, 0);
  color_ = new ColorField(this);
  g->addWidget(color_, 3, 1, 1, 2);
  g->setRowStretch(4, 1);
  g->setColumnStretch(2, 1);
  on_angle(cmbAngle, &RotateModel::angle);
  on_checked(rbClockwise, [](RotateModel& m) { m.direction = TurnDirection::clockwise; });
  on_checked(rbCntClockwise, [](RotateModel& m) { m.direction = TurnDirection::counter_clockwise; });
  on_colour(color_, &RotateModel::color);
  show_silently();
}

void TfRotate::show_model() {
  set_box_text(cmbAngle, model_.angle);
  // A loaded direction other than -1 or 1 leaves both radios unchecked.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(rbClockwise), static_cast<QAbstractButton*>(rbCntClockwise)})
    if (b->group()) b->group()->setExclusive(model_.direction != TurnDirection::none);
  // Qt refuses to uncheck the checked button of an exclusive group. With direction none,
  // exclusivity is therefore off at this point and both calls can clear their radio.
  rbClockwise->setChecked(model_.direction == TurnDirection::clockwise);
  rbCntClockwise->setChecked(model_.direction == TurnDirection::counter_clockwise);
  // Exclusivity comes back on for the user's clicks, so choosing one direction clears the other.
  // Asking one radio is enough when both share a group; a radio without a group is skipped.
  if (rbClockwise->group()) rbClockwise->group()->setExclusive(true);
  color_->set_color(model_.color);
}

// Auto square

TfSquare::TfSquare(std::string n) : ModelForm("fSquare", std::move(n)) {
  setWindowTitle("Auto Square");
  auto* g = new QGridLayout(this);
  RadioButton1 = radio(this, "RadioButton1", "Use smaller image side", "side", true);
  RadioButton2 = radio(this, "RadioButton2", "Use larger image side", "side");
  g->addWidget(RadioButton1, 0, 0, 1, 2);
  g->addWidget(RadioButton2, 1, 0, 1, 2);
  lbBackground = label(this, "lbBackground", "Background color");
  color_ = new ColorField(this);
  g->addWidget(lbBackground, 2, 0);
  g->addWidget(color_, 2, 1);
  // The anchors as a plus sign: 1 top, 2 left, 3 centre, 4 right, 5 bottom.
  auto* plus = new QGridLayout;
  // Row and column in the small grid, indexed by anchor minus 1: anchor 4 is entry 3, {1, 2}, the
  // right arm of the plus. The names array must keep the same order.
  const int cells[5][2] = {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}};
  const char* names[5] = {"top", "left", "centre", "right", "bottom"};
  for (int i = 0; i < 5; ++i) {
    anchors_[i] = radio(this, QString("rbsquare%1").arg(i + 1), {}, "anchor", i == 2);
    anchors_[i]->setAccessibleName(names[i]);
    plus->addWidget(anchors_[i], cells[i][0], cells[i][1]);
    // A click names the anchor, also on the centre radio shown before any was chosen.
    connect(anchors_[i], &QAbstractButton::clicked, this, [this, i] { edit([i](SquareModel& m) { m.anchor = i + 1; }); });
  }
  g->addWidget(label(this, "lbAnchor", "Position"), 0, 2);
  g->addLayout(plus, 1, 2, 3, 1);
  g->setRowStretch(4, 1);
  g->setColumnStretch(3, 1);
  on_checked(RadioButton1, [](SquareModel& m) { m.smaller = true; });
  on_checked(RadioButton2, [](SquareModel& m) { m.smaller = false; });
  on_colour(color_, &SquareModel::color);
  show_silently();
}

void TfSquare::show_model() {
  (model_.smaller ? RadioButton1 : RadioButton2)->setChecked(true);
  // The background colour can be edited only when the larger side is used; with the smaller side
  // the label and field are greyed but keep the colour.
  lbBackground->setEnabled(!model_.smaller);
  color_->setEnabled(!model_.smaller);
  color_->set_color(model_.color);
  // square_radio turns the stored anchor into a radio number counted from 1, and the array counts
  // from 0: radio 3 is anchors_[2], the centre. Its result has to stay within 1 to 5, or the index
  // leaves the array.
  anchors_[square_radio(model_.anchor) - 1]->setChecked(true);
}

// Photo filter

TfPhotoFilter::TfPhotoFilter(std::string n) : ModelForm("fPhotoFilter", std::move(n)) {
  setWindowTitle("Photo Filter");
  auto* g = new QGridLayout(this);
  RadioButton1 = radio(this, "RadioButton1", "Filter:", "kind", true);
  RadioButton2 = radio(this, "RadioButton2", "Color:", "kind");
  QStringList captions;
  // The captions are views with no promise of a closing zero, so the length is passed along. They
  // are added in photo_presets() order, which makes a combo box row the index of its preset.
  for (const PhotoPreset& p : photo_presets()) captions << QString::fromUtf8(p.caption.data(), int(p.caption.size()));
  ComboBox1 = combo(this, "ComboBox1", captions, 0);
  color_ = new ColorField(this);
  g->addWidget(RadioButton1, 0, 0);
  g->addWidget(ComboBox1, 0, 1, 1, 2);
  g->addWidget(RadioButton2, 1, 0);
  g->addWidget(color_, 1, 1, 1, 2);
  density_ = slider_row(this, g, 2, "lbDensity", "Density", "trbRed", kDensityRange, 25, "Label1", "%");
  CheckBox1 = check(this, "CheckBox1", "Preserve luminosity", true);
  g->addWidget(CheckBox1, 3, 0, 1, 3);
  g->setRowStretch(4, 1);
  g->setColumnStretch(1, 1);
  // The two radios write only the mode. Preset and colour are separate fields, so changing the
  // mode loses neither.
  on_checked(RadioButton1, [](PhotoFilterModel& m) { m.use_preset = true; });
  on_checked(RadioButton2, [](PhotoFilterModel& m) { m.use_preset = false; });
  on_activated(ComboBox1, [](PhotoFilterModel& m, int i) { m.preset = i; });
  on_colour(color_, &PhotoFilterModel::color);
  on_value(density_.bar, [](PhotoFilterModel& m, int v) { m.density = v; });
  on_toggled(CheckBox1, [](PhotoFilterModel& m, bool on) { m.preserve = on; });
  show_silently();
}

void TfPhotoFilter::show_model() {
  (model_.use_preset ? RadioButton1 : RadioButton2)->setChecked(true);
  // Works only while the model's preset number counts in the same order as the captions were
  // added.
  ComboBox1->setCurrentIndex(model_.preset);
  ComboBox1->setEnabled(model_.use_preset);
  color_->set_color(model_.color);
  color_->setEnabled(!model_.use_preset);
  density_.show(model_.density);
  CheckBox1->setChecked(model_.preserve);
}

// Selective colour change: each colour as three spin boxes and a colour field that follow each
// other.

TfSelectiveColorChange::TfSelectiveColorChange(std::string n) : ModelForm("fSelectiveColorChange", std::move(n)) {
  setWindowTitle("Selective Color Change");
  auto* g = new QGridLayout(this);
  const char* parts[3] = {"Red", "Green", "Blue"};
  // Pointers to members let one loop build both colours: c = 0 edits from, c = 1 edits to.
  Rgb ColorReplaceModel::*colours[2] = {&ColorReplaceModel::from, &ColorReplaceModel::to};
  const char* captions[2] = {"Original color", "Replacement color"};
  for (int c = 0; c < 2; ++c) {
    g->addWidget(label(this, QString("lbColor%1").arg(c + 1), captions[c]), c * 2, 0, 1, 4);
    for (int p = 0; p < 3; ++p) {
      // The object name joins part and colour number: p = 2 with c = 1 gives edColorRepBlue2.
      spins_[c][p] = spin(this, QString("edColorRep%1%2").arg(parts[p]).arg(c + 1), {0, 255}, 0);
      // Each colour takes two grid rows, caption then spin boxes: rows 0 and 1 for the first, 2
      // and 3 for the second. The tolerance slider therefore starts at row 4.
      g->addWidget(spins_[c][p], c * 2 + 1, p);
      // field and p are captured by value, because the handler runs long after the loop variables
      // are gone. The spin range 0 to 255 is what lets the value fit the 8-bit part without
      // wrapping.
      on_value(spins_[c][p], [field = colours[c], p](ColorReplaceModel& m, int v) {
        std::uint8_t* part[3] = {&(m.*field).r, &(m.*field).g, &(m.*field).b};
        *part[p] = std::uint8_t(v);
      });
    }
  }
  from_ = new ColorField(this, "Color1", "Edit1");
  to_ = new ColorField(this, "Color2", "Edit2");
  g->addWidget(from_, 1, 3);
  g->addWidget(to_, 3, 3);
  tolerance_ = slider_row(this, g, 4, "lbTol", "Tolerance", "trbTol", {0, 100}, 10, "Label3", "%");
  g->setRowStretch(5, 1);
  g->setColumnStretch(3, 1);
  // These fields write the same Rgb as the spin boxes beside them, but as a whole colour instead
  // of one part.
  on_colour(from_, &ColorReplaceModel::from);
  on_colour(to_, &ColorReplaceModel::to);
  on_value(tolerance_.bar, [](ColorReplaceModel& m, int v) { m.tolerance = v; });
  show_silently();
}

void TfSelectiveColorChange::show_model() {
  // Spin boxes and colour field are filled from the same value: a from colour of 255, 128, 0 puts
  // these numbers into the first row of spin boxes and the same colour into from_.
  const Rgb c[2] = {model_.from, model_.to};
  for (int i = 0; i < 2; ++i) {
    set_value(spins_[i][0], c[i].r);
    set_value(spins_[i][1], c[i].g);
    set_value(spins_[i][2], c[i].b);
  }
  from_->set_color(model_.from);
  to_->set_color(model_.to);
  tolerance_.show(model_.tolerance);
}

// Shadow

TfShadow::TfShadow(std::string n) : ModelForm("fShadow", std::move(n)) {
  setWindowTitle("Shadow");
  auto* g = new QGridLayout(this);
  edShadowWidth = spin(this, "edShadowWidth", kShadowRange, 10);
  edShadowDistance = spin(this, "edShadowDistance", kShadowRange, 20);
  g->addWidget(label(this, "lbShadowWidth", "Blur width"), 0, 0);
  g->addWidget(edShadowWidth, 0, 1);
  g->addWidget(label(this, "lbShadowWidthUnit", "pixels"), 0, 2);
  g->addWidget(label(this, "lbShadowDistance", "Distance"), 1, 0);
  g->addWidget(edShadowDistance, 1, 1);
  g->addWidget(label(this, "lbShadowDistanceUnit", "pixels"), 1, 2);
  // The page has two colour fields, so each is given its own pair of names instead of the defaults
  // used where there is only one.
  shadow_ = new ColorField(this, "Color1", "Edit1");
  background_ = new ColorField(this, "Color2", "Edit2");
  g->addWidget(label(this, "lbShadowColor", "Shadow color"), 2, 0);
  g->addWidget(shadow_, 2, 1, 1, 2);
  g->addWidget(label(this, "lbBackground", "Background color"), 3, 0);
  g->addWidget(background_, 3, 1, 1, 2);
  g->setRowStretch(4, 1);
  g->setColumnStretch(3, 1);
  on_value(edShadowWidth, [](ShadowModel& m, int v) { m.width = v; });
  on_value(edShadowDistance, [](ShadowModel& m, int v) { m.distance = v; });
  on_colour(shadow_, &ShadowModel::shadow);
  on_colour(background_, &ShadowModel::background);
  show_silently();
}

// Width and distance go to the spin boxes as they are; the two colours must keep their order,
// shadow first and background second, as bound in the constructor.
void TfShadow::show_model() {
  set_value(edShadowWidth, model_.width);
  set_value(edShadowDistance, model_.distance);
  shadow_->set_color(model_.shadow);
  background_->set_color(model_.background);
}

// White balance

TfWhiteBalance::TfWhiteBalance(std::string n) : ModelForm("fWhiteBalance", std::move(n)) {
  setWindowTitle("White Balance");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "lbDetection", "White color detection"), 0, 0, 1, 3);
  RadioButton1 = radio(this, "RadioButton1", "Auto", "detection", true);
  RadioButton2 = radio(this, "RadioButton2", "Selected color", "detection");
  color_ = new ColorField(this);
  g->addWidget(RadioButton1, 1, 0);
  g->addWidget(RadioButton2, 2, 0);
  g->addWidget(color_, 2, 1);
  g->setRowStretch(3, 1);
  g->setColumnStretch(2, 1);
  // One handler serves both radios: choosing the second unchecks the first, which reports on =
  // false and sets automatic to false. This relies on both sharing the group "detection".
  on_toggled(RadioButton1, [](WhiteBalanceModel& m, bool on) { m.automatic = on; });
  on_colour(color_, &WhiteBalanceModel::color);
  show_silently();
}

void TfWhiteBalance::show_model() {
  (model_.automatic ? RadioButton1 : RadioButton2)->setChecked(true);
  // The colour matters only when it is selected by hand, so automatic detection greys the field;
  // the colour is still set below and is there when the user switches over.
  color_->setEnabled(!model_.automatic);
  color_->set_color(model_.color);
}

}  // namespace pav::gui
