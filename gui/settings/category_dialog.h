#pragma once
// The frame the loading and saving settings dialogs share: a column of category buttons at the
// left that chooses the page, the page control (TabControl1, which a category panel may borrow)
// at the right, OK and Cancel. Every show fills every page from the settings (`ind` chooses the
// page); OK writes every page back; Cancel and Esc write nothing.
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <vector>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class GuiHost;
class SettingsPagesView;

class CategoryDialog : public QDialog {
  Q_OBJECT
 public:
  struct Category {
    int page;
    QString button;  // object name
    QString caption;
  };

  // The settings the next show fills from and OK writes to.
  void set_settings(TMainSettings* settings) { settings_ = settings; }
  TMainSettings* settings() const { return settings_; }
  // Shows the dialog modally on `page`.
  int open_modal(TMainSettings& settings, int page);

  // Page to show at the next show.
  int ind = 0;
  virtual void read_settings() = 0;
  // False when the pages cannot be written as they are (the dialog then stays open).
  virtual bool write_settings() = 0;
  void AdvOkClick();
  void show_all() {}  // every category is always listed

  QStackedWidget* TabControl1() const { return pages_; }
  SettingsPagesView* view() const { return view_; }
  QWidget* category_button(int page) const;
  QScrollArea* category_scroll() const { return scroll_; }
  // Brings a category that took the keyboard focus into view; a mouse press stops it.
  const QTimer& focus_scroll_timer() const { return focus_scroll_; }
  int current_page() const;
  void select_page(int page);
  // The page control back from a category panel, in its place.
  void take_back_pages();

 protected:
  CategoryDialog(GuiHost* host, QWidget* parent, const QString& object_name, const QString& caption);
  // Builds the frame around the view's pages, the categories in list order.
  void build(SettingsPagesView* view, QStackedWidget* pages, const std::vector<Category>& categories);
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  GuiHost* host_;
  TMainSettings* settings_ = nullptr;

 private:
  SettingsPagesView* view_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QWidget* layout1_ = nullptr;
  QVBoxLayout* layout1_column_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::vector<std::pair<int, QPushButton*>> categories_;
  bool first1 = true;
  QTimer focus_scroll_;
  QPointer<QWidget> focus_scroll_target_;
};

}  // namespace pav::gui
