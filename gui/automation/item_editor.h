#pragma once
// What the watch-folder wizard and the "Convert to" item editor share: they edit their own copy
// of the job settings (never the main window's), show the output format on a coloured button
// with a "Format settings" button beside it, load an actions file or a configuration file,
// take over the main window's current settings and actions, and keep the item's .cfg and .act
// in the list's own folder.
#include <QDialog>
#include <string>

#include "gui/automation/automation_services.h"
#include "settings/main_settings.h"

class QLabel;
class QLayout;
class QPushButton;
class QToolButton;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace pav::gui {

class GuiHost;

class TfItemEditor : public QDialog {
  Q_OBJECT
 public:
  // `main_settings` is read only, for "Load current settings"; `count_label` names the label
  // showing the number of loaded actions.
  TfItemEditor(GuiHost* host, const TMainSettings& main_settings, AutomationServices& services, const QString& count_label,
               QWidget* parent);

  int ok1 = 0;
  std::string cfg_file, act_file;
  int n_act = 0;
  // The item's own settings while the dialog is open.
  TMainSettings& settings() { return settings_; }
  // The code the format button shows ("WebP", "JPG").
  QString shown_code() const;

  // Loads an actions file: it is copied to the item's own .act (a new name in the item folder
  // when the item has none yet) unless it is that very file; nothing for a missing file.
  void load_act(const std::string& path);

  QPushButton* format_button() const { return panel1_; }

 protected:
  // Fresh state at every showing: default settings, a new .cfg name in `folder`, no actions.
  void begin(const std::string& folder);
  // The item's own .cfg when it lies in our folder, else a new one there: imported items never
  // have files outside the folder rewritten.
  void use_item_files(const std::string& cfg, const std::string& act);
  void show_code(const std::string& dest_ext, const QColor& color);
  void show_code_keep_color(const std::string& dest_ext);
  bool format_has_page() const;
  // The rows both editors show: the output format with its settings button, and the actions
  // button with its mark and count.
  QLayout* format_row();
  QLayout* actions_row();

  virtual void code_changed(const QString& old_code, const QString& new_code) {}
  virtual void settings_taken_over() {}
  // Text of the confirm dialog of "Load current settings".
  virtual QString current_settings_question() const = 0;

  void pick_format();
  void load_config_file();
  void load_current_settings();
  void start_pulse();
  bool write_settings();

  GuiHost* host_;
  const TMainSettings& main_settings_;
  AutomationServices& services_;
  TMainSettings settings_{SettingsBuild::Gui};
  std::string folder_;
  std::string item_act_;  // the edited item's saved .act: never written before the item is saved
  QColor color1_;

  QPushButton* panel1_;         // output format
  QToolButton* rectangle68_;    // format settings
  QPushButton* button3_;        // load actions file
  QLabel* image6_;              // mark
  QLabel* count_label_;         // "3 image editing actions loaded"
  QPushButton* button5_;        // load current settings
  QPushButton* button6_;        // load config file
  QLabel* label_actions_loaded_;
  QLabel* label_load_actions_;
  QLabel* label_load_config_;
  QGraphicsOpacityEffect* pulse_effect_;
  QPropertyAnimation* pulse_;
  int pulse_tag_ = 0;

 private:
  void show_file_on(QPushButton* button, const std::string& name);
  void show_actions(const std::vector<std::string>& names);
  void fresh_act_name();
};

}  // namespace pav::gui
