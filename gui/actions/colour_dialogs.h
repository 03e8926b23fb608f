/*
 * Declares six settings pages that each tie one model to a set of Qt controls through ModelForm. A
 * user edit changes the model first; the base then calls show_model to write the model back into
 * the controls with signals blocked, and reports a change only when the encoded command differs.
 */
#pragma once
// Rotate, auto square, photo filter, selective colour change, shadow and white balance pages.
#include "gui/actions/model_form.h"
#include "gui/logic/actions/colour_codecs.h"

namespace pav::gui {

class TfRotate : public ModelForm<RotateModel> {
  Q_OBJECT
 public:
  explicit TfRotate(std::string name);

 private:
  // Stays private, since ModelForm::show_silently reaches it by the virtual call after blocking
  // the signals. Calling it directly would let each setter come back as a user edit.
  void show_model() override;
  QComboBox* cmbAngle;
  QRadioButton *rbClockwise, *rbCntClockwise;
  ColorField* color_;
};

class TfSquare : public ModelForm<SquareModel> {
  Q_OBJECT
 public:
  explicit TfSquare(std::string name);

 private:
  void show_model() override;
  QRadioButton *RadioButton1, *RadioButton2;
  QRadioButton* anchors_[5];
  QLabel* lbBackground;
  ColorField* color_;
};

class TfPhotoFilter : public ModelForm<PhotoFilterModel> {
  Q_OBJECT
 public:
  explicit TfPhotoFilter(std::string name);

 private:
  void show_model() override;
  QRadioButton *RadioButton1, *RadioButton2;
  QComboBox* ComboBox1;
  ColorField* color_;
  SliderRow density_;
  QCheckBox* CheckBox1;
};

class TfSelectiveColorChange : public ModelForm<ColorReplaceModel> {
  Q_OBJECT
 public:
  explicit TfSelectiveColorChange(std::string name);

 private:
  void show_model() override;
  QSpinBox* spins_[2][3];
  ColorField *from_, *to_;
  SliderRow tolerance_;
};

class TfShadow : public ModelForm<ShadowModel> {
  Q_OBJECT
 public:
  explicit TfShadow(std::string name);

 private:
  void show_model() override;
  QSpinBox *edShadowWidth, *edShadowDistance;
  ColorField *shadow_, *background_;
};

class TfWhiteBalance : public ModelForm<WhiteBalanceModel> {
  Q_OBJECT
 public:
  explicit TfWhiteBalance(std::string name);

 private:
  void show_model() override;
  QRadioButton *RadioButton1, *RadioButton2;
  ColorField* color_;
};

}  // namespace pav::gui
