#pragma once
// The main window's step switcher, output bar and floating panels: the two step tabs over the
// file area and the editing area, the "Save as … to …" bar, the buttons that open the format
// picker, the format-settings, "Save to", saving and loading panels and the view popup, the tips
// bubble, Escape (closes every floating panel) and the deferred freeing of closed panels.
// Panels and dialogs built by other windows come through `PanelProvider`.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/logic/destination.h"
#include "gui/logic/reopen_guard.h"
#include "gui/main/panel_closer.h"

class QWidget;
class QToolButton;
class QVBoxLayout;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class GuiHost;
class OutputBar;
class StepPanel;
class TfFormatPanel;
class TfLangStrings;
class TipsBubble;

// Panel codes, as floating panels hand themselves to the closer.
enum PanelCode {
  kMainMenuPanel = 1, kActionPopup = 2, kFileItemPopup = 3, kFileNamePopup = 4, kEditPopup = 5, kViewPopup = 6,
  kAddFilesPopup = 7, kFormatPicker = 8, kSaveToPanel = 9, kFormatSettingsPanel = 10, kLoadingPanel = 11,
  kSavingPanel = 12, kColorDialog = 13, kDisableTipsPopup = 14, kWatchListPopup = 15, kContextListPopup = 16,
};

// What other windows build. Each returns its panel filled and not yet shown (null: none); the
// main window places, shows and frees it.
class PanelProvider {
 public:
  virtual ~PanelProvider() = default;
  virtual QWidget* save_to_panel(const Destination&, int folder_button_width) { return nullptr; }
  virtual QWidget* format_settings_panel(int page, int width, int height) { return nullptr; }
  virtual QWidget* saving_panel(const std::vector<int>& categories) { return nullptr; }
  virtual QWidget* loading_panel(const std::vector<int>& categories) { return nullptr; }
  virtual QWidget* view_popup() { return nullptr; }
  virtual QWidget* disable_tips_popup() { return nullptr; }
  // The saving and loading settings dialogs, modal, on a page.
  virtual void show_saving_settings(int page) {}
  virtual void show_loading_settings(int page) {}
  // The colour picker has closed: a panel it was opened from is given back (`close1`).
  virtual void panel_back(QWidget* panel) {}
};

// What the other parts of the main window answer.
struct StepHooks {
  std::function<int()> file_count;
  std::function<int()> current_file_index;
  std::function<void(int)> set_current_file_index;
  std::function<void(bool on)> key_actions;  // the file list's keys, on in step 1
  std::function<void()> focus_list;          // the keyboard back to the file list
  std::function<void()> update_files_actions;
  std::function<bool()> preview_checked;
  std::function<void()> preview_changed;  // starts the preview
  // The editing step opens on file `index`: the preview drops what it shows of another file.
  std::function<void(int index)> check_previewed_file;
  std::function<void(bool previous, bool next)> image_navigation;
  std::function<int()> action_tabs;
};

class MainPanels : public QObject {
  Q_OBJECT
 public:
  using Clock = std::chrono::steady_clock;

  // Builds the steps strip, the two areas and the bar into `content` of `window`.
  MainPanels(QWidget* window, QWidget* content, TMainSettings& settings, GuiHost* host,
             std::function<Clock::time_point()> clock);
  ~MainPanels() override;

  PanelProvider* provider = nullptr;
  StepHooks hooks;
  std::function<TfLangStrings*()> lang_strings;  // the text store, once built
  std::function<bool()> loading_app;

  // The areas other windows fill.
  QWidget* files_area() const { return files_rect_; }
  QWidget* actions_area() const { return actions_rect_; }
  StepPanel* step_panel() const { return steps_; }
  OutputBar* bar() const { return bar_; }
  TipsBubble* tips_bubble() const { return bubble_; }
  // The bubble hides when this runs out after the pointer left the button or the bubble.
  const QTimer& tips_timer() const { return timer_tips_; }
  QToolButton* view_button() const { return button3_; }
  QToolButton* loading_button() const { return button4_; }
  PanelCloser& closer() { return closer_; }
  QWidget* panel(int code) const;

  int current_step() const { return current_step_; }
  void show_step(int step);
  void update_folder_text();
  // Shakes a control sideways to draw attention to it.
  void shake(QWidget* control);

  // The extensions of the listed files (";jpg;pdf;").
  std::string ext_list;

  // Settings shown in the bar, and the step texts after a language change.
  void read_from_settings();
  // The output format shown goes back into the settings; the tips follow.
  void write_to_settings();
  void apply_lang();
  void set_save_to_size();

  // Output format.
  void SetPanel1Color(std::uint32_t color);
  void set_active_ext_settings(const QString& code, const QString& last_exts);

  // The buttons.
  void Panel1Click(bool by_code = false);
  void Panel4Click(bool by_code = false);
  void Rectangle68Click();
  void Rectangle69Click(bool by_code = false);
  void Button4Click();
  void Button3Click();

  // Escape: closes every floating panel; from the key itself also the tips bubble.
  void escape(bool from_key);
  // A floating panel of another window: Escape closes it and the closer frees it after it hides.
  void track_panel(QWidget* panel, int code);

  // Tips.
  void update_tips();
  void files_or_actions_changed();  // rebuilds the tips 500 ms later
  void stop_tip_timer();
  bool have_tips() const { return have_tips_; }
  void show_saving_settings(int page);
  void show_loading_settings(int page);

  bool auto_show = false;

 signals:
  void tips_updated();
  void step_changed(int step);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show_tracked(QWidget* panel, int code, const QPoint& top_left);
  // A category panel beside its button, its pointer on it; any other window at `otherwise`.
  void show_beside(QWidget* panel, int code, QWidget* button, const QPoint& otherwise);
  QPoint above(QWidget* button, QWidget* panel, int dx, int dy) const;
  void tips_enter();
  void panel_hidden(QWidget* panel);

  QWidget* window_;
  TMainSettings& settings_;
  GuiHost* host_;
  std::function<Clock::time_point()> clock_;
  StepPanel* steps_;
  QWidget *files_rect_, *actions_rect_;
  OutputBar* bar_;
  // The watched tips button, compared without asking the bar: its events still come while the
  // bar is being destroyed.
  QPointer<QObject> tips_button_;
  QToolButton *button3_, *button4_;
  TipsBubble* bubble_;
  PanelCloser closer_;
  QTimer timer_tips_, timer_files_actions_tips_;
  std::map<int, QPointer<QWidget>> panels_;
  std::map<int, ReopenGuard> guards_;
  QPointer<TfFormatPanel> picker_;
  QObject* hid_with_keyboard_ = nullptr;  // a panel that was being hidden when it lost the keyboard
  int current_step_ = 1;
  bool have_tips_ = false;
};

}  // namespace pav::gui
