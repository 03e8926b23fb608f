#pragma once
// TfFormatPanel: the output-format picker. A pop-over with one tile per output format under
// letter headers and, below the grid, the five most recently chosen formats. Opened by the main
// window (`main`, the choice is taken at once through `chosen`) or modally by an editor
// (`pick`, which reads `ext` and `color` back).
#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "gui/logic/output_formats.h"

class QLabel;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class GuiHost;

// A tile or a recent slot: a rounded rectangle with its format code.
class FormatTileButton : public QWidget {
  Q_OBJECT
 public:
  FormatTileButton(const QString& name, QWidget* parent);
  void set_code(const QString& code) { code_ = code, update(); }
  QString code() const { return code_; }
  void set_fill(std::uint32_t fill) { fill_ = fill, update(); }
  std::uint32_t fill() const { return fill_; }
  void set_lit(bool lit);
  bool lit() const { return lit_; }
  // The reason the format cannot be chosen here; empty: it can.
  void set_unavailable(const std::string& reason);
  QString unavailable() const { return unavailable_; }
  std::uint32_t border() const { return border_; }
  double inner_border() const { return inner_; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  void idle_look(double inner);
  QString code_;
  std::uint32_t fill_ = kWhite, border_ = kWhite;
  double inner_ = 0.75;
  bool lit_ = false;
  QString unavailable_;
};

class TfFormatPanel : public QWidget {
  Q_OBJECT
 public:
  TfFormatPanel(TMainSettings& settings, GuiHost* host, QWidget* parent = nullptr);

  bool main = false;
  // The file list's extensions (";jpg;pdf;"): a format none of them reaches is shown unavailable
  // with their refusals, when the panel is shown. Empty: only the format's own availability.
  std::string sources;
  bool actions = false;  // the job has actions: every file goes the raster road
  QString ext;                 // modal use: the code on entry and the code chosen
  std::uint32_t color = kWhite;  // fill of the element chosen; white for plain

  // Modal use: shows the picker over the host's window and waits until it closes. `ext` and
  // `color` start from `code` and its tile; Esc leaves them so.
  void pick(const QString& code);

  // The body below the pointer (the part the opener lines up with its button).
  QWidget* body() const { return body_; }
  FormatTileButton* slot(int index) const { return slots_[index]; }
  FormatTileButton* tile(const QString& code) const;

 signals:
  // Main use: `code` as the tile spells it, its fill, and the recent row to store.
  void chosen(const QString& code, std::uint32_t fill, const QString& last_exts);
  void closed();

 protected:
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void hideEvent(QHideEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void build_recent_row();
  std::string unavailable(std::string_view code) const;
  void show_row(const RecentRow& row);
  void deliver(const QString& code, std::uint32_t fill);

  TMainSettings& settings_;
  GuiHost* host_;
  QWidget* body_;
  QWidget* pointer_;
  FormatTileButton* slots_[5];
  RecentRow row_;
  bool closing_ = false;
};

}  // namespace pav::gui
