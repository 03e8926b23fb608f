#pragma once
// TfContextMenu: the list of the user's "Convert to" items. Rows are added and edited through
// the item editor (saved at once), removed and reordered by dragging (saved by "Save"); every
// save rewrites context.ini, context.txt and the file managers' menus. Its right-click menu is
// TfPopupContextList.
#include "gui/automation/item_list_dialog.h"
#include "gui/logic/context_list.h"

class QLabel;

namespace pav::gui {

class TfContextEdit;

class TfPopupContextList : public TfItemListPopup {
  Q_OBJECT
 public:
  TfPopupContextList(GuiHost* host, QWidget* parent);
};

class TfContextMenu : public TfItemListDialog {
  Q_OBJECT
 public:
  TfContextMenu(GuiHost* host, TMainSettings& main_settings, AutomationServices& services, TfContextEdit* editor,
                QWidget* parent = nullptr);

  // 0 when rows were read (row 0 selected), 1 for an empty list.
  int read_ini(const std::string& file);
  void write_ini(const std::string& file);
  // The switch in the settings and in context.ini.
  void set_on(int on);
  int add_item(const std::string& name, const std::string& cfg, const std::string& close, const std::string& description,
               const std::string& state, const std::string& log, const std::string& act);
  int update_item(int index, const std::string& name, const std::string& close, const std::string& description,
                  const std::string& state, const std::string& log, const std::string& act, const std::string& cfg);
  void AdvOkClick(bool sender) override;
  void move_to(int from, int to);
  void remove_selected() override;
  void add_new() override;
  void edit_selected() override;
  // A failure of the last save, also shown to the user; empty when it went well.
  const QString& last_error() const { return last_error_; }

  DescriptionWords words() const;
  ContextRows& rows() { return rows_; }
  int on1 = 1;

 protected:
  void showEvent(QShowEvent* event) override;
  std::string row_file(int row, bool cfg) const override;
  void row_selected(int row) override { rows_.sel_ind = row; }

 private:
  void refresh();

  TMainSettings& main_settings_;
  TfContextEdit* editor_;
  ContextRows rows_;
  QLabel* words_[6];
  QString last_error_;
};

}  // namespace pav::gui
