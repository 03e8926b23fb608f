#pragma once
// Rows of a popup menu: labels 26 px high that highlight under the mouse (#EDEFF1) and act on a
// click, thin separators between groups, and a popup window that holds a column of them, closes
// on Escape or an outside click and moves through its rows with the arrow keys and Enter.
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <vector>

namespace pav::gui {

class GuiHost;

inline constexpr int kMenuRowHeight = 26;

class MenuRow : public QLabel {
  Q_OBJECT
 public:
  MenuRow(const QString& name, const QString& text, int tag, QWidget* parent);
  int tag() const { return tag_; }
  void set_tag(int t) { tag_ = t; }
  // A row showing the current choice is drawn in bold ("Label1Style11"), others plain.
  void set_marked(bool on);
  bool marked() const { return marked_; }
  void set_highlight(bool on);
  bool highlighted() const { return highlight_; }
  // A row that opens a submenu draws "›" at its right edge, apart from its (translatable) text.
  void set_submenu_arrow(bool on);
  bool submenu_arrow() const { return arrow_; }

 signals:
  void clicked(MenuRow* row);
  void entered(MenuRow* row);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int tag_;
  bool marked_ = false, highlight_ = false, arrow_ = false;
};

class MenuColumn : public QFrame {
  Q_OBJECT
 public:
  explicit MenuColumn(const QString& name, QWidget* parent);
  MenuRow* add_row(const QString& name, const QString& text, int tag = 0);
  void add_separator();
  const std::vector<MenuRow*>& rows() const { return rows_; }
  MenuRow* row(const QString& name) const;
  // The highlight moves to `row` (none for null).
  void highlight(MenuRow* row);
  MenuRow* highlighted() const;
  // The next visible, enabled row up (-1) or down (+1) from the highlighted one.
  MenuRow* step(int direction) const;
  // Height of the column as laid out now.
  int natural_height() const;

 signals:
  void row_clicked(MenuRow* row);
  void row_entered(MenuRow* row);

 private:
  std::vector<MenuRow*> rows_;
};

// A popup of one column, freed by the host after it closes (`free_code`).
class RowPopup : public QFrame {
  Q_OBJECT
 public:
  RowPopup(const QString& name, GuiHost* host, int free_code, QWidget* parent);
  MenuColumn* column() const { return column_; }
  // Shown without modality with its top-left corner at `global`.
  void popup_at(const QPoint& global);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  GuiHost* host_;
  int free_code_;
  MenuColumn* column_;
};

}  // namespace pav::gui
