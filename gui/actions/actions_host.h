#pragma once
// What the add-action menu needs of the action tabs it belongs to.
#include <QString>
#include <string>

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class ActionTabsHost {
 public:
  virtual ~ActionTabsHost() = default;
  // A new tab for the action; false when the name opens no dialog.
  virtual bool AddAction(const std::string& name) = 0;
  // Replace the tabs by a file's actions / write them to it; failures are shown by the host.
  virtual void load_actions_from_user(const std::string& path) = 0;
  virtual void save_actions_from_user(const std::string& path) = 0;
  virtual TMainSettings& settings() = 0;
  // The file the user picks for loading (save false) or saving; empty when cancelled.
  virtual QString choose_act_file(bool save) = 0;
};

// The file dialog of actions files: filter "Editing actions files (*.act)", suffix "act".
QString choose_act_file_dialog(QWidget* parent, bool save, const QString& folder = {});

}  // namespace pav::gui
