#pragma once
// The small drop-downs around the file list: the list's context menu (TfPopupListBox), the
// tips button's menu (TfPopupDisableTips), the add-files menu (TfPopupAddFiles) and the
// list-view menu (TfPopupDetails). Each is a Qt::Popup of text rows that light up under the
// mouse, may carry a mark, runs the host's screenshot on Ctrl+P and asks the host to free it
// (with its own code) once it closes.
#include <QLabel>
#include <QWidget>
#include <functional>
#include <vector>

namespace pav::gui {

class GuiHost;

class ItemPopup : public QWidget {
  Q_OBJECT
 public:
  struct Item {
    QString name, text;
    std::function<void()> run;
    bool line_before = false;
  };
  ItemPopup(const QString& object_name, std::vector<Item> items, GuiHost* host, int free_code, QWidget* parent);

  // A mark (a tick before the text) on one row, by object name.
  void set_marked(const QString& name, bool on);
  bool marked(const QString& name) const;
  // Runs a row as a click does (tests and keyboard use).
  void trigger(const QString& name);
  void show_at(const QPoint& global);

  bool close1 = false;  // true while open

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Row {
    QLabel* label;
    std::function<void()> run;
    bool marked = false;
  };
  void paint_row(Row& r, bool hover);
  std::vector<Row> rows_;
  GuiHost* host_;
  int free_code_;
};

// TfPopupDisableTips, the tips button's menu: "Disable tips" turns the tips off (hiding the
// button and the panel), or back on, showing the button when there are tips.
ItemPopup* make_tips_popup(bool& show_tips, GuiHost* host, std::function<bool()> have_tips,
                           std::function<void(bool)> show_tips_button, QWidget* parent);

}  // namespace pav::gui
