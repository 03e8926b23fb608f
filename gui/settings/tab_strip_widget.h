#pragma once
// The strip of format tabs: one label per tab (named as language files address it), laid out and
// justified by TabStrip whenever the width or a caption changes, painted in the strip's colours.
// A click selects the tab's page; the row it sits in moves next to the page.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "gui/logic/tab_strip.h"

namespace pav::gui {

class TabStripWidget;

class StripTabLabel : public QLabel {
  Q_OBJECT
 public:
  StripTabLabel(const QString& name, const QString& caption, int page, TabStripWidget* strip);
  int page() const { return page_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  int page_;
  TabStripWidget* strip_;
};

class TabStripWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 32;
  static constexpr int kMinWidth = 40;

  explicit TabStripWidget(QWidget* parent = nullptr);
  // The narrowest a tab may be (40 unless set).
  void set_min_width(int w) { min_width_ = w; }

  // A tab for `page` with the label's object name and caption, in strip order.
  StripTabLabel* add_tab(const QString& name, const QString& caption, int page);
  const std::vector<StripTabLabel*>& labels() const { return labels_; }
  const TabStrip& strip() const { return strip_; }

  // Lays the tabs out again from their captions and the current width.
  void relayout();
  void select_page(int page);
  // The first tab whose caption contains `ext` (case ignored); -1 and nothing changed without one.
  int set_page(const QString& ext);
  int selected_page() const { return strip_.selected_page(); }

  // The height the last layout needs (rows × row height); the strip is laid out for its width.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Paint data for one label.
  TabLook look_of(const StripTabLabel* label) const;
  void hover(const StripTabLabel* label, bool in);
  void clicked(const StripTabLabel* label);

 signals:
  void page_selected(int page);

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent*) override;

 private:
  std::vector<StripTab> measured() const;
  int index_of(const StripTabLabel* label) const;
  void place();

  std::vector<StripTabLabel*> labels_;  // in the order they were added
  std::vector<QString> laid_out_texts_;
  TabStrip strip_;
  int laid_out_width_ = -1;
  int min_width_ = kMinWidth;
};

}  // namespace pav::gui
