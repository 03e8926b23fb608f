/*
 * Shows the format tiles and the recent slots in a popup and hands the choice to whoever opened
 * it. A click first updates row_, then redraws the slots, and last goes through deliver, which
 * emits chosen or stores ext, depending on main, and closes the panel. Each showing rebuilds the
 * recent row and the availability of the tiles, so main, sources and actions must be set before
 * it. Hiding the panel, for whatever reason, emits closed, and that ends the event loop in which
 * pick waits.
 */
#include "gui/common/format_panel.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "gui/common/gui_host.h"
#include "settings/main_settings.h"
#include "settings/road_switches.h"

namespace pav::gui {

namespace {

// The height of the body alone; the window is taller by the pointer, 485 + 10 = 495.
constexpr int kPanelWidth = 670, kPanelHeight = 485;
// The pointer's centre, not its left edge, which lies at 86 - 10 = 76.
constexpr int kPointerX = 86, kPointerWidth = 20, kPointerHeight = 10;
// Slot i starts at 179 + 66 * i, so the last of the five starts at 443.
constexpr int kSlotX = 179, kSlotPitch = 66, kSlotY = 429;

QColor argb(std::uint32_t c) { return QColor::fromRgba(c); }

// The small close mark at the top right.
class CloseMark : public QAbstractButton {
 public:
  explicit CloseMark(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("Rectangle67");
    setAccessibleName("Close");
    setToolTip("Close");
    setCursor(Qt::PointingHandCursor);
    // Keeps the keyboard focus on the tiles when the mark is clicked.
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(underMouse() ? QColor(0, 0, 0) : QColor(0x60, 0x60, 0x60), 1.5));
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
  }
  // paintEvent picks the colour from underMouse, so entering and leaving must each cause a
  // repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
};

// The letter headers' face; the default sans serif where it is not installed.
QFont header_font() {
  QFont f;
  if (QFontDatabase::families().contains("Lato")) f.setFamily("Lato");
  f.setPixelSize(18);
  return f;
}

}  // namespace

FormatTileButton::FormatTileButton(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  setFixedSize(kTileWidth, kTileHeight);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void FormatTileButton::set_unavailable(const std::string& reason) {
  // Shown, greyed, with its reason, and never chosen.
  unavailable_ = QString::fromStdString(reason);
  // Qt passes no mouse or key input to a disabled widget, so clicked is not emitted while a reason
  // is set. The tool tip still appears.
  setEnabled(unavailable_.isEmpty());
  setToolTip(unavailable_);
  setAccessibleDescription(unavailable_);
  setCursor(unavailable_.isEmpty() ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
  update();
}

// Reads fill_, so set_fill has to come first. Only an unlit white tile gets the thin inner line; a
// lit or coloured one has none.
void FormatTileButton::set_lit(bool lit) {
  lit_ = lit;
  border_ = lit ? kHighlightBorder : kWhite;
  inner_ = lit || fill_ != kWhite ? 0 : 0.75;
  update();
}

void FormatTileButton::idle_look(double inner) {
  border_ = kWhite;
  // A coloured tile keeps the 0 that enterEvent set, as it has no inner line when idle either.
  if (fill_ == kWhite) inner_ = inner;
  update();
}

void FormatTileButton::enterEvent(QEnterEvent*) {
  border_ = kHighlightBorder;
  inner_ = 0;
  update();
}

void FormatTileButton::leaveEvent(QEvent*) {
  // A lit tile needs no reset, because its look and the hover look are the same: highlighted
  // border, no inner line.
  if (!lit_) idle_look(0.8);
}

void FormatTileButton::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing after dragging off the tile cancels the click.
  if (rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) emit clicked();
}

void FormatTileButton::keyPressEvent(QKeyEvent* event) {
  // Other keys go to the base class, which ignores them, so Escape travels up to the panel's own
  // handler.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    emit clicked();
  else
    QWidget::keyPressEvent(event);
}

void FormatTileButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half the pen width, 1.75 / 2 = 0.875, so that the whole stroke stays inside the
  // widget.
  const QRectF outer = QRectF(rect()).adjusted(0.875, 0.875, -0.875, -0.875);
  p.setPen(QPen(argb(border_), 1.75));
  p.setBrush(argb(fill_));
  p.drawRoundedRect(outer, 3, 3);
  if (inner_ > 0) {
    // Puts the inner line directly against the border: with inner_ 0.75, h is 2.125 and the stroke
    // runs from 1.75 to 2.5.
    const double h = 1.75 + inner_ / 2;
    p.setPen(QPen(argb(kPlainText), inner_));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), 2, 2);
  }
  p.setPen(fill_ == kWhite ? argb(kPlainText) : QColor(Qt::white));
  p.drawText(rect(), Qt::AlignCenter, code_);
  if (!unavailable_.isEmpty()) {
    // An unavailable format: the tile washed out and struck through.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    // Painted after the text and border so that it fades both; the strike line follows and stays
    // at full strength.
    p.drawRoundedRect(outer, 3, 3);
    p.setPen(QPen(argb(kPlainText), 1));
    p.drawLine(QPointF(6, height() / 2.0), QPointF(width() - 6, height() / 2.0));
  }
  if (hasFocus()) {
    p.setPen(QPen(argb(kHighlightBorder), 1, Qt::DotLine));
    p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 2, 2);
  }
}

