#pragma once
// TfFormatSettingsPanel: a borderless floating panel with "Apply" and "Cancel" that shows the one
// page of the format settings dialog belonging to the current output format, next to the button
// that opened it. It owns no settings controls: it borrows the dialog's page control while shown
// and gives it back whenever it hides. Apply writes through the dialog's own write; Cancel, Esc
// (editors only) and a click elsewhere write nothing. While the colour picker is open over one
// of its swatches the panel stays open (`close1` false).
#include <QPointer>
#include <QWidget>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class GuiHost;
class TfFormatSet;

class TfFormatSettingsPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFreeCode = 10;

  TfFormatSettingsPanel(TfFormatSet* dialog, GuiHost* host, QWidget* parent = nullptr);
  ~TfFormatSettingsPanel() override;

  // Set by the opener before `open_page`: true from the main window (pointer down, Esc does
  // nothing), false from an editor (pointer left, Esc closes).
  bool main = true;
  bool close1 = true;

  // Borrows the dialog's pages on `page` (sized `width` × `height`) for `settings`, and shows.
  void open_page(TMainSettings& settings, int page, int width, int height);
  // Placement beside the opening button: above it (main window) or to its right (editors).
  void place_at(QWidget* button);

  void Button1Click();  // Apply
  void Button2Click();  // Cancel
  void FormDeactivate();

  // The main window's key actions come back when the panel loses focus.
  std::function<void()> key_actions_on;
  // The time of the last deactivation, for the opener's 200 ms guard.
  std::function<void()> deactivated;

  QWidget* body() const { return panel1_; }
  QWidget* pointer() const { return main ? layout2_ : layout3_; }

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void hideEvent(QHideEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void update_mask();
  QPointer<TfFormatSet> dialog_;
  GuiHost* host_;
  QWidget* panel1_;
  QWidget* layout1_;
  QVBoxLayout* layout1_column_;
  QVBoxLayout* outer_;
  QWidget* layout2_;
  QWidget* layout3_;
  QPushButton *apply_, *cancel_;
  QAction* esc_;
  bool deactivation_on_ = true;
};

}  // namespace pav::gui
