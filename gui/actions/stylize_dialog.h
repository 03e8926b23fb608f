#pragma once
// TfStylize: the gallery of 54 ready-made looks. A scrolling grid of tiles, each with its name
// and a small picture (the look applied to the previewed image once the main window has made
// the thumbnails), and an intensity slider for the looks that take one.
#include <QScrollArea>
#include <vector>

#include "gui/actions/model_form.h"
#include "gui/logic/preview/stylize_codec.h"

class QToolButton;

namespace pav::gui {

class TfStylize : public ModelForm<StylizeModel> {
  Q_OBJECT
 public:
  explicit TfStylize(std::string name);

  bool is_stylize() const override { return true; }
  void Update_bitmaps(const std::vector<QImage>& thumbnails) override;
  void DeselectAll();

  QScrollArea* gallery() const { return VertScrollBox1; }
  QToolButton* tile(int tag) const { return tag >= 1 && tag <= int(tiles_.size()) ? tiles_[size_t(tag - 1)] : nullptr; }
  // The colour that marks the chosen tile.
  static constexpr QRgb kHighlight = 0xFFDDDDDD;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show_model() override;
  void Panel1Click(int tag);
  QScrollArea* VertScrollBox1;
  std::vector<QToolButton*> tiles_;
  SliderRow intensity_;
};

}  // namespace pav::gui
