#pragma once
// PanelTips: the bubble over the tips button that shows one tip at a time, with arrows to page
// through them and a close mark. The tips are the ready-made panels of the text store, borrowed
// while shown and given back afterwards.
#include <QPointer>
#include <QWidget>
#include <vector>

class QToolButton;

namespace pav::gui {

class TipPanel;

class TipsBubble : public QWidget {
  Q_OBJECT
 public:
  explicit TipsBubble(QWidget* parent);

  // The tips to page through (the first is shown); `home` is where they go back.
  void set_tips(std::vector<TipPanel*> tips, QWidget* home);
  int tip_ind() const { return tip_ind_; }
  int count() const { return static_cast<int>(tips_.size()); }
  TipPanel* current() const;
  void next();
  void previous();
  QToolButton* prev_button() const { return prev_; }
  QToolButton* next_button() const { return next_; }
  // Width and place over the tips button (`anchor`, in the parent's coordinates), with the bar's top.
  void place(const QRect& anchor, int bar_top);

 signals:
  void entered();
  void left();
  void close_clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void show_tip(int index);
  void give_back();
  std::vector<QPointer<TipPanel>> tips_;
  QPointer<QWidget> home_;
  int tip_width_ = 458;
  int tip_ind_ = 0;
  QWidget* holder_;
  QToolButton *prev_, *next_, *close_;
};

}  // namespace pav::gui
