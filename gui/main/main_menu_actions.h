#pragma once
// What the items of the main menu do: load, save and reset the configuration, switch and
// manage watch folders and "Convert to" items, open the settings dialogs on a page, set the
// processor priority, switch the language, and the help items. Windows of other parts go
// through the main window's AutomationServices and hooks; an absent one is skipped.
#include <QObject>
#include <QString>

namespace pav::gui {

class TfMain;
class TfPopupMain;

class MainMenuActions : public QObject {
  Q_OBJECT
 public:
  MainMenuActions(TfMain& main, TfPopupMain& popup);

  // Runs the item `name` (an object name of the menu) with its tag.
  void run(const QString& name, int tag);
  // A failure of the last item, also shown to the user; empty when it went well.
  const QString& last_error() const { return last_error_; }

 private:
  void load_configuration();
  void save_configuration();
  void restore_defaults();
  void watch_item(const QString& name, int tag);
  void context_item(const QString& name, int tag);
  void switch_language(int index);
  void report(const QString& text);
  bool write_user_settings();

  TfMain& main_;
  TfPopupMain& popup_;
  QString last_error_;
};

}  // namespace pav::gui
