/*
 * Builds ten small settings pages on one pattern. A constructor lays out the widgets, connects
 * each input to a lambda that edits the model, and ends with show_silently(), for which the
 * widgets must already exist. show_model() is the way back, from model_ to the widgets, so the
 * starting values given to the widgets are only placeholders until then. The invert page has no
 * settings and so skips both directions.
 */
#include "gui/actions/tone_dialogs.h"

#include <QPushButton>

namespace pav::gui {

using namespace kit;

namespace {

// Creates the button and places it at the right of column 2, but does not connect it: the caller
// connects the click, because the model type to reset differs from page to page. The page owns the
// button.
QPushButton* reset_button(QWidget* page, QGridLayout* g, int row, const QString& name) {
  auto* b = new QPushButton("Reset", page);
  b->setObjectName(name);
  g->addWidget(b, row, 2, Qt::AlignRight);
  return b;
}

}  // namespace

// Each slider writes one field of the model, and show_model() reads the same two fields back.
TfBC::TfBC(std::string n) : ModelForm("fBC", std::move(n)) {
  setWindowTitle("Brightness/Contrast");
  auto* g = new QGridLayout(this);
  brightness_ = slider_row(this, g, 0, "Label1", "Brightness:", "trbBrightness", kPercentSlider, 0, "lbBrightness");
  contrast_ = slider_row(this, g, 1, "Label2", "Contrast:", "trbContrast", kPercentSlider, 0, "lbContrast");
  QPushButton* reset = reset_button(this, g, 2, "btnReset");
  // The empty row below the content takes all spare height, so the rows above stay together at the
  // top. The row number must be one past the last used row; the other pages do the same.
  g->setRowStretch(3, 1);
  on_value(brightness_.bar, [](BCModel& m, int v) { m.brightness = v; });
  on_value(contrast_.bar, [](BCModel& m, int v) { m.contrast = v; });
  // Resetting assigns a fresh model, so the defaults come from the model type and not from the
  // sliders. It goes through edit() like any change made by hand.
  connect(reset, &QPushButton::clicked, this, [this] { edit([](BCModel& m) { m = {}; }); });
  show_silently();
}

void TfBC::show_model() {
  brightness_.show(model_.brightness);
  contrast_.show(model_.contrast);
}

// Three independent sliders over the same range as brightness and contrast, one for each colour
// channel.
TfColorBalance::TfColorBalance(std::string n) : ModelForm("fColorBalance", std::move(n)) {
  setWindowTitle("Color Balance");
  auto* g = new QGridLayout(this);
  red_ = slider_row(this, g, 0, "Label1", "Red:", "trbRed", kPercentSlider, 0, "lbRed");
  green_ = slider_row(this, g, 1, "Label2", "Green:", "trbGreen", kPercentSlider, 0, "lbGreen");
  blue_ = slider_row(this, g, 2, "Label3", "Blue:", "trbBlue", kPercentSlider, 0, "lbBlue");
  QPushButton* reset = reset_button(this, g, 3, "btnRGBReset");
  g->setRowStretch(4, 1);
  on_value(red_.bar, [](ColorBalanceModel& m, int v) { m.red = v; });
  on_value(green_.bar, [](ColorBalanceModel& m, int v) { m.green = v; });
  on_value(blue_.bar, [](ColorBalanceModel& m, int v) { m.blue = v; });
  connect(reset, &QPushButton::clicked, this, [this] { edit([](ColorBalanceModel& m) { m = {}; }); });
  show_silently();
}

void TfColorBalance::show_model() {
  red_.show(model_.red);
  green_.show(model_.green);
  blue_.show(model_.blue);
}

// The two sliders have different ranges: hue uses kHueSlider, saturation the percent range.
TfHueSaturation::TfHueSaturation(std::string n) : ModelForm("fHueSaturation", std::move(n)) {
  setWindowTitle("Hue/Saturation");
  auto* g = new QGridLayout(this);
  hue_ = slider_row(this, g, 0, "Label1", "Hue:", "trbHue", kHueSlider, 0, "lbHue");
  sat_ = slider_row(this, g, 1, "Label2", "Saturation:", "trbSat", kPercentSlider, 0, "lbSat");
  QPushButton* reset = reset_button(this, g, 2, "btnHLS");
  g->setRowStretch(3, 1);
  on_value(hue_.bar, [](HueSatModel& m, int v) { m.hue = v; });
  on_value(sat_.bar, [](HueSatModel& m, int v) { m.saturation = v; });
  connect(reset, &QPushButton::clicked, this, [this] { edit([](HueSatModel& m) { m = {}; }); });
  show_silently();
}

void TfHueSaturation::show_model() {
  hue_.show(model_.hue);
  sat_.show(model_.saturation);
}

// The model stores the raw slider position, not the gamma value; gamma_label() turns the position
// into the number shown.
TfGammaCorrection::TfGammaCorrection(std::string n) : ModelForm("fGammaCorrection", std::move(n)) {
  setWindowTitle("Gamma Correction");
  auto* g = new QGridLayout(this);
  gamma_ = slider_row(this, g, 0, "Label1", "Gamma:", "trbGamma", kGammaSlider, 100, "lbGamma");
  auto* scale = new QHBoxLayout;
  // Two equal stretches put "1.0" midway between the ends. That suits a scale by ratio, as 0.2 is
  // 1/5 and 5.0 is 5 times 1.0; on an even scale 1.0 would sit near the left end.
  scale->addWidget(label(this, "Label2", "0.2"));
  scale->addStretch(1);
  scale->addWidget(label(this, "Label3", "1.0"));
  scale->addStretch(1);
  scale->addWidget(label(this, "Label4", "5.0"));
  g->addLayout(scale, 1, 1);
  QPushButton* reset = reset_button(this, g, 2, "btnReset");
  g->setRowStretch(3, 1);
  on_value(gamma_.bar, [](GammaModel& m, int v) { m.slider = v; });
  connect(reset, &QPushButton::clicked, this, [this] { edit([](GammaModel& m) { m = {}; }); });
  show_silently();
}

void TfGammaCorrection::show_model() {
  gamma_.show(model_.slider);
  // This has to follow show(), so that the gamma text is what stays in the value label.
  gamma_.value->setText(QString::fromStdString(gamma_label(model_.slider)));
}

// Six exclusive choices, of which only the palette one carries a number. That number can be typed
// or picked, and both ways go through typed_color_count(), which updates the model.
TfColorDepth::TfColorDepth(std::string n) : ModelForm("fColorDepth", std::move(n)) {
  setWindowTitle("Color Depth");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Change to"), 0, 0, 1, 3);
  // The button has no caption of its own: the count box and the "colors" label beside it in row 1
  // complete the line.
  rbColor8 = radio(this, "rbColor8", "", "depth", true);
  cmbColor8 = combo(this, "cmbColor8", {"2", "4", "8", "16", "32", "64", "128", "256"}, 7);
  cmbColor8->setEditable(true);
  cmbColor8->setInsertPolicy(QComboBox::NoInsert);
  cmbColor8->setCompleter(nullptr);  // "1" must stay "1", not complete to "16"
  g->addWidget(rbColor8, 1, 0);
  g->addWidget(cmbColor8, 1, 1);
  g->addWidget(label(this, "Label2", "colors"), 1, 2);
  rbColorGray8 = radio(this, "rbColorGray8", "Gray (256 colors)", "depth");
  rbColorGray24 = radio(this, "rbColorGray24", "Gray (24 bit)", "depth");
  rbColorHigh16 = radio(this, "rbColorHigh16", "High color (16 bit)", "depth");
  rbColorTrue24 = radio(this, "rbColorTrue24", "True color (24 bit)", "depth");
  rbColorNegative = radio(this, "rbColorNegative", "Negative", "depth");
  int row = 2;
  const std::pair<QRadioButton*, DepthKind> kinds[] = {
      {rbColor8, DepthKind::palette}, {rbColorGray8, DepthKind::gray},      {rbColorGray24, DepthKind::gray24},
      {rbColorHigh16, DepthKind::high}, {rbColorTrue24, DepthKind::truecolor}, {rbColorNegative, DepthKind::negative}};
  for (auto [r, k] : kinds) {
    // rbColor8 already sits in row 1, so the other five take rows 2 to 6 and the loop leaves row
    // at 7 for the stretch.
    if (r != rbColor8) g->addWidget(r, row++, 0, 1, 3);
    // k is copied under its own name because a structured binding could not be captured directly
    // before C++20.
    on_checked(r, [k = k](ColorDepthModel& m) { m.kind = k; });
  }
  g->setRowStretch(row, 1);
  QLineEdit* box = cmbColor8->lineEdit();
  // textEdited reports only the user's typing, not text set by code. typed_color_count() changes
  // the model and returns the text to display, which is then written with the line edit's signals
  // blocked so that the correction is not announced as another change.
  connect(box, &QLineEdit::textEdited, this, [this, box](const QString& t) {
    std::string shown;
    edit([&](ColorDepthModel& m) { shown = typed_color_count(t.toStdString(), m); });
    QSignalBlocker b(box);
    set_text(box, shown);
  });
  // When typing ends, the box is set to the count the model really holds, whatever intermediate
  // text was left in it.
  connect(box, &QLineEdit::editingFinished, this, [this, box] {
    QSignalBlocker b(box);
    set_text(box, int_text(model_.colors));
  });
  // The row's text is used, not its number: row 3 means 16 colours. The returned text is not
  // needed here, since the box already shows the picked row.
  connect(cmbColor8, &QComboBox::activated, this, [this](int i) {
    edit([&](ColorDepthModel& m) { typed_color_count(cmbColor8->itemText(i).toStdString(), m); });
  });
  show_silently();
}

void TfColorDepth::show_model() {
  // The button is found by the numeric value of kind, so this order must match the values of
  // DepthKind. The table in the constructor names each pair and does not depend on the order.
  QRadioButton* buttons[] = {rbColor8, rbColorGray8, rbColorGray24, rbColorHigh16, rbColorTrue24, rbColorNegative};
  buttons[int(model_.kind)]->setChecked(true);
  set_text(cmbColor8->lineEdit(), int_text(model_.colors));
}

// The loop index is the method number in the model: RadioButton1 stands for method 0 and
// RadioButton6 for method 5. Reordering the texts would change what stored numbers mean.
TfBlackWhite::TfBlackWhite(std::string n) : ModelForm("fBlackWhite", std::move(n)) {
  setWindowTitle("Black and White");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Convert to black and white"), 0, 0, 1, 2);
  const char* texts[] = {"Use dithering method", "Use Floyd-Steinberg algorithm", "Auto mode (without dithering)",
                         "Use Maximum-Entropy algorithm ", "Use thresholding algorithm", "Grayscale"};
  for (int i = 0; i < 6; ++i) {
    methods_[i] = radio(this, QString("RadioButton%1").arg(i + 1), texts[i], "method", i == 5);
    g->addWidget(methods_[i], i + 1, 0, 1, 2);
    // i is captured by value, since each button needs its own number after the loop has moved on.
    on_checked(methods_[i], [i](BlackWhiteModel& m) { m.method = i; });
  }
  Label2 = label(this, "Label2", "Threshold level");
  Edit1 = spin(this, "Edit1", kThreshold, 127);
  g->addWidget(Label2, 7, 0);
  g->addWidget(Edit1, 7, 1);
  g->setRowStretch(8, 1);
  on_value(Edit1, [](BlackWhiteModel& m, int v) { m.threshold = v; });
  show_silently();
}

// The method must be 0 to 5, as it indexes the buttons directly. The threshold counts only for
// method 4, "Use thresholding algorithm"; for the others its box is greyed but keeps showing the
// model's value.
void TfBlackWhite::show_model() {
  methods_[model_.method]->setChecked(true);
  set_value(Edit1, model_.threshold);
  Label2->setEnabled(model_.method == 4);
  Edit1->setEnabled(model_.method == 4);
}

TfInvert::TfInvert(std::string n) : ModelForm("fInvert", std::move(n)) {
  setWindowTitle("Invert");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "The action inverts colors in an image"), 0, 0);
  g->setRowStretch(1, 1);
}

