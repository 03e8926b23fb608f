/*
 * Builds the small action pages. A constructor lays out its controls, connects them to lambdas
 * that each write one edit into model_, and ends with show_silently() when there are values to
 * show. The way back is show_model(), which copies model_ into the controls, so the model and not
 * the widgets holds the state. TfJpeg leaves this pattern for its intensity, because that value
 * also goes into the settings and calls for a reload of the picture.
 */
#include "gui/actions/slider_dialogs.h"

#include <QPushButton>

#include "settings/main_settings.h"

namespace pav::gui {

using namespace kit;

// The definition sits here and not in the header, so the constructor is instantiated by the three
// classes below that derive from it; a page for another command, defined in a different source
// file, would fail to link. The this-> before inherited names is needed because the base depends
// on C, and plain names would not be looked up in it.
template <const SliderCommand& C>
SliderForm<C>::SliderForm(const QString& form_name, std::string n, const QString& caption, const QString& slider_name,
                          const QString& label_text)
    : ModelForm<SliderModel<C>>(form_name, std::move(n)) {
  this->setWindowTitle(caption);
  auto* g = new QGridLayout(this);
  row_ = slider_row(this, g, 0, "Label2", label_text, slider_name, C.range, C.default_value, "Label1");
  auto* reset = new QPushButton("Reset", this);
  reset->setObjectName("btnReset");
  g->addWidget(reset, 1, 2, Qt::AlignRight);
  // The empty last row takes the spare height, which keeps the controls together at the top.
  g->setRowStretch(2, 1);
  this->on_value(row_.bar, [](SliderModel<C>& m, int v) { m.value = v; });
  // Reset assigns a fresh model instead of moving the slider to C.default_value, so it passes
  // through edit() as one change.
  QObject::connect(reset, &QPushButton::clicked, this, [this] { this->edit([](SliderModel<C>& m) { m = {}; }); });
  this->show_silently();
}

// SliderForm without arguments is the injected name of the base, here SliderForm<kLens>. The first
// string must stay the class name without its leading T: the dialog test compares fLens and TfLens
// after cutting one and two characters.
TfLens::TfLens(std::string n) : SliderForm("fLens", std::move(n), "Lens Correction", "trbIntensity", "Intensity:") {}
TfExposure::TfExposure(std::string n) : SliderForm("fExposure", std::move(n), "Exposure", "trbExposure", "Exposure:") {}
TfAutoEnhance::TfAutoEnhance(std::string n)
    : SliderForm("fAutoEnhance", std::move(n), "Auto Enhance", "trbIntensity", "Intensity:") {}

TfNoise::TfNoise(std::string n) : ModelForm("fNoise", std::move(n)) {
  setWindowTitle("Noise");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Noise type"), 0, 0, 1, 3);
  RadioButton1 = radio(this, "RadioButton1", "Color", "type", true);
  RadioButton2 = radio(this, "RadioButton2", "Mono", "type");
  g->addWidget(RadioButton1, 1, 0);
  g->addWidget(RadioButton2, 2, 0);
  intensity_ = slider_row(this, g, 3, "Label131", "Intensity:", "trbBlurRadius", kIntensity, 20, "lbIntensity");
  g->setRowStretch(4, 1);
  // Watching RadioButton2 alone covers both choices: the two share the group "type", so checking
  // RadioButton1 unchecks this one and the lambda runs with on = false.
  on_toggled(RadioButton2, [](NoiseModel& m, bool on) { m.mono = on; });
  on_value(intensity_.bar, [](NoiseModel& m, int v) { m.intensity = v; });
  show_silently();
}

void TfNoise::show_model() {
  (model_.mono ? RadioButton2 : RadioButton1)->setChecked(true);
  intensity_.show(model_.intensity);
}

TfJpeg::TfJpeg(std::string n) : ModelForm("fJpeg", std::move(n)) {
  setWindowTitle("JPEG Artifacts Remove");
  auto* g = new QGridLayout(this);
  intensity_ = slider_row(this, g, 0, "Label3", "Intensity:", "trbIntensity", kZeroToHundred, 50, "Label1");
  sharpen_ = slider_row(this, g, 1, "Label4", "Sharpen level:", "trbSharpen", kZeroToHundred, 10, "Label2");
  // The sharpen row is built and connected but kept off the page. Its value still reaches the
  // model, and show_model() goes on using the row, so it cannot simply be dropped.
  for (QWidget* w : std::initializer_list<QWidget*>{sharpen_.caption, sharpen_.bar, sharpen_.value}) w->hide();
  g->addWidget(label(this, "Label5", "Note: It works for JPEG files only."), 2, 0, 1, 3);
  g->setRowStretch(3, 1);
  // The intensity changes the source picture itself: the main window reloads it.
  connect(intensity_.bar, &QSlider::valueChanged, this, [this](int v) {
    // The command is taken before the model changes; read any later, both texts would be equal and
    // the comparison below would not report a change.
    const std::string before = GetCommand();
    model_.intensity = v;
    show_silently();
    if (pSettings) pSettings->jpg_improve_q = v;
    // jpeg_changed() runs after jpg_improve_q holds v, so whoever reloads the picture in answer
    // finds the new value there. A move that leaves the command text alone reports nothing.
    if (GetCommand() != before) {
      was_changed = true;
      jpeg_changed();
    }
  });
  on_value(sharpen_.bar, [](JpegRepairModel& m, int v) { m.sharpen = v; });
  show_silently();
}

bool TfJpeg::LoadCommand(const std::string& line) {
  const bool taken = ModelForm::LoadCommand(line);
  // A refused line leaves the setting alone; a taken one stores the intensity that the model now
  // holds.
  if (taken && pSettings) pSettings->jpg_improve_q = model_.intensity;
  return taken;
}

void TfJpeg::show_model() {
  intensity_.show(model_.intensity);
  sharpen_.show(model_.sharpen);
}

TfAutoContrast::TfAutoContrast(std::string n) : ModelForm("fAutoContrast", std::move(n)) {
  setWindowTitle("Auto Contrast");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "The action applies the auto contrast filter"), 0, 0);
  g->setRowStretch(1, 1);
}

