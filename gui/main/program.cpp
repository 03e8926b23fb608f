// Pictavo8: the GUI program.
//   Pictavo8                                  the main window
//   Pictavo8 --write-language-template [FILE] writes the English template (default: English.lng
//                                             in the Languages folder) and ends
#include <QApplication>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "gui/main/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  const QStringList args = QApplication::arguments();
  const qsizetype at = args.indexOf("--write-language-template");
  pav::gui::TfMain window;
  if (at >= 0) {
    const QString file = at + 1 < args.size() ? args[at + 1] : QString();
    int code = 1;
    // The forms are all built once the window is ready; nothing of the start-up after it runs.
    QObject::connect(&window, &pav::gui::TfMain::ready, &app, [&] {
      QString error;
      if (window.write_english_template(file, &error)) {
        code = 0;
      } else {
        std::fprintf(stderr, "Pictavo8: %s\n", qPrintable(error));
      }
      QTimer::singleShot(0, &app, [&] { app.exit(code); });
    });
    window.show();
    app.exec();
    return code;
  }
  window.show();
  return app.exec();
}
