#pragma once
// ListBox1: the file list as tiles (thumbnails) or as detail rows under a column header. The
// selection lives in the model (ListSelection); this view turns clicks, arrow keys, the rubber
// band and item drags into its operations, and paints tiles, rows, the band and the drop marker.
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

class QHeaderView;

namespace pav::gui {

class FileListModel;

inline constexpr int kTileCell = 107;    // a 97 x 97 tile and its margins of 5
inline constexpr int kTileSize = 97;
inline constexpr int kDetailRow = 28;    // a 24-high row and its margins of 2
inline constexpr unsigned kSelectedFill = 0xFFEDEFF1;

class FileItemDelegate : public QStyledItemDelegate {
 public:
  FileItemDelegate(bool& details, QHeaderView*& header, QObject* parent)
      : QStyledItemDelegate(parent), details_(details), header_(header) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where a tile draws its badge (tests check that it stays inside the tile).
  static QRect badge_rect(const QRect& tile, const QFontMetrics& fm, const QString& badge);

 private:
  bool& details_;
  QHeaderView*& header_;
};

class FileListView : public QListView {
  Q_OBJECT
 public:
  explicit FileListView(QWidget* parent = nullptr);
  void setFileModel(FileListModel* model);
  FileListModel* fileModel() const { return model_; }

  void set_details(bool details, QHeaderView* header);
  bool details() const { return details_; }
  // Items per row, the same figure for layout, keys and the band.
  int columns() const;
  int cell_width() const;
  int row_height() const { return details_ ? kDetailRow : kTileCell; }
  // The cell of an item in content coordinates.
  QRect cell_rect(int row) const;
  int row_at(const QPoint& viewport_pos) const;

  bool keys_enabled = true;  // off while a popup or panel owns the keyboard

 signals:
  void viewRequested(int row);
  void contextMenuAt(const QPoint& global, bool on_item);
  void urlsDropped(const QList<QUrl>& urls);
  void deleteRequested(bool backspace);
  void selectAllRequested();
  void pasteRequested();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void update_band(const QPoint& viewport_pos);
  QPoint content(const QPoint& viewport_pos) const {
    return viewport_pos + QPoint(horizontalOffset(), verticalOffset());
  }
  void scroll_to_row(int row);

  FileListModel* model_ = nullptr;
  bool details_ = false;
  QHeaderView* header_ = nullptr;
  // Band and drag state.
  bool band_ = false, band_keep_ = false;
  QPoint band_start_, band_end_;  // content coordinates
  int press_row_ = -1;
  QPoint press_pos_;
  int drop_row_ = -1;
};

}  // namespace pav::gui
