#pragma once
// TabControl1: the action tabs of the main window. Each tab's page is one action dialog; the
// order of the tabs, as the user sees and drags them, is the order the actions run in. The tabs
// are saved to and loaded from editing actions files (default2.act at close and start, any file
// through the add-action menu).
#include <QPointer>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/actions/act_form.h"
#include "gui/actions/actions_host.h"
#include "gui/actions/popup_actions.h"
#include "gui/main/stylize_gallery.h"

class QToolButton;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class GuiHost;
class TLangs;
class tAllOSMessageHandler;

class TActionTabs : public QTabWidget, public ActionTabsHost {
  Q_OBJECT
 public:
  TActionTabs(TMainSettings& settings, tAllOSMessageHandler& messages, QWidget* parent = nullptr);
  ~TActionTabs() override;

  // Every dialog made since the list was last emptied; a tab's data is its index here.
  std::vector<std::unique_ptr<TActForm>> act_forms;

  GuiHost* host = nullptr;          // shared handlers of the dialogs' boxes, popups freed
  const TLangs* langs = nullptr;    // dialogs are translated as they are made
  std::function<void()> update_files_actions;      // the action badge of the file list
  // A tab came or the order changed: the preview edits again even when the commands read the same.
  std::function<void()> forget_actions;
  std::function<void(const QString&)> show_message;  // default: a message box

  // A new, active tab for the action; false (and nothing posted) when the name opens nothing.
  bool AddAction(const std::string& name) override;
  // Activates the tab at `position` (TabItem1Click).
  void activate(int position);
  // Closes the tab of the dialog at `form_index` (CloseAction1Click).
  void close_action(int form_index);

  // The dialog of each tab, in tab order, and their commands.
  std::vector<TActForm*> forms_in_order() const;
  std::vector<std::string> commands();

  // Writes the tabs' commands; no tabs: nothing is written. The error, or "".
  std::string save_actions(const std::string& path);
  // Replaces the tabs by the file's actions. The error ("" when read): a file that cannot be
  // read, or whose lines make no dialog, leaves the tabs as they are.
  std::string load_actions(const std::string& path);

  // ActionTabsHost: as above, with the error shown to the user.
  void load_actions_from_user(const std::string& path) override;
  void save_actions_from_user(const std::string& path) override;
  TMainSettings& settings() override { return settings_; }
  QString choose_act_file(bool save) override;
  std::function<QString(bool save)> choose_file;  // tests answer the file dialog here

  // The stylize gallery: filled when a stylize tab comes while the preview is on, from the
  // preview's small picture; its thumbnails go to every stylize tab.
  QImage bmp_original_small;
  bool preview_on = false;
  TStylizeGallery& gallery() { return *gallery_; }
  void set_gallery_render(TStylizeGallery::Render render);
  bool is_there_stylize() const;
  // The full size of the previewed source (0 while unknown): the dialogs' unit lists convert
  // their sizes with it. Tabs made later get it too.
  void set_source_size(int width, int height);
  void update_all_stylizes();

  // The add-action button (AddAction1, made as a child of `parent`, which places it) and the
  // menu it opens under itself (AddAction1Click).
  QToolButton* make_add_button(QWidget* parent);
  // The column the main window shows: the add-action button over the strip (ActionsRect).
  QWidget* make_column(QWidget* parent);
  QToolButton* add_button() const { return add_; }
  TfPopupActions* popup() const;
  // The add-action menu, made on first use.
  TfPopupActions* ensure_popup();
  void AddAction1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void post(int d1);
  void refresh_faces();
  void release_all();
  void drag_released();
  std::vector<int> tab_order() const;
  void report(const std::string& error);

  TMainSettings& settings_;
  tAllOSMessageHandler& messages_;
  QToolButton* add_ = nullptr;
  QPointer<TfPopupActions> popup_;
  std::unique_ptr<TStylizeGallery> gallery_;
  QThreadPool pool_;  // thumbnails; joined before the strip goes
  int source_width_ = 0, source_height_ = 0;
  bool loading_file_ = false;
  bool tab_dragging_ = false;
  std::vector<int> order_at_press_;
};

}  // namespace pav::gui
