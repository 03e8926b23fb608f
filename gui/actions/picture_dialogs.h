#pragma once
// Image watermark and background change pages.
#include "gui/actions/model_form.h"
#include "gui/logic/actions/picture_codecs.h"

namespace pav::gui {

class TfImageWatermark : public ModelForm<ImageWatermarkModel> {
  Q_OBJECT
 public:
  explicit TfImageWatermark(std::string name);
  bool LoadCommand(const std::string& line) override;
  void Init() override { advSimpleOnClick(); }
  void advSimpleOnClick();
  void advSimpleOffClick();
  bool advanced_view() const { return advanced_; }

 private:
  void show_model() override;
  void show_view();
  PictureRow file_;
  PositionRow position_;
  SliderRow opacity_, scale_, tolerance_;
  QComboBox* cmbAngle;
  QLabel *lbAngle, *lbdegrees;
  QCheckBox* cbWatermark11;
  ColorField* color_;
  QPushButton *advSimpleOn, *advSimpleOff;
  bool advanced_ = false;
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

// The two view buttons of a page with a simple and an advanced view.
struct ViewSwitch {
  QPushButton *simple = nullptr, *advanced = nullptr;
  void show(bool advanced_view) const;
};
ViewSwitch view_switch(QWidget* page, QGridLayout* g, int row);

}  // namespace pav::gui
