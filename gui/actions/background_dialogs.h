/*
 * Declares three dialogs that each pair a model, held by the ModelForm base, with the controls
 * that show it; show_model copies the model into them.
 */
#pragma once
// Static background, image replace and clone pages.
#include "gui/actions/model_form.h"
#include "gui/logic/actions/canvas_codecs.h"
#include "gui/logic/actions/picture_codecs.h"

namespace pav::gui {

class TfStaticBackground : public ModelForm<StaticBackgroundModel> {
  Q_OBJECT
 public:
  explicit TfStaticBackground(std::string name);

 private:
  void show_model() override;
  PlacedRows placed_;
};

class TfImageReplace : public ModelForm<ImageReplaceModel> {
  Q_OBJECT
 public:
  explicit TfImageReplace(std::string name);

 private:
  void show_model() override;
  PictureRow find_, replacement_;
};

class TfClone : public ModelForm<CloneModel> {
  Q_OBJECT
 public:
  explicit TfClone(std::string name);

 private:
  void show_model() override;
  SheetRows sheet_;
  // Plain pointers, set in the constructor; the widgets belong to the dialog through Qt's parent
  // tree and must not be deleted here.
  QSpinBox *Edit1, *Edit2;
  ColorField* color_;
  QCheckBox* CheckBox1;
};

}  // namespace pav::gui
