#pragma once
// What the watch-folder and "Convert to" windows need of windows built elsewhere: the confirm
// dialog, the output-format picker and panel, the loading, saving and format settings dialogs,
// the main window's action tabs and colours, and the file dialogs. Each is a function a host
// fills in; an empty one is skipped (the confirm dialog falls back to a plain question), and
// tests fill them with fakes.
#include <QColor>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/main_settings.h"

class QWidget;

namespace pav::gui {

struct FormatChoice {
  std::string ext;  // lower case
  QColor color;
};

struct OuterDialogs {
  std::function<bool(QWidget* parent, const QString& text, const QString& ok)> confirm;
  // The picker over `settings`, opened on `ext`; nothing when cancelled.
  std::function<std::optional<FormatChoice>(QWidget* parent, TMainSettings& settings, const std::string& ext)> pick_format;
  std::function<void(QWidget* anchor, TMainSettings& settings)> format_panel;
  std::function<void(QWidget* parent, TMainSettings& settings, int page)> saving_settings;
  std::function<void(QWidget* parent, TMainSettings& settings, int page)> loading_settings;
  std::function<void(QWidget* parent, TMainSettings& settings, int page)> format_dialog;
  // The main window's actions, one command per tab in tab order.
  std::function<std::vector<std::string>()> action_commands;
  // The colour of a format's tiles; empty: a neutral grey.
  std::function<QColor(const std::string& ext)> ext_color;
  // The fill of the main window's output-format button.
  std::function<QColor()> main_format_color;
};

// File dialogs behind a seam the tests script. Empty results mean cancelled.
struct FileDialogs {
  std::function<QString(QWidget* parent, const QString& title, const QString& filter)> open_file;
  std::function<QString(QWidget* parent, const QString& title, const QString& filter, const QString& suffix)> save_file;
  std::function<QString(QWidget* parent, const QString& title)> folder;
};
// QFileDialog for every kind.
FileDialogs qt_file_dialogs();

struct AutomationServices {
  OuterDialogs dialogs;
  FileDialogs files = qt_file_dialogs();

  bool confirm(QWidget* parent, const QString& text, const QString& ok) const;
  QColor ext_color(const std::string& ext) const;
  // "Save .cfg file as..." / "Save .act file as...": a copy of an existing item file under a
  // chosen name (overwriting); nothing for a missing file, failures ignored.
  void save_item_file_as(QWidget* parent, const std::string& file, bool cfg) const;
};

// "Name (.x)|*.x" filters as Qt's file dialogs take them: "Name (*.x)".
QString qt_filter(const QString& filter);

}  // namespace pav::gui