bool TfAutoContrast::LoadCommand(const std::string& line) {
  // No control on this page could mark it changed, so loading does, whatever the base class then
  // answers.
  was_changed = true;
  return ModelForm::LoadCommand(line);
}

TfBlackWhiteNoiseRemove::TfBlackWhiteNoiseRemove(std::string n) : ModelForm("fBlackWhiteNoiseRemove", std::move(n)) {
  setWindowTitle("Black and White Noise Remove");
  auto* g = new QGridLayout(this);
  Edit1 = spin(this, "Edit1", kNoiseSize, 2);
  g->addWidget(label(this, "Label1", "Remove groups of"), 0, 0);
  g->addWidget(Edit1, 0, 1);
  g->addWidget(label(this, "Label2", "pixels"), 0, 2);
  g->addWidget(label(this, "Label3", "Color of noise pixels"), 1, 0, 1, 3);
  RadioButton1 = radio(this, "RadioButton1", "Black", "color", true);
  RadioButton2 = radio(this, "RadioButton2", "White", "color");
  g->addWidget(RadioButton1, 2, 0);
  g->addWidget(RadioButton2, 3, 0);
  g->setRowStretch(4, 1);
  on_value(Edit1, [](BwNoiseModel& m, int v) { m.size = v; });
  // One on_checked handler per radio does what a single on_toggled does on the noise page: the
  // radio that becomes checked writes the flag.
  on_checked(RadioButton1, [](BwNoiseModel& m) { m.white = false; });
  on_checked(RadioButton2, [](BwNoiseModel& m) { m.white = true; });
  show_silently();
}

void TfBlackWhiteNoiseRemove::show_model() {
  set_value(Edit1, model_.size);
  (model_.white ? RadioButton2 : RadioButton1)->setChecked(true);
}

TfUpscale::TfUpscale(std::string n) : ModelForm("fUpscale", std::move(n)) {
  setWindowTitle("Upscale");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Upscale image"), 0, 0);
  RadioButton1 = radio(this, "RadioButton1", "2x", "factor", true);
  RadioButton2 = radio(this, "RadioButton2", "4x", "factor");
  g->addWidget(RadioButton1, 1, 0);
  g->addWidget(RadioButton2, 2, 0);
  g->addWidget(label(this, "Label2", "Image type"), 0, 1);
  // The list order is the model's numbering, as the index goes into kind unchanged: "Photo" stores
  // 2, and with 4x the command reads Upscale(4;2). Reordering the entries would change the meaning
  // of saved commands.
  ComboBox1 = combo(this, "ComboBox1", {"Auto detection", "Clipart", "Photo"}, upscale_auto);
  g->addWidget(ComboBox1, 1, 1);
  g->setRowStretch(3, 1);
  on_toggled(RadioButton2, [](UpscaleModel& m, bool on) { m.x4 = on; });
  on_activated(ComboBox1, [](UpscaleModel& m, int i) { m.kind = i; });
  show_silently();
}

void TfUpscale::show_model() {
  (model_.x4 ? RadioButton2 : RadioButton1)->setChecked(true);
  // setCurrentIndex() does not emit activated, so showing the model cannot come back as an edit.
  ComboBox1->setCurrentIndex(model_.kind);
}

