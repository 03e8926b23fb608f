#pragma once
// The item list of the watch-folder and "Convert to" dialogs: a tree view of rows whose values
// ride along as "Text1"..."Text11" (item data roles), a press with any button selecting the row,
// and, where the list may be reordered, dragging a row onto another with a drop line over the
// target. A drag starts only when the left button moves at least 50 ms after the press.
#include <QTreeView>
#include <chrono>
#include <functional>
#include <vector>

class QStandardItemModel;
class QDrag;

namespace pav::gui {

// Item data role of "Text<n>".
constexpr int text_role(int n) { return Qt::UserRole + n; }

struct ViewRow {
  QStringList columns;
  QString hint;
  std::vector<std::pair<int, QString>> texts;  // (n, value) of "Text<n>"
};

class RowListView : public QTreeView {
  Q_OBJECT
 public:
  using Clock = std::chrono::steady_clock;
  RowListView(const QString& name, const QStringList& headers, QWidget* parent);

  void set_rows(const std::vector<ViewRow>& rows, int selected);
  int selected_row() const;
  void select_row(int row);
  QStandardItemModel* rows_model() const { return model_; }
  QString text_of(int row, int n) const;

  // Rows can be dragged onto each other.
  void set_reorderable(bool on) { reorderable_ = on; }
  // Clock of the 50 ms rule and the drag runner (QDrag::exec by default); tests replace both.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };
  std::function<void(QDrag*)> run_drag;

  bool mouse_down() const { return mouse_down_; }
  bool drag_started() const { return drag_started_; }
  void reset_drag_state() { mouse_down_ = drag_started_ = false; }
  QWidget* drop_line() const { return line_; }

 signals:
  void row_pressed(int row, Qt::MouseButton button, const QPoint& global);
  void row_double_clicked(int row);
  void row_dropped(int from, int to);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  int dragged_row(const QMimeData* mime) const;
  QByteArray drag_token() const;
  void start_drag(int row);

  QStandardItemModel* model_;
  QWidget* line_;
  bool reorderable_ = false, mouse_down_ = false, drag_started_ = false;
  int press_row_ = -1;
  Clock::time_point down_time_{};
};

inline constexpr const char* kRowMime = "application/x-pictavo-row";

}  // namespace pav::gui
