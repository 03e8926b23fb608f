/*
 * Builds the bottom output bar, paints its format button by hand and shares out the bar's width. A
 * resize, a font change, a new folder text and the tips button coming or going all lead to
 * set_save_to_size. It measures the full label texts, subtracts the buttons at the right, lets
 * bar_widths split the rest and writes back fixed widths and shortened texts. As the labels may
 * show shortened text, the full texts and the last shown ones are kept beside them.
 */
#include "gui/main/output_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "gui/common/named_widget.h"
#include "gui/logic/bar_widths.h"
#include "gui/logic/output_formats.h"

namespace pav::gui {

namespace {
// Used by both layouts and by the sums in set_save_to_size, which must agree or the computed
// widths miss the real room.
constexpr int kGap = 4;
}

FormatButton::FormatButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName("Panel1");
  setToolTip("Output format");
  setAccessibleName("Output format");
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FormatButton::set_fill(std::uint32_t fill) {
  fill_ = fill;
  update();
}

// Measured in bold because paintEvent draws in bold. A text 30 wide gives 54 and is raised to 64;
// one 50 wide gives 74.
QSize FormatButton::sizeHint() const {
  QFont f = font();
  f.setBold(true);
  const QFontMetrics fm(f);
  return {std::max(64, fm.horizontalAdvance(text()) + 24), fm.height() + 14};
}

void FormatButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = QColor::fromRgba(fill_);
  // Unless pressed, only the plain button has a visible outline; for other fills the pen's alpha
  // is 0.
  p.setPen(QPen(isDown() ? QColor(0xBE, 0xBE, 0xBE) : QColor(0x90, 0x90, 0x90, fill_ == kPlainButton ? 255 : 0), 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  // Dark text on plain or very light fills, white otherwise: 0xFFF6A511 has a lightness of about
  // 131, so that test leaves it white.
  p.setPen(fill_ == kPlainButton || fill.lightness() > 200 ? QColor(0x40, 0x40, 0x40) : QColor(Qt::white));
  p.drawText(rect(), Qt::AlignCenter, text());
  if (hasFocus()) {
    p.setPen(QPen(QColor(0x43, 0x57, 0x65), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 3, 3);
  }
}

OutputBar::OutputBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Rect2");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(kGap);

  flow_ = named<QWidget>("FlowLayout1", this);
  auto* flow = new QHBoxLayout(flow_);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->setSpacing(kGap);
  label1_text_ = "Save as";
  label20_text_ = "to";
  label1_ = named<QLabel>("Label1", label1_text_, flow_);
  panel1_ = new FormatButton(flow_);
  panel1_->setText("JPG");
  rect68_ = named<QToolButton>("Rectangle68", flow_);
  rect68_->setText(QString::fromUtf8("\u2699"));
  rect68_->setToolTip("Format settings");
  rect68_->setAccessibleName("Format settings");
  label20_ = named<QLabel>("Label20", label20_text_, flow_);
  shown1_ = label1_text_;
  shown20_ = label20_text_;
  panel4_ = named<QPushButton>("Panel4", flow_);
  panel4_->setToolTip("Output folder");
  panel4_->setAccessibleName("Output folder");
  panel4_->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
  for (QLabel* l : {label1_, label20_}) l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  flow->addWidget(label1_);
  flow->addWidget(panel1_);
  flow->addWidget(rect68_);
  flow->addWidget(label20_);
  flow->addWidget(panel4_);
  flow->addStretch(1);
  row->addWidget(flow_, 1);

  rect69_ = named<QToolButton>("Rectangle69", this);
  rect69_->setText(QString::fromUtf8("\u2630"));
  rect69_->setToolTip("Saving settings");
  rect69_->setAccessibleName("Saving settings");
  tips_ = named<QToolButton>("btnShowTips", this);
  tips_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  tips_->setToolTip("Tips");
  tips_->setAccessibleName("Tips");
  tips_->setAutoRaise(true);
  tips_->hide();
  tips_->installEventFilter(this);  // the labels get the room it takes or leaves
  convert_ = named<QPushButton>("ButtonConvert", "Convert", this);
  convert_->setToolTip("Convert (Ctrl+S)");
  convert_->setDefault(false);
  convert_->setAutoDefault(false);
  convert_->setCursor(Qt::PointingHandCursor);
  // The one call to act on this window: the Parts' accent colour, bold, a little larger.
  convert_->setStyleSheet(
      "QPushButton#ButtonConvert { background: #2F7FD8; color: #FFFFFF; font-weight: bold; border: 1px solid #2566B0;"
      " border-radius: 4px; padding: 6px 22px; }"
      "QPushButton#ButtonConvert:hover { background: #3A8CE6; }"
      "QPushButton#ButtonConvert:pressed { background: #2566B0; }"
      "QPushButton#ButtonConvert:focus { border: 2px solid #10325A; }");
  row->addWidget(rect69_);
  row->addWidget(tips_);
  // This spacing is also counted in set_save_to_size; change both together.
  row->addSpacing(8);
  row->addWidget(convert_);
}

// The whole text stays in folder_text_ and the tooltip, since the button itself may show a copy
// shortened in the middle.
void OutputBar::set_folder_text(const QString& text) {
  folder_text_ = text;
  panel4_->setToolTip(text);
  set_save_to_size();
}

void OutputBar::set_save_to_size() {
  // Setting texts and widths below can trigger events that lead back here; such nested calls are
  // dropped.
  if (laying_out_) return;
  laying_out_ = true;
  // A language file may have set new texts: what differs from what we showed is the full text.
  if (label1_->text() != shown1_) label1_text_ = label1_->text();
  if (label20_->text() != shown20_) label20_text_ = label20_->text();
  const QFontMetrics fm(label1_->font());
  const int full1 = fm.horizontalAdvance(label1_text_) + 2, full20 = fm.horizontalAdvance(label20_text_) + 2;
  // Where the second label starts while the first has its full width: 50 + 4 + 64 + 4 + 24 + 4 =
  // 150.
  const int to_x = full1 + kGap + panel1_->sizeHint().width() + kGap + rect68_->sizeHint().width() + kGap;
  // The buttons at the right keep their size; the flow gets the rest.
  int right = kGap + rect69_->sizeHint().width() + 8 + kGap + convert_->sizeHint().width();
  // isHidden tells an explicit hide even before the window is shown, when isVisible would be false
  // regardless.
  if (!tips_->isHidden()) right += kGap + tips_->sizeHint().width();
  const int bar = width() - layout()->contentsMargins().left() - layout()->contentsMargins().right() - right;
  BarWidths w = bar_widths(bar, full1, full20, to_x, kGap);
  // A label shrinks to its first letter and an ellipsis, never to nothing: the slack the
  // folder button leaves at the bar's end takes the difference.
  const auto least = [&fm](const QString& text) {
    // For a very short text the whole may be narrower than letter plus ellipsis, so the smaller
    // width counts.
    return std::min(fm.horizontalAdvance(text) + 2, fm.horizontalAdvance(text.left(1) + QChar(0x2026)) + 2);
  };
  w.save_as = std::max(w.save_as, least(label1_text_));
  w.to = std::max(w.to, least(label20_text_));
  label1_->setFixedWidth(w.save_as);
  label20_->setFixedWidth(w.to);
  label1_->setText(w.elide_save_as ? fm.elidedText(label1_text_, Qt::ElideRight, w.save_as) : label1_text_);
  label20_->setText(w.elide_to ? fm.elidedText(label20_text_, Qt::ElideRight, w.to) : label20_text_);
  label1_->setToolTip(w.elide_save_as ? label1_text_ : QString());
  label20_->setToolTip(w.elide_to ? label20_text_ : QString());
  // Must follow the setText calls: otherwise the next pass would take our own shortened text for a
  // new full one.
  shown1_ = label1_->text();
  shown20_ = label20_->text();
  panel4_->setFixedWidth(w.folder);
  // With a 16 pixel icon, a width of 120 leaves 80 for text; a negative rest is cut to 0 below.
  const int room = w.folder - panel4_->iconSize().width() - 24;
  panel4_->setText(panel4_->fontMetrics().elidedText(folder_text_, Qt::ElideMiddle, std::max(0, room)));
  laying_out_ = false;
}

bool OutputBar::eventFilter(QObject* watched, QEvent* event) {
  // These events also arrive while the bar itself is not visible, matching the isHidden test; the
  // event is still passed on.
  if (watched == tips_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
    set_save_to_size();
  return QWidget::eventFilter(watched, event);
}

void OutputBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  set_save_to_size();
}

void OutputBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new font makes the measured widths stale, and fixed widths do not adapt by themselves.
  if (event->type() == QEvent::FontChange) set_save_to_size();
}

}  // namespace pav::gui
