#pragma once
// A colour field: a swatch and a six-digit hex edit beside it. Typing in the edit recolours the
// swatch (missing or unreadable pairs count as FF); leaving the edit rewrites it as the swatch's
// six digits; a click on the swatch opens the shared colour picker, whose "Apply" acts as if the
// digits had been typed.
#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>
#include <functional>

#include "gui/logic/color/color_math.h"

namespace pav::gui {

// The swatch: a rounded rectangle filled with an opaque colour, a button for the keyboard and
// accessibility tools.
class ColorSwatch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ColorSwatch(QWidget* parent = nullptr);
  Rgb color() const { return color_; }
  void set_color(Rgb c);
  QSize sizeHint() const override { return {34, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Rgb color_{255, 255, 255};
};

class ColorField : public QWidget {
  Q_OBJECT
 public:
  // `swatch_name` and `edit_name` are the object names ("Color1", "Edit1").
  ColorField(QWidget* parent, const QString& swatch_name = "Color1", const QString& edit_name = "Edit1");
  Rgb color() const { return swatch_->color(); }
  // Shows a colour without telling anyone (a loaded command).
  void set_color(Rgb c);
  ColorSwatch* swatch() const { return swatch_; }
  QLineEdit* edit() const { return edit_; }

  // What a swatch click runs: the main window's show_color_dialog. Unset: nothing opens.
  using PickerOpener = std::function<void(ColorSwatch* swatch, QLineEdit* edit)>;
  static void set_picker_opener(PickerOpener opener);

 signals:
  // The user changed the colour (typing, or the picker's Apply).
  void colorEdited(pav::gui::Rgb color);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ColorSwatch* swatch_;
  QLineEdit* edit_;
  bool typing_ = false;
};

}  // namespace pav::gui
