/*
 * Declares the page that edits a ShapeModel: its size, pen and fill controls belong to some shape
 * types and not to others, so what shows depends on cmbType.
 */
#pragma once
// The shapes page: point, line, rectangle or ellipse.
#include "gui/actions/model_form.h"
#include "gui/logic/actions/shape_codec.h"

namespace pav::gui {

class TfPrimitives : public ModelForm<ShapeModel> {
  Q_OBJECT
 public:
  explicit TfPrimitives(std::string name);

 private:
  void show_model() override;
  QComboBox *cmbType, *cmbPointShape;
  QSpinBox *seX, *seY, *seW, *seH, *sePenWidth;
  QLabel *lbW, *lbH, *lbPixelsWH, *lbPointShape;
  QWidget* size_row_;
  QCheckBox *chbAntialiasing, *chbFillColor;
  ColorField *pen_, *fill_;
};

}  // namespace pav::gui
