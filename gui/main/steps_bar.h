#pragma once
// StepPanel: the strip of the two step tabs, "Files to convert" and "Image editing". The active
// tab is white and joins the area below; the other is grey and lighter under the mouse. Each tab
// takes the focus and answers Space and Enter, and may carry a badge (a count the file list and
// the action tabs set).
#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;

namespace pav::gui {

class StepTab : public QAbstractButton {
  Q_OBJECT
 public:
  StepTab(const QString& name, QWidget* parent);
  void set_active(bool active);
  bool active() const { return active_; }
  void set_badge(const QString& badge);
  QString badge() const { return badge_; }
  QColor fill() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  bool active_ = false, hovered_ = false;
  QString badge_;
};

class StepPanel : public QWidget {
  Q_OBJECT
 public:
  explicit StepPanel(QWidget* parent = nullptr);
  void set_step(int step);
  void set_texts(const QString& step1, const QString& step2);
  StepTab* tab(int step) const { return step == 1 ? step1_ : step2_; }
  // Room on the right of the tabs for buttons of the window.
  void add_trailing(QWidget* w);

 signals:
  void step_clicked(int step);

 private:
  StepTab *step1_, *step2_;
  QHBoxLayout* row_;
};

}  // namespace pav::gui