TfAntiAliasing::TfAntiAliasing(std::string n) : ModelForm("fAntiAliasing", std::move(n)) {
  setWindowTitle("Anti-aliasing");
  auto* g = new QGridLayout(this);
  intensity_ = slider_row(this, g, 0, "Label1", "Intensity:", "TrackBar1", kIntensity, 20, "Label2");
  g->setRowStretch(1, 1);
  on_value(intensity_.bar, [](AntiAliasModel& m, int v) { m.intensity = v; });
  show_silently();
}

void TfAntiAliasing::show_model() { intensity_.show(model_.intensity); }

// The blur types are numbered like the methods of the black and white page: the loop index, 0 to
// 2, is stored as type and later picks the button again.
TfBlur::TfBlur(std::string n) : ModelForm("fBlur", std::move(n)) {
  setWindowTitle("Blur");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label2", "Blur type"), 0, 0, 1, 3);
  const char* texts[] = {"Blur", "Split blur", "Gaussian blur"};
  for (int i = 0; i < 3; ++i) {
    types_[i] = radio(this, QString("RadioButton%1").arg(i + 1), texts[i], "type", i == 0);
    g->addWidget(types_[i], i + 1, 0, 1, 3);
    on_checked(types_[i], [i](BlurModel& m) { m.type = i; });
  }
  intensity_ = slider_row(this, g, 4, "Label1", "Intensity:", "trbBlurRadius", kIntensity, 20, "Label131");
  g->setRowStretch(5, 1);
  on_value(intensity_.bar, [](BlurModel& m, int v) { m.intensity = v; });
  show_silently();
}

