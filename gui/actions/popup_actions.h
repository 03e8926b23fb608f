#pragma once
// TfPopupActions: the menu under the add-action button. A short main menu and four submenus
// that open when the pointer rests 250 ms on their entry (or at once from the keyboard); an item
// adds its action as a tab. The same menu loads and saves actions files and switches whether the
// actions are kept for the next start. One popup window: the open submenu widens it, and a
// mask keeps the space between the panels out of the window.
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <vector>

class QLabel;
class QFrame;

namespace pav::gui {

class ActionTabsHost;
class GuiHost;
class TLangs;

class TfPopupActions : public QWidget {
  Q_OBJECT
 public:
  TfPopupActions(ActionTabsHost* tabs, GuiHost* host, const TLangs* langs, QWidget* parent = nullptr);

  // Shows the main menu with its top-left at `global`, inside the work area of its screen.
  void show_at(const QPoint& global);
  void close_menus();

  QFrame* main_menu() const { return main_; }
  // Submenu 1 to 4 (alteration, colour, creative, watermarking).
  QFrame* submenu(int index) const { return subs_.at(index - 1); }
  QLabel* opener(int index) const { return openers_.at(index - 1); }
  // Every label that adds an action, main menu first, in menu order.
  const std::vector<QLabel*>& action_items() const { return action_items_; }
  QLabel* highlighted() const { return hot_; }
  // The work area submenus are kept in (default: the screen's available geometry).
  void set_work_area(const QRect& r) { work_override_ = r; }

  bool close1 = true;
  int menu_ind = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* add_label(QFrame* panel, const QString& name, const QString& text, const char* action);
  QFrame* add_panel(const QString& name);
  void set_hot(QLabel* label);
  void activate(QLabel* label);
  void open_submenu(int index);  // Timer1Timer
  void layout_window();
  QRect work_area() const;
  void update_keep_mark();
  void choose_action(const QString& action);
  void file_click(bool save);  // Label11Click (load), Label12Click (save)
  void keep_click();   // Label13Click
  void MyClose();
  QFrame* panel_of(QLabel* label) const;
  std::vector<QLabel*> items_of(QFrame* panel) const;

  ActionTabsHost* tabs_;
  GuiHost* host_;
  const TLangs* langs_;
  QFrame* main_;
  std::vector<QFrame*> subs_;
  std::vector<QLabel*> openers_;
  std::vector<QLabel*> action_items_;
  QLabel *load_, *save_, *keep_, *keep_mark_;
  QLabel* hot_ = nullptr;
  QTimer timer1_;
  QRect main_global_, sub_global_;
  int open_ = 0;  // the submenu shown, 0 none
  QRect work_override_;
  bool freed_ = false;
};

}  // namespace pav::gui
