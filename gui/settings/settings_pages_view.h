#pragma once
// The widgets of a settings page set: builds each page of the tables into a page control
// (QStackedWidget), keeps the controls by object name, and copies control states to and from
// them. A change by the user runs the set's rules and shows what they changed, with the change
// signals blocked, so filling never looks like the user's typing. The format, loading and saving
// dialogs all build their pages through it.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <string>

#include "gui/logic/settings_pages.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace pav::gui {

class SettingsPagesView : public QObject {
  Q_OBJECT
 public:
  SettingsPagesView(const settings_pages::PageSet& set, QStackedWidget* pages, QObject* parent = nullptr);

  // Builds every page; with `titles` each page starts with its title and subtitle in a block
  // named "TitleBlock<n>" (a lending panel hides it).
  void build(bool titles);

  const settings_pages::PageSet& set() const { return set_; }
  QWidget* control(std::string_view name) const;
  template <class W>
  W* get(std::string_view name) const {
    return qobject_cast<W*>(control(name));
  }
  QWidget* title_block(int page) const;

  settings_pages::FormState collect() const;
  // Every control from the state (signals blocked), then the enabled states.
  void show_state(const settings_pages::FormState& state);
  void show_enabled(const settings_pages::FormState& state);

  // Before a page's controls: the page widget and its column (notes of a page).
  std::function<void(const settings_pages::Page&, QWidget* page, QVBoxLayout* column)> page_top;
  // A control of kind List: the widget that shows it.
  std::function<QWidget*(const settings_pages::Control&, QWidget* parent)> make_list;
  // After a change by the user and the rules it ran.
  std::function<void(const std::string& name)> changed;
  // The value label of a slider: its object name and text (empty name: none).
  std::function<std::pair<std::string, QString>(const std::string& slider, int value)> slider_label;

 private:
  QWidget* build_page(const settings_pages::Page& page, bool titles);
  void wire(QWidget* control, const std::string& name);
  void user_changed(const std::string& name);

  const settings_pages::PageSet& set_;
  QStackedWidget* pages_;
  std::map<std::string, QWidget*, std::less<>> controls_;
  std::map<int, QWidget*> titles_;
};

}  // namespace pav::gui
