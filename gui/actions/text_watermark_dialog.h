#pragma once
// The text watermark page.
#include "gui/actions/model_form.h"
#include "gui/logic/actions/text_watermark_codec.h"

namespace pav::gui {

class TfTextWatermark : public TwoViewForm<TextWatermarkModel> {
  Q_OBJECT
 public:
  explicit TfTextWatermark(std::string name);
  void Init() override;
  // "Font...": the font dialog from the watermark font; its choice becomes the watermark font.
  void btnTWatermarkFont1Click();

 private:
  void show_model() override;
  void show_view() override;
  bool view_after_load() const override { return false; }
  void fill_families();
  void family_committed();
  int size_box_code() const;
  QLineEdit* edTWatermark;
  QPushButton *Button1, *btnTWatermarkFont1;
  QLabel *lbTWatermarkText, *Label2, *lbAngle, *lbdegrees;
  QCheckBox *cbTWatermarkImgInfo, *cbPageNumber;
  QComboBox *cmbEXIF, *cmbAngle, *FontComboBox1, *ComboBox2;
  PositionRow position_;
  SliderRow opacity_;
  QSpinBox* edPage;
  ColorField* color_;
};

}  // namespace pav::gui