void TfBlur::show_model() {
  types_[model_.type]->setChecked(true);
  intensity_.show(model_.intensity);
}

TfBorder::TfBorder(std::string n) : ModelForm("fBorder", std::move(n)) {
  setWindowTitle("Border");
  auto* g = new QGridLayout(this);
  edBorderWidth = spin(this, "edBorderWidth", kBorderWidth, 20);
  g->addWidget(label(this, "Label1", "Border width"), 0, 0);
  g->addWidget(edBorderWidth, 0, 1);
  g->addWidget(label(this, "Label2", "pixels"), 0, 2);
  color_ = new ColorField(this);
  g->addWidget(label(this, "Label3", "Border color"), 1, 0);
  g->addWidget(color_, 1, 1, 1, 2);
  cmbBorderPlace = combo(this, "cmbBorderPlace", {"Inside", "Outside"}, 0);
  g->addWidget(label(this, "Label4", "Place"), 2, 0);
  g->addWidget(cmbBorderPlace, 2, 1);
  g->setRowStretch(3, 1);
  on_value(edBorderWidth, [](BorderModel& m, int v) { m.width = v; });
  connect(color_, &ColorField::colorEdited, this, [this](Rgb c) { edit([&](BorderModel& m) { m.color = c; }); });
  // The model holds a flag where the box holds a row: row 0, "Inside", is true and row 1 is false.
  // show_model() does the opposite mapping, so the two must change together.
  on_activated(cmbBorderPlace, [](BorderModel& m, int i) { m.inside = i == 0; });
  show_silently();
}

void TfBorder::show_model() {
  set_value(edBorderWidth, model_.width);
  color_->set_color(model_.color);
  cmbBorderPlace->setCurrentIndex(model_.inside ? 0 : 1);
}

}  // namespace pav::gui
