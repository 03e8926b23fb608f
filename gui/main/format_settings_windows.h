#pragma once
// The format settings dialog and its floating panel as the main window and the item editors open
// them: the modal dialog from the menu, the panel above the main window's "Format settings" button
// (through the panel provider) and the panel beside an editor's button.
#include <memory>

#include "gui/automation/automation_services.h"
#include "gui/main/main_panels.h"

class QWidget;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class TfMain;
class TfFormatSet;
class PasswordKeeper;

class FormatSettingsWindows : public PanelProvider {
 public:
  explicit FormatSettingsWindows(TfMain& main);
  ~FormatSettingsWindows() override;

  // Start-up: the PDF passwords of the main settings from the keyring (or into it).
  void load_passwords();
  PasswordKeeper& keeper() const { return *keeper_; }

  // PanelProvider: the panel for the main window, filled from its settings.
  QWidget* format_settings_panel(int page, int width, int height) override;
  void panel_back(QWidget* panel) override;
  // The "Save to" panel below the output-folder button.
  QWidget* save_to_panel(const Destination& d, int folder_button_width) override;
  // The category panels for the listed files (label numbers from 1).
  QWidget* saving_panel(const std::vector<int>& categories) override;
  QWidget* loading_panel(const std::vector<int>& categories) override;
  QWidget* disable_tips_popup() override;  // "Disable tips" / back on, at the tips button
  // The saving and loading settings dialogs over the main window's settings.
  void show_saving_settings(int page) override;
  void show_loading_settings(int page) override;
  // The same dialogs over `settings` (the main window's own, or an editor's copy).
  void show_saving_dialog(TMainSettings& settings, int page);
  void show_loading_dialog(TMainSettings& settings, int page);

  // The modal dialog over `settings` (the main window's own, or an editor's copy).
  void show_dialog(TMainSettings& settings, int page = -1);
  // The panel for an editor's copy of the settings, to the right of `anchor`.
  void show_editor_panel(QWidget* anchor, TMainSettings& settings);
  // The output-format picker for an editor, modal over the main window, opened on `ext`: the
  // code then shown (the same one after Esc) and its colour, a plain format's as the plain button.
  FormatChoice pick_editor_format(QWidget* parent, TMainSettings& settings, const std::string& ext);

 private:
  TfFormatSet* dialog() const;
  TfMain& main_;
  std::unique_ptr<PasswordKeeper> keeper_;
  mutable bool wired_ = false;
};

}  // namespace pav::gui
