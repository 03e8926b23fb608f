#pragma once
// TfColorDialog: the shared colour picker. A frameless tool window on top of the others with a
// saturation/value square, a hue bar, a preview disc, three value edits that switch between RGB,
// HSV and hex, and a screen eyedropper. "Apply" gives the colour to the swatch and the hex edit
// that opened it; Esc, "Cancel" and a click elsewhere close it without touching them.
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "gui/logic/action_placement.h"
#include "gui/logic/color/picker_state.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace pav::gui {

class ColorSwatch;
class GuiHost;

// The full-screen view the eyedropper shows the captured screen in: the device pixel the user
// picked, or (-1, -1) for none. The main window's view window provides it.
class ScreenPicker {
 public:
  virtual ~ScreenPicker() = default;
  virtual QPoint pick(const QImage& screen) = 0;
};

// The square and the hue bar: pictures computed at device pixels, with their markers.
class SatValSquare : public QWidget {
  Q_OBJECT
 public:
  explicit SatValSquare(QWidget* parent);
  void set_hue(float hue);
  void set_marker(float s, float v);
  QSize sizeHint() const override { return {279, 160}; }
 signals:
  void moved(float s, float v);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void pointer(QPointF p);
  float hue_ = 0, s_ = 0, v_ = 1;
  QImage picture_;
  float picture_hue_ = -1;
};

class HueBar : public QWidget {
  Q_OBJECT
 public:
  explicit HueBar(QWidget* parent);
  // The position in percent from the left end (hue 360° there, 0° at the right end).
  void set_value(float percent);
  float hue() const { return (100 - value_) / 100; }
  QSize sizeHint() const override { return {174, 17}; }
 signals:
  void moved(float hue);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void pointer(qreal x);
  float value_ = 100;
};

class TfColorDialog : public QWidget {
  Q_OBJECT
 public:
  explicit TfColorDialog(GuiHost* host = nullptr, QWidget* parent = nullptr);
  ~TfColorDialog() override;

  // Opens on `sender`'s colour (a swatch), else on the one remembered from the last Apply.
  void open_for(QWidget* sender, QLineEdit* edit);
  const PickerState& state() const { return state_; }

  // Sets the view the eyedropper uses (none: the eyedropper says it cannot pick).
  static void set_screen_picker(std::function<std::unique_ptr<ScreenPicker>()> factory);
  // The screen capture the eyedropper uses (tests replace it).
  static void set_screen_capture(std::function<QImage()> capture);
  static Rgb remembered_color();

  void Button1Click();  // Apply
  void ColorPanelClick();  // the eyedropper
  void Rectangle1Click();  // the mode strip

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetColor();  // markers, preview and edits from the state
  void SetEdits();
  void typed(int edit, const QString& text);

  GuiHost* host_;
  QPointer<QWidget> sender_;
  QPointer<QLineEdit> edit_;
  PickerState state_;
  SatValSquare* square_;
  HueBar* hue_;
  QWidget* preview_;
  QToolButton* eyedropper_;
  QLineEdit* edits_[3];
  QLabel* captions_[3];
  QWidget* strip_;
  QLabel* note_;
  QPushButton *apply_, *cancel_;
  bool close1_ = true;  // false while the eyedropper's view is up: the picker stays open
  int edit_changing_ = -1;
};

// The main window's show_color_dialog: makes the picker once, places it beside `sender` (or
// where the user left it last time, on X11) and shows it.
TfColorDialog* show_color_dialog(QWidget* sender, QLineEdit* edit, GuiHost* host = nullptr);

}  // namespace pav::gui