TfFormatPanel::TfFormatPanel(TMainSettings& settings, GuiHost* host, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), settings_(settings), host_(host) {
  setObjectName("fFormatPanel");
  // Without this, the press outside that closes the popup would be replayed to the widget under
  // it, which could be the very button that opens the panel.
  setAttribute(Qt::WA_NoMouseReplay);
  setFixedSize(kPanelWidth, kPanelHeight + kPointerHeight);

  body_ = new QWidget(this);
  body_->setObjectName("Panel1");
  body_->setGeometry(0, 0, kPanelWidth, kPanelHeight);
  pointer_ = new QWidget(this);
  pointer_->setObjectName("Layout2");
  pointer_->setGeometry(kPointerX - kPointerWidth / 2, kPanelHeight, kPointerWidth, kPointerHeight);
  // The pointer is decoration only and takes no clicks.
  pointer_->setAttribute(Qt::WA_TransparentForMouseEvents);

  const QFont hf = header_font();
  const QFontMetrics hm(hf);
  for (const LetterHeader& h : letter_headers()) {
    auto* l = new QLabel(QString(QChar(h.letter)), body_);
    l->setObjectName(QString("Letter_") + h.letter);
    l->setFont(hf);
    l->setStyleSheet("color: #D7D7D7;");
    // The label grows with the font's metrics, so a substitute face that is wider or taller is not
    // clipped.
    l->setGeometry(h.x, h.y, std::max(15, hm.horizontalAdvance(l->text()) + 1), std::max(25, hm.height()));
  }
  for (const FormatTile& t : format_tiles()) {
    auto* tile = new FormatTileButton(QString("tile_") + t.code, body_);
    tile->move(t.x, t.y);
    tile->set_code(t.code);
    tile->set_fill(t.fill);
    // Comes after set_fill because the inner line depends on the fill.
    tile->set_lit(false);
    tile->setAccessibleName(t.code);
    tile->set_unavailable(unavailable(t.code));
    connect(tile, &FormatTileButton::clicked, this, [this, tile] {
      const QString code = tile->code().isEmpty() ? QString("JPG") : tile->code();
      // row_ must hold the choice before deliver runs, since deliver builds the stored list from
      // it. A tile without a code counts as JPG.
      choose_tile(row_, code.toStdString(), tile->fill());
      show_row(row_);
      deliver(code, tile->fill());
    });
  }
  auto* line = new QFrame(body_);
  line->setObjectName("Line1");
  line->setGeometry(24, kGridBottom, 619, 1);
  line->setStyleSheet("background: #C8C8C8;");
  for (int i = 0; i < 5; ++i) {
    slots_[i] = new FormatTileButton(QString("Rectangle%1").arg(i + 1), body_);
    slots_[i]->move(kSlotX + kSlotPitch * i, kSlotY);
    connect(slots_[i], &FormatTileButton::clicked, this, [this, i] {
      choose_slot(row_, i);
      show_row(row_);
      // Read after show_row, so it is what slot i shows for the updated row.
      const QString code = slots_[i]->code().isEmpty() ? QString("JPG") : slots_[i]->code();
      deliver(code, slots_[i]->fill());
    });
  }
  auto* close_mark = new CloseMark(body_);
  close_mark->setGeometry(kPanelWidth - 24, 14, 10, 10);
  // Closes without deliver, so after pick both ext and color still hold their starting values.
  connect(close_mark, &QAbstractButton::clicked, this, &QWidget::close);
  add_screenshot_shortcut(this, host_);
}

