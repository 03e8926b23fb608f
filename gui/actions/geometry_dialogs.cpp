/*
 * Builds six settings pages for image geometry: crop, resize, automatic crop and rotation, mirror
 * and split. Each constructor creates its widgets, lays them out in a grid, wires controls to
 * small functions that change model_, and then calls show_silently. A user action goes through
 * edit(), which changes the model, has show_model refresh the page with signals blocked, and
 * reports a change only if the encoded command differs. TfResize puts a simple and an advanced
 * view over the same model. Several combo boxes store their row number straight in the model, so
 * the order of their items matters.
 */
#include "gui/actions/geometry_dialogs.h"

#include <QPushButton>
#include <QToolButton>

namespace pav::gui {

using namespace kit;

// Crop

TfCrop::TfCrop(std::string n) : ModelForm("fCrop", std::move(n)) {
  setWindowTitle("Crop");
  auto* g = new QGridLayout(this);
  rbEdge = radio(this, "rbEdge", "Crop from edge", "crop", true);
  rbCenter = radio(this, "rbCenter", "Crop from center", "crop");
  // Fills three neighbouring cells with caption, spin box and unit. With row 1 and col 3, as for
  // edHeight, these are columns 3, 4 and 5, beside the edge boxes in columns 0 to 2.
  const auto box = [&](const QString& name, const QString& caption, int value, int row, int col) {
    QSpinBox* s = spin(this, name, kCropRange, value);
    g->addWidget(label(this, name + "Caption", caption), row, col);
    g->addWidget(s, row, col + 1);
    g->addWidget(label(this, name + "Unit", "px"), row, col + 2);
    return s;
  };
  g->addWidget(rbEdge, 0, 0, 1, 3);
  edTop = box("edTop", "Top", 10, 1, 0);
  edBottom = box("edBottom", "Bottom", 10, 2, 0);
  edLeft = box("edLeft", "Left", 10, 3, 0);
  edRight = box("edRight", "Right", 10, 4, 0);
  g->addWidget(rbCenter, 0, 3, 1, 3);
  edHeight = box("edHeight", "Height", 100, 1, 3);
  edWidth = box("edWidth", "Width", 100, 2, 3);
  g->setRowStretch(5, 1);
  // Changing a margin also selects edge mode, so the refresh after the edit moves the radio button
  // by itself. The init capture copies the member pointer, which the handler needs after this loop
  // has ended.
  for (auto [s, f] : {std::pair{edTop, &CropModel::top}, {edBottom, &CropModel::bottom}, {edLeft, &CropModel::left},
                      {edRight, &CropModel::right}})
    on_value(s, [f = f](CropModel& m, int v) { m.*f = v, m.edge = true; });
  on_value(edWidth, [](CropModel& m, int v) { m.width = v, m.edge = false; });
  on_value(edHeight, [](CropModel& m, int v) { m.height = v, m.edge = false; });
  // One handler serves both buttons: checking rbCenter unchecks rbEdge in their exclusive group,
  // and that toggle arrives here with on == false.
  on_toggled(rbEdge, [](CropModel& m, bool on) { m.edge = on; });
  // Must come after all widgets exist, because show_model uses them. The virtual call works here
  // since the base constructors are done and the object is already a TfCrop. It also groups the
  // radio buttons and replaces the starting values given above with those of the model.
  show_silently();
}

void TfCrop::show_model() {
  (model_.edge ? rbEdge : rbCenter)->setChecked(true);
  set_value(edTop, model_.top);
  set_value(edBottom, model_.bottom);
  set_value(edLeft, model_.left);
  set_value(edRight, model_.right);
  set_value(edWidth, model_.width);
  set_value(edHeight, model_.height);
}

// Resize

TfResize::TfResize(std::string n) : TwoViewForm("fResize", std::move(n)) {
  setWindowTitle("Resize");
  // The row number is stored as size_unit, so this order has to match the unit constants.
  const QStringList units = {"pixels", "inches", "cm", "percents"};
  auto* g = new QGridLayout(this);
  add_views(g, 0);
  // The kit:: prefix is needed because the member template ModelForm::edit hides the free function
  // inside this class.
  edResizeWidth = kit::edit(this, "edResizeWidth", "100");
  edResizeHeight = kit::edit(this, "edResizeHeight", "100");
  cmbResizeWidth = combo(this, "cmbResizeWidth", units, unit_percents);
  cmbResizeHeight = combo(this, "cmbResizeHeight", units, unit_percents);
  cbox1 = combo(this, "cbox1", {"pixels", "percents"}, 1);
  cbox2 = combo(this, "cbox2", {"pixels", "percents"}, 1);
  g->addWidget(label(this, "lbWidth", "Width"), 1, 0);
  g->addWidget(edResizeWidth, 1, 1);
  g->addWidget(cmbResizeWidth, 1, 2);
  g->addWidget(cbox1, 1, 3);
  g->addWidget(label(this, "lbHeight", "Height"), 2, 0);
  g->addWidget(edResizeHeight, 2, 1);
  g->addWidget(cmbResizeHeight, 2, 2);
  g->addWidget(cbox2, 2, 3);
  lbResolution = label(this, "lbResolution", "Resolution");
  edRes = kit::edit(this, "edRes", "100");
  cmbRes = combo(this, "cmbRes", {"pixels/inch", "pixels/cm"}, 0);
  g->addWidget(lbResolution, 3, 0);
  g->addWidget(edRes, 3, 1);
  g->addWidget(cmbRes, 3, 2);
  lbUse = label(this, "lbUse", "Use");
  // The row number becomes model_.mode, so these items must stay in the order of the use_
  // constants.
  cmbResize = combo(this, "cmbResize",
                    {"height and width", "height (keep aspect)", "width (keep aspect)", "height and width (keep aspect)"},
                    use_both_keep);
  g->addWidget(lbUse, 4, 0);
  g->addWidget(cmbResize, 4, 1, 1, 2);
  CheckBox1 = check(this, "CheckBox1", "Maintain proportions", true);
  g->addWidget(CheckBox1, 3, 3);
  cbResize = check(this, "cbResize", "Do not resize if image is less", false);
  g->addWidget(cbResize, 5, 0, 1, 3);
  Label1 = label(this, "Label1", "Resampling quality");
  cmbQuality = combo(this, "cmbQuality", {"High", "Normal", "Low"}, 1);
  g->addWidget(Label1, 6, 0);
  g->addWidget(cmbQuality, 6, 1);
  g->setRowStretch(7, 1);

  connect(edResizeWidth, &QLineEdit::textEdited, this,
          [this](const QString& t) { size_typed(edResizeWidth, &ResizeModel::width, t); });
  connect(edResizeHeight, &QLineEdit::textEdited, this,
          [this](const QString& t) { size_typed(edResizeHeight, &ResizeModel::height, t); });
  // Cleaning up waits until the user leaves the box or presses Enter, so a half-typed number is
  // not replaced while typing.
  connect(edResizeWidth, &QLineEdit::editingFinished, this,
          [this] { size_left(&ResizeModel::width, mode_uses_width(model_.mode)); });
  connect(edResizeHeight, &QLineEdit::editingFinished, this,
          [this] { size_left(&ResizeModel::height, mode_uses_height(model_.mode)); });
  connect(edRes, &QLineEdit::textEdited, this, [this](const QString& t) {
    edit([&](ResizeModel& m) { m.resolution = t.toStdString(); });
  });
  connect(edRes, &QLineEdit::editingFinished, this,
          [this] { edit([](ResizeModel& m) { m.resolution = left_number_text(m.resolution, "300"); }); });
  // Both lists write the one size_unit, so a choice in either converts width and height together,
  // and the refresh puts the other list on the same row.
  for (QComboBox* c : {cmbResizeWidth, cmbResizeHeight})
    on_activated(c, [this](ResizeModel& m, int i) { change_size_unit(m, i, 1); });
  // Rows here are not unit numbers: row 1 means percents, while row 1 of the four-unit lists means
  // inches. Hence the translation.
  for (QComboBox* c : {cbox1, cbox2})
    on_activated(c, [this](ResizeModel& m, int i) { change_size_unit(m, i == 0 ? unit_pixels : unit_percents, 1); });
  on_activated(cmbRes, [this](ResizeModel& m, int i) {
    // The activated signal also fires when the current row is picked again. The converter is told
    // only the target unit, so running it then could convert a number that is already in that
    // unit.
    if (i == m.res_unit) return;
    m.resolution = resolution_for_unit(m.resolution, i, decimal_separator());
    m.res_unit = i;
  });
  on_activated(cmbResize, [](ResizeModel& m, int i) { m.mode = i; });
  // The check box knows just two of the four modes. Toggling it replaces a mode that keeps the
  // aspect by height or width alone, chosen in the advanced view.
  on_toggled(CheckBox1, [](ResizeModel& m, bool on) { m.mode = on ? use_both_keep : use_both; });
  on_toggled(cbResize, [](ResizeModel& m, bool on) { m.no_enlarge = on; });
  on_activated(cmbQuality, [](ResizeModel& m, int i) { m.quality = i; });
  show_silently();
  // A new page starts in the simple view; after LoadCommand it turns to the advanced one, as
  // view_after_load is not overridden here. This goes last because show_view touches widgets from
  // the whole constructor.
  advSimpleOnClick();
}

// Filters the text while it is typed and stores what is kept. Since edit() refreshes the page even
// when the command stays the same, a dropped character also disappears from the box. That refresh
// may call setText, which sends the cursor to the end, so the caret is set afterwards.
void TfResize::size_typed(QLineEdit* box, std::string ResizeModel::*field, const QString& text) {
  int caret = box->cursorPosition();
  const std::string kept = filter_size_text(text.toStdString(), caret);
  edit([&](ResizeModel& m) { m.*field = kept; });
  box->setCursorPosition(caret);
}

// Tidies a size once its box is left, but only if the current mode uses that dimension; otherwise
// the text stays as typed.
void TfResize::size_left(std::string ResizeModel::*field, bool used) {
  if (used) edit([&](ResizeModel& m) { m.*field = left_number_text(m.*field, "100"); });
}

// Switches visibility only and leaves the model alone. The width and height boxes belong to both
// views and so appear in neither list.
void TfResize::show_view() {
  for (QWidget* w : std::initializer_list<QWidget*>{cmbResizeWidth, cmbResizeHeight, lbResolution, edRes, cmbRes, lbUse,
                                                    cmbResize, cbResize, Label1, cmbQuality})
    w->setVisible(advanced_);
  for (QWidget* w : std::initializer_list<QWidget*>{cbox1, cbox2, CheckBox1}) w->setVisible(!advanced_);
}

void TfResize::show_model() {
  set_text(edResizeWidth, model_.width);
  set_text(edResizeHeight, model_.height);
  set_text(edRes, model_.resolution);
  cmbResizeWidth->setCurrentIndex(model_.size_unit);
  cmbResizeHeight->setCurrentIndex(model_.size_unit);
  // Folds four units into two rows: pixels gives row 0 and the other three give row 1. Only the
  // display is folded; size_unit keeps its value.
  const int simple = model_.size_unit == unit_pixels ? 0 : 1;
  cbox1->setCurrentIndex(simple);
  cbox2->setCurrentIndex(simple);
  cmbRes->setCurrentIndex(model_.res_unit);
  cmbResize->setCurrentIndex(model_.mode);
  // Checked for use_both_keep alone, so the two modes that keep the aspect by one side show as
  // unchecked.
  CheckBox1->setChecked(model_.mode == use_both_keep);
  cbResize->setChecked(model_.no_enlarge);
  cmbQuality->setCurrentIndex(model_.quality);
}

// Auto crop

TfAutoCrop::TfAutoCrop(std::string n) : ModelForm("fAutoCrop", std::move(n)) {
  setWindowTitle("Auto Crop");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Detect cropping area using"), 0, 0, 1, 3);
  rbColorAt = radio(this, "rbColorAt", "color of pixel at", "source", true);
  cbxColor = combo(this, "cbxColor", {"Top-Left", "Top-Right", "Bottom-Left", "Bottom-Right"}, 0);
  rbThisColor = radio(this, "rbThisColor", "this color", "source");
  color_ = new ColorField(this);
  auto* pick = new QToolButton(this);
  pick->setObjectName("SpeedButton1");
  pick->setToolTip("Select a color from test image");
  pick->setAccessibleName("Select a color from test image");
  pick->setEnabled(false);
  edColor = spin(this, "edColor", kToleranceRange, 1);
  g->addWidget(rbColorAt, 1, 0);
  g->addWidget(cbxColor, 1, 1);
  g->addWidget(rbThisColor, 2, 0);
  g->addWidget(color_, 2, 1);
  g->addWidget(pick, 2, 2);
  g->addWidget(label(this, "Label2", "Color tolerance"), 3, 0);
  g->addWidget(edColor, 3, 1);
  g->addWidget(label(this, "Label3", "%"), 3, 2);
  g->setRowStretch(4, 1);
  // Covers rbThisColor too, because checking it unchecks this button and delivers false.
  on_toggled(rbColorAt, [](AutoCropModel& m, bool on) { m.color_at = on; });
  on_activated(cbxColor, [](AutoCropModel& m, int i) { m.corner = i; });
  on_value(edColor, [](AutoCropModel& m, int v) { m.tolerance = v; });
  connect(color_, &ColorField::colorEdited, this, [this](Rgb c) { edit([&](AutoCropModel& m) { m.color = c; }); });
  show_silently();
}

void TfAutoCrop::show_model() {
  (model_.color_at ? rbColorAt : rbThisColor)->setChecked(true);
  cbxColor->setCurrentIndex(model_.corner);
  color_->set_color(model_.color);
  set_value(edColor, model_.tolerance);
}

// Auto rotate

TfAutoRotate::TfAutoRotate(std::string n) : ModelForm("fAutoRotate", std::move(n)) {
  setWindowTitle("Auto Rotate");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Background color"), 0, 0);
  color_ = new ColorField(this);
  g->addWidget(color_, 0, 1);
  cbAntialias = check(this, "cbAntialias", "Use antialiasing", false);
  cbxAntialiasing = combo(this, "cbxAntialiasing",
                          {"Fast (low quality)", "Bilinear (high quality)", "Bicubic (maximum quality)"}, 1);
  g->addWidget(cbAntialias, 1, 0);
  g->addWidget(cbxAntialiasing, 1, 1);
  // The mode and direction buttons share a parent, so the group names are what lets one button of
  // each set be checked at the same time.
  rbDeskew = radio(this, "rbDeskew", "Deskew (for images with text)", "mode", true);
  rbRotateLandscape = radio(this, "rbRotateLandscape", "Rotate landscape to portrait", "mode");
  rbRotatePortrait = radio(this, "rbRotatePortrait", "Rotate portrait to landscape", "mode");
  rbRotateEXIF = radio(this, "rbRotateEXIF", "Rotate using EXIF orientation information", "mode");
  lbDirection = label(this, "lbDirection", "Direction");
  rbClockwise11 = radio(this, "rbClockwise11", "Clockwise", "direction", true);
  rbCounterClockwise11 = radio(this, "rbCounterClockwise11", "Counter Clockwise", "direction");
  // Counts up from 2 through the four mode buttons and ends at 6, the empty row that then takes
  // the spare height.
  int row = 2;
  for (QRadioButton* r : {rbDeskew, rbRotateLandscape, rbRotatePortrait, rbRotateEXIF}) g->addWidget(r, row++, 0, 1, 2);
  g->addWidget(lbDirection, 2, 2);
  g->addWidget(rbClockwise11, 3, 2);
  g->addWidget(rbCounterClockwise11, 4, 2);
  g->setRowStretch(row, 1);
  connect(color_, &ColorField::colorEdited, this, [this](Rgb c) { edit([&](AutoRotateModel& m) { m.color = c; }); });
  on_toggled(cbAntialias, [](AutoRotateModel& m, bool on) { m.antialias = on; });
  on_activated(cbxAntialiasing, [](AutoRotateModel& m, int i) { m.quality = i; });
  // Modes are numbered from 1: mode++ gives rbDeskew 1 and rbRotateEXIF 4. on_checked ignores the
  // button being unchecked, so one click makes one edit.
  int mode = 1;
  for (QRadioButton* r : {rbDeskew, rbRotateLandscape, rbRotatePortrait, rbRotateEXIF})
    on_checked(r, [mode = mode++](AutoRotateModel& m) { m.mode = mode; });
  on_checked(rbClockwise11, [](AutoRotateModel& m) { m.direction = 1; });
  on_checked(rbCounterClockwise11, [](AutoRotateModel& m) { m.direction = 2; });
  show_silently();
}

void TfAutoRotate::show_model() {
  color_->set_color(model_.color);
  cbAntialias->setChecked(model_.antialias);
  cbxAntialiasing->setCurrentIndex(model_.quality);
  cbxAntialiasing->setEnabled(model_.antialias);
  QRadioButton* modes[] = {rbDeskew, rbRotateLandscape, rbRotatePortrait, rbRotateEXIF};
  // Undoes the numbering from 1, so mode 3 picks modes[2], rbRotatePortrait. The mode must be
  // within 1 to 4 here.
  modes[model_.mode - 1]->setChecked(true);
  (model_.direction == 2 ? rbCounterClockwise11 : rbClockwise11)->setChecked(true);
  // The direction applies only to the two landscape and portrait modes. In the others its buttons
  // are greyed, yet the chosen direction stays in the model.
  const bool turns = model_.mode == 2 || model_.mode == 3;
  for (QWidget* w : std::initializer_list<QWidget*>{lbDirection, rbClockwise11, rbCounterClockwise11}) w->setEnabled(turns);
}

// Mirror

TfMirror::TfMirror(std::string n) : ModelForm("fMirror", std::move(n)) {
  setWindowTitle("Mirror");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Mirror"), 0, 0);
  rbVertical = radio(this, "rbVertical", "Vertical", "mirror");
  rbHorizontal = radio(this, "rbHorizontal", "Horizontal", "mirror", true);
  g->addWidget(rbVertical, 1, 0);
  g->addWidget(rbHorizontal, 2, 0);
  g->setRowStretch(3, 1);
  // Horizontal needs no handler, since choosing it unchecks this button and stores false.
  on_toggled(rbVertical, [](MirrorModel& m, bool on) { m.vertical = on; });
  show_silently();
}

// Checking one button is enough, as the exclusive group clears the other.
void TfMirror::show_model() { (model_.vertical ? rbVertical : rbHorizontal)->setChecked(true); }

// Split

TfSplit::TfSplit(std::string n) : ModelForm("fSplit", std::move(n)) {
  setWindowTitle("Split");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Split image by"), 0, 0, 1, 2);
  Edit1 = spin(this, "Edit1", kSplitRange, 2);
  Edit2 = spin(this, "Edit2", kSplitRange, 2);
  g->addWidget(label(this, "Label2", "Rows"), 1, 0);
  g->addWidget(Edit1, 1, 1);
  g->addWidget(label(this, "Label3", "Columns"), 2, 0);
  g->addWidget(Edit2, 2, 1);
  g->setRowStretch(3, 1);
  // The edit writes rows and columns separately, so changing one count never disturbs the other.
  on_value(Edit1, [](SplitModel& m, int v) { m.rows = v; });
  on_value(Edit2, [](SplitModel& m, int v) { m.columns = v; });
  show_silently();
}

void TfSplit::show_model() {
  set_value(Edit1, model_.rows);
  set_value(Edit2, model_.columns);
}

}  // namespace pav::gui
