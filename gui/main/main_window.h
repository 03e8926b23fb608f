#pragma once
// TfMain: the program's main window. It draws its own frame: the title area moves the window and
// eight edge grips resize it, through the window system when it offers that and by our own rules
// when it refuses. It comes up in ordered steps (signals `ready` and `settled`), keeps its
// placement in settings2.cfg, hands conversions to the runner and closes the same way on a
// click, a window-manager request or SIGTERM, SIGINT and SIGHUP. Windows built elsewhere (file
// list, action tabs, steps bar) plug into the hooks below; an empty hook is skipped.
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/automation/automation_services.h"
#include "gui/common/gui_host.h"
#include "gui/common/message_handler.h"
#include "gui/logic/window_rules.h"
#include "gui/main/main_panels.h"
#include "gui/main/update_check.h"
#include "settings/main_settings.h"

class QToolButton;
class QLabel;
class QAction;

namespace pav::gui {

class TLangs;
class TActionTabs;
class TfPopupEditContext;
class TfFileList;
class TfPopupMain;
class MainMenuActions;
class FormatSettingsWindows;
class PreviewPane;
class TFilePages;
class TfPreview;

struct TfMainOptions {
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  std::string program_folder;  // where pavrunner8 lies; empty: the folder of this program
  std::string languages_folder;  // the language files; empty: Languages beside this program
};

class TfMain : public QWidget, public GuiHost {
  Q_OBJECT
 public:
  using Clock = std::chrono::steady_clock;

  struct Hooks {
    std::function<std::vector<std::string>()> file_hints;       // list item hints in list order
    std::function<std::vector<std::string>()> action_commands;  // one command per tab, in tab order
    std::function<void(int)> show_step;                         // steps bar
    std::function<void()> shake_add_files;
    std::function<void(const std::string&)> load_actions;       // default2.act at start-up
    std::function<void(const std::string&)> save_actions;       // default2.act at close
    std::function<void()> close_popups;                         // every floating panel
    std::function<void(const QString&)> show_message;           // default: a message box
    std::function<void()> remove_all_tabs;                      // restore defaults: every tab goes
    std::function<void()> update_preview;                       // after the settings changed
    std::function<void(bool)> show_tips_button;                 // tips switched on or off
  };

  using Options = TfMainOptions;

  explicit TfMain(Options options = {}, QWidget* parent = nullptr);
  ~TfMain() override;

  Hooks hooks;
  TMainSettings MainSettings{SettingsBuild::Gui};
  // Windows of other parts that the menu and the item editors open; absent ones are skipped.
  AutomationServices automation;
  tAllOSMessageHandler gMessageHandler;
  TActionTabs* TabControl1;  // the action tabs; the action hooks above go to it
  // The live preview of the editing step and the page renderer it shares with the View window.
  PreviewPane* preview() const { return preview_; }
  TFilePages& file_pages() const { return *pages_; }
  TfPreview* view_window() const { return view_; }

  // A form of the start-up table by class name, once built; null while absent.
  QWidget* secondary_form(const QString& name) const;
  const UpdateCheck& update_check() const { return update_check_; }
  // The names of the secondary forms in the order they are built.
  static const std::vector<QString>& secondary_form_names();

  // The file step: the list of sources.
  TfFileList* file_list() const { return file_list_; }

  bool maximized() const { return maximized_; }
  Bounds restore_bounds() const { return r_form_; }
  bool loading_app() const { return loading_app_; }
  // Steps, output bar and floating panels.
  MainPanels& panels() const { return *panels_; }

  void PanelMaxClick();
  // The main menu under the menu button.
  void PanelMenuClick();
  TfPopupMain* popup_main() const { return popup_main_; }
  TfPopupMain* ensure_popup_main();
  const TLangs* langs() const { return langs_.get(); }
  // Writes the English template English.lng into the Languages folder (or `file` when given)
  // from every form's texts; false with the reason when it cannot.
  bool write_english_template(const QString& file = {}, QString* error = nullptr);
  // The names of the language files, in list order, and applying the chosen one to every form.
  QStringList language_names() const;
  void apply_language();
  void ButtonConvertClick();
  // Where pavrunner8 and pavwatch8 lie.
  std::string program_folder() const;
  void write_to_settings();
  void read_from_settings(bool window);

  // GuiHost.
  void show_saving_settings(int page) override { panels_->show_saving_settings(page); }
  void show_loading_settings(int page) override { panels_->show_loading_settings(page); }
  void stop_tip_timer() override { panels_->stop_tip_timer(); }
  double window_scale() const override { return 1.0; }
  QRect main_geometry() const override { return geometry(); }
  QRect background_panel_geometry() const override { return rect(); }
  void free_later(QWidget* popup, int code) override;
  void edit_box_released(QWidget* box, const QPoint& global) override;
  void screenshot(QWidget* sender) override;
  void check_version() override;
  void attach_control_handlers(QAbstractButton* control) override;
  void stop_page_renderer() override;
  void settings_changed() override;
  void translate(QWidget* window) override;

  // The picture the screenshot command puts on the clipboard: this window and the first open
  // secondary window over it.
  QImage screenshot_image() const;

  // Our own handling of a press on the title area or a grip, used when the window system
  // refuses to move or resize the window itself. Public for the tests that drive it.
  bool system_move_refused = false, system_resize_refused = false;

 signals:
  void ready();    // content shown, settings read
  void settled();  // secondary forms translated, shell-menu files up to date

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void form_show();
  void timer1();
  void my_form_show();
  void after_start();
  void place_from_settings();
  void form_close();
  void layout_grips();
  Bounds work_area() const;
  void start_move(const QPoint& global, const QPoint& local);
  void start_resize(int grip, const QPoint& global);
  void install_signal_close();
  void apply_lang_main();
  void apply_lang_other();
  void make_full_edit_temp();
  void list_fonts();

  Options options_;
  StartGuard start_guard_;
  Clock::time_point double_click_{};
  bool maximized_ = false, loading_app_ = true, closed_ = false;
  Bounds r_form_{250, 250, kMinWindowWidth, kMinWindowHeight};

  // A move or resize we carry out ourselves.
  enum class Drag { None, Pending, Move, Resize } drag_ = Drag::None;  // Pending: pressed, not dragged yet
  int grip_ = 0;
  QPoint press_global_;
  QPoint press_local_;
  Bounds press_bounds_;

  QWidget* title_area_;
  QLabel* title_;
  QToolButton *menu_, *min_, *max_, *close_;
  QWidget* content_;
  TfFileList* file_list_ = nullptr;
  std::unique_ptr<TFilePages> pages_;
  PreviewPane* preview_ = nullptr;
  TfPreview* view_ = nullptr;
  MainPanels* panels_;
  std::vector<QWidget*> grips_;  // codes 1..8 at 0..7
  QAction* convert_;
  std::vector<std::pair<QString, QPointer<QWidget>>> forms_;
  std::unique_ptr<TLangs> langs_;
  QPointer<TfPopupEditContext> edit_popup_;
  TfPopupMain* popup_main_ = nullptr;
  UpdateCheck update_check_;
  QThreadPool tasks_;  // the window's own background work, joined at close
  std::unique_ptr<FormatSettingsWindows> format_windows_;
  std::string full_edit_temp_;  // removed with the window
};

}  // namespace pav::gui
