#pragma once
// TActForm: what every action dialog shares. A dialog lives as the page of its action tab; it
// turns its controls into one command line (GetCommand), a line back into its controls
// (LoadCommand), and tells the main window of every change the user makes (message 1), unless it
// is still being built or a line is being loaded into it.
#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "gui/logic/action_grammar.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class tAllOSMessageHandler;

// Message 1 of the preview protocol: a parameter of an action changed.
inline constexpr int msg_edit_small = 1;

class TActForm : public QWidget {
  Q_OBJECT
 public:
  // `form_name` is the language section and object name ("fResize"); `name` the lower-case
  // action name the dialog is made for.
  TActForm(const QString& form_name, std::string name, QWidget* parent = nullptr);
  ~TActForm() override;

  QWidget* form_parent = nullptr;  // the tab the controls were attached to
  bool Apply = true;
  bool deleted = false;
  std::string str1;  // the command GetCommand built last
  int orig_width1 = 0, orig_height1 = 0;
  float k1 = 2.54f;
  std::string name;
  bool was_changed = false;
  bool ready = false;
  bool loading = true;  // while true no change leaves the dialog
  tAllOSMessageHandler* pMessageHandler = nullptr;
  TMainSettings* pSettings = nullptr;

  virtual std::string GetCommand() { return str1 = {}; }
  // Sets the controls from a line; a line its reader refuses leaves them as they are.
  virtual bool LoadCommand(const std::string& line) { return false; }
  virtual void ExecuteCommand(const std::string&) {}
  virtual void ApplyChange() { ExecuteCommand(GetCommand()); }
  virtual void SetEnable() {}
  virtual void ApplyToItself() {}
  virtual void Init() {}
  // Set-up a kind needs right after it is made for the main window (still silent).
  virtual void after_create() {}
  // The stylize gallery: a dialog that shows the preset thumbnails says so and takes them.
  virtual bool is_stylize() const { return false; }
  virtual void Update_bitmaps(const std::vector<QImage>& thumbnails) {}

  // Posts message 1 (0, 0) unless loading.
  void params_changed();
  // Switches JPEG improvement on and posts message 1 (1, 0) unless loading.
  void jpeg_changed();

  // Gives every radio button a group of this dialog alone (buttons with the same "group"
  // property, or without one under the same parent, share one), hides cbApply, colours the
  // slider handles, then runs Init once.
  void attach_action_controls(QWidget* host);
  // The tab is going away: the dialog leaves it and stays hidden until it is released.
  void reparent_action_controls();

  // The tab text: the translated caption.
  QString title() const { return windowTitle(); }

  // How fractions are written: the user's decimal separator, never a group separator.
  static char decimal_separator();
  static std::string number_text(double value, int decimals);
  // Reading the numbers of a line, either separator.
  static float str_to_float(const std::string& text) { return gui::str_to_float(text, decimal_separator()); }

  QCheckBox* cbApply() const { return cb_apply_; }
  const std::vector<QButtonGroup*>& radio_groups() const { return groups_; }

 protected:
  // The usual reaction of a value control: note the change, then tell the main window.
  void changed();
  // Connects the value signals of `control` (slider, spin box, edit, combo box, check box,
  // radio button when it becomes checked) to changed().
  void watch(QWidget* control);

 private:
  void cbApplyClick(bool checked);

  QCheckBox* cb_apply_;
  std::vector<QButtonGroup*> groups_;
  bool attached_ = false;
};

}  // namespace pav::gui
