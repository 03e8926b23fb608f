/*
 * Declares six pages that edit image geometry settings, each joining a model to its controls. Five
 * build on ModelForm, which sends user edits through the model and back to the controls by
 * show_model. TfResize builds on TwoViewForm and so also supplies show_view, which picks the
 * visible controls without touching the model.
 */
#pragma once
// Crop, resize, auto crop, auto rotate, mirror and split pages.
#include "gui/actions/model_form.h"
#include "gui/common/color_field.h"
#include "gui/logic/actions/geometry_codecs.h"

class QPushButton;
class QToolButton;

namespace pav::gui {

class TfCrop : public ModelForm<CropModel> {
  Q_OBJECT
 public:
  explicit TfCrop(std::string name);

 private:
  void show_model() override;
  QRadioButton *rbEdge, *rbCenter;
  QSpinBox *edTop, *edBottom, *edLeft, *edRight, *edWidth, *edHeight;
};

class TfResize : public TwoViewForm<ResizeModel> {
  Q_OBJECT
 public:
  explicit TfResize(std::string name);

 private:
  void show_model() override;
  void show_view() override;
  // Takes a member pointer so that width and height share one handler; box must be the one showing
  // that field, because its caret is restored after the refresh.
  void size_typed(QLineEdit* box, std::string ResizeModel::*field, const QString& text);
  // Runs when a size box is left; used tells whether the current mode reads this dimension.
  void size_left(std::string ResizeModel::*field, bool used);
  QLineEdit *edResizeHeight, *edResizeWidth, *edRes;
  QComboBox *cmbResizeHeight, *cmbResizeWidth, *cmbRes, *cmbResize, *cmbQuality, *cbox1, *cbox2;
  QCheckBox *cbResize, *CheckBox1;
  QLabel *lbResolution, *lbUse, *Label1;
};

class TfAutoCrop : public ModelForm<AutoCropModel> {
  Q_OBJECT
 public:
  explicit TfAutoCrop(std::string name);

 private:
  void show_model() override;
  QRadioButton *rbColorAt, *rbThisColor;
  QComboBox* cbxColor;
  ColorField* color_;
  QSpinBox* edColor;
};

class TfAutoRotate : public ModelForm<AutoRotateModel> {
  Q_OBJECT
 public:
  explicit TfAutoRotate(std::string name);

 private:
  void show_model() override;
  ColorField* color_;
  QCheckBox* cbAntialias;
  QComboBox* cbxAntialiasing;
  QRadioButton *rbDeskew, *rbRotateLandscape, *rbRotatePortrait, *rbRotateEXIF;
  QRadioButton *rbClockwise11, *rbCounterClockwise11;
  QLabel* lbDirection;
};

class TfMirror : public ModelForm<MirrorModel> {
  Q_OBJECT
 public:
  explicit TfMirror(std::string name);

 private:
  void show_model() override;
  QRadioButton *rbVertical, *rbHorizontal;
};

class TfSplit : public ModelForm<SplitModel> {
  Q_OBJECT
 public:
  explicit TfSplit(std::string name);

 private:
  void show_model() override;
  QSpinBox *Edit1, *Edit2;
};

}  // namespace pav::gui
