#pragma once
// Shared by the watch-folder and "Convert to" window tests: a temporary home with every user
// folder below it, a fake main window, and scripted stand-ins for the windows of other parts
// and for the file dialogs.
#include <stdlib.h>

#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/automation/automation_services.h"
#include "gui/common/tests/dialog_test_support.h"
#include "gui/logic/gui_paths.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace pav::gui::test {

namespace fs = std::filesystem;

inline std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An actions file as the program writes them: UTF-16 LE with its mark, CR LF after each line.
inline void write_act(const fs::path& p, const std::vector<std::string>& lines) {
  platform::write_text_file(p, lines, platform::TextEncoding::Utf16LE);
}

inline std::string ini_value(const fs::path& file, const char* section, const char* key) {
  platform::IniFile ini;
  ini.load(file);
  return ini.read_string(section, key, "<missing>");
}

struct Home {
  fs::path root;
  void make(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) qFatal("mkdtemp");
    root = tmpl;
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "Pictures");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (root / "Pictures").c_str(), 1);
    setenv("PICTAVO_COMMON_DIR", (root / "common").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    init_global_paths();
  }
  ~Home() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

// The windows of other parts and the file dialogs, answering from scripts and recording calls.
struct Fakes {
  AutomationServices services;
  QStringList questions;
  bool answer = true;
  std::optional<FormatChoice> next_format;
  std::vector<std::string> tabs;
  std::deque<QString> open_files, save_files, folders;
  int saving_pages = 0;

  Fakes() {
    services.dialogs.confirm = [this](QWidget*, const QString& text, const QString&) {
      questions << text;
      return answer;
    };
    services.dialogs.pick_format = [this](QWidget*, TMainSettings&, const std::string&) { return next_format; };
    services.dialogs.action_commands = [this] { return tabs; };
    services.dialogs.saving_settings = [this](QWidget*, TMainSettings&, int) { ++saving_pages; };
    services.dialogs.main_format_color = [] { return QColor(0x40, 0x80, 0xC0); };
    auto pop = [](std::deque<QString>& q) {
      if (q.empty()) return QString();
      QString f = q.front();
      q.pop_front();
      return f;
    };
    services.files.open_file = [this, pop](QWidget*, const QString&, const QString&) { return pop(open_files); };
    services.files.save_file = [this, pop](QWidget*, const QString&, const QString&, const QString&) {
      return pop(save_files);
    };
    services.files.folder = [this, pop](QWidget*, const QString&) { return pop(folders); };
  }
};

// Runs `step` once the next modal dialog is up (exec), from inside its event loop.
template <class F>
void when_modal(F step) {
  QTimer::singleShot(0, [step] {
    QTRY_VERIFY(QApplication::activeModalWidget());
    step(QApplication::activeModalWidget());
  });
}

}  // namespace pav::gui::test
