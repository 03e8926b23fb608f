/*
 * Declares two forms, each tying a model type to the widgets that edit it; show_model is their
 * override for writing the model into those widgets.
 */
#pragma once
// Image watermark and background change pages.
#include "gui/actions/model_form.h"
#include "gui/logic/actions/picture_codecs.h"

namespace pav::gui {

class TfImageWatermark : public TwoViewForm<ImageWatermarkModel> {
  Q_OBJECT
 public:
  explicit TfImageWatermark(std::string name);
  // Ends in the same handler the constructor calls last, so a later Init sets up the view by the
  // same path.
  void Init() override { advSimpleOnClick(); }

 private:
  void show_model() override;
  void show_view() override;
  PlacedRows placed_;
  SliderRow scale_;
  QComboBox* cmbAngle;
  QLabel *lbAngle, *lbdegrees;
};

class TfBackgroundChange : public ModelForm<BackgroundChangeModel> {
  Q_OBJECT
 public:
  explicit TfBackgroundChange(std::string name);

 private:
  void show_model() override;
  PictureRow file_;
  QCheckBox* cbRepBackgStretch;
  ColorField* color_;
  SliderRow tolerance_;
};

}  // namespace pav::gui