FormatTileButton* TfFormatPanel::tile(const QString& code) const {
  // Goes through the table to get its own spelling of the code, from which the tile's object name
  // was made. Null for a code that find_tile does not know.
  const FormatTile* t = find_tile(code.toStdString());
  return t ? body_->findChild<FormatTileButton*>(QString("tile_") + t->code) : nullptr;
}

void TfFormatPanel::show_row(const RecentRow& row) {
  for (int i = 0; i < 5; ++i) {
    slots_[i]->set_code(QString::fromStdString(row[i].code));
    slots_[i]->setAccessibleName(slots_[i]->code());
    // The fill goes before set_lit, which reads it.
    slots_[i]->set_fill(row[i].fill);
    slots_[i]->set_lit(row[i].lit);
    slots_[i]->set_unavailable(unavailable(row[i].code));
  }
}

std::string TfFormatPanel::unavailable(std::string_view code) const {
  // Works the roads out from the settings on each call, so a setting changed since the last
  // showing is taken into account.
  return format_unavailable(code, sources, road_switches(settings_, actions));
}

void TfFormatPanel::build_recent_row() {
  // The list may have changed since the panel was last shown.
  for (const FormatTile& t : format_tiles())
    if (FormatTileButton* b = tile(t.code)) b->set_unavailable(unavailable(t.code));
  row_ = recent_row(settings_.last_exts, settings_.dest_ext);
  show_row(row_);
}

void TfFormatPanel::deliver(const QString& code, std::uint32_t fill) {
  // The results are stored or emitted before close, because closing hides the panel and wakes
  // pick's caller. In main use ext is left alone.
  color = fill;
  if (main)
    emit chosen(code, fill, QString::fromStdString(last_exts_of(row_)));
  else
    ext = code;
  close();
}

void TfFormatPanel::pick(const QString& code) {
  main = false;
  ext = code;
  color = tile_fill(code.toStdString());
  if (host_) {
    const QRect m = host_->main_geometry();
    // A host without a geometry leaves the position as it is. For a main window at x 100 and 1000
    // wide, the panel goes to 100 + (1000 - 670) / 2 = 265.
    if (!m.isEmpty()) move(m.x() + (m.width() - width()) / 2, m.y() + (m.height() - height()) / 2);
  }
  QEventLoop loop;
  const auto c = connect(this, &TfFormatPanel::closed, &loop, &QEventLoop::quit);
  show();
  // If the panel was hidden again during show, closed has already been emitted and the loop would
  // wait for it forever.
  if (isVisible()) loop.exec();
  disconnect(c);
}

void TfFormatPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Re-arms hideEvent, so a panel shown again reports its next hiding too.
  closing_ = false;
  build_recent_row();
  pointer_->setVisible(main);
  // No transparent margin (it is black without a compositor): the window is shaped to the
  // panel and its pointer.
  QRegion shape(body_->geometry());
  if (main) {
    const QRect p = pointer_->geometry();
    // A region from a polygon leaves out its right and bottom edge pixels, hence the added ones.
    // The corners are (76, 485), (96, 485) and (86, 495).
    shape += QRegion(QPolygon({p.topLeft(), p.topRight() + QPoint(1, 0), QPoint(p.center().x() + 1, p.bottom() + 1)}));
  }
  setMask(shape);
  if (QWidget* first = tile("AI")) first->setFocus();
}

void TfFormatPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(body_->geometry(), Qt::white);
  p.setPen(QColor(0xC8, 0xC8, 0xC8));
  p.drawRect(body_->geometry().adjusted(0, 0, -1, -1));
  if (main) {
    const QRect r = pointer_->geometry();
    QPainterPath tri;
    // Begins one pixel higher, over the body's bottom outline, so that pointer and body look like
    // one shape.
    tri.moveTo(r.left(), r.top() - 1);
    tri.lineTo(r.right() + 1, r.top() - 1);
    tri.lineTo(r.center().x() + 0.5, r.bottom() + 1);
    tri.closeSubpath();
    p.fillPath(tri, Qt::white);
  }
}

void TfFormatPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // The main window's picker stays until a choice or a click elsewhere; a modal one closes.
    if (!main) close();
    // Not passed to the base class, which closes any popup on Escape and would so dismiss the main
    // window's picker.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfFormatPanel::closeEvent(QCloseEvent* event) { QWidget::closeEvent(event); }

void TfFormatPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Reports once for each showing.
  if (closing_) return;
  closing_ = true;
  // The host has to delay the deletion: closed is still emitted after this call, and pick and its
  // caller go on using the panel.
  if (host_) host_->free_later(this, 8);
  emit closed();
}

}  // namespace pav::gui
