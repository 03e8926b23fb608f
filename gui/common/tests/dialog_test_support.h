#pragma once
// Shared by the dialog tests: the look they run in, a fake main window, language files.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include "gui/common/edit_popup.h"
#include "gui/common/gui_host.h"
#include "gui/common/langs.h"
#include "settings/main_settings.h"

namespace pav::gui::test {

// Fusion and DejaVu Sans, so sizes and layouts are the same on every machine.
inline void use_test_look() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont("DejaVu Sans", 9));
}

// Records what the forms ask of the main window; opens the edit-box popup as the main window does.
struct FakeHost : GuiHost {
  QRect main{100, 50, 750, 550};
  QRect panel{12, 40, 700, 500};
  double scale = 1.0;
  QList<QWidget*> screenshots;
  QList<QPair<QWidget*, int>> freed;
  int version_checks = 0;
  QList<QWidget*> released;
  QPoint released_at;
  QList<QWidget*> handled_controls;
  TMainSettings settings{SettingsBuild::Gui};
  TLangs langs;
  QPointer<TfPopupEditContext> popup;
  QWidget* popup_owner = nullptr;

  void show_saving_settings(int) override {}
  void show_loading_settings(int) override {}
  void stop_tip_timer() override {}
  void screenshot(QWidget* sender) override { screenshots << sender; }
  double window_scale() const override { return scale; }
  QRect main_geometry() const override { return main; }
  QRect background_panel_geometry() const override { return panel; }
  // As the main window's panel timer: on the next tick, freed unless shown again meanwhile.
  void free_later(QWidget* w, int code) override {
    freed << qMakePair(w, code);
    QTimer::singleShot(0, [guard = QPointer<QWidget>(w)] {
      if (guard && !guard->isVisible()) guard->deleteLater();
    });
  }
  void check_version() override { ++version_checks; }
  void edit_box_released(QWidget* box, const QPoint& global) override {
    released << box;
    released_at = global;
    show_edit_popup(popup, popup_owner, this, settings, langs, box, global);
  }
  void attach_control_handlers(QAbstractButton* control) override { handled_controls << control; }
};

// A language file as UTF-16 LE with its mark, written by hand rather than by our ini writer.
inline bool write_language(const QString& path, const QString& body) {
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : body) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

}  // namespace pav::gui::test
