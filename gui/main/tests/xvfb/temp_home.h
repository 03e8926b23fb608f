#pragma once
// A home folder of its own for a window program under test: the settings and data folders follow
// it, and it is removed when the program ends, however it ends.
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QString>

namespace pav::gui::test {

class TempHome {
 public:
  explicit TempHome(const QString& tag)
      : path_(QDir::tempPath() + "/pav_" + tag + "_xvfb_" + QString::number(::getpid())) {
    QDir().mkpath(path_);
    setenv("HOME", path_.toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (path_ + "/.config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (path_ + "/.local/share").toUtf8().constData(), 1);
  }
  ~TempHome() { QDir(path_).removeRecursively(); }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

 private:
  QString path_;
};

}  // namespace pav::gui::test
