#pragma once
// What the watch-folder list and the "Convert to" item list share: the row view with its Add,
// Remove and Edit buttons, Save and Cancel, centring over the main window at every showing,
// and the right-click popup (add, remove, edit, save the row's .cfg or .act under a new name).
#include <QDialog>
#include <QPointer>
#include <functional>

#include "gui/automation/automation_services.h"
#include "gui/automation/menu_rows.h"

class QPushButton;

namespace pav::gui {

class GuiHost;
class RowListView;

// The right-click popup of a list; `texts` are its five rows.
class TfItemListPopup : public RowPopup {
  Q_OBJECT
 public:
  TfItemListPopup(const QString& name, const QStringList& texts, GuiHost* host, int free_code, QWidget* parent);
};

class TfItemListDialog : public QDialog {
  Q_OBJECT
 public:
  struct Texts {
    QString name, caption, add, remove, edit;
    QStringList headers;
    std::function<TfItemListPopup*(GuiHost*, QWidget*)> make_popup;
  };

  RowListView* list() const { return list_; }
  // Saves; closes the dialog only for the "Save" button (`sender`).
  virtual void AdvOkClick(bool sender) = 0;
  virtual void add_new() = 0;
  virtual void edit_selected() = 0;
  virtual void remove_selected() = 0;
  TfItemListPopup* popup() const { return popup_; }

 protected:
  TfItemListDialog(GuiHost* host, AutomationServices& services, const Texts& texts, QWidget* parent);

  void showEvent(QShowEvent* event) override;
  // The .cfg or .act of a row, for the popup's save items.
  virtual std::string row_file(int row, bool cfg) const = 0;
  virtual void row_selected(int row) = 0;
  void enable_buttons(bool rows);

  GuiHost* host_;
  AutomationServices& services_;
  RowListView* list_;
  QPushButton *add_, *del_, *edit_, *ok_, *cancel_;

 private:
  void row_pressed(int row, Qt::MouseButton button, const QPoint& global);
  Texts texts_;
  QPointer<TfItemListPopup> popup_;
};

}  // namespace pav::gui
