#pragma once
// The two category panels, TfLoadingPanel ("Loading settings") and TfAdditionalPanel ("Additional
// settings"): a borderless popup with a strip of tabs for the categories that fit the listed files
// and, below it, the settings pages themselves, borrowed from the full dialog's page control and
// given back whenever the panel hides. The lent page hides its title block. "Apply" writes through
// the dialog; "Cancel" and a click elsewhere write nothing; the link opens the full dialog on the
// shown page.
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class CategoryDialog;
class GuiHost;
class TabStripWidget;

class CategoryPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { Loading, Saving };
  CategoryPanel(Kind kind, CategoryDialog* dialog, GuiHost* host, QWidget* parent = nullptr);
  ~CategoryPanel() override;

  // Fills the pages from `settings` and shows the tabs of `pages` (page numbers; the first
  // category always), the page of the first tab chosen.
  void open(TMainSettings& settings, std::vector<int> pages);
  int free_code() const { return kind_ == Kind::Loading ? 11 : 12; }

  void Button1Click();  // Apply
  void Button2Click();  // Cancel
  void Label1Click();   // the full dialog on the shown page
  // Loading panel: false while the colour picker opened from a page is up.
  bool close1 = true;
  std::function<void()> deactivated;
  std::function<void()> key_actions_on;

  TabStripWidget* strip() const { return strip_; }
  int shown_page() const;
  // Shows the panel beside `button` (loading: to its left; saving: above it), its pointer on it.
  void show_at(QWidget* button);
  // The body without the pointer, and the pointer's triangle, in the panel's coordinates.
  QRect body_rect() const;
  QRect pointer_rect() const;
  QColor pointer_colour() const;

 protected:
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void hideEvent(QHideEvent*) override;
  void changeEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  bool must_stay() const;
  void give_back();
  void select(int page);
  void fit();
  void place();
  void update_shape();

  Kind kind_;
  QPointer<CategoryDialog> dialog_;
  GuiHost* host_;
  TMainSettings* settings_ = nullptr;
  TabStripWidget* strip_;
  QWidget* layout1_;
  QVBoxLayout* layout1_column_;
  int lent_title_ = -1;
  QPointer<QWidget> anchor_;  // the opening button
  int pointer_ = -1;  // the pointer's middle along its side; -1: the side's middle
};

}  // namespace pav::gui
