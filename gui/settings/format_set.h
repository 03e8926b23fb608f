#pragma once
// TfFormatSet ("Formats saving settings"): a page of options per output format, chosen through a
// justified strip of format tabs, with OK and Cancel. Every control is tied to a settings field
// through the page tables of gui/logic/format_pages; the dialog only copies control states to and
// from its widgets. Every show fills every page from the settings the opener passes; OK writes
// every page back; Cancel and Esc write nothing. The floating format settings panel borrows the
// page control (TabControl1) and applies through the same write.
#include <QDialog>
#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <map>

#include "gui/logic/format_pages.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class ColorSwatch;
class GuiHost;
class SettingsPagesView;
class TabStripWidget;

class TfFormatSet : public QDialog {
  Q_OBJECT
 public:
  explicit TfFormatSet(GuiHost* host, QWidget* parent = nullptr);
  ~TfFormatSet() override;

  // The settings the next show fills from and OK writes to (the opener's own object).
  void set_settings(TMainSettings* settings) { settings_ = settings; }
  TMainSettings* settings() const { return settings_; }
  // Modal use: centred over the main window's panel, on `page`, or without one on the tab of the
  // current output format.
  int open_modal(TMainSettings& settings, int page = -1);

  // Fills every control of every page from the settings, then brings dependent controls in line.
  void read_settings();
  // Writes every control of every page into the settings. False (and nothing written) when a
  // ticked password box has an empty field; the reason is shown on the PDF page.
  bool write_settings();
  void AdvOkClick();
  void AdvCancelClick() { reject(); }
  // Selects the first tab whose caption contains `ext`, ignoring case; nothing without a match.
  void set_page(const QString& ext);

  // The page control, as the floating panel borrows it, and its way back.
  QStackedWidget* TabControl1() const { return pages_; }
  void take_back_pages();
  TabStripWidget* strip() const { return strip_; }
  QWidget* page_widget(int index) const;

  // Page chosen by the opener of the floating panel; -1 for a format without a page.
  int ind = -1;
  // The page the next modal showing opens on; -1: the current output format's.
  int open_on_page = -1;
  // Runs before the colour picker opens over a swatch (the floating panel stays open meanwhile).
  std::function<void()> before_picker;
  // Around the ICC file dialog: false while it is open, true after (the panel keeps still).
  std::function<void(bool)> deactivation_enabled;
  // The file dialog for the ICC buttons (tests replace it).
  std::function<QString(QWidget* parent)> choose_icc;
  // The note shown on the PDF page while the passwords last only the session.
  void set_session_note(const QString& text);
  QString last_refusal() const { return refusal_; }
  // After every successful write, with the settings written.
  std::function<void(TMainSettings&)> written;

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void build_pages();
  void wire_buttons();
  void open_picker(ColorSwatch* swatch);

  GuiHost* host_;
  TMainSettings* settings_ = nullptr;
  QWidget* layout1_ = nullptr;
  QWidget* layout2_ = nullptr;
  QVBoxLayout* layout2_column_ = nullptr;
  TabStripWidget* strip_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QPushButton *ok_ = nullptr, *cancel_ = nullptr;
  QLabel* session_note_ = nullptr;
  QLabel* refusal_note_ = nullptr;
  SettingsPagesView* view_ = nullptr;
  QString refusal_;
  bool first1 = true;
};

}  // namespace pav::gui
