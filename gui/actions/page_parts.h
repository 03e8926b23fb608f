#pragma once
// Rows several action pages share: a picture file with its "..." button, a rotation box, a
// position in percent or pixels, and the sheet size of the canvas and clone pages.
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <functional>
#include <string>

#include "gui/common/color_field.h"

class QCheckBox;

namespace pav::gui {

// What a "..." button opens: the desktop's open dialog without a filter. Tests put their own.
using FileChooser = std::function<QString(QWidget* owner)>;
void set_file_chooser(FileChooser chooser);
// How a refused choice is told to the user (a warning box unless replaced).
using RefusalNotice = std::function<void(QWidget* owner, const QString& text)>;
void set_refusal_notice(RefusalNotice notice);
// The chosen file's path; empty when nothing was chosen or when the name holds a line break,
// which no action line can carry (the user is told so).
QString choose_picture_file(QWidget* owner);

struct PictureRow {
  QLabel* caption = nullptr;
  QLineEdit* edit = nullptr;
  QPushButton* browse = nullptr;
};
PictureRow picture_row(QWidget* page, QGridLayout* g, int row, const QString& caption_name, const QString& caption,
                       const QString& edit_name, const QString& button_name);

// An editable box with the usual angles.
QComboBox* angle_box(QWidget* page, const QString& name, const QString& text);
// Sets an editable box's text only when it differs, so typing keeps its caret.
void set_box_text(QComboBox* c, const std::string& text);

// The two view buttons of a page with a simple and an advanced view.
struct ViewSwitch {
  QPushButton *simple = nullptr, *advanced = nullptr;
  void show(bool advanced_view) const;
};
ViewSwitch view_switch(QWidget* page, QGridLayout* g, int row);

struct PositionRow {
  QLabel *x_caption = nullptr, *y_caption = nullptr;
  QSpinBox *x = nullptr, *y = nullptr;
  QComboBox* unit = nullptr;
};
PositionRow position_row(QWidget* page, QGridLayout* g, int row, const QString& x_name, const QString& y_name);

// A picture laid on the image: file, position, opacity and an optional transparent colour with
// its tolerance, five rows from `row` on.
struct PlacedRows {
  PictureRow file;
  PositionRow position;
  QLabel *opacity_caption = nullptr, *opacity_value = nullptr, *tolerance_caption = nullptr,
         *tolerance_value = nullptr;
  QSlider *opacity = nullptr, *tolerance = nullptr;
  QCheckBox* key = nullptr;
  ColorField* color = nullptr;
  template <class M>
  void show(const M& m) const;
};
PlacedRows placed_rows(QWidget* page, QGridLayout* g, int row, const QString& file_caption,
                       const QString& position_caption, int tolerance);

struct SheetRows {
  QLineEdit *width = nullptr, *height = nullptr, *res = nullptr;
  QComboBox *width_unit = nullptr, *height_unit = nullptr, *res_unit = nullptr;
  template <class M>
  void show(const M& m) const;
};
// Three rows from `row` on: width, height (each with its unit list) and resolution.
SheetRows sheet_rows(QWidget* page, QGridLayout* g, int row);
void show_sheet(const SheetRows& s, const std::string& width, const std::string& height, const std::string& res,
                int size_unit, int res_unit);
void show_placed(const PlacedRows& p, const std::string& file, int x, int y, int position, int opacity, bool key,
                 Rgb color, int tolerance);
template <class M>
void PlacedRows::show(const M& m) const {
  show_placed(*this, m.file, m.x, m.y, m.position, m.opacity, m.transparent, m.color, m.tolerance);
}

template <class M>
void SheetRows::show(const M& m) const {
  show_sheet(*this, m.width, m.height, m.resolution, m.size_unit, m.res_unit);
}

}  // namespace pav::gui
