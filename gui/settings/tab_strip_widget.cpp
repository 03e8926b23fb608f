/*
 * Turns the row arithmetic of TabStrip into child labels on a widget. The captions are measured
 * and handed to strip_, which works out rows and widths; place() copies the result into label
 * geometry, and each label asks look_of() for its colours when it paints. Mouse events on a label
 * come back to the strip widget, which updates strip_, repaints the labels and, for a selection,
 * emits page_selected. Labels and laid-out tabs are matched by page number, not by index, since a
 * hidden label has no tab. laid_out_width_ holds the width of the last layout, so a selection can
 * renew a stale one first.
 */
#include "gui/settings/tab_strip_widget.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace pav::gui {

namespace {

QColor argb(std::uint32_t c) { return QColor::fromRgba(c); }

}  // namespace

StripTabLabel::StripTabLabel(const QString& name, const QString& caption, int page, TabStripWidget* strip)
    : QLabel(caption, strip), page_(page), strip_(strip) {
  setObjectName(name);
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void StripTabLabel::paintEvent(QPaintEvent*) {
  const TabLook l = strip_->look_of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect());
  constexpr qreal kRadius = 5;
  // Body: rounded at the top; the selected tab runs on into the page below it.
  QPainterPath body;
  // An open tab's body reaches 5 px below the label, so its lower rounding is clipped away and the
  // sides run straight into the page; other tabs stop 2 px above the bottom edge.
  body.addRoundedRect(r.adjusted(1, 2, -1, l.open_bottom ? kRadius : -2), kRadius, kRadius);
  p.fillPath(body, argb(l.fill));
  // Corner pieces where the selected (or hovered) neighbour meets this tab at the page.
  const qreal c = kRadius;
  if (l.left_corner) p.fillRect(QRectF(r.left(), r.bottom() - c, c, c + 1), argb(l.left_corner_fill));
  if (l.right_corner) p.fillRect(QRectF(r.right() - c, r.bottom() - c, c + 1, c + 1), argb(l.right_corner_fill));
  if (l.separator) {
    p.setPen(QPen(QColor(0xC8, 0xCC, 0xD0), 1));
    p.drawLine(QPointF(0.5, r.top() + 8), QPointF(0.5, r.bottom() - 8));
  }
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text());
}

void StripTabLabel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) strip_->clicked(this);
}

void StripTabLabel::enterEvent(QEnterEvent*) { strip_->hover(this, true); }
void StripTabLabel::leaveEvent(QEvent*) { strip_->hover(this, false); }

TabStripWidget::TabStripWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("FlowLayout1");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

StripTabLabel* TabStripWidget::add_tab(const QString& name, const QString& caption, int page) {
  auto* l = new StripTabLabel(name, caption, page, this);
  labels_.push_back(l);
  // No real width equals -1, so the next selection or resize lays the strip out with the new tab.
  laid_out_width_ = -1;
  return l;
}

std::vector<StripTab> TabStripWidget::measured() const {
  std::vector<StripTab> tabs;
  for (const StripTabLabel* l : labels_)
    if (!l->isHidden())  // a panel offers only some of its categories
      tabs.push_back({l->text().toStdString(), l->page(),
                    TabStrip::tab_width(l->fontMetrics().horizontalAdvance(l->text()), min_width_)});
  return tabs;
}

QSize TabStripWidget::sizeHint() const { return {width(), std::max(1, strip_.rows()) * kRowHeight}; }

QSize TabStripWidget::minimumSizeHint() const { return {min_width_, std::max(1, strip_.rows()) * kRowHeight}; }

void TabStripWidget::relayout() {
  // The selection is read before the layout and put back after it, without page_selected, as the
  // page itself has not changed. A negative page means there is nothing to put back.
  const int keep = strip_.selected_page();
  strip_.layout(measured(), width(), min_width_);
  if (keep >= 0) strip_.select_page(keep);
  laid_out_width_ = width();
  laid_out_texts_.clear();
  for (const StripTabLabel* l : labels_) laid_out_texts_.push_back(l->text());
  const int h = std::max(1, strip_.rows()) * kRowHeight;
  // Two rows need 64 px. The parent's layout is told only when the height really differs.
  if (minimumHeight() != h || maximumHeight() != h) {
    setFixedHeight(h);
    updateGeometry();
  }
  place();
}

void TabStripWidget::place() {
  const auto& tabs = strip_.tabs();
  for (int i = 0; i < int(tabs.size()); ++i) {
    StripTabLabel* label = nullptr;
    for (StripTabLabel* l : labels_)
      if (l->page() == tabs[i].page) label = l;
    if (!label) continue;
    // Edges rounded so that neighbours meet without gaps and the last tab ends at the strip's edge.
    const double x0 = strip_.left(i);
    const int left = int(std::lround(x0));
    // Rounding both edges, not the width, keeps neighbours together: a tab from 0 to 33.4 ends at
    // 33, and one starting at 33.4 begins at 33.
    const int right = int(std::lround(x0 + tabs[i].width));
    label->setGeometry(left, (strip_.display_row(i) - 1) * kRowHeight, std::max(1, std::min(right, width()) - left),
                       kRowHeight);
    label->update();
  }
}

int TabStripWidget::index_of(const StripTabLabel* label) const {
  const auto& tabs = strip_.tabs();
  for (int i = 0; i < int(tabs.size()); ++i)
    if (tabs[i].page == label->page()) return i;
  return -1;
}

TabLook TabStripWidget::look_of(const StripTabLabel* label) const {
  const int i = index_of(label);
  // A label without a tab, such as a hidden one, gets a default look instead of an index of -1.
  if (i < 0) return {};
  return strip_.looks()[i];
}

void TabStripWidget::hover(const StripTabLabel* label, bool in) {
  strip_.set_hover(in ? index_of(label) : -1);
  for (StripTabLabel* l : labels_) l->update();
}

void TabStripWidget::clicked(const StripTabLabel* label) { select_page(label->page()); }

void TabStripWidget::select_page(int page) {
  if (laid_out_width_ != width()) relayout();
  if (!strip_.select_page(page)) return;
  place();
  for (StripTabLabel* l : labels_) l->update();
  emit page_selected(page);
}

int TabStripWidget::set_page(const QString& ext) {
  if (laid_out_width_ != width()) relayout();
  const int page = strip_.set_page(ext.toStdString());
  if (page < 0) return -1;
  place();
  for (StripTabLabel* l : labels_) l->update();
  emit page_selected(page);
  return page;
}

void TabStripWidget::resizeEvent(QResizeEvent*) {
  // relayout() may change the height and so cause another resize; by then the stored width
  // matches, which ends the cycle.
  if (width() != laid_out_width_) relayout();
}

bool TabStripWidget::event(QEvent* e) {
  if (e->type() == QEvent::Show || e->type() == QEvent::FontChange || e->type() == QEvent::LanguageChange) {
    // Captions are set on the labels directly, so they are compared with those of the last layout.
    // A new font needs a layout even with equal texts, because their widths change.
    bool changed = laid_out_texts_.size() != labels_.size();
    for (std::size_t i = 0; !changed && i < labels_.size(); ++i) changed = labels_[i]->text() != laid_out_texts_[i];
    if (changed || e->type() == QEvent::FontChange) relayout();
  }
  return QWidget::event(e);
}

}  // namespace pav::gui
