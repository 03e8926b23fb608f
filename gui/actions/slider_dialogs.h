/*
 * Declares one class per small page, each binding a model type to ModelForm, with a show_model()
 * that copies that model into the controls. Lens, exposure and auto enhance share SliderForm and
 * differ in the command constant C and the texts they pass up. TfJpeg and TfAutoContrast also
 * override LoadCommand(), since loading a line there has an effect beyond the model.
 */
#pragma once
// The small slider and switch pages: noise, JPEG repair, lens, auto contrast, black-and-white
// noise, upscale, sharpen, JPEG resize, exposure, channel separation and auto enhance.
#include "gui/actions/model_form.h"
#include "gui/logic/actions/slider_codecs.h"

namespace pav::gui {

// One slider with a reset button: lens, exposure and auto enhance.
template <const SliderCommand& C>
class SliderForm : public ModelForm<SliderModel<C>> {
 public:
  SliderForm(const QString& form_name, std::string name, const QString& caption, const QString& slider_name,
             const QString& label_text);

 private:
  void show_model() override { row_.show(this->model_.value); }
  SliderRow row_;
};

// Q_OBJECT stands in the concrete class and not in SliderForm, because moc does not support class
// templates.
class TfLens : public SliderForm<kLens> {
  Q_OBJECT
 public:
  explicit TfLens(std::string name);
};

class TfExposure : public SliderForm<kExposure> {
  Q_OBJECT
 public:
  explicit TfExposure(std::string name);
};

class TfAutoEnhance : public SliderForm<kAutoEnhance> {
  Q_OBJECT
 public:
  explicit TfAutoEnhance(std::string name);
};

class TfNoise : public ModelForm<NoiseModel> {
  Q_OBJECT
 public:
  explicit TfNoise(std::string name);

 private:
  void show_model() override;
  QRadioButton *RadioButton1, *RadioButton2;
  SliderRow intensity_;
};

// JPEG repair: its intensity also goes into the settings (jpg_improve_q), loaded or moved.
class TfJpeg : public ModelForm<JpegRepairModel> {
  Q_OBJECT
 public:
  explicit TfJpeg(std::string name);
  bool LoadCommand(const std::string& line) override;

 private:
  void show_model() override;
  // The constructor hides sharpen_, but the row stays connected to the model.
  SliderRow intensity_, sharpen_;
};

class TfAutoContrast : public ModelForm<AutoContrastModel> {
  Q_OBJECT
 public:
  explicit TfAutoContrast(std::string name);
  bool LoadCommand(const std::string& line) override;

 private:
  // Empty because the page holds just a text, with no control that shows a value.
  void show_model() override {}
};

class TfBlackWhiteNoiseRemove : public ModelForm<BwNoiseModel> {
  Q_OBJECT
 public:
  explicit TfBlackWhiteNoiseRemove(std::string name);

 private:
  void show_model() override;
  QSpinBox* Edit1;
  QRadioButton *RadioButton1, *RadioButton2;
};

class TfUpscale : public ModelForm<UpscaleModel> {
  Q_OBJECT
 public:
  explicit TfUpscale(std::string name);

 private:
  void show_model() override;
  QRadioButton *RadioButton1, *RadioButton2;
  QComboBox* ComboBox1;
};

class TfSharp : public ModelForm<SharpModel> {
  Q_OBJECT
 public:
  explicit TfSharp(std::string name);
  void Init() override;

 private:
  void show_model() override;
  // Indexed by the model's type, so the order of the radios must follow its numbering.
  QRadioButton* types_[3];
  SliderRow intensity_;
};

class TfJpegResize : public ModelForm<JpegResizeModel> {
  Q_OBJECT
 public:
  explicit TfJpegResize(std::string name);

 private:
  void show_model() override;
  QSpinBox *edSize, *edQuality;
};

class TfSeparate : public ModelForm<SeparateModel> {
  Q_OBJECT
 public:
  explicit TfSeparate(std::string name);

 private:
  void show_model() override;
  QRadioButton *RadioButton1, *RadioButton2;
  // Indexed like SeparateModel::rgb, and the array below like cmyk_flags: the handlers and
  // show_model() use the same i for box and flag.
  QCheckBox* rgb_[3];
  QCheckBox* cmyk_[4];
};

}  // namespace pav::gui
