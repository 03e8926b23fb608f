/*
 * Declares one form class for each tone or effect page, each tied to its own model type through
 * ModelForm. The base supplies model_ and the editing helpers; a page adds its widgets in the
 * constructor and overrides show_model() to display the model. The widget pointers do not own
 * anything: Qt deletes the widgets with the page they are children of.
 */
#pragma once
// Brightness/contrast, colour balance, hue/saturation, gamma, colour depth, black and white,
// invert, anti-aliasing, blur and border pages.
#include "gui/actions/model_form.h"
#include "gui/common/color_field.h"
#include "gui/logic/actions/tone_codecs.h"

class QPushButton;

namespace pav::gui {

class TfBC : public ModelForm<BCModel> {
  Q_OBJECT
 public:
  explicit TfBC(std::string name);

 private:
  void show_model() override;
  SliderRow brightness_, contrast_;
};

class TfColorBalance : public ModelForm<ColorBalanceModel> {
  Q_OBJECT
 public:
  explicit TfColorBalance(std::string name);

 private:
  void show_model() override;
  SliderRow red_, green_, blue_;
};

class TfHueSaturation : public ModelForm<HueSatModel> {
  Q_OBJECT
 public:
  explicit TfHueSaturation(std::string name);

 private:
  void show_model() override;
  SliderRow hue_, sat_;
};

class TfGammaCorrection : public ModelForm<GammaModel> {
  Q_OBJECT
 public:
  explicit TfGammaCorrection(std::string name);

 private:
  void show_model() override;
  // Its value label shows the converted gamma, not the slider's number.
  SliderRow gamma_;
};

class TfColorDepth : public ModelForm<ColorDepthModel> {
  Q_OBJECT
 public:
  explicit TfColorDepth(std::string name);

 private:
  void show_model() override;
  // One exclusive group; show_model() lists the buttons in the order of DepthKind.
  QRadioButton *rbColor8, *rbColorGray8, *rbColorGray24, *rbColorHigh16, *rbColorTrue24, *rbColorNegative;
  QComboBox* cmbColor8;
};

class TfBlackWhite : public ModelForm<BlackWhiteModel> {
  Q_OBJECT
 public:
  explicit TfBlackWhite(std::string name);

 private:
  void show_model() override;
  // Indexed by the model's method, 0 to 5.
  QRadioButton* methods_[6];
  QLabel* Label2;
  QSpinBox* Edit1;
};

class TfInvert : public ModelForm<InvertModel> {
  Q_OBJECT
 public:
  explicit TfInvert(std::string name);

 private:
  // Empty because the page shows only a fixed sentence, with nothing to update from the model.
  void show_model() override {}
};

class TfAntiAliasing : public ModelForm<AntiAliasModel> {
  Q_OBJECT
 public:
  explicit TfAntiAliasing(std::string name);

 private:
  void show_model() override;
  SliderRow intensity_;
};

class TfBlur : public ModelForm<BlurModel> {
  Q_OBJECT
 public:
  explicit TfBlur(std::string name);

 private:
  void show_model() override;
  // Indexed by the model's type, 0 to 2.
  QRadioButton* types_[3];
  SliderRow intensity_;
};

class TfBorder : public ModelForm<BorderModel> {
  Q_OBJECT
 public:
  explicit TfBorder(std::string name);

 private:
  void show_model() override;
  QSpinBox* edBorderWidth;
  ColorField* color_;
  QComboBox* cmbBorderPlace;
};

}  // namespace pav::gui
