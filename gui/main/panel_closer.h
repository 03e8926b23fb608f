#pragma once
// Frees closed floating panels a moment after they close, once they are hidden: a panel that
// closes hands itself over with its code, and each 100 ms tick frees every pending one. The
// colour picker's code (13) also gives the two panels it was opened from back to the user.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>

namespace pav::gui {

class PanelCloser : public QObject {
  Q_OBJECT
 public:
  explicit PanelCloser(QObject* parent = nullptr);

  void close_later(QWidget* panel, int code);
  bool pending(int code) const;

  // Code 13 done: shows the loading category panel and the format-settings panel again.
  std::function<void()> after_color_dialog;
  // After every tick that freed something (the main window repaints its panel).
  std::function<void()> after_tick;

 private:
  void tick();
  QTimer timer_;
  std::map<int, QPointer<QWidget>> pending_;
  bool color_dialog_closed_ = false;
};

}  // namespace pav::gui