TfSharp::TfSharp(std::string n) : ModelForm("fSharp", std::move(n)) {
  setWindowTitle("Sharpen");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Sharpen type"), 0, 0, 1, 3);
  const char* texts[] = {"Auto sharp", "Sharpen", "Unsharp mask"};
  for (int i = 0; i < 3; ++i) {
    types_[i] = radio(this, QString("RadioButton%1").arg(i + 1), texts[i], "type", i == 0);
    g->addWidget(types_[i], i + 1, 0, 1, 3);
    on_checked(types_[i], [i](SharpModel& m) { m.type = i; });
  }
  intensity_ = slider_row(this, g, 4, "Label2", "Intensity:", "trbBlurRadius", kIntensity, 20, "Label131");
  g->setRowStretch(5, 1);
  on_value(intensity_.bar, [](SharpModel& m, int v) { m.intensity = v; });
  show_silently();
}

// Shows the model again, which also brings the enabled state of the intensity row back in line
// with the type.
void TfSharp::Init() { show_silently(); }

void TfSharp::show_model() {
  // type indexes the array directly, so the model must keep it within 0 to 2.
  types_[model_.type]->setChecked(true);
  intensity_.show(model_.intensity);
  // Type 0, auto sharp, lets the user set no intensity: the row is greyed but keeps showing the
  // stored value.
  for (QWidget* w : std::initializer_list<QWidget*>{intensity_.caption, intensity_.bar, intensity_.value})
    w->setEnabled(model_.type != 0);
}

TfJpegResize::TfJpegResize(std::string n) : ModelForm("fJpegResize", std::move(n)) {
  setWindowTitle("Jpeg Resize");
  auto* g = new QGridLayout(this);
  edSize = spin(this, "edSize", kJpegSize, 500);
  edQuality = spin(this, "edQuality", kJpegQuality, 80);
  g->addWidget(label(this, "Label1", "Resize image to make JPG file size smaller than"), 0, 0);
  g->addWidget(edSize, 0, 1);
  g->addWidget(label(this, "Label2", "kb"), 0, 2);
  g->addWidget(label(this, "Label3", "JPG quality"), 1, 0);
  g->addWidget(edQuality, 1, 1);
  g->addWidget(label(this, "Label4", "%"), 1, 2);
  g->setRowStretch(2, 1);
  on_value(edSize, [](JpegResizeModel& m, int v) { m.size = v; });
  on_value(edQuality, [](JpegResizeModel& m, int v) { m.quality = v; });
  show_silently();
}

void TfJpegResize::show_model() {
  set_value(edSize, model_.size);
  set_value(edQuality, model_.quality);
}

TfSeparate::TfSeparate(std::string n) : ModelForm("fSeparate", std::move(n)) {
  setWindowTitle("Separate");
  auto* g = new QGridLayout(this);
  g->addWidget(label(this, "Label1", "Separate channels"), 0, 0, 1, 4);
  RadioButton1 = radio(this, "RadioButton1", "RGB", "space", true);
  RadioButton2 = radio(this, "RadioButton2", "CMYK", "space");
  g->addWidget(RadioButton1, 1, 0);
  g->addWidget(RadioButton2, 2, 0);
  const char* rgb[] = {"cbRed", "cbGreen", "cbBlue"};
  const char* rgb_text[] = {"Red", "Green", "Blue"};
  for (int i = 0; i < 3; ++i) {
    rgb_[i] = check(this, rgb[i], rgb_text[i], true);
    g->addWidget(rgb_[i], 1, i + 1);
    // Touching a channel box also picks its colour space in the same edit. Clearing Cyan while RGB
    // is chosen sets cmyk_flags[0] to false and cmyk to true, which gives Separate_cmyk(0;1;1;1).
    on_toggled(rgb_[i], [i](SeparateModel& m, bool on) { m.rgb[size_t(i)] = on, m.cmyk = false; });
  }
  const char* cmyk[] = {"cbCyan", "cbMagenta", "cbYellow", "cbBlack"};
  const char* cmyk_text[] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) {
    cmyk_[i] = check(this, cmyk[i], cmyk_text[i], true);
    g->addWidget(cmyk_[i], 2, i + 1);
    on_toggled(cmyk_[i], [i](SeparateModel& m, bool on) { m.cmyk_flags[size_t(i)] = on, m.cmyk = true; });
  }
  g->setRowStretch(3, 1);
  on_toggled(RadioButton2, [](SeparateModel& m, bool on) { m.cmyk = on; });
  show_silently();
}

void TfSeparate::show_model() {
  (model_.cmyk ? RadioButton2 : RadioButton1)->setChecked(true);
  // The handlers of these boxes write cmyk too. Setting the boxes with those handlers live could
  // turn an RGB model into a CMYK one, so refresh the page through show_silently() and not by
  // calling this method directly.
  for (int i = 0; i < 3; ++i) rgb_[i]->setChecked(model_.rgb[size_t(i)]);
  for (int i = 0; i < 4; ++i) cmyk_[i]->setChecked(model_.cmyk_flags[size_t(i)]);
}

}  // namespace pav::gui
