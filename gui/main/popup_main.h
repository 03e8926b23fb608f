#pragma once
// TfPopupMain: the main window's menu. A borderless popup with one column of main items and
// seven submenus that open beside their item 250 ms after the mouse rests on it (or at once
// with the Right key), to the left near the right screen edge and moved up above a taskbar.
// Arrows move through the items, Enter chooses, Escape closes. The popup only shows and marks;
// what an item does is the business of whoever listens to `chosen`.
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "gui/automation/menu_rows.h"
#include "settings/main_settings.h"

namespace pav::gui {

class GuiHost;

class TfPopupMain : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLangSlots = 30;
  TfPopupMain(GuiHost* host, QWidget* parent = nullptr);

  // Marks rebuilt from the settings and the language names; shown at the global position.
  void popup_at(const QPoint& global, const TMainSettings& settings, const QStringList& languages);
  void MyClose();

  bool close1 = false;
  int menu_ind = 0;  // 1 watch, 2 context, 3 loading, 4 saving, 5 CPU, 6 language, 7 help

  MenuColumn* main_column() const { return main_; }
  // MenuWatch, MenuContext, MenuLoading, MenuSaving, MenuCpu, MenuLang, MenuHelp by index 1..7.
  MenuColumn* submenu(int ind) const { return subs_[ind - 1]; }
  MenuColumn* submenu(const QString& name) const;
  // Opens the submenu of menu_ind now (what the hover timer does).
  void open_submenu();
  QTimer& hover_timer() { return timer_; }

  // Marks one of a group (ON/OFF, CPU rows, languages) and clears the others.
  static void mark_only(MenuColumn* column, MenuRow* row);

 signals:
  void chosen(const QString& item, int tag);
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  MenuColumn* add_submenu(const QString& name, const std::vector<std::tuple<QString, QString, int, bool>>& rows);
  void main_entered(MenuRow* row);
  void choose(MenuRow* row);
  void hide_submenus();
  MenuColumn* open_column() const;
  void lay_out(MenuColumn* sub, const QPoint& at);

  GuiHost* host_;
  MenuColumn* main_;
  std::array<MenuColumn*, 7> subs_{};
  QTimer timer_;
  QPoint column_global_;
};

}  // namespace pav::gui
