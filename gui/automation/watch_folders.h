#pragma once
// TfWatchFolders: the list of watched folders kept in the user's watch-folder list file, which
// the watch service outside this program reads. Additions and edits go through the wizard and
// are saved at once; removals are saved by "Save". Its right-click menu is TfPopupWatchList.
#include "gui/automation/item_list_dialog.h"
#include "gui/logic/watch_list.h"

namespace pav::gui {

class TfNewFolder;

class TfPopupWatchList : public TfItemListPopup {
  Q_OBJECT
 public:
  TfPopupWatchList(GuiHost* host, QWidget* parent);
};

class TfWatchFolders : public TfItemListDialog {
  Q_OBJECT
 public:
  TfWatchFolders(GuiHost* host, TMainSettings& main_settings, AutomationServices& services, TfNewFolder* wizard,
                 QWidget* parent = nullptr);

  int read_ini(const std::string& file);
  void write_ini(const std::string& file);
  void set_on(int on);
  // Appends a row (values trimmed) and selects it.
  int add_item(const WatchFolder& folder);
  int update_item(int index, const WatchFolder& folder);
  void AdvOkClick(bool sender) override;
  void add_new() override;
  void edit_selected() override;
  void remove_selected() override;
  const QString& last_error() const { return last_error_; }

  WatchRows& rows() { return rows_; }
  int on1 = 1;
  // Where pavwatch8 lies; empty: beside this program.
  std::string program_folder;

 protected:
  void showEvent(QShowEvent* event) override;
  std::string row_file(int row, bool cfg) const override;
  void row_selected(int row) override { rows_.sel_ind = row; }

 private:
  void refresh();
  std::string service_folder() const;

  TMainSettings& main_settings_;
  TfNewFolder* wizard_;
  WatchRows rows_;
  QString last_error_;
};

// The wizard's results as a row of the list.
WatchFolder folder_from_wizard(const TfNewFolder& wizard, const std::string& state);

}  // namespace pav::gui
