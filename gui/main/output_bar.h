#pragma once
// The bottom bar "Save as [format] [format settings] to [folder]" with the saving-settings and
// tips buttons and the "Convert" button at its right. The format button shows the output format in its colour; the two
// labels give way when the window is narrow (shortened, full text as tooltip), the folder button
// never below its minimum.
#include <QAbstractButton>
#include <QWidget>
#include <cstdint>

class QLabel;
class QPushButton;
class QToolButton;

namespace pav::gui {

class FormatButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit FormatButton(QWidget* parent);
  void set_fill(std::uint32_t fill);
  std::uint32_t fill() const { return fill_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::uint32_t fill_ = 0xFFF6A511;
};

class OutputBar : public QWidget {
  Q_OBJECT
 public:
  explicit OutputBar(QWidget* parent = nullptr);

  QLabel* save_as() const { return label1_; }
  FormatButton* format_button() const { return panel1_; }
  QToolButton* format_settings() const { return rect68_; }
  QLabel* to() const { return label20_; }
  QPushButton* folder_button() const { return panel4_; }
  QToolButton* saving_settings() const { return rect69_; }
  QToolButton* tips_button() const { return tips_; }
  // Starts the conversion (the window's Ctrl+S does the same).
  QPushButton* convert_button() const { return convert_; }
  QWidget* flow() const { return flow_; }

  void set_folder_text(const QString& text);
  // Lays the bar out for its width: the labels' full widths are measured anew.
  void set_save_to_size();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* flow_;
  QLabel *label1_, *label20_;
  QString label1_text_, label20_text_, shown1_, shown20_;
  FormatButton* panel1_;
  QToolButton *rect68_, *rect69_, *tips_;
  QPushButton *panel4_, *convert_;
  QString folder_text_;
  bool laying_out_ = false;
};

}  // namespace pav::gui
